// The demo file: header and records written, read back, damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "demo_file.h"
#include "file.h"
#include "test_support.h"

namespace {

// Checks the demo format in both directions: a header and timed records are encoded, by the writer
// into a file or straight into a byte vector, and then read back. demo_read_header leaves the
// offset at the first record, and each demo_read_record moves it on, given the time of the record
// before. Other tests change or cut single bytes of a small sample and expect the matching result
// or reason. The writer's buffering is observed through the size of the file on disk.
DemoHeader sample_header() {
    DemoHeader h = {};
    h.format = DEMO_FORMAT_VERSION;
    h.protocol = 3;
    h.local_player = 7;
    h.start_time = 1797811200; // 2026-12-21 00:00 UTC
    snprintf(h.address, sizeof(h.address), "oxa://127.0.0.1:32887");
    snprintf(h.client_version, sizeof(h.client_version), "v0.1.0");
    return h;
}

// The buffer from file_load belongs to the caller and is released with free, so its bytes are
// copied into a vector first.
std::vector<uint8_t> load(const char* path) {
    size_t size = 0;
    unsigned char* data = file_load(path, &size);
    std::vector<uint8_t> bytes(data, data + size);
    free(data);
    return bytes;
}

TEST(DemoFile, WrittenRecordsReadBackInOrder) {
    ScopedTempDir dir;
    DemoHeader header = sample_header();
    DemoWriter writer;
    ASSERT_TRUE(demo_writer_open(&writer, "a.demo", &header));
    const uint8_t position[] = {0, 1, 2, 3};
    const uint8_t chat[] = {17, 'h', 'i', 0};
    EXPECT_TRUE(demo_writer_add(&writer, DEMO_RECEIVED, 0, position, sizeof(position)));
    EXPECT_TRUE(demo_writer_add(&writer, DEMO_SENT, 250, chat, sizeof(chat)));
    // A time before the last one is raised to it: times never go back.
    const uint8_t fog[] = {27};
    EXPECT_TRUE(demo_writer_add(&writer, DEMO_RECEIVED, 100, fog, sizeof(fog)));
    // No packet is empty; an empty record would read as damage, so none is written.
    EXPECT_TRUE(demo_writer_add(&writer, DEMO_RECEIVED, 300, nullptr, 0));
    // Small records wait in the writer's buffer, so the file is complete only after the close.
    ASSERT_TRUE(demo_writer_close(&writer));

    std::vector<uint8_t> bytes = load("a.demo");
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(memcmp(bytes.data(), "GRELDEMO", 8), 0);
    DemoHeader read;
    size_t offset = 0;
    char reason[128] = "";
    ASSERT_TRUE(demo_read_header(bytes.data(), bytes.size(), &read, &offset, reason, sizeof(reason))) << reason;
    EXPECT_EQ(read.format, DEMO_FORMAT_VERSION);
    EXPECT_EQ(read.protocol, 3);
    EXPECT_EQ(read.local_player, 7);
    EXPECT_EQ(read.start_time, 1797811200);
    EXPECT_STREQ(read.address, "oxa://127.0.0.1:32887");
    EXPECT_STREQ(read.client_version, "v0.1.0");

    // Four adds leave three records: the empty one is dropped without an error, and the time of
    // 100 appears as 250, the time of the record before it.
    struct Expected {
        uint8_t direction;
        uint32_t time_ms;
        std::vector<uint8_t> bytes;
    } expected[] = {{DEMO_RECEIVED, 0, {0, 1, 2, 3}}, {DEMO_SENT, 250, {17, 'h', 'i', 0}}, {DEMO_RECEIVED, 250, {27}}};
    // The reader keeps no state of its own. The caller passes in the last time so that a step back
    // can be noticed; an equal time, as in 250 after 250, is allowed.
    uint32_t previous = 0;
    for(const Expected& e : expected) {
        DemoRecord record;
        ASSERT_EQ(demo_read_record(bytes.data(), bytes.size(), &offset, previous, &record), DEMO_READ_RECORD);
        EXPECT_EQ(record.direction, e.direction);
        EXPECT_EQ(record.time_ms, e.time_ms);
        EXPECT_EQ(std::vector<uint8_t>(record.data, record.data + record.length), e.bytes);
        previous = record.time_ms;
    }
    DemoRecord record;
    EXPECT_EQ(demo_read_record(bytes.data(), bytes.size(), &offset, previous, &record), DEMO_READ_END);
}

TEST(DemoFile, AnExistingFileIsNeverOverwritten) {
    ScopedTempDir dir;
    write_file("taken.demo", "keep");
    DemoHeader header = sample_header();
    DemoWriter writer;
    // The open must fail without touching the file. A plain "wb" open would have emptied it
    // already.
    EXPECT_FALSE(demo_writer_open(&writer, "taken.demo", &header));
    std::vector<uint8_t> bytes = load("taken.demo");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "keep");
}

