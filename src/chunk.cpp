// chunk.cpp -- meshing the map on worker threads, uploading and drawing the chunks
#include "chunk.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "camera.h"
#include "log.h"
#include "settings.h"
#include "map.h"
#include "window.h"
#include "matrix.h"
#include "texture.h"

chunk_record chunks[CHUNK_COUNT];
chunk_worker chunk_workers[CHUNK_WORKERS_MAX];
int chunk_worker_count;

// Guards map_minimap between the workers' refresh and the texture upload.
static pthread_mutex_t chunk_minimap_lock = PTHREAD_MUTEX_INITIALIZER;

// Chunks waiting to be re-meshed, each at most once; under chunk_queue.lock
// (the game thread adds, the workers take).
static struct {
    int chunks[CHUNK_COUNT];
    int count;
} chunk_updates;

enum { CHUNK_GROW_QUADS = 512 };
enum { CHUNK_DRAW_MAX = 2500 }; // 50 x 50 grid positions

// Faces in the order both meshers test them; corners are offsets along x, y,
// z, multiplied by the quad's extent on that axis (1 across the face).
enum { FACE_NEG_Z, FACE_POS_Z, FACE_NEG_X, FACE_POS_X, FACE_TOP, FACE_BOTTOM, FACES };
struct chunk_face {
    float naive_shade;
    float greedy_shade;
    uint8_t corners[4][3];
};
static const chunk_face chunk_faces[FACES] = {
    {0.875f, 0.7f, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}}, // -z
    {0.625f, 0.6f, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}}, // +z
    {0.75f, 0.9f, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},  // -x
    {0.75f, 0.8f, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},  // +x
    {1.0f, 1.0f, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},   // top
    {0.5f, 0.5f, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},   // bottom
};

// Wraps x and z alike with one mask: the map is square, a power of two wide.
static_assert(MAP_SIZE_X == MAP_SIZE_Z && (MAP_SIZE_X & (MAP_SIZE_X - 1)) == 0, "square map, power of two");
static inline int chunk_wrap(int v) {
    return v & (MAP_SIZE_X - 1);
}

int chunk_worker_count_for(int processors) {
    if(processors <= 3)
        return 1;
    if(processors >= 32)
        return CHUNK_WORKERS_MAX;
    return processors / 2;
}

// ---- buffers and quads (worker side)

static void chunk_reserve(chunk_worker* w, int quads, const char* function) {
    if(quads <= w->capacity)
        return;
    int16_t* positions = (int16_t*)realloc(w->positions, (size_t)quads * 12 * sizeof(int16_t));
    CHECK_ALLOCATION(positions, function);
    w->positions = positions;
    uint8_t* colours = (uint8_t*)realloc(w->colours, (size_t)quads * 12);
    CHECK_ALLOCATION(colours, function);
    w->colours = colours;
    w->capacity = quads;
}

// Appends one quad of the face at (x, y, z) spanning sx, sy, sz blocks; room
// must have been made.
static void chunk_emit(chunk_worker* w, int quad, int face, int x, int y, int z, int sx, int sy,
                       int sz, uint32_t rgb) {
    int16_t* p = w->positions + (size_t)quad * 12;
    uint8_t* c = w->colours + (size_t)quad * 12;
    const chunk_face* f = &chunk_faces[face];
    for(int i = 0; i < 4; i++) {
        p[i * 3 + 0] = (int16_t)(x + f->corners[i][0] * sx);
        p[i * 3 + 1] = (int16_t)(y + f->corners[i][1] * sy);
        p[i * 3 + 2] = (int16_t)(z + f->corners[i][2] * sz);
        c[i * 3 + 0] = (uint8_t)(rgb & 0xFF);
        c[i * 3 + 1] = (uint8_t)((rgb >> 8) & 0xFF);
        c[i * 3 + 2] = (uint8_t)((rgb >> 16) & 0xFF);
    }
}

static uint32_t chunk_shade(uint32_t color, float shade) {
    uint32_t r = (uint32_t)((float)(color & 0xFF) * shade);
    uint32_t g = (uint32_t)((float)((color >> 8) & 0xFF) * shade);
    uint32_t b = (uint32_t)((float)((color >> 16) & 0xFF) * shade);
    return r | g << 8 | b << 16;
}

// ---- the meshers' copy of the blocks

// The chunk's columns and the ring of columns around it (wrapped), copied one
// column at a time under its read lock: the passes below read every block
// several times, and reading the copy takes no lock at all. Both meshers use it. Index (x + 1,
// z + 1) in chunk-local coordinates; corners are never read.
enum { CHUNK_RING = CHUNK_SIZE + 2 };
struct chunk_copy {
    uint32_t blocks[CHUNK_RING][CHUNK_RING][MAP_SIZE_Y]; // [x + 1][z + 1][y]
};

// Takes or drops the read locks of a rectangle of columns, wrapped. Holding
// many read locks at once is safe: they prefer readers, and a writer holds
// one column and waits for nothing meanwhile (see map.cpp).
static void chunk_rect_locks(int x0, int z0, int width, int depth, bool take) {
    for(int k = 0; k < depth; k++) {
        for(int i = 0; i < width; i++) {
            pthread_rwlock_t* lock = &map_locks[map_block_index(chunk_wrap(x0 + i), 0, chunk_wrap(z0 + k))];
            if(take)
                pthread_rwlock_rdlock(lock);
            else
                pthread_rwlock_unlock(lock);
        }
    }
}

static inline const uint32_t* chunk_map_row(int y, int z) {
    return map_colors + map_block_index(0, y, z);
}

// Read layer by layer, each row of the rectangle one run of memory, with all
// its columns locked: far kinder to the caches than column after column,
// whose blocks lie a whole layer apart.
static void chunk_copy_take(chunk_copy* copy, int x0, int z0) {
    if(!map_colors) { // no map yet: all air (the job lock keeps it so)
        memset(copy->blocks, 0xFF, sizeof(copy->blocks));
        return;
    }
    chunk_rect_locks(x0 - 1, z0 - 1, CHUNK_RING, CHUNK_RING, true);
    int xs[CHUNK_RING];
    for(int i = 0; i < CHUNK_RING; i++)
        xs[i] = chunk_wrap(x0 + i - 1);
    for(int y = 0; y < MAP_SIZE_Y; y++) {
        for(int k = 0; k < CHUNK_RING; k++) {
            const uint32_t* row = chunk_map_row(y, chunk_wrap(z0 + k - 1));
            for(int i = 0; i < CHUNK_RING; i++)
                copy->blocks[i][k][y] = row[xs[i]];
        }
    }
    chunk_rect_locks(x0 - 1, z0 - 1, CHUNK_RING, CHUNK_RING, false);
}

// Block at chunk-local (x, z), -1..16, and y; air above and below the map.
static inline uint32_t chunk_copy_get(const chunk_copy* copy, int x, int y, int z) {
    if(y < 0 || y > MAP_TOP)
        return MAP_AIR;
    return copy->blocks[x + 1][z + 1][y];
}

