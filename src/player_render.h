// player_render.h -- the player figure, dead body, first-person view model, name tags and their ray test
#pragma once

#include "collision.h"
#include "player.h"

// Degrees; written by player_spade_angles and read right after.
extern float spade_angle_x, spade_angle_y;

// Places p's body parts under the current model matrix (world placement, so
// normally identity) and draws them (render 1) and/or tests ray (null for
// none) against each part. Returns HIT_BIT_* bits: 0 without a ray, for a
// dead body, and for a player seen in first person. Drawing also writes p's
// casing point. Drawing needs the GL context; the test alone does not.
int player_render(Player* p, int id, const Ray* ray, int render);
// The held item as its player sees it through his own eyes: drawn with the
// projection moved down by a quarter of the view, and in front of the world
// (depth range 0 to 0.05) when in_front. The live first-person view and a
// demo watched through the recording player's eyes both draw it so.
void player_render_view_model(Player* p, int id, bool in_front);

// Leg swing of a walking player, degrees about x and about z (first leg).
void player_walk_swing(const Player* p, float* about_x, float* about_z);
// Sets spade_angle_x and spade_angle_y for p's current spade action.
void player_spade_angles(const Player* p);
// First-person weapon offset of the local player (kick, dig, grenade draw-back).
void player_view_offset(const Player* p, float out[3]);
