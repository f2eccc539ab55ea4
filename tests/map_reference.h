// The VXL decoder written out serially, one main_random call per block in
// file order, as the yardstick the threaded decoder in map.cpp is checked
// against: same blocks, same verdict, same generator state afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "main.h"
#include "map.h"

namespace reference {

// Dirt of depth d at (x, z) without its noise.
inline uint32_t plain_dirt(int x, int d, int z) {
    static const uint32_t gradient[9] = {0x506050, 0x605848, 0x705040, 0x804838, 0x704030,
                                         0x603828, 0x503020, 0x402818, 0x302010};
    uint32_t lo = gradient[d / 8], hi = gradient[d / 8 + 1];
    int channel[3];
    for(int i = 0; i < 3; i++) {
        int l = (int)((lo >> (16 - 8 * i)) & 0xFF), h = (int)((hi >> (16 - 8 * i)) & 0xFF);
        channel[i] = l + (h - l) * (d % 8) / 8;
    }
    channel[0] += abs(x % 8 - 4) * 4;
    channel[1] += abs(z % 8 - 4) * 4;
    channel[2] += abs(d % 8 - 4) * 4;
    return (uint32_t)channel[0] | (uint32_t)channel[1] << 8 | (uint32_t)channel[2] << 16;
}

inline uint32_t file_color(const uint8_t* p) {
    return (uint32_t)p[2] | (uint32_t)p[1] << 8 | (uint32_t)p[0] << 16;
}

// One row of columns by depth and x, copied into the blocks when complete.
using Row = std::vector<uint32_t>;

inline void put(uint32_t* row, int x, int depth, uint32_t color) {
    if(depth >= 0 && depth <= 63)
        row[depth * 512 + x] = color;
}

// One column's spans from *offset; false where the column cannot be completed.
inline bool column(const uint8_t* data, size_t length, size_t* offset, int x, uint32_t* row) {
    size_t p = *offset;
    int j = 0;
    for(;;) {
        *offset = p;
        if(length - p < 4)
            return false;
        int n = data[p], s = data[p + 1], e = data[p + 2];
        int top = e - s + 1;
        if(top < 0 || (n != 0 && n - 1 < top))
            return false;
        size_t room = length - p - 4;
        const uint8_t* colors = data + p + 4;
        size_t own = n == 0 ? (size_t)top * 4 : (size_t)(n - 1) * 4;
        if(room < own)
            return false;
        for(int d = j; d < s; d++)
            put(row, x, d, MAP_AIR);
        for(int i = 0; i < top; i++)
            put(row, x, s + i, file_color(colors + 4 * i));
        if(n == 0) {
            *offset = p + 4 + (size_t)top * 4;
            return true;
        }
        size_t next = p + (size_t)n * 4;
        if(room < own + 4) {
            *offset = next;
            return false;
        }
        int a = data[next + 3];
        int k = n - 1 - top;
        for(int i = 0; i < k; i++)
            put(row, x, a - k + i, file_color(colors + 4 * (top + i)));
        j = a;
        p = next;
    }
}

// Decodes into blocks; after a broken column every later column is plain dirt.
inline bool vxl_load(const uint8_t* data, size_t length, uint32_t* blocks) {
    // Plain dirt of every row by z mod 8, depth and x.
    static std::vector<uint32_t> plain = [] {
        std::vector<uint32_t> rows((size_t)8 * 64 * 512);
        for(int z = 0; z < 8; z++)
            for(int d = 0; d < 64; d++)
                for(int x = 0; x < 512; x++)
                    rows[((size_t)z * 64 + (size_t)d) * 512 + (size_t)x] = plain_dirt(x, d, z);
        return rows;
    }();
    if(!data)
        length = 0;
    std::vector<uint32_t> buffer((size_t)64 * 512);
    uint32_t* row = buffer.data();
    size_t offset = 0;
    bool reading = true;
    for(int z = 0; z < 512; z++) {
        const uint32_t* plain_row = plain.data() + (size_t)(z % 8) * 64 * 512;
        int x = 0;
        for(; x < 512 && reading; x++) {
            // The dirt formula: plain dirt plus one draw mod 8 on every channel.
            for(int d = 0; d < 64; d++)
                put(row, x, d, plain_row[d * 512 + x] + (uint32_t)(main_random() % 8) * 0x010101u);
            reading = column(data, length, &offset, x, row);
        }
        for(int d = 0; d < 64; d++) {
            uint32_t* layer = blocks + (size_t)512 * ((size_t)z + 512u * (size_t)(63 - d));
            memcpy(layer, row + d * 512, (size_t)x * sizeof(uint32_t));
            memcpy(layer + x, plain_row + d * 512 + x, (size_t)(512 - x) * sizeof(uint32_t));
        }
    }
    return reading;
}

} // namespace reference
