// test_network_packets.cpp -- the payload reader and writer, and the packet records' byte layouts
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "network_packets.h"

namespace {

TEST(PacketReader, LittleEndianFields) {
    // Read in order: 0x07 is 7, 0xFE as a signed byte is -2, 01 02 03 04 gives 0x04030201 with the
    // lowest byte first, and 00 00 80 BF is the bit pattern 0xBF800000, which is -1.0f. These take
    // 1 + 1 + 4 + 4 bytes, so nothing remains.
    const uint8_t p[] = {0x07, 0xFE, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x80, 0xBF};
    PacketReader r = packet_reader(p, sizeof(p));
    EXPECT_EQ(packet_read_u8(&r), 7);
    EXPECT_EQ(packet_read_i8(&r), -2);
    EXPECT_EQ(packet_read_u32(&r), 0x04030201u);
    EXPECT_FLOAT_EQ(packet_read_f32(&r), -1.0f);
    EXPECT_FALSE(r.overflow);
    EXPECT_EQ(packet_remaining(&r), 0);
}

TEST(PacketReader, ShortPayloadSetsStickyOverflowAndReadsNothingBeyond) {
    const uint8_t p[] = {1, 2, 3};
    PacketReader r = packet_reader(p, sizeof(p));
    EXPECT_EQ(packet_read_u32(&r), 0u); // needs 4, only 3 there
    EXPECT_TRUE(r.overflow);
    EXPECT_EQ(packet_read_u8(&r), 0); // sticky: even a byte that exists is not read
    // Filled with 9 beforehand so that the check can tell a buffer the failed read set to zero
    // from one it left untouched.
    uint8_t out[4] = {9, 9, 9, 9};
    packet_read_bytes(&r, out, 4);
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
    // A null pointer with a negative size must act as an empty payload: the first read gives 0 and
    // sets the overflow flag.
    PacketReader empty = packet_reader(nullptr, -5);
    EXPECT_EQ(packet_read_u8(&empty), 0);
    EXPECT_TRUE(empty.overflow);
}

// One text read: size is the capacity handed to packet_read_text, terminator included, and
// remaining_after shows how far the reader moved, which may be further than the text that was
// kept.
struct TextCase {
    std::string payload;
    int size;
    const char* expected;
    int remaining_after;
};

class PacketText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PacketText, EndsAtZeroOrPayloadEnd) {
    const TextCase& c = GetParam();
    // The length comes from the string object and not from a search for a terminator, so a payload
    // with a 0 byte inside reaches the reader whole.
    PacketReader r = packet_reader((const uint8_t*)c.payload.data(), (int)c.payload.size());
    char out[64];
    packet_read_text(&r, out, c.size);
    EXPECT_STREQ(out, c.expected);
    EXPECT_FALSE(r.overflow);
    EXPECT_EQ(packet_remaining(&r), c.remaining_after);
}

// In "hi\0rest" the read takes "hi" and its 0 byte, 3 of the 7 bytes, and leaves 4 for the next
// field. With a capacity of 4, "abcdefgh" keeps "abc" plus the terminator but still uses up all 8
// bytes. Neither a missing 0 byte nor a cut text counts as overflow. The explicit length 7 is
// needed because a plain literal would end at the inner zero.
INSTANTIATE_TEST_SUITE_P(Cases, PacketText,
                         ::testing::Values(TextCase{"hello", 64, "hello", 0},
                                           TextCase{std::string("hi\0rest", 7), 64, "hi", 4},
                                           TextCase{"", 64, "", 0},
                                           TextCase{"abcdefgh", 4, "abc", 0}));

TEST(PacketWriter, BuildsPayloadAndRefusesOverflow) {
    PacketWriter w;
    packet_writer_init(&w);
    packet_write_u8(&w, 9);
    packet_write_i32(&w, -2);
    packet_write_f32(&w, 1.0f);
    packet_write_text(&w, "ab", true);
    // One byte for 9, four for -2 in two's complement with the lowest byte first, four for 1.0f
    // (0x3F800000), then the text with the closing 0 that the true argument asks for: 12 bytes.
    const uint8_t expected[] = {9, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0x3F, 'a', 'b', 0};
    ASSERT_EQ(w.length, (int)sizeof(expected));
    EXPECT_EQ(memcmp(w.data, expected, sizeof(expected)), 0);
    EXPECT_FALSE(w.overflow);
    // As long as the writer's whole capacity, so it cannot fit behind the 12 bytes already there.
    // The write is refused as a whole: the flag is set and the length stays at 12, with no part of
    // the text counted.
    std::string big(PACKET_WRITER_MAX, 'x');
    packet_write_text(&w, big.c_str(), false);
    EXPECT_TRUE(w.overflow);
    EXPECT_EQ(w.length, (int)sizeof(expected));
}

