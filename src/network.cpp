// network.cpp -- the connection to one game server and packet dispatch
#include "network.h"

#include <atomic>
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
    const char* scheme = strstr(address, "oxa://");
    if(!scheme)
        return false;
    const char* body = scheme + 6;
    const char* colon = strchr(body, ':');
    int port = NET_DEFAULT_PORT;
    size_t host_length = strlen(body);
    if(colon) {
        port = (int)strtoul(colon + 1, nullptr, 10);
        host_length = (size_t)(colon - body);
    }
    if(host_length > NET_HOST_MAX)
        return false;
    if(strchr(body, '.')) {
        memcpy(host_out, body, host_length);
        host_out[host_length] = 0;
    } else {
        // A bare number is the address with its least significant byte first.
        unsigned long v = strtoul(body, nullptr, 10);
        snprintf(host_out, NET_HOST_MAX + 1, "%i.%i.%i.%i", (int)(v & 0xff), (int)((v >> 8) & 0xff),
                 (int)((v >> 16) & 0xff), (int)((v >> 24) & 0xff));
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
    // A refusal while connecting leaves the screen to the connect: the next
    // version is tried, and the caller decides where a failure goes.
    if(!net_connect_pending())
        hud_change(&hud_serverlist);
    alert_show(reason, 10.0f, 0xFF);
    if(client_left)
        log_error("left the server! reason: %s", reason);
    else
        log_error("server disconnected! reason: %s", reason);
}

// A server that stops answering is dropped by ENet with code 0, the same
// code a plain disconnect may carry; what tells them apart is that nothing
// at all, not even an acknowledgement, came from it for seconds.
static void net_lost(uint32_t code, bool silent) {
    if(code == 0 && silent && !net.custom_reason[0])
        net_lost_reason("Timed out", false);
    else
        net_lost_reason(net_disconnect_reason(code), false);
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
    net_stats_roll(window_now(), net_ping());
    // ENet notes when the oldest of its unanswered sends went out and clears
    // that with every acknowledgement; the record is reset with the
    // disconnect event, so it is read before.
    bool silent = net.peer && net.peer->earliestTimeout != 0 &&
                  ENET_TIME_DIFFERENCE(enet_time_get(), net.peer->earliestTimeout) >= NET_SILENCE_TIMEOUT_MS;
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
                        net_updates_ordered = !(packet->flags & ENET_PACKET_FLAG_UNSEQUENCED);
                        packet_handlers[id](packet->data + 1, length);
                        net_updates_ordered = true;
                    } else {
                        log_error("Invalid packet id %i, length: %i", id, length);
                    }
                }
                enet_packet_destroy(packet);
                if(net.fail_reason[0]) {
                    // The server's data was unusable: leave in order, then
                    // report it like a disconnect by the server.
                    char reason[sizeof(net.fail_reason)];
                    memcpy(reason, net.fail_reason, sizeof(reason));
                    net.fail_reason[0] = 0;
                    net_disconnect();
                    net.client_left = true;
                    net_lost_reason(reason, true);
                    return false;
                }
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT:
                net_lost(event.data, silent);
                return false;
            default: break;
        }
    }
    net_send_state(window_now());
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
    connecting.address.port = (enet_uint16)connecting.port;
    if(!net_host_open())
        return false;
    net.peer = enet_host_connect(net.host, &connecting.address, 1, version);
    net_joined = false;
    net.custom_reason[0] = 0;
    net.fail_reason[0] = 0;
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

// The attempt with the current version failed: version 4 next, or give up.
static void net_attempt_failed() {
    if(net.peer)
        enet_peer_reset(net.peer);
    net.peer = nullptr;
    if(connecting.version == 3 && net_attempt_start(4))
        return;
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
                net_connect_finish(false);
            } else if(!net_attempt_start(3)) {
                net_attempt_failed();
            }
            return;
        }
        case CONNECT_WAITING: {
            ENetEvent event;
            int result = enet_host_service(net.host, &event, 0);
            if(result > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
                net_connected = true;
                connecting.state = CONNECT_SETTLING;
                connecting.phase_start = window_now();
                return;
            }
            if(result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            if(result == 0 && window_now() - connecting.phase_start < 2.5f)
                return;
            log_warn("No response from %s at port %i with protocol version %u", connecting.host, connecting.port,
                     connecting.version);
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
    out->resolving = connecting.state == CONNECT_RESOLVING;
    out->elapsed = window_now() - connecting.started;
    return true;
}

void net_disconnect() {
    if(!net_connected)
        return;
    demo_record_connection_closed(net_connect_pending());
    enet_peer_disconnect(net.peer, 0);
    net_connected = false;
    net_joined = false;
    net_map_abort();
    ENetEvent event;
    while(true) {
        int result = enet_host_service(net.host, &event, 3000);
        if(result <= 0) {
            enet_peer_reset(net.peer);
            break;
        }
        if(event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        else if(event.type == ENET_EVENT_TYPE_DISCONNECT)
            break;
    }
    net.peer = nullptr;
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

int net_protocol_version() {
    return (int)connecting.version;
}

void net_server_address(char* out, int size) {
    snprintf(out, (size_t)size, "oxa://%s:%i", connecting.host, connecting.port);
}
