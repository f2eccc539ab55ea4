// ping.h -- answer times of listed game servers and discovery of local ones, on a thread
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>

// A game server as the browser lists it. The ping module makes one for every
// server on the local network that answers the discovery datagram.
struct ServerEntry {
    int32_t players_current;
    int32_t players_max;
    char name[32];
    char map[21];
    char game_mode[8];
    int32_t ping;        // milliseconds, -1 until an answer arrives
    char identifier[32]; // "oxa://host:port"
    char country[4];     // "LAN" for servers on the local network
    uint8_t local;       // 1 only for a reply to local discovery
};

enum {
    PING_LAN_PORT_FIRST = 32880, // discovery goes to every port of this range
    PING_LAN_PORT_LAST = 32889,
    PING_RETRIES = 3,            // further "HELLO"s before a server is given up
    PING_DATAGRAM_MAX = 512,
};
// Seconds a ping thread listens for local servers after its discovery
// datagrams, even when no listed server is left to wait for.
constexpr double PING_LAN_LISTEN_SECONDS = 1.0;

// Called on the ping thread, never with the ping lock held. finished: the
// thread ends. result: with an entry, a local server was found (seconds since
// the discovery went out, identifier nullptr); without, the server with that
// identifier answered after seconds.
typedef void (*PingFinished)();
typedef void (*PingResult)(const ServerEntry* entry, float seconds, const char* identifier);

// Once at start-up: the empty record list and the two non-blocking datagram
// sockets (direct pings, and discovery with broadcasting allowed). False when
// a socket cannot be made; pinging then does nothing.
bool ping_init();
// Adds a record for the server. A numeric address gets its "HELLO" at once; a
// host name is looked up by the next ping thread (never by the caller), which
// then sends it; a name that is not found drops the record (logged).
void ping_start(const char* host, int port, const char* identifier);
// Starts a thread that sends the discovery datagrams to the "lan_broadcast"
// setting, looks up the names of records that have one, then collects
// answers until every record is answered or given up (and for at least
// PING_LAN_LISTEN_SECONDS after discovery datagrams went out).
void ping_run(PingFinished finished, PingResult result);
// Forgets every record; running threads end at their next pass.
void ping_clear();
// At shut-down: ends every ping thread (waiting for them) and closes the sockets.
void ping_stop();

// Records still waiting for an answer.
int ping_outstanding();
// Name look-up for the ping threads: true with the IPv4 address (network byte
// order, as ENet stores it). ENet's look-up by default (nullptr restores it);
// tests put a slow one in.
typedef bool (*PingResolver)(const char* host, uint32_t* address);
void ping_set_resolver(PingResolver resolver);
// Seconds between "HELLO"s to a silent server (2 by default).
void ping_set_retry_interval(float seconds);
// Ports the discovery datagram goes to, and the only ports whose replies to
// it are taken: PING_LAN_PORT_FIRST to PING_LAN_PORT_LAST by default, or what
// the environment variable GRELMARK_LAN_PORTS ("first-last", "none") says
// when ping_init runs; for threads started after the call. first > last
// discovers nothing.
void ping_set_lan_ports(int first, int last);

// Fills the listed fields of entry from a JSON object: "name", "map",
// "game_mode", "identifier", "country" (strings, cut to fit) and
// "players_current", "players_max" (numbers, taken as int). Fields that are
// missing or of another type are left alone.
void ping_entry_from_json(const nlohmann::json& object, ServerEntry* entry);
// Entry for a discovery reply (a JSON object) from the IPv4 address host (as
// ENet stores it, network byte order) and port; false when the reply is not a
// JSON object.
bool ping_lan_entry(const char* data, size_t length, uint32_t host, uint16_t port, float seconds,
                    ServerEntry* out);
