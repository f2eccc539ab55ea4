// map_physics.cpp -- unsupported blocks falling as debris, and damage marks on hit blocks
#include "map_physics.h"

#include <GL/glew.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera.h"
#include "chunk.h"
#include "log.h"
#include "map.h"
#include "matrix.h"
#include "particle.h"
#include "sound.h"
#include "window.h"

CollapsingStructure map_collapsing_structures[MAP_COLLAPSING_MAX];

// A mark that was never used or has expired: older than any clock reading.
static const float MAP_DAMAGE_UNUSED = -1000.0f;
static const float MAP_DAMAGE_LIFETIME = 10.0f; // seconds
DamagedVoxel map_damaged_voxels[MAP_DAMAGED_MAX] = {
    {0, 0, 0, 0, MAP_DAMAGE_UNUSED}, {0, 0, 0, 0, MAP_DAMAGE_UNUSED}, {0, 0, 0, 0, MAP_DAMAGE_UNUSED},
    {0, 0, 0, 0, MAP_DAMAGE_UNUSED}, {0, 0, 0, 0, MAP_DAMAGE_UNUSED}, {0, 0, 0, 0, MAP_DAMAGE_UNUSED},
    {0, 0, 0, 0, MAP_DAMAGE_UNUSED}, {0, 0, 0, 0, MAP_DAMAGE_UNUSED},
};

void (*map_physics_visit_hook)(int x, int y, int z) = nullptr;
float (*map_physics_clock)() = window_now;
void (*map_physics_particles)(uint32_t color, float x, float y, float z, float speed, float vertical,
                              int count, float size_min, float size_max) = particle_create;

// ---- support search
//
// The search always continues from the unvisited entry directly below the
// current block, else from the first unvisited entry (in list order) lower
// than it, else at its height, else higher. Scanning the list for that, and for
// duplicates, is quadratic in the size of a floating group; instead a bitmap
// over the map answers "already listed" and "visited", and one queue per
// height holds the unvisited entries of that height in list order, so the
// first entry below, at or above a height is the smallest queue head in that
// range. An entry taken out of turn (the one directly below) stays in its
// queue and is dropped once it reaches the head.

enum { PHYSICS_GROW = 4096, PHYSICS_HEIGHTS = MAP_SIZE_Y, PHYSICS_NONE = -1 };
enum { PHYSICS_BITMAP_WORDS = MAP_COLUMNS * MAP_SIZE_Y / 64 };

static physics_node* physics_list;
static int physics_count;
static int physics_capacity;

static int* physics_next; // per entry: the next entry of the same height's queue
static int physics_next_capacity;
static int physics_head[PHYSICS_HEIGHTS];
static int physics_tail[PHYSICS_HEIGHTS];
static uint64_t physics_queued; // bit h: queue h is not empty

// Two bits per block by map index (map_block_index(x, y, z)), side by side so
// that one memory access answers both: listed, and visited. Only listed
// blocks are ever marked, and every search clears its own list's marks
// before it returns.
static uint64_t physics_marks[2 * PHYSICS_BITMAP_WORDS];
enum { PHYSICS_LISTED = 1, PHYSICS_SEEN = 2 };

// Chunks queued by the running collapse, so that each is handed on once.
static uint64_t physics_chunks_queued[CHUNK_COUNT / 64];

static inline bool physics_inside(int x, int y, int z) {
    return x >= 0 && x < map_size_x && y >= 0 && y < map_size_y && z >= 0 && z < map_size_z;
}

static inline uint32_t physics_index(int x, int y, int z) {
    return (uint32_t)x + 512u * ((uint32_t)z + 512u * (uint32_t)y);
}

static inline unsigned physics_mark(uint32_t i) {
    return (unsigned)(physics_marks[i >> 5] >> ((i & 31) * 2)) & 3;
}

static inline void physics_mark_set(uint32_t i, unsigned mark) {
    physics_marks[i >> 5] |= (uint64_t)mark << ((i & 31) * 2);
}

static inline void physics_mark_clear(uint32_t i) {
    physics_marks[i >> 5] &= ~((uint64_t)3 << ((i & 31) * 2));
}

