// network.h -- the connection to one game server and packet dispatch
#pragma once

#include <cstddef>
#include <cstdint>

enum { NET_DEFAULT_PORT = 32887, NET_HOST_MAX = 31 };
// Seconds a disconnect waits for the server's answer (over later frames).
static const float NET_CLOSE_WAIT = 3.0f;
// Seconds of packet handling a frame may spend; the rest waits for the next.
static const double NET_SERVICE_BUDGET = 0.004;
extern double net_service_budget; // NET_SERVICE_BUDGET; benchmarks compare others

enum { NET_STATS_SECONDS = 40 };
enum { NET_MAP_BUFFER_STEP = 1 << 20 }; // the receive buffer grows by 1 MiB
// The largest a 512 x 512 x 64 VXL can be: per column at most 64 colours and
// 64 span headers of 4 bytes each (128 MiB), with 8 MiB margin. The compressed
// stream of such a map is barely larger; beyond these the server is broken or
// hostile and the transfer is abandoned.
enum {
    NET_MAP_RAW_MAX = 512 * 512 * 64 * 8 + (8 << 20),
    NET_MAP_COMPRESSED_MAX = NET_MAP_RAW_MAX + (1 << 20),
};

// Match state: the current game as the server announced it. Written only by
// the packet handlers; nothing is cleared on disconnect, the next state data
// overwrites it.
extern uint8_t local_player_id; // slot of the local player
extern uint8_t local_health;    // 100 on state data, spawn and resupply
extern float death_time;        // window clock of the last local death
extern uint8_t respawn_delay;   // seconds, from the kill packet
extern float damage_time;       // window clock of the last damage indicator event
extern float damage_source[3];  // map point the last damage came from

struct Team {
    char name[11]; // a 10-character name is terminated here
    uint8_t red, green, blue;
};
extern Team teams[2]; // index 0 is team 1, index 1 team 2
// A team's colour as red | green << 8 | blue << 16; black for any other team
// value (spectators, neutral territories).
unsigned net_team_colour(int team);

// Clear colour and fog colour, 0..1; alpha never changes.
extern float fog_color[4];

enum { GAMEMODE_CTF = 0, GAMEMODE_TC = 1 };

#pragma pack(push, 1)
// The mode blocks keep the wire layout of the state data; positions stay in
// wire coordinates.
struct IntelSlot {
    union {
        struct { float x, y, z; } pos;
        uint8_t carrier; // while carried
    };
};
struct ModeCTF {
    uint8_t team_1_score;
    uint8_t team_2_score;
    uint8_t capture_limit;
    uint8_t intel_flags; // bit 0 team 1's intel carried, bit 1 team 2's
    IntelSlot team_1_intel;
    IntelSlot team_2_intel;
    struct { float x, y, z; } team_1_base, team_2_base;
};
struct Territory {
    float x, y, z;
    uint8_t team; // 0 or 1, 2 neutral
};
struct ModeTC {
    uint8_t territory_count;
    Territory territory[16];
};
#pragma pack(pop)
static_assert(sizeof(ModeCTF) == 52, "capture-the-flag block keeps the wire layout");
static_assert(sizeof(ModeTC) == 209, "territory block keeps the wire layout");

extern uint8_t gamemode;
extern union GamemodeData {
    ModeCTF ctf;
    ModeTC tc;
} gamemode_data;

struct CaptureProgress {
    uint8_t territory;
    uint8_t team;
    float rate;
    float progress;   // 0..1
    float start_time; // window clock
    // From a progress message until the territory is taken or a new map
    // starts; nothing else is shown of a capture that is not under way.
    bool active;
};
extern CaptureProgress capture_progress;

extern bool net_connected;    // handshake done, not yet disconnected
extern bool net_joined;       // the server created the local player
extern bool net_map_transfer; // a map download is in progress

// One handler per packet id; payload excludes the id byte.
typedef void (*PacketHandler)(const uint8_t* payload, int length);
extern PacketHandler packet_handlers[256];

// Traffic of the last 40 seconds for the network overlay; entry 0 is the
// current second, 39 the oldest.
struct NetStats {
    int32_t outgoing; // bytes
    int32_t incoming; // bytes
    int32_t ping;     // round trip in ms at the start of the second
};
extern NetStats net_stats[NET_STATS_SECONDS];

