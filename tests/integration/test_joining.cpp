// test_joining.cpp -- joining a match through the team and weapon menus
// Each test is the first session of its client process, so it sees what a
// player sees on the first join after starting the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session.h"

namespace {

const std::string FLAT = std::string(FIXTURE_MAP_DIR) + "/flat.vxl";

class Joining : public LoopbackSession {};

TEST_F(Joining, TheToolHeldAtTheSpawnIsSentOnce) {
    // The server spawns the local player as soon as the join request comes,
    // then waits for the client to report its tool.
    const std::string script = "accept 3\nmap " + FLAT + " 4096 msb\nstate 0\nwait 9 60\n"
                               "send 12 u8:0 u8:0 i8:0 f32:256.5 f32:256.5 f32:20 text:Joiner\n"
                               "wait 7 30\nsleep 1\n";
    ASSERT_TRUE(play(script));
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 30.0)) << harness_log(dir_);
    // Blue team, then the rifle. A press that comes before the state data
    // has opened the team menu does nothing there, so keep pressing until
    // the join request arrives.
    bool joined = false;
    for(int attempt = 0; attempt < 30 && !joined; attempt++) {
        ASSERT_TRUE(harness_key(window_, "1"));
        joined = server_has("id=9 ", 2.0);
    }
    ASSERT_TRUE(joined) << server_log(server_);
    ASSERT_TRUE(harness_wait_log(dir_, "Joiner joined the Blue team", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(server_has("id=7 ", 20.0)) << server_log(server_);
    ASSERT_TRUE(server_wait(&server_, 30.0));

    std::vector<ServerPacket> joins = server_packets(server_, 9);
    std::vector<ServerPacket> tools = server_packets(server_, 7);
    ASSERT_EQ(joins.size(), 1u) << server_log(server_);
    // Nothing changed the tool after the spawn: the gun goes once, for
    // player 0, after the join request.
    ASSERT_EQ(tools.size(), 1u) << server_log(server_);
    EXPECT_EQ(tools[0].payload, (std::vector<uint8_t>{0, 2}));
    EXPECT_GE(tools[0].time, joins[0].time);
    close_client();
}

} // namespace
