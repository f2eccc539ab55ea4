// network.cpp -- the connection to one game server and packet dispatch
#include "network.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <enet/enet.h>
#include <enet/time.h>
#include <memory>
#include <system_error>
#include <thread>

#include "demo_record.h"
#include "hud.h"
#include "log.h"
#include "map.h"
#include "network_link.h"
#include "network_packets.h"
#include "network_updates.h"
#include "window.h"

uint8_t local_player_id;
uint8_t local_health = 100;
float death_time;
uint8_t respawn_delay;
float damage_time;
float damage_source[3];
Team teams[2];

unsigned net_team_colour(int team) {
    if(team != 0 && team != 1)
        return 0;
    const Team* t = &teams[team];
    return (unsigned)t->red | ((unsigned)t->green << 8) | ((unsigned)t->blue << 16);
}
float fog_color[4] = {0.5f, 0.9098f, 1.0f, 1.0f};
uint8_t gamemode;
GamemodeData gamemode_data;
CaptureProgress capture_progress;

bool net_connected;
bool net_joined;
bool net_map_transfer;
PacketHandler packet_handlers[256];
NetStats net_stats[NET_STATS_SECONDS];
NetSendTap net_send_tap;
double net_service_budget = NET_SERVICE_BUDGET;

// Connection state; the host lives for the whole run, the peer while connected.
static struct {
    ENetHost* host;
    ENetPeer* peer;
    char custom_reason[17]; // set by the server's system message, cleared per attempt
    float stats_roll_time;  // window clock of the last statistics roll
    char fail_reason[128];  // set by net_fail, acted on by net_service
    bool client_left;       // the last loss was the client leaving, not a refusal
    float answered;         // window clock when the connection was made
    uint8_t warned[32];     // bit per packet id: its fault was warned about (per connection)
    // The host's datagram count and ENet's clock (ms) when it last moved:
    // ENet's own time-out is told from a server's disconnect on ENet's clock.
    unsigned received_seen;
    enet_uint32 heard_ms;
    // A connection being left: its disconnect is finished over the next
    // frames (or given up at closing_until), so leaving never holds a frame.
    ENetPeer* closing;
    float closing_until;
} net;

// Ids of the catalogue the server may send; the rest are reported invalid.
static const struct {
    uint8_t id;
    PacketHandler handler;
} net_handler_table[] = {
    {PACKET_POSITION, read_PacketPosition},
    {PACKET_ORIENTATION, read_PacketOrientation},
    {PACKET_PLAYER_STATES, read_PacketPlayerStates},
    {PACKET_MOVE_INPUT, read_PacketMoveInput},
    {PACKET_FIRE_INPUT, read_PacketFireInput},
    {PACKET_HEALTH, read_PacketHealth},
    {PACKET_GRENADE, read_PacketGrenade},
    {PACKET_TOOL, read_PacketTool},
    {PACKET_BLOCK_COLOR, read_PacketBlockColor},
    {PACKET_PLAYER_INFO, read_PacketPlayerInfo},
    {PACKET_SHORT_PLAYER_DATA, read_ShortPlayerDataPacket},
    {PACKET_OBJECT_MOVE, read_PacketObjectMove},
    {PACKET_PLAYER_SPAWN, read_PacketPlayerSpawn},
    {PACKET_BLOCK_CHANGE, read_PacketBlockChange},
    {PACKET_BLOCK_RUN, read_PacketBlockRun},
    {PACKET_STATE_DATA, read_PacketStateData},
    {PACKET_KILL, read_PacketKill},
    {PACKET_CHAT, read_PacketChat},
    {PACKET_MAP_START, read_PacketMapStart},
    {PACKET_MAP_CHUNK, read_PacketMapChunk},
    {PACKET_PLAYER_GONE, read_PacketPlayerGone},
    {PACKET_TERRITORY_TAKEN, read_PacketTerritoryTaken},
    {PACKET_CAPTURE_PROGRESS, read_PacketCaptureProgress},
    {PACKET_INTEL_SCORED, read_PacketIntelScored},
    {PACKET_INTEL_TAKEN, read_PacketIntelTaken},
    {PACKET_INTEL_DROPPED, read_PacketIntelDropped},
    {PACKET_RESUPPLY, read_PacketResupply},
    {PACKET_FOG, read_PacketFog},
    {PACKET_RELOAD, read_PacketReload},
    {PACKET_CHANGE_WEAPON, read_ChangeWeaponPacket},
    {PACKET_CHALLENGE, read_PacketChallenge},
    {PACKET_VERSION_QUERY, read_PacketVersionQuery},
    {PACKET_EXTENSIONS, read_PacketExtensions},
};

