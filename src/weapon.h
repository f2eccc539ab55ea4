// weapon.h -- the three guns and the spade, the local ammunition and counters
#pragma once

#include <cstdint>

struct KV6Model;
struct Player;
struct Sound;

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
Sound* weapon_shoot_sound(int weapon);         // none: nullptr
Sound* weapon_reload_sound(int weapon);        // none: nullptr
KV6Model* weapon_tracer_model(int weapon);     // none: nullptr
KV6Model* weapon_casing_model(int weapon);     // none: nullptr
const char* weapon_name(int weapon);           // as in kill messages; none: nullptr

// Full magazine and reserve of the local player's weapon; no reload running.
void weapon_reset_ammo();
// Starts a reload when there is room in the magazine and rounds in reserve;
// the rounds move as weapon_update sees the time pass.
void weapon_reload();
// Fire pressed during a shotgun reload: the reload stops and the gun is ready.
void weapon_reload_cancel();
// Once per first-person frame: reload progress, then firing while the
// trigger is held.
void weapon_update();
// One local shot: every pellet's hit, reports, tracer, then recoil, sound, casing.
void weapon_shoot();
// Scatters a shot direction by the weapon's spread (halved when aiming, and
// for the rifle and SMG when crouching); not normalised afterwards.
void weapon_spread_apply(const Player* p, float direction[3]);
// Another player's shot while his trigger is held, for its look and sound
// only; visible: he was drawn this frame, so his casing point is current.
void weapon_simulate_shot(Player* p, int id, bool visible);
// Spade swing (primary) and dig (secondary) of a player holding the spade
// with a button down; reports go out for the local player only.
void weapon_spade(Player* p, int id, int local_id);
