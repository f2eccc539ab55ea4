// player.cpp -- the player table, movement physics of living and dead players, crouching
#include "player.h"
#include "player_render.h"

#include <cmath>
#include <cstdlib>

#include "camera.h"
#include "collision.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "network.h"
#include "network_updates.h"
#include "player_interp.h"
#include "sound.h"
#include "weapon.h"
#include "window.h"

Player players[PLAYERS_MAX];

int camera_hit_player = 0;
int camera_hit_part = -1;
float camera_hit_distance = 1024.0f;

// Physics runs in wire coordinates (z down from the top of the map); these
// are its only conversions.
static void wire_from_world_point(float* v) {
    float y = v[1];
    v[1] = v[2];
    v[2] = 63.0f - y;
}
static void world_from_wire_point(float* v) {
    float z = v[2];
    v[2] = v[1];
    v[1] = 63.0f - z;
}
static void wire_from_world_dir(float* v) {
    float y = v[1];
    v[1] = v[2];
    v[2] = -y;
}
static void world_from_wire_dir(float* v) {
    float z = v[2];
    v[2] = v[1];
    v[1] = -z;
}

void player_reset(Player* p) {
    p->velocity[0] = p->velocity[1] = p->velocity[2] = 0.0f;
    p->connected = 0;
    p->alive = 0;
    p->held_item = TOOL_GUN;
    p->block_color[0] = p->block_color[1] = p->block_color[2] = 111;
    p->jump = 0;
    p->airborne = 0;
    p->wade = 0;
    p->input_keys = 0;
    p->input_buttons = 0;
    // A slot filled again (a spawn) starts a new track.
    if(p >= players && p < players + PLAYERS_MAX)
        player_interp_reset((int)(p - players));
}

void player_init() {
    for(int i = 0; i < PLAYERS_MAX; i++) {
        player_reset(&players[i]);
        players[i].score = 0;
    }
    player_interp_reset_all();
}

bool player_clipbox(float x, float y, float z) {
    // Written so that NaN counts as outside, before any conversion to int.
    if(!(x >= 0.0f && x < 512.0f && y >= 0.0f && y < 512.0f))
        return true;
    if(!(z < 64.0f))
        return true;
    if(z < 0.0f)
        return false;
    int iz = (int)z;
    if(iz == 63)
        iz = 62; // the bottom layer itself is never tested
    return map_isair((int)x, map_y_from_wire_z(iz), (int)y) == 0;
}

// The two side points a and b (wire x, y) of the leading face of one axis,
// tested at the heights top, top - 0.9, ... down to lowest below nz.
static bool player_face_blocked(const float a[2], const float b[2], float nz, float top, float lowest) {
    for(float h = top; h >= lowest; h -= 0.9f) {
        if(player_clipbox(a[0], a[1], nz + h) || player_clipbox(b[0], b[1], nz + h))
            return true;
    }
    return false;
}

static bool player_corners_solid(float x, float y, float z) {
    return player_clipbox(x - 0.45f, y - 0.45f, z) || player_clipbox(x - 0.45f, y + 0.45f, z)
        || player_clipbox(x + 0.45f, y - 0.45f, z) || player_clipbox(x + 0.45f, y + 0.45f, z);
}

