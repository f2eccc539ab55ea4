// test_network_send.cpp -- the state step's rules and rates, and the event messages' bytes
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "main.h"
#include "network.h"
#include "network_packets.h"
#include "player.h"
#include "test_sent.h"
#include "test_support.h"
#include "weapon.h"

namespace {

// Puts player 3 into a joined game and routes outgoing messages into sent through net_send_tap.
// The sender's memory of what it last sent outlives a test, so SetUp brings it to a known state by
// sending, not by resetting it.
class NetSend : public ::testing::Test {
protected:
    void SetUp() override {
        player_init();
        local_player_id = 3;
        local = &players[3];
        local->connected = 1;
        local->alive = 1;
        local->team = 0;
        local->pos[0] = 10.0f;
        local->pos[1] = 20.0f;
        local->pos[2] = 30.0f;
        local->orientation[0] = 1.0f;
        local->orientation[1] = 0.0f;
        local->orientation[2] = 0.0f;
        local->input_keys = 0;
        local->input_buttons = 0;
        local->held_item = TOOL_GUN;
        net_connected = true;
        net_joined = true;
        net_send_tap = capture;
        // Whatever earlier tests left as last sent: make this position and
        // view the last ones sent, both at now.
        now = 1000.0f + (float)(test_counter++) * 100.0f;
        float pos[3], view[3];
        memcpy(pos, local->pos, sizeof(pos));
        memcpy(view, local->orientation, sizeof(view));
        // Moves 50 blocks away and turns the view by 90 degrees, so the first call differs enough
        // to send. The second call, ten seconds later, sends the real position and view, which
        // makes them the last ones sent at exactly now.
        local->pos[0] += 50.0f;
        local->orientation[0] = 0.0f;
        local->orientation[2] = 1.0f;
        net_send_state(now - 10.0f);
        memcpy(local->pos, pos, sizeof(pos));
        memcpy(local->orientation, view, sizeof(view));
        net_send_state(now);
        // Drops the messages SetUp itself caused, so a test counts only its own.
        sent.clear();
    }
    void TearDown() override {
        // The tap and the connection flags are globals and would otherwise carry over into tests
        // that don't use this fixture.
        net_send_tap = nullptr;
        net_connected = false;
        net_joined = false;
    }
    // Turns the view in the horizontal plane and leaves the vertical part alone. The result is a
    // unit vector only while that part is 0, as SetUp leaves it.
    void turn(float degrees) {
        float a = std::atan2(local->orientation[2], local->orientation[0]) + degrees * 3.14159265f / 180.0f;
        local->orientation[0] = std::cos(a);
        local->orientation[2] = std::sin(a);
    }
    Player* local;
    float now;
    // Static because gtest builds a new fixture object for each test, while the clock has to keep
    // advancing across them.
    static int test_counter;
};
int NetSend::test_counter;

TEST_F(NetSend, PositionOnlyBeyondATenthOfABlockAndOncePerSecond) {
    // This small step is not sent and must not become the new reference. The next one adds to it,
    // 0.05 + 0.15 = 0.2, and passes the limit.
    local->pos[0] += 0.05f;
    net_send_state(now + 1.5f);
    EXPECT_EQ(sent_count(PACKET_POSITION), 0);
    local->pos[0] += 0.15f; // 0.2 from the last one sent
    net_send_state(now + 0.5f);
    EXPECT_EQ(sent_count(PACKET_POSITION), 0); // within the second
    net_send_state(now + 1.01f);
    ASSERT_EQ(sent_count(PACKET_POSITION), 1);
    PacketPosition p;
    ASSERT_TRUE(packet_decode(sent[0].payload.data(), (int)sent[0].payload.size(), &p));
    EXPECT_FLOAT_EQ(p.x, 10.2f);
    EXPECT_FLOAT_EQ(p.y, 30.0f);
    EXPECT_FLOAT_EQ(p.z, 43.0f); // wire depth of height 20
    local->pos[2] += 5.0f;
    // The second counts from the message that went out at 1.01: 1.5 is only 0.49 later, 2.1 is
    // 1.09 later.
    net_send_state(now + 1.5f);
    EXPECT_EQ(sent_count(PACKET_POSITION), 1);
    net_send_state(now + 2.1f);
    EXPECT_EQ(sent_count(PACKET_POSITION), 2);
}

// Each case starts right after a position and a view were sent (at now).
TEST_F(NetSend, PositionAfterMoreThanASecondAndMoreThanATenthOfABlock) {
    // Both limits are strict, and the distance is taken over three axes: steps of 0.06 give 3 *
    // 0.0036 = 0.0108, above 0.1 squared, while steps of 0.05 give 0.0075, below it.
    const struct {
        float after;          // seconds since the last position message
        float dx, dy, dz;     // movement since then
        bool sent;
    } cases[] = {
        {0.5f, 0.5f, 0.0f, 0.0f, false},
        {0.75f, 0.5f, 0.0f, 0.0f, false},
        {0.99f, 0.5f, 0.0f, 0.0f, false},
        {1.0f, 0.5f, 0.0f, 0.0f, false}, // more than a second, not a second
        {1.01f, 0.5f, 0.0f, 0.0f, true},
        {5.0f, 0.05f, 0.0f, 0.0f, false},
        {5.0f, 0.09f, 0.0f, 0.0f, false},
        {5.0f, 0.11f, 0.0f, 0.0f, true},
        {5.0f, 0.0f, 0.11f, 0.0f, true},   // height counts
        {5.0f, 0.0f, 0.0f, -0.11f, true},
        {5.0f, 0.06f, 0.06f, 0.06f, true}, // 0.0108 in all
        {5.0f, 0.05f, 0.05f, 0.05f, false}, // 0.0075
    };
    for(const auto& c : cases) {
        // Called by hand because a case that sends changes the reference position and time. Each
        // row has to start from a fresh pair.
        SetUp();
        local->pos[0] += c.dx;
        local->pos[1] += c.dy;
        local->pos[2] += c.dz;
        net_send_state(now + c.after);
        EXPECT_EQ(sent_count(PACKET_POSITION), c.sent ? 1 : 0)
            << c.after << " s, " << c.dx << " " << c.dy << " " << c.dz;
    }
}

TEST_F(NetSend, ViewAfterMoreThanATwentiethAndMoreThanHalfADegree) {
    const struct {
        float after;
        float degrees;
        bool sent;
    } cases[] = {
        {0.03f, 5.0f, false}, {0.045f, 5.0f, false}, {0.055f, 5.0f, true}, {1.0f, 0.4f, false},
        {1.0f, 0.45f, false}, {1.0f, 0.55f, true},   {1.0f, -0.6f, true},
    };
    for(const auto& c : cases) {
        SetUp();
        turn(c.degrees);
        net_send_state(now + c.after);
        EXPECT_EQ(sent_count(PACKET_ORIENTATION), c.sent ? 1 : 0) << c.after << " s, " << c.degrees;
    }
}

TEST_F(NetSend, OrientationBeyondHalfADegreeAtMostTwentyPerSecond) {
    turn(0.4f);
    net_send_state(now + 1.0f);
    EXPECT_EQ(sent_count(PACKET_ORIENTATION), 0);
    turn(0.6f); // 1 degree from the last sent
    net_send_state(now + 1.0f);
    EXPECT_EQ(sent_count(PACKET_ORIENTATION), 1);
    // The view turns 2 degrees a frame, so only the time limit holds messages back. One leaves
    // every 5 or 6 frames, depending on how the float times round: 16 to 20 in 100 frames, plus
    // the one sent before the loop, which gives the bounds below.
    for(int frame = 1; frame <= 100; frame++) { // one second at 100 frames per second
        turn(2.0f);
        net_send_state(now + 1.0f + (float)frame * 0.01f);
    }
    EXPECT_LE(sent_count(PACKET_ORIENTATION), 21);
    EXPECT_GE(sent_count(PACKET_ORIENTATION), 16);
    // A direction that is not a unit vector gives no angle and sends nothing.
    sent.clear();
    local->orientation[0] = 40.0f;
    net_send_state(now + 10.0f);
    EXPECT_EQ(sent_count(PACKET_ORIENTATION), 0);
}

TEST_F(NetSend, InputsAndToolOnChangeOnly) {
    local->input_keys = KEY_FORWARD | KEY_SPRINT;
    local->input_buttons = 0x07;
    local->held_item = TOOL_SPADE;
    net_send_state(now);
    net_send_state(now);
    // Two calls give three messages, so the second call found nothing changed. The position and
    // view are those SetUp sent and add none.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].id, PACKET_MOVE_INPUT);
    EXPECT_EQ(sent[0].payload, (std::vector<uint8_t>{3, KEY_FORWARD | KEY_SPRINT}));
    EXPECT_EQ(sent[1].id, PACKET_FIRE_INPUT);
    EXPECT_EQ(sent[1].payload, (std::vector<uint8_t>{3, 3})); // only the two button bits
    EXPECT_EQ(sent[2].id, PACKET_TOOL);
    EXPECT_EQ(sent[2].payload, (std::vector<uint8_t>{3, 0}));
}

// While nothing may be sent, the key press must not be recorded as sent either. It then still
// counts as a change and goes out on the first call after the player is alive, on a team and
// joined.
TEST_F(NetSend, SilentWhileDeadSpectatingOrNotJoinedThenSendsWhatDiffers) {
    local->alive = 0;
    local->input_keys = KEY_LEFT;
    net_send_state(now + 5.0f);
    local->alive = 1;
    local->team = 255;
    net_send_state(now + 5.0f);
    local->team = 1;
    net_joined = false;
    net_send_state(now + 5.0f);
    EXPECT_TRUE(sent.empty());
    net_joined = true;
    net_send_state(now + 5.0f);
    ASSERT_EQ(sent_count(PACKET_MOVE_INPUT), 1);
    EXPECT_EQ(sent[0].payload[1], KEY_LEFT);
}

// The opposite of the silent states above: without a connection the step still runs and records
// the keys as sent, so the same keys are not sent after reconnecting.
TEST_F(NetSend, LastSentChangesEvenWhileDisconnected) {
    net_connected = false;
    local->input_keys = KEY_JUMP;
    net_send_state(now);
    net_connected = true;
    net_send_state(now);
    EXPECT_EQ(sent_count(PACKET_MOVE_INPUT), 0);
}

// One sending function with the message it must produce. bytes is the payload without the packet
// id, which is compared separately.
struct EventCase {
    const char* name;
    std::function<void()> send;
    uint8_t id;
    std::vector<uint8_t> bytes;
};

TEST_F(NetSend, EventMessagesOnTheWire) {
    // Stored red first but sent blue first, so the join and colour messages carry 0x33, 0x22,
    // 0x11.
    local->block_color[0] = 0x11; // red
    local->block_color[1] = 0x22;
    local->block_color[2] = 0x33;
    snprintf(settings.name, sizeof(settings.name), "Deuce");
    // The two counts come back in the reload message as 5 and 40.
    local_ammo = 5;
    local_ammo_reserve = 40;
    const float pos[3] = {1.0f, 62.0f, 2.0f};
    const float velocity[3] = {0.0f, 1.0f, 0.0f};
    // Heights go out as 63 minus y, in third place: the block at (1, 62, 2) becomes 1, 2, 1, and
    // the run from (1, 63, 2) to (4, 0, 5) becomes 1, 2, 0 to 4, 5, 63. Directions only flip the
    // sign, so a velocity straight up leaves as 0, 0, -1. Floats are little endian: 2.5 is
    // 0x40200000, sent as 0, 0, 0x20, 0x40.
    const EventCase cases[] = {
        {"join", [] { net_send_join(255, 0); }, PACKET_JOIN,
         {3, 255, 0, 2, 0, 0, 0, 0, 0x33, 0x22, 0x11, 'D', 'e', 'u', 'c', 'e', 0}},
        {"team", [] { net_send_team_change(1); }, PACKET_TEAM_CHANGE, {3, 1}},
        {"weapon", [] { net_send_weapon_change(2); }, PACKET_CHANGE_WEAPON, {3, 2}},
        {"chat", [] { net_send_chat(1, "gg"); }, PACKET_CHAT, {3, 1, 'g', 'g', 0}},
        {"colour", [] { net_send_block_color(); }, PACKET_BLOCK_COLOR, {3, 0x33, 0x22, 0x11}},
        {"build", [] { net_send_block_action(0, 1, 62, 2); }, PACKET_BLOCK_CHANGE,
         {3, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}},
        {"run", [] { net_send_block_run(1, 63, 2, 4, 0, 5); }, PACKET_BLOCK_RUN,
         {3, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 63, 0, 0, 0}},
        {"hit", [] { net_send_hit(9, 4); }, PACKET_HIT, {9, 4}},
        {"reload", [] { net_send_reload(); }, PACKET_RELOAD, {3, 5, 40}},
        {"cached", [] { net_send_map_cached(true); }, PACKET_MAP_CACHED, {1}},
        {"grenade", [&] { net_send_grenade(2.5f, pos, velocity); }, PACKET_GRENADE,
         {3, 0, 0, 0x20, 0x40,            // fuse 2.5
          0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x80, 0x3F, // 1, 2, 1
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xBF}},        // 0, 0, -1
        {"view", [] { const float d[3] = {0.0f, 1.0f, 0.0f}; net_send_orientation(d); }, PACKET_ORIENTATION,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xBF}},
    };
    for(const EventCase& c : cases) {
        sent.clear();
        c.send();
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].id, c.id) << c.name;
        EXPECT_EQ(sent[0].payload, c.bytes) << c.name;
    }
}

// The shared last_fire_input_sent keeps the second call silent. It is updated by the send itself,
// so calling this before each shot costs a message only when the buttons differ.
TEST_F(NetSend, FireInputBeforeAShotOnlyWhenTheButtonsChanged) {
    local->input_buttons = BUTTON_PRIMARY;
    net_send_fire_input();
    net_send_fire_input();
    EXPECT_EQ(sent_count(PACKET_FIRE_INPUT), 1);
    EXPECT_EQ(last_fire_input_sent, BUTTON_PRIMARY);
}

// The tap is still installed here, so an empty list means the connection check comes before the
// tap.
TEST_F(NetSend, NothingLeavesWhileDisconnected) {
    net_connected = false;
    net_send_chat(0, "hello");
    net_send_block_color();
    EXPECT_TRUE(sent.empty());
}

} // namespace
