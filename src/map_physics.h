// map_physics.h -- unsupported blocks falling as debris, and damage marks on hit blocks
#pragma once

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