static void physics_list_new() {
    physics_list = (physics_node*)malloc(PHYSICS_GROW * sizeof(physics_node));
    CHECK_ALLOCATION(physics_list, "map_update_physics_sub");
    physics_capacity = PHYSICS_GROW;
    physics_count = 0;
}

static void physics_append(int x, int y, int z, uint8_t visited) {
    if(physics_count == physics_capacity) {
        int capacity = physics_capacity + PHYSICS_GROW;
        physics_node* list = (physics_node*)realloc(physics_list, (size_t)capacity * sizeof(physics_node));
        CHECK_ALLOCATION(list, "map_update_physics_sub");
        physics_list = list;
        physics_capacity = capacity;
    }
    if(physics_count == physics_next_capacity) {
        int capacity = physics_next_capacity + PHYSICS_GROW;
        int* next = (int*)realloc(physics_next, (size_t)capacity * sizeof(int));
        CHECK_ALLOCATION(next, "map_update_physics_sub");
        physics_next = next;
        physics_next_capacity = capacity;
    }
    int i = physics_count++;
    physics_list[i] = physics_node{x, y, z, visited};
    physics_mark_set(physics_index(x, y, z), visited ? PHYSICS_LISTED | PHYSICS_SEEN : PHYSICS_LISTED);
    if(visited)
        return;
    physics_next[i] = PHYSICS_NONE;
    if(physics_head[y] == PHYSICS_NONE)
        physics_head[y] = i;
    else
        physics_next[physics_tail[y]] = i;
    physics_tail[y] = i;
    physics_queued |= (uint64_t)1 << y;
}

// First unvisited entry of height h, dropping entries visited out of turn.
static int physics_queue_first(int h) {
    int i = physics_head[h];
    while(i != PHYSICS_NONE) {
        const physics_node* n = &physics_list[i];
        if(!(physics_mark(physics_index(n->x, n->y, n->z)) & PHYSICS_SEEN))
            break;
        physics_list[i].visited = 1;
        i = physics_next[i];
    }
    physics_head[h] = i;
    if(i == PHYSICS_NONE)
        physics_queued &= ~((uint64_t)1 << h);
    return i;
}

// First unvisited entry among the heights in mask.
static int physics_first_in(uint64_t mask) {
    int best = PHYSICS_NONE;
    mask &= physics_queued;
    while(mask) {
        int h = __builtin_ctzll(mask);
        mask &= mask - 1;
        int i = physics_queue_first(h);
        if(i != PHYSICS_NONE && (best == PHYSICS_NONE || i < best))
            best = i;
    }
    return best;
}

static void physics_visit(int i) {
    physics_node* n = &physics_list[i];
    n->visited = 1;
    physics_mark_set(physics_index(n->x, n->y, n->z), PHYSICS_SEEN);
}

static void physics_bits_clear() {
    for(int i = 0; i < physics_count; i++)
        physics_mark_clear(physics_index(physics_list[i].x, physics_list[i].y, physics_list[i].z));
}

bool map_physics_search(int x, int y, int z) {
    if(!physics_list)
        physics_list_new();
    physics_count = 0;
    for(int h = 0; h < PHYSICS_HEIGHTS; h++)
        physics_head[h] = PHYSICS_NONE;
    physics_queued = 0;
    if(!physics_inside(x, y, z) || !map_colors) // no map yet: nothing to fall
        return false;

    // Below, above, then the four sides.
    static const int around[6][3] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    physics_append(x, y, z, 1);
    int cx = x, cy = y, cz = z;
    for(;;) {
        if(map_physics_visit_hook)
            map_physics_visit_hook(cx, cy, cz);
        for(int d = 0; d < 6; d++) {
            int nx = cx + around[d][0], ny = cy + around[d][1], nz = cz + around[d][2];
            if(!physics_inside(nx, ny, nz))
                continue;
            uint32_t at = physics_index(nx, ny, nz);
            // Without the column lock: this thread is the map's only writer,
            // so nothing can change under the read, and the lock would double
            // the cost of a large search.
            if(physics_mark(at) || map_colors[at] == MAP_AIR)
                continue;
            physics_append(nx, ny, nz, 0);
            if(d == 0 && cy <= 2) {
                physics_bits_clear();
                return false; // rests on the ground
            }
        }

        int next = PHYSICS_NONE;
        if(cy > 0) {
            uint32_t below = physics_index(cx, cy - 1, cz);
            if(physics_mark(below) == PHYSICS_LISTED) {
                physics_mark_set(below, PHYSICS_SEEN);
                cy--;
                continue;
            }
        }
        uint64_t lower = ((uint64_t)1 << cy) - 1;
        uint64_t same = (uint64_t)1 << cy;
        next = physics_first_in(lower);
        if(next == PHYSICS_NONE)
            next = physics_first_in(same);
        if(next == PHYSICS_NONE)
            next = physics_first_in(~(lower | same));
        if(next == PHYSICS_NONE)
            break;
        physics_visit(next);
        cx = physics_list[next].x;
        cy = physics_list[next].y;
        cz = physics_list[next].z;
    }
    physics_bits_clear();
    return true;
}