TEST(PacketName, NamesForLogLines) {
    EXPECT_STREQ(packet_name(PACKET_MAP_START), "PacketMapStart");
    EXPECT_STREQ(packet_name(PACKET_VERSION_INFO), "PacketVersionInfo");
    EXPECT_STREQ(packet_name(PACKET_EXTENSIONS), "PacketExtensions");
    // Ids on both sides of the known range must give a printable name, since a log line may be
    // about any id.
    EXPECT_STREQ(packet_name(200), "unknown");
    EXPECT_STREQ(packet_name(-1), "unknown");
}

// The length alone picks the form. Four bytes are just the size, where 00 10 00 00 is 0x1000 or
// 4096. The longer form adds four checksum bytes and a name. Seven bytes are too many for the
// first and end inside the checksum of the second, so they are refused.
TEST(PacketDecode, MapStartFormsByLength) {
    const uint8_t v3[] = {0x00, 0x10, 0x00, 0x00};
    const uint8_t v4[] = {0x00, 0x10, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 'd', 'o', 'c', 'k'};
    const uint8_t short_v4[] = {1, 2, 3, 4, 5, 6, 7};
    PacketMapStart p;
    ASSERT_TRUE(packet_decode(v3, sizeof(v3), &p));
    EXPECT_EQ(p.size, 4096u);
    EXPECT_FALSE(p.has_crc);
    ASSERT_TRUE(packet_decode(v4, sizeof(v4), &p));
    EXPECT_TRUE(p.has_crc);
    EXPECT_EQ(p.crc[0], 0xDE); // arrival order kept
    EXPECT_EQ(p.crc[3], 0xEF);
    EXPECT_STREQ(p.name, "dock"); // ends with the payload, no 0 byte needed
    EXPECT_FALSE(packet_decode(short_v4, sizeof(short_v4), &p));
}

TEST(PacketDecode, StateDataNamesAndModeBlocks) {
    // The fixed part is 31 bytes: the player id, three colours of three bytes each with blue first
    // and red last, two names of 10 bytes at 10 and 20, and the mode at 30, left 0 here. The mode
    // block follows and takes 83 - 31 = 52 bytes, so ctf[31] is its byte 0 and ctf[82] its byte
    // 51.
    uint8_t ctf[83] = {7, 1, 2, 3, 4, 5, 6, 8, 9, 10};
    memcpy(ctf + 10, "ABCDEFGHIJ", 10); // no terminator on the wire
    memcpy(ctf + 20, "Two", 3);
    ctf[31] = 3;  // team 1 score
    ctf[82] = 0x42;
    PacketStateData s;
    memset(&s, 0xAA, sizeof(s)); // the names' ends come from the decoder, not from a cleared record
    ASSERT_TRUE(packet_decode(ctf, sizeof(ctf), &s));
    EXPECT_EQ(s.player_id, 7);
    EXPECT_EQ(s.fog_red, 3);
    EXPECT_EQ(s.fog_blue, 1);
    EXPECT_EQ(s.team_1_red, 6);
    EXPECT_EQ(s.team_2_blue, 8);
    EXPECT_STREQ(s.team_1_name, "ABCDEFGHIJ");
    EXPECT_STREQ(s.team_2_name, "Two");
    EXPECT_EQ(s.mode_length, PACKET_MODE_CTF_SIZE);
    EXPECT_EQ(s.mode_block[0], 3);
    EXPECT_EQ(s.mode_block[51], 0x42);
    // One byte short of the full block is enough for a refusal.
    EXPECT_FALSE(packet_decode(ctf, 82, &s));
    uint8_t tc[240] = {};
    tc[30] = 1;
    EXPECT_FALSE(packet_decode(tc, 83, &s)); // territory block missing
    ASSERT_TRUE(packet_decode(tc, 240, &s));
    EXPECT_EQ(s.mode_length, PACKET_MODE_TC_SIZE);
    // A mode the decoder has no block for is accepted with the fixed 31 bytes alone, and
    // mode_length is then 0.
    tc[30] = 7;
    ASSERT_TRUE(packet_decode(tc, 31, &s));
    EXPECT_EQ(s.mode_length, 0);
}

