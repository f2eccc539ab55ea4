// particle.h -- cube particles and spent casings in one ring
#pragma once

#include <cstdint>

struct Player;

void particle_init();
// count cubes of colour flying out from (x, y, z) at speed, the vertical
// component scaled by vertical, edge lengths between size_min and size_max.
void particle_create(uint32_t color, float x, float y, float z, float speed, float vertical, int count,
                     float size_min, float size_max);
void casing_create(const Player* p);
void particle_update(float dt);
void particle_render();
