// map_physics.h -- unsupported blocks falling as debris, and damage marks on hit blocks
#pragma once

#include <cstdint>

#include "gl_helpers.h"

// One entry of the support search list.
struct physics_node {
    int x, y, z;     // map coordinates
    uint8_t visited; // 1 once the search has stood on this block
};

enum { MAP_COLLAPSING_MAX = 32, MAP_DAMAGED_MAX = 8 };

// One falling piece of debris: a group cut out of the map.
struct CollapsingStructure {
    physics_node* blocks; // map positions before the collapse
    uint32_t* colours;    // colour word of each block, same order
    int count;
    float velocity[3];    // position changes by velocity * dt * 32 per frame
    float position[3];    // world position of the pivot now
    float pivot[3];       // mean block centre at the collapse
    float rotation[2];    // degrees about x, then about y
    uint8_t active;
    uint8_t spin;         // bit 0: sense of the x rotation, bit 1: of the y rotation (1 positive)
    uint8_t mesh_built;
    glx_displaylist mesh; // GLX_TYPE_QUADS
};

struct DamagedVoxel {
    int x, y, z;
    int8_t damage; // at most 100
    float time;    // window_now of the last hit; counts while now - time <= 10
};

extern CollapsingStructure map_collapsing_structures[MAP_COLLAPSING_MAX];
extern DamagedVoxel map_damaged_voxels[MAP_DAMAGED_MAX];

// After the block at (x, y, z) became air: drops every neighbouring group
// that no longer reaches the ground.
void map_update_physics(int x, int y, int z);
void map_update_physics_sub(int x, int y, int z);
// Moves, draws and retires the falling debris; once per frame.
void map_collapsing_render(float dt);
// Adds damage to the block's mark and returns the new damage (at most 100).
int map_damage(int x, int y, int z, int amount);
// Damage of the block's mark; 0 when it has none.
int map_damage_get(int x, int y, int z);
void map_damaged_voxels_render();

// The pieces of the above, for tests and benchmarks.

// Support search from the solid block (x, y, z), without changing the map.
// Returns true when the group cannot reach the ground; its blocks are then
// the search list in the order they were found (map_physics_list).
bool map_physics_search(int x, int y, int z);
const physics_node* map_physics_list(int* count);
// Called with every block the search stands on, in order; normally null.
extern void (*map_physics_visit_hook)(int x, int y, int z);
// The clock of the damage marks; window_now.
extern float (*map_physics_clock)();
// Where resting debris bursts; particle_create.
extern void (*map_physics_particles)(uint32_t color, float x, float y, float z, float speed,
                                     float vertical, int count, float size_min, float size_max);

// Active records first, the one farthest from (x, y, z) first among them.
void map_collapsing_sort(float x, float y, float z);
enum { MAP_DEBRIS_FALLING, MAP_DEBRIS_RESTING, MAP_DEBRIS_LOST };
// One frame of a record's fall: gravity, bounce and spin; leaves the current
// matrix at the record's placement. MAP_DEBRIS_RESTING after a bounce that
// left little vertical speed, MAP_DEBRIS_LOST once it fell far below the map.
int map_collapsing_move(CollapsingStructure* s, float dt);
// Bursts a resting record into particles at its placement (the current
// matrix), then frees it.
void map_collapsing_retire(CollapsingStructure* s);
// Frees the record's blocks, and its mesh when one was built (needs GL then).
void map_collapsing_free(CollapsingStructure* s);
// Fills the outer faces of the group around its pivot: 12 floats of
// positions and 16 colour bytes per face, room for 6 faces per block.
// Returns the vertex count.
int map_collapsing_mesh(const CollapsingStructure* s, float* positions, uint8_t* colours);