struct ExtensionCase {
    std::vector<uint8_t> payload;
    bool accepted;
};

TEST(PacketDecode, ExtensionListMustHoldAllItsPairs) {
    // The first byte counts the pairs and each pair takes two bytes, so a count of 2 needs 5 bytes
    // and is refused with 4. A lone 0 is a valid empty list, while an empty payload lacks even the
    // count.
    const ExtensionCase cases[] = {{{2, 0xC0, 1, 0xC1}, false},
                                   {{2, 0xC0, 1, 0xC1, 1}, true},
                                   {{0}, true},
                                   {{}, false}};
    for(const ExtensionCase& c : cases) {
        PacketExtensions p;
        EXPECT_EQ(packet_decode(c.payload.data(), (int)c.payload.size(), &p), c.accepted) << c.payload.size();
    }
}

// Every float a packet the game can do without carries: NaN or infinity
// anywhere drops the packet and is counted; a huge but finite value is the
// handler's to clamp.
struct FloatField {
    const char* packet;
    int size;                          // payload bytes
    std::vector<int> offsets;          // of each float
    // A plain function pointer hides the record type, so packets with different records can share
    // one table.
    bool (*decode)(const uint8_t*, int);
};

// Decodes into a throwaway record and keeps only the verdict, in the signature that
// FloatField::decode expects.
template <typename Record> bool decodes(const uint8_t* p, int n) {
    Record r;
    return packet_decode(p, n, &r);
}

// The world update decoder fills an array and returns a number, so success here means more than 0.
// The static array keeps 256 records off the stack; its contents carry over between calls and must
// not be relied on.
bool decodes_states(const uint8_t* p, int n) {
    static PacketPlayerState out[256];
    return packet_decode(p, n, out) > 0;
}

TEST(PacketDecode, FloatsThatAreNotFiniteDropThePacket) {
    const FloatField fields[] = {
        {"position", 12, {0, 4, 8}, decodes<PacketPosition>},
        {"orientation", 12, {0, 4, 8}, decodes<PacketOrientation>},
        {"world update", 24, {0, 4, 8, 12, 16, 20}, decodes_states},
        {"world update v4", 25, {1, 5, 9, 13, 17, 21}, decodes_states},
        {"grenade", 29, {1, 5, 9, 13, 17, 21, 25}, decodes<PacketGrenade>},
        {"capture progress", 7, {3}, decodes<PacketCaptureProgress>},
    };
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for(const FloatField& f : fields) {
        std::vector<uint8_t> payload((size_t)f.size, 0);
        // The all-zero payload has to decode first, otherwise a later refusal could not be put
        // down to the one float that was changed.
        EXPECT_TRUE(f.decode(payload.data(), f.size)) << f.packet;
        for(int at : f.offsets) {
            for(float v : bad) {
                std::vector<uint8_t> p = payload;
                // Copied bytewise because many of these offsets, such as 1 or 3, are not aligned
                // for a float.
                memcpy(&p[(size_t)at], &v, 4);
                // The counter runs on across packets and tests, so only its change is compared:
                // exactly one more for each dropped packet.
                unsigned drops = packet_non_finite_drops;
                EXPECT_FALSE(f.decode(p.data(), f.size)) << f.packet << " at " << at << " " << v;
                EXPECT_EQ(packet_non_finite_drops, drops + 1) << f.packet;
            }
            std::vector<uint8_t> p = payload;
            float huge = 1e30f;
            memcpy(&p[(size_t)at], &huge, 4);
            EXPECT_TRUE(f.decode(p.data(), f.size)) << f.packet << " at " << at;
        }
    }
}

