// camera.cpp -- camera modes, the first-person controller, field of view and the view-ray tests
#include "camera.h"

#include <cmath>

#include "collision.h"
#include "hud.h"
#include "map.h"
#include "matrix.h"
#include "player.h"
#include "player_render.h"
#include "settings.h"
#include "window.h"

// Places the viewer each frame and answers what a ray from an eye meets. camera_apply picks one of
// four handlers by camera_mode, and the handler sets the shared position and velocity and builds
// the view in the current matrix. The angles camera_rot_x and camera_rot_y are the source of the
// view direction, except where the view is that of a followed player or the fixed overview. For
// aiming, camera_hit_fromplayer chooses eye and direction, camera_raycast walks the blocks, and
// camera_hit_masked weighs that block against the players.
float camera_x = 256.0f, camera_y = 60.0f, camera_z = 256.0f;
// Both angles are in radians: camera_rot_x is the heading around the vertical axis, camera_rot_y
// the tilt measured from straight up.
float camera_rot_x = 2.04f;
float camera_rot_y = 1.79f;
uint8_t camera_mode = CAMERA_FREE_FLIGHT;
float camera_fov = 70.0f;
float camera_speed = 32.0f;
float camera_size[2] = {0.8f, 0.8f};
// Blocks to move in one frame, with dt already multiplied in, not a speed. It lasts between frames
// so that free flight can glide to a stop.
float camera_movement_x = 0.0f, camera_movement_y = 0.0f, camera_movement_z = 0.0f;
float camera_velocity[3] = {0.0f, 0.0f, 0.0f};
// Orbit distance behind the player, negative when the camera sits in front. It carries over so
// that the distance can open gradually.
float camera_distance = 0.0f;
int camera_follow = 0;
int camera_follow_id = 0;

// The last camera_raycast result; the next call overwrites it.
static CameraBlock camera_ray_result;

void camera_direction(float* dx, float* dy, float* dz) {
    *dx = std::sin(camera_rot_x) * std::sin(camera_rot_y);
    *dy = std::cos(camera_rot_y);
    *dz = std::cos(camera_rot_x) * std::sin(camera_rot_y);
}

void camera_clamp_angles() {
    if(camera_rot_y < 0.005f)
        camera_rot_y = 0.005f;
    if(camera_rot_y > 3.14f)
        camera_rot_y = 3.14f;
    if(camera_rot_x > 6.283f)
        camera_rot_x -= 6.283f;
    if(camera_rot_x < 0.0f)
        camera_rot_x += 6.283f;
}

static void camera_look_along(float dx, float dy, float dz) {
    matrix_lookAt(camera_x, camera_y, camera_z, camera_x + dx, camera_y + dy, camera_z + dz, 0.0, 1.0, 0.0);
}

static bool camera_box_hits_terrain(float size_xz, float size_y, float x, float y, float z) {
    AABB box = {};
    aabb_set_size(&box, size_xz, size_y, size_xz);
    aabb_set_center(&box, x, y, z);
    return aabb_intersection_terrain(&box, 0);
}

// Leaves camera_follow_id where the search ended when nobody qualifies.
static void camera_find_followed(int local_id) {
    // The present target is tested before any step, so a valid one is kept. The count of 512 ends
    // the search when nobody qualifies.
    for(int i = 0; i < 512 && !player_can_spectate(&players[camera_follow_id], local_id); i++)
        camera_follow_id = (camera_follow_id + 1) % PLAYERS_MAX;
}

// Through the followed player's eyes; the camera angles stay as they are.
static void camera_following_view(const Player* q) {
    camera_x = q->eye[0];
    camera_y = q->eye[1] + player_eye_height(q);
    camera_z = q->eye[2];
    for(int i = 0; i < 3; i++)
        camera_velocity[i] = q->velocity[i];
    const float* s = q->orientation_smooth;
    float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    float dx, dy, dz;
    // A smoothed orientation of zero length has no direction, so the camera's own angles stand in
    // and nothing is divided by zero.
    if(len > 0.0f) {
        dx = s[0] / len, dy = s[1] / len, dz = s[2] / len;
    } else {
        camera_direction(&dx, &dy, &dz);
    }
    camera_look_along(dx, dy, dz);
}