// Wire coordinates: moves pos axis by axis with step-up, sets airborne, wade and eye.
static void player_clip_move(Player* p, float dt, float now) {
    float* pos = p->pos;
    float* v = p->velocity;
    float k = dt * 32.0f;
    bool crouch = (p->input_keys & KEY_CROUCH) != 0;

    float nx = pos[0] + v[0] * k;
    float ny = pos[1] + v[1] * k;
    float offset = crouch ? 0.45f : 0.9f;
    float m = crouch ? 0.9f : 1.35f;
    float nz = pos[2] + offset;
    bool climb = false;

    bool can_climb = !crouch && p->orientation[2] < 0.5f && !(p->input_keys & KEY_SPRINT);

    float s = v[0] < 0.0f ? -0.45f : 0.45f;
    {
        float a[2] = {nx + s, pos[1] - 0.45f};
        float b[2] = {nx + s, pos[1] + 0.45f};
        if(!player_face_blocked(a, b, nz, m, -1.36f)) {
            pos[0] = nx;
        } else if(can_climb && !player_face_blocked(a, b, nz, 0.35f, -2.36f)) {
            pos[0] = nx;
            climb = true;
        } else {
            v[0] = 0.0f;
        }
    }

    s = v[1] < 0.0f ? -0.45f : 0.45f;
    {
        float a[2] = {pos[0] - 0.45f, ny + s};
        float b[2] = {pos[0] + 0.45f, ny + s};
        if(!player_face_blocked(a, b, nz, m, -1.36f)) {
            pos[1] = ny;
        } else if(can_climb && !climb) {
            if(!player_face_blocked(a, b, nz, 0.35f, -2.36f)) {
                pos[1] = ny;
                climb = true;
            } else {
                v[1] = 0.0f;
            }
        } else if(!climb) {
            v[1] = 0.0f;
        }
    }

    float h;
    if(climb) {
        v[0] *= 0.5f;
        v[1] *= 0.5f;
        p->last_climb_time = now;
        nz -= 1.0f;
        h = -1.35f;
    } else {
        nz += v[2] * k;
        h = v[2] < 0.0f ? -m : m; // moving up tests the head, else the feet
    }

    p->airborne = 1;
    if(!player_corners_solid(pos[0], pos[1], nz + h)) {
        pos[2] = nz - offset;
    } else {
        if(v[2] >= 0.0f) {
            p->airborne = 0;
            p->wade = pos[2] > 61.0f;
        }
        v[2] = 0.0f;
    }

    p->eye[0] = pos[0];
    p->eye[1] = pos[1];
    p->eye[2] = pos[2];
    // The view dips after a step-up and comes back within 0.25 s.
    if(now - p->last_climb_time < 0.25f && !crouch)
        p->eye[2] += (p->last_climb_time - now + 0.25f) * 4.0f;
}

// A sound of the physics step at the player's position (wire coordinates).
static void player_sound_at(int kind, Sound* sound, const float* wire_pos) {
    sound_create(nullptr, kind, sound, wire_pos[0], 63.0f - wire_pos[2], wire_pos[1]);
}

static Sound* const player_footsteps[4] = {&sound_footstep1, &sound_footstep2, &sound_footstep3,
                                           &sound_footstep4};
static Sound* const player_wade_steps[4] = {&sound_wade1, &sound_wade2, &sound_wade3, &sound_wade4};