// The game cannot start without its state data: a position in it that is
// no number is replaced (an intel by its base, anything else by the safe
// point) and named in the repaired bits, never a reason to drop it.
TEST(PacketDecode, StateDataPositionsThatAreNotFiniteAreRepaired) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    float inf = std::numeric_limits<float>::infinity();
    const float base_1[3] = {10.0f, 20.0f, 30.0f}, base_2[3] = {400.0f, 300.0f, 40.0f};
    const float safe[3] = {PACKET_SAFE_X, PACKET_SAFE_Y, PACKET_SAFE_Z};
    // Reads point k of the stored block, where 0 and 1 are the intels and 2 and 3 the bases. Four
    // bytes come first and each point takes 12, so base 1 (k = 2) starts at 4 + 24 = 28.
    auto slot = [](const PacketStateData& s, int k) {
        std::vector<float> v(3);
        memcpy(v.data(), s.mode_block + 4 + 12 * k, 12);
        return v;
    };
    auto vec = [](const float* f) { return std::vector<float>(f, f + 3); };
    const struct {
        std::vector<int> bad; // float offsets in the mode block
        // Bit k stands for point k. Base 2 and intel 2 together give 8 + 2 = 10, and there the
        // intel ends at the safe point, because it takes its base's position after that base has
        // been replaced. One bad coordinate replaces all three.
        uint32_t repaired;
        std::vector<float> intel_1, intel_2, base_1, base_2;
    } cases[] = {
        {{}, 0, {1, 2, 3}, {4, 5, 6}, vec(base_1), vec(base_2)},
        {{4}, 1, vec(base_1), {4, 5, 6}, vec(base_1), vec(base_2)},    // intel 1's x
        {{16 + 8}, 2, {1, 2, 3}, vec(base_2), vec(base_1), vec(base_2)}, // intel 2's z
        {{28}, 4, {1, 2, 3}, {4, 5, 6}, vec(safe), vec(base_2)},          // base 1
        {{40 + 4, 16}, 10, {1, 2, 3}, vec(safe), vec(base_1), vec(safe)}, // base 2 and its intel
    };
    for(const auto& c : cases) {
        uint8_t p[83] = {};
        const float intels[6] = {1, 2, 3, 4, 5, 6};
        memcpy(p + 31 + 4, intels, 24);
        memcpy(p + 31 + 28, base_1, 12);
        memcpy(p + 31 + 40, base_2, 12);
        // Offset 16 gets an infinity and the others a NaN, so both kinds are covered.
        for(int at : c.bad)
            memcpy(p + 31 + at, at == 16 ? &inf : &nan, 4);
        PacketStateData s;
        unsigned drops = packet_non_finite_drops;
        ASSERT_TRUE(packet_decode(p, sizeof(p), &s)) << c.repaired;
        EXPECT_EQ(packet_non_finite_drops, drops);
        EXPECT_EQ(s.repaired, c.repaired);
        EXPECT_EQ(slot(s, 0), c.intel_1) << c.repaired;
        EXPECT_EQ(slot(s, 1), c.intel_2) << c.repaired;
        EXPECT_EQ(slot(s, 2), c.base_1) << c.repaired;
        EXPECT_EQ(slot(s, 3), c.base_2) << c.repaired;
    }
    // A carried intel's slot holds the carrier, not a position.
    uint8_t carried[83] = {};
    // Byte 3 of the block marks the intel as carried. The NaN then written at block offset 8 falls
    // inside intel 1's slot, yet no bit may be set.
    carried[31 + 3] = 1;
    memcpy(carried + 31 + 8, &nan, 4);
    PacketStateData s;
    ASSERT_TRUE(packet_decode(carried, sizeof(carried), &s));
    EXPECT_EQ(s.repaired, 0u);

    uint8_t tc[240] = {};
    tc[30] = 1;
    tc[31] = 2; // two territories
    // The block starts with the count, then 13 bytes per territory with the position in the first
    // 12. The second entry therefore starts at 1 + 13 = 14 and its z at 22. Its repair sets bit 1,
    // which is the value 2.
    memcpy(tc + 31 + 1 + 13 + 8, &nan, 4); // the second one's z
    ASSERT_TRUE(packet_decode(tc, sizeof(tc), &s));
    EXPECT_EQ(s.repaired, 2u);
    float second[3];
    memcpy(second, s.mode_block + 1 + 13, 12);
    EXPECT_EQ(vec(second), vec(safe));
    tc[31] = 1; // now beyond the count: unused bytes
    ASSERT_TRUE(packet_decode(tc, sizeof(tc), &s));
    EXPECT_EQ(s.repaired, 0u);
}

