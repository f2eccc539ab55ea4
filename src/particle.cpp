// particle.cpp -- cube particles and spent casings in one ring
#include "particle.h"

void particle_init() {}
void particle_create(uint32_t, float, float, float, float, float, int, float, float) {}
void casing_create(const Player*) {}
void particle_update(float) {}
void particle_render() {}
