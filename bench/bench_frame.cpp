// Whole frames of the client on the demo map in an 800 x 600 window: the time
// from a map's arrival to the frame that draws all of it, and the frame rate
// against the floor of drawing every quad in view.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <algorithm>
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

// The floor: nothing but the world's chunks drawn whole (every direction),
// with the frame's own projection, camera, fog and clear, and the swap.
void raw_frame() {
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
    camera_frustum_extract();
    glx_enable_sphericalfog(camera_x, camera_z, fog_color);
    glShadeModel(GL_FLAT);
    int culling = chunk_part_culling;
    chunk_part_culling = 0;
    chunk_render_all();
    chunk_part_culling = culling;
    glx_disable_sphericalfog();
    window_present();
}

void client_frame() {
    frame();
}

void client_frame_unculled() {
    chunk_part_culling = 0;
    frame();
    chunk_part_culling = 1;
}

// The client's frame rate against the floor of drawing every quad of the
// chunks in view, from the valley viewpoint and from the overview, at render
// distance 128 and 256. The kinds of frame take turns frame by frame, each
// timed to its end, so that the load of a shared machine weighs on each
// alike; frame rates from the median frame times.
void BM_FrameRate(benchmark::State& state) {
    if(!bench_setup()) {
        state.SkipWithError("no display or no demo map");
        return;
    }
    bool overview = state.range(0) != 0;
    settings.render_distance = (float)state.range(1);
    settings.greedy_meshing = 0;
    map_vxl_load(demo_map, demo_map_size, map_colors);
    chunk_rebuild_all();
    while(!chunk_all_meshed())
        frame();
    auto view = [overview] {
        bench_viewpoint();
        if(overview)
            camera_mode = CAMERA_OVERVIEW;
    };
    view();
    frame();
    frame();
    static const struct {
        const char* counter;
        void (*one)();
    } kinds[] = {
        {"fps", client_frame},
        {"fps_unculled", client_frame_unculled},
        {"floor_fps", raw_frame},
    };
    enum { KINDS = sizeof(kinds) / sizeof(kinds[0]) };
    std::vector<double> seconds[KINDS];
    for(auto _ : state) {
        double start = clock_seconds();
        while(clock_seconds() - start < 6.0) {
            for(int k = 0; k < KINDS; k++) {
                view();
                double before = clock_seconds();
                kinds[k].one();
                glFinish();
                seconds[k].push_back(clock_seconds() - before);
            }
        }
    }
    double median[KINDS];
    for(int k = 0; k < KINDS; k++) {
        std::sort(seconds[k].begin(), seconds[k].end());
        median[k] = seconds[k][seconds[k].size() / 2];
        state.counters[kinds[k].counter] = 1.0 / median[k];
    }
    view();
    frame(); // the counts of a frame with everything skipped that can be
    state.counters["ratio"] = median[KINDS - 1] / median[0];
    state.counters["visible_quads"] = (double)(chunk_visible_vertices / 4);
    state.counters["drawn_quads"] = (double)(chunk_drawn_vertices / 4);
    state.SetLabel(std::string(overview ? "overview" : "valley") + " distance " + std::to_string(state.range(1)));
    settings.render_distance = 128.0f;
    camera_mode = CAMERA_FREE_FLIGHT;
}
BENCHMARK(BM_FrameRate)
    ->Args({0, 128})
    ->Args({0, 256})
    ->Args({1, 128})
    ->Args({1, 256})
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
    state.SetLabel(state.range(0) ? "greedy" : "naive");
    settings.greedy_meshing = 0;
}
BENCHMARK(BM_CollapseRemesh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
