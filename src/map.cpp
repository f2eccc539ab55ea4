// map.cpp -- the block grid, its column locks, the VXL decoder and block queries
#include "map.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sched.h>
#include <thread>
#include <vector>

#include "log.h"
#include "random.h"

int map_size_x = MAP_SIZE_X;
int map_size_y = MAP_SIZE_Y;
int map_size_z = MAP_SIZE_Z;

uint32_t* map_colors;
uint32_t* map_minimap;
pthread_rwlock_t* map_locks;
void (*map_block_hook)(int x, int y, int z);

// Why the decoder and the meshers cannot deadlock. Locks are always taken in
// the order: map_job_lock, then column locks. A chunk job holds map_job_lock
// shared for its whole run and only then takes column read locks (the per-face
// mesher nests a neighbour's inside its own). The decoder takes map_job_lock
// exclusively and no column lock: the jobs are the only readers besides the
// game thread, which decodes, so while it runs no other thread touches the
// blocks. map_set holds one write lock and waits for nothing while holding it,
// and column locks let a reader in while a writer waits, so a nested read
// never queues behind it. So no thread ever holds a lock while waiting for one
// that a waiter on it holds. The decoder's wait is bounded: map_job_lock
// prefers writers, so once the decoder waits no new job gets in and it waits
// only for the jobs in flight. Jobs never take it twice.
static pthread_rwlock_t map_job_lock = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;

// Dirt gradient from the top (depth 0) down, 0xRRGGBB; one entry per 8 layers.
static const uint32_t map_dirt_gradient[9] = {
    0x506050, 0x605848, 0x705040, 0x804838, 0x704030,
    0x603828, 0x503020, 0x402818, 0x302010,
};

// Dirt without its random part for each depth, x mod 8 and z mod 8; the
// decoder adds n * 0x010101 (no channel carries: each stays below 256).
static uint32_t map_dirt_table[MAP_SIZE_Y][8][8];
// The same laid out as whole rows of x for each depth and z mod 8.
static uint32_t map_dirt_rows[MAP_SIZE_Y][8][MAP_SIZE_X];
static bool map_dirt_table_ready;

static inline bool map_inside(int x, int y, int z) {
    return x >= 0 && x < map_size_x && y >= 0 && y < map_size_y && z >= 0 && z < map_size_z;
}

static inline pthread_rwlock_t* map_column_lock(int x, int z) {
    return &map_locks[map_block_index(x, 0, z)];
}

// Every byte 0xFF: opaque white, which the unpainted 64-block grid lines keep.
void map_minimap_init() {
    if(map_minimap)
        return;
    size_t columns = (size_t)map_size_x * map_size_z;
    map_minimap = (uint32_t*)malloc(columns * sizeof(uint32_t));
    CHECK_ALLOCATION(map_minimap, "init");
    memset(map_minimap, 0xFF, columns * sizeof(uint32_t));
}

// Makes the block array (all air when fill, else left for the decoder to
// write in full) and the column locks; map_job_lock held exclusively, so
// that no chunk job sees one without the other.
static void map_make_locked(bool fill) {
    if(map_colors)
        return;
    size_t blocks = (size_t)map_size_x * map_size_y * map_size_z;
    size_t columns = (size_t)map_size_x * map_size_z;
    uint32_t* colors = (uint32_t*)malloc(blocks * sizeof(uint32_t));
    CHECK_ALLOCATION(colors, "map_init");
    if(fill)
        memset(colors, 0xFF, blocks * sizeof(uint32_t));
    pthread_rwlock_t* locks = (pthread_rwlock_t*)malloc(columns * sizeof(pthread_rwlock_t));
    CHECK_ALLOCATION(locks, "map_init");
    // Readers first: a mesher's nested read lock must not queue behind a
    // writer that waits for the mesher's own column.
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_READER_NP);
    for(size_t i = 0; i < columns; i++)
        pthread_rwlock_init(&locks[i], &attributes);
    pthread_rwlockattr_destroy(&attributes);
    map_locks = locks;
    map_colors = colors;
}

void map_init() {
    map_minimap_init();
    if(map_colors)
        return;
    pthread_rwlock_wrlock(&map_job_lock);
    map_make_locked(true);
    pthread_rwlock_unlock(&map_job_lock);
}

void map_job_begin() {
    pthread_rwlock_rdlock(&map_job_lock);
}

void map_job_end() {
    pthread_rwlock_unlock(&map_job_lock);
}

