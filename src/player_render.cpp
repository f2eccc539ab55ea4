// player_render.cpp -- places the body parts of a player, draws them and tests rays against them
#include "player_render.h"

#include <GL/glew.h>
#include <cmath>
#include <cstring>

#include "camera.h"
#include "font.h"
#include "gl_helpers.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "settings.h"
#include "weapon.h"
#include "window.h"

// Places a player's head, torso, legs, arms and held tool with one chain of matrices and uses it
// both to draw them and to test a ray, so what is seen and what can be hit agree. player_render
// drives this: it takes the smoothed view direction, anchors the parts at the eye position, and
// asks the helpers for walk swing, spade angles and view offset, all worked out from timers
// against window_now. The spade angles are globals overwritten by each call of
// player_spade_angles, so they describe the last player computed. player_render_view_model wraps
// the same call with its own projection shift and depth range.
float spade_angle_x, spade_angle_y;

// Triangle wave over one period t in 0..1: -1 at 0, 1 at 0.5, -1 at 1.
static float player_triangle(float t) {
    return t < 0.5f ? 4.0f * t - 1.0f : 3.0f - 4.0f * t;
}

// Floor rather than truncation keeps the result in 0..1 for negative input too: -0.25 gives 0.75.
static float player_fraction(float v) {
    return v - std::floor(v);
}

static bool player_crouching(const Player* p) {
    return (p->input_keys & KEY_CROUCH) != 0;
}

// Crouching wins over sprinting: with both keys held the player does not count as running.
static bool player_running(const Player* p) {
    return (p->input_keys & KEY_SPRINT) && !(p->input_keys & KEY_CROUCH);
}

// Compares addresses, so p must point into players[]; a copy of the local record would count as a
// remote player.
static bool player_is_local(const Player* p) {
    return p == &players[local_player_id];
}

static bool player_seen_in_first_person(const Player* p, int id) {
    if(id == local_player_id && p->alive && camera_mode == CAMERA_FIRST_PERSON)
        return true;
    return (camera_mode == CAMERA_FREE_FLIGHT || camera_mode == CAMERA_ORBIT) && camera_follow &&
           camera_follow_id == id;
}

// Turns the model's forward axis (+z) toward d; level drops the pitch.
static void player_face(const float d[3], bool level) {
    matrix_pointAt(d[0], level ? 0.0f : d[1], d[2]);
    matrix_rotate(90.0f, 0.0f, 1.0f, 0.0f);
}

// Draws the part under the current placement and tests the ray against it.
static int player_part(KV6Model* model, int team, const Ray* ray, int render, int bit) {
    if(render) {
        matrix_upload();
        kv6_render(model, team);
    }
    return ray && kv6_intersect(model, ray) ? bit : 0;
}

// Leg angles in degrees, in proportion to speed along and across the horizontal view. Moving
// forward at 0.25 with the phase at its end and walk_phase 1 gives 0.25 * 4 * 1 * 45 = 45 degrees
// about x.
void player_walk_swing(const Player* p, float* about_x, float* about_z) {
    *about_x = *about_z = 0.0f;
    float ax = p->orientation[0], az = p->orientation[2];
    float length = std::sqrt(ax * ax + az * az);
    // Looking straight up or down leaves no horizontal direction to divide by; the legs then hang
    // straight.
    if(length == 0.0f)
        return;
    ax /= length, az /= length;
    float vx = p->velocity[0], vz = p->velocity[2];
    float forward = vx * ax + vz * az;
    // Sideways speed along (-az, ax): the same as (vz - forward * az) / ax
    // wherever ax is not 0, and defined when the player faces along z.
    float wx = vx - forward * ax, wz = vz - forward * az;
    float side = (wz * ax - wx * az) * 4.0f;
    float period = (p->input_keys & KEY_SPRINT) ? 0.3846154f : 0.5f;
    // The phase stops at the end of its swing when the phase timer stands
    // still (no movement key), instead of growing without bound.
    float phase = std::fmin((window_now() - p->walk_phase_time) / period, 1.0f);
    float swing = 2.0f * phase - 1.0f;
    // walk_phase 1 runs from -1 to 1 and walk_phase 0 from 1 to -1, so a half swing starts at the
    // angle where the opposite one ended.
    if(p->walk_phase == 0)
        swing = -swing;
    *about_x = forward * 4.0f * swing * 45.0f;
    *about_z = side * swing * 45.0f;
}

