// particle.h -- cube particles and spent casings in one ring
#pragma once

#include <cstdint>

struct Player;

enum { PARTICLES_MAX = 8192, PARTICLE_CUBE = 255 };

struct Particle {
    float pos[3];         // world coordinates
    float velocity[3];    // blocks per second
    float orientation[3]; // casings: the shooter's view when ejected
    uint8_t type;         // PARTICLE_CUBE, or the weapon of a casing
    float size;           // cube edge at creation
    float created;        // window clock
    uint32_t color;       // cube colour word: red in bits 0-7, green 8-15, blue 16-23
};

// The ring: live records run from particle_start up to, not including,
// particle_end, both wrapping at PARTICLES_MAX; a full ring drops its oldest.
extern Particle* particles;
extern int particle_start;
extern int particle_end;

// Allocates the ring and the draw arrays once; later calls empty the ring.
void particle_init();
// count cubes of colour flying out from (x, y, z) at speed, the vertical
// component scaled by vertical, edge lengths between size_min and size_max.
void particle_create(uint32_t color, float x, float y, float z, float speed, float vertical, int count,
                     float size_min, float size_max);
// One casing from the shooter's casing point and direction, of his weapon.
void casing_create(const Player* p);
// Gravity, bouncing and retiring; dt in seconds.
void particle_update(float dt);
// Every cube in one draw call, then the casings as models.
void particle_render();
// Live records in the ring.
int particle_count();
