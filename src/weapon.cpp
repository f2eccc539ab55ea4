// weapon.cpp -- the three guns and the spade, the local ammunition and counters
#include "weapon.h"

#include <algorithm>
#include <cmath>

#include "camera.h"
#include "hud.h"
#include "map.h"
#include "map_physics.h"
#include "model.h"
#include "network.h"
#include "network_link.h"
#include "network_blocks.h"
#include "network_packets.h"
#include "particle.h"
#include "player.h"
#include "random.h"
#include "sound.h"
#include "tracer.h"
#include "window.h"

// These counters track the local player only; shots simulated for a player in weapon_simulate_shot
// draw on that player's own ammo field instead.
uint8_t local_ammo;
uint8_t local_ammo_reserve;
uint8_t local_reloading;
// Window-clock time at which the running reload began; the shotgun moves it forward after each
// shell, so there it marks the current shell's start.
float local_reload_time;
float local_last_shot_time;
uint8_t local_blocks;
uint8_t local_grenades;
uint8_t last_fire_input_sent;

struct WeaponInfo {
    int magazine;
    int reserve;
    float fire_delay;   // seconds between shots
    int pellets;
    float spread;
    int block_damage;   // per pellet
    float recoil_vertical;   // radians
    // Multiplied in weapon_recoil by a value between -255.5 and 255.5, so the rifle's 0.0001 gives
    // at most about 0.026 radians before the stance factors.
    float recoil_horizontal; // factor
    float view_kick;
    Sound* shoot_sound;
    Sound* reload_sound;
    KV6Model* tracer_model;
    KV6Model* casing_model;
    const char* name;
};

// Indexed by weapon number: rifle, SMG, shotgun.
static const WeaponInfo weapons[3] = {
    {10, 50, 0.5f, 1, 0.006f, 50, 0.050000001f, 0.0001f, 0.3f, &sound_semishoot, &sound_semireload,
     &model_semitracer, &model_semicasing, "Rifle"},
    {30, 120, 0.1f, 1, 0.012f, 34, 0.0125f, 0.00005f, 0.125f, &sound_smgshoot, &sound_smgreload,
     &model_smgtracer, &model_smgcasing, "SMG"},
    {6, 48, 1.0f, 8, 0.024f, 20, 0.1f, 0.0002f, 0.75f, &sound_shotgunshoot, &sound_shotgunreload,
     &model_shotguntracer, &model_shotguncasing, "Shotgun"},
};

// Any other weapon number reads this row: zeros and no sounds or name.
static const WeaponInfo no_weapon = {};

// Never returns null, so the accessors below dereference it unchecked. A number outside 0 to 2
// yields zero figures and null sounds, models and name.
static const WeaponInfo* weapon_info(int weapon) {
    return weapon >= 0 && weapon < 3 ? &weapons[weapon] : &no_weapon;
}

int weapon_magazine(int weapon) {
    return weapon_info(weapon)->magazine;
}

int weapon_reserve(int weapon) {
    return weapon_info(weapon)->reserve;
}

float weapon_fire_delay(int weapon) {
    return weapon_info(weapon)->fire_delay;
}

int weapon_pellets(int weapon) {
    return weapon_info(weapon)->pellets;
}

float weapon_spread(int weapon) {
    return weapon_info(weapon)->spread;
}

int weapon_block_damage(int weapon) {
    return weapon_info(weapon)->block_damage;
}

float weapon_recoil_vertical(int weapon) {
    return weapon_info(weapon)->recoil_vertical;
}

float weapon_recoil_horizontal(int weapon) {
    return weapon_info(weapon)->recoil_horizontal;
}

float weapon_view_kick(int weapon) {
    return weapon_info(weapon)->view_kick;
}

Sound* weapon_shoot_sound(int weapon) {
    return weapon_info(weapon)->shoot_sound;
}

Sound* weapon_reload_sound(int weapon) {
    return weapon_info(weapon)->reload_sound;
}

KV6Model* weapon_tracer_model(int weapon) {
    return weapon_info(weapon)->tracer_model;
}

KV6Model* weapon_casing_model(int weapon) {
    return weapon_info(weapon)->casing_model;
}

const char* weapon_name(int weapon) {
    return weapon_info(weapon)->name;
}

// Reads the weapon from the local player's entry, so that must be set first. A running reload is
// dropped without moving any rounds. The table's largest figure, 120, fits the 8-bit counters.
void weapon_reset_ammo() {
    int weapon = players[local_player_id].weapon;
    local_ammo = (uint8_t)weapon_magazine(weapon);
    local_ammo_reserve = (uint8_t)weapon_reserve(weapon);
    local_reloading = 0;
}