static int chunk_exposed(const chunk_copy* copy, int face, int x, int y, int z) {
    if(face == FACE_TOP && y == MAP_TOP)
        return 1;
    if(face == FACE_BOTTOM && y == 0)
        return 0;
    switch(face) {
    case FACE_NEG_Z: z--; break;
    case FACE_POS_Z: z++; break;
    case FACE_NEG_X: x--; break;
    case FACE_POS_X: x++; break;
    case FACE_TOP: y++; break;
    default: y--; break;
    }
    return chunk_copy_get(copy, x, y, z) == MAP_AIR;
}

// ---- per-face mesher

// What map_sunblock reads for the chunk's blocks beyond its own columns: the
// nine columns toward -z of each of its x, not wrapped (outside the map is
// air there, as for map_sunblock).
enum { CHUNK_SUN_ROWS = 9 };
struct chunk_sun_rows {
    uint32_t blocks[CHUNK_SUN_ROWS][CHUNK_SIZE][MAP_SIZE_Y]; // [z - (z0 - 9)][x - x0][y]
};

static void chunk_sun_rows_take(chunk_sun_rows* sun, int x0, int z0) {
    if(z0 < CHUNK_SUN_ROWS || !map_colors) { // the first row of chunks (all beyond the map), or no map
        for(int r = 0; r < CHUNK_SUN_ROWS; r++)
            for(int i = 0; i < CHUNK_SIZE; i++)
                for(int y = 0; y < MAP_SIZE_Y; y++)
                    sun->blocks[r][i][y] = MAP_AIR;
        return;
    }
    int z_first = z0 - CHUNK_SUN_ROWS;
    chunk_rect_locks(x0, z_first, CHUNK_SIZE, CHUNK_SUN_ROWS, true);
    for(int y = 0; y < MAP_SIZE_Y; y++) {
        for(int r = 0; r < CHUNK_SUN_ROWS; r++) {
            const uint32_t* row = chunk_map_row(y, z_first + r);
            for(int i = 0; i < CHUNK_SIZE; i++)
                sun->blocks[r][i][y] = row[x0 + i];
        }
    }
    chunk_rect_locks(x0, z_first, CHUNK_SIZE, CHUNK_SUN_ROWS, false);
}

// map_sunblock of chunk-local (x, y, z), read from the copies.
static float chunk_copy_sunblock(const chunk_copy* copy, const chunk_sun_rows* sun, int x, int y, int z) {
    int c = 127;
    for(int w = 18; w >= 2; w -= 2) {
        y++;
        z--;
        if(y > MAP_TOP)
            break;
        uint32_t block = z >= 0 ? copy->blocks[x + 1][z + 1][y] : sun->blocks[z + CHUNK_SUN_ROWS][x][y];
        if(block != MAP_AIR)
            c -= w;
    }
    return (float)c / 127.0f;
}

int chunk_generate_naive(chunk_worker* w) {
    chunk_copy* copy = (chunk_copy*)malloc(sizeof(chunk_copy));
    CHECK_ALLOCATION(copy, "chunk_generate_naive");
    chunk_sun_rows* sun = (chunk_sun_rows*)malloc(sizeof(chunk_sun_rows));
    CHECK_ALLOCATION(sun, "chunk_generate_naive");
    chunk_copy_take(copy, w->x, w->z);
    chunk_sun_rows_take(sun, w->x, w->z);
    int quads = 0;
    int highest = 0;
    for(int z = 0; z < CHUNK_SIZE; z++) {
        for(int x = 0; x < CHUNK_SIZE; x++) {
            const uint32_t* column = copy->blocks[x + 1][z + 1];
            for(int y = 0; y < MAP_SIZE_Y; y++) {
                uint32_t color = column[y];
                if(color == MAP_AIR)
                    continue;
                if(y > highest)
                    highest = y;
                uint32_t lit = 0;
                bool lit_ready = false; // the sunlight factor only matters for a shown face
                for(int face = 0; face < FACES; face++) {
                    if(!chunk_exposed(copy, face, x, y, z))
                        continue;
                    if(!lit_ready) {
                        lit = chunk_shade(color, chunk_copy_sunblock(copy, sun, x, y, z));
                        lit_ready = true;
                    }
                    if(quads == w->capacity)
                        chunk_reserve(w, w->capacity + CHUNK_GROW_QUADS, "chunk_generate_naive");
                    uint32_t rgb = face == FACE_TOP ? lit : chunk_shade(lit, chunk_faces[face].naive_shade);
                    chunk_emit(w, quads++, face, w->x + x, y, w->z + z, 1, 1, 1, rgb);
                }
            }
        }
    }
    free(sun);
    free(copy);
    w->vertex_count = quads * 4;
    w->top = highest + 1;
    w->textured = 0;
    return w->top;
}

// ---- merging mesher

// How the merging passes join faces and what they do with a rectangle: any
// solid block joins when any_colour is set, else only the same colour.
struct chunk_merge {
    bool any_colour;
    // The rectangle at chunk-local (x, y, z) spanning sx, sy, sz blocks, of
    // the colour of its first block.
    void (*emit)(chunk_worker* w, int quad, int face, int x, int y, int z, int sx, int sy, int sz, uint32_t color);
};

// A block may join a rectangle of colour color on this face.
static bool chunk_joins(const chunk_copy* copy, const chunk_merge* how, int face, uint32_t color, bool masked,
                        int x, int y, int z) {
    if(masked)
        return false;
    uint32_t block = chunk_copy_get(copy, x, y, z);
    if(how->any_colour ? block == MAP_AIR : block != color)
        return false;
    return chunk_exposed(copy, face, x, y, z);
}

static void chunk_emit_greedy(chunk_worker* w, int quad, int face, int x, int y, int z, int sx, int sy, int sz,
                              uint32_t color) {
    chunk_emit(w, quad, face, w->x + x, y, w->z + z, sx, sy, sz, chunk_shade(color, chunk_faces[face].greedy_shade));
}

static const chunk_merge chunk_merge_colours = {false, chunk_emit_greedy};

// Faces across z (slices of constant z), grown up in y, then along +x.
// Coordinates are chunk-local; quads are emitted in map coordinates.
static void chunk_greedy_z(chunk_worker* w, const chunk_copy* copy, const chunk_merge* how, int* quads) {
    for(int z = 0; z < CHUNK_SIZE; z++) {
        bool mask[2][CHUNK_SIZE][MAP_SIZE_Y] = {};
        for(int x = 0; x < CHUNK_SIZE; x++) {
            for(int y = 0; y < MAP_SIZE_Y; y++) {
                uint32_t color = chunk_copy_get(copy, x, y, z);
                if(color == MAP_AIR)
                    continue;
                for(int side = 0; side < 2; side++) {
                    int face = side == 0 ? FACE_NEG_Z : FACE_POS_Z;
                    bool (*m)[MAP_SIZE_Y] = mask[side];
                    if(m[x][y] || !chunk_exposed(copy, face, x, y, z))
                        continue;
                    int h = 1;
                    while(y + h <= MAP_TOP && chunk_joins(copy, how, face, color, m[x][y + h], x, y + h, z))
                        h++;
                    int width = 1;
                    while(x + width < CHUNK_SIZE) {
                        bool all = true;
                        for(int k = 0; k < h && all; k++)
                            all = chunk_joins(copy, how, face, color, m[x + width][y + k], x + width, y + k, z);
                        if(!all)
                            break;
                        width++;
                    }
                    for(int i = 0; i < width; i++)
                        for(int k = 0; k < h; k++)
                            m[x + i][y + k] = true;
                    how->emit(w, (*quads)++, face, x, y, z, width, h, 1, color);
                }
            }
        }
    }
}