uint32_t map_get(int x, int y, int z) {
    // Before the first map everything is air.
    if(!map_inside(x, y, z) || !map_colors)
        return MAP_AIR;
    pthread_rwlock_t* lock = map_column_lock(x, z);
    pthread_rwlock_rdlock(lock);
    uint32_t color = map_colors[map_block_index(x, y, z)];
    pthread_rwlock_unlock(lock);
    return color;
}

int map_isair(int x, int y, int z) {
    return map_get(x, y, z) == MAP_AIR;
}

void map_set(int x, int y, int z, uint32_t color) {
    if(!map_inside(x, y, z))
        return;
    map_init(); // a block written before any map makes one
    pthread_rwlock_t* lock = map_column_lock(x, z);
    pthread_rwlock_wrlock(lock);
    map_colors[map_block_index(x, y, z)] = color;
    pthread_rwlock_unlock(lock);
    if(map_block_hook)
        map_block_changed(x, y, z, map_block_hook);
}

void map_block_changed(int x, int y, int z, void (*queue)(int x, int y, int z)) {
    int c = x % 16;
    int k = z % 16;
    queue(x, y, z);
    if(x > 0 && c == 0)
        queue(x - 1, y, z);
    if(z > 0 && k == 0)
        queue(x, y, z - 1);
    if(x < MAP_SIZE_X - 1 && c == 15)
        queue(x + 1, y, z);
    if(z < MAP_SIZE_Z - 1 && k == 15)
        queue(x, y, z + 1);

    if(x > 0 && z > 0 && c == 0 && k == 0)
        queue(x - 1, y, z - 1);
    if(x < MAP_SIZE_X - 1 && z < MAP_SIZE_Z - 1 && c == 15 && k == 15)
        queue(x + 1, y, z + 1);
    if(x > 0 && z < MAP_SIZE_Z - 1 && c == 0 && k == 15)
        queue(x - 1, y, z + 1);
    if(x < MAP_SIZE_X - 1 && z > 0 && c == 15 && k == 0)
        queue(x + 1, y, z - 1);

    // The meshers close the map on itself horizontally.
    if(x == 0)
        queue(MAP_SIZE_X - 1, y, z);
    if(x == MAP_SIZE_X - 1)
        queue(0, y, z);
    if(z == 0)
        queue(x, y, MAP_SIZE_Z - 1);
    if(z == MAP_SIZE_Z - 1)
        queue(x, y, 0);

    // map_sunblock reads nine blocks up toward -z, so the change shades the
    // column's blocks as far as nine rows toward +z: the next chunk too when
    // they reach into it (not across the map's edge; it does not wrap).
    int next_row = z - k + 16;
    if(k >= 16 - 9 && next_row < MAP_SIZE_Z)
        queue(x, y, next_row);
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
    int d = MAP_TOP - y;
    uint32_t n = (uint32_t)(main_random() % 8);
    return map_dirt_base(x, d, z) + n * 0x010101u;
}

static void map_dirt_table_build() {
    if(map_dirt_table_ready)
        return;
    for(int d = 0; d < MAP_SIZE_Y; d++)
        for(int x = 0; x < 8; x++)
            for(int z = 0; z < 8; z++)
                map_dirt_table[d][x][z] = map_dirt_base(x, d, z);
    for(int d = 0; d < MAP_SIZE_Y; d++)
        for(int z = 0; z < 8; z++)
            for(int x = 0; x < MAP_SIZE_X; x++)
                map_dirt_rows[d][z][x] = map_dirt_table[d][x % 8][z];
    map_dirt_table_ready = true;
}

// File colours are blue, green, red, unused; blocks are red | green << 8 | blue << 16.
static inline uint32_t map_vxl_color(const uint8_t* p) {
    return (uint32_t)p[2] | (uint32_t)p[1] << 8 | (uint32_t)p[0] << 16;
}

// One row of columns (constant z) is built here by depth, then copied into the
// block array a layer at a time: contiguous stores instead of 64 far apart.
// The layers are padded by one cache line: a column's 64 blocks then fall in
// 64 different cache sets instead of fighting over two.
typedef uint32_t map_vxl_row[MAP_SIZE_Y][MAP_SIZE_X + 16];