// Map download figures the HUD shows: compressed bytes announced (possibly
// only an estimate) and received so far. Reset at every map start.
extern int32_t net_map_expected_size;
extern int32_t net_map_received_size;
// Decompression runs of the last download: one, whatever the map's size.
extern int net_map_decompress_attempts;
// Decompresses a zlib stream of a map: the map (free() it) with its length,
// or nullptr for a corrupt stream or one that unpacks to more than
// NET_MAP_RAW_MAX (*too_large set then); *result_out is libdeflate's answer.
uint8_t* net_map_inflate(const uint8_t* stream, size_t size, size_t* length_out, bool* too_large,
                         int* result_out);

// Sees every packet net_send hands to the connection, id and payload; the
// network overlay's packet log and the tests read traffic through it.
typedef void (*NetSendTap)(uint8_t id, const uint8_t* payload, int length);
extern NetSendTap net_send_tap;

// Start-up: ENet and the client host.
void net_start();
// "...oxa://host[:port]". Returns false when the text is not an address;
// host_out receives at most NET_HOST_MAX characters plus the 0 byte.
bool net_parse_address(const char* address, char* host_out, int* port_out);
// Connecting runs over many frames so the window keeps drawing and
// answering: begin parses the address and starts, net_connect_update moves
// it on once per frame, and done is called once with the outcome. Version 3
// is offered first, then 4, then both again; each request waits 2.5 s for an
// answer, until the server refused both or NET_CONNECT_GIVE_UP seconds passed
// without any answer. Then the first second of the connection (in which a
// server refuses) must pass.
// Begin returns false, without calling done, for an address that does not
// parse; a connection or connect already there is ended first.
typedef void (*NetConnectDone)(bool connected);
bool net_connect_begin(const char* address, NetConnectDone done);
// Once per frame while a connect is pending; it services the host itself.
void net_connect_update();
bool net_connect_pending();
// Drops a pending connect without calling done; no peer stays behind.
void net_connect_cancel();
// What the connecting screen shows.
struct NetConnectStatus {
    char host[NET_HOST_MAX + 1];
    int port;
    int version;   // protocol version being tried
    int attempt;   // 1 for the first request, counting every version
    bool resolving; // the host name is still being looked up
    float elapsed; // seconds since begin
};
bool net_connect_status(NetConnectStatus* out); // false when nothing is pending
// Host name look-up (IPv4, network byte order); blocking, so it runs on a
// thread of its own. Tests replace it.
typedef bool (*NetLookup)(const char* name, uint32_t* address_out);
extern NetLookup net_lookup;
// Leaves the server at once: the request goes out now, and its answer is
// awaited by net_close_update over the next frames (NET_CLOSE_WAIT at most).
void net_disconnect();
// Once per frame while not connected; finishes a disconnect under way.
void net_close_update();
bool net_closing();
// The protocol version and the address ("oxa://host:port") of the current
// connection or of the last attempt.
int net_protocol_version();
void net_server_address(char* out, int size);
// Per frame while connected; false when the connection has just been lost.
bool net_service();
// Does nothing while not connected.
void net_send(uint8_t id, const void* payload, int length);
int net_ping(); // round trip in ms, 0 while not connected
// Seconds since the server answered the connect; 0 while not connected.
float net_connection_age();
// Moves the 40 statistics entries on by one second when a second has passed
// since the last roll (net_service calls it).
void net_stats_roll(float now, int ping);
// A handler that finds the server's data unusable ends the connection
// through this: net_service disconnects after the handler returns, shows
// reason for 10 s and returns false.
void net_fail(const char* reason);

// True the first time it is asked for a packet id on this connection: each
// kind of fault of the server is warned about once.
bool net_warn_once(uint8_t id);

// Reason text of a disconnect code: the server's own text when its system
// message set one since the last connect attempt, else the code's text.
const char* net_disconnect_reason(uint32_t code);
// Called by the chat handler for a system message from id 255; cut to 16.
void net_set_custom_reason(const char* text);

