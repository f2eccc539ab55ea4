// bench_network.cpp -- a 5 MiB map through the download path: chunks, decompression, decode and cache
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <libdeflate.h>
#include <unistd.h>
#include <vector>

#include "file.h"
#include "map.h"
#include "network.h"

namespace {

// Rolling ground with four file colours per column: 20 bytes a column,
// exactly 5 MiB of map data.
std::vector<uint8_t> five_mib_map() {
    std::vector<uint8_t> out;
    out.reserve((size_t)512 * 512 * 20);
    for(int z = 0; z < 512; z++) {
        for(int x = 0; x < 512; x++) {
            // The waves add at most 16 either way, so depth stays within 8 to 40 and end within 11
            // to 43, which fits the byte casts below.
            int depth = 24 + (int)(12.0 * std::sin(x / 23.0) * std::cos(z / 31.0) + 4.0 * std::sin((x + z) / 7.0));
            int end = depth + 3;
            // A leading 0 marks the last span of a VXL column, whose size then follows from its
            // start and end. At x 0, z 0 both waves are 0, giving the header 0, 24, 27, 0 and four
            // colours: 4 + 4 * 4 = 20 bytes.
            out.insert(out.end(), {0, (uint8_t)depth, (uint8_t)end, 0});
            for(int d = depth; d <= end; d++)
                out.insert(out.end(), {(uint8_t)(x * 7 + d), (uint8_t)(z * 3), (uint8_t)(d * 4 + x), 0});
        }
    }
    return out;
}

// The map as a server sends it: one zlib stream.
std::vector<uint8_t> zlib_stream(const std::vector<uint8_t>& raw) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    // Sized for the worst case so the compressor can't run out of room, then cut to the length it
    // returns.
    std::vector<uint8_t> stream(libdeflate_zlib_compress_bound(c, raw.size()));
    stream.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), stream.data(), stream.size()));
    libdeflate_free_compressor(c);
    return stream;
}

// Each iteration replays one join through the client's packet handlers in the order start, chunks,
// state data. The building and compressing of the map stay outside the timed loop.
void BM_MapDownload(benchmark::State& state) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char folder[] = "/tmp/grelmark-bench-network-XXXXXX";
    if(!mkdtemp(folder) || chdir(folder) != 0) {
        state.SkipWithError("no scratch folder");
        return;
    }
    // A relative path, so the folder lands inside the scratch folder that chdir has just entered.
    file_dir_create("cache");
    map_init();
    std::vector<uint8_t> raw = five_mib_map();
    std::vector<uint8_t> stream = zlib_stream(raw);
    uint32_t size = (uint32_t)stream.size();
    // The compressed size, low byte first: 0x00012345 becomes 45 23 01 00.
    const uint8_t start[4] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16), (uint8_t)(size >> 24)};
    std::vector<uint8_t> state_data(83, 0);
    const size_t chunk = 8192; // what servers commonly send
    for(auto _ : state) {
        read_PacketMapStart(start, 4);
        // The last chunk carries only what is left. A stream of 20000 bytes would go out as 8192,
        // 8192 and 3616.
        for(size_t at = 0; at < stream.size(); at += chunk)
            read_PacketMapChunk(stream.data() + at, (int)std::min(chunk, stream.size() - at));
        read_PacketStateData(state_data.data(), (int)state_data.size());
    }
    state.counters["compressed_KiB"] = (double)stream.size() / 1024.0;
    state.counters["attempts"] = net_map_decompress_attempts;
    // Throughput counts decompressed map bytes, so it can be compared with the other map
    // benchmarks here.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)raw.size());
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_MapDownload)->Unit(benchmark::kMillisecond);

// The parts on their own: one decompression into a buffer that fits, and the decode.
void BM_MapDecompressOnce(benchmark::State& state) {
    std::vector<uint8_t> raw = five_mib_map();
    std::vector<uint8_t> stream = zlib_stream(raw);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // Exactly the decompressed size, so one call is enough and no allocation falls inside the
    // loop.
    std::vector<uint8_t> out(raw.size());
    for(auto _ : state) {
        size_t actual = 0;
        libdeflate_zlib_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &actual);
        benchmark::DoNotOptimize(actual);
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)raw.size());
}
BENCHMARK(BM_MapDecompressOnce)->Unit(benchmark::kMillisecond);

// The client's own decompression of the 5 MiB stream (allocation, inflate,
// trimming, free) beside one bare inflate into a buffer that already fits,
// timed alternately in the same run.
void BM_MapInflateAgainstFloor(benchmark::State& state) {
    std::vector<uint8_t> raw = five_mib_map();
    std::vector<uint8_t> stream = zlib_stream(raw);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> fits(raw.size());
    std::vector<double> client, floor;
    for(auto _ : state) {
        // Fifteen alternating pairs, so a drift in machine speed touches both series alike instead
        // of favouring one.
        for(int i = 0; i < 15; i++) {
            auto t0 = std::chrono::steady_clock::now();
            size_t actual = 0;
            libdeflate_zlib_decompress(d, stream.data(), stream.size(), fits.data(), fits.size(), &actual);
            benchmark::DoNotOptimize(actual);
            // Ends the bare inflate and starts the client's, so no time falls between the two
            // measurements.
            auto t1 = std::chrono::steady_clock::now();
            size_t length = 0;
            bool too_large = false;
            int result = 0;
            uint8_t* map = net_map_inflate(stream.data(), stream.size(), &length, &too_large, &result);
            benchmark::DoNotOptimize(map);
            // Freed before t2 is taken, because the cost of releasing the buffer belongs to the
            // client's figure.
            free(map);
            auto t2 = std::chrono::steady_clock::now();
            floor.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            client.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
    }
    libdeflate_free_decompressor(d);
    std::sort(client.begin(), client.end());
    std::sort(floor.begin(), floor.end());
    // After sorting, index 15 / 2 = 7 is the middle of 15 samples, so a few slow outliers don't
    // move the result.
    double median_client = client[client.size() / 2], median_floor = floor[floor.size() / 2];
    state.counters["inflate_ms"] = median_client;
    state.counters["single_inflate_ms"] = median_floor;
    state.counters["x_single"] = median_client / median_floor;
    state.counters["attempts"] = net_map_decompress_attempts;
}
// One iteration already holds all fifteen pairs. The counters carry the result, while the reported
// time is the sum of both sides.
BENCHMARK(BM_MapInflateAgainstFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

// Feeds the raw bytes straight to the decoder, so neither packet handling nor inflating is in the
// time. Each iteration decodes into the same map_colors.
void BM_MapDecode(benchmark::State& state) {
    map_init();
    std::vector<uint8_t> raw = five_mib_map();
    for(auto _ : state)
        map_vxl_load(raw.data(), raw.size(), map_colors);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)raw.size());
}
BENCHMARK(BM_MapDecode)->Unit(benchmark::kMillisecond);

} // namespace