const physics_node* map_physics_list(int* count) {
    *count = physics_count;
    return physics_list;
}

static void physics_queue_chunk(int x, int y, int z) {
    if(x < 0 || x >= MAP_SIZE_X || z < 0 || z >= MAP_SIZE_Z)
        return;
    int chunk = chunk_index(x, z);
    uint64_t bit = (uint64_t)1 << (chunk & 63);
    if(physics_chunks_queued[chunk >> 6] & bit)
        return;
    physics_chunks_queued[chunk >> 6] |= bit;
    chunk_block_update(x, y, z);
}

// Per column: 1 + the first list entry of the column's chain, 0 for none, -1
// once cut; only used, and left all 0, by physics_collapse.
static int physics_column_first[MAP_COLUMNS];

// Cuts the group the search found out of the map into a free debris record;
// with none free the group stays standing. The blocks of each column are
// read and cleared under one hold of its write lock, then their chunks are
// queued as map_set would, each chunk once.
static void physics_collapse() {
    CollapsingStructure* s = nullptr;
    for(int i = 0; i < MAP_COLLAPSING_MAX && !s; i++)
        if(!map_collapsing_structures[i].active)
            s = &map_collapsing_structures[i];
    if(!s)
        return;
    uint32_t* colours = (uint32_t*)malloc((size_t)physics_count * sizeof(uint32_t));
    CHECK_ALLOCATION(colours, "map_update_physics_sub");
    // The search's queue links are free now: they chain the entries by column.
    for(int i = physics_count - 1; i >= 0; i--) {
        const physics_node* n = &physics_list[i];
        colours[i] = MAP_AIR;
        if(!physics_inside(n->x, n->y, n->z))
            continue;
        int column = (int)map_block_index(n->x, 0, n->z);
        physics_next[i] = physics_column_first[column] - 1;
        physics_column_first[column] = i + 1;
    }
    for(int i = 0; i < physics_count; i++) {
        const physics_node* n = &physics_list[i];
        if(!physics_inside(n->x, n->y, n->z))
            continue;
        int column = (int)map_block_index(n->x, 0, n->z);
        if(physics_column_first[column] <= 0)
            continue;
        pthread_rwlock_wrlock(&map_locks[column]);
        for(int j = physics_column_first[column] - 1; j != PHYSICS_NONE; j = physics_next[j]) {
            uint32_t at = physics_index(physics_list[j].x, physics_list[j].y, physics_list[j].z);
            colours[j] = map_colors[at];
            map_colors[at] = MAP_AIR;
        }
        pthread_rwlock_unlock(&map_locks[column]);
        physics_column_first[column] = -1;
    }
    double sum[3] = {0.0, 0.0, 0.0};
    for(int i = 0; i < physics_count; i++) {
        const physics_node* n = &physics_list[i];
        if(physics_inside(n->x, n->y, n->z)) {
            physics_column_first[map_block_index(n->x, 0, n->z)] = 0;
            map_block_changed(n->x, n->y, n->z, physics_queue_chunk);
        }
        sum[0] += n->x + 0.5;
        sum[1] += n->y + 0.5;
        sum[2] += n->z + 0.5;
    }
    memset(physics_chunks_queued, 0, sizeof(physics_chunks_queued));
    *s = CollapsingStructure{};
    for(int a = 0; a < 3; a++)
        s->pivot[a] = s->position[a] = (float)(sum[a] / physics_count);
    sound_create(nullptr, SOUND_WORLD, &sound_debris, s->pivot[0], s->pivot[1], s->pivot[2]);
    s->blocks = physics_list;
    s->colours = colours;
    s->count = physics_count;
    s->spin = (uint8_t)(rand() & 3);
    s->active = 1;
    physics_list_new();
}

