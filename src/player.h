// player.h -- the player table, movement physics and crouching
#pragma once

#include <cstdint>

#include "collision.h"

#define PLAYERS_MAX 256

enum { TEAM_1 = 0, TEAM_2 = 1, TEAM_SPECTATOR = 255 };
enum { WEAPON_RIFLE = 0, WEAPON_SMG = 1, WEAPON_SHOTGUN = 2 };
enum { TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_GUN = 2, TOOL_GRENADE = 3 };
enum { HITTYPE_TORSO = 0, HITTYPE_HEAD = 1, HITTYPE_ARMS = 2, HITTYPE_LEGS = 3 };

// Body-part bits of a hit test.
enum { HIT_BIT_TORSO = 1, HIT_BIT_HEAD = 2, HIT_BIT_ARMS = 4, HIT_BIT_LEGS = 8 };

// input_keys bits, in the order of the input packet.
enum {
    KEY_FORWARD = 0x01,
    KEY_BACKWARD = 0x02,
    KEY_LEFT = 0x04,
    KEY_RIGHT = 0x08,
    KEY_JUMP = 0x10,
    KEY_CROUCH = 0x20,
    KEY_SNEAK = 0x40,
    KEY_SPRINT = 0x80,
};
enum { BUTTON_PRIMARY = 0x01, BUTTON_SECONDARY = 0x02 };

// World coordinates unless said otherwise; times are window_now seconds.
struct Player {
    char name[20];                 // NUL-terminated, at most 19 characters
    float pos[3];                  // box reaches 0.45 above, 2.25 (crouched 1.35) below
    float orientation[3];          // unit view direction
    float orientation_smooth[3];   // smoothed view, not normalised
    float casing_pos[3];           // where a fired casing appears; set when the gun is drawn
    float casing_dir[3];
    float last_shot_time;          // remote players: last simulated shot
    int32_t ammo;                  // remote players' magazine
    int32_t ammo_reserve;
    float spade_use_time;
    uint8_t spade_used;            // 1 once a spade action happened while a button is held
    uint8_t spade_use_type;        // 0 none, 1 swing, 2 dig
    int32_t score;                 // kills
    uint8_t team;                  // TEAM_*
    uint8_t weapon;                // WEAPON_*
    uint8_t held_item;             // TOOL_*
    uint8_t alive;
    uint8_t connected;             // 1 while the slot is in use
    float item_use_time;           // last block placement or grenade throw
    float item_disabled_time;      // last tool switch, sprint, reload step or colour pick
    float items_show_time;
    uint8_t items_show;            // 1 while the HUD shows the tool row
    uint8_t block_color[4];        // red, green, blue, then a byte a colour pick zeroes
    uint8_t input_keys;            // KEY_* bits
    uint8_t input_buttons;         // BUTTON_* bits
    float primary_down_time;
    float secondary_down_time;
    uint8_t jump;                  // request; the next physics step jumps and clears it
    uint8_t airborne;
    uint8_t wade;                  // standing in the water layer
    float last_climb_time;
    float velocity[3];             // blocks per 1/32 s
    float eye[3];                  // pos after the last step, with the step-up dip
    float step_sound_time;
    float walk_phase_time;
    uint8_t walk_phase;            // limb swing direction
};

extern Player players[PLAYERS_MAX];

// Result of this frame's view ray against other players, for the HUD.
extern int camera_hit_player;     // player id
extern int camera_hit_part;       // HITTYPE_*, -1 none
extern float camera_hit_distance; // blocks

// Start-up and every new map: all slots reset, scores 0.
void player_init();
// Before a slot is filled: clears motion, input and flags; keeps the rest.
void player_reset(Player* p);

// Solid test of one point in wire coordinates (x, y horizontal, z down):
// outside the map horizontally or 64 below the top is solid, above is free.
bool player_clipbox(float x, float y, float z);
// Longest single physics step, seconds; longer frames are split.
constexpr float PLAYER_STEP_MAX = 0.05f;
// Physics of dt seconds, living or dead, in steps of at most PLAYER_STEP_MAX.
void player_move(Player* p, float dt, int id);
// Returns 1 when the player may stand up (and moves it up when needed), 0 when
// a ceiling or the map edge prevents it.
int player_uncrouch(Player* p);
// Every slot except the local one: smoothing, spade state, the view-ray test
// and the physics step. The local player is moved by the frame beforehand.
void player_update(float dt, int local_id);

// 0 for a free slot; whom the spectator and follow cameras may show.
int player_can_spectate(const Player* p, int local_id);
// Height above eye from which the player looks and shoots.
float player_eye_height(const Player* p);
// HITTYPE_* for body-part bits, head first; -1 for none.
int hit_part_from_flags(int bits);
// Height above eye at which a hit on that part shows.
float hit_part_height(unsigned hit_type);
