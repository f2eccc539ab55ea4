// test_demo_record.cpp -- recording demos against the loopback server: the
// file against what the server sent and received, and F8 in a game with
// the REC sign and the snapshot at the start of the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "session.h"

namespace {

const std::string FLAT = std::string(FIXTURE_MAP_DIR) + "/flat.vxl";
const std::string SLAB = std::string(FIXTURE_MAP_DIR) + "/slab.vxl";

std::vector<uint8_t> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// A demo read the way docs/demo-format.md describes it, independently of
// the client's own reader.
struct Demo {
    bool ok = false;
    int format = 0, protocol = 0, local_player = 0;
    int64_t start_time = 0;
    std::string address, version;
    struct Record {
        int direction;
        uint32_t time_ms;
        std::vector<uint8_t> bytes;
    };
    std::vector<Record> records;
};

Demo read_demo(const std::string& path) {
    Demo d;
    std::vector<uint8_t> b = bytes_of(path);
    if(b.size() < 22 || memcmp(b.data(), "GRELDEMO", 8) != 0)
        return d;
    d.format = b[8] | b[9] << 8;
    d.protocol = b[10];
    d.local_player = b[11];
    for(int i = 0; i < 8; i++)
        d.start_time |= (int64_t)b[12 + i] << (8 * i);
    size_t at = 20;
    for(std::string* text : {&d.address, &d.version}) {
        if(at >= b.size() || at + 1 + b[at] > b.size())
            return d;
        text->assign((const char*)&b[at + 1], b[at]);
        at += 1 + b[at];
    }
    uint32_t previous = 0;
    while(b.size() - at >= 9) {
        Demo::Record r;
        r.direction = b[at];
        r.time_ms = u32_at(b, at + 1);
        uint32_t length = u32_at(b, at + 5);
        if(b.size() - at - 9 < length)
            break;
        if(r.direction > 1 || r.time_ms < previous)
            return d;
        r.bytes.assign(b.begin() + (long)at + 9, b.begin() + (long)(at + 9 + length));
        previous = r.time_ms;
        d.records.push_back(r);
        at += 9 + length;
    }
    d.ok = at == b.size();
    return d;
}

// The packets the server's record step wrote: u32 length, then the bytes.
std::vector<std::vector<uint8_t>> recorded_sends(const std::string& path) {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> b = bytes_of(path);
    size_t at = 0;
    while(b.size() - at >= 4) {
        uint32_t n = u32_at(b, at);
        if(b.size() - at - 4 < n)
            break;
        out.emplace_back(b.begin() + (long)at + 4, b.begin() + (long)(at + 4 + n));
        at += 4 + n;
    }
    return out;
}

void set_config(const std::string& dir, const std::string& key_line_old, const std::string& key_line_new) {
    std::string path = dir + "/config.ini";
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    size_t at = text.find(key_line_old);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, key_line_old.size(), key_line_new);
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> demo_files(const std::string& dir) {
    std::vector<std::string> out;
    if(std::filesystem::exists(dir + "/demos"))
        for(const auto& e : std::filesystem::directory_iterator(dir + "/demos"))
            out.push_back(e.path().string());
    return out;
}

// Red pixels of the REC sign: the top strip of the middle of the screen.
int rec_pixels(const Image& image) {
    int n = 0;
    for(unsigned y = 0; y < 21 && y < image.height; y++)
        for(unsigned x = image.width / 2 - 80; x < image.width / 2 + 80; x++) {
            const unsigned char* p = image.at(x, y);
            n += p[0] > 180 && p[1] < 70 && p[2] < 70;
        }
    return n;
}

// The state line a log holds after "Demo state: ", empty when there is none.
std::string state_line(const std::string& log) {
    size_t at = log.find("Demo state: ");
    if(at == std::string::npos)
        return "";
    size_t end = log.find('\n', at);
    return log.substr(at + strlen("Demo state: "), end == std::string::npos ? std::string::npos : end - at - 12);
}

// Plays the demo in a client of its own, at 8x, to its end: the state line
// it logs there.
std::string played_back_state(const std::string& demo, const std::string& name) {
    std::string dir = harness_run_dir(name);
    std::filesystem::copy_file(demo, dir + "/recorded.demo");
    Client player = harness_start(dir, {"recorded.demo"});
    unsigned long window = harness_find_window(player, 20.0);
    if(window)
        harness_key(window, "Up Up Up");
    std::string state;
    if(harness_wait_log(dir, "Demo state: ", 120.0))
        state = state_line(harness_log(dir));
    harness_kill(&player);
    return state;
}

class DemoRecord : public LoopbackSession {
protected:
    // The team and the weapon menu, until the join reaches the server.
    void join() {
        for(int attempt = 0; attempt < 3; attempt++) {
            ASSERT_TRUE(harness_key(window_, "1 1"));
            if(server_has("id=9 ", 10.0))
                return;
        }
        FAIL() << "no join: " << harness_log(dir_);
    }
};

// record_demos = 1: a whole session, two maps, is in the file; its received
// records are the server's packets byte for byte, its sent records what
// the server got.
TEST_F(DemoRecord, RecordDemosKeepsTheWholeSessionByteForByte) {
    set_config(dir_, "record_demos                   = 0", "record_demos                   = 1");
    std::string script = "record sent.bin\naccept 3\nmap " + FLAT +
                         " 4096 msb\nstate 0\nwait 9 30\n"
                         "send 12 u8:0 u8:0 u8:0 f32:256.5 f32:256.5 f32:20 text:Shooter\n"
                         "send 9 u8:1 u8:1 u8:1 u8:2 u32:3 u8:10 u8:20 u8:30 text:Other\n"
                         "send 12 u8:1 u8:1 u8:1 f32:250.5 f32:250.5 f32:20 text:Other\n"
                         "send 8 u8:1 u8:0 u8:0 u8:255\n"
                         "send 13 u8:1 u8:0 i32:250 i32:260 i32:31\n"
                         "send 13 u8:1 u8:1 i32:256 i32:256 i32:32\n"
                         "send 16 u8:1 u8:0 u8:0 u8:5\n"
                         "send 17 u8:1 u8:0 text:good game\n"
                         "await second\n"
                         "map " + SLAB + " 4096 msb\nstate 0\n"
                         "send 12 u8:0 u8:1 u8:0 f32:200.5 f32:200.5 f32:20 text:Shooter\n"
                         "send 9 u8:1 u8:1 u8:1 u8:2 u32:4 u8:10 u8:20 u8:30 text:Other\n"
                         "send 13 u8:1 u8:0 i32:200 i32:200 i32:10\n"
                         "send 17 u8:255 u8:0 text:second map\n"
                         "await leave 30\ndisconnect 0\n";
    ASSERT_TRUE(play(script));
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 25.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "Recording demo demos/", 5.0)) << harness_log(dir_);
    join();
    ASSERT_TRUE(harness_wait_log(dir_, "good game", 20.0)) << harness_log(dir_);
    go("second");
    ASSERT_TRUE(harness_wait_log(dir_, "second map", 30.0)) << harness_log(dir_);
    // Stopped by F8 while the players are there, so that the state line
    // compared with the playback below names them.
    ASSERT_TRUE(harness_key(window_, "F8"));
    ASSERT_TRUE(harness_wait_log(dir_, "Demo state: map ", 30.0)) << harness_log(dir_);
    go("leave");
    ASSERT_TRUE(server_wait(&server_, 20.0));

    std::string log = harness_log(dir_);
    std::vector<std::string> files = demo_files(dir_);
    ASSERT_EQ(files.size(), 1u);
    std::string name = files[0].substr(dir_.size() + 1);
    EXPECT_NE(log.find("Demo saved as " + name), std::string::npos) << log;
    // demos/YYYY-MM-DD_HH-MM-SS.demo
    ASSERT_EQ(name.size(), strlen("demos/2026-12-21_21-00-56.demo"));
    EXPECT_EQ(name[10], '-');
    EXPECT_EQ(name[16], '_');
    EXPECT_EQ(name.substr(name.size() - 5), ".demo");

    Demo demo = read_demo(files[0]);
    ASSERT_TRUE(demo.ok);
    EXPECT_EQ(demo.format, 1);
    EXPECT_EQ(demo.protocol, 3);
    EXPECT_EQ(demo.local_player, 0);
    EXPECT_EQ(demo.address, "oxa://127.0.0.1:" + std::to_string(server_.port));
    EXPECT_EQ(demo.version.rfind("v", 0), 0u);
    EXPECT_LE(std::abs((long long)(demo.start_time - time(nullptr))), 120);

    std::vector<std::vector<uint8_t>> server_sent = recorded_sends(dir_ + "/sent.bin");
    std::vector<std::vector<uint8_t>> received, sent;
    for(const Demo::Record& r : demo.records)
        (r.direction == 0 ? received : sent).push_back(r.bytes);
    ASSERT_GT(server_sent.size(), 10u);
    ASSERT_EQ(received.size(), server_sent.size());
    for(size_t i = 0; i < received.size(); i++)
        ASSERT_EQ(received[i], server_sent[i]) << "received record " << i;
    // Two maps, each downloaded: map start, chunks, state data.
    int starts = 0;
    for(const auto& r : received)
        starts += r[0] == 18;
    EXPECT_EQ(starts, 2);

    // What the server got is there, in order, marked as sent.
    std::vector<ServerPacket> got = server_packets(server_);
    ASSERT_FALSE(got.empty());
    ASSERT_GE(sent.size(), got.size());
    bool join = false;
    for(size_t i = 0; i < got.size(); i++) {
        ASSERT_EQ(sent[i][0], got[i].id) << "sent record " << i;
        ASSERT_EQ(std::vector<uint8_t>(sent[i].begin() + 1, sent[i].end()), got[i].payload) << "sent record " << i;
        join |= got[i].id == 9;
    }
    EXPECT_TRUE(join);

    // Played back to its end, the demo leaves the game as the live client
    // had it when the recording stopped: blocks, players, teams, scores.
    std::string live = state_line(log);
    ASSERT_FALSE(live.empty());
    close_client();
    EXPECT_EQ(played_back_state(files[0], "RecordDemosKeepsTheWholeSessionByteForByte_playback"), live);
}