void map_update_physics_sub(int x, int y, int z) {
    // The bottom layer is the ground itself; searching from it would walk the
    // whole connected map.
    if(y == 0 || map_isair(x, y, z))
        return;
    if(map_physics_search(x, y, z))
        physics_collapse();
}

void map_update_physics(int x, int y, int z) {
    static const int around[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}};
    for(int d = 0; d < 6; d++) {
        int nx = x + around[d][0], ny = y + around[d][1], nz = z + around[d][2];
        if(!map_isair(nx, ny, nz))
            map_update_physics_sub(nx, ny, nz);
    }
}

// ---- debris

// Same corners as the chunk mesher's faces; offset to the neighbour across
// each face and its shade.
static const struct {
    int8_t towards[3];
    float shade;
    uint8_t corners[4][3];
} debris_faces[6] = {
    {{0, 0, -1}, 0.7f, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}}, // -z
    {{0, 0, 1}, 0.6f, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},  // +z
    {{-1, 0, 0}, 0.9f, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}}, // -x
    {{1, 0, 0}, 0.8f, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},  // +x
    {{0, 1, 0}, 1.0f, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},  // top
    {{0, -1, 0}, 0.5f, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}, // bottom
};

enum { DEBRIS_ALPHA = 204 };
// Far below the bottom layer nothing can stop a piece any more.
static const float DEBRIS_LOST_BELOW = -64.0f;


int map_collapsing_mesh(const CollapsingStructure* s, float* positions, uint8_t* colours) {
    // The search bitmap is clear between searches; it marks the group here.
    for(int i = 0; i < s->count; i++) {
        const physics_node* b = &s->blocks[i];
        if(physics_inside(b->x, b->y, b->z))
            physics_mark_set(physics_index(b->x, b->y, b->z), PHYSICS_LISTED);
    }
    int vertices = 0;
    for(int i = 0; i < s->count; i++) {
        const physics_node* b = &s->blocks[i];
        float o[3] = {b->x - s->pivot[0], b->y - s->pivot[1], b->z - s->pivot[2]};
        uint32_t c = s->colours[i];
        for(int f = 0; f < 6; f++) {
            int nx = b->x + debris_faces[f].towards[0];
            int ny = b->y + debris_faces[f].towards[1];
            int nz = b->z + debris_faces[f].towards[2];
            if(physics_inside(nx, ny, nz) && physics_mark(physics_index(nx, ny, nz)))
                continue;
            float shade = debris_faces[f].shade;
            uint8_t rgba[4] = {(uint8_t)((float)(c & 0xFF) * shade), (uint8_t)((float)((c >> 8) & 0xFF) * shade),
                               (uint8_t)((float)((c >> 16) & 0xFF) * shade), DEBRIS_ALPHA};
            for(int k = 0; k < 4; k++) {
                for(int a = 0; a < 3; a++)
                    positions[vertices * 3 + a] = o[a] + debris_faces[f].corners[k][a];
                memcpy(&colours[vertices * 4], rgba, 4);
                vertices++;
            }
        }
    }
    for(int i = 0; i < s->count; i++) {
        const physics_node* b = &s->blocks[i];
        if(physics_inside(b->x, b->y, b->z))
            physics_mark_clear(physics_index(b->x, b->y, b->z));
    }
    return vertices;
}

static float debris_distance(const CollapsingStructure* s, float x, float y, float z) {
    float dx = s->position[0] - x, dy = s->position[1] - y, dz = s->position[2] - z;
    return dx * dx + dy * dy + dz * dz;
}

