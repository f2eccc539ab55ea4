// network.h -- the connection to one game server and packet dispatch
#pragma once

#include <cstdint>

enum { NET_DEFAULT_PORT = 32887, NET_HOST_MAX = 31 };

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
};
extern CaptureProgress capture_progress;

extern bool net_connected;    // handshake done, not yet disconnected
extern bool net_joined;       // the server created the local player
extern bool net_map_transfer; // a map download is in progress

// One handler per packet id; payload excludes the id byte.
typedef void (*PacketHandler)(const uint8_t* payload, int length);
extern PacketHandler packet_handlers[256];

// Start-up: ENet and the client host.
void net_start();
// "...oxa://host[:port]". Returns false when the text is not an address;
// host_out receives at most NET_HOST_MAX characters plus the 0 byte.
bool net_parse_address(const char* address, char* host_out, int* port_out);
// Parses, then connects with protocol version 3, falling back to 4.
// Returns true when connected.
bool net_connect(const char* address);
void net_disconnect();
// Per frame while connected; false when the connection has just been lost.
bool net_service();
void net_send(uint8_t id, const void* payload, int length);
int net_ping(); // round trip in ms, 0 while not connected
// PacketBlockChange for a block given in map coordinates (sent in wire ones).
void net_send_block_action(int action, int x, int y, int z);