// Reload timings, seconds.
static const float RELOAD_MAGAZINE_TIME = 2.5f;
// Time for one shell, not the whole gun: an empty shotgun needs six steps, about 3 seconds, to
// fill.
static const float RELOAD_SHELL_TIME = 0.5f;
// The gun stays lowered this long after a tool switch, a sprint or a reload step.
static const float WEAPON_LOCKOUT = 0.5f;
static const float SHOT_RANGE = 128.0f;
static const float SPADE_RANGE = 4.0f;
static const float SPADE_SWING_INTERVAL = 0.2f;
static const float SPADE_DIG_INTERVAL = 1.0f;
static const float ITEM_COOLDOWN = 0.5f; // after a block placement or a grenade throw
static const int SPADE_BLOCK_DAMAGE = 50;
static const uint32_t BLOOD_COLOUR = 0x0000FF;
static const uint8_t HIT_MELEE = 4; // hit packet kind of a spade blow

// A weapon number outside the table has a null sound, which is skipped here.
static void weapon_sound_local(Sound* s) {
    if(s)
        sound_create(nullptr, SOUND_LOCAL, s, 0.0f, 0.0f, 0.0f);
}

static void weapon_sound_at_block(const CameraHit* hit) {
    sound_create(nullptr, SOUND_WORLD, &sound_hitground, hit->x + 0.5f, hit->y + 0.5f, hit->z + 0.5f);
}

// Chips of the block's colour from the face that was hit.
static void weapon_block_debris(const CameraHit* hit) {
    // The colour comes from the block that was hit, but the chips start at the centre of the cell
    // in prev_x, prev_y and prev_z, so they don't appear inside the block.
    uint32_t colour = map_get((int)hit->x, (int)hit->y, (int)hit->z);
    particle_create(colour, hit->prev_x + 0.5f, hit->prev_y + 0.5f, hit->prev_z + 0.5f, 2.5f, 1.0f, 4, 0.1f,
                    0.25f);
}

static void weapon_blood(int victim, int hit_type) {
    const Player* v = &players[victim];
    particle_create(BLOOD_COLOUR, v->eye[0], v->eye[1] + hit_part_height((unsigned)hit_type), v->eye[2], 3.5f, 1.0f,
                    8, 0.1f, 0.4f);
}

// A bullet on a player: the whack of a head shot or the thud of a body hit,
// and blood. Returns the hit type.
static int weapon_bullet_on_player(const CameraHit* hit) {
    // The result can be negative when no part is recognised; the thud and blood still follow, and
    // weapon_shoot checks the value before reporting a hit.
    int hit_type = hit_part_from_flags(hit->parts);
    sound_on_player(SOUND_WORLD, hit_type == HITTYPE_HEAD ? &sound_whack : &sound_hitplayer, hit->player);
    weapon_blood(hit->player, hit_type);
    return hit_type;
}

// Offsets each axis separately by the difference of two random numbers, which centres the error on
// zero. A crouched, aiming rifle gets 0.006 * 0.5 * 0.5 = 0.0015 as its scale, while the shotgun
// gains from aiming only. The direction is not normalised again afterwards.
void weapon_spread_apply(const Player* p, float direction[3]) {
    float spread = weapon_spread(p->weapon);
    float aim = (p->input_buttons & BUTTON_SECONDARY) ? 0.5f : 1.0f;
    bool steadied = (p->input_keys & KEY_CROUCH) && p->weapon != WEAPON_SHOTGUN;
    float crouch = steadied ? 0.5f : 1.0f;
    for(int i = 0; i < 3; i++) {
        // Two separate statements fix the order of the draws; within one expression the compiler
        // could choose either order, and the same random sequence could then give a different
        // spread.
        int r1 = main_random();
        int r2 = main_random();
        direction[i] += (float)(r1 - r2) / 16383.0f * spread * aim * crouch;
    }
}

