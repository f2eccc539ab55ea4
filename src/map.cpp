// map.cpp -- the block grid, its column locks, the VXL decoder and block queries
#include "map.h"

#include <cstdlib>
#include <cstring>

#include "chunk.h"
#include "log.h"
#include "main.h"

int map_size_x = 512;
int map_size_y = 64;
int map_size_z = 512;

uint32_t* map_colors;
uint32_t* map_minimap;
pthread_rwlock_t* map_locks;

// Why the decoder and the meshers cannot deadlock. Locks are always taken in
// the order: map_job_lock, then column locks. A chunk job holds map_job_lock
// shared for its whole run and only then takes column read locks (the per-face
// mesher nests a neighbour's inside its own). The decoder takes map_job_lock
// exclusively before any column lock, so while it takes all 262,144 write
// locks no job holds a column lock and none can start one. map_set holds one
// write lock and waits for nothing while holding it, and column locks let a
// reader in while a writer waits, so a nested read never queues behind it. So
// no thread ever holds a lock while waiting for one that a waiter on it holds.
// The decoder's wait is bounded: map_job_lock prefers writers, so once the
// decoder waits no new job gets in and it waits only for the jobs in flight.
// Jobs never take it twice.
static pthread_rwlock_t map_job_lock = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;

// Dirt gradient from the top (depth 0) down, 0xRRGGBB; one entry per 8 layers.
static const uint32_t map_dirt_gradient[9] = {
    0x506050, 0x605848, 0x705040, 0x804838, 0x704030,
    0x603828, 0x503020, 0x402818, 0x302010,
};

// Dirt without its random part for each depth, x mod 8 and z mod 8; the
// decoder adds n * 0x010101 (no channel carries: each stays below 256).
static uint32_t map_dirt_table[64][8][8];
// The same laid out as whole rows of x for each depth and z mod 8.
static uint32_t map_dirt_rows[64][8][512];
static bool map_dirt_table_ready;

static inline size_t map_index(int x, int y, int z) {
    return (size_t)x + 512u * ((size_t)z + 512u * (size_t)y);
}

static inline bool map_inside(int x, int y, int z) {
    return x >= 0 && x < map_size_x && y >= 0 && y < map_size_y && z >= 0 && z < map_size_z;
}

static inline pthread_rwlock_t* map_column_lock(int x, int z) {
    return &map_locks[x + 512 * z];
}

void map_init() {
    if(map_colors)
        return;
    size_t blocks = (size_t)map_size_x * map_size_y * map_size_z;
    size_t columns = (size_t)map_size_x * map_size_z;
    map_colors = (uint32_t*)malloc(blocks * sizeof(uint32_t));
    CHECK_ALLOCATION(map_colors, "init");
    memset(map_colors, 0xFF, blocks * sizeof(uint32_t));
    // Every byte 0xFF: opaque white, which the unpainted 64-block grid lines keep.
    map_minimap = (uint32_t*)malloc(columns * sizeof(uint32_t));
    CHECK_ALLOCATION(map_minimap, "init");
    memset(map_minimap, 0xFF, columns * sizeof(uint32_t));
    map_locks = (pthread_rwlock_t*)malloc(columns * sizeof(pthread_rwlock_t));
    CHECK_ALLOCATION(map_locks, "map_init");
    // Readers first: a mesher's nested read lock must not queue behind a
    // writer that waits for the mesher's own column.
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_READER_NP);
    for(size_t i = 0; i < columns; i++)
        pthread_rwlock_init(&map_locks[i], &attributes);
    pthread_rwlockattr_destroy(&attributes);
}

void map_job_begin() {
    pthread_rwlock_rdlock(&map_job_lock);
}

void map_job_end() {
    pthread_rwlock_unlock(&map_job_lock);
}

uint32_t map_get(int x, int y, int z) {
    if(!map_inside(x, y, z))
        return MAP_AIR;
    pthread_rwlock_t* lock = map_column_lock(x, z);
    pthread_rwlock_rdlock(lock);
    uint32_t color = map_colors[map_index(x, y, z)];
    pthread_rwlock_unlock(lock);
    return color;
}

