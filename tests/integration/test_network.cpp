// test_network.cpp -- the client against the scripted loopback server
// Connecting, the map download and cache, protocol fallback, disconnect
// reasons, block changes on screen and the rates of the client's own state
// messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <libdeflate.h>
#include <sstream>
#include <string>
#include <thread>

#include "session.h"

namespace {

const std::string FLAT = std::string(FIXTURE_MAP_DIR) + "/flat.vxl";

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test starts the server and the client itself and finds the window
// where it needs one.
class Network : public LoopbackSession {};

// The overview's floor (0x3C8C3C, a little fogged) a little above the middle,
// beside where the local player's figure may stand.
bool floor_drawn(const Image& image) {
    const unsigned char* p = image.at(image.width / 2, image.height / 2 - 60);
    return std::abs(p[0] - 0x3C) <= 12 && std::abs(p[1] - 0x8C) <= 12 && std::abs(p[2] - 0x3C) <= 12;
}

TEST_F(Network, DownloadsTheMapCachesItAndDrawsIt) {
    // Housekeeping packets between the chunks and a size announced too small.
    ASSERT_TRUE(start("accept 3\nmap " + FLAT + " 1024 msb interleave announce 3000\nstate 0\nsleep 20\n"));
    unsigned long window = harness_find_window(client_, 20.0);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 40.0)) << harness_log(dir_);
    Image image;
    // Until the chunks under the camera are meshed.
    harness_screenshot_when(dir_, window, &image, floor_drawn, 30.0);
    // The overview looks straight down on the floor's top; the point is a
    // little off the centre, where a figure of the local player may stand.
    const unsigned char* centre = image.at(image.width / 2, image.height / 2 - 60);
    // Distance fog tints it a little.
    EXPECT_NEAR(centre[0], 0x3C, 12);
    EXPECT_NEAR(centre[1], 0x8C, 12);
    EXPECT_NEAR(centre[2], 0x3C, 12);

    std::string log = server_log(server_);
    size_t at = log.find("map crc=");
    ASSERT_NE(at, std::string::npos);
    // Stored as the zlib stream it came in, which unpacks to the map.
    std::string cache = dir_ + "/cache/" + log.substr(at + 8, 8) + ".vxl.z";
    ASSERT_TRUE(std::filesystem::exists(cache)) << cache;
    std::string stream = read_whole(cache), flat = read_whole(FLAT);
    std::string unpacked(flat.size() + 1, 0);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t length = 0;
    EXPECT_EQ(libdeflate_zlib_decompress(d, stream.data(), stream.size(), unpacked.data(), unpacked.size(), &length),
              LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(d);
    unpacked.resize(length);
    EXPECT_TRUE(unpacked == flat) << "the cached map is the server's";
    std::vector<ServerPacket> replies = server_packets(server_, 32);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0].payload, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(server_packets(server_, 34).empty());
    ASSERT_FALSE(server_packets(server_, 60).empty());
    EXPECT_EQ(server_packets(server_, 60)[0].payload, (std::vector<uint8_t>{3, 0xC0, 1, 0xC1, 1, 0xC2, 1}));
    ASSERT_FALSE(server_packets(server_, 31).empty());
    EXPECT_EQ(server_packets(server_, 31)[0].payload, std::vector<uint8_t>{0});
    close_client();
}

TEST_F(Network, SecondConnectFindsTheMapInTheCache) {
    ASSERT_TRUE(start("accept 3\nmap " + FLAT + " 4096 msb\nstate 0\nsleep 20\n"));
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 40.0)) << harness_log(dir_);
    close_client();
    ASSERT_TRUE(start("accept 3\nmap " + FLAT + " 4096 msb\nstate 0\nsleep 3\n"));
    ASSERT_TRUE(server_wait(&server_, 60.0));
    std::vector<ServerPacket> cached = server_packets(server_, 31);
    ASSERT_EQ(cached.size(), 1u) << server_log(server_);
    EXPECT_EQ(cached[0].payload, std::vector<uint8_t>{1});
    EXPECT_TRUE(harness_wait_log(dir_, "map data was 0 bytes", 20.0));
    close_client();
}