// Faces across x (slices of constant x), grown up in y, then along +z.
static void chunk_greedy_x(chunk_worker* w, const chunk_copy* copy, const chunk_merge* how, int* quads) {
    for(int x = 0; x < CHUNK_SIZE; x++) {
        bool mask[2][CHUNK_SIZE][MAP_SIZE_Y] = {};
        for(int z = 0; z < CHUNK_SIZE; z++) {
            for(int y = 0; y < MAP_SIZE_Y; y++) {
                uint32_t color = chunk_copy_get(copy, x, y, z);
                if(color == MAP_AIR)
                    continue;
                for(int side = 0; side < 2; side++) {
                    int face = side == 0 ? FACE_NEG_X : FACE_POS_X;
                    bool (*m)[MAP_SIZE_Y] = mask[side];
                    if(m[z][y] || !chunk_exposed(copy, face, x, y, z))
                        continue;
                    int h = 1;
                    while(y + h <= MAP_TOP && chunk_joins(copy, how, face, color, m[z][y + h], x, y + h, z))
                        h++;
                    int depth = 1;
                    while(z + depth < CHUNK_SIZE) {
                        bool all = true;
                        for(int k = 0; k < h && all; k++)
                            all = chunk_joins(copy, how, face, color, m[z + depth][y + k], x, y + k, z + depth);
                        if(!all)
                            break;
                        depth++;
                    }
                    for(int i = 0; i < depth; i++)
                        for(int k = 0; k < h; k++)
                            m[z + i][y + k] = true;
                    how->emit(w, (*quads)++, face, x, y, z, 1, h, depth, color);
                }
            }
        }
    }
}

// Top and bottom faces of each layer, grown along +x, then along +z by rows.
static void chunk_greedy_y(chunk_worker* w, const chunk_copy* copy, const chunk_merge* how, int* quads) {
    for(int y = 0; y < MAP_SIZE_Y; y++) {
        bool mask[2][CHUNK_SIZE][CHUNK_SIZE] = {};
        for(int x = 0; x < CHUNK_SIZE; x++) {
            for(int z = 0; z < CHUNK_SIZE; z++) {
                uint32_t color = chunk_copy_get(copy, x, y, z);
                if(color == MAP_AIR)
                    continue;
                for(int side = 0; side < 2; side++) {
                    int face = side == 0 ? FACE_TOP : FACE_BOTTOM;
                    bool (*m)[CHUNK_SIZE] = mask[side];
                    if(m[x][z] || !chunk_exposed(copy, face, x, y, z))
                        continue;
                    int width = 1;
                    while(x + width < CHUNK_SIZE && chunk_joins(copy, how, face, color, m[x + width][z], x + width, y, z))
                        width++;
                    int depth = 1;
                    while(z + depth < CHUNK_SIZE) {
                        bool all = true;
                        for(int i = 0; i < width && all; i++)
                            all = chunk_joins(copy, how, face, color, m[x + i][z + depth], x + i, y, z + depth);
                        if(!all)
                            break;
                        depth++;
                    }
                    for(int i = 0; i < width; i++)
                        for(int k = 0; k < depth; k++)
                            m[x + i][z + k] = true;
                    how->emit(w, (*quads)++, face, x, y, z, width, 1, depth, color);
                }
            }
        }
    }
}

// Exposed block faces of the chunk, and the highest solid block in it. Every
// merged quad covers at least one exposed face, so the count bounds the quads
// and the buffers never grow during the merging passes.
static int chunk_exposed_faces(const chunk_copy* copy, int* highest) {
    int faces = 0;
    for(int z = 0; z < CHUNK_SIZE; z++) {
        for(int x = 0; x < CHUNK_SIZE; x++) {
            for(int y = 0; y < MAP_SIZE_Y; y++) {
                if(chunk_copy_get(copy, x, y, z) == MAP_AIR)
                    continue;
                if(y > *highest)
                    *highest = y;
                for(int face = 0; face < FACES; face++)
                    faces += chunk_exposed(copy, face, x, y, z);
            }
        }
    }
    return faces;
}

int chunk_generate_greedy(chunk_worker* w) {
    chunk_copy* copy = (chunk_copy*)malloc(sizeof(chunk_copy));
    CHECK_ALLOCATION(copy, "chunk_generate_greedy");
    chunk_copy_take(copy, w->x, w->z);

    int highest = 0;
    int faces = chunk_exposed_faces(copy, &highest);
    chunk_reserve(w, faces, "chunk_generate_greedy");

    int quads = 0;
    chunk_greedy_z(w, copy, &chunk_merge_colours, &quads);
    chunk_greedy_x(w, copy, &chunk_merge_colours, &quads);
    chunk_greedy_y(w, copy, &chunk_merge_colours, &quads);
    free(copy);
    w->vertex_count = quads * 4;
    w->top = highest + 1;
    w->textured = 0;
    return w->top;
}
// ---- textured merging mesher

// A merged quad's block faces: a along the quad's first axis (x for z and
// y faces, z for x faces), b along its second (y for side faces, z for top
// and bottom), and where they sit in the chunk's texture.
struct chunk_rect {
    int quad, face, x, y, z; // chunk-local lowest block
    int a, b;
    int u, v; // lowest texel of its face colours, inside a border of one texel
};

// The rectangles of the job running on this thread, in quad order.
static thread_local std::vector<chunk_rect> chunk_rects;

static void chunk_emit_textured(chunk_worker* w, int quad, int face, int x, int y, int z, int sx, int sy, int sz,
                                uint32_t) {
    chunk_emit(w, quad, face, w->x + x, y, w->z + z, sx, sy, sz, 0);
    bool side_x = face == FACE_NEG_X || face == FACE_POS_X;
    bool flat = face == FACE_TOP || face == FACE_BOTTOM;
    chunk_rect r = {quad, face, x, y, z, side_x ? sz : sx, flat ? sz : sy, 0, 0};
    chunk_rects.push_back(r);
}

static const chunk_merge chunk_merge_any = {true, chunk_emit_textured};