int map_isair(int x, int y, int z) {
    return map_get(x, y, z) == MAP_AIR;
}

void map_set(int x, int y, int z, uint32_t color) {
    if(!map_inside(x, y, z))
        return;
    pthread_rwlock_t* lock = map_column_lock(x, z);
    pthread_rwlock_wrlock(lock);
    map_colors[map_index(x, y, z)] = color;
    pthread_rwlock_unlock(lock);
    map_block_changed(x, y, z, chunk_block_update);
}

void map_block_changed(int x, int y, int z, void (*queue)(int x, int y, int z)) {
    int c = x % 16;
    int k = z % 16;
    queue(x, y, z);
    if(x > 0 && c == 0)
        queue(x - 1, y, z);
    if(z > 0 && k == 0)
        queue(x, y, z - 1);
    if(x < 511 && c == 15)
        queue(x + 1, y, z);
    if(z < 511 && k == 15)
        queue(x, y, z + 1);

    if(x > 0 && z > 0 && c == 0 && k == 0)
        queue(x - 1, y, z - 1);
    if(x < 511 && z < 511 && c == 15 && k == 15)
        queue(x + 1, y, z + 1);
    if(x > 0 && z < 511 && c == 0 && k == 15)
        queue(x - 1, y, z + 1);
    if(x < 511 && z > 0 && c == 15 && k == 0)
        queue(x + 1, y, z - 1);

    // The meshers close the map on itself horizontally.
    if(x == 0)
        queue(511, y, z);
    if(x == 511)
        queue(0, y, z);
    if(z == 0)
        queue(x, y, 511);
    if(z == 511)
        queue(x, y, 0);
}

static uint32_t map_dirt_base(int x, int d, int z) {
    uint32_t lo = map_dirt_gradient[d / 8];
    uint32_t hi = map_dirt_gradient[d / 8 + 1];
    int t = d % 8;
    int channel[3];
    for(int i = 0; i < 3; i++) {
        int shift = 16 - 8 * i; // red, green, blue of 0xRRGGBB
        int l = (int)((lo >> shift) & 0xFF);
        int h = (int)((hi >> shift) & 0xFF);
        channel[i] = l + (h - l) * t / 8;
    }
    int red = channel[0] + abs((x % 8) - 4) * 4;
    int green = channel[1] + abs((z % 8) - 4) * 4;
    int blue = channel[2] + abs((d % 8) - 4) * 4;
    return (uint32_t)red | (uint32_t)green << 8 | (uint32_t)blue << 16;
}

uint32_t map_dirt_color(int x, int y, int z) {
    int d = 63 - y;
    uint32_t n = (uint32_t)(main_random() % 8);
    return map_dirt_base(x, d, z) + n * 0x010101u;
}

static void map_dirt_table_build() {
    if(map_dirt_table_ready)
        return;
    for(int d = 0; d < 64; d++)
        for(int x = 0; x < 8; x++)
            for(int z = 0; z < 8; z++)
                map_dirt_table[d][x][z] = map_dirt_base(x, d, z);
    for(int d = 0; d < 64; d++)
        for(int z = 0; z < 8; z++)
            for(int x = 0; x < 512; x++)
                map_dirt_rows[d][z][x] = map_dirt_table[d][x % 8][z];
    map_dirt_table_ready = true;
}

// File colours are blue, green, red, unused; blocks are red | green << 8 | blue << 16.
static inline uint32_t map_vxl_color(const uint8_t* p) {
    return (uint32_t)p[2] | (uint32_t)p[1] << 8 | (uint32_t)p[0] << 16;
}

// One row of columns (constant z) is built here by depth, then copied into the
// block array a layer at a time: contiguous stores instead of 64 far apart.
typedef uint32_t map_vxl_row[64][512];

