// fuzz_kv6.cpp -- arbitrary bytes as a KV6 model file through the decoder
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static KV6Model model;
    // An exact-size copy, so that a read one byte past the end is caught.
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    if(size)
        memcpy(copy, data, size);
    if(kv6_load(&model, copy, size)) {
        // Every decoded voxel must lie inside the model it came with.
        for(int i = 0; i < model.voxel_count; i++) {
            const KV6Voxel& v = model.voxels[i];
            if(v.x >= model.xsiz || v.y >= model.ysiz || v.z >= model.zsiz)
                abort();
        }
    }
    free(copy);
    return 0;
}
