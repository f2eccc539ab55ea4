// tracer.cpp -- the glowing rounds that fly from a muzzle for half a second
#include "tracer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera.h"
#include "log.h"
#include "matrix.h"
#include "model.h"
#include "player.h"
#include "sound.h"
#include "weapon.h"
#include "window.h"

// Keeps a fixed pool of slots that tracer_add fills, tracer_update moves and expires, and
// tracer_render draws. A slot is taken while its active flag is set, and nothing is compacted, so
// a tracer keeps its slot for its whole life. The pool pointer is null until tracer_init has run,
// and the other three functions return at once while it is.
Tracer* tracers;

static const float TRACER_LIFETIME = 0.5f; // seconds

void tracer_init() {
    if(!tracers) {
        tracers = (Tracer*)calloc(TRACERS_MAX, sizeof(Tracer));
        CHECK_ALLOCATION(tracers, "tracer_init");
    }
    memset(tracers, 0, sizeof(Tracer) * TRACERS_MAX);
}

void tracer_add(int weapon, float x, float y, float z, float vx, float vy, float vz) {
    // Only the three guns have a tracer model.
    if(!tracers || weapon < WEAPON_RIFLE || weapon > WEAPON_SHOTGUN)
        return;
    for(int i = 0; i < TRACERS_MAX; i++) {
        Tracer* t = &tracers[i];
        if(t->active)
            continue;
        t->type = (uint8_t)weapon;
        // Starts a little ahead, clear of the shooter's own gun.
        t->pos[0] = x + vx * 0.25f;
        t->pos[1] = y + vy * 0.25f;
        t->pos[2] = z + vz * 0.25f;
        t->velocity[0] = vx;
        t->velocity[1] = vy;
        t->velocity[2] = vz;
        t->created = window_now();
        t->active = 1;
        return;
    }
}

void tracer_update(float dt) {
    if(!tracers)
        return;
    float now = window_now();
    for(int i = 0; i < TRACERS_MAX; i++) {
        Tracer* t = &tracers[i];
        if(!t->active)
            continue;
        // Age is tested before movement, so an expired tracer neither moves nor makes an impact
        // sound.
        if(now - t->created > TRACER_LIFETIME) {
            t->active = 0;
            continue;
        }
        const float* v = t->velocity;
        float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if(!(speed > 0.0f && std::isfinite(speed)))
            continue; // a still or broken tracer just waits out its time
        // The ray reaches exactly as far as this frame's step.
        CameraHit hit;
        // The direction is divided by the speed and the distance goes in separately: at speed 8
        // and dt 1/60 the ray is 8 * 32 / 60, about 4.27 blocks.
        camera_hit(&hit, -1, t->pos[0], t->pos[1], t->pos[2], v[0] / speed, v[1] / speed, v[2] / speed,
                   speed * 32.0f * dt);
        if(hit.type == CAMERA_HIT_BLOCK) {
            // The position has not been advanced yet, so the sound comes from where this step
            // began.
            sound_create(nullptr, SOUND_WORLD, &sound_impact, t->pos[0], t->pos[1], t->pos[2]);
            t->active = 0;
            continue;
        }
        for(int k = 0; k < 3; k++)
            t->pos[k] += v[k] * 32.0f * dt;
    }
}

void tracer_render() {
    if(!tracers)
        return;
    matrix_select(matrix_model);
    for(int i = 0; i < TRACERS_MAX; i++) {
        const Tracer* t = &tracers[i];
        if(!t->active)
            continue;
        KV6Model* model = weapon_tracer_model(t->type);
        if(!model)
            continue;
        matrix_push();
        matrix_translate(t->pos[0], t->pos[1], t->pos[2]);
        matrix_pointAt(t->velocity[0], t->velocity[1], t->velocity[2]);
        matrix_rotate(90.0f, 0.0f, 1.0f, 0.0f);
        matrix_upload();
        kv6_render(model, TEAM_SPECTATOR);
        matrix_pop();
    }
    // The loop's last upload carried a tracer's transform; this one follows the pop, so the
    // restored matrix is in force for later drawing.
    matrix_upload();
}