static void camera_apply_overview(float, CameraLocal*) {
    camera_x = 256.0f;
    camera_y = 79.0f;
    camera_z = 256.0f;
    camera_velocity[0] = camera_velocity[1] = camera_velocity[2] = 0.0f;
    // The quarter turn about x makes the view look straight down on the map's centre. The
    // translation is the negated camera position, so the two sets of numbers must change together.
    matrix_rotate(90.0f, 1.0f, 0.0f, 0.0f);
    matrix_translate(-256.0f, -79.0f, -256.0f);
}

// A tool whose counter ran out is swapped for the next one down the row.
static void camera_swap_exhausted_tool(Player* p, CameraLocal* local, float now) {
    // The reserve counts too, so a gun that only needs reloading is not put away.
    bool gun_empty = local->ammo + local->ammo_reserve <= 0;
    bool changed = false;
    bool drop_gun = false;
    // The checks cascade within one call. With no grenades, ammunition or blocks left, the held
    // item goes from grenade to gun to block to spade, and last_tool ends as TOOL_BLOCK.
    if(p->held_item == TOOL_GRENADE && local->grenades == 0) {
        p->held_item = TOOL_GUN;
        local->last_tool = TOOL_GRENADE;
        changed = true;
        drop_gun = gun_empty;
    } else if(p->held_item == TOOL_GUN && gun_empty) {
        drop_gun = true;
    }
    if(drop_gun) {
        local->last_tool = TOOL_GUN;
        p->held_item = TOOL_BLOCK;
        changed = true;
        if(local->blocks <= 0) {
            local->last_tool = TOOL_BLOCK;
            p->held_item = TOOL_SPADE;
        }
    } else if(p->held_item == TOOL_BLOCK && local->blocks == 0) {
        local->last_tool = TOOL_BLOCK;
        p->held_item = TOOL_SPADE;
        changed = true;
    }
    if(changed) {
        p->item_disabled_time = now;
        p->items_show_time = now;
        p->items_show = 1;
    }
}

static void camera_read_keys(Player* p) {
    uint8_t keys = p->input_keys & KEY_CROUCH; // the crouch bit clears only on standing up
    if(window_binding_down(BINDING_MOVE_FORWARD))
        keys |= KEY_FORWARD;
    if(window_binding_down(BINDING_MOVE_BACKWARD))
        keys |= KEY_BACKWARD;
    if(window_binding_down(BINDING_MOVE_LEFT))
        keys |= KEY_LEFT;
    if(window_binding_down(BINDING_MOVE_RIGHT))
        keys |= KEY_RIGHT;
    bool crouch_held = window_binding_down(BINDING_CROUCH) != 0;
    // player_uncrouch is asked only when the player is crouched and the key is up. If it refuses,
    // the crouch bit stays and the question comes again next frame.
    if((keys & KEY_CROUCH) && !crouch_held && player_uncrouch(p))
        keys &= ~KEY_CROUCH;
    if(crouch_held)
        keys |= KEY_CROUCH;
    if(window_binding_down(BINDING_SPRINT))
        keys |= KEY_SPRINT;
    if(window_binding_down(BINDING_JUMP))
        keys |= KEY_JUMP;
    if(window_binding_down(BINDING_SNEAK))
        keys |= KEY_SNEAK;
    p->input_keys = keys;
    // The flag is only set here, never cleared, and only for a player on the ground.
    if(window_binding_down(BINDING_JUMP) && !p->airborne)
        p->jump = 1;
}

