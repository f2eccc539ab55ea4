// bench_map.cpp -- decoding a full VXL map, against the generator draws it cannot avoid
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>


#include "file.h"
#include "main.h"
#include "map.h"

namespace {

// Rolling ground, one span per column: a few file colours on top, dirt below.
std::vector<uint8_t> synthetic_map() {
    std::vector<uint8_t> out;
    out.reserve((size_t)512 * 512 * 20);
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

// The generated demo map when the tools have built it, else the synthetic one.
const std::vector<uint8_t>& bench_map_data(bool* from_file) {
    static std::vector<uint8_t> data;
    static bool file;
    if(data.empty()) {
        const char* path = GRELMARK_RUN_DIR "/maps/demo.vxl";
        file = file_exists(path);
        if(file) {
            size_t size = 0;
            unsigned char* bytes = file_load(path, &size);
            data.assign(bytes, bytes + size);
            free(bytes);
        } else {
            data = synthetic_map();
        }
    }
    *from_file = file;
    return data;
}

void BM_MainRandomDraws(benchmark::State& state) {
    const int draws = 512 * 512 * 64;
    for(auto _ : state) {
        int sum = 0;
        for(int i = 0; i < draws; i++)
            sum += main_random() & 7;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["draws"] = draws;
}
BENCHMARK(BM_MainRandomDraws)->Unit(benchmark::kMillisecond);

// Into map_colors under the map-wide job lock, as the game does.
void BM_VxlDecode(benchmark::State& state) {
    map_init();
    bool from_file = false;
    const std::vector<uint8_t>& data = bench_map_data(&from_file);
    bool ok = true;
    for(auto _ : state)
        ok &= map_vxl_load(data.data(), data.size(), map_colors);
    state.SetLabel(from_file ? "demo.vxl" : "synthetic");
    state.counters["MiB"] = (double)data.size() / (1024.0 * 1024.0);
    state.counters["well_formed"] = ok;
}
BENCHMARK(BM_VxlDecode)->Unit(benchmark::kMillisecond);

// Into a plain buffer: no locks taken. Argument: threads (0 = automatic);
// with one the CPU time is the whole decode's work.
void BM_VxlDecodeUnlocked(benchmark::State& state) {
    bool from_file = false;
    const std::vector<uint8_t>& data = bench_map_data(&from_file);
    std::vector<uint32_t> blocks((size_t)512 * 512 * 64);
    map_vxl_set_threads((int)state.range(0));
    for(auto _ : state)
        benchmark::DoNotOptimize(map_vxl_load(data.data(), data.size(), blocks.data()));
    map_vxl_set_threads(0);
    state.SetLabel(from_file ? "demo.vxl" : "synthetic");
}
BENCHMARK(BM_VxlDecodeUnlocked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Median wall time of fn in milliseconds over runs calls.
template <typename F>
double median_ms(int runs, F fn) {
    std::vector<double> times;
    for(int i = 0; i < runs; i++) {
        auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The decode into the game's map (the map-wide job lock) beside two floors
// on the same number of threads, all timed in the same run: writing the
// whole block array with memset split across as many threads as the decode
// uses (started for each run, as the decoder starts its own), and the same
// decode into a plain array, which takes no lock at all. Argument: threads
// (0 = as many as the processors this runs on allow, at most 8).
void BM_VxlDecodeAgainstFloors(benchmark::State& state) {
    map_init();
    bool from_file = false;
    const std::vector<uint8_t>& data = bench_map_data(&from_file);
    map_vxl_set_threads((int)state.range(0));
    int threads = map_vxl_thread_count();
    std::vector<uint32_t> plain((size_t)512 * 512 * 64);
    const int runs = 15;
    double decode = 0, parallel_memset = 0, one_memset = 0, lock_free = 0;
    for(auto _ : state) {
        decode = median_ms(runs, [&] { map_vxl_load(data.data(), data.size(), map_colors); });
        parallel_memset = median_ms(runs, [&] {
            const size_t words = (size_t)512 * 64 * 512;
            std::vector<std::thread> pool;
            for(int t = 1; t < threads; t++)
                pool.emplace_back([t, threads, words] {
                    size_t from = words * (size_t)t / (size_t)threads, to = words * (size_t)(t + 1) / (size_t)threads;
                    memset(map_colors + from, 0xFF, (to - from) * sizeof(uint32_t));
                });
            memset(map_colors, 0xFF, words / (size_t)threads * sizeof(uint32_t));
            for(std::thread& t : pool)
                t.join();
            benchmark::ClobberMemory();
        });
        lock_free = median_ms(runs, [&] { map_vxl_load(data.data(), data.size(), plain.data()); });
        one_memset = median_ms(runs, [&] {
            memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
            benchmark::ClobberMemory();
        });
    }
    map_vxl_set_threads(0);
    state.SetLabel(std::string(from_file ? "demo.vxl" : "synthetic") + ", " + std::to_string(threads) + " threads");
    state.counters["decode_ms"] = decode;
    state.counters["floor_memset_ms"] = parallel_memset;
    state.counters["ratio"] = decode / parallel_memset;
    state.counters["goal_ratio"] = 1.5;
    state.counters["memset_one_thread_ms"] = one_memset; // for comparison: memory may be the limit
    state.counters["lock_free_decode_ms"] = lock_free;
    state.counters["ratio_lock_free"] = decode / lock_free;
}
BENCHMARK(BM_VxlDecodeAgainstFloors)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
