// particle.cpp -- cube particles and spent casings in one ring
#include "particle.h"

#include <GL/glew.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera.h"
#include "log.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "player.h"
#include "settings.h"
#include "weapon.h"
#include "window.h"

// Keeps short-lived cubes and casings in a fixed ring, moves them and draws them. The two create
// functions take records at the end of the ring, particle_update moves them and retires old ones
// from the start, and particle_render reads what lies between. Everything relies on particle_start
// and particle_end, so particle_init has to run first; until then creating, updating and drawing
// return at once.
Particle* particles;
int particle_start;
int particle_end;

enum { PARTICLE_VERTICES = 24 }; // six quads per cube

// Refilled every frame; sized for a full ring so drawing never allocates.
static float* particle_positions;
static uint8_t* particle_colours;

void particle_init() {
    if(!particles) {
        particles = (Particle*)calloc(PARTICLES_MAX, sizeof(Particle));
        CHECK_ALLOCATION(particles, "particle_init");
        particle_positions = (float*)malloc(sizeof(float) * PARTICLES_MAX * PARTICLE_VERTICES * 3);
        CHECK_ALLOCATION(particle_positions, "particle_init");
        particle_colours = (uint8_t*)malloc((size_t)PARTICLES_MAX * PARTICLE_VERTICES * 3);
        CHECK_ALLOCATION(particle_colours, "particle_init");
    }
    // Equal indices mean an empty ring. Old records need no clearing, because both create
    // functions fill in every field.
    particle_start = 0;
    particle_end = 0;
}

int particle_count() {
    // Adding PARTICLES_MAX keeps the dividend positive after the end has wrapped: start 8190 and
    // end 2 give 4.
    return (particle_end - particle_start + PARTICLES_MAX) % PARTICLES_MAX;
}

// The next record at the end of the ring; when the ring is full its oldest
// record goes.
static Particle* particle_take() {
    Particle* p = &particles[particle_end];
    particle_end = (particle_end + 1) % PARTICLES_MAX;
    // One slot stays unused, so that a full ring can't look like an empty one; at most 8191
    // records live. With start 0 and end 8191, the end wraps to 0 and the start moves to 1,
    // dropping record 0.
    if(particle_end == particle_start)
        particle_start = (particle_end + 1) % PARTICLES_MAX;
    return p;
}

// 0..1 from the C library generator, whatever its range on this system.
static float particle_random_unit() {
    return (float)((double)rand() / (double)RAND_MAX);
}

void particle_create(uint32_t color, float x, float y, float z, float speed, float vertical, int count,
                     float size_min, float size_max) {
    if(!particles)
        return;
    float now = window_now();
    // A count beyond the ring's capacity is harmless to memory: later cubes push out the earlier
    // ones.
    for(int i = 0; i < count; i++) {
        Particle* p = particle_take();
        p->size = size_min + particle_random_unit() * (size_max - size_min);
        p->pos[0] = x;
        p->pos[1] = y;
        p->pos[2] = z;
        float d[3];
        for(int k = 0; k < 3; k++)
            d[k] = particle_random_unit() * 2.0f - 1.0f;
        float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Normalising gives all cubes the same speed before the vertical scaling. The guard avoids
        // dividing by zero; such a cube starts at rest.
        if(length > 0.0f) {
            for(int k = 0; k < 3; k++)
                d[k] /= length;
        }
        p->velocity[0] = d[0] * speed;
        p->velocity[1] = d[1] * speed * vertical;
        p->velocity[2] = d[2] * speed;
        memset(p->orientation, 0, sizeof(p->orientation));
        p->created = now;
        p->color = color;
        p->type = PARTICLE_CUBE;
    }
}

void casing_create(const Player* shooter) {
    if(!particles)
        return;
    Particle* p = particle_take();
    for(int k = 0; k < 3; k++) {
        p->pos[k] = shooter->casing_pos[k];
        p->velocity[k] = shooter->casing_dir[k] * 3.5f;
        p->orientation[k] = shooter->orientation[k];
    }
    // Size isn't used to draw a casing, but it sets its lifetime: 0.1 shrinks below the 0.01 limit
    // once the age passes 1.8.
    p->size = 0.1f;
    p->created = window_now();
    p->type = shooter->weapon;
    p->color = 0;
}

// Block index of a world coordinate, truncated toward zero as the map's
// callers expect; far-away or broken values land outside the map (air)
// instead of overflowing the conversion.
static int particle_block(float v) {
    // The negated test also catches NaN, for which both comparisons are false.
    if(!(v > -1048576.0f && v < 1048576.0f))
        return -1048576;
    return (int)v;
}

static bool particle_air(float x, float y, float z) {
    return map_isair(particle_block(x), particle_block(y), particle_block(z)) != 0;
}

// Compares the wrapped distance from the start with the count. With start 8190 and end 2, index 1
// is at distance 3 of 4 and live, while index 2 is at distance 4 and not.
static bool particle_live(int index) {
    return (index - particle_start + PARTICLES_MAX) % PARTICLES_MAX < particle_count();
}

// Speed kept over dt, touching something and in free flight; the same for
// every particle of a frame.
struct ParticleDamping {
    float contact, air;
};