TEST(DemoFile, RecordsReachTheFileWithinASecond) {
    ScopedTempDir dir;
    DemoHeader header = sample_header();
    DemoWriter writer;
    ASSERT_TRUE(demo_writer_open(&writer, "b.demo", &header));
    // Taken right after the open, this size serves as the base for the sums below, so the header
    // has to be in the file by then and not in the buffer.
    size_t header_size = file_size("b.demo");
    const uint8_t small[] = {1, 2};
    demo_writer_add(&writer, DEMO_RECEIVED, 10, small, sizeof(small));
    demo_writer_add(&writer, DEMO_RECEIVED, 999, small, sizeof(small));
    EXPECT_EQ(file_size("b.demo"), header_size) << "small records wait in the buffer";
    EXPECT_TRUE(demo_writer_tick(&writer, 999));
    EXPECT_EQ(file_size("b.demo"), header_size);
    // A second after the last write, with no new record, the tick writes them.
    EXPECT_TRUE(demo_writer_tick(&writer, 1000));
    // Each record takes its fixed head and 2 bytes of packet. The second is counted from time 0
    // here, so 999 still waits and 1000 writes.
    EXPECT_EQ(file_size("b.demo"), header_size + 2 * (DEMO_RECORD_HEADER + 2));
    // A record a second after the last write goes out with itself.
    demo_writer_add(&writer, DEMO_SENT, 2000, small, sizeof(small));
    EXPECT_EQ(file_size("b.demo"), header_size + 3 * (DEMO_RECORD_HEADER + 2));
    EXPECT_TRUE(demo_writer_close(&writer));
}

TEST(DemoFile, WriteErrorIsReported) {
    DemoHeader header = sample_header();
    DemoWriter writer;
    // /dev/full takes the open and fails every write.
    writer.file = fopen("/dev/full", "wb");
    ASSERT_NE(writer.file, nullptr);
    // A packet of this size fills the buffer at once, so the add has to write and sees the error
    // itself.
    std::vector<uint8_t> big(DEMO_FLUSH_BYTES, 0);
    EXPECT_FALSE(demo_writer_add(&writer, DEMO_RECEIVED, 0, big.data(), (uint32_t)big.size()));
    // One byte alone would only wait in the buffer and succeed, so false here shows that the
    // writer remembers the earlier failure.
    EXPECT_FALSE(demo_writer_add(&writer, DEMO_RECEIVED, 0, big.data(), 1)) << "nothing more after a failure";
    EXPECT_FALSE(demo_writer_close(&writer));
    (void)header;
}

std::vector<uint8_t> sample_file() {
    DemoHeader header = sample_header();
    std::vector<uint8_t> bytes;
    demo_encode_header(&header, &bytes);
    // The tests below compute their offsets from this packet's 3 bytes and rely on the times 5 and
    // 9.
    const uint8_t packet[] = {3, 4, 5};
    demo_encode_record(DEMO_RECEIVED, 5, packet, sizeof(packet), &bytes);
    demo_encode_record(DEMO_SENT, 9, packet, sizeof(packet), &bytes);
    return bytes;
}

