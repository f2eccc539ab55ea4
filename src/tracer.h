// tracer.h -- the glowing rounds that fly from a muzzle for half a second
#pragma once

#include <cstdint>

enum { TRACERS_MAX = 1280 };

struct Tracer {
    float pos[3];      // world coordinates
    float velocity[3]; // blocks per 1/32 s
    uint8_t type;      // weapon of the shot
    float created;     // window clock
    uint8_t active;
};

extern Tracer* tracers; // TRACERS_MAX records once tracer_init ran

// Allocates the zeroed pool once; later calls clear it.
void tracer_init();
// A tracer of the weapon (0..2) leaving (x, y, z); nothing when all are in use.
void tracer_add(int weapon, float x, float y, float z, float vx, float vy, float vz);
// Moves the tracers, retiring those older than 0.5 s or that reach a block.
void tracer_update(float dt);
void tracer_render();
