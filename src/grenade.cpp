// grenade.cpp -- grenades in flight: bouncing, exploding and their tumbling model
#include "grenade.h"

#include <cmath>
#include <cstring>

#include "map.h"
#include "matrix.h"
#include "model.h"
#include "particle.h"
#include "sound.h"
#include "window.h"

Grenade grenades[GRENADES_MAX];

static Grenade grenade_scratch;

Grenade* grenade_add() {
    for(int i = 0; i < GRENADES_MAX; i++) {
        Grenade* g = &grenades[i];
        if(!g->active) {
            g->active = 1;
            g->created = window_now();
            return g;
        }
    }
    return &grenade_scratch;
}

// Grid cell of a wire coordinate; broken or far-away values become a cell
// far outside the map instead of overflowing the conversion.
static int grenade_cell(float v) {
    if(!(v > -1048576.0f && v < 1048576.0f))
        return -1048576;
    return (int)std::floor(v);
}

static int grenade_wrap(int v) {
    if(v < 0)
        return v + 512;
    if(v >= 512)
        return v - 512;
    return v;
}

// Solid test of a wire cell: the map wraps around horizontally, everything
// above the top is free and everything below the bottom solid.
static bool grenade_cell_solid(int x, int y, int z) {
    x = grenade_wrap(x);
    y = grenade_wrap(y);
    if(z < 0)
        return false;
    if(z == 63)
        z = 62;
    if(z >= 64)
        return true;
    return !map_isair(x, 63 - z, y);
}

int grenade_move(Grenade* g, float dt) {
    // Wire coordinates: x and y horizontal, z down.
    float old_pos[3] = {g->pos[0], g->pos[2], 63.0f - g->pos[1]};
    float v[3] = {g->velocity[0], g->velocity[2], -g->velocity[1]};
    float k = dt * 32.0f;
    v[2] += dt;
    float pos[3] = {old_pos[0] + v[0] * k, old_pos[1] + v[1] * k, old_pos[2] + v[2] * k};

    int lx = grenade_cell(old_pos[0]), ly = grenade_cell(old_pos[1]), lz = grenade_cell(old_pos[2]);
    int nx = grenade_cell(pos[0]), ny = grenade_cell(pos[1]), nz = grenade_cell(pos[2]);
    int result = 0;
    if(grenade_cell_solid(nx, ny, nz)) {
        result = (std::fabs(v[0]) > 0.1f || std::fabs(v[1]) > 0.1f || std::fabs(v[2]) > 0.1f) ? 2 : 1;
        // Reflect off the face it went through: the first axis that changed
        // cell whose move alone is free.
        if(lz != nz && ((lx == nx && ly == ny) || !grenade_cell_solid(nx, ny, lz)))
            v[2] = -v[2];
        else if(lx != nx && ((ly == ny && lz == nz) || !grenade_cell_solid(lx, ny, nz)))
            v[0] = -v[0];
        else if(ly != ny && ((lx == nx && lz == nz) || !grenade_cell_solid(nx, ly, nz)))
            v[1] = -v[1];
        memcpy(pos, old_pos, sizeof(pos));
        for(int i = 0; i < 3; i++)
            v[i] *= 0.36f;
    }
    g->pos[0] = pos[0];
    g->pos[1] = 63.0f - pos[2];
    g->pos[2] = pos[1];
    g->velocity[0] = v[0];
    g->velocity[1] = -v[2];
    g->velocity[2] = v[1];
    return result;
}

static void grenade_explode(Grenade* g) {
    const float* p = g->pos;
    const float* v = g->velocity;
    bool water = p[1] < 1.0f;
    sound_create_moving(nullptr, SOUND_WORLD, water ? &sound_waterexplode : &sound_explode, p[0], p[1], p[2],
                        v[0], v[1], v[2]);
    // In the water layer the spray takes the colour of the water below.
    uint32_t colour = 0x505050;
    if(water && std::isfinite(p[0]) && std::isfinite(p[2]) && std::fabs(p[0]) < 1e6f && std::fabs(p[2]) < 1e6f)
        colour = map_get((int)p[0], 0, (int)p[2]);
    particle_create(colour, p[0], p[1] + 1.5f, p[2], 20.0f, 1.5f, 64, 0.1f, 0.5f);
    g->active = 0;
}

bool grenade_step(Grenade* g, float dt) {
    if(window_now() - g->created > g->fuse) {
        grenade_explode(g);
        return false;
    }
    if(grenade_move(g, dt) == 2)
        sound_create_moving(nullptr, SOUND_WORLD, &sound_grenadebounce, g->pos[0], g->pos[1], g->pos[2],
                            g->velocity[0], g->velocity[1], g->velocity[2]);
    return true;
}

static void grenade_render(const Grenade* g) {
    const KV6Model* m = &model_grenade;
    matrix_push();
    matrix_translate(g->pos[0], g->pos[1] + (2.0f * m->zsiz + m->zpiv) * m->scale, g->pos[2]);
    const float* v = g->velocity;
    if(std::fabs(v[0]) > 0.05f || std::fabs(v[1]) > 0.05f || std::fabs(v[2]) > 0.05f)
        matrix_rotate(-window_now() * 720.0f, -v[2], 0.0f, v[0]);
    matrix_upload();
    kv6_render(&model_grenade, 0);
    matrix_pop();
}

void grenade_update(float dt) {
    matrix_select(matrix_model);
    for(int i = 0; i < GRENADES_MAX; i++) {
        Grenade* g = &grenades[i];
        if(g->active && grenade_step(g, dt))
            grenade_render(g);
    }
    matrix_upload();
}