// a goes before b: active first, then farther first. Farther means by at
// least one whole unit of squared distance; closer pieces keep their order.
static bool debris_before(const CollapsingStructure* a, const CollapsingStructure* b, float x, float y,
                          float z) {
    if(a->active != b->active)
        return a->active;
    if(!a->active)
        return false;
    return debris_distance(a, x, y, z) - debris_distance(b, x, y, z) >= 1.0f;
}

void map_collapsing_sort(float x, float y, float z) {
    // Insertion sort: stays well defined with an order that is not transitive.
    for(int i = 1; i < MAP_COLLAPSING_MAX; i++) {
        CollapsingStructure moving = map_collapsing_structures[i];
        int j = i;
        while(j > 0 && debris_before(&moving, &map_collapsing_structures[j - 1], x, y, z)) {
            map_collapsing_structures[j] = map_collapsing_structures[j - 1];
            j--;
        }
        map_collapsing_structures[j] = moving;
    }
}

int map_collapsing_move(CollapsingStructure* s, float dt) {
    float k = dt * 32.0f;
    s->velocity[1] -= dt;
    float n[3];
    for(int a = 0; a < 3; a++)
        n[a] = s->position[a] + s->velocity[a] * k;
    // Truncated toward zero, anything above -1 counts as 0.
    bool inside = n[0] > -1.0f && n[0] < (float)map_size_x && n[1] > -1.0f && n[1] < (float)map_size_y &&
                  n[2] > -1.0f && n[2] < (float)map_size_z;
    bool bounced = false;
    if(inside && !map_isair((int)n[0], (int)n[1], (int)n[2])) {
        s->velocity[0] *= 0.7f;
        s->velocity[1] *= -0.7f;
        s->velocity[2] *= 0.7f;
        s->spin = (uint8_t)((s->spin + 1) & 3);
        sound_create(nullptr, SOUND_WORLD, &sound_bounce, s->position[0], s->position[1], s->position[2]);
        bounced = true;
    } else {
        memcpy(s->position, n, sizeof(n));
    }

    s->rotation[0] += dt * 75.0f * ((s->spin & 1) ? 1.0f : -1.0f);
    s->rotation[1] += dt * 75.0f * ((s->spin & 2) ? 1.0f : -1.0f);
    matrix_identity();
    matrix_translate(s->position[0], s->position[1], s->position[2]);
    matrix_rotate(s->rotation[0], 1.0f, 0.0f, 0.0f);
    matrix_rotate(s->rotation[1], 0.0f, 1.0f, 0.0f);

    if(bounced && fabsf(s->velocity[1]) < 0.1f)
        return MAP_DEBRIS_RESTING;
    if(s->position[1] < DEBRIS_LOST_BELOW)
        return MAP_DEBRIS_LOST;
    return MAP_DEBRIS_FALLING;
}

void map_collapsing_free(CollapsingStructure* s) {
    free(s->blocks);
    free(s->colours);
    s->blocks = nullptr;
    s->colours = nullptr;
    s->count = 0;
    if(s->mesh_built)
        glx_displaylist_destroy(&s->mesh);
    s->mesh_built = 0;
    s->active = 0;
}

void map_collapsing_retire(CollapsingStructure* s) {
    for(int i = 0; i < s->count; i++) {
        const physics_node* b = &s->blocks[i];
        float v[4] = {b->x - s->pivot[0] + 0.5f, b->y - s->pivot[1] + 0.5f, b->z - s->pivot[2] + 0.5f, 1.0f};
        matrix_vector(v);
        map_physics_particles(s->colours[i], v[0], v[1], v[2], 2.5f, 1.0f, 2, 0.25f, 0.4f);
    }
    map_collapsing_free(s);
}

static void debris_mesh_build(CollapsingStructure* s) {
    float* positions = (float*)malloc((size_t)s->count * 6 * 4 * 3 * sizeof(float));
    CHECK_ALLOCATION(positions, "map_collapsing_render");
    uint8_t* colours = (uint8_t*)malloc((size_t)s->count * 6 * 4 * 4);
    CHECK_ALLOCATION(colours, "map_collapsing_render");
    int vertices = map_collapsing_mesh(s, positions, colours);
    glx_displaylist_create(&s->mesh);
    glx_displaylist_update(&s->mesh, vertices, GLX_TYPE_QUADS, colours, positions, nullptr);
    free(positions);
    free(colours);
    s->mesh_built = 1;
}

