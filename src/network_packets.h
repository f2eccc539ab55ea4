// network_packets.h -- byte layouts of every message exchanged with the game server
#pragma once

#include <cstdint>

// Packet ids (the first byte of every message).
enum {
    PACKET_POSITION = 0,
    PACKET_ORIENTATION = 1,
    PACKET_PLAYER_STATES = 2,
    PACKET_MOVE_INPUT = 3,
    PACKET_FIRE_INPUT = 4,
    PACKET_HIT = 5, // client -> server; server -> client it is the health packet
    PACKET_HEALTH = 5,
    PACKET_GRENADE = 6,
    PACKET_TOOL = 7,
    PACKET_BLOCK_COLOR = 8,
    PACKET_JOIN = 9, // client -> server; server -> client it is the player info
    PACKET_PLAYER_INFO = 9,
    PACKET_SHORT_PLAYER_DATA = 10,
    PACKET_OBJECT_MOVE = 11,
    PACKET_PLAYER_SPAWN = 12,
    PACKET_BLOCK_CHANGE = 13,
    PACKET_BLOCK_RUN = 14,
    PACKET_STATE_DATA = 15,
    PACKET_KILL = 16,
    PACKET_CHAT = 17,
    PACKET_MAP_START = 18,
    PACKET_MAP_CHUNK = 19,
    PACKET_PLAYER_GONE = 20,
    PACKET_TERRITORY_TAKEN = 21,
    PACKET_CAPTURE_PROGRESS = 22,
    PACKET_INTEL_SCORED = 23,
    PACKET_INTEL_TAKEN = 24,
    PACKET_INTEL_DROPPED = 25,
    PACKET_RESUPPLY = 26,
    PACKET_FOG = 27,
    PACKET_RELOAD = 28,
    PACKET_TEAM_CHANGE = 29,
    PACKET_CHANGE_WEAPON = 30,
    PACKET_CHALLENGE = 31, // server -> client; client -> server it is map cached
    PACKET_MAP_CACHED = 31,
    PACKET_CHALLENGE_REPLY = 32,
    PACKET_VERSION_QUERY = 33,
    PACKET_VERSION_INFO = 34,
    PACKET_EXTENSIONS = 60,
};

// Protocol versions offered at connect, in order.
enum { PROTOCOL_VERSION_3 = 3, PROTOCOL_VERSION_4 = 4 };

// Packet records: the payload's fields in wire order, positions in wire
// coordinates. Colours arrive blue, green, red.
struct PacketPosition { float x, y, z; };
struct PacketOrientation { float x, y, z; };
struct PacketPlayerState {
    uint8_t player; // record number in the version-3 form, id byte in version 4
    float x, y, z;
    float ox, oy, oz;
};
struct PacketMoveInput { uint8_t player, keys; };
struct PacketFireInput { uint8_t player, buttons; };
struct PacketHit { uint8_t player, kind; }; // kind 0-3 body part, 4 spade
struct PacketHealth {
    uint8_t health;
    uint8_t kind; // 1 starts the damage indicator
    float x, y, z;
    bool repaired; // the point was not finite and is PACKET_SAFE_*
};
struct PacketGrenade {
    uint8_t player;
    float fuse; // seconds
    float x, y, z;
    float vx, vy, vz;
};
struct PacketTool { uint8_t player, tool; };
struct PacketBlockColor { uint8_t player, blue, green, red; };
struct PacketPlayerInfo {
    uint8_t player;
    uint8_t team; // 255 spectator
    uint8_t weapon;
    uint8_t tool;
    uint32_t kills;
    uint8_t blue, green, red;
    char name[20]; // cut to 19 characters
};
typedef PacketPlayerInfo PacketJoin; // same layout; the client closes the name with a 0 byte
struct PacketObjectMove {
    uint8_t object;
    uint8_t team;
    float x, y, z;
    bool repaired; // the point was not finite and is PACKET_SAFE_*
};
struct PacketPlayerSpawn {
    uint8_t player;
    uint8_t weapon;
    uint8_t team;
    float x, y, z;
    char name[20];
    bool repaired; // the point was not finite and is PACKET_SAFE_*
};
struct PacketBlockChange {
    uint8_t player;
    uint8_t action; // BLOCK_ACTION_*
    int32_t x, y, z;
};
enum { BLOCK_ACTION_BUILD = 0, BLOCK_ACTION_DESTROY = 1, BLOCK_ACTION_SPADE = 2, BLOCK_ACTION_GRENADE = 3 };
struct PacketBlockRun {
    uint8_t player;
    int32_t start_x, start_y, start_z;
    int32_t end_x, end_y, end_z;
};
enum { PACKET_STATE_DATA_FIXED = 31, PACKET_MODE_CTF_SIZE = 52, PACKET_MODE_TC_SIZE = 209 };
struct PacketStateData {
    uint8_t player_id;
    uint8_t fog_blue, fog_green, fog_red;
    uint8_t team_1_blue, team_1_green, team_1_red;
    uint8_t team_2_blue, team_2_green, team_2_red;
    char team_1_name[11]; // 10 bytes on the wire, terminated here
    char team_2_name[11];
    uint8_t gamemode;
    uint8_t mode_block[PACKET_MODE_TC_SIZE]; // wire layout; mode_length bytes used
    int mode_length; // 52, 209, or 0 for an unknown mode
    // Positions of the mode block that were not finite and were replaced:
    // bit k for capture-the-flag slot k (0, 1 the intels, put at their
    // bases; 2, 3 the bases, put at PACKET_SAFE_*), or for territory k.
    uint32_t repaired;
};
struct PacketKill {
    uint8_t victim, killer;
    uint8_t kind; // KILL_*
    uint8_t respawn; // seconds
};
enum { KILL_WEAPON = 0, KILL_HEADSHOT = 1, KILL_SPADE = 2, KILL_GRENADE = 3, KILL_FALL = 4,
       KILL_TEAM_CHANGE = 5, KILL_WEAPON_CHANGE = 6 };
