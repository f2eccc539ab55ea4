// weapon.h -- the three guns and the spade, the local ammunition and counters
#pragma once

#include <cstdint>

// Local counters; game thread only.
extern uint8_t local_ammo;           // rounds in the local magazine
extern uint8_t local_ammo_reserve;   // local reserve rounds
extern uint8_t local_reloading;      // 1 while a reload runs
extern float local_reload_time;      // start of the reload, or of the current shell
extern float local_last_shot_time;   // window clock of the last local shot
extern uint8_t local_blocks;         // blocks carried, at most 50
extern uint8_t local_grenades;       // grenades carried
extern uint8_t last_fire_input_sent; // input_buttons last sent in a fire-input packet

// The weapon table; every accessor gives 0 (or none) outside 0..2.
int weapon_magazine(int weapon);
int weapon_reserve(int weapon);
float weapon_fire_delay(int weapon);
int weapon_pellets(int weapon);
float weapon_spread(int weapon);
int weapon_block_damage(int weapon);
float weapon_recoil_vertical(int weapon);
float weapon_recoil_horizontal(int weapon);
float weapon_view_kick(int weapon);
const char* weapon_shoot_sound(int weapon);  // none: nullptr
const char* weapon_reload_sound(int weapon); // none: nullptr
const char* weapon_name(int weapon);         // as in kill messages; none: nullptr

// Full magazine and reserve of the local player's weapon; no reload running.
void weapon_reset_ammo();