static void player_move_alive(Player* p, float dt, float now, int id) {
    // The local player hears his own steps at the listener in first person.
    int kind = (id == local_player_id && camera_mode == CAMERA_FIRST_PERSON) ? SOUND_LOCAL : SOUND_WORLD;
    wire_from_world_point(p->pos);
    wire_from_world_point(p->eye);
    wire_from_world_dir(p->velocity);
    wire_from_world_dir(p->orientation);

    float* v = p->velocity;
    const float* o = p->orientation;
    uint8_t keys = p->input_keys;

    if(p->jump) {
        player_sound_at(kind, p->wade ? &sound_waterjump : &sound_jump, p->pos);
        p->jump = 0;
        v[2] = -0.36f;
    }

    float f;
    if(p->airborne)
        f = 0.1f * dt;
    else if(keys & KEY_CROUCH)
        f = 0.3f * dt;
    else if(((p->input_buttons & BUTTON_SECONDARY) && p->held_item == TOOL_GUN) || (keys & KEY_SNEAK))
        f = 0.5f * dt;
    else
        f = (keys & KEY_SPRINT) ? dt * 1.3f : dt;
    if((keys & (KEY_FORWARD | KEY_BACKWARD)) && (keys & (KEY_LEFT | KEY_RIGHT)))
        f *= 0.70710677f;

    // Forward uses the unnormalised view: looking up or down walks slower.
    if(keys & KEY_FORWARD) {
        v[0] += o[0] * f;
        v[1] += o[1] * f;
    } else if(keys & KEY_BACKWARD) {
        v[0] -= o[0] * f;
        v[1] -= o[1] * f;
    }
    // Straight up or down there is no sideways direction to strafe along.
    float len = std::sqrt(o[0] * o[0] + o[1] * o[1]);
    if(len > 0.0f) {
        if(keys & KEY_LEFT) {
            v[0] += o[1] / len * f;
            v[1] -= o[0] / len * f;
        } else if(keys & KEY_RIGHT) {
            v[0] -= o[1] / len * f;
            v[1] += o[0] / len * f;
        }
    }

    v[2] = (v[2] + dt) / (dt + 1.0f);

    float friction = p->wade ? 1.0f + 6.0f * dt : p->airborne ? 1.0f + dt : 1.0f + 4.0f * dt;
    v[0] /= friction;
    v[1] /= friction;

    float fall_speed = v[2];
    player_clip_move(p, dt, now);

    if(v[2] == 0.0f && fall_speed > 0.24f) {
        v[0] *= 0.5f;
        v[1] *= 0.5f;
        Sound* landing = fall_speed > 0.58f ? &sound_fallhurt : p->wade ? &sound_waterland : &sound_land;
        player_sound_at(kind, landing, p->pos);
    }

    world_from_wire_point(p->pos);
    world_from_wire_point(p->eye);
    world_from_wire_dir(p->velocity);
    world_from_wire_dir(p->orientation);

    if(keys & (KEY_FORWARD | KEY_BACKWARD | KEY_LEFT | KEY_RIGHT)) {
        float period = (keys & KEY_SPRINT) ? 0.3846154f : 0.5f;
        float speed2 = p->velocity[0] * p->velocity[0] + p->velocity[2] * p->velocity[2];
        // At most one footstep per period, only walking upright on the ground.
        if(now - p->step_sound_time > period && !(keys & (KEY_CROUCH | KEY_SNEAK)) && !p->airborne
           && speed2 > 0.015625f) {
            Sound* step = (p->wade ? player_wade_steps : player_footsteps)[rand() % 4];
            SoundSource* playing = sound_create(nullptr, kind, step, p->pos[0], p->pos[1], p->pos[2]);
            playing->stick_to_player = id; // the step follows him while it plays
            p->step_sound_time = now;
        }
        if(now - p->walk_phase_time > period) {
            p->walk_phase_time = now;
            p->walk_phase = !p->walk_phase;
        }
    }
}

// A body keeps its death velocity, falls and bounces off whatever it touches.
static void player_move_dead(Player* p, float dt) {
    float* v = p->velocity;
    v[1] -= dt;
    float k = dt * 32.0f;
    AABB box = {};
    aabb_set_size(&box, 0.7f, 0.15f, 0.7f);
    aabb_set_center(&box, p->pos[0] + v[0] * k, p->pos[1] + v[1] * k, p->pos[2] + v[2] * k);
    if(aabb_intersection_terrain(&box, 0)) {
        v[0] *= 0.36f;
        v[1] *= -0.36f;
        v[2] *= 0.36f;
    } else {
        p->pos[0] += v[0] * k;
        p->pos[1] += v[1] * k;
        p->pos[2] += v[2] * k;
    }
}

static void player_move_step(Player* p, float dt, int id) {
    if(p->alive)
        player_move_alive(p, dt, window_now(), id);
    else
        player_move_dead(p, dt);
}

void player_move(Player* p, float dt, int id) {
    // A long frame (a stall, a map being decoded) is moved in short steps:
    // one long step could carry a falling player through the floor.
    while(dt > PLAYER_STEP_MAX) {
        player_move_step(p, PLAYER_STEP_MAX, id);
        dt -= PLAYER_STEP_MAX;
    }
    player_move_step(p, dt, id);
}

