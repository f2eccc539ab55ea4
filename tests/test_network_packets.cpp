// The payload reader and writer every packet goes through.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "network_packets.h"

namespace {

TEST(PacketReader, LittleEndianFields) {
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
    uint8_t out[4] = {9, 9, 9, 9};
    packet_read_bytes(&r, out, 4);
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
    PacketReader empty = packet_reader(nullptr, -5);
    EXPECT_EQ(packet_read_u8(&empty), 0);
    EXPECT_TRUE(empty.overflow);
}

struct TextCase {
    std::string payload;
    int size;
    const char* expected;
    int remaining_after;
};

class PacketText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PacketText, EndsAtZeroOrPayloadEnd) {
    const TextCase& c = GetParam();
    PacketReader r = packet_reader((const uint8_t*)c.payload.data(), (int)c.payload.size());
    char out[64];
    packet_read_text(&r, out, c.size);
    EXPECT_STREQ(out, c.expected);
    EXPECT_FALSE(r.overflow);
    EXPECT_EQ(packet_remaining(&r), c.remaining_after);
}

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
    const uint8_t expected[] = {9, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0x3F, 'a', 'b', 0};
    ASSERT_EQ(w.length, (int)sizeof(expected));
    EXPECT_EQ(memcmp(w.data, expected, sizeof(expected)), 0);
    EXPECT_FALSE(w.overflow);
    std::string big(PACKET_WRITER_MAX, 'x');
    packet_write_text(&w, big.c_str(), false);
    EXPECT_TRUE(w.overflow);
    EXPECT_EQ(w.length, (int)sizeof(expected));
}

TEST(PacketName, NamesForLogLines) {
    EXPECT_STREQ(packet_name(PACKET_MAP_START), "PacketMapStart");
    EXPECT_STREQ(packet_name(PACKET_VERSION_INFO), "PacketVersionInfo");
    EXPECT_STREQ(packet_name(PACKET_EXTENSIONS), "PacketExtensions");
    EXPECT_STREQ(packet_name(200), "unknown");
    EXPECT_STREQ(packet_name(-1), "unknown");
}

} // namespace
