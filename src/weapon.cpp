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

// Any other weapon number reads this row: zeros and no sounds or name.
static const WeaponInfo no_weapon = {};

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

const char* weapon_shoot_sound(int weapon) {
    return weapon_info(weapon)->shoot_sound;
}

const char* weapon_reload_sound(int weapon) {
    return weapon_info(weapon)->reload_sound;
}

const char* weapon_name(int weapon) {
    return weapon_info(weapon)->name;
}

void weapon_reset_ammo() {
    int weapon = players[local_player_id].weapon;
    local_ammo = (uint8_t)weapon_magazine(weapon);
    local_ammo_reserve = (uint8_t)weapon_reserve(weapon);
    local_reloading = 0;
}
