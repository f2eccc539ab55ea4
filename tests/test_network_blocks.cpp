// test_network_blocks.cpp -- pending block actions: spacing, echoes, give-back and late answers
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "network.h"
#include "network_blocks.h"
#include "network_packets.h"
#include "test_sent.h"
#include "test_support.h"
#include "weapon.h"
#include "window.h"

namespace {

// ASK and RUN call the request functions a player's action would go through, UPDATE lets time pass
// through net_blocks_update, and ECHO, ECHO_RUN and RESUPPLY stand for server packets and go
// through the packet handlers. A new value needs its own branch in the switch of FollowsTheRules,
// or its steps would only run the checks.
enum Op { ASK, RUN, UPDATE, ECHO, ECHO_RUN, RESUPPLY };

// One step of a case at clock time t. ASK and RUN check whether the request
// was taken; every step then checks the packets sent so far and the counter.
struct Step {
    Op op;
    // Seconds from the start of the case, not from the previous step. Times within a case must not
    // decrease, because each one is pinned as the current clock.
    float t;
    // Read for ASK and ECHO only; the other steps put 0 here.
    int action; // BLOCK_ACTION_*; for ECHO the player id is arg
    int x, y, z;
    int arg;    // ASK, RUN: change of the counter; UPDATE: round trip in ms; ECHO: player id
    // Steps other than ASK and RUN still have to fill this place in the initializer; the value
    // they write is ignored.
    bool taken; // ASK, RUN
    // A running total since the case began, with a run counted as one packet. An action that is
    // taken but still queued leaves it unchanged.
    int sent;   // block packets sent after the step
    // The absolute counter, not a change. It moves when the request is taken, even if the packet
    // leaves later, so it can drop while sent stays the same.
    int blocks; // local_blocks after the step
};

struct BlockCase {
    const char* name;
    int start_blocks;
    std::vector<Step> steps;
};

const int B = BLOCK_ACTION_BUILD, D = BLOCK_ACTION_DESTROY, S = BLOCK_ACTION_SPADE;

// The wait for an echo is twice the round trip plus 0.5 s: 250 ms gives 1.0 s, hence the steps at
// 0.99 and 1.01, and 500 ms gives 1.5 s. It runs from the sending: a build asked at 0.05 but sent
// at 0.101 is still out at 1.05 and comes back by 1.11. A give-back reverses the change really
// made, so a spade gain that a full counter of 50 swallowed costs nothing later. The resupply case
// ends at 49 because one of its two builds is still unanswered: 50 - 1.
const BlockCase block_cases[] = {
    {"an echo settles a build", 50,
     {{ASK, 0.0f, B, 10, 20, 30, -1, true, 1, 49},
      {ECHO, 0.3f, B, 10, 20, 30, 0, true, 1, 49},
      {UPDATE, 5.0f, 0, 0, 0, 0, 250, true, 1, 49}}},
    {"no echo within twice the round trip plus 0.5 s gives the block back", 50,
     {{ASK, 0.0f, B, 10, 20, 30, -1, true, 1, 49},
      {UPDATE, 0.99f, 0, 0, 0, 0, 250, true, 1, 49},
      {UPDATE, 1.01f, 0, 0, 0, 0, 250, true, 1, 50}}},
    {"the wait grows with the round trip", 50,
     {{ASK, 0.0f, B, 10, 20, 30, -1, true, 1, 49},
      {UPDATE, 1.49f, 0, 0, 0, 0, 500, true, 1, 49},
      {UPDATE, 1.51f, 0, 0, 0, 0, 500, true, 1, 50}}},
    {"a late echo takes the block again", 50,
     {{ASK, 0.0f, B, 10, 20, 30, -1, true, 1, 49},
      {UPDATE, 1.1f, 0, 0, 0, 0, 250, true, 1, 50},
      {UPDATE, 3.0f, 0, 0, 0, 0, 250, true, 1, 50},
      {ECHO, 4.0f, B, 10, 20, 30, 0, true, 1, 49},
      {ECHO, 4.1f, B, 10, 20, 30, 0, true, 1, 49}}},
    {"an echo long after the give-back is not counted", 50,
     {{ASK, 0.0f, B, 10, 20, 30, -1, true, 1, 49},
      {UPDATE, 1.1f, 0, 0, 0, 0, 250, true, 1, 50},
      {UPDATE, 31.2f, 0, 0, 0, 0, 250, true, 1, 50},
      {ECHO, 31.3f, B, 10, 20, 30, 0, true, 1, 50}}},
    {"a block waiting for its echo is not asked again", 50,
     {{ASK, 0.0f, B, 10, 20, 30, -1, true, 1, 49},
      {ASK, 0.6f, B, 10, 20, 30, -1, false, 1, 49},
      {ASK, 0.7f, B, 10, 21, 30, -1, true, 2, 48}}},
    {"a block given back may be asked again", 50,
     {{ASK, 0.0f, B, 10, 20, 30, -1, true, 1, 49},
      {UPDATE, 1.1f, 0, 0, 0, 0, 250, true, 1, 50},
      {ASK, 1.2f, B, 10, 20, 30, -1, true, 2, 49},
      {ECHO, 1.5f, B, 10, 20, 30, 0, true, 2, 49},
      {UPDATE, 9.0f, 0, 0, 0, 0, 250, true, 2, 49}}},
    {"a late echo and the echo of the same block asked again both count", 50,
     {{ASK, 0.0f, B, 10, 20, 30, -1, true, 1, 49},
      {UPDATE, 1.1f, 0, 0, 0, 0, 250, true, 1, 50},
      {ASK, 1.2f, B, 10, 20, 30, -1, true, 2, 49},
      {ECHO, 1.3f, B, 10, 20, 30, 0, true, 2, 49},
      {ECHO, 1.5f, B, 10, 20, 30, 0, true, 2, 48},
      {UPDATE, 9.0f, 0, 0, 0, 0, 250, true, 2, 48}}},
    {"actions leave 0.1 s apart, in the order asked", 50,
     {{ASK, 0.0f, B, 1, 20, 1, -1, true, 1, 49},
      {ASK, 0.02f, D, 2, 20, 2, 0, true, 1, 49},
      {ASK, 0.04f, B, 3, 20, 3, -1, true, 1, 48},
      {UPDATE, 0.09f, 0, 0, 0, 0, 250, true, 1, 48},
      {UPDATE, 0.101f, 0, 0, 0, 0, 250, true, 2, 48},
      {UPDATE, 0.15f, 0, 0, 0, 0, 250, true, 2, 48},
      {UPDATE, 0.202f, 0, 0, 0, 0, 250, true, 3, 48}}},
    {"the wait starts when the action leaves, not when it is asked", 50,
     {{ASK, 0.0f, B, 1, 20, 1, -1, true, 1, 49},
      {ASK, 0.05f, B, 2, 20, 2, -1, true, 1, 48},
      {UPDATE, 0.101f, 0, 0, 0, 0, 250, true, 2, 48},
      {UPDATE, 1.05f, 0, 0, 0, 0, 250, true, 2, 49},
      {UPDATE, 1.11f, 0, 0, 0, 0, 250, true, 2, 50}}},
    {"an echo from another player settles nothing", 50,
     {{ASK, 0.0f, B, 10, 20, 30, -1, true, 1, 49},
      {ECHO, 0.3f, B, 10, 20, 30, 3, true, 1, 49},
      {UPDATE, 1.1f, 0, 0, 0, 0, 250, true, 1, 50}}},
    {"an echo of another action on the block settles nothing", 50,
     {{ASK, 0.0f, B, 10, 20, 30, -1, true, 1, 49},
      {ECHO, 0.3f, D, 10, 20, 30, 0, true, 1, 49},
      {UPDATE, 1.1f, 0, 0, 0, 0, 250, true, 1, 50}}},
    {"a block the spade took out is taken back when unanswered", 40,
     {{ASK, 0.0f, D, 10, 20, 30, 1, true, 1, 41},
      {UPDATE, 1.1f, 0, 0, 0, 0, 250, true, 1, 40}}},
    {"a full counter gains nothing by the spade and loses nothing on give-back", 50,
     {{ASK, 0.0f, D, 10, 20, 30, 1, true, 1, 50},
      {UPDATE, 1.1f, 0, 0, 0, 0, 250, true, 1, 50}}},
    {"a dig costs nothing and is not asked twice", 50,
     {{ASK, 0.0f, S, 10, 20, 30, 0, true, 1, 50},
      {ASK, 1.0f, S, 10, 20, 30, 0, false, 1, 50},
      {ECHO, 1.1f, S, 10, 20, 30, 0, true, 1, 50},
      {ASK, 2.0f, S, 10, 20, 30, 0, true, 2, 50}}},
    {"a line of blocks is settled by the server's run", 50,
     {{RUN, 0.0f, 0, 10, 20, 30, -4, true, 1, 46},
      {ECHO_RUN, 0.4f, 0, 10, 20, 30, 0, true, 1, 46},
      {UPDATE, 5.0f, 0, 0, 0, 0, 250, true, 1, 46}}},
    {"an unanswered line gives all its blocks back", 50,
     {{RUN, 0.0f, 0, 10, 20, 30, -4, true, 1, 46},
      {UPDATE, 1.1f, 0, 0, 0, 0, 250, true, 1, 50}}},
    {"a resupply refills less the builds still on their way", 20,
     {{ASK, 0.0f, B, 1, 20, 1, -1, true, 1, 19},
      {ASK, 0.2f, B, 2, 20, 2, -1, true, 2, 18},
      {ECHO, 0.2f, B, 1, 20, 1, 0, true, 2, 18},
      {RESUPPLY, 0.3f, 0, 0, 0, 0, 0, true, 2, 49},
      {ECHO, 0.4f, B, 2, 20, 2, 0, true, 2, 49}}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BlockCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const BlockCase& c, std::ostream* out) {
    *out << c.name;
}

// Also used by the TEST_F cases below, which never call GetParam and so need no parameter.
class NetBlocks : public ::testing::TestWithParam<BlockCase> {
protected:
    void SetUp() override {
        test_map_empty(); // the echoes build on it
        net_blocks_reset();
        local_player_id = 0;
        net_connected = true;
        // The packet checks count from the start of a test, so packets left by an earlier one
        // would shift every expected total.
        sent.clear();
        net_send_tap = capture;
    }
    void TearDown() override {
        net_send_tap = nullptr;
        net_connected = false;
        net_blocks_reset();
        // The pinned clock outlives a test, so it is released here to keep later tests from
        // running on a frozen time.
        window_clock_unpin();
    }
};

// Single actions and runs share one total, so a case can mix them without separate columns.
int block_packets() {
    return sent_count(PACKET_BLOCK_CHANGE) + sent_count(PACKET_BLOCK_RUN);
}

TEST_P(NetBlocks, FollowsTheRules) {
    const BlockCase& c = GetParam();
    local_blocks = (uint8_t)c.start_blocks;
    // Far from 0, so that no step sees a clock from before the table was reset.
    const float base = 700.0f;
    int n = 0;
    for(const Step& s : c.steps) {
        SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(n++));
        float now = base + s.t;
        // The request functions and packet handlers are given no time argument, so the clock has
        // to be pinned before the step runs.
        window_clock_pin(now);
        switch(s.op) {
            case ASK:
                EXPECT_EQ(net_block_request(s.action, s.x, s.y, s.z, s.arg), s.taken);
                break;
            case RUN:
                // The far end is x + 3 and both ends belong to the line, so it covers four blocks,
                // matching the -4 in the table.
                EXPECT_EQ(net_block_run_request(s.x, s.y, s.z, s.x + 3, s.y, s.z, s.arg), s.taken);
                break;
            case UPDATE: net_blocks_update(now, s.arg); break;
            case ECHO: {
                // Through the handler, in wire coordinates as the server sends it.
                PacketBlockChange p = {(uint8_t)s.arg, (uint8_t)s.action, s.x, s.z, 63 - s.y};
                PacketWriter w;
                packet_writer_init(&w);
                packet_encode(&w, p);
                read_PacketBlockChange(w.data, w.length);
                break;
            }
            case ECHO_RUN: {
                // Player id 0 equals the local_player_id set in SetUp, so the run counts as the
                // answer to our own request. Both ends must match those asked in the RUN step.
                PacketBlockRun p = {0, s.x, s.z, 63 - s.y, s.x + 3, s.z, 63 - s.y};
                PacketWriter w;
                packet_writer_init(&w);
                packet_encode(&w, p);
                read_PacketBlockRun(w.data, w.length);
                break;
            }
            case RESUPPLY: read_PacketResupply(nullptr, 0); break;
        }
        EXPECT_EQ(block_packets(), s.sent);
        EXPECT_EQ(local_blocks, s.blocks);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NetBlocks, ::testing::ValuesIn(block_cases),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                             // Test names may hold only letters, digits and underscores, so "an
                             // echo settles a build" becomes an_echo_settles_a_build. Case names
                             // must therefore differ in more than punctuation, since duplicate
                             // test names are rejected.
                             std::string name;
                             for(const char* p = info.param.name; *p; p++)
                                 name += std::isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

TEST_F(NetBlocks, QueuedActionsLeaveInTheOrderAskedWithTheirBlocks) {
    window_clock_pin(700.0f);
    ASSERT_TRUE(net_block_request(BLOCK_ACTION_BUILD, 5, 20, 7, -1));
    ASSERT_TRUE(net_block_request(BLOCK_ACTION_DESTROY, 6, 21, 8, 0));
    ASSERT_TRUE(net_block_run_request(1, 22, 2, 3, 22, 2, -3));
    // One second in 0.01 s steps is ample for three packets 0.1 s apart. With a 100 ms round trip
    // the wait is 0.7 s, so unanswered actions also run out within the loop, and that must not
    // send anything more.
    for(float t = 700.0f; t < 701.0f; t += 0.01f)
        net_blocks_update(t, 100);
    // ASSERT rather than EXPECT, because the lines below index into sent.
    ASSERT_EQ(sent.size(), 3u);
    PacketBlockChange first, second;
    ASSERT_TRUE(packet_decode(sent[0].payload.data(), (int)sent[0].payload.size(), &first));
    ASSERT_TRUE(packet_decode(sent[1].payload.data(), (int)sent[1].payload.size(), &second));
    EXPECT_EQ(first.action, BLOCK_ACTION_BUILD);
    EXPECT_EQ(first.x, 5);
    EXPECT_EQ(first.y, 7);
    EXPECT_EQ(first.z, 63 - 20);
    EXPECT_EQ(second.action, BLOCK_ACTION_DESTROY);
    EXPECT_EQ(second.x, 6);
    EXPECT_EQ(sent[2].id, PACKET_BLOCK_RUN);
}

// The table is filled with actions that change the counter by 0, so any movement of the counter
// must come from the refused build. Each request uses a different x, since a block already waiting
// would be refused for that reason instead.
TEST_F(NetBlocks, AFullTableRefusesWithoutSpending) {
    window_clock_pin(700.0f);
    local_blocks = 50;
    for(int i = 0; i < NET_BLOCK_ACTIONS_MAX; i++)
        ASSERT_TRUE(net_block_request(BLOCK_ACTION_DESTROY, i, 20, 0, 0)) << i;
    EXPECT_FALSE(net_block_request(BLOCK_ACTION_BUILD, 100, 20, 0, -1));
    EXPECT_EQ(local_blocks, 50);
    // Given-back records make room again.
    net_blocks_update(730.0f, 100);
    // A single update 30 s on is enough to free a place, and this time the build is charged: 50
    // becomes 49.
    EXPECT_TRUE(net_block_request(BLOCK_ACTION_BUILD, 100, 20, 0, -1));
    EXPECT_EQ(local_blocks, 49);
}

TEST_F(NetBlocks, ASpawnForgetsWhatWasPending) {
    window_clock_pin(700.0f);
    local_blocks = 30;
    ASSERT_TRUE(net_block_request(BLOCK_ACTION_BUILD, 5, 20, 7, -1));
    net_blocks_reset();
    local_blocks = 50;
    // Five seconds is well past the 0.7 s wait for a 100 ms round trip, so a record that outlived
    // the reset would have come due by now.
    net_blocks_update(705.0f, 100);
    EXPECT_EQ(local_blocks, 50);
    EXPECT_EQ(net_blocks_outstanding(), 0);
}

} // namespace