// Offsets of corner k of a face along the rectangle's first and second axes.
static void chunk_rect_corner(int face, int k, int* a, int* b) {
    const uint8_t* c = chunk_faces[face].corners[k];
    bool side_x = face == FACE_NEG_X || face == FACE_POS_X;
    bool flat = face == FACE_TOP || face == FACE_BOTTOM;
    *a = side_x ? c[2] : c[0];
    *b = flat ? c[2] : c[1];
}

static int chunk_power_of_two(int n) {
    int p = 1;
    while(p < n)
        p <<= 1;
    return p;
}

// Places the rectangles with their borders on shelves, tallest first, in a
// texture of the given width (room for the widest); returns the height used.
static int chunk_rects_pack(std::vector<chunk_rect>* rects, int width) {
    std::vector<int> order(rects->size());
    for(size_t i = 0; i < order.size(); i++)
        order[i] = (int)i;
    std::stable_sort(order.begin(), order.end(),
                     [rects](int p, int q) { return (*rects)[p].b > (*rects)[q].b; });
    int u = 0, v = 0, shelf = 0;
    for(int i : order) {
        chunk_rect* r = &(*rects)[i];
        if(u + r->a + 2 > width) {
            u = 0;
            v += shelf;
            shelf = 0;
        }
        r->u = u + 1;
        r->v = v + 1;
        u += r->a + 2;
        shelf = std::max(shelf, r->b + 2);
    }
    return v + shelf;
}

int chunk_generate_textured(chunk_worker* w) {
    chunk_copy* copy = (chunk_copy*)malloc(sizeof(chunk_copy));
    CHECK_ALLOCATION(copy, "chunk_generate_textured");
    chunk_sun_rows* sun = (chunk_sun_rows*)malloc(sizeof(chunk_sun_rows));
    CHECK_ALLOCATION(sun, "chunk_generate_textured");
    chunk_copy_take(copy, w->x, w->z);
    chunk_sun_rows_take(sun, w->x, w->z);

    int highest = 0;
    int faces = chunk_exposed_faces(copy, &highest);
    chunk_reserve(w, faces, "chunk_generate_textured");
    if(faces > w->texcoord_capacity) {
        float* texcoords = (float*)realloc(w->texcoords, (size_t)faces * 8 * sizeof(float));
        CHECK_ALLOCATION(texcoords, "chunk_generate_textured");
        w->texcoords = texcoords;
        w->texcoord_capacity = faces;
    }

    chunk_rects.clear();
    int quads = 0;
    chunk_greedy_z(w, copy, &chunk_merge_any, &quads);
    chunk_greedy_x(w, copy, &chunk_merge_any, &quads);
    chunk_greedy_y(w, copy, &chunk_merge_any, &quads);

    // About square; each rectangle's border repeats its edge faces, so that
    // sampling just past a quad's edge still reads the quad's own colours.
    int bordered = 0;
    for(const chunk_rect& r : chunk_rects)
        bordered += (r.a + 2) * (r.b + 2);
    int width = 32;
    while(width * width < bordered)
        width <<= 1;
    int height = chunk_power_of_two(std::max(1, chunk_rects_pack(&chunk_rects, width)));
    int texels = width * height;
    if(texels > w->texel_capacity) {
        uint32_t* words = (uint32_t*)realloc(w->texels, (size_t)texels * sizeof(uint32_t));
        CHECK_ALLOCATION(words, "chunk_generate_textured");
        w->texels = words;
        w->texel_capacity = texels;
    }
    memset(w->texels, 0, (size_t)texels * sizeof(uint32_t));
    w->texel_width = width;
    w->texel_height = height;

    for(const chunk_rect& r : chunk_rects) {
        bool side_x = r.face == FACE_NEG_X || r.face == FACE_POS_X;
        bool flat = r.face == FACE_TOP || r.face == FACE_BOTTOM;
        for(int jb = -1; jb <= r.b; jb++) {
            for(int ib = -1; ib <= r.a; ib++) {
                int i = std::clamp(ib, 0, r.a - 1), j = std::clamp(jb, 0, r.b - 1);
                int x = r.x + (side_x ? 0 : i);
                int y = r.y + (flat ? 0 : j);
                int z = r.z + (side_x ? i : flat ? j : 0);
                // The per-face mesher's colour of this face.
                uint32_t lit = chunk_shade(chunk_copy_get(copy, x, y, z), chunk_copy_sunblock(copy, sun, x, y, z));
                uint32_t rgb = r.face == FACE_TOP ? lit : chunk_shade(lit, chunk_faces[r.face].naive_shade);
                w->texels[(size_t)(r.v + jb) * width + r.u + ib] = rgb | 0xFF000000u;
            }
        }
        float* t = w->texcoords + (size_t)r.quad * 8;
        for(int k = 0; k < 4; k++) {
            int a, b;
            chunk_rect_corner(r.face, k, &a, &b);
            t[k * 2 + 0] = (float)(r.u + a * r.a) / (float)width;
            t[k * 2 + 1] = (float)(r.v + b * r.b) / (float)height;
        }
    }
    chunk_rects.clear();
    free(sun);
    free(copy);
    w->vertex_count = quads * 4;
    w->top = highest + 1;
    w->textured = 1;
    return w->top;
}


// ---- worker threads

// Copies each column's top colour into map_minimap, except on the 64-block
// grid lines, which keep their starting colour. The columns are read first
// and chunk_minimap_lock is held only to write the words, so that workers do
// not queue behind each other's reads.
static void chunk_minimap_refresh(int x0, int z0) {
    if(!map_colors)
        return; // no map yet: no column has a block
    uint32_t tops[CHUNK_SIZE][CHUNK_SIZE]; // [z][x], MAP_AIR for none
    int missing = 0;
    for(int z = z0; z < z0 + CHUNK_SIZE; z++) {
        for(int x = x0; x < x0 + CHUNK_SIZE; x++) {
            tops[z - z0][x - x0] = MAP_AIR;
            missing += x % 64 != 0 && z % 64 != 0;
        }
    }
    // From the top layer down, until every column has its highest block.
    chunk_rect_locks(x0, z0, CHUNK_SIZE, CHUNK_SIZE, true);
    for(int y = MAP_TOP; y >= 0 && missing > 0; y--) {
        for(int z = z0; z < z0 + CHUNK_SIZE; z++) {
            if(z % 64 == 0)
                continue;
            const uint32_t* row = chunk_map_row(y, z);
            for(int x = x0; x < x0 + CHUNK_SIZE; x++) {
                uint32_t* top = &tops[z - z0][x - x0];
                if(x % 64 == 0 || *top != MAP_AIR || row[x] == MAP_AIR)
                    continue;
                *top = row[x];
                missing--;
            }
        }
    }
    chunk_rect_locks(x0, z0, CHUNK_SIZE, CHUNK_SIZE, false);
    pthread_mutex_lock(&chunk_minimap_lock);
    for(int z = z0; z < z0 + CHUNK_SIZE; z++) {
        for(int x = x0; x < x0 + CHUNK_SIZE; x++) {
            uint32_t color = tops[z - z0][x - x0];
            if(color == MAP_AIR)
                continue;
            uint32_t* word = &map_minimap[map_block_index(x, 0, z)];
            *word = (*word & 0xFF000000u) | (color & 0x00FFFFFFu);
        }
    }
    pthread_mutex_unlock(&chunk_minimap_lock);
}

