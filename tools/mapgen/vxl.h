// VXL maps: a block grid in the file's own (wire) coordinates and the span
// encoding the client decodes.
//
// Coordinates: x and y horizontal, 0..511; z the depth from the top, 0..63
// (z 63 is the bottom layer). The game's map coordinates are (x, 63 - z, y).
// Colours are 0xRRGGBB; VXL_AIR marks air.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int VXL_SIZE = 512;
constexpr int VXL_DEPTH = 64;
constexpr uint32_t VXL_AIR = 0xFFFFFFFFu;

struct VxlMap {
    // Column-major: the 64 depths of column (x, y) are contiguous.
    std::vector<uint32_t> cells;
};

void vxl_map_init(VxlMap* m);  // all air
inline size_t vxl_index(int x, int y, int z) {
    return (static_cast<size_t>(y) * VXL_SIZE + x) * VXL_DEPTH + z;
}
inline bool vxl_inside(int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < VXL_SIZE && y < VXL_SIZE && z < VXL_DEPTH;
}
// VXL_AIR outside the map.
uint32_t vxl_get(const VxlMap& m, int x, int y, int z);
void vxl_set(VxlMap* m, int x, int y, int z, uint32_t color);
inline bool vxl_solid(const VxlMap& m, int x, int y, int z) { return vxl_get(m, x, y, z) != VXL_AIR; }

// A solid block is stored with its colour when a face of it touches air
// (above the top and beside the map edge count as air, below the bottom does
// not); the others are left to the reader, which fills them with its earth
// colours.
bool vxl_exposed(const VxlMap& m, int x, int y, int z);

// Encodes all 512 x 512 columns, y outer, x inner.
std::vector<uint8_t> vxl_write(const VxlMap& m);

// Decodes a whole map. Blocks the file leaves implicit get `implicit_color`.
// Returns false, with `out` in no useful state, when the data ends early, a span
// is malformed or bytes are left over.
bool vxl_read(const uint8_t* data, size_t size, uint32_t implicit_color, VxlMap* out);
