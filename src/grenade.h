// grenade.h -- grenades in flight: bouncing, exploding and their tumbling model
#pragma once

#include <cstdint>

enum { GRENADES_MAX = 768 };

struct Grenade {
    uint8_t active;
    uint8_t thrower;     // player id
    float fuse;          // seconds from creation to the explosion
    float created;       // window clock
    float pos[3];        // world coordinates
    float velocity[3];   // blocks per 1/32 s
};

extern Grenade grenades[GRENADES_MAX];

// The first free slot, active and created now, for the caller to fill; with
// every slot in use a scratch record that nothing reads.
Grenade* grenade_add();
// Explodes, moves and draws every active grenade.
void grenade_update(float dt);
// One grenade's explosion or move, without drawing: false once it exploded.
bool grenade_step(Grenade* g, float dt);
// One move: 0 free flight, 1 touched something slowly, 2 bounced with speed.
int grenade_move(Grenade* g, float dt);