// Applies the spans of one column starting at *offset. A span's air and top
// run are written once its colours are all there; its bottom run needs the
// next header as well. Returns false, with *offset at the span that is cut
// off or contradicts itself, when the column cannot be completed; true with
// *offset at the next column otherwise. Without writes it only walks the
// spans, with the same verdict.
template <bool write>
static bool map_vxl_column(const uint8_t* data, size_t length, size_t* offset, int x,
                           map_vxl_row row) {
    auto put = [row, x](int depth, uint32_t color) {
        if(write && depth >= 0 && depth <= MAP_TOP)
            row[depth][x] = color;
    };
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

        if(write) {
            for(int d = j; d < s; d++)
                put(d, MAP_AIR);
            for(int i = 0; i < top; i++)
                put(s + i, map_vxl_color(colors + 4 * i));
        }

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
        if(write) {
            int k = n - 1 - top;
            const uint8_t* bottom = colors + 4 * top;
            for(int i = 0; i < k; i++)
                put(a - k + i, map_vxl_color(bottom + 4 * i));
        }
        j = a;
        p = next;
    }
}

// What the first pass learns, shared by the threads that decode the rows.
// Every decoded column draws exactly 64 numbers, so the generator state at
// any column follows from the one before the map and the column's index.
// The noise uses only bits 16..18 of the state, and the state's low 19 bits
// repeat every 2^19 draws, which is 16 rows: so the noisy dirt of a row is
// that of the row 16 before it, and only 16 rows of it are ever drawn.
enum { MAP_VXL_DRAWS_PER_COLUMN = 64, MAP_VXL_LANES = 8, MAP_VXL_NOISE_ROWS = 16 };
struct MapVxlPlan {
    const uint8_t* data;
    size_t length;
    uint32_t* blocks;
    uint32_t seed;          // generator state before the first draw
    int decoded;            // columns decoded in file order, the broken one included
    size_t row_offset[MAP_SIZE_Z]; // where each row's first column starts (rows with decoded columns)
    map_vxl_row* noisy;     // dirt with its noise of rows 0..15, for every row z ≡ k (mod 16)
    int noisy_rows;         // how many of them are needed
    std::atomic<bool> noisy_ready[MAP_VXL_NOISE_ROWS]; // noisy[k] is complete
    std::atomic<int> next_row;
};
static_assert(MAP_SIZE_X * MAP_VXL_DRAWS_PER_COLUMN * MAP_VXL_NOISE_ROWS == 1 << 19,
              "the noise repeats after 2^19 draws");

// One generator state per lane, in vector registers where there are any.
typedef uint32_t map_vxl_lanes __attribute__((vector_size(4 * MAP_VXL_LANES)));

// Dirt of row k with the noise the generator draws for it, in file order.
static void map_vxl_draw_row(MapVxlPlan* plan, int k) {
    map_vxl_row& row = plan->noisy[k];
    // Eight neighbouring columns at once, one generator lane each: lane l
    // starts where column x + l starts, and after its 64 draws jumps over
    // the draws of the other seven to column x + l + 8.
    map_vxl_lanes lane;
    uint32_t first = main_random_advance(plan->seed, (uint64_t)k * MAP_SIZE_X * MAP_VXL_DRAWS_PER_COLUMN);
    for(int l = 0; l < MAP_VXL_LANES; l++)
        lane[l] = main_random_advance(first, (uint64_t)l * MAP_VXL_DRAWS_PER_COLUMN);
    const uint32_t skip = MAP_VXL_DRAWS_PER_COLUMN * (MAP_VXL_LANES - 1);
    const uint32_t skip_a = main_random_advance(1, skip) - main_random_advance(0, skip);
    const uint32_t skip_c = main_random_advance(0, skip);
    for(int x = 0; x < MAP_SIZE_X; x += MAP_VXL_LANES) {
        for(int d = 0; d < MAP_SIZE_Y; d++) {
            lane = lane * 214013u + 2531011u;
            map_vxl_lanes dirt;
            memcpy(&dirt, &map_dirt_rows[d][k % 8][x], sizeof(dirt));
            dirt += ((lane >> 16) & 7u) * 0x010101u;
            memcpy(&row[d][x], &dirt, sizeof(dirt));
        }
        lane = lane * skip_a + skip_c;
    }
}

