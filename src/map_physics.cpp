// map_physics.cpp -- unsupported blocks falling as debris, and damage marks on hit blocks
#include "map_physics.h"

void map_update_physics(int, int, int) {}
void map_update_physics_sub(int, int, int) {}
void map_collapsing_render(float) {}
int map_damage(int, int, int, int amount) { return amount; }
int map_damage_get(int, int, int) { return 0; }
void map_damaged_voxels_render() {}