// Sets both angles to 0 unless a swing is at most 0.2 s old or a dig at most 1 s old, so callers
// can apply them without a check.
void player_spade_angles(const Player* p) {
    spade_angle_x = spade_angle_y = 0.0f;
    float t = window_now() - p->spade_use_time;
    if(!((p->spade_use_type == 1 && t <= 0.2f) || (p->spade_use_type == 2 && t <= 1.0f)))
        return;
    // Seen from outside, the spade follows the held button and only tilts about x. With the
    // primary button, 0.1 s after the use gives fraction 0.25, triangle 0 and 30 degrees; the
    // secondary button runs five times slower.
    if(!player_is_local(p) || camera_mode != CAMERA_FIRST_PERSON) {
        float rate;
        if(p->input_buttons & BUTTON_PRIMARY)
            rate = 2.5f;
        else if(p->input_buttons & BUTTON_SECONDARY)
            rate = 0.5f;
        else
            return;
        spade_angle_x = (player_triangle(player_fraction(t * rate)) + 1.0f) * 0.5f * 60.0f;
        return;
    }
    if(p->spade_use_type == 1) {
        spade_angle_x = (1.0f - player_fraction(t * 5.0f)) * 90.0f;
    } else if(t <= 0.4f) {
        // First part of a dig: the blade tips down while turning sideways. At t = 0.2 the angles
        // are 30 and -11.25 degrees; from 0.4 to 0.7 s they are held at 60 and -22.5.
        spade_angle_x = 60.0f * player_fraction(2.5f * t);
        spade_angle_y = -t / 0.4f * 22.5f;
    } else if(t <= 0.7f) {
        spade_angle_x = 60.0f;
        spade_angle_y = -22.5f;
    } else {
        spade_angle_x = (1.0f - player_fraction((t - 0.7f) / 0.3f)) * 60.0f;
        spade_angle_y = (t - 0.7f) / 0.4f * 22.5f - 22.5f;
    }
}

// Shift of the tool in view space, where z points forward. It stays zero for remote players, for
// other cameras and for 0.5 s after an item use, while player_render plays the raising rotation
// instead.
void player_view_offset(const Player* p, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    float now = window_now();
    if(!player_is_local(p) || camera_mode != CAMERA_FIRST_PERSON || now - p->item_use_time < 0.5f)
        return;
    switch(p->held_item) {
    case TOOL_GUN: {
        float delay = weapon_fire_delay(p->weapon);
        float e = now - local_last_shot_time;
        // The kick is strongest right after the shot and fades linearly: halfway through the fire
        // delay half of it is left. The test e < delay also keeps a zero delay out of the
        // division.
        if(e < delay && local_ammo > 0)
            out[2] = -weapon_view_kick(p->weapon) * (delay - e) / delay;
        break;
    }
    case TOOL_SPADE: {
        float t = now - p->spade_use_time;
        if(p->spade_use_type != 2 || t > 1.0f)
            break;
        // Uses the 0.4 and 0.7 s marks of player_spade_angles: the spade pushes forward to 0.8
        // while its angles are held, then returns. Both t = 0.55 and t = 0.85 give 0.4. Change the
        // marks in both places together.
        if(t > 0.7f)
            out[2] = (0.3f - (t - 0.7f)) / 0.3f * 0.8f;
        else if(t > 0.4f)
            out[2] = (t - 0.4f) / 0.3f * 0.8f;
        break;
    }
    case TOOL_GRENADE:
        if(p->input_buttons & BUTTON_PRIMARY) {
            // The pull grows by 1.3 per second for as long as the button is held; there is no
            // upper limit here.
            float b = (now - p->primary_down_time) * 1.3f;
            out[0] = -b;
            out[1] = b;
        }
        break;
    }
}

// Leaves its rotations on the current matrix, so the caller must be inside a matrix_push.
static void player_spade_swing(const Player* p) {
    player_spade_angles(p);
    matrix_rotate(spade_angle_x, 1.0f, 0.0f, 0.0f);
    matrix_rotate(spade_angle_y, 0.0f, 1.0f, 0.0f);
}