static void map_vxl_decode_row(MapVxlPlan* plan, int z, map_vxl_row row) {
    int columns = plan->decoded - z * MAP_SIZE_X;
    columns = columns < 0 ? 0 : columns > MAP_SIZE_X ? MAP_SIZE_X : columns;
    // After a fault the rest becomes dirt without its noise, so that the
    // previous map never shows through and a broken map decodes quickly.
    if(columns == 0) {
        for(int d = 0; d < MAP_SIZE_Y; d++)
            memcpy(plan->blocks + map_block_index(0, MAP_TOP - d, z), map_dirt_rows[d][z % 8], MAP_SIZE_X * sizeof(uint32_t));
        return;
    }
    // The first 16 rows draw their noise; each later row waits for its
    // twin, which a thread took before it and which waits for nothing.
    int k = z % MAP_VXL_NOISE_ROWS;
    if(z < MAP_VXL_NOISE_ROWS) {
        map_vxl_draw_row(plan, k);
        plan->noisy_ready[k].store(true, std::memory_order_release);
    } else {
        while(!plan->noisy_ready[k].load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    memcpy(row, plan->noisy[k], sizeof(map_vxl_row));
    for(int d = 0; d < MAP_SIZE_Y && columns < MAP_SIZE_X; d++)
        memcpy(&row[d][columns], &map_dirt_rows[d][z % 8][columns], (size_t)(MAP_SIZE_X - columns) * sizeof(uint32_t));
    size_t offset = plan->row_offset[z];
    for(int x = 0; x < columns; x++)
        map_vxl_column<true>(plan->data, plan->length, &offset, x, row);
    for(int d = 0; d < MAP_SIZE_Y; d++)
        memcpy(plan->blocks + map_block_index(0, MAP_TOP - d, z), row[d], MAP_SIZE_X * sizeof(uint32_t));
}

// Each thread takes the next row until none is left.
static void map_vxl_work(MapVxlPlan* plan, map_vxl_row row) {
    int z;
    while((z = plan->next_row.fetch_add(1)) < MAP_SIZE_Z)
        map_vxl_decode_row(plan, z, row);
}

static int map_vxl_thread_limit; // 0: as many as there are processors to run on

void map_vxl_set_threads(int threads) {
    map_vxl_thread_limit = threads < 0 ? 0 : threads;
}

static int map_vxl_threads() {
    if(map_vxl_thread_limit > 0)
        return map_vxl_thread_limit;
    // The processors this process may run on, not all the machine has.
    int available = 0;
    cpu_set_t set;
    if(sched_getaffinity(0, sizeof(set), &set) == 0)
        available = CPU_COUNT(&set);
    if(available <= 0)
        available = (int)std::thread::hardware_concurrency();
    // Past this the block array's memory is the limit, not the threads.
    return available < 1 ? 1 : available > 8 ? 8 : available;
}

int map_vxl_thread_count() {
    return map_vxl_threads();
}

// Decodes the rows on this thread and up to threads - 1 others; a thread
// that cannot be started leaves its share to the others.
static void map_vxl_decode_rows(MapVxlPlan* plan, map_vxl_row* rows, int threads) {
    std::vector<std::thread> helpers;
    for(int t = 1; t < threads; t++) {
        try {
            helpers.emplace_back(map_vxl_work, plan, rows[t]);
        } catch(...) {
            break;
        }
    }
    map_vxl_work(plan, rows[0]);
    for(std::thread& helper : helpers)
        helper.join();
}

bool map_vxl_check(const uint8_t* data, size_t length, size_t* broken_at) {
    if(!data)
        length = 0;
    size_t offset = 0;
    for(int column = 0; column < MAP_COLUMNS; column++) {
        if(!map_vxl_column<false>(data, length, &offset, column % MAP_SIZE_X, nullptr)) {
            if(broken_at)
                *broken_at = offset;
            return false;
        }
    }
    return true;
}

bool map_vxl_load(const uint8_t* data, size_t length, uint32_t* blocks) {
    map_dirt_table_build();
    // The game's own map: one map-wide exclusion. Only chunk jobs read the
    // blocks beside the game thread, which decodes, and they hold the job
    // lock; so with it held exclusively no column lock is needed.
    bool locked = !blocks || blocks == map_colors;
    if(locked) {
        pthread_rwlock_wrlock(&map_job_lock);
        map_make_locked(false); // every block is written below
        blocks = map_colors;
    }
    int columns = MAP_COLUMNS;

    if(!data)
        length = 0;
    // First pass: where each row starts and where the map breaks, if it does.
    MapVxlPlan* plan = new(std::nothrow) MapVxlPlan;
    CHECK_ALLOCATION(plan, "map_vxl_load");
    plan->data = data;
    plan->length = length;
    plan->blocks = blocks;
    plan->seed = (uint32_t)main_random_state();
    plan->decoded = columns;
    for(std::atomic<bool>& ready : plan->noisy_ready)
        ready = false;
    plan->next_row = 0;
    size_t offset = 0;
    bool reading = true;
    for(int z = 0; z < MAP_SIZE_Z && reading; z++) {
        plan->row_offset[z] = offset;
        for(int x = 0; x < MAP_SIZE_X; x++) {
            if(!map_vxl_column<false>(data, length, &offset, x, nullptr)) {
                log_warn("Map data ends or breaks at byte %zu of %zu (column %i, %i); "
                         "the rest of the map is left solid",
                         offset, length, x, z);
                plan->decoded = z * MAP_SIZE_X + x + 1;
                reading = false;
                break;
            }
        }
    }
    int rows_with_noise = (plan->decoded + MAP_SIZE_X - 1) / MAP_SIZE_X;
    plan->noisy_rows = rows_with_noise < MAP_VXL_NOISE_ROWS ? rows_with_noise : MAP_VXL_NOISE_ROWS;

    int threads = map_vxl_threads();
    map_vxl_row* rows = (map_vxl_row*)malloc(sizeof(map_vxl_row) * (size_t)threads);
    CHECK_ALLOCATION(rows, "map_vxl_load");
    plan->noisy = (map_vxl_row*)malloc(sizeof(map_vxl_row) * (size_t)plan->noisy_rows);
    CHECK_ALLOCATION(plan->noisy, "map_vxl_load");
    map_vxl_decode_rows(plan, rows, threads);
    free(plan->noisy);
    free(rows);
    // Where the serial decoder would have left it: 64 draws per decoded column.
    main_random_seed((int)main_random_advance(plan->seed, (uint64_t)plan->decoded * MAP_VXL_DRAWS_PER_COLUMN));
    delete plan;

    if(locked)
        pthread_rwlock_unlock(&map_job_lock);
    return reading;
}

// One column, top (depth 0) down. Each solid run becomes a span whose top run
// holds all of its colours and whose bottom run is empty; the next header's
// last byte says where that run ended. The last span runs to the bottom, or
// is an empty one that only opens the air below the last run.
static void map_vxl_encode_column(const uint32_t* blocks, int x, int z, std::vector<uint8_t>* out) {
    auto at = [&](int depth) { return blocks[map_block_index(x, MAP_TOP - depth, z)]; };
    int depth = 0;
    uint8_t previous_end = 0; // unused by the decoder in the first header
    for(;;) {
        int s = depth;
        while(s < MAP_SIZE_Y && at(s) == MAP_AIR)
            s++;
        if(s == MAP_SIZE_Y) {
            const uint8_t header[4] = {0, MAP_SIZE_Y, MAP_TOP, previous_end};
            out->insert(out->end(), header, header + 4);
            return;
        }
        int e = s;
        while(e < MAP_TOP && at(e + 1) != MAP_AIR)
            e++;
        const uint8_t header[4] = {(uint8_t)(e == MAP_TOP ? 0 : 2 + e - s), (uint8_t)s, (uint8_t)e, previous_end};
        out->insert(out->end(), header, header + 4);
        for(int d = s; d <= e; d++) {
            uint32_t c = at(d);
            const uint8_t colour[4] = {(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, 0x7F};
            out->insert(out->end(), colour, colour + 4);
        }
        if(e == MAP_TOP)
            return;
        previous_end = (uint8_t)(e + 1);
        depth = e + 1;
    }
}

void map_vxl_encode(const uint32_t* blocks, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(8u << 20);
    if(!blocks) { // no map yet: all air
        static const uint8_t air[4] = {0, MAP_SIZE_Y, MAP_TOP, 0};
        for(int i = 0; i < MAP_COLUMNS; i++)
            out->insert(out->end(), air, air + 4);
        return;
    }
    for(int z = 0; z < MAP_SIZE_Z; z++)
        for(int x = 0; x < MAP_SIZE_X; x++)
            map_vxl_encode_column(blocks, x, z, out);
}

float map_sunblock(int x, int y, int z) {
    if(y > MAP_TOP)
        return 1.0f;
    int c = 127;
    for(int w = 18; w >= 2; w -= 2) {
        y++;
        z--;
        if(y > MAP_TOP)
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
    const long long limit[3] = {MAP_SIZE_X - 1, MAP_SIZE_Z - 1, MAP_TOP}; // wire axes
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