TEST_F(Network, VersionThreeRefusedThenVersionFourAccepted) {
    ASSERT_TRUE(start("reject 3 3\naccept 4\nmap " + FLAT + " 4096 msb\nstate 0\nsleep 3\n"));
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 40.0)) << harness_log(dir_);
    std::string log = harness_log(dir_);
    EXPECT_NE(log.find("server disconnected! reason: Wrong protocol"), std::string::npos);
    EXPECT_NE(server_log(server_).find("connect version=4"), std::string::npos);
    close_client();
}

TEST_F(Network, KickAfterAServerMessageShowsThatMessage) {
    ASSERT_TRUE(start("accept 3\nmap " + FLAT + " 4096 msb\nstate 0\n"
                     "send 17 u8:255 u8:2 text:Go away now\nsleep 0.5\ndisconnect 10\n"));
    ASSERT_TRUE(harness_wait_log(dir_, "server disconnected! reason: ", 25.0)) << harness_log(dir_);
    std::string log = harness_log(dir_);
    EXPECT_NE(log.find("server disconnected! reason: Go away now"), std::string::npos) << log;
    EXPECT_EQ(log.find("Kicked"), std::string::npos);
    close_client();
}

TEST_F(Network, CorruptMapStreamMakesTheClientLeaveWithTheReason) {
    // The map comes once the client is past the first second of the
    // connection, in which a lost connection ends the connect itself.
    ASSERT_TRUE(play("accept 3\nawait connected 30\nmap " + FLAT + " 1024 msb corrupt\nstate 0\nsleep 20\n"));
    go("connected");
    ASSERT_TRUE(harness_wait_log(dir_, "Leaving the server", 30.0)) << harness_log(dir_);
    // The reason the player is shown is the one logged with the disconnect,
    // which follows once the server has answered the leave.
    ASSERT_TRUE(harness_wait_log(dir_, "reason: Corrupt map", 10.0)) << harness_log(dir_);
    std::string log = harness_log(dir_);
    EXPECT_NE(log.find("does not decompress"), std::string::npos) << log;
    ASSERT_TRUE(server_has("disconnect\n", 10.0)) << server_log(server_);
    EXPECT_TRUE(harness_files(dir_ + "/cache").empty());
    // Back on the browser: the red box with the reason in white lines.
    Image image;
    std::string path;
    ASSERT_TRUE(harness_screenshot_when(dir_, window_, &image, [](const Image& i) {
        const unsigned char* p = i.at(235, 255);
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    }, 8.0, &path)) << path;
    int brightest = 0;
    for(unsigned y = 258; y < 282; y++)
        for(unsigned x = 240; x < 560; x++)
            brightest = std::max(brightest, (int)*std::min_element(image.at(x, y), image.at(x, y) + 3));
    EXPECT_GT(brightest, 240) << path;
    EXPECT_LT(image.at(170, 255)[0], 200) << path; // the box is 440 wide
    // The list's status sign (no list address is set here) waits while the
    // box shows: nothing of its yellow in the middle, none of its white line
    // beside the box.
    int yellow = 0, beside = 0;
    for(unsigned y = 276; y < 324; y++)
        for(unsigned x = 376; x < 424; x++) {
            const unsigned char* p = image.at(x, y);
            yellow += p[0] > 180 && p[1] > 140 && p[2] < 90;
        }
    for(unsigned y = 320; y < 345; y++)
        for(unsigned x = 120; x < 220; x++)
            beside += *std::min_element(image.at(x, y), image.at(x, y) + 3) > 200;
    EXPECT_EQ(yellow, 0) << path;
    EXPECT_EQ(beside, 0) << path;
    EXPECT_TRUE(harness_running(&client_));
    close_client();
}