// Reads every record; the count and the last result.
std::pair<int, DemoReadResult> read_all(const std::vector<uint8_t>& bytes) {
    DemoHeader header;
    size_t offset = 0;
    // A count of -1 sets a refused header apart from a good header followed by no whole record,
    // which gives 0.
    if(!demo_read_header(bytes.data(), bytes.size(), &header, &offset, nullptr, 0))
        return {-1, DEMO_READ_CORRUPT};
    int count = 0;
    uint32_t previous = 0;
    DemoRecord record;
    DemoReadResult result;
    while((result = demo_read_record(bytes.data(), bytes.size(), &offset, previous, &record)) == DEMO_READ_RECORD) {
        count++;
        previous = record.time_ms;
    }
    return {count, result};
}

TEST(DemoFile, DamagedFilesAreToldApart) {
    std::vector<uint8_t> good = sample_file();
    // Worked out from the end, since both records have a known size: a head and 3 bytes each.
    size_t header_size = good.size() - 2 * (DEMO_RECORD_HEADER + 3);
    EXPECT_EQ(read_all(good), std::make_pair(2, DEMO_READ_END));

    // Cut anywhere inside the last record: the first stays, the torn one is dropped.
    for(size_t cut = 1; cut < DEMO_RECORD_HEADER + 3; cut++) {
        std::vector<uint8_t> torn(good.begin(), good.end() - (long)cut);
        EXPECT_EQ(read_all(torn), std::make_pair(1, DEMO_READ_TORN)) << cut;
    }
    // A record is one byte of direction, four of time and four of length, lowest byte first.
    // Offset 5 turns the length 3 into 0, and offset 8 is its highest byte. In the second record
    // offset 1 turns time 9 into 1, which is before 5, so one record is still read.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        int records;
        DemoReadResult result;
    } cases[] = {
        {"unknown direction", header_size, 2, 0, DEMO_READ_CORRUPT},
        {"time going back", header_size + DEMO_RECORD_HEADER + 3 + 1, 1, 1, DEMO_READ_CORRUPT},
        {"length past the limit", header_size + 8, 0x7f, 0, DEMO_READ_CORRUPT},
        {"length 0", header_size + 5, 0, 0, DEMO_READ_CORRUPT},
    };
    for(const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        EXPECT_EQ(read_all(bad), std::make_pair(c.records, c.result)) << c.what;
    }
}

TEST(DemoFile, ForeignOrShortHeadersGiveAReason) {
    std::vector<uint8_t> good = sample_file();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<uint8_t> newer = good;
    // The format number starts right behind the eight magic bytes, and the protocol two bytes
    // later at 10.
    newer[8] = 2;
    std::vector<uint8_t> protocol = good;
    protocol[10] = 5;
    // These 12 bytes are longer than the magic, so they are refused for their content and not for
    // their length.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
    Case cases[] = {
        {"empty", {}, "Not a demo file"},
        {"a picture", png, "Not a demo file"},
        {"magic only", std::vector<uint8_t>(good.begin(), good.begin() + 8), "The demo file is cut short"},
        {"address cut", std::vector<uint8_t>(good.begin(), good.begin() + 25), "The demo file is cut short"},
        {"newer format", newer, "Demo format 2 is not the format of this client (1)"},
        {"protocol 5", protocol, "The demo was recorded with an unknown protocol version"},
    };
    for(const Case& c : cases) {
        DemoHeader header;
        size_t offset = 0;
        char reason[128] = "";
        EXPECT_FALSE(demo_read_header(c.bytes.data(), c.bytes.size(), &header, &offset, reason, sizeof(reason)))
            << c.what;
        EXPECT_STREQ(reason, c.reason) << c.what;
    }
}

TEST(DemoFile, ControlBytesInTheTextsAreReplaced) {
    DemoHeader header = sample_header();
    // The escape byte would start a terminal command if the address were printed. It comes back as
    // one "?", and the printable characters after it stay.
    snprintf(header.address, sizeof(header.address), "oxa://a\x1b[2Jb");
    std::vector<uint8_t> bytes;
    demo_encode_header(&header, &bytes);
    DemoHeader read;
    size_t offset = 0;
    ASSERT_TRUE(demo_read_header(bytes.data(), bytes.size(), &read, &offset, nullptr, 0));
    EXPECT_STREQ(read.address, "oxa://a?[2Jb");
}

} // namespace
