// bench_cache.cpp -- a server that sends one new map after another: 20
// distinct maps of 65 MiB each (every column 64 blocks of 16 colours), through
// the map handlers as a download; what the map cache then holds on disk
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <libdeflate.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config.h"
#include "file.h"
#include "log.h"
#include "map.h"
#include "network.h"

namespace {

double now_seconds() {
    // The clock's zero point is arbitrary, so a value means something only as the difference of
    // two calls; a steady clock does not jump when the system time is set.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Bytes of all files in folder.
unsigned long long folder_bytes(const char* folder) {
    unsigned long long total = 0;
    DIR* d = opendir(folder);
    // A folder that can't be opened counts as 0 bytes, the same result as an empty one.
    if(!d)
        return 0;
    while(dirent* e = readdir(d)) {
        std::string path = std::string(folder) + "/" + e->d_name;
        struct stat info;
        // The regular-file test also drops the entries "." and ".."; subfolders are not descended
        // into.
        if(stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            total += (unsigned long long)info.st_size;
    }
    closedir(d);
    return total;
}

// Every column solid from the top, 64 blocks, each of one of 16 colours.
std::vector<uint8_t> map_of(uint32_t seed) {
    static const uint32_t palette[16] = {0x3C8C3C, 0x2F6F2F, 0x7F5F3F, 0x6F4F2F, 0x808080, 0x707070, 0x909090,
                                         0x4060A0, 0xA06040, 0xC0C040, 0x40C0C0, 0xC040C0, 0x202020, 0xE0E0E0,
                                         0x306030, 0x603030};
    std::vector<uint8_t> v;
    // 262,144 columns of 4 + 256 bytes make 68,157,440 bytes, exactly 65 MiB, so the inserts never
    // reallocate.
    v.reserve((size_t)512 * 512 * (4 + 64 * 4));
    for(int column = 0; column < 512 * 512; column++) {
        const uint8_t head[4] = {0, 0, 63, 0};
        v.insert(v.end(), head, head + 4);
        for(int z = 0; z < 64; z++) {
            // The product wraps modulo 2^32, so a seed gives the same map on every run. Bits 16 to
            // 19 pick the colour, as the lowest bits of such a generator repeat quickly. Seed 1000
            // becomes 4003629569, whose upper half 61090 gives index 2.
            seed = seed * 1103515245u + 12345u;
            uint32_t c = palette[(seed >> 16) & 15];
            const uint8_t colour[4] = {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), 0x7F};
            v.insert(v.end(), colour, colour + 4);
        }
    }
    return v;
}

void BM_MapCacheOfTwentyMaps(benchmark::State& state) {
    // mkdtemp writes the final name into this array, so it can't be a string literal.
    char folder[] = "/tmp/grelmark-bench-cache-XXXXXX";
    if(!mkdtemp(folder) || chdir(folder) != 0) {
        state.SkipWithError("no scratch folder");
        return;
    }
    // The path is relative and lands in the scratch folder, so this has to follow the chdir.
    file_dir_create("cache");
    log_set_level(LOG_WARN);
    map_init();
    net_start();
    // 512 MiB is the shipped default; a client without the setting ignores the line.
    int limit = (int)state.range(0);
    char line[64];
    snprintf(line, sizeof(line), "[client]\nmap_cache_mib = %i\n", limit);
    config_parse(line);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    unsigned long long raw_total = 0, stream_total = 0;
    double handling = 0.0;
    for(auto _ : state) {
        for(int k = 0; k < 20; k++) {
            std::vector<uint8_t> raw = map_of(1000u + (uint32_t)k);
            std::vector<uint8_t> stream(libdeflate_zlib_compress_bound(compressor, raw.size()));
            // The bound guarantees room for the worst case; the vector is then cut to the bytes
            // really written.
            stream.resize(libdeflate_zlib_compress(compressor, raw.data(), raw.size(), stream.data(), stream.size()));
            raw_total += raw.size();
            stream_total += stream.size();
            uint32_t crc = (uint32_t)libdeflate_crc32(0, raw.data(), raw.size());
            // The stream size goes in lowest byte first, the CRC of the unpacked map highest byte
            // first, then the name with its terminating zero: 4 + 4 + 5 = 13 bytes.
            uint8_t start[13] = {(uint8_t)stream.size(), (uint8_t)(stream.size() >> 8), (uint8_t)(stream.size() >> 16),
                                 (uint8_t)(stream.size() >> 24), (uint8_t)(crc >> 24), (uint8_t)(crc >> 16),
                                 (uint8_t)(crc >> 8), (uint8_t)crc, 'b', 'e', 'n', 'c', 0};
            // Timing starts here so that generating and compressing the map stay out of the
            // figure.
            double t = now_seconds();
            read_PacketMapStart(start, sizeof(start));
            // The last piece carries only what is left of the stream, which may be under 8192
            // bytes.
            for(size_t at = 0; at < stream.size(); at += 8192)
                read_PacketMapChunk(stream.data() + at, (int)std::min<size_t>(8192, stream.size() - at));
            uint8_t state_data[83] = {0};
            read_PacketStateData(state_data, sizeof(state_data));
            handling += now_seconds() - t;
        }
    }
    unsigned long long cached = folder_bytes("cache");
    printf("20 maps of %.0f MiB unpacked (%.0f MiB as sent), map_cache_mib = %i: cache/ holds %.0f MiB; %.2f s in "
           "the map handlers\n",
           (double)raw_total / 20 / (1 << 20), (double)stream_total / 20 / (1 << 20), limit, (double)cached / (1 << 20),
           handling);
    state.counters["cache_MiB"] = (double)cached / (1 << 20);
    state.counters["handlers_s"] = handling;
    libdeflate_free_compressor(compressor);
    // The process leaves the folder before deleting it; the error code overload keeps a failed
    // removal from throwing.
    if(chdir("/") == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}
// The totals are divided by 20 maps, which is right only for a single iteration.
BENCHMARK(BM_MapCacheOfTwentyMaps)->Arg(512)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