// Spectators in free flight see who is who; the text faces the camera.
static void player_name_tag(const Player* p) {
    bool fog = glx_fog != 0;
    if(fog)
        glx_disable_sphericalfog();
    matrix_push();
    matrix_translate(p->pos[0], p->eye[1] + player_eye_height(p) + 1.25f, p->pos[2]);
    matrix_rotate(camera_rot_x / 3.1415f * 180.0f + 180.0f, 0.0f, 1.0f, 0.0f);
    matrix_rotate(camera_rot_y / -3.1415f * 180.0f + 90.0f, 1.0f, 0.0f, 0.0f);
    matrix_scale(0.010869565f);
    matrix_upload();
    float dx = p->pos[0] - camera_x, dz = p->pos[2] - camera_z;
    // The fog is off while the text is drawn, so its colour is mixed by hand: pure team colour at
    // the camera, pure fog colour from the render distance on.
    float f = std::fmin(std::sqrt(dx * dx + dz * dz) / settings.render_distance, 1.0f);
    const Team* team = &teams[p->team & 1];
    glColor3f(team->red / 255.0f * (1.0f - f) + fog_color[0] * f,
              team->green / 255.0f * (1.0f - f) + fog_color[1] * f,
              team->blue / 255.0f * (1.0f - f) + fog_color[2] * f);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    // Without the depth test the name shows through walls; it must be on again before the next
    // model is drawn.
    glDisable(GL_DEPTH_TEST);
    char name[sizeof p->name + 1]; // terminated even when the record is not
    memcpy(name, p->name, sizeof p->name);
    name[sizeof p->name] = 0;
    font_select(FONT_FIXEDSYS);
    font_centered(0.0f, 0.0f, 64.0f, name);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    matrix_pop();
    // Popping changes only the matrix stack; this upload gives GL the caller's matrix back.
    matrix_upload();
    if(fog)
        glx_enable_sphericalfog(camera_x, camera_z, fog_color);
}

static void player_render_dead(Player* p, const float d[3]) {
    float now = window_now();
    matrix_push();
    matrix_translate(p->pos[0], p->pos[1] + 0.25f, p->pos[2]);
    player_face(d, true);
    if(p->velocity[1] < 0.05f && p->pos[1] < 1.5f) {
        // Floating in the water layer.
        float wave = std::sin(now * 1.5f);
        // wave - 1 lies in -2..0, so the body bobs between its resting height and 0.3 below it,
        // never above, and tilts by up to 5 degrees.
        matrix_translate(0.0f, (wave - 1.0f) * 0.15f, 0.0f);
        matrix_rotate(wave * 5.0f, 1.0f, 0.0f, 0.0f);
    }
    matrix_upload();
    kv6_render(&model_playerdead, p->team);
    matrix_pop();
}

// Team number of the intel p carries in capture-the-flag, -1 for none.
static int player_carried_intel(int id) {
    if(gamemode != GAMEMODE_CTF)
        return -1;
    // The carrier is compared only when the flag bit of that intel is set; without the bit its
    // value is ignored.
    const ModeCTF* ctf = &gamemode_data.ctf;
    if((ctf->intel_flags & 1) && ctf->team_1_intel.carrier == id)
        return 0;
    if((ctf->intel_flags & 2) && ctf->team_2_intel.carrier == id)
        return 1;
    return -1;
}

