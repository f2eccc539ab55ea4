// weapon.cpp -- the three guns and the spade, the local ammunition and counters
#include "weapon.h"

#include "network.h"
#include "player.h"

uint8_t local_ammo;
uint8_t local_ammo_reserve;
uint8_t local_reloading;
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
    float recoil_horizontal; // factor
    float view_kick;
    const char* shoot_sound;
    const char* reload_sound;
    const char* name;
};

// Indexed by weapon number: rifle, SMG, shotgun.
static const WeaponInfo weapons[3] = {
    {10, 50, 0.5f, 1, 0.006f, 50, 0.050000001f, 0.0001f, 0.3f, "wav/semishoot.wav",
     "wav/semireload.wav", "Rifle"},
    {30, 120, 0.1f, 1, 0.012f, 34, 0.0125f, 0.00005f, 0.125f, "wav/smgshoot.wav",
     "wav/smgreload.wav", "SMG"},
    {6, 48, 1.0f, 8, 0.024f, 20, 0.1f, 0.0002f, 0.75f, "wav/shotgunshoot.wav",
     "wav/shotgunreload.wav", "Shotgun"},
};

static const WeaponInfo* weapon_info(int weapon) {
    return weapon >= 0 && weapon < 3 ? &weapons[weapon] : nullptr;
}

int weapon_magazine(int weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->magazine : 0;
}

int weapon_reserve(int weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->reserve : 0;
}

float weapon_fire_delay(int weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->fire_delay : 0.0f;
}

int weapon_pellets(int weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->pellets : 0;
}

float weapon_spread(int weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->spread : 0.0f;
}

int weapon_block_damage(int weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->block_damage : 0;
}

float weapon_recoil_vertical(int weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->recoil_vertical : 0.0f;
}

float weapon_recoil_horizontal(int weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->recoil_horizontal : 0.0f;
}

float weapon_view_kick(int weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->view_kick : 0.0f;
}

const char* weapon_shoot_sound(int weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->shoot_sound : nullptr;
}

const char* weapon_reload_sound(int weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->reload_sound : nullptr;
}

const char* weapon_name(int weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->name : nullptr;
}

void weapon_reset_ammo() {
    int weapon = players[local_player_id].weapon;
    local_ammo = (uint8_t)weapon_magazine(weapon);
    local_ammo_reserve = (uint8_t)weapon_reserve(weapon);
    local_reloading = 0;
}