static void camera_apply_first_person(float dt, CameraLocal* local) {
    // The mask keeps the index inside the array, which relies on PLAYERS_MAX being a power of two.
    Player* p = &players[local->player_id & (PLAYERS_MAX - 1)];
    float now = window_now();
    p->connected = 1;
    p->alive = 1;

    camera_swap_exhausted_tool(p, local, now);

    bool typing = hud_text_mode != 0;
    if(!typing)
        camera_read_keys(p);

    camera_x = p->eye[0];
    camera_y = p->eye[1] + player_eye_height(p);
    camera_z = p->eye[2];

    // Sprinting renews the time every frame, so the 0.4 seconds start at release. Within them the
    // item display is opened, unless it is already showing.
    if(window_binding_down(BINDING_SPRINT)) {
        p->item_disabled_time = now;
    } else if(now - p->item_disabled_time < 0.4f && !p->items_show) {
        p->items_show_time = now;
        p->items_show = 1;
    }

    // Keys were not read while typing, so the old ones are cleared here; otherwise the player
    // would keep walking or firing.
    if(typing) {
        p->input_keys = 0;
        p->input_buttons = 0;
    } else {
        // While the gun is held the aiming bit belongs to the mouse handler.
        uint8_t buttons = p->input_buttons & BUTTON_SECONDARY;
        if(local->primary_held)
            buttons |= BUTTON_PRIMARY;
        // For any other tool the secondary bit simply follows the held button, replacing the value
        // carried over above.
        if(p->held_item != TOOL_GUN)
            buttons = (buttons & ~BUTTON_SECONDARY) | (local->secondary_held ? BUTTON_SECONDARY : 0);
        p->input_buttons = buttons;
    }

    float d[3];
    camera_direction(&d[0], &d[1], &d[2]);
    // The weights sum to 1 only at 60 frames per second.
    float k = dt * 60.0f;
    // At 60 frames per second this is 0.7 of the old vector plus 0.3 of the new. At 30 it is 0.49
    // plus 0.09, so the length shrinks, and orientation below therefore uses the normalised
    // vector.
    float keep = std::pow(0.7f, k);
    float take = std::pow(0.3f, k);
    float* s = p->orientation_smooth;
    for(int i = 0; i < 3; i++)
        s[i] = s[i] * keep + d[i] * take;
    float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // With zero length the previous orientation stays in force.
    if(len > 0.0f) {
        for(int i = 0; i < 3; i++)
            p->orientation[i] = s[i] / len;
    }

    for(int i = 0; i < 3; i++)
        camera_velocity[i] = p->velocity[i];
    // The view uses the raw angles, not the smoothed vector, so the picture follows at once while
    // the orientation trails behind.
    camera_look_along(d[0], d[1], d[2]);
}