// Map transfer progress, 0..1 (0 while nothing is announced; an estimate
// that is too small stops at 1).
float net_map_progress();
// "Loading Map %iKB/%iKB" with received and announced kilobytes.
void net_map_progress_text(char* out, int size);
// Why the client gave up the last map download and left the server ("Corrupt
// map", "Invalid map", "Map too large"); "" when it did not.
const char* net_map_failure();
// Wire z of the ground at the safe point (PACKET_SAFE_X, PACKET_SAFE_Y), where
// positions the server sent as no number are put.
float net_safe_ground_z();
// Frees the receive buffer and ends a transfer in progress (on disconnect).
void net_map_abort();
// A new connection: no map has started on it yet.
void net_map_connection_start();
// True once a map start came on this connection.
bool net_map_started();
// A game state set up without a map start (a test's scene) counts as started.
void net_map_mark_started();
// Per frame while connected, connected seconds after the connection was
// made: a whole map without state data for NET_MAP_WAIT seconds, or no map
// start in that time, makes the client leave (through net_fail).
void net_map_check_wait(float now, float connected);

// Per frame after the received packets: input bits, tool, position and view
// direction when they changed, at most one position per second and 20 views
// per second. now is window_now.
void net_send_state(float now);
// Event messages; positions and blocks are taken in map coordinates and sent
// in wire coordinates.
// PacketBlockChange for a block given in map coordinates (sent in wire ones).
// These two send at once; the player's actions go through net_block_request
// and net_block_run_request (network_blocks.h), which space and follow them.
void net_send_block_action(int action, int x, int y, int z);
void net_send_block_run(int x1, int y1, int z1, int x2, int y2, int z2);
void net_send_block_color();
void net_send_join(uint8_t team, uint8_t weapon);
void net_send_team_change(uint8_t team);
void net_send_weapon_change(uint8_t weapon);
// kind CHAT_KIND_ALL or CHAT_KIND_TEAM; the text is cut to 255 characters.
void net_send_chat(uint8_t kind, const char* text);
// Also hands the same bytes to read_PacketGrenade so the grenade exists at
// once; position and velocity in map coordinates.
void net_send_grenade(float fuse, const float pos[3], const float velocity[3]);
// input_buttons to the server before a shot when they changed since the last send.
void net_send_fire_input();
// One view direction per pellet; not counted as the state step's last direction.
void net_send_orientation(const float direction[3]);
void net_send_hit(uint8_t victim, uint8_t kind);
void net_send_reload();
void net_send_map_cached(bool cached);
// Answers to the server's housekeeping packets.
void net_send_challenge_reply(const uint8_t* payload, int length);
void net_send_version_info();
void net_send_extensions();

// Handlers of the server's packets, installed by net_start. The frame feeds
// the local grenade to read_PacketGrenade too.
void read_PacketPosition(const uint8_t* payload, int length);
void read_PacketOrientation(const uint8_t* payload, int length);
void read_PacketPlayerStates(const uint8_t* payload, int length);
void read_PacketMoveInput(const uint8_t* payload, int length);
void read_PacketFireInput(const uint8_t* payload, int length);
void read_PacketHealth(const uint8_t* payload, int length);
void read_PacketGrenade(const uint8_t* payload, int length);
void read_PacketTool(const uint8_t* payload, int length);
void read_PacketBlockColor(const uint8_t* payload, int length);
void read_PacketPlayerInfo(const uint8_t* payload, int length);
void read_ShortPlayerDataPacket(const uint8_t* payload, int length);
void read_PacketObjectMove(const uint8_t* payload, int length);
void read_PacketPlayerSpawn(const uint8_t* payload, int length);
void read_PacketBlockChange(const uint8_t* payload, int length);
void read_PacketBlockRun(const uint8_t* payload, int length);
void read_PacketStateData(const uint8_t* payload, int length);
void read_PacketKill(const uint8_t* payload, int length);
void read_PacketChat(const uint8_t* payload, int length);
void read_PacketMapStart(const uint8_t* payload, int length);
void read_PacketMapChunk(const uint8_t* payload, int length);
void read_PacketPlayerGone(const uint8_t* payload, int length);
void read_PacketTerritoryTaken(const uint8_t* payload, int length);
void read_PacketCaptureProgress(const uint8_t* payload, int length);
void read_PacketIntelScored(const uint8_t* payload, int length);
void read_PacketIntelTaken(const uint8_t* payload, int length);
void read_PacketIntelDropped(const uint8_t* payload, int length);
void read_PacketResupply(const uint8_t* payload, int length);
void read_PacketFog(const uint8_t* payload, int length);
void read_PacketReload(const uint8_t* payload, int length);
void read_ChangeWeaponPacket(const uint8_t* payload, int length);
void read_PacketChallenge(const uint8_t* payload, int length);
void read_PacketVersionQuery(const uint8_t* payload, int length);
void read_PacketExtensions(const uint8_t* payload, int length);