enum { CHAT_TEXT_MAX = 255 };
struct PacketChat {
    uint8_t player;
    uint8_t kind; // CHAT_KIND_*
    char text[CHAT_TEXT_MAX + 1];
};
enum { CHAT_KIND_ALL = 0, CHAT_KIND_TEAM = 1, CHAT_KIND_SYSTEM = 2, CHAT_KIND_BIG_RED = 3,
       CHAT_KIND_BIG_WHITE = 4, CHAT_KIND_INFO = 5, CHAT_KIND_WARNING = 6 };
struct PacketMapStart {
    uint32_t size;   // compressed size, possibly an estimate
    bool has_crc;    // the version-4 form (any length but 4)
    uint8_t crc[4];  // in arrival order
    char name[64];
};
struct PacketPlayerGone { uint8_t player; };
struct PacketTerritoryTaken { uint8_t territory, winning, team; };
struct PacketCaptureProgress {
    uint8_t territory, team;
    int8_t rate;
    float progress;
};
struct PacketIntelScored { uint8_t player, winning; };
struct PacketIntelTaken { uint8_t player; };
struct PacketIntelDropped {
    uint8_t player;
    float x, y, z;
    bool repaired; // the point was not finite and is PACKET_SAFE_*
};
struct PacketFog { uint8_t unused, blue, green, red; };
struct PacketReload { uint8_t player, ammo, reserve; };
struct PacketTeamChange { uint8_t player, team; };
struct ChangeWeaponPacket { uint8_t player, weapon; };
struct PacketMapCached { uint8_t cached; };
struct PacketVersionInfo {
    uint8_t letter, major, minor, revision;
    const char* text; // sent without a 0 byte
};
struct PacketExtensions {
    uint8_t count;
    uint8_t pairs[255][2]; // extension id, version
};

// Wire coordinates to map coordinates and back, for floats: a wire point
// (x, y, z) is the map point (x, 63 - z, y), a direction (x, -z, y).
static inline void packet_point_to_map(float x, float y, float z, float out[3]) {
    out[0] = x;
    out[1] = 63.0f - z;
    out[2] = y;
}
static inline void packet_direction_to_map(float x, float y, float z, float out[3]) {
    out[0] = x;
    out[1] = -z;
    out[2] = y;
}
static inline void packet_point_to_wire(const float map[3], float* x, float* y, float* z) {
    *x = map[0];
    *y = map[2];
    *z = 63.0f - map[1];
}
static inline void packet_direction_to_wire(const float map[3], float* x, float* y, float* z) {
    *x = map[0];
    *y = map[2];
    *z = -map[1];
}

// Reads little-endian fields from one payload. Reading past the end yields 0
// and sets overflow, which stays set: check it once after a run of reads.
struct PacketReader {
    const uint8_t* data;
    int length;
    int offset;
    bool overflow;   // a read went past the end
    bool non_finite; // a float read was NaN or infinite (and read as 0)
};

PacketReader packet_reader(const uint8_t* payload, int length);
// True when every read so far was whole and finite; a packet with a float
// that is not finite is logged at DEBUG, counted in packet_non_finite_drops
// and to be dropped.
bool packet_reader_done(const PacketReader* r);
// Packets dropped so far for a value that is not a finite number; the
// dispatch compares it around each handler to warn about the packet's kind.
extern unsigned packet_non_finite_drops;
// Where a position the game cannot do without (a spawn point, an objective
// in the state data) is put when the server sent it as no number: the map's
// centre, at the top; the handler sets it down on the ground.
enum { PACKET_SAFE_X = 256, PACKET_SAFE_Y = 256, PACKET_SAFE_Z = 0 };
uint8_t packet_read_u8(PacketReader* r);
int8_t packet_read_i8(PacketReader* r);
uint32_t packet_read_u32(PacketReader* r);
int32_t packet_read_i32(PacketReader* r);
float packet_read_f32(PacketReader* r);
// Copies count raw bytes (zeros past the end, with overflow set).
void packet_read_bytes(PacketReader* r, void* out, int count);
// The text that ends every variable packet: up to the first 0 byte or the
// payload's end, cut to fit out (size includes the terminating 0). Never
// overflows: an empty rest gives "".
void packet_read_text(PacketReader* r, char* out, int size);
int packet_remaining(const PacketReader* r);

