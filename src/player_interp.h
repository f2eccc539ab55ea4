// player_interp.h -- other players shown a short delay behind their newest update, blending between updates
//
// The positions the server reports are kept with their arrival times; each
// frame a player is placed where that track stood a delay ago, between the
// two updates around that moment. When the updates do not reach that far
// (one is late), the movement prediction carries the player on, and the
// track takes over again by a blend, never by a jump.
#pragma once

#include "player.h"

enum { PLAYER_INTERP_SAMPLES = 32 };
// A track this far behind where the prediction took the player, or four
// times as far in any direction, is not blended into. Blocks.
static const float PLAYER_INTERP_SNAP_DISTANCE = 3.0f;
// Seconds the prediction goes on while the track stays that far: after a
// long stall the first updates are old and the newer ones follow; a track
// still far after this is the server's correction, taken at once.
static const float PLAYER_INTERP_FAR_WAIT = 0.5f;
// Seconds in which a difference between the prediction and the track fades.
static const float PLAYER_INTERP_BLEND = 0.2f;
// Seconds the shown delay may change per second: the moment shown runs at
// most 10 % slower or faster than the clock.
static const float PLAYER_INTERP_DELAY_RATE = 0.1f;

// False when the environment asks for positions drawn as they come
// (GRELMARK_SNAP_PLAYERS=1), for comparisons.
bool player_interp_enabled();
void player_interp_set_enabled(bool enabled); // tests
// A reported position (map coordinates) of player id, arrived at now. The
// points before it keep at least spacing seconds apart: updates that come
// in a burst are spread back over the time they were sent in, not stacked.
// Returns true for the first point of a track: there is nothing to blend
// from, the caller places the player.
bool player_interp_push(int id, const float pos[3], float now, float spacing);
// The delay the tracks are shown at: follows the measured one (target)
// slowly, so that the moment shown never jumps. Once per frame.
float player_interp_delay(float target, float now);
// Places player id (pos and eye moved together) where its track stood at now
// - delay; leaves it to the prediction when no update reaches that far.
void player_interp_apply(Player* p, int id, float now, float delay);
// Places every living player at the newest point of its track and forgets
// the tracks: after a jump in time (a demo seek) there is nothing to blend.
void player_interp_settle_all();
// Forgets the track of one player (spawn, reset) or of all.
void player_interp_reset(int id);
void player_interp_reset_all();
// With GRELMARK_TRACK_FILE set, one line "time id x y z predicted" per
// frame and drawn player is written there (predicted 1 while the prediction
// carries the player): what the tests and benchmarks measure.
void player_interp_trace(const Player* p, int id, float now);