// Only starts the reload: the rounds move later, in weapon_reload_progress. An empty reserve or a
// reload already running leaves everything untouched.
void weapon_reload() {
    if(local_ammo_reserve == 0 || local_reloading)
        return;
    int weapon = players[local_player_id].weapon;
    int magazine = weapon_magazine(weapon);
    // The smallest of magazine size, reserve and free room. A rifle with 3 loaded and 50 in
    // reserve gets min(10, 50, 7) = 7; a full magazine gives 0 and no reload starts.
    int n = std::min({magazine, (int)local_ammo_reserve, magazine - (int)local_ammo});
    if(n < 1)
        return;
    local_reload_time = window_now();
    local_reloading = 1;
    weapon_sound_local(weapon_reload_sound(weapon));
    net_send_reload();
}

// Only the shotgun can break off a reload, because its shells are loaded one at a time and those
// already in stay. The other guns must run the full time.
void weapon_reload_cancel() {
    Player* local = &players[local_player_id];
    if(!local_reloading || local->weapon != WEAPON_SHOTGUN)
        return;
    local_reloading = 0;
    local->items_show = 0;
    local->item_use_time = 0.0f;
    // Zeroing the times ends the lockout that weapon_update renews during a reload, so the gun
    // need not wait another half second before firing.
    local->item_disabled_time = 0.0f;
}

// One step of a running reload.
static void weapon_reload_progress(int weapon, float now) {
    int magazine = weapon_magazine(weapon);
    if(weapon == WEAPON_SHOTGUN) {
        if(now - local_reload_time < RELOAD_SHELL_TIME)
            return;
        // The server may have changed the counters meanwhile: never more
        // shells than fit, never from an empty reserve.
        if(local_ammo_reserve > 0 && local_ammo < magazine) {
            local_ammo++;
            local_ammo_reserve--;
        }
        // Tested after the shell went in, so the last one ends the reload in the same step. From 4
        // loaded and 48 in reserve, the first step gives 5 and 47 and restarts the timer, the
        // second gives 6 and 46 and cocks the gun.
        if(local_ammo >= magazine || local_ammo_reserve == 0) {
            local_reloading = 0;
            weapon_sound_local(&sound_cock);
        } else {
            local_reload_time = now;
            weapon_sound_local(&sound_shotgunreload);
        }
        return;
    }
    if(now - local_reload_time < RELOAD_MAGAZINE_TIME)
        return;
    local_reloading = 0;
    // Worked out again rather than kept from weapon_reload, since the counters may have changed in
    // between; the lower bound of 0 stops a negative amount. An SMG with 12 loaded and 10 in
    // reserve takes min(30, 10, 18) = 10, ending at 22 and 0.
    int n = std::max(0, std::min({magazine, (int)local_ammo_reserve, magazine - (int)local_ammo}));
    local_ammo = (uint8_t)(local_ammo + n);
    local_ammo_reserve = (uint8_t)(local_ammo_reserve - n);
}

// Advances a running reload or else fires while the primary button is held, never both in one
// call. Holding the button therefore repeats shots at the weapon's own delay.
void weapon_update() {
    Player* local = &players[local_player_id];
    float now = window_now();
    if(local_reloading) {
        weapon_reload_progress(local->weapon, now);
        // The gun is lowered while reloading and in the frame the reload ends.
        if(local->held_item == TOOL_GUN) {
            // Renewed on each update of the reload, so the lockout counts from its end: a rifle
            // fires again no sooner than 2.5 + 0.5 = 3 seconds after the reload began.
            local->item_disabled_time = now;
            local->items_show_time = now;
            local->items_show = 1;
        }
        return;
    }
    if(hud_selection_menu || now - local->item_disabled_time < WEAPON_LOCKOUT ||
       !(local->input_buttons & BUTTON_PRIMARY) || local->held_item != TOOL_GUN || local_ammo == 0)
        return;
    if(now - local_last_shot_time >= weapon_fire_delay(local->weapon)) {
        // weapon_shoot does not touch the ammunition or the shot time; both are settled here. The
        // test for zero keeps the unsigned counter from wrapping to 255.
        weapon_shoot();
        if(local_ammo > 0)
            local_ammo--;
        local_last_shot_time = now;
    }
}