// F8 in a game: REC at the top, F8 again stops, the chat names the file,
// which starts with the snapshot of the game.
TEST_F(DemoRecord, F8RecordsFromTheMiddleOfAGameWithASnapshotFirst) {
    std::string script = "accept 3\nmap " + FLAT +
                         " 4096 msb\nstate 0\nwait 9 30\n"
                         "send 12 u8:0 u8:0 u8:0 f32:256.5 f32:256.5 f32:20 text:Shooter\n"
                         "send 9 u8:1 u8:1 u8:1 u8:2 u32:3 u8:10 u8:20 u8:30 text:Other\n"
                         "await recording 60\n"
                         "send 17 u8:1 u8:0 text:now recorded\n"
                         "await leave 60\n";
    ASSERT_TRUE(play(script));
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 25.0)) << harness_log(dir_);
    join();
    ASSERT_TRUE(harness_wait_log(dir_, "Other joined", 20.0)) << harness_log(dir_);
    Image before;
    ASSERT_TRUE(screenshot(&before));
    EXPECT_LT(rec_pixels(before), 5);

    ASSERT_TRUE(harness_key(window_, "F8"));
    ASSERT_TRUE(harness_wait_log(dir_, "Recording demo demos/", 20.0)) << harness_log(dir_);
    go("recording");
    ASSERT_TRUE(harness_wait_log(dir_, "now recorded", 20.0)) << harness_log(dir_);
    Image during;
    std::string shot;
    ASSERT_TRUE(harness_screenshot_when(
        dir_, window_, &during, [](const Image& i) { return rec_pixels(i) > 40; }, 20.0, &shot))
        << "no REC at the top: " << shot;
    EXPECT_TRUE(demo_files(dir_).size() == 1);

    ASSERT_TRUE(harness_key(window_, "F8"));
    ASSERT_TRUE(harness_wait_log(dir_, "Demo state: map ", 20.0)) << harness_log(dir_);
    std::vector<std::string> files = demo_files(dir_);
    ASSERT_EQ(files.size(), 1u);
    std::string name = files[0].substr(dir_.size() + 1);
    EXPECT_NE(harness_log(dir_).find("Demo saved as " + name), std::string::npos);
    Image after;
    ASSERT_TRUE(harness_screenshot_when(
        dir_, window_, &after, [](const Image& i) { return rec_pixels(i) < 5; }, 20.0))
        << "REC stays after the stop";
    go("leave");

    Demo demo = read_demo(files[0]);
    ASSERT_TRUE(demo.ok);
    EXPECT_EQ(demo.local_player, 0);
    ASSERT_GT(demo.records.size(), 4u);
    // The snapshot at time 0: the size-only map start, the chunks, the
    // players there, the state data, the local spawn.
    const std::vector<uint8_t>& start = demo.records[0].bytes;
    ASSERT_EQ(start.size(), 5u);
    EXPECT_EQ(start[0], 18);
    size_t i = 1;
    uint32_t chunk_bytes = 0;
    while(i < demo.records.size() && demo.records[i].bytes[0] == 19)
        chunk_bytes += (uint32_t)demo.records[i++].bytes.size() - 1;
    EXPECT_EQ(chunk_bytes, u32_at(start, 1));
    bool state = false, spawn = false, other = false, chat = false;
    for(const Demo::Record& r : demo.records) {
        if(r.direction != 0)
            continue;
        if(r.time_ms == 0) {
            state |= r.bytes[0] == 15;
            spawn |= r.bytes[0] == 12 && r.bytes[1] == 0;
            other |= r.bytes[0] == 9 && r.bytes[1] == 1;
        }
        chat |= r.bytes[0] == 17 && std::string(r.bytes.begin() + 3, r.bytes.end()).find("now recorded") == 0;
    }
    EXPECT_TRUE(state);
    EXPECT_TRUE(spawn);
    EXPECT_TRUE(other);
    EXPECT_TRUE(chat) << "the game after the snapshot is recorded too";

    // The snapshot rebuilds the game: played back, the same state as live.
    std::string live = state_line(harness_log(dir_));
    ASSERT_FALSE(live.empty());
    close_client();
    EXPECT_EQ(played_back_state(files[0], "F8RecordsFromTheMiddleOfAGameWithASnapshotFirst_playback"), live);
}

} // namespace
