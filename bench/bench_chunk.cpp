// bench_chunk.cpp -- meshing a whole map with both meshers: per chunk, on the worker count, and through the pool
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

#include "chunk.h"
#include "file.h"
#include "gl_helpers.h"
#include "main.h"
#include "map.h"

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

void job(chunk_worker* w, int chunk, bool greedy) {
    w->chunk = chunk;
    w->x = (chunk % CHUNK_GRID) * CHUNK_SIZE;
    w->z = (chunk / CHUNK_GRID) * CHUNK_SIZE;
    map_job_begin();
    if(greedy)
        chunk_generate_greedy(w);
    else
        chunk_generate_naive(w);
    map_job_end();
}

// All 1024 chunks one after another on one thread.
void BM_MeshChunk(benchmark::State& state) {
    const char* label = load_map();
    bool greedy = state.range(0) != 0;
    chunk_worker w = {};
    long quads = 0;
    for(auto _ : state) {
        quads = 0;
        for(int chunk = 0; chunk < CHUNK_COUNT; chunk++) {
            job(&w, chunk, greedy);
            quads += w.vertex_count / 4;
        }
    }
    state.counters["quads"] = (double)quads;
    state.counters["per_chunk"] =
        benchmark::Counter(CHUNK_COUNT, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string(greedy ? "greedy " : "naive ") + label);
    free(w.positions);
    free(w.colours);
}
BENCHMARK(BM_MeshChunk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// All 1024 chunks on as many threads as the game starts workers.
void BM_MeshFullMap(benchmark::State& state) {
    const char* label = load_map();
    bool greedy = state.range(0) != 0;
    int threads = chunk_worker_count_for((int)sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<chunk_worker> workers(threads);
    for(chunk_worker& w : workers)
        memset(&w, 0, sizeof(w));
    long quads = 0;
    for(auto _ : state) {
        std::atomic<int> next{0};
        std::atomic<long> produced{0};
        std::vector<std::thread> pool;
        for(int t = 0; t < threads; t++) {
            pool.emplace_back([&, t] {
                int chunk;
                long mine = 0;
                while((chunk = next.fetch_add(1)) < CHUNK_COUNT) {
                    job(&workers[t], chunk, greedy);
                    mine += workers[t].vertex_count / 4;
                }
                produced += mine;
            });
        }
        for(std::thread& t : pool)
            t.join();
        quads = produced;
    }
    state.counters["threads"] = threads;
    state.counters["quads"] = (double)quads;
    state.SetLabel(std::string(greedy ? "greedy " : "naive ") + label);
    for(chunk_worker& w : workers) {
        free(w.positions);
        free(w.colours);
    }
}
BENCHMARK(BM_MeshFullMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The game's own pool: chunk_rebuild_all, then chunk_update_all as fast as
// frames could call it until every mesh is uploaded. Needs a display.
void BM_MeshPipeline(benchmark::State& state) {
    const char* label = load_map();
    static GLFWwindow* window;
    if(!window) {
        if(!getenv("DISPLAY") || !glfwInit()) {
            state.SkipWithError("no display");
            return;
        }
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(64, 64, "bench", nullptr, nullptr);
        if(!window) {
            state.SkipWithError("no window");
            return;
        }
        glfwMakeContextCurrent(window);
        glewInit();
        glx_version();
        chunk_init();
    }
    settings.greedy_meshing = (int)state.range(0);
    long frames = 0;
    for(auto _ : state) {
        chunk_rebuild_all();
        for(;;) {
            chunk_update_all();
            frames++;
            bool idle = chunk_queue_length() == 0;
            for(int i = 0; i < chunk_worker_count && idle; i++) {
                pthread_mutex_lock(&chunk_workers[i].lock);
                idle = chunk_workers[i].state == CHUNK_IDLE;
                pthread_mutex_unlock(&chunk_workers[i].lock);
            }
            if(idle)
                break;
        }
        glFinish();
    }
    long vertices = 0;
    for(int i = 0; i < CHUNK_COUNT; i++)
        vertices += chunks[i].vertex_count;
    state.counters["workers"] = chunk_worker_count;
    state.counters["quads"] = (double)(vertices / 4);
    state.counters["update_calls"] = (double)frames / (double)state.iterations();
    state.SetLabel(std::string(state.range(0) ? "greedy " : "naive ") + label);
    settings.greedy_meshing = 0;
}
BENCHMARK(BM_MeshPipeline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