void map_collapsing_render(float dt) {
    map_collapsing_sort(camera_x, camera_y, camera_z);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    matrix_select(matrix_model);
    for(int i = 0; i < MAP_COLLAPSING_MAX; i++) {
        CollapsingStructure* s = &map_collapsing_structures[i];
        if(!s->active)
            continue;
        matrix_push();
        int state = map_collapsing_move(s, dt);
        matrix_upload();
        if(!s->mesh_built)
            debris_mesh_build(s);
        // Depth first, so that only the nearest surface is blended.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glx_displaylist_draw(&s->mesh, GLX_TYPE_QUADS);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glx_displaylist_draw(&s->mesh, GLX_TYPE_QUADS);
        if(state == MAP_DEBRIS_RESTING)
            map_collapsing_retire(s);
        else if(state == MAP_DEBRIS_LOST)
            map_collapsing_free(s); // nothing down there to burst on
        matrix_pop();
    }
    glDisable(GL_BLEND);
}

// ---- damage marks

static bool damage_current(const DamagedVoxel* d, float now) {
    return now - d->time <= MAP_DAMAGE_LIFETIME;
}

int map_damage(int x, int y, int z, int amount) {
    float now = map_physics_clock();
    for(int i = 0; i < MAP_DAMAGED_MAX; i++) {
        DamagedVoxel* d = &map_damaged_voxels[i];
        if(d->x == x && d->y == y && d->z == z && damage_current(d, now)) {
            int damage = d->damage + amount;
            d->damage = (int8_t)(damage > 100 ? 100 : damage < 0 ? 0 : damage);
            d->time = now;
            return d->damage;
        }
    }
    DamagedVoxel* d = &map_damaged_voxels[0];
    for(int i = 0; i < MAP_DAMAGED_MAX; i++) {
        if(!damage_current(&map_damaged_voxels[i], now)) {
            d = &map_damaged_voxels[i];
            break;
        }
    }
    *d = DamagedVoxel{x, y, z, (int8_t)(amount > 100 ? 100 : amount < 0 ? 0 : amount), now};
    return d->damage;
}

int map_damage_get(int x, int y, int z) {
    float now = map_physics_clock();
    for(int i = 0; i < MAP_DAMAGED_MAX; i++) {
        const DamagedVoxel* d = &map_damaged_voxels[i];
        if(d->x == x && d->y == y && d->z == z && damage_current(d, now))
            return d->damage;
    }
    return 0;
}

void map_damaged_voxels_render() {
    // The unit cube as 12 triangles, front faces outward.
    static float cube[36 * 3];
    static bool cube_ready;
    if(!cube_ready) {
        static const int order[6] = {0, 1, 2, 0, 2, 3};
        for(int f = 0; f < 6; f++)
            for(int k = 0; k < 6; k++)
                for(int a = 0; a < 3; a++)
                    cube[(f * 6 + k) * 3 + a] = debris_faces[f].corners[order[k]][a];
        cube_ready = true;
    }

    float now = map_physics_clock();
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    glDepthFunc(GL_EQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    for(int i = 0; i < MAP_DAMAGED_MAX; i++) {
        DamagedVoxel* d = &map_damaged_voxels[i];
        if(map_isair(d->x, d->y, d->z)) {
            d->time = MAP_DAMAGE_UNUSED;
            continue;
        }
        if(!damage_current(d, now))
            continue;
        float vertices[36 * 3];
        for(int v = 0; v < 36; v++) {
            vertices[v * 3 + 0] = cube[v * 3 + 0] + (float)d->x;
            vertices[v * 3 + 1] = cube[v * 3 + 1] + (float)d->y;
            vertices[v * 3 + 2] = cube[v * 3 + 2] + (float)d->z;
        }
        glColor4ub(0, 0, 0, (GLubyte)(int)(d->damage * 1.9125f));
        glVertexPointer(3, GL_FLOAT, 0, vertices);
        glDrawArrays(GL_TRIANGLES, 0, 36);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor4ub(255, 255, 255, 255);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
}
