// Whole frames of the client on the demo map in an 800 x 600 window: the time
// from a map's arrival to the frame that draws all of it, and the frame rate
// against the floor of drawing every quad in view.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "camera.h"
#include "chunk.h"
#include "file.h"
#include "gl_helpers.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "network.h"
#include "player.h"
#include "texture.h"
#include "window.h"

namespace {

bool bench_ready;
unsigned char* demo_map;
size_t demo_map_size;

// The client's start-up as far as the frame needs it, with the window
// module's own window, so that window_now runs as in the game.
bool bench_setup() {
    if(bench_ready)
        return true;
    const char* path = GRELMARK_RUN_DIR "/maps/demo.vxl";
    if(!getenv("DISPLAY") || !file_exists(path))
        return false;
    settings_defaults(&settings);
    settings.xres = 800;
    settings.yres = 600;
    settings.fullscreen = 0;
    settings.vsync = 0;
    settings.multisamples = 0;
    bindings_reset();
    window_open();
    window_set_swap_interval(0);
    glewInit();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
    map_init();
    glx_version();
    player_init();
    texture_gradient_update(fog_color);
    chunk_init();
    hud_change(&hud_ingame);
    demo_map = file_load(path, &demo_map_size);
    map_vxl_load(demo_map, demo_map_size, map_colors);
    bench_ready = true;
    return true;
}

// The benchmark viewpoint: free flight above the middle of the map, looking
// along the river valley.
void bench_viewpoint() {
    camera_mode = CAMERA_FREE_FLIGHT;
    camera_follow = 0;
    camera_x = 256.0f;
    camera_y = 50.0f;
    camera_z = 300.0f;
    camera_rot_x = 3.1415f;
    camera_rot_y = 1.75f;
}

// One frame of the game's loop: the time step from the window clock.
void frame() {
    static float previous = window_now();
    float now = window_now();
    main_frame(now - previous);
    previous = now;
    window_present();
}


// From the map's arrival (the decode) to the frame that first draws every
// chunk, with real frames on the window clock. The meshing part's goal is 2 x
// the free-thread meshing floor (measured here first) plus one frame.
void BM_FreshMapMeshing(benchmark::State& state) {
    if(!bench_setup()) {
        state.SkipWithError("no display or no demo map");
        return;
    }
    bool greedy = state.range(0) != 0;
    double floor = mesh_floor_seconds(greedy);
    settings.greedy_meshing = greedy;
    long frames = 0;
    double decode = 0, meshing = 0, total = 0;
    for(auto _ : state) {
        bench_viewpoint();
        frame();
        double start = clock_seconds();
        map_vxl_load(demo_map, demo_map_size, map_colors);
        double decoded = clock_seconds();
        chunk_rebuild_all();
        bool done;
        do {
            done = chunk_all_meshed(); // this frame draws every mesh
            frame();
            frames++;
        } while(!done);
        glFinish();
        double end = clock_seconds();
        decode += decoded - start;
        meshing += end - decoded;
        total += end - start;
    }
    double n = (double)state.iterations();
    double frame_seconds = meshing / (double)frames;
    state.counters["frames"] = (double)frames / n;
    state.counters["decode_ms"] = decode / n * 1e3;
    state.counters["meshed_ms"] = meshing / n * 1e3;
    state.counters["start_to_drawn_ms"] = total / n * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio"] = meshing / n / floor;
    state.counters["goal_ms"] = (2.0 * floor + frame_seconds) * 1e3;
    state.counters["workers"] = chunk_worker_count;
    state.SetLabel(greedy ? "greedy" : "naive");
    settings.greedy_meshing = 0;
}
BENCHMARK(BM_FreshMapMeshing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The floor of a frame: exactly the quads the client's frame drew, copied
// out of the chunk meshes into one buffer (shifted across the map edge where
// the client shifts them) and drawn with one call, with the frame's own
// projection, camera, fog, clear, GL state and swap.
struct FloorMesh {
    GLuint buffers[2] = {0, 0}; // positions (3 x int16), colours (3 x byte)
    int vertices = 0;
};

// The ranges the client's frame drew from the current viewpoint, gathered
// into the floor's buffer.
void floor_mesh_build(FloorMesh* floor) {
    std::vector<chunk_drawn_range> ranges;
    chunk_drawn_log = &ranges;
    frame();
    chunk_drawn_log = nullptr;
    std::vector<int16_t> positions;
    std::vector<uint8_t> colours;
    for(const chunk_drawn_range& r : ranges) {
        const glx_displaylist* mesh = &chunks[r.chunk].mesh;
        size_t at = positions.size();
        positions.resize(at + (size_t)r.count * 3);
        glBindBuffer(GL_ARRAY_BUFFER, mesh->buffers[0]);
        glGetBufferSubData(GL_ARRAY_BUFFER, (GLintptr)r.first * 6, (GLsizeiptr)r.count * 6, &positions[at]);
        for(size_t v = at; v < positions.size(); v += 3) {
            positions[v] = (int16_t)(positions[v] + r.shift_x);
            positions[v + 2] = (int16_t)(positions[v + 2] + r.shift_z);
        }
        size_t c = colours.size();
        colours.resize(c + (size_t)r.count * 3);
        glBindBuffer(GL_ARRAY_BUFFER, mesh->buffers[1]);
        glGetBufferSubData(GL_ARRAY_BUFFER, (GLintptr)r.first * 3, (GLsizeiptr)r.count * 3, &colours[c]);
    }
    if(!floor->buffers[0])
        glGenBuffers(2, floor->buffers);
    glBindBuffer(GL_ARRAY_BUFFER, floor->buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(positions.size() * sizeof(int16_t)), positions.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, floor->buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)colours.size(), colours.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    floor->vertices = (int)(positions.size() / 3);
}

FloorMesh floor_mesh;

void floor_frame() {
    glClearColor(fog_color[0], fog_color[1], fog_color[2], fog_color[3]);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(camera_current_fov(local_player_id), (float)settings.xres / (float)settings.yres, 0.1f,
                       settings.render_distance + 64.0f + 128.0f);
    matrix_upload_p();
    matrix_select(matrix_view);
    matrix_identity();
    CameraLocal local = {};
    local.player_id = local_player_id;
    camera_apply(0.0f, &local);
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    glx_enable_sphericalfog(camera_x, camera_z, fog_color);
    glShadeModel(GL_FLAT);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, floor_mesh.buffers[0]);
    glVertexPointer(3, GL_SHORT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, floor_mesh.buffers[1]);
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, nullptr);
    glDrawArrays(GL_QUADS, 0, floor_mesh.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glx_disable_sphericalfog();
    window_present();
}

double thread_cpu_seconds() {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

enum { VIEW_FIRST_PERSON, VIEW_FREE_FLIGHT, VIEW_OVERVIEW };

// First person: the local player standing on the ground of the valley,
// looking along it (it was dropped from the sky and has landed).
void first_person_viewpoint() {
    camera_mode = CAMERA_FIRST_PERSON;
    camera_follow = 0;
    camera_rot_x = 3.1415f;
    camera_rot_y = 1.62f;
}

void first_person_land() {
    Player* p = &players[local_player_id];
    player_reset(p);
    p->connected = 1;
    p->alive = 1;
    p->team = 0;
    p->pos[0] = p->eye[0] = 256.5f;
    p->pos[1] = p->eye[1] = 62.0f;
    p->pos[2] = p->eye[2] = 300.5f;
    first_person_viewpoint();
    double start = clock_seconds();
    while(clock_seconds() - start < 3.0) // falls and comes to rest
        frame();
}

void viewpoint(int kind) {
    if(kind == VIEW_FIRST_PERSON) {
        first_person_viewpoint();
        return;
    }
    bench_viewpoint();
    if(kind == VIEW_OVERVIEW)
        camera_mode = CAMERA_OVERVIEW;
}

// The client's frame rate against the floor of drawing the same quads
// through the thinnest path (above), in first person on the ground, in free
// flight along the valley (each at render distance 128 and 256) and in the
// overview (the top-down view shows the same chunks at any distance: one
// row). The two kinds of frame take turns frame by frame, each timed to its
// end, so that the load of a shared machine weighs on both alike; frame
// rates from the median frame times. cpu_ms: the game thread's own processor
// time per client frame (the driver's vertex work is done on it). A third
// argument chooses the mesher (greedy_meshing); the rows of the textured
// mesher draw no floor (its meshes hold no vertex colours to copy): compare
// them with the per-face rows of the same view.
void BM_FrameRate(benchmark::State& state) {
    if(!bench_setup()) {
        state.SkipWithError("no display or no demo map");
        return;
    }
    int kind = (int)state.range(0);
    settings.render_distance = (float)state.range(1);
    int mesher = (int)state.range(2);
    settings.greedy_meshing = mesher;
    map_vxl_load(demo_map, demo_map_size, map_colors);
    chunk_rebuild_all();
    while(!chunk_all_meshed())
        frame();
    if(kind == VIEW_FIRST_PERSON)
        first_person_land();
    viewpoint(kind);
    frame();
    frame();
    bool with_floor = mesher == 0;
    if(with_floor)
        floor_mesh_build(&floor_mesh);
    std::vector<double> client_seconds, floor_seconds, client_cpu;
    for(auto _ : state) {
        double start = clock_seconds();
        while(clock_seconds() - start < 6.0) {
            viewpoint(kind);
            double before = clock_seconds();
            double cpu = thread_cpu_seconds();
            frame();
            glFinish();
            client_cpu.push_back(thread_cpu_seconds() - cpu);
            client_seconds.push_back(clock_seconds() - before);
            if(!with_floor)
                continue;
            viewpoint(kind);
            before = clock_seconds();
            floor_frame();
            glFinish();
            floor_seconds.push_back(clock_seconds() - before);
        }
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double client = median(client_seconds);
    state.counters["fps"] = 1.0 / client;
    if(with_floor) {
        double floor = median(floor_seconds);
        state.counters["floor_fps"] = 1.0 / floor;
        state.counters["ratio"] = floor / client; // client fps / floor fps
    }
    state.counters["cpu_ms"] = median(client_cpu) * 1e3;
    viewpoint(kind);
    frame();
    if(getenv("GRELMARK_BENCH_PICTURES")) { // what the frames showed, under screenshots/
        char name[64], reason[128];
        if(with_floor) {
            viewpoint(kind);
            floor_frame();
            window_screenshot(name, sizeof(name), reason, sizeof(reason));
        }
        viewpoint(kind);
        main_frame(0.0f);
        window_screenshot(name, sizeof(name), reason, sizeof(reason));
        window_present();
    }
    state.counters["drawn_quads"] = (double)(chunk_drawn_vertices / 4);
    if(with_floor)
        state.counters["floor_quads"] = (double)(floor_mesh.vertices / 4);
    state.counters["visible_quads"] = (double)(chunk_visible_vertices / 4);
    static const char* names[] = {"first person", "free flight", "overview"};
    state.SetLabel(std::string(names[kind]) + " distance " + std::to_string(state.range(1)) +
                   (mesher == CHUNK_MESH_TEXTURED ? " textured" : mesher ? " greedy" : ""));
    settings.render_distance = 128.0f;
    settings.greedy_meshing = 0;
    camera_mode = CAMERA_FREE_FLIGHT;
}
BENCHMARK(BM_FrameRate)
    ->Args({VIEW_FIRST_PERSON, 128, 0})
    ->Args({VIEW_FIRST_PERSON, 256, 0})
    ->Args({VIEW_FIRST_PERSON, 256, CHUNK_MESH_TEXTURED})
    ->Args({VIEW_FREE_FLIGHT, 128, 0})
    ->Args({VIEW_FREE_FLIGHT, 256, 0})
    ->Args({VIEW_FREE_FLIGHT, 256, CHUNK_MESH_TEXTURED})
    ->Args({VIEW_OVERVIEW, 128, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// 100,000 blocks taken out of the middle of the map at once, as a collapse
// does (block by block, each change queueing its chunks), then frames until
// the frame that draws every changed chunk. The goal is 5 frames.
void BM_CollapseRemesh(benchmark::State& state) {
    if(!bench_setup()) {
        state.SkipWithError("no display or no demo map");
        return;
    }
    settings.greedy_meshing = (int)state.range(0);
    long frames = 0;
    double seconds = 0;
    for(auto _ : state) {
        state.PauseTiming();
        map_vxl_load(demo_map, demo_map_size, map_colors);
        chunk_rebuild_all();
        bench_viewpoint();
        while(!chunk_all_meshed())
            frame();
        frame();
        state.ResumeTiming();
        double start = clock_seconds();
        int removed = 0;
        for(int x = 200; x < 312 && removed < 100000; x++)
            for(int z = 200; z < 312 && removed < 100000; z++)
                for(int y = 0; y < 64 && removed < 100000; y++)
                    if(!map_isair(x, y, z)) {
                        map_set(x, y, z, MAP_AIR);
                        removed++;
                    }
        bool done;
        do {
            done = chunk_all_meshed();
            frame();
            frames++;
        } while(!done);
        seconds += clock_seconds() - start;
    }
    double n = (double)state.iterations();
    state.counters["frames"] = (double)frames / n;
    state.counters["ms"] = seconds / n * 1e3;
    state.counters["goal_frames"] = 5;
    static const char* names[] = {"naive", "greedy", "textured"};
    state.SetLabel(names[state.range(0)]);
    settings.greedy_meshing = 0;
}
BENCHMARK(BM_CollapseRemesh)
    ->Arg(0)
    ->Arg(1)
    ->Arg(CHUNK_MESH_TEXTURED)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// One block taken out of the ground in the valley, then frames until the
// frame that draws its re-meshed chunks: the time from the change to that
// frame, the median of many changes.
void BM_BlockChangeRemesh(benchmark::State& state) {
    if(!bench_setup()) {
        state.SkipWithError("no display or no demo map");
        return;
    }
    settings.greedy_meshing = (int)state.range(0);
    map_vxl_load(demo_map, demo_map_size, map_colors);
    chunk_rebuild_all();
    bench_viewpoint();
    while(!chunk_all_meshed())
        frame();
    frame();
    std::vector<double> seconds;
    int n = 0;
    for(auto _ : state) {
        for(int k = 0; k < 200; k++, n++) {
            int x = 200 + (n * 37) % 112, z = 200 + (n * 53) % 112;
            int y = 63;
            while(y > 0 && map_isair(x, y, z))
                y--;
            double start = clock_seconds();
            map_set(x, y, z, MAP_AIR);
            bool done;
            do {
                done = chunk_all_meshed();
                frame();
            } while(!done);
            glFinish();
            seconds.push_back(clock_seconds() - start);
        }
    }
    std::sort(seconds.begin(), seconds.end());
    state.counters["median_ms"] = seconds[seconds.size() / 2] * 1e3;
    static const char* names[] = {"naive", "greedy", "textured"};
    state.SetLabel(names[state.range(0)]);
    settings.greedy_meshing = 0;
}
BENCHMARK(BM_BlockChangeRemesh)
    ->Arg(0)
    ->Arg(CHUNK_MESH_TEXTURED)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