static void camera_apply_free_flight(float dt, CameraLocal* local) {
    float d[3];
    camera_direction(&d[0], &d[1], &d[2]);
    float w[3] = {0.0f, 0.0f, 0.0f};
    // Forward follows the full view direction, so looking up also climbs. Forward wins when both
    // keys are held, as left and jump do in their pairs.
    if(window_binding_down(BINDING_MOVE_FORWARD)) {
        w[0] = d[0], w[1] = d[1], w[2] = d[2];
    } else if(window_binding_down(BINDING_MOVE_BACKWARD)) {
        w[0] = -d[0], w[1] = -d[1], w[2] = -d[2];
    }
    if(window_binding_down(BINDING_MOVE_LEFT)) {
        // A quarter turn added to the heading gives the sideways direction, which stays level
        // whatever the tilt.
        w[0] += std::sin(camera_rot_x + 1.57f);
        w[2] += std::cos(camera_rot_x + 1.57f);
    } else if(window_binding_down(BINDING_MOVE_RIGHT)) {
        w[0] += std::sin(camera_rot_x - 1.57f);
        w[2] += std::cos(camera_rot_x - 1.57f);
    }
    if(window_binding_down(BINDING_JUMP))
        w[1] += 1.0f;
    else if(window_binding_down(BINDING_CROUCH))
        w[1] -= 1.0f;

    // With no key held the movement of the last frame carries on.
    float len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if(len > 0.0f) {
        // Dividing by the length keeps diagonal flight as fast as straight flight. At speed 32 and
        // 60 frames per second a step is about 0.533 blocks.
        camera_movement_x = w[0] / len * camera_speed * dt;
        camera_movement_y = w[1] / len * camera_speed * dt;
        camera_movement_z = w[2] / len * camera_speed * dt;
    }

    // Only movements below one block per frame die away.
    float damping = std::pow(0.0025f, dt);
    // The factor leaves a quarter of a percent after one second. It also applies while a key is
    // held: a step of 0.533 at 60 frames per second becomes about 0.483.
    if(std::trunc(camera_movement_x) == 0.0f)
        camera_movement_x *= damping;
    if(std::trunc(camera_movement_y) == 0.0f)
        camera_movement_y *= damping;
    if(std::trunc(camera_movement_z) == 0.0f)
        camera_movement_z *= damping;

    // Each axis is tested alone, with the moves already accepted on the earlier axes included. A
    // wall thus cancels only the movement into it and the camera slides along. Height has a lower
    // bound but no upper one.
    float nx = camera_x + camera_movement_x;
    if(nx < 0.0f || nx > 512.0f || camera_box_hits_terrain(camera_size[0], camera_size[1], nx, camera_y, camera_z))
        camera_movement_x = 0.0f;
    nx = camera_x + camera_movement_x;
    float ny = camera_y + camera_movement_y;
    if(ny < 0.0f || camera_box_hits_terrain(camera_size[0], camera_size[1], nx, ny, camera_z))
        camera_movement_y = 0.0f;
    ny = camera_y + camera_movement_y;
    float nz = camera_z + camera_movement_z;
    if(nz < 0.0f || nz > 512.0f || camera_box_hits_terrain(camera_size[0], camera_size[1], nx, ny, nz))
        camera_movement_z = 0.0f;

    // The movement above was still updated but is not applied to the position while a living
    // player is followed. With a dead target, flight goes on as usual.
    if(camera_follow) {
        camera_find_followed(local->player_id);
        const Player* q = &players[camera_follow_id];
        if(q->alive) {
            camera_following_view(q);
            return;
        }
    }

    camera_x += camera_movement_x;
    camera_y += camera_movement_y;
    camera_z += camera_movement_z;
    camera_velocity[0] = camera_movement_x;
    camera_velocity[1] = camera_movement_y;
    camera_velocity[2] = camera_movement_z;
    camera_look_along(d[0], d[1], d[2]);
}

