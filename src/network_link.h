// network_link.h -- how the link to the server is doing: silence, interruptions, time-outs
#pragma once

#include "settings.h"

// Nothing at all from the server for this long (a server sends world
// updates many times a second, and ENet's pings are answered twice a
// second): the link is shown as interrupted.
static const float NET_LINK_INTERRUPTED_AFTER = 1.0f;
// A connect gives up when no answer came for this long.
static const float NET_CONNECT_GIVE_UP = 10.0f;
// After a whole map without its state data, or a connection without a map
// start, the client leaves.
static const float NET_MAP_WAIT = 30.0f;

// Starts watching a connection that answered at now; received is the host's
// count of datagrams so far.
void net_link_start(float now, unsigned received);
// Once per frame after the host was serviced: received is the host's count
// of datagrams, which moves with every datagram the server sends (data,
// acknowledgements, pings).
void net_link_update(float now, unsigned received);
// The connection ended; an interruption still open is logged with its length.
void net_link_stop(float now);
bool net_link_watching();
// Seconds since anything came from the server; 0 while not watching.
float net_link_silence(float now);
bool net_link_interrupted(float now);
// Seconds of silence before the client leaves: settings.network_timeout,
// or the default while the setting is unset (0).
enum { NET_LINK_TIMEOUT_DEFAULT = SETTINGS_NETWORK_TIMEOUT };
int net_link_timeout();
// The silence has reached the time-out.
bool net_link_timed_out(float now);
// "Timed out: no answer from the server for N s" with the time-out setting.
void net_link_timeout_text(char* out, int size);
// The ping the player is shown: the round trip, or while the link is
// interrupted the silence in ms, which is the least the round trip is then.
int net_link_ping_shown(float now, int round_trip_ms);