// The points of the health, an objective's move and an intel's drop: one
// that is no number is taken as the safe point and marked, never dropped.
template <typename Record> void expect_point_repaired(const char* packet, int size, int point_at) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    // Spoils one coordinate at a time. The other two are valid zeros, yet the whole point must
    // become the safe one, so a mix of old and replaced values fails.
    for(int at = point_at; at < point_at + 12; at += 4) {
        std::vector<uint8_t> p((size_t)size, 0);
        memcpy(&p[(size_t)at], &nan, 4);
        Record r;
        unsigned drops = packet_non_finite_drops;
        ASSERT_TRUE(packet_decode(p.data(), size, &r)) << packet << " at " << at;
        EXPECT_EQ(packet_non_finite_drops, drops);
        EXPECT_TRUE(r.repaired) << packet;
        EXPECT_EQ(r.x, PACKET_SAFE_X);
        EXPECT_EQ(r.y, PACKET_SAFE_Y);
        EXPECT_EQ(r.z, PACKET_SAFE_Z);
    }
    std::vector<uint8_t> fine((size_t)size, 0);
    Record r;
    ASSERT_TRUE(packet_decode(fine.data(), size, &r));
    EXPECT_FALSE(r.repaired) << packet;
    // Cut short it is still dropped.
    EXPECT_FALSE(packet_decode(fine.data(), size - 1, &r)) << packet;
}

TEST(PacketDecode, PointsOfPacketsTheGameNeedsAreRepaired) {
    // In all three packets the point is the last field (2 + 12 = 14, 1 + 12 = 13), so the payload
    // cut by one byte ends inside z.
    expect_point_repaired<PacketHealth>("health", 14, 2);
    expect_point_repaired<PacketObjectMove>("object move", 14, 2);
    expect_point_repaired<PacketIntelDropped>("intel dropped", 13, 1);
}

// A spawn point that is no number is taken at the safe point.
TEST(PacketDecode, SpawnPointThatIsNotFiniteIsRepaired) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    // The offsets of x, y and z, behind three leading bytes. The name starts at 15 and must come
    // through unchanged when the point is repaired.
    for(int at : {3, 7, 11}) {
        uint8_t p[20] = {5, 1, 0};
        const float point[3] = {100.0f, 200.0f, 30.0f};
        memcpy(p + 3, point, 12);
        memcpy(p + at, &nan, 4);
        memcpy(p + 15, "Bob", 4);
        PacketPlayerSpawn s;
        ASSERT_TRUE(packet_decode(p, sizeof(p), &s)) << at;
        EXPECT_TRUE(s.repaired);
        EXPECT_EQ(s.x, PACKET_SAFE_X);
        EXPECT_EQ(s.y, PACKET_SAFE_Y);
        EXPECT_EQ(s.z, PACKET_SAFE_Z);
        EXPECT_STREQ(s.name, "Bob");
    }
    uint8_t fine[16] = {5, 1, 0};
    PacketPlayerSpawn s;
    ASSERT_TRUE(packet_decode(fine, sizeof(fine), &s));
    EXPECT_FALSE(s.repaired);
}

TEST(PacketCoordinates, WireAndMapConvertBothWays) {
    float map[3];
    // The axes are swapped as well as shifted: wire y becomes map[2], and wire z, which grows
    // downwards, becomes the height map[1], so 3 turns into 60.
    packet_point_to_map(1.0f, 2.0f, 3.0f, map);
    EXPECT_FLOAT_EQ(map[1], 60.0f);
    EXPECT_FLOAT_EQ(map[2], 2.0f);
    float x, y, z;
    packet_point_to_wire(map, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, 2.0f);
    EXPECT_FLOAT_EQ(z, 3.0f);
    // A direction has its height sign flipped but gets no offset, so 1 becomes -1. Using the point
    // conversion here would bend every direction.
    packet_direction_to_map(0.0f, 0.0f, 1.0f, map);
    EXPECT_FLOAT_EQ(map[1], -1.0f); // wire z points down
    packet_direction_to_wire(map, &x, &y, &z);
    EXPECT_FLOAT_EQ(z, 1.0f);
}

} // namespace
