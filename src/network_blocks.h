// network_blocks.h -- the local player's block actions on their way to the server
//
// A block action takes or gives its block at once, so the counter answers
// the click, but it stays pending until the server echoes it. One the server
// never echoes (lost, or dropped for coming too soon after another) is given
// back, so the counter shown is the one the server keeps.
#pragma once

#include <cstdint>

// Seconds between two block actions leaving: a server drops a block action
// that comes sooner after the one before. Later ones wait in order.
static const float NET_BLOCK_SPACING = 0.1f;
// An action not echoed within twice the round trip plus this many seconds is
// taken as refused and given back.
static const float NET_BLOCK_GRACE = 0.5f;
// Seconds a given-back action is remembered: an echo that still comes (after
// a stall or a run of retransmissions) takes its block again.
static const float NET_BLOCK_LATE_WINDOW = 30.0f;
enum { NET_BLOCK_ACTIONS_MAX = 64 };
enum { NET_BLOCKS_CARRIED_MAX = 50 };

// Queues a block change of the local player for a block in map coordinates
// and sends it at once when the spacing allows. blocks is what it does to
// local_blocks (-1 a build, +1 a block the spade took out, 0 otherwise),
// applied now within 0..NET_BLOCKS_CARRIED_MAX. Returns false, queuing and
// spending nothing, while the same action on that block is still pending or
// when the table is full.
bool net_block_request(int action, int x, int y, int z, int blocks);
// A line of builds between two blocks (map coordinates) costing blocks.
bool net_block_run_request(int x1, int y1, int z1, int x2, int y2, int z2, int blocks);
// Per frame while connected: the next queued action when the spacing
// allows, and the give-back of those unanswered for too long. now is
// window_now, round_trip_ms the connection's round trip. With
// GRELMARK_BLOCKS_FILE set, each new counter value is written there as
// "time count".
void net_blocks_update(float now, int round_trip_ms);
// The server's block change (map coordinates) and block run (wire
// coordinates, as received): a matching pending action is settled; a
// matching given-back one takes its block again.
void net_blocks_echo_change(uint8_t player, int action, int x, int y, int z);
void net_blocks_echo_run(uint8_t player, int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2);
// Sum of what the pending actions did to the counter: a server's resupply
// refills the counter less the builds it has not seen yet.
int net_blocks_outstanding();
// Forgets every action (a new map, a spawn).
void net_blocks_reset();
