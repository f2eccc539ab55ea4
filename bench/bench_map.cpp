// bench_map.cpp -- decoding a full VXL map, against the generator draws it cannot avoid
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// Into map_colors with the job lock and all column locks, as the game does.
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

// The decode beside what it cannot beat, all timed in the same run: the
// memset of the block array it overwrites, the 16.7 M dirt draws through
// main_random and through eight independent lanes of the same generator.
// Argument: threads (0 = as many as the processors this runs on allow).
void BM_VxlDecodeAgainstFloors(benchmark::State& state) {
    map_init();
    bool from_file = false;
    const std::vector<uint8_t>& data = bench_map_data(&from_file);
    map_vxl_set_threads((int)state.range(0));
    const int runs = 9;
    double decode = 0, memset_floor = 0, draws = 0, lanes = 0;
    for(auto _ : state) {
        decode = median_ms(runs, [&] { map_vxl_load(data.data(), data.size(), map_colors); });
        memset_floor = median_ms(runs, [&] {
            memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
            benchmark::ClobberMemory();
        });
        draws = median_ms(3, [&] {
            int sum = 0;
            for(int i = 0; i < 512 * 512 * 64; i++)
                sum += main_random() & 7;
            benchmark::DoNotOptimize(sum);
        });
        lanes = median_ms(runs, [&] {
            const uint32_t a8 = main_random_advance(1, 8) - main_random_advance(0, 8);
            const uint32_t c8 = main_random_advance(0, 8);
            uint32_t lane[8], sum[8] = {};
            for(int l = 0; l < 8; l++)
                lane[l] = main_random_advance(1, (uint64_t)l + 1);
            for(int i = 0; i < 512 * 512 * 64 / 8; i++) {
                for(int l = 0; l < 8; l++) {
                    sum[l] += (lane[l] >> 16) & 7;
                    lane[l] = lane[l] * a8 + c8;
                }
            }
            benchmark::DoNotOptimize(sum);
        });
    }
    map_vxl_set_threads(0);
    state.SetLabel(from_file ? "demo.vxl" : "synthetic");
    state.counters["decode_ms"] = decode;
    state.counters["memset_ms"] = memset_floor;
    state.counters["x_memset"] = decode / memset_floor;
    state.counters["draws_main_random_ms"] = draws;
    state.counters["draws_8_lanes_ms"] = lanes;
}
BENCHMARK(BM_VxlDecodeAgainstFloors)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
