// fuzz_map_stream.cpp -- arbitrary map downloads and cache files through the map transfer
//
// Input: one mode byte, one chunk-size byte, then the data. Mode bit 0 clear:
// the data is the compressed stream of a download (map start, chunks of
// 1 + 64 × size bytes, state data). Set: the data is a cache file named by its
// own CRC-32, which the map start then finds and loads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <libdeflate.h>
#include <unistd.h>

#include "file.h"
#include "map.h"
#include "network.h"
#include "player.h"

static void send(void (*handler)(const uint8_t*, int), const uint8_t* data, size_t length) {
    // Exact-size copies, so that a read one byte past the end is caught.
    uint8_t* copy = (uint8_t*)malloc(length ? length : 1);
    if(length)
        memcpy(copy, data, length);
    handler(copy, (int)length);
    free(copy);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each input runs in a scratch folder of our own with a cache folder in
    // it; between inputs the fuzzer's own folder is current again, so that
    // relative corpus paths keep working.
    static char scratch[] = "/tmp/grelmark-fuzz-map-XXXXXX";
    static int home = -1;
    static bool ready = [] {
        home = open(".", O_RDONLY | O_DIRECTORY);
        if(home < 0 || !mkdtemp(scratch))
            abort();
        fprintf(stderr, "fuzz_map_stream: inputs run in %s (a crash input is written there)\n", scratch);
        // A run that ends normally leaves nothing behind; after a crash the
        // folder stays with the input in it.
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch, ignored);
        });
        map_init();
        net_start();
        // One decoding thread: the coverage counters that every thread would
        // update at each comparison make threads many times slower here, and
        // the unit tests check that any thread count decodes the same.
        map_vxl_set_threads(1);
        return true;
    }();
    (void)ready;
    if(size < 2)
        return 0;
    if(chdir(scratch) != 0)
        abort();
    file_dir_create("cache");
    bool cache_file = data[0] & 1;
    size_t chunk = 1 + (size_t)data[1] * 64;
    data += 2;
    size -= 2;
    player_init();
    net_connected = true; // the map-cached answer goes through net_send, which has no peer here

    uint32_t crc = (uint32_t)libdeflate_crc32(0, data, size);
    uint8_t start[16] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16), (uint8_t)(size >> 24),
                         (uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc,
                         'f', 'u', 'z', 'z', 0};
    char name[32];
    snprintf(name, sizeof(name), "cache/%08X.vxl", crc);
    if(cache_file) {
        FILE* f = fopen(name, "wb");
        if(f) {
            fwrite(data, 1, size, f);
            fclose(f);
        }
        send(read_PacketMapStart, start, 13);
    } else {
        // The version-3 start: no cache look-up, every byte is downloaded.
        send(read_PacketMapStart, start, 4);
        for(size_t at = 0; at < size; at += chunk)
            send(read_PacketMapChunk, data + at, size - at < chunk ? size - at : chunk);
    }
    uint8_t state[83] = {0};
    send(read_PacketStateData, state, sizeof(state));

    std::error_code ignored;
    for(const auto& entry : std::filesystem::directory_iterator("cache", ignored))
        std::filesystem::remove(entry.path(), ignored);
    net_map_abort();
    net_connected = false;
    if(fchdir(home) != 0)
        abort();
    return 0;
}
