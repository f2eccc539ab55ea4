// map.h -- the block grid, its column locks and the VXL decoder
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <vector>

// Air; any other word is a solid block, red | green << 8 | blue << 16.
#define MAP_AIR 0xFFFFFFFFu

// The map's size in blocks: x and z horizontal, y the height with 0 the
// bottom layer. A VXL column runs MAP_SIZE_Y deep, depth 0 at MAP_TOP.
constexpr int MAP_SIZE_X = 512;
constexpr int MAP_SIZE_Y = 64;
constexpr int MAP_SIZE_Z = 512;
constexpr int MAP_TOP = MAP_SIZE_Y - 1; // y of the top layer
constexpr int MAP_COLUMNS = MAP_SIZE_X * MAP_SIZE_Z;

// Where block (x, y, z) lies in map_colors and in every array laid out like
// it: x fastest, then z, then y. Column (x, z) of a layer lies at
// map_block_index(x, 0, z), in map_minimap and map_locks too.
constexpr size_t map_block_index(int x, int y, int z) {
    return (size_t)x + (size_t)MAP_SIZE_X * ((size_t)z + (size_t)MAP_SIZE_Z * (size_t)y);
}

extern int map_size_x; // MAP_SIZE_X
extern int map_size_y; // MAP_SIZE_Y, the height
extern int map_size_z; // MAP_SIZE_Z

// Block (x, y, z) in map coordinates is map_colors[map_block_index(x, y, z)].
extern uint32_t* map_colors;
// One RGBA word per column (map_block_index(x, 0, z)): the top block's colour.
extern uint32_t* map_minimap;
// One reader-writer lock per column (map_block_index(x, 0, z)), guarding map_colors.
extern pthread_rwlock_t* map_locks;

// Wire (x, y, z) is map (x, 63 - z, y); every conversion goes through these.
// Any int gives a defined result: a depth from a hostile packet far below
// the map stays far outside it instead of overflowing.
static inline int map_y_from_wire_z(int z) { return z < -2147483647 + 63 ? 2147483647 : 63 - z; }
static inline int map_wire_z_from_y(int y) { return y < -2147483647 + 63 ? 2147483647 : 63 - y; }

// Block number of a world coordinate, truncated toward zero like a cast,
// but defined for every float: far outside the map, or NaN, it stays
// far outside.
static inline int map_block_of(float v) {
    if(!(v > -1.0e6f))
        return -1000000;
    if(v > 1.0e6f)
        return 1000000;
    return (int)v;
}

// Start-up: the overview image (opaque white). No map exists yet.
void map_minimap_init();
// The block array (all air) and the column locks, made when the first map
// arrives (map_vxl_load) or the first block is written (map_set), and by
// callers that write map_colors themselves; also the overview image when
// missing. Until then map_colors and map_locks are null and every query
// answers as for air. Allocation failure is fatal. A second call changes
// nothing.
void map_init();

// A chunk job holds the map shared for its whole run (before any column lock);
// the decoder holds it exclusively. Not recursive.
void map_job_begin();
void map_job_end();

// MAP_AIR outside the map.
uint32_t map_get(int x, int y, int z);
// 1 outside the map or for air, else 0.
int map_isair(int x, int y, int z);
// Ignored outside the map; tells the block hook of every chunk that must be
// re-meshed.
void map_set(int x, int y, int z, uint32_t color);
// Called by map_set (through map_block_changed) with a block of each chunk
// whose mesh shows the changed block. The chunk module installs its queue
// here when the program loads; null drops the news (a map without meshes).
extern void (*map_block_hook)(int x, int y, int z);
// The chunk-queue half of map_set: hands queue (there chunk_block_update) a
// block of every chunk whose mesh shows the block (x, y, z) inside the map.
void map_block_changed(int x, int y, int z, void (*queue)(int x, int y, int z));

// Decodes decompressed VXL data of the given length into blocks; map_colors
// (null before the first map, which this then makes) or null mean the
// game's own map. Never reads past length: a truncated or malformed map keeps
// what was well formed, logs a WARN line and returns false.
bool map_vxl_load(const uint8_t* data, size_t length, uint32_t* blocks);
// Whether data holds every column of a map, without decoding it; false with
// the byte where it breaks in *broken_at (when given) otherwise.
bool map_vxl_check(const uint8_t* data, size_t length, size_t* broken_at);
// Threads that decode a map's rows at once; 0 (the default) takes one per
// processor the program may run on, at most 8. The blocks and the generator
// state come out the same for any count.
void map_vxl_set_threads(int threads);
// Threads the next decode uses.
int map_vxl_thread_count();
// Encodes blocks (laid out like map_colors; null for a map of air) as VXL data that map_vxl_load
// reads back block for block: every solid block is stored with its colour,
// none is left to the decoder's earth colours. Replaces out's contents.
void map_vxl_encode(const uint32_t* blocks, std::vector<uint8_t>* out);
// Colour of an interior block the file leaves unspecified; draws one
// main_random number.
uint32_t map_dirt_color(int x, int y, int z);

// Sunlight factor of a block in [37/127, 1].
float map_sunblock(int x, int y, int z);
// Blocks on the line between two wire positions, 1 to 64 of them; out (may be
// null) receives x, y, z triples.
int map_cube_line(int x1, int y1, int z1, int x2, int y2, int z2, int* out);
// 0 for an object left at the origin (not placed).
int map_object_visible(float x, float y, float z);