// One finished mesh on its way to the game thread, in buffers of its own
// sized to fit, so that the worker can go on with the next job at once.
struct chunk_result {
    int chunk;
    unsigned job; // chunk_jobs[chunk] when it was taken
    int16_t* positions;
    uint8_t* colours;   // null for a textured mesh
    float* texcoords;   // a textured mesh's, else null
    uint32_t* texels;   // its texture, texel_width x texel_height
    int texel_width, texel_height;
    int vertex_count;
    int top;
    // as in chunk_record
    int part_first[CHUNK_PARTS + 1];
    int16_t part_low[CHUNK_PARTS], part_high[CHUNK_PARTS];
    int16_t cell_low[CHUNK_CELLS][3], cell_high[CHUNK_CELLS][3];
};

enum { CHUNK_RESULTS_MAX = CHUNK_COUNT * 2 };
// Finished meshes not yet uploaded may hold this many quads before the
// workers wait for the game thread (a bound on memory, not on speed: a whole
// ordinary map fits).
enum { CHUNK_PENDING_QUADS_MAX = 4 * 1024 * 1024 };

// Everything the workers and the game thread share, under chunk_queue.lock:
// the update list, the camera position and mesher the workers pick jobs by,
// the jobs in flight and the finished meshes in the order they finished.
static struct {
    pthread_mutex_t lock;
    pthread_cond_t wake; // a job was queued or room for results was made
    float view_x, view_z;
    int greedy;
    int running;                              // jobs taken and not yet finished
    unsigned jobs[CHUNK_COUNT];               // jobs ever taken for each chunk
    chunk_result* results[CHUNK_RESULTS_MAX]; // ring, oldest at first
    int first, count;
    long pending_quads; // in results
    bool stop;          // chunk_shutdown asks the workers to end
} chunk_queue = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 256.0f, 256.0f, 0, 0, {}, {}, 0, 0, 0, false};

static int chunk_take_nearest_locked(float x, float z);

static bool chunk_worker_may_start() {
    return chunk_updates.count > 0 && chunk_queue.count + chunk_queue.running < CHUNK_RESULTS_MAX &&
           chunk_queue.pending_quads < CHUNK_PENDING_QUADS_MAX;
}

// Face direction of an emitted quad, from its corners (face table order):
// the axis its first and third corners share is the one across the face,
// and the first edge tells the two sides apart.
static int chunk_quad_face(const int16_t* p) {
    bool along_y = p[4] != p[1];
    bool along_z = p[5] != p[2];
    if(p[8] == p[2])
        return along_y ? FACE_NEG_Z : FACE_POS_Z;
    if(p[6] == p[0])
        return along_z ? FACE_NEG_X : FACE_POS_X;
    return along_z ? FACE_TOP : FACE_BOTTOM;
}

// Cell of a quad of the chunk at lowest column (x0, z0): the cell of its
// lowest corner (a +x or +z face on the chunk's far edge lies in the last).
static int chunk_quad_cell(const int16_t* p, int x0, int z0) {
    int x = std::min(std::min(p[0], p[3]), std::min(p[6], p[9])) - x0;
    int z = std::min(std::min(p[2], p[5]), std::min(p[8], p[11])) - z0;
    const int side = CHUNK_SIZE / CHUNK_CELL_SIZE;
    int cx = std::clamp(x / CHUNK_CELL_SIZE, 0, side - 1);
    int cz = std::clamp(z / CHUNK_CELL_SIZE, 0, side - 1);
    return cz * side + cx;
}

// Copies the worker's mesh into a result of its own size, the quads sorted
// by face direction and within it by cell (the order within a part kept),
// so that the frame can skip directions and cells.
static chunk_result* chunk_result_make(const chunk_worker* w, unsigned job) {
    chunk_result* r = (chunk_result*)malloc(sizeof(chunk_result));
    CHECK_ALLOCATION(r, "chunk_worker");
    r->chunk = w->chunk;
    r->job = job;
    r->vertex_count = w->vertex_count;
    r->top = w->top;
    int quads = w->vertex_count / 4;
    r->positions = (int16_t*)malloc((size_t)quads * 12 * sizeof(int16_t) + 1);
    CHECK_ALLOCATION(r->positions, "chunk_worker");
    r->colours = nullptr;
    r->texcoords = nullptr;
    r->texels = nullptr;
    r->texel_width = r->texel_height = 0;
    if(w->textured) {
        r->texcoords = (float*)malloc((size_t)quads * 8 * sizeof(float) + 1);
        CHECK_ALLOCATION(r->texcoords, "chunk_worker");
        size_t texels = (size_t)w->texel_width * (size_t)w->texel_height;
        r->texels = (uint32_t*)malloc(texels * sizeof(uint32_t) + 1);
        CHECK_ALLOCATION(r->texels, "chunk_worker");
        memcpy(r->texels, w->texels, texels * sizeof(uint32_t));
        r->texel_width = w->texel_width;
        r->texel_height = w->texel_height;
    } else {
        r->colours = (uint8_t*)malloc((size_t)quads * 12 + 1);
        CHECK_ALLOCATION(r->colours, "chunk_worker");
    }
    static const int axis[FACES] = {2, 2, 0, 0, 1, 1}; // across each face
    int count[CHUNK_PARTS] = {};
    int low[CHUNK_PARTS], high[CHUNK_PARTS];
    int box_low[CHUNK_CELLS][3], box_high[CHUNK_CELLS][3];
    std::fill(low, low + CHUNK_PARTS, 1 << 20);
    std::fill(high, high + CHUNK_PARTS, -(1 << 20));
    for(int c = 0; c < CHUNK_CELLS; c++)
        for(int a = 0; a < 3; a++) {
            box_low[c][a] = 1 << 20;
            box_high[c][a] = -(1 << 20);
        }
    uint8_t* part_of = (uint8_t*)malloc((size_t)quads + 1);
    CHECK_ALLOCATION(part_of, "chunk_worker");
    for(int q = 0; q < quads; q++) {
        const int16_t* p = w->positions + (size_t)q * 12;
        int f = chunk_quad_face(p);
        int cell = chunk_quad_cell(p, w->x, w->z);
        int k = f * CHUNK_CELLS + cell;
        part_of[q] = (uint8_t)k;
        count[k]++;
        low[k] = std::min(low[k], (int)p[axis[f]]);
        high[k] = std::max(high[k], (int)p[axis[f]]);
        for(int v = 0; v < 4; v++)
            for(int a = 0; a < 3; a++) {
                box_low[cell][a] = std::min(box_low[cell][a], (int)p[v * 3 + a]);
                box_high[cell][a] = std::max(box_high[cell][a], (int)p[v * 3 + a]);
            }
    }
    int next[CHUNK_PARTS];
    for(int k = 0, at = 0; k <= CHUNK_PARTS; k++) {
        r->part_first[k] = at * 4;
        if(k == CHUNK_PARTS)
            break;
        next[k] = at;
        at += count[k];
        // An empty part keeps planes no eye can see past.
        r->part_low[k] = (int16_t)(count[k] ? low[k] : 0);
        r->part_high[k] = (int16_t)(count[k] ? high[k] : 0);
    }
    for(int c = 0; c < CHUNK_CELLS; c++)
        for(int a = 0; a < 3; a++) {
            bool empty = box_low[c][a] > box_high[c][a];
            r->cell_low[c][a] = (int16_t)(empty ? 0 : box_low[c][a]);
            r->cell_high[c][a] = (int16_t)(empty ? 0 : box_high[c][a]);
        }
    for(int q = 0; q < quads; q++) {
        int to = next[part_of[q]]++;
        memcpy(r->positions + (size_t)to * 12, w->positions + (size_t)q * 12, 12 * sizeof(int16_t));
        if(r->texcoords)
            memcpy(r->texcoords + (size_t)to * 8, w->texcoords + (size_t)q * 8, 8 * sizeof(float));
        else
            memcpy(r->colours + (size_t)to * 12, w->colours + (size_t)q * 12, 12);
    }
    free(part_of);
    return r;
}

