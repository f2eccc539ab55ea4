// bench_map.cpp -- decoding a full VXL map, against the generator draws it cannot avoid
#include <benchmark/benchmark.h>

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

// Into a plain buffer: no locks taken.
void BM_VxlDecodeUnlocked(benchmark::State& state) {
    bool from_file = false;
    const std::vector<uint8_t>& data = bench_map_data(&from_file);
    std::vector<uint32_t> blocks((size_t)512 * 512 * 64);
    for(auto _ : state)
        benchmark::DoNotOptimize(map_vxl_load(data.data(), data.size(), blocks.data()));
    state.SetLabel(from_file ? "demo.vxl" : "synthetic");
}
BENCHMARK(BM_VxlDecodeUnlocked)->Unit(benchmark::kMillisecond);

} // namespace
