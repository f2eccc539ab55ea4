// fuzz_records.h -- the record layout shared by the packet fuzz targets
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Hands each record of data to handle(id, payload, length), at most most of
// them. A record is an id byte, a little-endian 16-bit payload length and the
// payload, cut at the end of the input. Each payload is an exact-size copy,
// so a read one byte past it is caught.
template <class Handle> void fuzz_each_record(const uint8_t* data, size_t size, int most, Handle handle) {
    size_t at = 0;
    for(int records = 0; at + 3 <= size && records < most; records++) {
        uint8_t id = data[at];
        size_t length = (size_t)data[at + 1] | ((size_t)data[at + 2] << 8);
        at += 3;
        if(length > size - at)
            length = size - at;
        uint8_t* copy = (uint8_t*)malloc(length ? length : 1);
        memcpy(copy, data + at, length);
        handle(id, copy, (int)length);
        free(copy);
        at += length;
    }
}