static void camera_apply_orbit(float dt, CameraLocal* local) {
    camera_find_followed(local->player_id);
    const Player* q = &players[camera_follow_id];
    float d[3];
    camera_direction(&d[0], &d[1], &d[2]);

    // The centre the camera circles is one block higher for a dead player.
    float c[3] = {q->pos[0], q->pos[1] + (q->alive ? 0.0f : 1.0f), q->pos[2]};
    float back = -1.0f, front = -1.0f; // -1: not found yet
    // Probes from 0 to 4.95 blocks in steps of 0.05, both ways along the view. back takes the
    // first blocked point and front the first free one, each less a margin of 0.1. A wall met at
    // 2.0 behind gives 1.9.
    for(int i = 0; i < 100; i++) {
        float r = i * 0.05f;
        if(back < 0.0f && camera_box_hits_terrain(0.4f, 0.4f, c[0] - r * d[0], c[1] - r * d[1], c[2] - r * d[2]))
            back = std::fmax(r - 0.1f, 0.0f);
        if(front < 0.0f && !camera_box_hits_terrain(0.4f, 0.4f, c[0] + r * d[0], c[1] + r * d[1], c[2] + r * d[2]))
            front = std::fmax(r - 0.1f, 0.0f);
    }
    // A head already inside a block puts the camera in front of the player.
    float distance;
    // No obstacle gives the full 5 blocks. A back of exactly 0 means the box is blocked at or
    // within 0.1 of the centre; if the first free point ahead is then at 0.6, the distance becomes
    // -0.5.
    if(back < 0.0f)
        distance = 5.0f;
    else if(back > 0.0f)
        distance = back;
    else
        distance = -(front < 0.0f ? 5.0f : front);

    // Opens at most 8 blocks per second, closes at once.
    if(camera_distance <= distance)
        distance = std::fmin(distance, camera_distance + 8.0f * dt);
    // Stored as the start of the next frame's opening: from 1.0 with 5.0 free, one frame at 60 per
    // second reaches about 1.13.
    camera_distance = distance;

    camera_x = c[0] - camera_distance * d[0];
    camera_y = c[1] - camera_distance * d[1];
    camera_z = c[2] - camera_distance * d[2];
    for(int i = 0; i < 3; i++)
        camera_velocity[i] = q->velocity[i];

    // Following a living player replaces the orbit position just computed with the view through
    // that player's eyes.
    if(camera_follow && q->alive)
        camera_following_view(q);
    else
        matrix_lookAt(camera_x, camera_y, camera_z, c[0], c[1], c[2], 0.0, 1.0, 0.0);
}

// Indexed by camera_mode; change with the CAMERA_* constants.
static void (*const camera_mode_apply[4])(float dt, CameraLocal* local) = {
    camera_apply_overview,
    camera_apply_first_person,
    camera_apply_free_flight,
    camera_apply_orbit,
};

void camera_apply(float dt, CameraLocal* local) {
    // A mode outside the table leaves position and matrix untouched.
    if(camera_mode < 4)
        camera_mode_apply[camera_mode](dt, local);
}

float camera_current_fov(int local_id) {
    // The player's choice; the held gun keeps camera_fov, so it stays in its place.
    float fov = settings.fov > 0 ? (float)settings.fov : camera_fov;
    // The player whose eyes are in use, or null in a view that belongs to nobody, which is never
    // narrowed.
    const Player* p = nullptr;
    if(camera_mode == CAMERA_FIRST_PERSON)
        p = &players[local_id & (PLAYERS_MAX - 1)];
    else if((camera_mode == CAMERA_FREE_FLIGHT || camera_mode == CAMERA_ORBIT) && camera_follow)
        p = &players[camera_follow_id & (PLAYERS_MAX - 1)];
    // Only a living player aiming the gun without sprinting gets the narrower view.
    if(!p || p->held_item != TOOL_GUN || !(p->input_buttons & BUTTON_SECONDARY) || (p->input_keys & KEY_SPRINT)
       || !p->alive)
        return fov;
    // Takes an angle in degrees and returns a smaller one: 70 becomes about 47.
    return fov * 2.0f * std::atan(0.5f * std::tan(fov / 180.0f * 3.1415f * 0.5f));
}