int player_uncrouch(Player* p) {
    float w[3] = {p->pos[0], p->pos[1], p->pos[2]};
    wire_from_world_point(w);
    float x = w[0], y = w[1], z = w[2];
    if(p->airborne) {
        // In the air the legs can simply extend downwards.
        if(!player_corners_solid(x, y, z + 2.25f))
            return 1;
        if(x - 0.45f < 0.0f || x - 0.45f > 511.0f)
            return 0;
    }
    if(!player_corners_solid(x, y, z - 1.35f)) {
        // Wire z up by 0.9 is world y up by 0.9.
        p->pos[1] += 0.9f;
        p->eye[1] += 0.9f;
        return 1;
    }
    return 0;
}

void player_update(float dt, int local_id) {
    camera_hit_part = -1;
    camera_hit_distance = 1024.0f;
    Ray ray = {{camera_x, camera_y, camera_z}, {0.0f, 0.0f, 0.0f}};
    camera_direction(&ray.direction[0], &ray.direction[1], &ray.direction[2]);

    float delay = player_interp_delay(net_updates_delay(), window_now());
    float keep = std::pow(0.9f, 60.0f * dt);
    float take = std::pow(0.1f, 60.0f * dt);
    for(int id = 0; id < PLAYERS_MAX; id++) {
        Player* p = &players[id];
        bool remote = p->connected && id != local_id;
        if(remote) {
            for(int i = 0; i < 3; i++)
                p->orientation_smooth[i] = p->orientation_smooth[i] * keep + p->orientation[i] * take;
        }
        if(!(p->input_buttons & (BUTTON_PRIMARY | BUTTON_SECONDARY))) {
            p->spade_used = 0;
            if(p->spade_use_type == 1)
                p->spade_use_type = 0;
            else if(p->spade_use_type == 2)
                p->spade_use_time = 0.0f;
        }
        if(p->connected && p->alive && p->held_item == TOOL_SPADE &&
           (p->input_buttons & (BUTTON_PRIMARY | BUTTON_SECONDARY)))
            weapon_spade(p, id, local_id);
        if(!remote)
            continue;
        if(p->alive) {
            player_interp_apply(p, id, window_now(), delay);
            player_interp_trace(p, id, window_now());
        }

        float dx = p->pos[0] - camera_x;
        float dz = p->pos[2] - camera_z;
        bool visible = camera_cube_in_frustum(p->pos[0], p->pos[1], p->pos[2], 1.0f, 2.0f) != 0 &&
                       std::sqrt(dx * dx + dz * dz) <= settings.render_distance + 2.0f;
        if(visible) {
            int bits = player_render(p, id, &ray, 1);
            float dy = p->pos[1] - camera_y;
            float d2 = dx * dx + dy * dy + dz * dz;
            if(bits && d2 < camera_hit_distance * camera_hit_distance) {
                camera_hit_distance = std::sqrt(d2);
                camera_hit_player = id;
                camera_hit_part = hit_part_from_flags(bits);
            }
        }
        player_move(p, dt, id);
        if(p->alive && p->held_item == TOOL_GUN && (p->input_buttons & BUTTON_PRIMARY))
            weapon_simulate_shot(p, id, visible);
    }
}

int player_can_spectate(const Player* p, int local_id) {
    if(!p->connected)
        return 0;
    uint8_t local_team = players[local_id & (PLAYERS_MAX - 1)].team;
    if(local_team == TEAM_SPECTATOR)
        return p->team != TEAM_SPECTATOR;
    return p->team == local_team;
}

float player_eye_height(const Player* p) {
    return (p->input_keys & KEY_CROUCH) ? 1.05f : 1.1f;
}

int hit_part_from_flags(int bits) {
    if(bits & HIT_BIT_HEAD)
        return HITTYPE_HEAD;
    if(bits & HIT_BIT_TORSO)
        return HITTYPE_TORSO;
    if(bits & HIT_BIT_LEGS)
        return HITTYPE_LEGS;
    if(bits & HIT_BIT_ARMS)
        return HITTYPE_ARMS;
    return -1;
}

float hit_part_height(unsigned hit_type) {
    switch(hit_type) {
    case HITTYPE_HEAD: return 1.0f;
    case HITTYPE_ARMS: return 0.25f;
    case HITTYPE_LEGS: return -1.0f;
    default: return 0.0f;
    }
}
