// network_packets.cpp -- byte layouts of every message exchanged with the game server
#include "network_packets.h"

#include <cmath>
#include <cstring>

#include "log.h"

// Turns message payloads into packet structs and packet structs back into bytes, field by field in
// wire order, with the lowest byte of a number first. A decoder lays a PacketReader over the
// caller's payload without copying it, runs its reads, and lets packet_reader_done give one
// verdict at the end. A read past the end or a float that is not finite yields zero and raises a
// flag in the reader, so a refused packet may leave its struct partly filled. Encoders append to a
// PacketWriter the caller has initialised, and a message that did not fit shows only in that
// writer's overflow flag.
PacketReader packet_reader(const uint8_t* payload, int length) {
    PacketReader r;
    r.data = payload;
    r.length = length > 0 ? length : 0;
    r.offset = 0;
    r.overflow = false;
    r.non_finite = false;
    return r;
}

// Counts packets refused for a non-finite float. Points that were replaced by a safe position do
// not count, because the repair clears the flag or works on a reader of its own.
unsigned packet_non_finite_drops;

// The verdict of a decoder. It is meant to be asked once per reader, since every call on a reader
// with a non-finite value counts another drop.
bool packet_reader_done(const PacketReader* r) {
    // Overflow is tested first, so a packet that is both short and non-finite is not counted as a
    // non-finite drop.
    if(r->overflow)
        return false;
    if(r->non_finite) {
        packet_non_finite_drops++;
        // NaN or infinity has no place in a position, speed or fuse: such a
        // packet would carry them into every conversion to block numbers.
        log_debug("Packet dropped: a value is not a finite number");
        return false;
    }
    return true;
}

// Checks for room but does not advance; the caller moves the offset. Overflow is sticky: with 3
// bytes left a 4-byte read fails, and a 1-byte read after it fails too, instead of returning a
// byte that belongs to another field.
static bool packet_take(PacketReader* r, int count) {
    // Compared by subtraction, because offset + count could exceed the range of int, while offset
    // never passes length.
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
    // Built from single bytes, so neither the alignment of the payload nor the host's byte order
    // matters: 01 02 00 00 gives 1 + 2 * 256 = 513. The casts come before the shifts because a
    // byte of 0x80 or more shifted by 24 would not fit a signed int.
    const uint8_t* b = r->data + r->offset;
    r->offset += 4;
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

int32_t packet_read_i32(PacketReader* r) {
    return (int32_t)packet_read_u32(r);
}

// A bad value is replaced by 0 at once, so no NaN reaches the struct, but the packet is refused
// only when packet_reader_done sees the flag. A read past the end gives zero bits, which are a
// finite 0, and so raises overflow alone.
float packet_read_f32(PacketReader* r) {
    uint32_t bits = packet_read_u32(r);
    float v;
    memcpy(&v, &bits, sizeof(v));
    if(!std::isfinite(v)) {
        r->non_finite = true;
        return 0.0f;
    }
    return v;
}

void packet_read_bytes(PacketReader* r, void* out, int count) {
    // A short read clears the whole destination rather than copying the part that is there.
    if(!packet_take(r, count)) {
        memset(out, 0, (size_t)(count > 0 ? count : 0));
        return;
    }
    memcpy(out, r->data + r->offset, (size_t)count);
    r->offset += count;
}

// Reads up to a 0 byte or the end of the payload, so a missing terminator is no error. It neither
// tests nor sets the overflow flag, which is why decoders with a text check their fixed fields
// before calling it.
void packet_read_text(PacketReader* r, char* out, int size) {
    if(size <= 0)
        return;
    int n = 0;
    while(r->offset < r->length && r->data[r->offset] != 0) {
        // Text that is too long is cut but still consumed: with size 4, "hello" is stored as
        // "hel", and the offset ends up behind the terminator, ready for a next field.
        if(n < size - 1)
            out[n++] = (char)r->data[r->offset];
        r->offset++;
    }
    if(r->offset < r->length)
        r->offset++; // the 0 byte
    out[n] = 0;
}

// A failed read does not move the offset, so after an overflow this still counts the bytes that
// read could not use.
int packet_remaining(const PacketReader* r) {
    return r->length - r->offset;
}

// Must run before the first write of a message, since every write appends at length. The data
// bytes themselves are not cleared.
void packet_writer_init(PacketWriter* w) {
    w->length = 0;
    w->overflow = false;
}

// A write that does not fit appends nothing. Unlike the reader, a later and smaller write can
// still succeed after that, so the length alone does not tell whether a message is complete; the
// overflow flag does.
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
    // The mirror of packet_read_u32: 513 goes out as 01 02 00 00 on any host.
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    packet_write_bytes(w, b, 4);
}

