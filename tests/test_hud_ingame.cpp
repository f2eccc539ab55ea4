// Chat completion and the mouse-wheel tool table of the in-game screen.
#include <gtest/gtest.h>

#include <cstring>

#include "hud.h"
#include "network.h"
#include "player.h"

namespace {

class ChatComplete : public ::testing::Test {
protected:
    void SetUp() override {
        for(Player& p : players)
            p.connected = 0;
        snprintf(teams[0].name, sizeof(teams[0].name), "Blue");
        snprintf(teams[1].name, sizeof(teams[1].name), "Green");
    }
    void join(int id, const char* name) {
        players[id].connected = 1;
        snprintf(players[id].name, sizeof(players[id].name), "%s", name);
    }
};

TEST_F(ChatComplete, Commands) {
    ASSERT_NE(chat_complete("/vo"), nullptr);
    EXPECT_STREQ(chat_complete("/vo"), "/votekick");
    EXPECT_STREQ(chat_complete("/a"), "/airstrike"); // first of the equal scores
    EXPECT_STREQ(chat_complete("/ad"), "/admin");
}

TEST_F(ChatComplete, NamesIgnoreCaseAtOnePointPerLetter) {
    join(7, "Sniper");
    join(9, "snowman");
    EXPECT_STREQ(chat_complete("sni"), "Sniper"); // 1 + 2 + 2 beats 2 + 2 + 0
    EXPECT_STREQ(chat_complete("SNOW"), "snowman");
    EXPECT_STREQ(chat_complete("#9"), "#9");
    EXPECT_STREQ(chat_complete("gr"), "Green");
}

TEST_F(ChatComplete, StarMatchesAnyCharacter) {
    join(3, "Alpha");
    EXPECT_STREQ(chat_complete("*lph"), "Alpha");
}

TEST_F(ChatComplete, NoCandidateLeavesNothing) {
    join(1, "Alpha");
    EXPECT_EQ(chat_complete("xyz"), nullptr);
    EXPECT_EQ(chat_complete("9"), nullptr);
    players[1].connected = 0;
    EXPECT_EQ(chat_complete("Alp"), nullptr); // disconnected players are not offered
}

struct WheelCase {
    int held;
    double offset;
    int blocks, grenades, gun_rounds;
    int expected;
};

class HudWheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(HudWheel, SkipsEmptyTools) {
    const WheelCase& c = GetParam();
    EXPECT_EQ(hud_wheel_tool(c.held, c.offset, c.blocks, c.grenades, c.gun_rounds), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HudWheel,
    ::testing::Values(
        // spade, up: grenade, or the gun (even empty) without grenades
        WheelCase{TOOL_SPADE, 1, 5, 3, 10, TOOL_GRENADE}, WheelCase{TOOL_SPADE, 1, 5, 0, 0, TOOL_GUN},
        // spade, down: first of block, gun, grenade that is not empty, else spade
        WheelCase{TOOL_SPADE, -1, 5, 3, 10, TOOL_BLOCK}, WheelCase{TOOL_SPADE, -1, 0, 3, 10, TOOL_GUN},
        WheelCase{TOOL_SPADE, -1, 0, 3, 0, TOOL_GRENADE}, WheelCase{TOOL_SPADE, -1, 0, 0, 0, TOOL_SPADE},
        // block
        WheelCase{TOOL_BLOCK, 1, 5, 3, 10, TOOL_SPADE}, WheelCase{TOOL_BLOCK, -1, 5, 3, 10, TOOL_GUN},
        WheelCase{TOOL_BLOCK, -1, 5, 3, 0, TOOL_GRENADE}, WheelCase{TOOL_BLOCK, -1, 5, 0, 0, TOOL_SPADE},
        // gun
        WheelCase{TOOL_GUN, 1, 5, 3, 10, TOOL_BLOCK}, WheelCase{TOOL_GUN, 1, 0, 3, 10, TOOL_SPADE},
        WheelCase{TOOL_GUN, -1, 5, 3, 10, TOOL_GRENADE}, WheelCase{TOOL_GUN, -1, 5, 0, 10, TOOL_SPADE},
        // grenade, up: gun, or the block (even empty) with an empty gun
        WheelCase{TOOL_GRENADE, 1, 5, 3, 10, TOOL_GUN}, WheelCase{TOOL_GRENADE, 1, 0, 3, 0, TOOL_BLOCK},
        WheelCase{TOOL_GRENADE, -1, 5, 3, 10, TOOL_SPADE}));

} // namespace
