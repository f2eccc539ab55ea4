// Whole frames of the client on the demo map in an 800 x 600 window: how many
// frames and seconds a fresh map takes to be meshed, and the frame rate from
// a fixed viewpoint with each mesher.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "camera.h"
#include "chunk.h"
#include "file.h"
#include "gl_helpers.h"
#include "hud.h"
#include "main.h"
#include "map.h"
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

long visible_quads() {
    std::vector<chunk_draw> visible(CHUNK_COUNT * 4);
    int n = chunk_collect_visible(camera_x, camera_z, settings.render_distance, visible.data());
    long quads = 0;
    for(int i = 0; i < n; i++)
        quads += chunks[visible[i].chunk].vertex_count / 4;
    return quads;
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

void BM_FrameRate(benchmark::State& state) {
    if(!bench_setup()) {
        state.SkipWithError("no display or no demo map");
        return;
    }
    settings.greedy_meshing = (int)state.range(0);
    bench_viewpoint();
    chunk_rebuild_all();
    while(!chunk_all_meshed())
        frame();
    frame();
    for(auto _ : state) {
        bench_viewpoint();
        frame();
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["visible_quads"] = (double)visible_quads();
}
BENCHMARK(BM_FrameRate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