static const char* net_reason_text(uint32_t code) {
    switch(code) {
        case 1: return "Banned";
        case 2: return "Connection limit";
        case 3: return "Wrong protocol";
        case 4: return "Server full";
        case 5: return "Server shutdown";
        case 10: return "Kicked";
        case 20: return "Invalid name";
        default: return "Unknown";
    }
}

const char* net_disconnect_reason(uint32_t code) {
    return net.custom_reason[0] ? net.custom_reason : net_reason_text(code);
}

void net_set_custom_reason(const char* text) {
    snprintf(net.custom_reason, sizeof(net.custom_reason), "%s", text);
}

// The host speaks from a port the system picks; every connection attempt
// gets a new one. ENet tells sessions apart only once the server has
// answered, so a late copy of an earlier session's disconnect (a refusal the
// server sent again before our acknowledgement reached it) would otherwise
// end the attempt that follows it.
static bool net_host_open() {
    if(net.host)
        enet_host_destroy(net.host);
    net.peer = nullptr;
    net.closing = nullptr;
    net.host = enet_host_create(nullptr, 1, 1, 0, 0);
    if(!net.host) {
        log_error("Could not create the network host");
        return false;
    }
    enet_host_compress_with_range_coder(net.host);
    return true;
}

void net_start() {
    for(const auto& row : net_handler_table)
        packet_handlers[row.id] = row.handler;
    if(enet_initialize() != 0) {
        log_error("Could not initialise the network library");
        return;
    }
    net_host_open();
}

bool net_parse_address(const char* address, char* host_out, int* port_out) {
    // The scheme in any case: links are typed and pasted as "OXA://" too.
    const char* scheme = strcasestr(address, "oxa://");
    if(!scheme)
        return false;
    const char* body = scheme + 6;
    const char* colon = strchr(body, ':');
    int port = NET_DEFAULT_PORT;
    size_t host_length = strlen(body);
    if(colon) {
        // Digits after the colon; a port outside 1..65535 would be wrapped
        // into another port by the connection.
        const char* digits = colon + 1;
        if(*digits < '0' || *digits > '9')
            return false;
        unsigned long v = strtoul(digits, nullptr, 10);
        if(v < 1 || v > 65535)
            return false;
        port = (int)v;
        host_length = (size_t)(colon - body);
    }
    if(host_length == 0 || host_length > NET_HOST_MAX)
        return false;
    bool digits_only = true;
    for(size_t i = 0; i < host_length; i++) {
        char c = body[i];
        bool digit = c >= '0' && c <= '9';
        digits_only = digits_only && digit;
        // What a name or a dotted address can hold; anything else (blanks,
        // slashes of a path) cannot be looked up.
        bool name = digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_';
        if(!name)
            return false;
    }
    if(digits_only) {
        // A bare number is the address with its least significant byte first.
        errno = 0;
        unsigned long long v = strtoull(body, nullptr, 10);
        if(errno == ERANGE || v > 0xFFFFFFFFull)
            return false;
        snprintf(host_out, NET_HOST_MAX + 1, "%i.%i.%i.%i", (int)(v & 0xff), (int)((v >> 8) & 0xff),
                 (int)((v >> 16) & 0xff), (int)((v >> 24) & 0xff));
    } else {
        // A dotted address, or a name the connect looks up ("localhost").
        memcpy(host_out, body, host_length);
        host_out[host_length] = 0;
    }
    *port_out = port;
    return true;
}