// Returns the HIT_BIT_* of the parts the ray meets, several at once if they overlap along it. ray
// may be null, and render 0 only tests. Whoever is seen in first person gives 0, because no body
// part is placed then. A drawing pass of a living player also updates casing_pos and casing_dir.
int player_render(Player* p, int id, const Ray* ray, int render) {
    int bits = 0;
    float now = window_now();
    if(render) {
        kv6_set_light(map_block_of(p->pos[0]), map_block_of(p->pos[1]), map_block_of(p->pos[2]));
        if(camera_mode == CAMERA_FREE_FLIGHT && p->team != TEAM_SPECTATOR && !camera_follow)
            player_name_tag(p);
    }

    float d[3] = {p->orientation_smooth[0], p->orientation_smooth[1], p->orientation_smooth[2]};
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The smoothed view is not normalised and may be zero; the +x fallback avoids a division by
    // zero.
    if(length > 0.0f) {
        d[0] /= length, d[1] /= length, d[2] /= length;
    } else {
        d[0] = 1.0f, d[1] = 0.0f, d[2] = 0.0f;
    }

    if(!p->alive) {
        if(render)
            player_render_dead(p, d);
        return 0; // a body is never hit
    }

    bool crouch = player_crouching(p);
    bool first_person = player_seen_in_first_person(p, id);
    float anchor_height = id == local_player_id ? player_eye_height(p) : (crouch ? 0.8f : 0.85f);
    // Built on eye instead of pos, so the whole body follows the step-up dip.
    float anchor[3] = {p->eye[0], p->eye[1] + anchor_height, p->eye[2]};
    KV6Model* torso = crouch ? &model_playertorsoc : &model_playertorso;

    if(!first_person) {
        KV6Model* head = &model_playerhead;
        float o = std::sqrt(p->orientation[0] * p->orientation[0] + p->orientation[1] * p->orientation[1] +
                            p->orientation[2] * p->orientation[2]);
        matrix_push();
        matrix_translate(anchor[0], anchor[1], anchor[2]);
        // The length of orientation scales the head. For a unit vector o is 1 and this shift is 0;
        // for a longer one the head grows and is moved along with its pivot.
        matrix_translate(0.0f, (o * head->scale - head->scale) * head->zpiv, 0.0f);
        matrix_scale(o);
        player_face(d, false);
        bits |= player_part(head, p->team, ray, render, HIT_BIT_HEAD);
        matrix_pop();

        matrix_push();
        matrix_translate(anchor[0], anchor[1], anchor[2] - 0.01f);
        player_face(d, true);
        bits |= player_part(torso, p->team, ray, render, HIT_BIT_TORSO);
        matrix_pop();

        int intel_team = render ? player_carried_intel(id) : -1;
        if(intel_team >= 0) {
            const KV6Model* intel = &model_intel;
            float s = torso->scale, k = crouch ? 0.125f : 0.25f;
            matrix_push();
            matrix_translate(anchor[0], anchor[1], anchor[2]);
            // The view direction turned a quarter circle in the horizontal plane: facing (1, 0, 0)
            // gives (0, 0, 1).
            matrix_pointAt(-d[2], 0.0f, d[0]);
            matrix_translate(s * (torso->xsiz - intel->xsiz) * 0.5f,
                             -s * (torso->zpiv - torso->zsiz * 0.5f + intel->zsiz * k),
                             s * (torso->ypiv + intel->ypiv));
            // Sizes the intel by the torso's scale, which the offsets above also assume.
            matrix_scale(s / intel->scale);
            if(crouch)
                matrix_rotate(-45.0f, 1.0f, 0.0f, 0.0f);
            matrix_upload();
            kv6_render(&model_intel, intel_team);
            matrix_pop();
        }

        KV6Model* leg = crouch ? &model_playerlegc : &model_playerleg;
        // Model sizes are in voxels of 0.1 block here: a torso 9 voxels high puts the legs 0.9
        // below the anchor. Crouched, they sit higher and further back.
        float h = -torso->zsiz * 0.1f;
        float swing_x, swing_z;
        player_walk_swing(p, &swing_x, &swing_z);
        for(int side = 1; side >= -1; side -= 2) {
            matrix_push();
            matrix_translate(anchor[0], anchor[1], anchor[2]);
            player_face(d, true);
            // Lines up the outer side of each leg with the side of the torso: widths of 8 and 3
            // voxels give 0.4 - 0.15 = 0.25 to either side. The factor side also makes the legs
            // swing in opposite directions.
            matrix_translate(side * (torso->xsiz * 0.1f * 0.5f - leg->xsiz * 0.1f * 0.5f),
                             h * (crouch ? 0.6f : 1.0f), crouch ? h * 0.75f : 0.0f);
            matrix_rotate(side * swing_x, 1.0f, 0.0f, 0.0f);
            matrix_rotate(side * swing_z, 0.0f, 0.0f, 1.0f);
            bits |= player_part(leg, p->team, ray, render, HIT_BIT_LEGS);
            matrix_pop();
        }
    }

    matrix_push();
    matrix_translate(anchor[0], anchor[1], anchor[2]);
    if(first_person) {
        // Turning comes before shifting here, so the offsets follow the view, pitch included. In
        // the other branch the shift comes first and stays vertical however the player looks.
        player_face(d, false);
        matrix_translate(0.0f, -0.2f, -0.2f);
        float offset[3];
        player_view_offset(p, offset);
        float speed = std::sqrt(p->velocity[0] * p->velocity[0] + p->velocity[2] * p->velocity[2]);
        // One bob per second, scaled by horizontal speed: at 0.25 the tool moves 0.1 forward and
        // back, and it rests when the player stands.
        float bob = speed * 4.0f * player_triangle(player_fraction(now)) * 0.1f;
        matrix_translate(offset[0], offset[1], offset[2] + bob);
    } else {
        matrix_translate(0.0f, 0.1f * crouch - 0.2f, 0.0f);
        player_face(d, false);
    }
    if(player_running(p))
        matrix_rotate(45.0f, 1.0f, 0.0f, 0.0f);
    bool spade = p->held_item == TOOL_SPADE;
    // A followed player's spade swings here; the local one's, about its top, below.
    bool swing_here = spade && (!first_person || camera_mode != CAMERA_FIRST_PERSON);
    if(first_person && now - p->item_use_time < 0.5f)
        matrix_rotate(45.0f - (now - p->item_use_time) * 90.0f, 1.0f, 0.0f, 0.0f);
    // Has to come before the arms are placed, so that they swing with the spade and the ray meets
    // them where they are drawn.
    if(swing_here)
        player_spade_swing(p);
    if(!first_person)
        bits |= player_part(&model_playerarms, p->team, ray, render, HIT_BIT_ARMS);
    // A pure hit test ends here: the held tool is never a target, and the casing fields keep the
    // values of the last drawing.
    if(!render) {
        matrix_pop();
        return bits;
    }

    matrix_translate(-0.34f, 0.0f, 1.0f);
    if(spade && first_person && !swing_here && now - p->item_use_time >= 0.5f) {
        // Shifting by lift, rotating and shifting back moves the centre of the rotation away from
        // the model's origin without moving the spade at rest.
        float lift = (model_spade.zpiv - model_spade.zsiz) * 0.05f;
        matrix_translate(0.0f, lift, 0.0f);
        player_spade_swing(p);
        matrix_translate(0.0f, -lift, 0.0f);
    }
    matrix_upload();
    switch(p->held_item) {
    case TOOL_BLOCK:
        // model_block is shared by all players, so its colour has to be set before every draw.
        model_block.red = p->block_color[0] / 255.0f;
        model_block.green = p->block_color[1] / 255.0f;
        model_block.blue = p->block_color[2] / 255.0f;
        kv6_render(&model_block, p->team);
        break;
    case TOOL_SPADE:
        kv6_render(&model_spade, p->team);
        break;
    case TOOL_GUN:
        // The aiming view hides the gun in first person.
        if(!(first_person && (p->input_buttons & BUTTON_SECONDARY))) {
            KV6Model* guns[3] = {&model_semi, &model_smg, &model_shotgun};
            // Guards the array: any other weapon number draws no gun.
            if(p->weapon < 3)
                kv6_render(guns[p->weapon], p->team);
        }
        break;
    case TOOL_GRENADE:
        kv6_render(&model_grenade, p->team);
        break;
    }

    // Two points one unit apart along the tool's x axis. Taken through the current matrix, they
    // give the casing's position and, as their difference, its direction from ahead towards at.
    // This must happen before the pop, and it runs for every held item.
    float at[4] = {0.1f, 0.0f, -0.3f, 1.0f};
    float ahead[4] = {1.1f, 0.0f, -0.3f, 1.0f};
    matrix_vector(at);
    matrix_vector(ahead);
    for(int i = 0; i < 3; i++) {
        p->casing_pos[i] = at[i];
        p->casing_dir[i] = at[i] - ahead[i];
    }
    matrix_pop();
    return bits;
}

void player_render_view_model(Player* p, int id, bool in_front) {
    // Squeezes the model into the nearest 5 % of the depth range, so walls close to the camera do
    // not cut into it while its own parts still hide each other.
    if(in_front)
        glDepthRange(0.0, 0.05);
    matrix_select(matrix_projection);
    matrix_push();
    // Applied to the projection, this lowers the whole picture of the model by 0.25 and leaves the
    // model matrices, and the casing position taken from them, unchanged.
    matrix_translate(0.0f, -0.25f, 0.0f);
    matrix_upload_p();
    matrix_select(matrix_model);
    player_render(p, id, nullptr, 1);
    // The projection must be popped and uploaded again, and the model matrix selected last, or
    // later drawing would inherit the shift.
    matrix_select(matrix_projection);
    matrix_pop();
    matrix_upload_p();
    matrix_select(matrix_model);
    glDepthRange(0.0, 1.0);
}
