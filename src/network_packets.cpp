// network_packets.cpp -- byte layouts of every message exchanged with the game server
#include "network_packets.h"

#include <cstring>

PacketReader packet_reader(const uint8_t* payload, int length) {
    PacketReader r;
    r.data = payload;
    r.length = length > 0 ? length : 0;
    r.offset = 0;
    r.overflow = false;
    return r;
}

static bool packet_take(PacketReader* r, int count) {
    if(r->overflow || count > r->length - r->offset) {
        r->overflow = true;
        return false;
    }
    return true;
}

uint8_t packet_read_u8(PacketReader* r) {
    if(!packet_take(r, 1))
        return 0;
    return r->data[r->offset++];
}

int8_t packet_read_i8(PacketReader* r) {
    return (int8_t)packet_read_u8(r);
}

uint32_t packet_read_u32(PacketReader* r) {
    if(!packet_take(r, 4))
        return 0;
    const uint8_t* b = r->data + r->offset;
    r->offset += 4;
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

int32_t packet_read_i32(PacketReader* r) {
    return (int32_t)packet_read_u32(r);
}

float packet_read_f32(PacketReader* r) {
    uint32_t bits = packet_read_u32(r);
    float v;
    memcpy(&v, &bits, sizeof(v));
    return v;
}

void packet_read_bytes(PacketReader* r, void* out, int count) {
    if(!packet_take(r, count)) {
        memset(out, 0, (size_t)(count > 0 ? count : 0));
        return;
    }
    memcpy(out, r->data + r->offset, (size_t)count);
    r->offset += count;
}

void packet_read_text(PacketReader* r, char* out, int size) {
    if(size <= 0)
        return;
    int n = 0;
    while(r->offset < r->length && r->data[r->offset] != 0) {
        if(n < size - 1)
            out[n++] = (char)r->data[r->offset];
        r->offset++;
    }
    if(r->offset < r->length)
        r->offset++; // the 0 byte
    out[n] = 0;
}

int packet_remaining(const PacketReader* r) {
    return r->length - r->offset;
}

void packet_writer_init(PacketWriter* w) {
    w->length = 0;
    w->overflow = false;
}

void packet_write_bytes(PacketWriter* w, const void* bytes, int count) {
    if(count < 0 || count > PACKET_WRITER_MAX - w->length) {
        w->overflow = true;
        return;
    }
    memcpy(w->data + w->length, bytes, (size_t)count);
    w->length += count;
}

void packet_write_u8(PacketWriter* w, uint8_t v) {
    packet_write_bytes(w, &v, 1);
}

void packet_write_u32(PacketWriter* w, uint32_t v) {
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    packet_write_bytes(w, b, 4);
}

void packet_write_i32(PacketWriter* w, int32_t v) {
    packet_write_u32(w, (uint32_t)v);
}

void packet_write_f32(PacketWriter* w, float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof(bits));
    packet_write_u32(w, bits);
}

void packet_write_text(PacketWriter* w, const char* text, bool with_zero) {
    packet_write_bytes(w, text, (int)strlen(text) + (with_zero ? 1 : 0));
}

const char* packet_name(int id) {
    static const char* const names[] = {
        "PacketPosition", "PacketOrientation", "PacketPlayerStates", "PacketMoveInput",
        "PacketFireInput", "PacketHealth", "PacketGrenade", "PacketTool", "PacketBlockColor",
        "PacketPlayerInfo", "ShortPlayerDataPacket", "PacketObjectMove", "PacketPlayerSpawn",
        "PacketBlockChange", "PacketBlockRun", "PacketStateData", "PacketKill", "PacketChat",
        "PacketMapStart", "PacketMapChunk", "PacketPlayerGone", "PacketTerritoryTaken",
        "PacketCaptureProgress", "PacketIntelScored", "PacketIntelTaken", "PacketIntelDropped",
        "PacketResupply", "PacketFog", "PacketReload", "PacketTeamChange", "ChangeWeaponPacket",
        "PacketChallenge", "PacketChallengeReply", "PacketVersionQuery", "PacketVersionInfo",
    };
    if(id >= 0 && id < (int)(sizeof(names) / sizeof(names[0])))
        return names[id];
    if(id == PACKET_EXTENSIONS)
        return "PacketExtensions";
    return "unknown";
}