// Server-initiated disconnect: back to the browser with the reason. The
// connection is marked closed first, so the browser does not try to close it
// again (and wait for a peer that is already gone).
static void net_lost_reason(const char* reason, bool client_left) {
    demo_record_connection_closed(net_connect_pending());
    net_connected = false;
    net_joined = false;
    net_map_abort();
    net_link_stop(window_now());
    // A refusal while connecting leaves the screen to the connect: the next
    // version is tried, and the caller decides where a failure goes.
    bool playing = !net_connect_pending();
    if(playing)
        hud_change(&hud_serverlist);
    alert_show(reason, 10.0f, 0xFF);
    if(playing) {
        // Stays in the browser until the player acts, not just for the alert's time.
        char text[200];
        snprintf(text, sizeof(text), "Disconnected from server: %s", reason);
        hud_serverlist_notice(text);
    }
    if(client_left)
        log_error("left the server! reason: %s", reason);
    else
        log_error("server disconnected! reason: %s", reason);
}

// A server that stops answering is dropped by ENet with code 0, the same
// code a plain disconnect may carry; what tells them apart is that nothing
// at all, not even an acknowledgement, came from it for a while.
static void net_lost(uint32_t code, bool silent) {
    if(code == 0 && silent && !net.custom_reason[0]) {
        char reason[96];
        net_link_timeout_text(reason, sizeof(reason));
        net_lost_reason(reason, false);
    } else {
        net_lost_reason(net_disconnect_reason(code), false);
    }
}

// The client gives the server up (its data is unusable, or it stopped
// answering): leave in order, then report it like a disconnect by the server.
static void net_leave(const char* reason) {
    char text[sizeof(net.fail_reason)];
    snprintf(text, sizeof(text), "%s", reason);
    net.fail_reason[0] = 0;
    net_disconnect();
    net.client_left = true;
    net_lost_reason(text, true);
}

bool net_warn_once(uint8_t id) {
    uint8_t bit = (uint8_t)(1u << (id & 7));
    if(net.warned[id >> 3] & bit)
        return false;
    net.warned[id >> 3] |= bit;
    return true;
}

void net_fail(const char* reason) {
    snprintf(net.fail_reason, sizeof(net.fail_reason), "%s", reason);
}

void net_stats_roll(float now, int ping) {
    if(now - net.stats_roll_time < 1.0f)
        return;
    memmove(&net_stats[1], &net_stats[0], sizeof(NetStats) * (NET_STATS_SECONDS - 1));
    net_stats[0].outgoing = 0;
    net_stats[0].incoming = 0;
    net_stats[0].ping = ping;
    net.stats_roll_time = now;
}

