// Whole frames of the client on the demo map in an 800 x 600 window: how many
// frames and seconds a fresh map takes to be meshed, and the frame rate from
// a fixed viewpoint with each mesher.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

GLFWwindow* bench_window;
bool bench_ready;

// The client's start-up without the window module: a plain GLFW window and
// the modules the frame needs.
bool bench_setup() {
    if(bench_ready)
        return true;
    if(!glfwInit())
        return false;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    bench_window = glfwCreateWindow(800, 600, "bench", nullptr, nullptr);
    if(!bench_window)
        return false;
    glfwMakeContextCurrent(bench_window);
    glfwSwapInterval(0);
    glewInit();
    settings_defaults(&settings);
    bindings_reset();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
    map_init();
    glx_version();
    player_init();
    texture_gradient_update(fog_color);
    chunk_init();
    hud_change(&hud_ingame);
    const char* path = GRELMARK_RUN_DIR "/maps/demo.vxl";
    if(!file_exists(path))
        return false;
    size_t size = 0;
    unsigned char* data = file_load(path, &size);
    map_vxl_load(data, size, map_colors);
    free(data);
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

void frame(float dt) {
    main_frame(dt);
    glfwSwapBuffers(bench_window);
    glfwPollEvents();
}

long visible_quads() {
    std::vector<chunk_draw> visible(CHUNK_COUNT * 4);
    int n = chunk_collect_visible(camera_x, camera_z, settings.render_distance, visible.data());
    long quads = 0;
    for(int i = 0; i < n; i++)
        quads += chunks[visible[i].chunk].vertex_count / 4;
    return quads;
}

void BM_FreshMapMeshing(benchmark::State& state) {
    if(!bench_setup()) {
        state.SkipWithError("no display or no demo map");
        return;
    }
    settings.greedy_meshing = (int)state.range(0);
    long frames = 0;
    double seconds = 0;
    for(auto _ : state) {
        bench_viewpoint();
        chunk_rebuild_all();
        double start = glfwGetTime();
        long n = 0;
        do {
            frame(0.016f);
            n++;
        } while(!chunk_all_meshed() || n < 2);
        frame(0.016f); // uploads the last meshes
        seconds += glfwGetTime() - start;
        frames += n + 1;
    }
    state.counters["frames"] = (double)frames / state.iterations();
    state.counters["seconds"] = seconds / state.iterations();
    state.counters["workers"] = chunk_worker_count;
    state.counters["frame_limit"] = (CHUNK_COUNT + chunk_worker_count - 1) / chunk_worker_count + 2;
}
BENCHMARK(BM_FreshMapMeshing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FrameRate(benchmark::State& state) {
    if(!bench_setup()) {
        state.SkipWithError("no display or no demo map");
        return;
    }
    settings.greedy_meshing = (int)state.range(0);
    bench_viewpoint();
    chunk_rebuild_all();
    while(!chunk_all_meshed())
        frame(0.016f);
    frame(0.016f);
    for(auto _ : state) {
        bench_viewpoint();
        frame(0.016f);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["visible_quads"] = (double)visible_quads();
}
BENCHMARK(BM_FrameRate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
