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

// Reads little-endian fields from one payload. Reading past the end yields 0
// and sets overflow, which stays set: check it once after a run of reads.
struct PacketReader {
    const uint8_t* data;
    int length;
    int offset;
    bool overflow;
};

PacketReader packet_reader(const uint8_t* payload, int length);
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

// Packet id names for log lines; "unknown" for ids outside the catalogue.
const char* packet_name(int id);