// The thread's own processor time: on a busy machine the time others take
// from a frame is not counted against its packets.
static double net_seconds() {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

bool net_service() {
    if(!net.host)
        return false;
    float now = window_now();
    net_stats_roll(now, net_ping());
    // A disconnect that no datagram brought, after the link has been quiet
    // for a second, is ENet giving up on a server that stopped answering.
    unsigned received_before = net.host->totalReceivedPackets;
    if(received_before != net.received_seen) {
        net.received_seen = received_before;
        net.heard_ms = enet_time_get();
    }
    bool quiet = ENET_TIME_DIFFERENCE(enet_time_get(), net.heard_ms) >= 1000;
    // A flood of packets must not stop the frames: what is left over after
    // the budget stays queued, in order, for the next frame.
    double give_up = net_seconds() + net_service_budget;
    ENetEvent event;
    while(net_seconds() < give_up && enet_host_service(net.host, &event, 0) > 0) {
        switch(event.type) {
            case ENET_EVENT_TYPE_RECEIVE: {
                ENetPacket* packet = event.packet;
                net_stats[0].incoming += (int32_t)packet->dataLength;
                if(packet->dataLength >= 1) {
                    demo_record_received(packet->data, packet->dataLength);
                    uint8_t id = packet->data[0];
                    int length = (int)packet->dataLength - 1;
                    if(packet_handlers[id]) {
                        log_debug("Packet id %i", id);
                        unsigned drops = packet_non_finite_drops;
                        net_updates_ordered = !(packet->flags & ENET_PACKET_FLAG_UNSEQUENCED);
                        packet_handlers[id](packet->data + 1, length);
                        net_updates_ordered = true;
                        // Only packets the game can do without are dropped
                        // for a value that is no number; each kind is named once.
                        if(packet_non_finite_drops != drops && net_warn_once(id))
                            log_warn("Dropped a %s from the server: a value in it is not a number, which is the "
                                     "server's fault (more of them are dropped without a word)",
                                     packet_name(id));
                    } else {
                        log_error("Invalid packet id %i, length: %i", id, length);
                    }
                }
                enet_packet_destroy(packet);
                if(net.fail_reason[0]) {
                    // The server's data was unusable.
                    net_leave(net.fail_reason);
                    return false;
                }
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT:
                net_lost(event.data, quiet && net.host->totalReceivedPackets == received_before);
                return false;
            default: break;
        }
    }
    net_link_update(now, net.host->totalReceivedPackets);
    if(net_link_timed_out(now)) {
        char reason[96];
        net_link_timeout_text(reason, sizeof(reason));
        log_error("No answer from the server for %.1f s", (double)net_link_silence(now));
        net_leave(reason);
        return false;
    }
    net_map_check_wait(now, now - net.answered);
    if(net.fail_reason[0]) {
        net_leave(net.fail_reason);
        return false;
    }
    net_send_state(now);
    return true;
}

// One connect at a time. A look-up thread owns its record together with
// this side, so a cancelled look-up can finish on its own.
struct NetLookupJob {
    std::atomic<int> state{0}; // 0 running, 1 found, 2 not found
    uint32_t address = 0;
    char name[NET_HOST_MAX + 1] = {};
};

enum { CONNECT_IDLE, CONNECT_RESOLVING, CONNECT_WAITING, CONNECT_SETTLING };

static struct {
    int state;
    char host[NET_HOST_MAX + 1];
    int port;
    ENetAddress address;
    uint32_t version;
    float started;     // window clock at begin
    float phase_start; // window clock when the current wait began
    float answered;    // window clock of the server's last answer, or of begin
    int attempt;       // 1 for the first request
    unsigned refused;  // bit 1 << version for each version the server refused
    NetConnectDone done;
    std::shared_ptr<NetLookupJob> lookup;
} connecting;

static bool net_lookup_enet(const char* name, uint32_t* address_out) {
    ENetAddress address;
    if(enet_address_set_host(&address, name) != 0)
        return false;
    *address_out = address.host;
    return true;
}

NetLookup net_lookup = net_lookup_enet;

static void net_connect_finish(bool connected) {
    connecting.state = CONNECT_IDLE;
    connecting.lookup.reset();
    if(!connected)
        net_connected = false;
    NetConnectDone done = connecting.done;
    connecting.done = nullptr;
    if(done)
        done(connected);
}

// Requests the connection with one protocol version; false when ENet has no
// peer for it.
static bool net_attempt_start(uint32_t version) {
    connecting.version = version;
    connecting.attempt++;
    connecting.address.port = (enet_uint16)connecting.port;
    if(!net_host_open())
        return false;
    net.peer = enet_host_connect(net.host, &connecting.address, 1, version);
    net_joined = false;
    net.custom_reason[0] = 0;
    net.fail_reason[0] = 0;
    memset(net.warned, 0, sizeof(net.warned));
    memset(net_stats, 0, sizeof(net_stats));
    if(!net.peer)
        return false;
    // The request leaves now, not with the next frame's service: the wait
    // for the answer starts when it has gone, so a long frame (fonts made
    // at start-up) cannot use up the wait before the server has heard of us.
    enet_host_flush(net.host);
    connecting.state = CONNECT_WAITING;
    connecting.phase_start = window_now();
    return true;
}

static bool net_version_refused(uint32_t version) {
    return (connecting.refused & (1u << version)) != 0;
}

// The attempt with the current version failed: the other version next, then
// both again, until the server has refused both or nothing has come from it
// for NET_CONNECT_GIVE_UP seconds.
static void net_attempt_failed() {
    if(net.peer)
        enet_peer_reset(net.peer);
    net.peer = nullptr;
    uint32_t next = connecting.version == 3 ? 4 : 3;
    if(net_version_refused(next))
        next = connecting.version;
    if(net_version_refused(next)) {
        net_connect_finish(false); // the refusal's reason is on screen
        return;
    }
    if(window_now() - connecting.answered < NET_CONNECT_GIVE_UP && net_attempt_start(next))
        return;
    if(connecting.attempt > 0 && window_now() - connecting.answered >= NET_CONNECT_GIVE_UP) {
        char reason[96];
        snprintf(reason, sizeof(reason), "Timed out: no answer from the server for %i s", (int)NET_CONNECT_GIVE_UP);
        log_error("No answer from %s at port %i for %i s after %i attempts", connecting.host, connecting.port,
                  (int)NET_CONNECT_GIVE_UP, connecting.attempt);
        alert_show(reason, 10.0f, 0xFF);
    }
    net_connect_finish(false);
}

bool net_connect_begin(const char* address, NetConnectDone done) {
    char host[NET_HOST_MAX + 1];
    int port;
    if(!net_parse_address(address, host, &port))
        return false;
    log_info("Connecting to %s at port %i", host, port);
    if(!net.host)
        return false;
    if(connecting.state != CONNECT_IDLE)
        net_connect_cancel();
    if(net_connected)
        net_disconnect();
    memcpy(connecting.host, host, sizeof(host));
    connecting.port = port;
    connecting.done = done;
    connecting.started = window_now();
    connecting.answered = connecting.started;
    connecting.attempt = 0;
    connecting.refused = 0;
    connecting.version = 3;
    // A dotted address needs no look-up; a name waits for its thread.
    if(enet_address_set_host_ip(&connecting.address, host) == 0) {
        if(!net_attempt_start(3))
            net_attempt_failed();
        return true;
    }
    auto job = std::make_shared<NetLookupJob>();
    memcpy(job->name, host, sizeof(host));
    NetLookup lookup = net_lookup;
    try {
        std::thread([job, lookup] {
            uint32_t found = 0;
            bool ok = lookup(job->name, &found);
            job->address = found;
            job->state.store(ok ? 1 : 2, std::memory_order_release);
        }).detach();
    } catch(const std::system_error&) {
        log_error("Could not start the name look-up of %s", host);
        net_connect_finish(false);
        return true;
    }
    connecting.lookup = job;
    connecting.state = CONNECT_RESOLVING;
    return true;
}

bool net_connect_pending() {
    return connecting.state != CONNECT_IDLE;
}

void net_connect_update() {
    switch(connecting.state) {
        case CONNECT_RESOLVING: {
            int found = connecting.lookup->state.load(std::memory_order_acquire);
            if(found == 0)
                return;
            connecting.address.host = connecting.lookup->address;
            connecting.lookup.reset();
            if(found != 1) {
                log_warn("Could not find the address of %s", connecting.host);
                alert_show("No such host name", 10.0f, 0xFF);
                net_connect_finish(false);
            } else if(!net_attempt_start(3)) {
                net_attempt_failed();
            }
            return;
        }
        case CONNECT_WAITING: {
            ENetEvent event;
            int result = enet_host_service(net.host, &event, 0);
            float now = window_now();
            if(result > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
                net_connected = true;
                connecting.state = CONNECT_SETTLING;
                connecting.phase_start = now;
                connecting.answered = now;
                net.answered = now;
                net_link_start(now, net.host->totalReceivedPackets);
                net.received_seen = net.host->totalReceivedPackets;
                net.heard_ms = enet_time_get();
                net_map_connection_start();
                // ENet gives up on a silent server when the client would.
                enet_uint32 timeout_ms = (enet_uint32)net_link_timeout() * 1000u;
                enet_peer_timeout(net.peer, 0, timeout_ms, timeout_ms);
                return;
            }
            if(result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            // Each request waits 2.5 s, the last one only until the connect gives up.
            if(result == 0 && now - connecting.phase_start < 2.5f && now - connecting.answered < NET_CONNECT_GIVE_UP)
                return;
            log_warn("No response from %s at port %i with protocol version %u (attempt %i)", connecting.host,
                     connecting.port, connecting.version, connecting.attempt);
            alert_show("No response", 3.0f, 0xFF);
            net_attempt_failed();
            return;
        }
        case CONNECT_SETTLING:
            // A refusal (wrong version, full server) arrives within the first
            // second; packets of that second are handled as usual. Leaving
            // because of the server's data is no refusal: no other version.
            net.client_left = false;
            if(!net_service()) {
                if(net.client_left) {
                    net.peer = nullptr;
                    net_connect_finish(false);
                } else {
                    // The server answered this version with a refusal.
                    connecting.refused |= 1u << connecting.version;
                    connecting.answered = window_now();
                    net_attempt_failed();
                }
                return;
            }
            if(window_now() - connecting.phase_start >= 1.0f)
                net_connect_finish(true);
            return;
        default: return;
    }
}

void net_connect_cancel() {
    if(connecting.state == CONNECT_IDLE)
        return;
    demo_record_connection_closed(true);
    // Tells a server that already answered, without waiting for it.
    if(net.peer)
        enet_peer_disconnect_now(net.peer, 0);
    net.peer = nullptr;
    net_connected = false;
    net_joined = false;
    net_map_abort();
    connecting.state = CONNECT_IDLE;
    connecting.lookup.reset();
    connecting.done = nullptr;
}

bool net_connect_status(NetConnectStatus* out) {
    if(connecting.state == CONNECT_IDLE)
        return false;
    memcpy(out->host, connecting.host, sizeof(out->host));
    out->port = connecting.port;
    out->version = (int)connecting.version;
    out->attempt = connecting.attempt;
    out->resolving = connecting.state == CONNECT_RESOLVING;
    out->elapsed = window_now() - connecting.started;
    return true;
}

void net_disconnect() {
    if(!net_connected)
        return;
    demo_record_connection_closed(net_connect_pending());
    net_link_stop(window_now());
    net_connected = false;
    net_joined = false;
    net_map_abort();
    if(!net.peer)
        return;
    // The request leaves now; the server's answer is awaited over the next
    // frames, so a server that has gone silent costs no frame.
    enet_peer_disconnect(net.peer, 0);
    enet_host_flush(net.host);
    net.closing = net.peer;
    net.closing_until = window_now() + NET_CLOSE_WAIT;
    net.peer = nullptr;
}

bool net_closing() {
    return net.closing != nullptr;
}

void net_close_update() {
    if(!net.closing)
        return;
    ENetEvent event;
    while(enet_host_service(net.host, &event, 0) > 0) {
        if(event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
        } else if(event.type == ENET_EVENT_TYPE_DISCONNECT) {
            net.closing = nullptr;
            return;
        }
    }
    if(window_now() >= net.closing_until) {
        enet_peer_reset(net.closing);
        net.closing = nullptr;
    }
}

void net_send(uint8_t id, const void* payload, int length) {
    if(!net_connected || length < 0)
        return;
    if(net_send_tap)
        net_send_tap(id, (const uint8_t*)payload, length);
    demo_record_sent(id, (const uint8_t*)payload, length);
    if(!net.peer)
        return;
    ENetPacket* packet = enet_packet_create(nullptr, (size_t)length + 1, ENET_PACKET_FLAG_RELIABLE);
    if(!packet)
        return;
    packet->data[0] = id;
    if(length > 0)
        memcpy(packet->data + 1, payload, (size_t)length);
    if(enet_peer_send(net.peer, 0, packet) != 0)
        enet_packet_destroy(packet);
    else
        net_stats[0].outgoing += length + 1;
}

void net_send_block_action(int action, int x, int y, int z) {
    PacketBlockChange p = {local_player_id, (uint8_t)action, x, z, map_wire_z_from_y(y)};
    PacketWriter w;
    packet_writer_init(&w);
    packet_encode(&w, p);
    net_send(PACKET_BLOCK_CHANGE, w.data, w.length);
}

int net_ping() {
    return (net_connected && net.peer) ? (int)net.peer->roundTripTime : 0;
}

float net_connection_age() {
    return net_connected ? window_now() - net.answered : 0.0f;
}

int net_protocol_version() {
    return (int)connecting.version;
}

void net_server_address(char* out, int size) {
    snprintf(out, (size_t)size, "oxa://%s:%i", connecting.host, connecting.port);
}