static inline void map_vxl_put(map_vxl_row row, int x, int depth, uint32_t color) {
    if(depth >= 0 && depth <= 63)
        row[depth][x] = color;
}

// Applies the spans of one column starting at *offset. A span's air and top
// run are written once its colours are all there; its bottom run needs the
// next header as well. Returns false, with *offset at the span that is cut
// off or contradicts itself, when the column cannot be completed; true with
// *offset at the next column otherwise.
static bool map_vxl_column(const uint8_t* data, size_t length, size_t* offset, int x,
                           map_vxl_row row) {
    size_t p = *offset;
    int j = 0; // running depth
    for(;;) {
        *offset = p;
        if(length - p < 4)
            return false;
        int n = data[p];
        int s = data[p + 1];
        int e = data[p + 2];
        int top = e - s + 1;
        if(top < 0 || (n != 0 && n - 1 < top))
            return false;
        size_t room = length - p - 4; // bytes after this header
        const uint8_t* colors = data + p + 4;
        size_t own = n == 0 ? (size_t)top * 4 : (size_t)(n - 1) * 4;
        if(room < own)
            return false;

        for(int d = j; d < s; d++)
            map_vxl_put(row, x, d, MAP_AIR);
        for(int i = 0; i < top; i++)
            map_vxl_put(row, x, s + i, map_vxl_color(colors + 4 * i));

        if(n == 0) {
            *offset = p + 4 + (size_t)top * 4;
            return true;
        }
        size_t next = p + (size_t)n * 4;
        if(room < own + 4) {
            *offset = next;
            return false;
        }
        int a = data[next + 3]; // where this span's bottom run ends
        int k = n - 1 - top;
        const uint8_t* bottom = colors + 4 * top;
        for(int i = 0; i < k; i++)
            map_vxl_put(row, x, a - k + i, map_vxl_color(bottom + 4 * i));
        j = a;
        p = next;
    }
}

bool map_vxl_load(const uint8_t* data, size_t length, uint32_t* blocks) {
    map_dirt_table_build();
    bool locked = blocks == map_colors && map_locks;
    int columns = 512 * 512;
    if(locked) {
        pthread_rwlock_wrlock(&map_job_lock);
        for(int i = 0; i < columns; i++)
            pthread_rwlock_wrlock(&map_locks[i]);
    }

    if(!data)
        length = 0;
    map_vxl_row* row = (map_vxl_row*)malloc(sizeof(map_vxl_row));
    CHECK_ALLOCATION(row, "map_vxl_load");
    size_t offset = 0;
    bool reading = true;
    for(int z = 0; z < 512; z++) {
        int x = 0;
        for(; x < 512 && reading; x++) {
            for(int d = 0; d < 64; d++) {
                uint32_t n = (uint32_t)(main_random() & 7);
                (*row)[d][x] = map_dirt_table[d][x % 8][z % 8] + n * 0x010101u;
            }
            if(!map_vxl_column(data, length, &offset, x, *row)) {
                log_warn("Map data ends or breaks at byte %zu of %zu (column %i, %i); "
                         "the rest of the map is left solid",
                         offset, length, x, z);
                reading = false;
            }
        }
        // After a fault the rest becomes dirt without its noise, so that the
        // previous map never shows through and a broken map decodes quickly.
        for(int d = 0; d < 64; d++) {
            uint32_t* layer = blocks + map_index(0, 63 - d, z);
            memcpy(layer, (*row)[d], (size_t)x * sizeof(uint32_t));
            memcpy(layer + x, &map_dirt_rows[d][z % 8][x], (size_t)(512 - x) * sizeof(uint32_t));
        }
    }
    free(row);

    if(locked) {
        for(int i = 0; i < columns; i++)
            pthread_rwlock_unlock(&map_locks[i]);
        pthread_rwlock_unlock(&map_job_lock);
    }
    return reading;
}