// Error terms compare parameters along the ray without dividing.
const CameraBlock* camera_raycast(int type, float x, float y, float z, float dx, float dy, float dz) {
    // Same answer as the first step below, but before any float-to-int
    // conversion that would overflow far away (or on NaN).
    if(!(x >= 0.0f && x < 512.0f && z >= 0.0f && z < 512.0f && y >= 0.0f && y < 1e6f))
        return nullptr;
    const float o[3] = {x, y, z};
    // The direction is scaled by 128, so a unit vector reaches 128 blocks.
    const float end[3] = {x + dx * 128.0f, y + dy * 128.0f, z + dz * 128.0f};
    int s[3], e[3], sign[3];
    float delta[3];
    for(int i = 0; i < 3; i++) {
        s[i] = (int)std::floor(o[i]);
        e[i] = (int)std::floor(end[i]);
        delta[i] = end[i] - o[i];
        if(delta[i] == 0.0f)
            delta[i] = 1.0f;
        sign[i] = e[i] > s[i] ? 1 : e[i] < s[i] ? -1 : 0;
    }
    // The distance to the next face on x divided by delta x says how far along the ray the face
    // lies. Multiplying by all three deltas removes the division. From 0.5 on each axis with
    // deltas 64, 32 and 16, the terms are 256, 512 and 1024, so x is crossed first.
    float ex = delta[1] * delta[2] * (s[0] + (e[0] > s[0]) - o[0]);
    float ey = delta[0] * delta[2] * (s[1] + (e[1] > s[1]) - o[1]);
    float ez = delta[0] * delta[1] * (s[2] + (e[2] > s[2]) - o[2]);
    // What one whole block adds to each term, in the same scale.
    float ix = delta[1] * delta[2] * sign[0];
    float iy = delta[0] * delta[2] * sign[1];
    float iz = delta[0] * delta[1] * sign[2];

    int c[3] = {s[0], s[1], s[2]};
    // The block visited before c. It equals c at the start, so a ray that begins in a solid block
    // reports that block as its own predecessor.
    int b[3] = {s[0], s[1], s[2]};
    // A 128-block segment visits at most 3 * 129 blocks; the cap only guards
    // against rounding that steps past the end block.
    for(int step = 0; step < 3 * 129 + 3; step++) {
        // Leaving by the sides or the bottom ends the search. There is no check at the top, since
        // a ray may start above the terrain and come down.
        if(c[0] < 0 || c[0] > 511 || c[2] < 0 || c[2] > 511 || c[1] < 0)
            return nullptr;
        bool solid = !map_isair(c[0], c[1], c[2]);
        // Yields the last air block before a solid one. A ray starting inside solid ground passes
        // on until it has gone through air.
        if(type == CAMERA_RAY_PLACE && solid && map_isair(b[0], b[1], b[2])) {
            camera_ray_result = {b[0], b[1], b[2], b[0], b[1], b[2]};
            return &camera_ray_result;
        }
        if(type == CAMERA_RAY_HIT && solid) {
            camera_ray_result = {c[0], c[1], c[2], b[0], b[1], b[2]};
            return &camera_ray_result;
        }
        b[0] = c[0], b[1] = c[1], b[2] = c[2];
        if(c[0] == e[0] && c[1] == e[1] && c[2] == e[2])
            return nullptr;

        int ax = std::abs((int)ex), ay = std::abs((int)ey), az = std::abs((int)ez);
        // The smallest term marks the nearest face. On a tie z goes before y and y before x, and
        // an axis with sign 0 is not stepped.
        if(sign[0] != 0 && (sign[1] == 0 || ax < ay) && (sign[2] == 0 || ax < az)) {
            c[0] += sign[0];
            ex += ix;
        } else if(sign[1] == 0 || (sign[2] != 0 && ay >= az)) {
            c[2] += sign[2];
            ez += iz;
        } else {
            c[1] += sign[1];
            ey += iy;
        }
    }
    return nullptr;
}

const CameraBlock* camera_raycast_view(int type) {
    float dx, dy, dz;
    camera_direction(&dx, &dy, &dz);
    return camera_raycast(type, camera_x, camera_y, camera_z, dx, dy, dz);
}