static void particle_step(Particle* p, float dt, float now, ParticleDamping damping) {
    float age = now - p->created;
    if(p->size * (1.0f - age / 2.0f) < 0.01f) {
        // Shrunk away: the ring retires its oldest record in its place.
        if(particle_start != particle_end)
            particle_start = (particle_start + 1) % PARTICLES_MAX;
        return;
    }
    float* pos = p->pos;
    float* v = p->velocity;
    float fall = 32.0f * dt * dt;
    // Gravity is added only if the point half a size below, lowered by this step's fall, is in
    // air, so a cube lying on a block doesn't keep gaining downward speed.
    if(particle_air(pos[0], pos[1] - fall - p->size / 2.0f, pos[2]) && !(pos[1] == 0.0f && fall <= 1.0f))
        v[1] -= 32.0f * dt;

    // Displacements are fixed before any bounce changes the velocity. The axes are then tested in
    // turn, each with what the earlier ones kept, so a blocked axis stays put while the others
    // slide on.
    float d[3] = {v[0] * dt, v[1] * dt, v[2] * dt};
    bool contact = false;
    if(!particle_air(pos[0] + d[0], pos[1], pos[2])) {
        v[0] *= -0.6f;
        d[0] = 0.0f;
        contact = true;
    }
    if(!particle_air(pos[0] + d[0], pos[1] + d[1], pos[2])) {
        v[1] *= -0.6f;
        d[1] = 0.0f;
        contact = true;
    }
    if(!particle_air(pos[0] + d[0], pos[1] + d[1], pos[2] + d[2])) {
        v[2] *= -0.6f;
        d[2] = 0.0f;
        contact = true;
    }
    if(contact) {
        for(int k = 0; k < 3; k++) {
            v[k] *= damping.contact;
            // Ends the ever smaller bounces, so that a particle in contact comes to rest.
            if(std::fabs(v[k]) < 0.1f)
                v[k] = 0.0f;
        }
    } else {
        for(int k = 0; k < 3; k++)
            v[k] *= damping.air;
    }
    for(int k = 0; k < 3; k++)
        pos[k] += d[k];
}

void particle_update(float dt) {
    if(!particles)
        return;
    float now = window_now();
    // Powers of dt make the damping independent of frame rate: in free flight 0.4 of the speed
    // remains after one second, however many steps it took.
    ParticleDamping damping = {std::pow(0.1f, dt), std::pow(0.4f, dt)};
    int end = particle_end;
    for(int i = particle_start; i != end; i = (i + 1) % PARTICLES_MAX) {
        // Records the ring has retired during this pass are left alone.
        if(particle_live(i))
            particle_step(&particles[i], dt, now, damping);
    }
}

static void particle_render_casing(const Particle* p, float age) {
    KV6Model* model = weapon_casing_model(p->type);
    if(!model)
        return;
    // Flattens the vertical part of the view direction to zero by age 0.5; at age 0.25 half is
    // left.
    float level = std::fmax(1.0f - age * 2.0f, 0.0f);
    matrix_push();
    matrix_identity();
    matrix_translate(p->pos[0], p->pos[1], p->pos[2]);
    matrix_pointAt(p->orientation[0], p->orientation[1] * level, p->orientation[2]);
    matrix_rotate(90.0f, 0.0f, 1.0f, 0.0f);
    matrix_upload();
    kv6_render(model, TEAM_SPECTATOR);
    matrix_pop();
}

// Six faces, outward counter-clockwise: bottom, top, low x, high x, low z, high z.
static const int8_t cube_corners[PARTICLE_VERTICES][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, -1, 1},  {-1, -1, 1}, // bottom
    {-1, 1, -1},  {-1, 1, 1},  {1, 1, 1},   {1, 1, -1},  // top
    {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1},  {-1, 1, -1}, // low x
    {1, -1, -1},  {1, 1, -1},  {1, 1, 1},   {1, -1, 1},  // high x
    {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1},  {1, -1, -1}, // low z
    {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},   {-1, 1, 1},  // high z
};

void particle_render() {
    if(!particles)
        return;
    float now = window_now();
    float limit2 = settings.render_distance * settings.render_distance;
    matrix_select(matrix_model);
    int vertices = 0;
    for(int i = particle_start; i != particle_end; i = (i + 1) % PARTICLES_MAX) {
        const Particle* p = &particles[i];
        float dx = p->pos[0] - camera_x, dz = p->pos[2] - camera_z;
        if(dx * dx + dz * dz > limit2)
            continue;
        float age = now - p->created;
        if(p->type != PARTICLE_CUBE) {
            particle_render_casing(p, age);
            continue;
        }
        // Half the current edge, as the corners lie at -1 and 1. A size of 0.4 at age 1 gives 0.1,
        // an edge of 0.2.
        float h = (1.0f - age / 2.0f) * p->size / 2.0f;
        float* out = &particle_positions[vertices * 3];
        uint8_t* colour = &particle_colours[vertices * 3];
        for(int c = 0; c < PARTICLE_VERTICES; c++) {
            out[c * 3 + 0] = p->pos[0] + cube_corners[c][0] * h;
            out[c * 3 + 1] = p->pos[1] + cube_corners[c][1] * h;
            out[c * 3 + 2] = p->pos[2] + cube_corners[c][2] * h;
            colour[c * 3 + 0] = (uint8_t)(p->color & 0xFF);
            colour[c * 3 + 1] = (uint8_t)((p->color >> 8) & 0xFF);
            colour[c * 3 + 2] = (uint8_t)((p->color >> 16) & 0xFF);
        }
        // Advances only for cubes that are drawn, so skipped records and casings leave no gaps in
        // the arrays.
        vertices += PARTICLE_VERTICES;
    }
    if(vertices == 0)
        return;
    matrix_push();
    // Cube vertices are already in world coordinates, so the model matrix must be identity here.
    matrix_identity();
    matrix_upload();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, particle_positions);
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, particle_colours);
    glDrawArrays(GL_QUADS, 0, vertices);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    matrix_pop();
    // Popping restores the matrix on the stack; the upload passes it on for later drawing.
    matrix_upload();
}