// One column, top (depth 0) down. Each solid run becomes a span whose top run
// holds all of its colours and whose bottom run is empty; the next header's
// last byte says where that run ended. The last span runs to the bottom, or
// is an empty one that only opens the air below the last run.
static void map_vxl_encode_column(const uint32_t* blocks, int x, int z, std::vector<uint8_t>* out) {
    auto at = [&](int depth) { return blocks[map_index(x, 63 - depth, z)]; };
    int depth = 0;
    uint8_t previous_end = 0; // unused by the decoder in the first header
    for(;;) {
        int s = depth;
        while(s < 64 && at(s) == MAP_AIR)
            s++;
        if(s == 64) {
            const uint8_t header[4] = {0, 64, 63, previous_end};
            out->insert(out->end(), header, header + 4);
            return;
        }
        int e = s;
        while(e < 63 && at(e + 1) != MAP_AIR)
            e++;
        const uint8_t header[4] = {(uint8_t)(e == 63 ? 0 : 2 + e - s), (uint8_t)s, (uint8_t)e, previous_end};
        out->insert(out->end(), header, header + 4);
        for(int d = s; d <= e; d++) {
            uint32_t c = at(d);
            const uint8_t colour[4] = {(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, 0x7F};
            out->insert(out->end(), colour, colour + 4);
        }
        if(e == 63)
            return;
        previous_end = (uint8_t)(e + 1);
        depth = e + 1;
    }
}

void map_vxl_encode(const uint32_t* blocks, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(8u << 20);
    for(int z = 0; z < 512; z++)
        for(int x = 0; x < 512; x++)
            map_vxl_encode_column(blocks, x, z, out);
}

float map_sunblock(int x, int y, int z) {
    if(y > 63)
        return 1.0f;
    int c = 127;
    for(int w = 18; w >= 2; w -= 2) {
        y++;
        z--;
        if(y > 63)
            break;
        if(!map_isair(x, y, z))
            c -= w;
    }
    return (float)c / 127.0f;
}

int map_cube_line(int x1, int y1, int z1, int x2, int y2, int z2, int* out) {
    // 64-bit steps: positions come from the network and may be anything.
    long long delta[3] = {(long long)x2 - x1, (long long)y2 - y1, (long long)z2 - z1};
    long long position[3] = {x1, y1, z1};
    const long long end[3] = {x2, y2, z2};
    const long long limit[3] = {511, 511, 63};
    long long step[3], increment[3], accumulator[3];
    long long magnitude[3] = {llabs(delta[0]), llabs(delta[1]), llabs(delta[2])};

    int major;
    if(magnitude[0] >= magnitude[1] && magnitude[0] >= magnitude[2])
        major = 0;
    else if(magnitude[2] > magnitude[1])
        major = 2;
    else
        major = 1;

    for(int a = 0; a < 3; a++) {
        step[a] = delta[a] < 0 ? -1 : 1;
        long long half;
        if(a == major) {
            increment[a] = 1024;
            half = 512;
        } else if(delta[a] != 0) {
            increment[a] = llabs(delta[major] * 1024 / delta[a]);
            half = increment[a] >> 1;
        } else {
            increment[a] = 0x1FFFFF;
            half = 0xFFFFF;
        }
        accumulator[a] = delta[a] < 0 ? half : increment[a] - half;
    }

    int count = 0;
    for(;;) {
        if(out) {
            out[count * 3 + 0] = (int)position[0];
            out[count * 3 + 1] = (int)position[1];
            out[count * 3 + 2] = (int)position[2];
        }
        count++;
        if(count == 64)
            return count;
        if(position[0] == end[0] && position[1] == end[1] && position[2] == end[2])
            return count;
        int a;
        if(accumulator[0] >= accumulator[2] && accumulator[1] >= accumulator[2])
            a = 2;
        else if(accumulator[0] < accumulator[1])
            a = 0;
        else
            a = 1;
        position[a] += step[a];
        if(position[a] < 0 || position[a] > limit[a])
            return count;
        accumulator[a] += increment[a];
    }
}

int map_object_visible(float x, float y, float z) {
    (void)y;
    return x > 0.0f || z > 0.0f;
}
