// bench_chunk.cpp -- meshing a whole map with both meshers: per chunk on one thread, on free threads
// (the floor), through the game's worker pool, and through the pool with real frames
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "chunk.h"
#include "file.h"
#include "gl_helpers.h"
#include "camera.h"
#include "main.h"
#include "map.h"
#include "matrix.h"

namespace {

// Rolling ground with a few file colours on top of dirt; columns differ in
// height, so dirt walls show between them as on a real map.
std::vector<uint8_t> synthetic_map() {
    std::vector<uint8_t> out;
    for(int z = 0; z < 512; z++) {
        for(int x = 0; x < 512; x++) {
            int depth = 24 + (int)(12.0 * std::sin(x / 23.0) * std::cos(z / 31.0) + 4.0 * std::sin((x + z) / 7.0));
            int end = std::min(depth + 3, 63);
            out.insert(out.end(), {0, (uint8_t)depth, (uint8_t)end, 0});
            for(int d = depth; d <= end; d++)
                out.insert(out.end(), {(uint8_t)(x / 2), (uint8_t)(z / 2), (uint8_t)(d * 4), 0});
        }
    }
    return out;
}

// Decodes the demo map (or the synthetic one) into map_colors once.
const char* load_map() {
    static const char* label;
    if(label)
        return label;
    map_init();
    const char* path = GRELMARK_RUN_DIR "/maps/demo.vxl";
    if(file_exists(path)) {
        size_t size = 0;
        unsigned char* bytes = file_load(path, &size);
        map_vxl_load(bytes, size, map_colors);
        free(bytes);
        label = "demo.vxl";
    } else {
        std::vector<uint8_t> data = synthetic_map();
        map_vxl_load(data.data(), data.size(), map_colors);
        label = "synthetic";
    }
    return label;
}

// All 1024 chunks one after another on one thread.
void BM_MeshChunk(benchmark::State& state) {
    const char* label = load_map();
    int mesher = (int)state.range(0);
    chunk_worker w = {};
    long quads = 0, texels = 0;
    for(auto _ : state) {
        quads = texels = 0;
        for(int chunk = 0; chunk < CHUNK_COUNT; chunk++) {
            job(&w, chunk, mesher);
            quads += w.vertex_count / 4;
            if(mesher == CHUNK_MESH_TEXTURED)
                texels += (long)w.texel_width * w.texel_height;
        }
    }
    state.counters["quads"] = (double)quads;
    if(mesher == CHUNK_MESH_TEXTURED)
        state.counters["texture_MiB"] = (double)texels * 4.0 / (1024.0 * 1024.0); // all chunks' textures
    state.counters["per_chunk"] =
        benchmark::Counter(CHUNK_COUNT, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    static const char* names[] = {"naive ", "greedy ", "textured "};
    state.SetLabel(std::string(names[mesher]) + label);
    free(w.positions);
    free(w.colours);
    free(w.texcoords);
    free(w.texels);
}
BENCHMARK(BM_MeshChunk)->Arg(0)->Arg(1)->Arg(CHUNK_MESH_TEXTURED)->Unit(benchmark::kMillisecond);

GLFWwindow* bench_window;

// A small hidden window for the uploads, and the game's workers.
bool pool_setup(benchmark::State& state) {
    if(!bench_window) {
        if(!getenv("DISPLAY") || !glfwInit()) {
            state.SkipWithError("no display");
            return false;
        }
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        bench_window = glfwCreateWindow(64, 64, "bench", nullptr, nullptr);
        if(!bench_window) {
            state.SkipWithError("no window");
            return false;
        }
        glfwMakeContextCurrent(bench_window);
        glfwSwapInterval(0);
        glewInit();
        glx_version();
        chunk_init();
    }
    return true;
}

void report(benchmark::State& state, bool greedy, const char* label, double floor, double seconds) {
    long vertices = 0;
    for(int i = 0; i < CHUNK_COUNT; i++)
        vertices += chunks[i].vertex_count;
    state.counters["workers"] = chunk_worker_count;
    state.counters["quads"] = (double)(vertices / 4);
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ms"] = seconds * 1e3;
    state.counters["ratio"] = seconds / floor;
    state.SetLabel(std::string(greedy ? "greedy " : "naive ") + label);
}

// The whole map through the game's own worker pool: chunk_rebuild_all, then
// chunk_update_all (the uploads) every 0.2 ms, until every mesh is in. The ratio is to the free-thread floor measured just before.
void BM_MeshFullMap(benchmark::State& state) {
    const char* label = load_map();
    if(!pool_setup(state))
        return;
    bool greedy = state.range(0) != 0;
    double floor = mesh_floor_seconds(greedy);
    settings.greedy_meshing = greedy;
    double total = 0;
    for(auto _ : state) {
        double start = clock_seconds();
        chunk_rebuild_all();
        // A pause between the calls, as frames have: a game thread spinning
        // on the queue's lock would only slow the workers handing in.
        do {
            chunk_update_all();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } while(!chunk_all_meshed());
        glFinish();
        total += clock_seconds() - start;
    }
    report(state, greedy, label, floor, total / (double)state.iterations());
    settings.greedy_meshing = 0;
}
BENCHMARK(BM_MeshFullMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same through real frames: each frame uploads (chunk_update_all),
// clears, draws every chunk from above the middle of the map and swaps. The
// goal is 2 x the floor plus one frame.
void BM_MeshPipeline(benchmark::State& state) {
    const char* label = load_map();
    if(!pool_setup(state))
        return;
    bool greedy = state.range(0) != 0;
    double floor = mesh_floor_seconds(greedy);
    settings.greedy_meshing = greedy;
    settings.render_distance = 128.0f;
    camera_x = 256.0f;
    camera_z = 256.0f;
    long frames = 0;
    double total = 0;
    for(auto _ : state) {
        double start = clock_seconds();
        chunk_rebuild_all();
        bool done;
        do {
            done = chunk_all_meshed();
            chunk_update_all();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            for(float* m : {matrix_projection, matrix_view, matrix_model}) {
                matrix_select(m);
                matrix_identity();
            }
            matrix_select(matrix_projection);
            matrix_ortho(0, 512, 0, 512, -2000, 2000);
            matrix_upload_p();
            matrix_select(matrix_model);
            matrix_upload();
            camera_frustum_extract();
            chunk_render_all();
            glfwSwapBuffers(bench_window);
            glfwPollEvents();
            frames++;
        } while(!done);
        glFinish();
        total += clock_seconds() - start;
    }
    double seconds = total / (double)state.iterations();
    double frame = total / (double)frames;
    report(state, greedy, label, floor, seconds);
    state.counters["frames"] = (double)frames / (double)state.iterations();
    state.counters["goal_ms"] = (2.0 * floor + frame) * 1e3;
    settings.greedy_meshing = 0;
}
BENCHMARK(BM_MeshPipeline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