// Builds one payload into a fixed buffer; writing past it sets overflow and
// drops the bytes.
enum { PACKET_WRITER_MAX = 512 };
struct PacketWriter {
    uint8_t data[PACKET_WRITER_MAX];
    int length;
    bool overflow;
};

void packet_writer_init(PacketWriter* w);
void packet_write_u8(PacketWriter* w, uint8_t v);
void packet_write_u32(PacketWriter* w, uint32_t v);
void packet_write_i32(PacketWriter* w, int32_t v);
void packet_write_f32(PacketWriter* w, float v);
void packet_write_bytes(PacketWriter* w, const void* bytes, int count);
// The text and, when with_zero, its 0 byte.
void packet_write_text(PacketWriter* w, const char* text, bool with_zero);

// Decoders of the server's packets: false when the payload is shorter than
// the record's fixed part (the record is then undefined). Texts end at a 0
// byte or the payload's end and are cut to their fields.
bool packet_decode(const uint8_t* payload, int length, PacketPosition* out);
bool packet_decode(const uint8_t* payload, int length, PacketOrientation* out);
// Fills out (256 records) and returns how many: the version-3 form when the
// length is a multiple of 24, else version 4 when it is one of 25, else 0.
int packet_decode(const uint8_t* payload, int length, PacketPlayerState* out);
bool packet_decode(const uint8_t* payload, int length, PacketMoveInput* out);
bool packet_decode(const uint8_t* payload, int length, PacketFireInput* out);
bool packet_decode(const uint8_t* payload, int length, PacketHealth* out);
bool packet_decode(const uint8_t* payload, int length, PacketGrenade* out);
bool packet_decode(const uint8_t* payload, int length, PacketTool* out);
bool packet_decode(const uint8_t* payload, int length, PacketBlockColor* out);
bool packet_decode(const uint8_t* payload, int length, PacketPlayerInfo* out);
bool packet_decode(const uint8_t* payload, int length, PacketObjectMove* out);
bool packet_decode(const uint8_t* payload, int length, PacketPlayerSpawn* out);
bool packet_decode(const uint8_t* payload, int length, PacketBlockChange* out);
bool packet_decode(const uint8_t* payload, int length, PacketBlockRun* out);
// The mode block must be complete for modes 0 and 1; other modes need only
// the 31 fixed bytes.
bool packet_decode(const uint8_t* payload, int length, PacketStateData* out);
bool packet_decode(const uint8_t* payload, int length, PacketKill* out);
bool packet_decode(const uint8_t* payload, int length, PacketChat* out);
bool packet_decode(const uint8_t* payload, int length, PacketMapStart* out);
bool packet_decode(const uint8_t* payload, int length, PacketPlayerGone* out);
bool packet_decode(const uint8_t* payload, int length, PacketTerritoryTaken* out);
bool packet_decode(const uint8_t* payload, int length, PacketCaptureProgress* out);
bool packet_decode(const uint8_t* payload, int length, PacketIntelScored* out);
bool packet_decode(const uint8_t* payload, int length, PacketIntelTaken* out);
bool packet_decode(const uint8_t* payload, int length, PacketIntelDropped* out);
bool packet_decode(const uint8_t* payload, int length, PacketFog* out);
bool packet_decode(const uint8_t* payload, int length, PacketReload* out);
bool packet_decode(const uint8_t* payload, int length, ChangeWeaponPacket* out);
// Also false when the pairs do not all fit in the payload.
bool packet_decode(const uint8_t* payload, int length, PacketExtensions* out);

// Encoders of the client's packets into a fresh writer.
void packet_encode(PacketWriter* w, const PacketPosition& p);
void packet_encode(PacketWriter* w, const PacketOrientation& p);
void packet_encode(PacketWriter* w, const PacketMoveInput& p);
void packet_encode(PacketWriter* w, const PacketFireInput& p);
void packet_encode(PacketWriter* w, const PacketHit& p);
void packet_encode(PacketWriter* w, const PacketGrenade& p);
void packet_encode(PacketWriter* w, const PacketTool& p);
void packet_encode(PacketWriter* w, const PacketBlockColor& p);
void packet_encode(PacketWriter* w, const PacketJoin& p); // name with its 0 byte
void packet_encode(PacketWriter* w, const PacketBlockChange& p);
void packet_encode(PacketWriter* w, const PacketBlockRun& p);
void packet_encode(PacketWriter* w, const PacketChat& p); // text with its 0 byte
void packet_encode(PacketWriter* w, const PacketReload& p);
void packet_encode(PacketWriter* w, const PacketTeamChange& p);
void packet_encode(PacketWriter* w, const ChangeWeaponPacket& p);
void packet_encode(PacketWriter* w, const PacketMapCached& p);
void packet_encode(PacketWriter* w, const PacketVersionInfo& p);
void packet_encode(PacketWriter* w, const PacketExtensions& p);

// Packet id names for log lines; "unknown" for ids outside the catalogue.
const char* packet_name(int id);