// The view kicks up, and sideways by a clock-driven amount; walking and
// flying make it worse, crouching on the ground better.
static void weapon_recoil(const Player* local) {
    int weapon = local->weapon;
    long long ms = (long long)(window_now() * 1000.0f);
    // The remainder runs from 0 to 511, and the sign flip in every other half second joins the
    // ramps into a triangle wave of 1024 ms. At 1100 ms it is 76 - 255.5 = -179.5, flipped to
    // 179.5, or 0.01795 radians for the rifle.
    float h = ((float)(ms % 512) - 255.5f) * weapon_recoil_horizontal(weapon);
    if(ms % 1024 < 512)
        h = -h;
    float v = weapon_recoil_vertical(weapon);
    const uint8_t moving = KEY_FORWARD | KEY_BACKWARD | KEY_LEFT | KEY_RIGHT;
    // Aiming spares the player the walking penalty but not the one for being airborne. Without
    // aiming the two multiply: a rifle fired while moving in the air kicks up 0.05 * 4 = 0.2
    // radians.
    if((local->input_keys & moving) && !(local->input_buttons & BUTTON_SECONDARY)) {
        h *= 2.0f;
        v *= 2.0f;
    }
    if(local->airborne) {
        h *= 2.0f;
        v *= 2.0f;
    } else if(local->input_keys & KEY_CROUCH) {
        h *= 0.5f;
        v *= 0.5f;
    }
    // The vertical part of the view scales the sideways kick by sqrt(1 - oy^4): 0.5 still leaves
    // about 0.97 of it, 1 leaves none. The fmax keeps rounding from handing sqrt a negative
    // number.
    float oy = local->orientation[1];
    // Looking straight up or down there is no sideways kick.
    camera_rot_x += std::sqrt(std::fmax(0.0f, 1.0f - oy * oy * oy * oy)) * h;
    // The kick can carry the angle past its limit, so the clamp has to come after both changes.
    camera_rot_y -= v;
    camera_clamp_angles();
}

// Fires unconditionally; weapon_update has already checked ammunition, delay and lockout. Each
// pellet is traced, reported and given a tracer by itself, while recoil, sound and casing happen
// once per shot.
void weapon_shoot() {
    Player* local = &players[local_player_id];
    int weapon = local->weapon;
    float origin[3] = {local->eye[0], local->eye[1] + player_eye_height(local), local->eye[2]};
    int pellets = weapon_pellets(weapon);
    for(int pellet = 0; pellet < pellets; pellet++) {
        // A fresh copy for each pellet, so the spread of one does not add to the next and the
        // player's own orientation stays exact.
        float d[3] = {local->orientation[0], local->orientation[1], local->orientation[2]};
        weapon_spread_apply(local, d);
        CameraHit hit;
        camera_hit(&hit, local_player_id, origin[0], origin[1], origin[2], d[0], d[1], d[2], SHOT_RANGE);
        net_send_fire_input();
        // Sends the orientation without the spread, once per pellet and ahead of any hit or block
        // request that pellet causes.
        net_send_orientation(local->orientation);
        // A block in layer 0 takes no damage and sheds no chips. One in layer 1 is damaged, since
        // map_damage runs before the height test, but only sheds chips; from layer 2 up, a result
        // of 100 asks for its removal.
        if(hit.type == CAMERA_HIT_BLOCK && hit.y > 0.0f) {
            int x = (int)hit.x, y = (int)hit.y, z = (int)hit.z;
            // Blocks of the two lowest layers cannot be shot away.
            if(map_damage(x, y, z, weapon_block_damage(weapon)) == 100 && y > 1)
                net_block_request(BLOCK_ACTION_DESTROY, x, y, z, 0);
            else
                weapon_block_debris(&hit);
        } else if(hit.type == CAMERA_HIT_PLAYER) {
            int hit_type = weapon_bullet_on_player(&hit);
            if(hit_type >= 0)
                net_send_hit(hit.player, (uint8_t)hit_type);
        }
        tracer_add(weapon, origin[0], origin[1], origin[2], d[0] * 8.0f + local->velocity[0],
                   d[1] * 8.0f + local->velocity[1], d[2] * 8.0f + local->velocity[2]);
    }
    weapon_recoil(local);
    weapon_sound_local(weapon_shoot_sound(weapon));
    casing_create(local);
}