static void chunk_result_free(chunk_result* r) {
    free(r->positions);
    free(r->colours);
    free(r->texcoords);
    free(r->texels);
    free(r);
}

// Each worker takes the queued chunk nearest to the camera as soon as it is
// free, meshes it and hands the result over; it never waits for a frame.
static void* chunk_worker_run(void* argument) {
    chunk_worker* w = (chunk_worker*)argument;
    for(;;) {
        pthread_mutex_lock(&chunk_queue.lock);
        while(!chunk_queue.stop && !chunk_worker_may_start())
            pthread_cond_wait(&chunk_queue.wake, &chunk_queue.lock);
        if(chunk_queue.stop) {
            pthread_mutex_unlock(&chunk_queue.lock);
            break;
        }
        int chunk = chunk_take_nearest_locked(chunk_queue.view_x, chunk_queue.view_z);
        unsigned job = ++chunk_queue.jobs[chunk];
        w->greedy = chunk_queue.greedy;
        chunk_queue.running++;
        pthread_mutex_unlock(&chunk_queue.lock);

        w->chunk = chunk;
        w->x = (chunk % CHUNK_GRID) * CHUNK_SIZE;
        w->z = (chunk / CHUNK_GRID) * CHUNK_SIZE;
        map_job_begin();
        chunk_minimap_refresh(w->x, w->z);
        if(w->greedy == CHUNK_MESH_TEXTURED)
            chunk_generate_textured(w);
        else if(w->greedy)
            chunk_generate_greedy(w);
        else
            chunk_generate_naive(w);
        map_job_end();
        chunk_result* r = chunk_result_make(w, job);

        pthread_mutex_lock(&chunk_queue.lock);
        chunk_queue.results[(chunk_queue.first + chunk_queue.count) % CHUNK_RESULTS_MAX] = r;
        chunk_queue.count++;
        chunk_queue.pending_quads += r->vertex_count / 4;
        chunk_queue.running--;
        pthread_mutex_unlock(&chunk_queue.lock);
    }
    return nullptr;
}

void chunk_init() {
    if(chunk_worker_count > 0)
        return;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    int count = chunk_worker_count_for(processors > 0 ? (int)processors : 1);
    log_info("%i cores enabled for chunk generation", count);
    for(int i = 0; i < count; i++) {
        chunk_worker* w = &chunk_workers[i];
        memset(w, 0, sizeof(*w));
        if(pthread_create(&w->thread, nullptr, chunk_worker_run, w) != 0) {
            log_error("Could not start chunk worker %i", i);
            break;
        }
        chunk_worker_count = i + 1;
    }
}

void chunk_shutdown() {
    pthread_mutex_lock(&chunk_queue.lock);
    chunk_queue.stop = true;
    pthread_cond_broadcast(&chunk_queue.wake);
    pthread_mutex_unlock(&chunk_queue.lock);
    // A worker in the middle of a job finishes it first.
    for(int i = 0; i < chunk_worker_count; i++) {
        chunk_worker* w = &chunk_workers[i];
        pthread_join(w->thread, nullptr);
        free(w->positions);
        free(w->colours);
        free(w->texcoords);
        free(w->texels);
        memset(w, 0, sizeof(*w));
    }
    chunk_worker_count = 0;
    pthread_mutex_lock(&chunk_queue.lock);
    while(chunk_queue.count > 0) {
        chunk_result_free(chunk_queue.results[chunk_queue.first]);
        chunk_queue.first = (chunk_queue.first + 1) % CHUNK_RESULTS_MAX;
        chunk_queue.count--;
    }
    chunk_queue.pending_quads = 0;
    chunk_queue.stop = false;
    pthread_mutex_unlock(&chunk_queue.lock);
}

// ---- update list (game thread; the workers take from it)

// The camera and mesher the workers choose by; the game thread's own values.
static void chunk_view_locked() {
    chunk_queue.view_x = camera_x;
    chunk_queue.view_z = camera_z;
    chunk_queue.greedy = settings.greedy_meshing;
}

void chunk_block_update(int x, int y, int z) {
    (void)y;
    if(x < 0 || x >= MAP_SIZE_X || z < 0 || z >= MAP_SIZE_Z)
        return;
    int chunk = chunk_index(x, z);
    pthread_mutex_lock(&chunk_queue.lock);
    chunk_view_locked();
    bool listed = false;
    for(int i = 0; i < chunk_updates.count && !listed; i++)
        listed = chunk_updates.chunks[i] == chunk;
    if(!listed) {
        chunk_updates.chunks[chunk_updates.count++] = chunk;
        pthread_cond_signal(&chunk_queue.wake);
    }
    pthread_mutex_unlock(&chunk_queue.lock);
}

// Installed when the program loads, before any block is written: from the
// first map_set on, every changed block queues its chunks, whether or not the
// workers have started yet.
static const bool chunk_hooked_to_map = (map_block_hook = chunk_block_update, true);

// Window clock of the last whole-map rebuild until its last chunk is in; -1
// when none is pending.
static float chunk_rebuild_started = -1.0f;

void chunk_rebuild_all() {
    pthread_mutex_lock(&chunk_queue.lock);
    chunk_view_locked();
    for(int i = 0; i < CHUNK_COUNT; i++)
        chunk_updates.chunks[i] = i;
    chunk_updates.count = CHUNK_COUNT;
    pthread_cond_broadcast(&chunk_queue.wake);
    pthread_mutex_unlock(&chunk_queue.lock);
    chunk_rebuild_started = window_now();
}

