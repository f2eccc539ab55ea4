// fuzz_vxl.cpp -- arbitrary bytes as decompressed VXL map data through the decoder
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint32_t* blocks = (uint32_t*)malloc((size_t)512 * 64 * 512 * sizeof(uint32_t));
    // One decoding thread: the coverage counters that every thread would
    // update at each comparison make threads many times slower here, and
    // the unit tests check that any thread count decodes the same.
    map_vxl_set_threads(1);
    // An exact-size copy, so that a read one byte past the end is caught.
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    if(size)
        memcpy(copy, data, size);
    map_vxl_load(copy, size, blocks);
    free(copy);
    return 0;
}