// Shows a shot without its consequences: sound, tracer, blood and chips, but no packets and no map
// damage. The player's own ammo and last shot time limit the rate.
void weapon_simulate_shot(Player* p, int id, bool visible) {
    float now = window_now();
    if(now - p->last_shot_time <= weapon_fire_delay(p->weapon) || p->ammo <= 0)
        return;
    p->ammo--;
    sound_on_player(SOUND_WORLD, weapon_shoot_sound(p->weapon), id);
    // One pellet is enough for the look, also for the shotgun.
    float d[3] = {p->orientation[0], p->orientation[1], p->orientation[2]};
    weapon_spread_apply(p, d);
    float origin[3] = {p->eye[0], p->eye[1] + player_eye_height(p), p->eye[2]};
    CameraHit hit;
    camera_hit(&hit, id, origin[0], origin[1], origin[2], d[0], d[1], d[2], SHOT_RANGE);
    tracer_add(p->weapon, origin[0], origin[1], origin[2], d[0] * 8.0f + p->velocity[0],
               d[1] * 8.0f + p->velocity[1], d[2] * 8.0f + p->velocity[2]);
    // Visibility decides only about the casing; the tracer and the impact effects appear either
    // way.
    if(visible)
        casing_create(p);
    if(hit.type == CAMERA_HIT_BLOCK && hit.y > 0.0f)
        weapon_block_debris(&hit);
    else if(hit.type == CAMERA_HIT_PLAYER)
        weapon_bullet_on_player(&hit);
    p->last_shot_time = now;
}

static void weapon_spade_swing(Player* p, int id, bool local, int local_id, float now) {
    CameraHit hit;
    camera_hit_fromplayer(&hit, id, SPADE_RANGE, local_id);
    // The bottom layer counts as a miss, so the swing is heard as a woosh instead of a block hit.
    if(hit.type == CAMERA_HIT_BLOCK && hit.y <= 0.0f)
        hit.type = CAMERA_HIT_NONE;
    if(hit.type == CAMERA_HIT_BLOCK) {
        weapon_sound_at_block(&hit);
        int x = (int)hit.x, y = (int)hit.y, z = (int)hit.z;
        // While the link is interrupted the server would not hear of it.
        bool held = local && net_link_interrupted(now);
        // The order of the tests matters: map_damage runs only for the local player on a working
        // link, so other players' swings and swings during an interruption leave the block's
        // damage alone and just shed chips.
        if(local && !held && map_damage(x, y, z, SPADE_BLOCK_DAMAGE) == 100 && y > 1) {
            net_block_request(BLOCK_ACTION_DESTROY, x, y, z, 1);
        } else {
            weapon_block_debris(&hit);
        }
    } else if(hit.type == CAMERA_HIT_PLAYER) {
        // Played on the player swinging the spade, unlike a bullet's sound, which is played on the
        // one hit. The part that was hit only sets the height of the blood.
        sound_on_player(SOUND_WORLD, &sound_whack, id);
        weapon_blood(hit.player, hit_part_from_flags(hit.parts));
        if(local)
            net_send_hit(hit.player, HIT_MELEE);
    } else {
        sound_on_player(SOUND_WORLD, &sound_woosh, id);
    }
    p->spade_use_type = 1;
    // The dig reads this same flag, so after a swing the next dig lands without a starting motion,
    // provided the flag is still set.
    p->spade_used = 1;
    p->spade_use_time = now;
}

static void weapon_spade_dig(Player* p, int id, bool local, int local_id, float now) {
    // The first press only starts the motion; the dig lands a second later.
    if(p->spade_used) {
        CameraHit hit;
        camera_hit_fromplayer(&hit, id, SPADE_RANGE, local_id);
        // Stricter than the swing: a block in either of the two lowest layers gives only the
        // woosh.
        if(hit.type == CAMERA_HIT_BLOCK && hit.y > 1.0f) {
            weapon_sound_at_block(&hit);
            // The sound of the dig plays for any player and also during an interruption; only the
            // request to the server is held back.
            if(local && !net_link_interrupted(now))
                net_block_request(BLOCK_ACTION_SPADE, (int)hit.x, (int)hit.y, (int)hit.z, 0);
        } else {
            sound_on_player(SOUND_WORLD, &sound_woosh, id);
        }
    }
    // Stamped whether or not the dig landed, so a held button digs again each time more than a
    // second has passed.
    p->spade_use_type = 2;
    p->spade_used = 1;
    p->spade_use_time = now;
}

void weapon_spade(Player* p, int id, int local_id) {
    float now = window_now();
    if(now - p->item_use_time < ITEM_COOLDOWN)
        return;
    bool local = id == local_id;
    // A swing sets spade_use_time to now, which makes the dig test below fail. With both buttons
    // held, the swings keep renewing that time and the dig does not get its turn.
    if((p->input_buttons & BUTTON_PRIMARY) && now - p->spade_use_time > SPADE_SWING_INTERVAL)
        weapon_spade_swing(p, id, local, local_id, now);
    if((p->input_buttons & BUTTON_SECONDARY) && now - p->spade_use_time > SPADE_DIG_INTERVAL)
        weapon_spade_dig(p, id, local, local_id, now);
}