void camera_hit_masked(CameraHit* hit, int exclude_id, float x, float y, float z,
                       float dx, float dy, float dz, float range, int part_mask) {
    // When nothing is hit only these two fields are written, so type must be checked before the
    // others are read.
    hit->type = CAMERA_HIT_NONE;
    hit->distance = CAMERA_NO_HIT_DISTANCE;
    float range2 = range * range;

    const CameraBlock* block = camera_raycast(CAMERA_RAY_HIT, x, y, z, dx, dy, dz);
    if(block) {
        float bx = block->x - x, by = block->y - y, bz = block->z - z;
        // The range check ignores height, while the stored distance is squared and includes it. A
        // block corner 3 across and 4 up passes a range of 4 and stores 25.
        if(bx * bx + bz * bz <= range2) {
            hit->type = CAMERA_HIT_BLOCK;
            hit->x = (float)block->x;
            hit->y = (float)block->y;
            hit->z = (float)block->z;
            hit->prev_x = block->prev_x;
            hit->prev_y = block->prev_y;
            hit->prev_z = block->prev_z;
            hit->distance = bx * bx + by * by + bz * bz;
        }
    }

    Ray ray = {{x, y, z}, {dx, dy, dz}};
    float best = 1e10f;
    int best_id = -1;
    int best_bits = 0;
    float* selected = matrix_current; // body parts are placed from an identity model matrix
    // The selected matrix and the model matrix are both put back after the loop, so the loop must
    // not return early.
    matrix_select(matrix_model);
    matrix_push();
    matrix_identity();
    for(int id = 0; id < PLAYERS_MAX; id++) {
        Player* q = &players[id];
        if(!q->connected || !q->alive || id == exclude_id)
            continue;
        float px = q->pos[0] - x, py = q->pos[1] - y, pz = q->pos[2] - z;
        float horizontal2 = px * px + pz * pz;
        if(horizontal2 >= range2)
            continue;
        float length = std::sqrt(horizontal2 + py * py);
        // A player exactly at the ray's origin has no direction to compare and would cause a
        // division by zero.
        if(length == 0.0f)
            continue;
        // Rounding can push the cosine of a dead-centre target past 1.
        float cosine = std::fmax(-1.0f, std::fmin(1.0f, (dx * px + dy * py + dz * pz) / length));
        // Skips players more than about 45 degrees off the ray before the costlier test of body
        // parts. The cosine is only right for a unit direction.
        if(std::acos(cosine) >= 0.785375f)
            continue;
        int bits = player_render(q, id, &ray, 0);
        int masked = bits & part_mask;
        if(masked && horizontal2 < best) {
            // The distance is taken to the height of the struck part, not to the player's
            // position.
            float a = hit_part_height((unsigned)hit_part_from_flags(masked));
            best = px * px + (py + a) * (py + a) + pz * pz;
            best_id = id;
            // Keeps every part that was struck, also those outside part_mask; the mask only
            // decides whether the player counts.
            best_bits = bits;
        }
    }
    matrix_pop();
    matrix_select(selected);
    // Both distances are squared, and at equal distance the block wins, so a player behind a wall
    // is not hit.
    if(best_id >= 0 && best <= range2 && best < hit->distance) {
        const Player* q = &players[best_id];
        hit->type = CAMERA_HIT_PLAYER;
        hit->x = q->pos[0];
        hit->y = q->pos[1];
        hit->z = q->pos[2];
        hit->distance = best;
        hit->player = (uint8_t)best_id;
        hit->parts = (uint8_t)best_bits;
    }
}

void camera_hit(CameraHit* hit, int exclude_id, float x, float y, float z,
                float dx, float dy, float dz, float range) {
    // 255 lets all eight part bits count.
    camera_hit_masked(hit, exclude_id, x, y, z, dx, dy, dz, range, 255);
}

void camera_hit_fromplayer(CameraHit* hit, int player_id, float range, int local_id) {
    player_id &= PLAYERS_MAX - 1;
    const Player* p = &players[player_id];
    float dx, dy, dz;
    // The local player aims by the camera's angles, because the stored orientation lags behind
    // them through smoothing. Other players have only their orientation.
    if(player_id == (local_id & (PLAYERS_MAX - 1))) {
        camera_direction(&dx, &dy, &dz);
    } else {
        dx = p->orientation[0], dy = p->orientation[1], dz = p->orientation[2];
    }
    // The shooter's own id is passed as the one to exclude, since the ray starts inside that
    // player.
    camera_hit(hit, player_id, p->eye[0], p->eye[1] + player_eye_height(p), p->eye[2], dx, dy, dz, range);
}