int chunk_queue_length() {
    pthread_mutex_lock(&chunk_queue.lock);
    int count = chunk_updates.count;
    pthread_mutex_unlock(&chunk_queue.lock);
    return count;
}

bool chunk_all_meshed() {
    pthread_mutex_lock(&chunk_queue.lock);
    bool done = chunk_updates.count == 0 && chunk_queue.running == 0 && chunk_queue.count == 0;
    pthread_mutex_unlock(&chunk_queue.lock);
    return done;
}

static int chunk_take_nearest_locked(float x, float z) {
    if(chunk_updates.count == 0)
        return -1;
    int best = 0;
    float best_distance = 0.0f;
    for(int i = 0; i < chunk_updates.count; i++) {
        int chunk = chunk_updates.chunks[i];
        float dx = (float)((chunk % CHUNK_GRID) * CHUNK_SIZE) - x;
        float dz = (float)((chunk / CHUNK_GRID) * CHUNK_SIZE) - z;
        float distance = dx * dx + dz * dz;
        if(i == 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    int chunk = chunk_updates.chunks[best];
    memmove(&chunk_updates.chunks[best], &chunk_updates.chunks[best + 1],
            (size_t)(chunk_updates.count - best - 1) * sizeof(int));
    chunk_updates.count--;
    return chunk;
}

int chunk_queue_take_nearest(float x, float z) {
    pthread_mutex_lock(&chunk_queue.lock);
    int chunk = chunk_take_nearest_locked(x, z);
    pthread_mutex_unlock(&chunk_queue.lock);
    return chunk;
}

// ---- uploads (game thread)

// Copies the chunk's 16 x 16 columns of the overview image into texture_minimap
// (made by texture_init; nothing to copy into before that).
static void chunk_minimap_upload(int x, int z) {
    if(!texture_minimap.texture)
        return;
    uint32_t tile[CHUNK_SIZE * CHUNK_SIZE];
    uint32_t* kept = (uint32_t*)texture_minimap.pixels; // the record's copy stays in step
    glBindTexture(GL_TEXTURE_2D, texture_minimap.texture);
    pthread_mutex_lock(&chunk_minimap_lock);
    for(int row = 0; row < CHUNK_SIZE; row++) {
        const uint32_t* src = &map_minimap[map_block_index(x, 0, z + row)];
        memcpy(&tile[row * CHUNK_SIZE], src, CHUNK_SIZE * sizeof(uint32_t));
        if(kept)
            memcpy(&kept[map_block_index(x, 0, z + row)], src, CHUNK_SIZE * sizeof(uint32_t));
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, z, CHUNK_SIZE, CHUNK_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, tile);
    pthread_mutex_unlock(&chunk_minimap_lock);
    glBindTexture(GL_TEXTURE_2D, 0);
}

static double chunk_clock() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// A chunk queued again while a job for it runs gets a second job; jobs may
// finish out of order, so a result older than the mesh shown is dropped
// rather than put back over the newer picture.
static void chunk_upload(chunk_result* r) {
    chunk_record* c = &chunks[r->chunk];
    if(c->created && (int)(r->job - c->shown) <= 0)
        return;
    if(!c->created)
        glx_displaylist_create(&c->mesh);
    c->created = 1;
    c->shown = r->job;
    c->vertex_count = r->vertex_count;
    c->top = r->top;
    memcpy(c->part_first, r->part_first, sizeof(c->part_first));
    memcpy(c->part_low, r->part_low, sizeof(c->part_low));
    memcpy(c->part_high, r->part_high, sizeof(c->part_high));
    memcpy(c->cell_low, r->cell_low, sizeof(c->cell_low));
    memcpy(c->cell_high, r->cell_high, sizeof(c->cell_high));
    c->textured = r->texcoords != nullptr;
    if(c->textured) {
        if(!c->texture) {
            glGenTextures(1, &c->texture);
            glBindTexture(GL_TEXTURE_2D, c->texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glBindTexture(GL_TEXTURE_2D, c->texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r->texel_width, r->texel_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     r->texels);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glx_displaylist_update(&c->mesh, r->vertex_count, c->textured ? GLX_TYPE_CHUNK_TEXTURED : GLX_TYPE_CHUNK,
                           c->textured ? (const void*)r->texcoords : (const void*)r->colours, r->positions, nullptr);
    chunk_minimap_upload((r->chunk % CHUNK_GRID) * CHUNK_SIZE, (r->chunk / CHUNK_GRID) * CHUNK_SIZE);
}

void chunk_update_all() {
    double start = chunk_clock();
    pthread_mutex_lock(&chunk_queue.lock);
    chunk_view_locked();
    bool took = false;
    while(chunk_queue.count > 0 && (!took || chunk_clock() - start < CHUNK_UPLOAD_BUDGET)) {
        chunk_result* r = chunk_queue.results[chunk_queue.first];
        chunk_queue.first = (chunk_queue.first + 1) % CHUNK_RESULTS_MAX;
        chunk_queue.count--;
        chunk_queue.pending_quads -= r->vertex_count / 4;
        took = true;
        // GL work outside the lock, so that workers can hand in meanwhile.
        pthread_mutex_unlock(&chunk_queue.lock);
        chunk_upload(r);
        chunk_result_free(r);
        pthread_mutex_lock(&chunk_queue.lock);
    }
    if(took && chunk_worker_may_start())
        pthread_cond_broadcast(&chunk_queue.wake); // workers may wait for room
    pthread_mutex_unlock(&chunk_queue.lock);
    if(chunk_rebuild_started >= 0.0f && chunk_all_meshed()) {
        log_info("Map meshed in %.2f s", window_now() - chunk_rebuild_started);
        chunk_rebuild_started = -1.0f;
    }
}

// ---- drawing (game thread)

static int chunk_grid_wrap(int i, int* shift) {
    *shift = i < 0 ? -MAP_SIZE_X : i >= CHUNK_GRID ? MAP_SIZE_X : 0;
    return i < 0 ? i + CHUNK_GRID : i >= CHUNK_GRID ? i - CHUNK_GRID : i;
}

int chunk_collect_visible(float x, float z, float render_distance, chunk_draw* out) {
    float radius = render_distance + 22.624f; // reaches the corner of a chunk
    int count = 0;
    for(int i = -9; i <= 40; i++) {
        for(int j = -9; j <= 40; j++) {
            float cx = ((float)i + 0.5f) * CHUNK_SIZE - x;
            float cz = ((float)j + 0.5f) * CHUNK_SIZE - z;
            if(cx * cx + cz * cz > radius * radius)
                continue;
            chunk_draw d;
            int ci = chunk_grid_wrap(i, &d.shift_x);
            int cj = chunk_grid_wrap(j, &d.shift_z);
            d.chunk = cj * CHUNK_GRID + ci;
            float bx = (float)(i * CHUNK_SIZE + 8);
            float bz = (float)(j * CHUNK_SIZE + 8);
            int in_view = camera_cube_in_frustum(bx, 0.0f, bz, 8.0f, (float)chunks[d.chunk].top);
            if(!in_view)
                continue;
            d.inside = in_view == 2;
            d.distance = (bx - x) * (bx - x) + (bz - z) * (bz - z);
            out[count++] = d;
        }
    }
    std::sort(out, out + count, [](const chunk_draw& a, const chunk_draw& b) { return a.distance < b.distance; });
    return count;
}

int chunk_part_culling = 1;
long chunk_drawn_vertices, chunk_visible_vertices;
std::vector<chunk_drawn_range>* chunk_drawn_log;

// The eye in map coordinates from the model-view matrix (column-major), for
// a perspective projection; false for an orthographic one, where every face
// is seen from the same direction and no position tells which.
static bool chunk_eye(float eye[3]) {
    if(matrix_projection[11] == 0.0f)
        return false;
    float m[16];
    for(int c = 0; c < 4; c++)
        for(int r = 0; r < 4; r++) {
            float sum = 0.0f;
            for(int k = 0; k < 4; k++)
                sum += matrix_view[r + 4 * k] * matrix_model[k + 4 * c];
            m[r + 4 * c] = sum;
        }
    // eye = -A^-1 t, A the upper 3 x 3 part, by the adjugate.
    float a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if(std::fabs(det) < 1e-12f)
        return false;
    float inv[9] = {(e * i - f * h), -(b * i - c * h), (b * f - c * e),
                    -(d * i - f * g), (a * i - c * g), -(a * f - c * d),
                    (d * h - e * g), -(a * h - b * g), (a * e - b * d)};
    for(int r = 0; r < 3; r++)
        eye[r] = -(inv[r * 3 + 0] * m[12] + inv[r * 3 + 1] * m[13] + inv[r * 3 + 2] * m[14]) / det;
    return true;
}

// A face at plane p with its normal along +axis is seen only from beyond p;
// a margin keeps rounding in the eye from hiding one seen edge on.
static bool chunk_part_seen(const chunk_record* c, int part, const float eye[3], int shift_x, int shift_z) {
    const float margin = 0.01f;
    switch(part / CHUNK_CELLS) {
    case FACE_NEG_Z: return eye[2] < (float)(c->part_high[part] + shift_z) + margin;
    case FACE_POS_Z: return eye[2] > (float)(c->part_low[part] + shift_z) - margin;
    case FACE_NEG_X: return eye[0] < (float)(c->part_high[part] + shift_x) + margin;
    case FACE_POS_X: return eye[0] > (float)(c->part_low[part] + shift_x) - margin;
    case FACE_TOP: return eye[1] > (float)c->part_low[part] - margin;
    default: return eye[1] < (float)c->part_high[part] + margin;
    }
}

// Whether the quads of a cell may be in the frustum; the box grows by a
// margin against rounding.
static bool chunk_cell_in_view(const chunk_record* c, int cell, int shift_x, int shift_z) {
    const float margin = 0.01f;
    float low[3], high[3];
    for(int a = 0; a < 3; a++) {
        float shift = a == 0 ? (float)shift_x : a == 2 ? (float)shift_z : 0.0f;
        low[a] = (float)c->cell_low[cell][a] + shift - margin;
        high[a] = (float)c->cell_high[cell][a] + shift + margin;
    }
    return camera_box_in_frustum(low, high);
}

// Draws the visible chunks of one kind (coloured from texture or not) in the
// given order; the shifted model-view is uploaded only where the shift
// across the map's edge changes. Returns whether one of the other kind is
// in view.
static bool chunk_render_pass(const chunk_draw* visible, int count, bool textured, bool cull, bool cull_directions,
                              const float eye[3]) {
    bool shifted = false; // a shifted matrix is uploaded
    bool other = false;
    int shift_x = 0, shift_z = 0;
    for(int i = 0; i < count; i++) {
        const chunk_draw* d = &visible[i];
        chunk_record* c = &chunks[d->chunk];
        if(!c->created || c->vertex_count == 0)
            continue;
        if((c->textured != 0) != textured) {
            other = true;
            continue;
        }
        chunk_visible_vertices += c->vertex_count;
        bool cell_seen[CHUNK_CELLS];
        for(int cell = 0; cell < CHUNK_CELLS; cell++)
            cell_seen[cell] = !cull || d->inside || chunk_cell_in_view(c, cell, d->shift_x, d->shift_z);
        // Parts in view, neighbours in the mesh joined into one range.
        int first[CHUNK_PARTS], counts[CHUNK_PARTS], ranges = 0;
        for(int k = 0; k < CHUNK_PARTS; k++) {
            int from = c->part_first[k], n = c->part_first[k + 1] - from;
            if(n == 0)
                continue;
            if(!cell_seen[k % CHUNK_CELLS])
                continue;
            if(cull_directions && !chunk_part_seen(c, k, eye, d->shift_x, d->shift_z))
                continue;
            if(ranges > 0 && first[ranges - 1] + counts[ranges - 1] == from) {
                counts[ranges - 1] += n;
            } else {
                first[ranges] = from;
                counts[ranges++] = n;
            }
        }
        if(ranges == 0)
            continue;
        // The matrix changes only where the shift across the map's edge does.
        if(!shifted || d->shift_x != shift_x || d->shift_z != shift_z) {
            shift_x = d->shift_x;
            shift_z = d->shift_z;
            shifted = true;
            matrix_push();
            matrix_translate((float)shift_x, 0.0f, (float)shift_z);
            matrix_upload();
            matrix_pop();
        }
        if(textured)
            glx_chunk_texture_bind(c->texture);
        glx_displaylist_draw_ranges(&c->mesh, textured ? GLX_TYPE_CHUNK_TEXTURED : GLX_TYPE_CHUNK, first, counts,
                                    ranges);
        for(int r = 0; r < ranges; r++) {
            chunk_drawn_vertices += counts[r];
            if(chunk_drawn_log)
                chunk_drawn_log->push_back({d->chunk, d->shift_x, d->shift_z, first[r], counts[r]});
        }
    }
    if(shifted)
        matrix_upload(); // the caller's model-view again
    return other;
}

void chunk_render_all() {
    static chunk_draw visible[CHUNK_DRAW_MAX];
    int count = chunk_collect_visible(camera_x, camera_z, settings.render_distance, visible);
    float eye[3];
    bool cull = chunk_part_culling != 0;
    bool cull_directions = cull && chunk_eye(eye);
    glx_draw_batch_begin();
    chunk_drawn_vertices = chunk_visible_vertices = 0;
    if(chunk_drawn_log)
        chunk_drawn_log->clear();
    // Meshes with vertex colours first, then those coloured from texture
    // (both kinds are in view only while the mesher setting changes).
    if(chunk_render_pass(visible, count, false, cull, cull_directions, eye)) {
        glx_chunk_textures_begin();
        chunk_render_pass(visible, count, true, cull, cull_directions, eye);
        glx_chunk_textures_end();
    }
    glx_draw_batch_end();
}
