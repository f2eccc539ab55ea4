// network_updates.h -- timing of the server's world updates: their interval, their jitter, their order
//
// The player-state packets carry no sequence number. Packets the connection
// delivers in order (reliable or sequenced) are newer than the one before;
// unsequenced ones are judged by their arrival time against the expected
// interval. The interval and jitter measured here set how far behind the
// newest update other players are shown.
#pragma once

// Until updates have been measured.
static const float NET_UPDATES_INTERVAL_DEFAULT = 0.1f; // seconds
// Bounds of the interpolation delay, seconds.
static const float NET_UPDATES_DELAY_MIN = 0.05f;
static const float NET_UPDATES_DELAY_MAX = 0.4f;
enum { NET_UPDATES_HISTORY = 32 }; // intervals the figures are taken over

// Set by the dispatch for the packet being handled: false when the
// connection delivered it unsequenced (its order is not known).
extern bool net_updates_ordered;

// A world update arrived at now (window clock). Returns false for one that
// came after a newer one (unsequenced, well before the next was due): it
// must not be applied.
bool net_updates_arrival(float now, bool ordered);
// Expected seconds between updates: the median of the last intervals.
float net_updates_interval();
// How far the intervals stray from it: the 90th percentile of the
// differences, seconds.
float net_updates_jitter();
// How far behind the newest update other players are shown: one interval
// plus the jitter, within NET_UPDATES_DELAY_MIN..NET_UPDATES_DELAY_MAX.
float net_updates_delay();
// Seconds the updates of a burst (in order, held up on the way and then
// delivered together) are spread apart on the track: one interval, as they
// were sent.
float net_updates_spacing();
// Forgets the measurements (a new connection).
void net_updates_reset();