TEST_F(Network, BlockChangesAppearOnScreen) {
    // A red 11 x 11 patch one block above the floor around the overview's centre.
    // The patch comes once the test has seen the bare floor.
    std::string script =
        "accept 3\nmap " + FLAT + " 4096 msb\nstate 0\nawait floor 60\nsend 8 u8:5 u8:0 u8:0 u8:255\n";
    for(int y = 251; y <= 261; y++)
        script += "send 14 u8:5 i32:251 i32:" + std::to_string(y) + " i32:1 i32:261 i32:" + std::to_string(y) +
                  " i32:1\n";
    script += "sleep 15\n";
    ASSERT_TRUE(start(script));
    unsigned long window = harness_find_window(client_, 20.0);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 40.0)) << harness_log(dir_);
    Image before, after;
    EXPECT_TRUE(harness_screenshot_when(dir_, window, &before, floor_drawn, 30.0));
    ASSERT_EQ(before.width, 800u);
    go("floor");
    ASSERT_TRUE(wait_server_log(server_, "step sleep 15", 20.0));
    harness_screenshot_when(dir_, window, &after, [](const Image& image) {
        return image.at(image.width / 2, image.height / 2 - 60)[0] > 200;
    }, 12.0);
    const unsigned char* b = before.at(before.width / 2, before.height / 2 - 60);
    const unsigned char* a = after.at(after.width / 2, after.height / 2 - 60);
    EXPECT_NEAR(b[0], 0x3C, 12);
    EXPECT_GT(a[0], 200);
    EXPECT_LT(a[1], 40);
    EXPECT_LT(a[2], 40);
    close_client();
}

TEST_F(Network, PositionAndOrientationRates) {
    // The local player spawns in the air above the floor, falls and walks;
    // then the server respawns it 150 times in 3 s on alternate teams, which
    // turns its view half around every time.
    std::string spawn = "send 12 u8:0 u8:0 i8:";
    std::string at = " f32:256 f32:256 f32:20 text:Tester\n";
    std::string script = "accept 3\nmap " + FLAT + " 4096 msb\nstate 0\n" + spawn + "0" + at + "sleep 5\n";
    for(int i = 0; i < 150; i++)
        script += spawn + std::to_string(i % 2) + at + "sleep 0.02\n";
    script += "sleep 1.5\n";
    ASSERT_TRUE(start(script));
    unsigned long window = harness_find_window(client_, 20.0);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "Tester joined the Blue team", 40.0)) << harness_log(dir_);
    harness_xdotool({"windowfocus", "--sync", std::to_string(window)});
    harness_xdotool({"keydown", "w"});
    pause_for(3.5);
    harness_xdotool({"keyup", "w"});
    ASSERT_TRUE(server_wait(&server_, 30.0));

    std::vector<ServerPacket> positions = server_packets(server_, 0);
    std::vector<ServerPacket> views = server_packets(server_, 1);
    // Slow machines draw fewer frames, so only the upper limits are exact;
    // counts over windows of time, not single gaps, absorb the jitter of the
    // server's receive times.
    ASSERT_GE(positions.size(), 2u) << server_log(server_);
    ASSERT_GE(views.size(), 5u) << server_log(server_);
    // The client keeps at least 1 s between positions and 0.05 s between
    // views; over the whole run that bounds the counts by the time spanned,
    // with room for half a second of receive jitter at either end.
    auto span = [](const std::vector<ServerPacket>& packets) {
        return packets.back().time - packets.front().time;
    };
    EXPECT_LE((double)positions.size(), span(positions) + 2.0) << server_log(server_);
    EXPECT_LE((double)views.size(), 20.0 * span(views) + 21.0) << server_log(server_);
    // The tool goes once, right after the first spawn.
    EXPECT_EQ(server_packets(server_, 7).size(), 1u);
    close_client();
}

} // namespace