void packet_write_i32(PacketWriter* w, int32_t v) {
    packet_write_u32(w, (uint32_t)v);
}

// The bits go out as they are; finiteness is checked only when reading.
void packet_write_f32(PacketWriter* w, float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof(bits));
    packet_write_u32(w, bits);
}

void packet_write_text(PacketWriter* w, const char* text, bool with_zero) {
    // The extra byte is the string's own terminator, copied along with the text.
    packet_write_bytes(w, text, (int)strlen(text) + (with_zero ? 1 : 0));
}

const char* packet_name(int id) {
    // The position in the table is the packet id, for example 15 for PacketStateData. A name added
    // or removed in the middle would shift all the names behind it.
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

// Decoders: one run of reads, the overflow flag checked once at the end.

static void packet_read_point(PacketReader* r, float* x, float* y, float* z) {
    *x = packet_read_f32(r);
    *y = packet_read_f32(r);
    *z = packet_read_f32(r);
}

// A point of a packet the game cannot go on without (a spawn, the health, an
// objective's move): one that is no number is taken as the safe point, for
// the handler to put somewhere sensible, instead of dropping the packet.
// True when it was repaired.
static bool packet_read_point_or_safe(PacketReader* r, float* x, float* y, float* z) {
    // If an earlier field was already non-finite, the flag must survive so that the packet is
    // still dropped; only a fault first seen in this point is repaired.
    bool before = r->non_finite;
    packet_read_point(r, x, y, z);
    if(!r->non_finite || before)
        return false;
    // Clearing the flag is what lets packet_reader_done accept the packet. All three coordinates
    // are replaced even if just one was bad, so a point never mixes sent and safe values. A point
    // cut short is not rescued: overflow stays set.
    r->non_finite = false;
    *x = PACKET_SAFE_X;
    *y = PACKET_SAFE_Y;
    *z = PACKET_SAFE_Z;
    return true;
}

// Needs 12 bytes. Further bytes are ignored, as the decoders that read fixed fields test for too
// few bytes and not for too many.
bool packet_decode(const uint8_t* payload, int length, PacketPosition* out) {
    PacketReader r = packet_reader(payload, length);
    packet_read_point(&r, &out->x, &out->y, &out->z);
    return packet_reader_done(&r);
}

// The vector is passed on as sent; its length is not checked or normalised.
bool packet_decode(const uint8_t* payload, int length, PacketOrientation* out) {
    PacketReader r = packet_reader(payload, length);
    packet_read_point(&r, &out->x, &out->y, &out->z);
    return packet_reader_done(&r);
}

// Returns the number of records, 0 for a refused packet. The layout is told from the length alone:
// 24 bytes are six floats, with the record's index as the player, and 25 bytes have the player id
// in front. So 768 bytes are 32 records for players 0 to 31, and 50 bytes are 2 records with ids.
// A length that divides by both, such as 600, is read as 24-byte records.
int packet_decode(const uint8_t* payload, int length, PacketPlayerState* out) {
    int record_size;
    if(length > 0 && length % 24 == 0)
        record_size = 24;
    else if(length > 0 && length % 25 == 0)
        record_size = 25;
    else
        return 0;
    int count = length / record_size;
    // The caller's array needs room for up to 256 records; the limit also keeps the index within
    // the uint8_t player id.
    if(count > 256)
        count = 256;
    PacketReader r = packet_reader(payload, length);
    for(int i = 0; i < count; i++) {
        PacketPlayerState* s = &out[i];
        s->player = record_size == 25 ? packet_read_u8(&r) : (uint8_t)i;
        packet_read_point(&r, &s->x, &s->y, &s->z);
        packet_read_point(&r, &s->ox, &s->oy, &s->oz);
    }
    // One non-finite value in any record refuses the whole packet, though records may already have
    // been written to out.
    return packet_reader_done(&r) ? count : 0;
}

bool packet_decode(const uint8_t* payload, int length, PacketMoveInput* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    out->keys = packet_read_u8(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketFireInput* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    out->buttons = packet_read_u8(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketHealth* out) {
    PacketReader r = packet_reader(payload, length);
    out->health = packet_read_u8(&r);
    out->kind = packet_read_u8(&r);
    // A bad point does not cost the health value: the packet is still accepted, with repaired
    // telling the handler not to take the point as sent.
    out->repaired = packet_read_point_or_safe(&r, &out->x, &out->y, &out->z);
    return packet_reader_done(&r);
}

// Fixed size of 1 + 4 + 12 + 12 = 29 bytes. None of its floats is repaired, so a bad fuse,
// position or speed drops the grenade.
bool packet_decode(const uint8_t* payload, int length, PacketGrenade* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    out->fuse = packet_read_f32(&r);
    packet_read_point(&r, &out->x, &out->y, &out->z);
    packet_read_point(&r, &out->vx, &out->vy, &out->vz);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketTool* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    out->tool = packet_read_u8(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketBlockColor* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    // Colours travel as blue, green, red; reading them in the usual order would swap red and blue.
    out->blue = packet_read_u8(&r);
    out->green = packet_read_u8(&r);
    out->red = packet_read_u8(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketPlayerInfo* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    out->team = packet_read_u8(&r);
    out->weapon = packet_read_u8(&r);
    out->tool = packet_read_u8(&r);
    out->kills = packet_read_u32(&r);
    out->blue = packet_read_u8(&r);
    out->green = packet_read_u8(&r);
    out->red = packet_read_u8(&r);
    // The 11 bytes of fixed fields must be there before the text is read. The name itself may be
    // missing: a payload of exactly 11 bytes gives an empty name.
    if(!packet_reader_done(&r))
        return false;
    packet_read_text(&r, out->name, sizeof(out->name));
    return true;
}

bool packet_decode(const uint8_t* payload, int length, PacketObjectMove* out) {
    PacketReader r = packet_reader(payload, length);
    out->object = packet_read_u8(&r);
    out->team = packet_read_u8(&r);
    out->repaired = packet_read_point_or_safe(&r, &out->x, &out->y, &out->z);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketPlayerSpawn* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    out->weapon = packet_read_u8(&r);
    out->team = packet_read_u8(&r);
    // Without its spawn the player cannot play.
    out->repaired = packet_read_point_or_safe(&r, &out->x, &out->y, &out->z);
    // Covers the 15 bytes of fixed fields; as with the player info, an absent name is accepted as
    // empty.
    if(!packet_reader_done(&r))
        return false;
    packet_read_text(&r, out->name, sizeof(out->name));
    return true;
}

bool packet_decode(const uint8_t* payload, int length, PacketBlockChange* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    out->action = packet_read_u8(&r);
    // Signed and passed on as received; the limits of the map are not applied here.
    out->x = packet_read_i32(&r);
    out->y = packet_read_i32(&r);
    out->z = packet_read_i32(&r);
    return packet_reader_done(&r);
}

// 1 + 6 * 4 = 25 bytes. Start and end keep the order in which they were sent, so either may hold
// the larger coordinate.
bool packet_decode(const uint8_t* payload, int length, PacketBlockRun* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    out->start_x = packet_read_i32(&r);
    out->start_y = packet_read_i32(&r);
    out->start_z = packet_read_i32(&r);
    out->end_x = packet_read_i32(&r);
    out->end_y = packet_read_i32(&r);
    out->end_z = packet_read_i32(&r);
    return packet_reader_done(&r);
}

// A point of 12 wire bytes with a value that is not finite is overwritten
// with the 12 bytes at instead (or the safe point without); true when it was.
static bool packet_point_repair(uint8_t* point, const uint8_t* instead) {
    // A reader of its own, so that a bad value here does not raise the flag of the packet's reader
    // and get the state data dropped.
    PacketReader m = packet_reader(point, 12);
    // One variable takes all three values, since only the flag is of interest.
    float ignored;
    packet_read_point(&m, &ignored, &ignored, &ignored);
    if(!m.non_finite)
        return false;
    if(instead) {
        memcpy(point, instead, 12);
    } else {
        // Copied as host floats, which equals the wire layout on a little-endian host;
        // net_take_state copies the block into gamemode_data unchanged as well.
        const float safe[3] = {PACKET_SAFE_X, PACKET_SAFE_Y, PACKET_SAFE_Z};
        memcpy(point, safe, 12);
    }
    return true;
}

bool packet_decode(const uint8_t* payload, int length, PacketStateData* out) {
    PacketReader r = packet_reader(payload, length);
    out->player_id = packet_read_u8(&r);
    out->fog_blue = packet_read_u8(&r);
    out->fog_green = packet_read_u8(&r);
    out->fog_red = packet_read_u8(&r);
    out->team_1_blue = packet_read_u8(&r);
    out->team_1_green = packet_read_u8(&r);
    out->team_1_red = packet_read_u8(&r);
    out->team_2_blue = packet_read_u8(&r);
    out->team_2_green = packet_read_u8(&r);
    out->team_2_red = packet_read_u8(&r);
    // The names are fixed fields of 10 bytes that need not hold a 0, so the struct has an eleventh
    // byte that is set here.
    packet_read_bytes(&r, out->team_1_name, 10);
    out->team_1_name[10] = 0;
    packet_read_bytes(&r, out->team_2_name, 10);
    out->team_2_name[10] = 0;
    out->gamemode = packet_read_u8(&r);
    // An unknown mode gets an empty block and still decodes; the handler logs it and leaves its
    // mode data as it was.
    out->mode_length = out->gamemode == 0 ? PACKET_MODE_CTF_SIZE
                       : out->gamemode == 1 ? PACKET_MODE_TC_SIZE
                                            : 0;
    packet_read_bytes(&r, out->mode_block, out->mode_length);
    // Checked before the repair, because a block that was cut short has been zeroed and says
    // nothing about positions or carriers.
    if(r.overflow)
        return false;
    // The mode block is kept in its wire layout. The game cannot start
    // without the state data, so a position in it that is no number is
    // replaced by a safe one rather than the packet dropped: the bases and
    // territories go to the safe point, an intel to its base.
    out->repaired = 0;
    // Capture the flag: byte 3 holds the carried bits, and four points of 12 bytes follow at 4,
    // 16, 28 and 40, for the intels of team 1 and 2 and then the bases of team 1 and 2.
    if(out->gamemode == 0) {
        uint8_t carried = out->mode_block[3];
        // Counts down so that the bases, slots 3 and 2, are sound before an intel copies one.
        // Counting up could copy a base that is itself not a number.
        for(int slot = 3; slot >= 0; slot--) {
            if(slot < 2 && (carried & (1 << slot)))
                continue; // a carrier id, not a position
            uint8_t* at = out->mode_block + 4 + 12 * slot;
            // The base lies two points, or 24 bytes, behind its intel: team 1's intel at 4 has its
            // base at 28, team 2's at 16 has its base at 40.
            if(packet_point_repair(at, slot < 2 ? at + 24 : nullptr))
                out->repaired |= 1u << slot;
        }
    } else if(out->gamemode == 1) {
        // Territories: a count byte, then records of 13 bytes that begin with the point, so
        // territory 2 starts at 1 + 26 = 27. Limiting the count to 16 keeps a larger one from
        // leading the loop past the records and the bits net_state_place_repaired goes through.
        int count = out->mode_block[0] > 16 ? 16 : out->mode_block[0];
        for(int i = 0; i < count; i++)
            if(packet_point_repair(out->mode_block + 1 + 13 * i, nullptr))
                out->repaired |= 1u << i;
    }
    // Only bytes were read through this reader, so its non-finite flag cannot be set, and overflow
    // was ruled out above.
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketKill* out) {
    PacketReader r = packet_reader(payload, length);
    out->victim = packet_read_u8(&r);
    out->killer = packet_read_u8(&r);
    out->kind = packet_read_u8(&r);
    out->respawn = packet_read_u8(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketChat* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    out->kind = packet_read_u8(&r);
    if(!packet_reader_done(&r))
        return false;
    // Text longer than the field is cut. A payload of just the two leading bytes is an empty
    // message.
    packet_read_text(&r, out->text, sizeof(out->text));
    return true;
}

// Two forms are told apart by length: exactly 4 bytes carry the size alone, anything else must
// also have the 4 CRC bytes. A payload of 0 to 3 or 5 to 7 bytes therefore fails as too short.
bool packet_decode(const uint8_t* payload, int length, PacketMapStart* out) {
    PacketReader r = packet_reader(payload, length);
    out->size = packet_read_u32(&r);
    out->has_crc = length != 4;
    // Cleared first so that the short form leaves no stale name or CRC in the struct.
    out->name[0] = 0;
    memset(out->crc, 0, sizeof(out->crc));
    if(out->has_crc) {
        // Kept as bytes, not as a number, because read_PacketMapStart puts them together in both
        // byte orders.
        packet_read_bytes(&r, out->crc, 4);
        if(r.overflow)
            return false;
        packet_read_text(&r, out->name, sizeof(out->name));
    }
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketPlayerGone* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketTerritoryTaken* out) {
    PacketReader r = packet_reader(payload, length);
    out->territory = packet_read_u8(&r);
    out->winning = packet_read_u8(&r);
    out->team = packet_read_u8(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketCaptureProgress* out) {
    PacketReader r = packet_reader(payload, length);
    out->territory = packet_read_u8(&r);
    out->team = packet_read_u8(&r);
    // Signed, so a capture can run backwards: the byte 0xFE is a rate of -2.
    out->rate = packet_read_i8(&r);
    out->progress = packet_read_f32(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketIntelScored* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    out->winning = packet_read_u8(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketIntelTaken* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketIntelDropped* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    // The intel has to land somewhere once its carrier lost it, so a bad position is replaced and
    // marked instead of losing the packet.
    out->repaired = packet_read_point_or_safe(&r, &out->x, &out->y, &out->z);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketFog* out) {
    PacketReader r = packet_reader(payload, length);
    // Has to be read although nothing here uses it: skipping it would shift the three colour
    // bytes.
    out->unused = packet_read_u8(&r);
    out->blue = packet_read_u8(&r);
    out->green = packet_read_u8(&r);
    out->red = packet_read_u8(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketReload* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    out->ammo = packet_read_u8(&r);
    out->reserve = packet_read_u8(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, ChangeWeaponPacket* out) {
    PacketReader r = packet_reader(payload, length);
    out->player = packet_read_u8(&r);
    out->weapon = packet_read_u8(&r);
    return packet_reader_done(&r);
}

bool packet_decode(const uint8_t* payload, int length, PacketExtensions* out) {
    PacketReader r = packet_reader(payload, length);
    out->count = packet_read_u8(&r);
    // Two bytes per pair, so a count of 3 takes 6 bytes and the largest count, 255, takes 510. A
    // count that promises more than the payload holds refuses the packet.
    packet_read_bytes(&r, out->pairs, out->count * 2);
    return packet_reader_done(&r);
}

// Encoders.

static void packet_write_point(PacketWriter* w, float x, float y, float z) {
    packet_write_f32(w, x);
    packet_write_f32(w, y);
    packet_write_f32(w, z);
}

// Writes the fields alone, as the other encoders do; an id in front of them has to be in the
// writer before the call.
void packet_encode(PacketWriter* w, const PacketPosition& p) {
    packet_write_point(w, p.x, p.y, p.z);
}

void packet_encode(PacketWriter* w, const PacketOrientation& p) {
    packet_write_point(w, p.x, p.y, p.z);
}

void packet_encode(PacketWriter* w, const PacketMoveInput& p) {
    packet_write_u8(w, p.player);
    packet_write_u8(w, p.keys);
}

void packet_encode(PacketWriter* w, const PacketFireInput& p) {
    packet_write_u8(w, p.player);
    packet_write_u8(w, p.buttons);
}

void packet_encode(PacketWriter* w, const PacketHit& p) {
    packet_write_u8(w, p.player);
    packet_write_u8(w, p.kind);
}

// Same order and 29 bytes as the decoder; the two have to change together.
void packet_encode(PacketWriter* w, const PacketGrenade& p) {
    packet_write_u8(w, p.player);
    packet_write_f32(w, p.fuse);
    packet_write_point(w, p.x, p.y, p.z);
    packet_write_point(w, p.vx, p.vy, p.vz);
}

void packet_encode(PacketWriter* w, const PacketTool& p) {
    packet_write_u8(w, p.player);
    packet_write_u8(w, p.tool);
}

void packet_encode(PacketWriter* w, const PacketBlockColor& p) {
    // Blue goes first here too, matching the decoder of this packet.
    packet_write_u8(w, p.player);
    packet_write_u8(w, p.blue);
    packet_write_u8(w, p.green);
    packet_write_u8(w, p.red);
}

// Same layout as PacketPlayerInfo: 11 fixed bytes, then the name with its 0, so a name of 5
// characters makes 17 bytes.
void packet_encode(PacketWriter* w, const PacketJoin& p) {
    packet_write_u8(w, p.player);
    packet_write_u8(w, p.team);
    packet_write_u8(w, p.weapon);
    packet_write_u8(w, p.tool);
    packet_write_u32(w, p.kills);
    packet_write_u8(w, p.blue);
    packet_write_u8(w, p.green);
    packet_write_u8(w, p.red);
    packet_write_text(w, p.name, true);
}

void packet_encode(PacketWriter* w, const PacketBlockChange& p) {
    packet_write_u8(w, p.player);
    packet_write_u8(w, p.action);
    packet_write_i32(w, p.x);
    packet_write_i32(w, p.y);
    packet_write_i32(w, p.z);
}

void packet_encode(PacketWriter* w, const PacketBlockRun& p) {
    packet_write_u8(w, p.player);
    packet_write_i32(w, p.start_x);
    packet_write_i32(w, p.start_y);
    packet_write_i32(w, p.start_z);
    packet_write_i32(w, p.end_x);
    packet_write_i32(w, p.end_y);
    packet_write_i32(w, p.end_z);
}

void packet_encode(PacketWriter* w, const PacketChat& p) {
    packet_write_u8(w, p.player);
    packet_write_u8(w, p.kind);
    // The length of the text is limited only by the room in the writer. If it does not fit, the
    // two bytes before it stay in the writer and the overflow flag is set.
    packet_write_text(w, p.text, true);
}

void packet_encode(PacketWriter* w, const PacketReload& p) {
    packet_write_u8(w, p.player);
    packet_write_u8(w, p.ammo);
    packet_write_u8(w, p.reserve);
}

void packet_encode(PacketWriter* w, const PacketTeamChange& p) {
    packet_write_u8(w, p.player);
    packet_write_u8(w, p.team);
}

void packet_encode(PacketWriter* w, const ChangeWeaponPacket& p) {
    packet_write_u8(w, p.player);
    packet_write_u8(w, p.weapon);
}

void packet_encode(PacketWriter* w, const PacketMapCached& p) {
    packet_write_u8(w, p.cached);
}

void packet_encode(PacketWriter* w, const PacketVersionInfo& p) {
    packet_write_u8(w, p.letter);
    packet_write_u8(w, p.major);
    packet_write_u8(w, p.minor);
    packet_write_u8(w, p.revision);
    // Sent without a 0 byte: the text ends where the message ends, so nothing can follow it.
    packet_write_text(w, p.text, false);
}

void packet_encode(PacketWriter* w, const PacketExtensions& p) {
    packet_write_u8(w, p.count);
    // The count byte and the pairs must agree, since the receiver sizes its read by the count.
    packet_write_bytes(w, p.pairs, p.count * 2);
}
