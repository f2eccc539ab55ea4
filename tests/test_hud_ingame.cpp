// Chat completion and the mouse-wheel tool table of the in-game screen.
#include <gtest/gtest.h>

#include <cstring>

#include "camera.h"
#include "hud.h"
#include "main.h"
#include "network.h"
#include "player.h"
#include "sound.h"
#include "window.h"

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

namespace {

// The in-game keyboard handler, driven with the window's raw actions
// (0 release, 1 press, 2 repeat) while offline.
class IngameKeys : public ::testing::Test {
protected:
    void SetUp() override {
        bindings_reset();
        hud_change(&hud_ingame);
        hud_selection_menu = 0;
        hud_exit_question = 0;
        for(Player& p : players)
            p.connected = 0;
    }
    void key(int binding, int action) { hud_ingame.on_keyboard(binding, action, 0, 0); }
    void tap(int binding) {
        key(binding, 1);
        key(binding, 0);
    }
};

TEST_F(IngameKeys, ChatOpensOnReleaseAndItsKeyIsNotTyped) {
    key(BINDING_CHAT_GLOBAL, 1);
    EXPECT_EQ(hud_text_mode, 0); // the press's character arrives while the chat is closed
    key(BINDING_CHAT_GLOBAL, 0);
    EXPECT_EQ(hud_text_mode, 1);
    EXPECT_STREQ(hud_text_input, "");
}

TEST_F(IngameKeys, CommandKeyStartsWithASlash) {
    tap(BINDING_CHAT_COMMAND);
    EXPECT_EQ(hud_text_mode, 1);
    EXPECT_STREQ(hud_text_input, "/");
}

TEST_F(IngameKeys, EscapeDiscardsAndEnterCloses) {
    tap(BINDING_CHAT_GLOBAL);
    snprintf(hud_text_input, sizeof(hud_text_input), "hello");
    tap(BINDING_QUIT_GAME);
    EXPECT_EQ(hud_text_mode, 0);
    tap(BINDING_CHAT_GLOBAL);
    EXPECT_STREQ(hud_text_input, "");
    tap(BINDING_ENTER); // empty: closes, nothing to send
    EXPECT_EQ(hud_text_mode, 0);
}

TEST_F(IngameKeys, BackspaceEditsOnReleaseAndRepeat) {
    tap(BINDING_CHAT_GLOBAL);
    snprintf(hud_text_input, sizeof(hud_text_input), "abc");
    key(BINDING_BACKSPACE, 1);
    EXPECT_STREQ(hud_text_input, "abc");
    key(BINDING_BACKSPACE, 2);
    key(BINDING_BACKSPACE, 0);
    EXPECT_STREQ(hud_text_input, "a");
}

TEST_F(IngameKeys, TabCompletesTheLastWord) {
    tap(BINDING_CHAT_GLOBAL);
    snprintf(hud_text_input, sizeof(hud_text_input), "try /vo");
    tap(BINDING_VIEW_SCORE);
    EXPECT_STREQ(hud_text_input, "try /votekick");
}

TEST_F(IngameKeys, YesAnswersTheQuitQuestionOrOpensTeamChat) {
    tap(BINDING_YES);
    EXPECT_EQ(hud_text_mode, 2);
    tap(BINDING_QUIT_GAME); // closes the chat
    EXPECT_EQ(hud_text_mode, 0);
    tap(BINDING_QUIT_GAME);
    EXPECT_EQ(hud_exit_question, 1);
    tap(BINDING_NO);
    EXPECT_EQ(hud_exit_question, 0);
    tap(BINDING_QUIT_GAME);
    tap(BINDING_YES);
    EXPECT_EQ(hud_active, &hud_serverlist);
}

TEST_F(IngameKeys, TeamMenuThenWeaponMenuBeforeJoining) {
    camera_mode = CAMERA_OVERVIEW;
    tap(BINDING_CHANGE_TEAM);
    EXPECT_EQ(hud_selection_menu, 1);
    tap(BINDING_TOOL2); // team 2
    EXPECT_EQ(hud_selection_menu, 2);
    EXPECT_EQ(hud_chosen_team, 1);
    tap(BINDING_TOOL3); // shotgun: the join request goes out, the menu closes
    EXPECT_EQ(hud_selection_menu, 0);
}

TEST_F(IngameKeys, FirstPersonDigitsSelectTools) {
    camera_mode = CAMERA_FIRST_PERSON;
    Player* local = &players[local_player_id];
    local->held_item = TOOL_GUN;
    tap(BINDING_TOOL1);
    EXPECT_EQ(local->held_item, TOOL_SPADE);
    EXPECT_EQ(hud_last_tool, TOOL_GUN);
    EXPECT_EQ(local->items_show, 1);
    tap(BINDING_LAST_TOOL);
    EXPECT_EQ(local->held_item, TOOL_GUN);
    EXPECT_EQ(hud_last_tool, TOOL_SPADE);
}

TEST_F(IngameKeys, OfflineFunctionKeysPickCameraModes) {
    for(int id = BINDING_CAMERA1; id <= BINDING_CAMERA4; id++) {
        tap(id);
        EXPECT_EQ(camera_mode, id - BINDING_CAMERA1);
    }
}

TEST_F(IngameKeys, VolumeKeysClampAndSay) {
    settings.volume = 10;
    tap(BINDING_VOLUME_UP);
    EXPECT_EQ(settings.volume, 10);
    EXPECT_STREQ(chat_lines[0][0].text, "Volume: 10");
    tap(BINDING_VOLUME_DOWN);
    EXPECT_EQ(settings.volume, 9);
}

} // namespace

namespace {

TEST_F(IngameKeys, EscapeInTheTeamMenuBeforeJoiningAsksToQuit) {
    camera_mode = CAMERA_OVERVIEW;
    hud_selection_menu = 1;
    net_connected = true; // connected, not yet joined
    net_joined = false;
    tap(BINDING_QUIT_GAME);
    EXPECT_EQ(hud_exit_question, 1);
    EXPECT_EQ(hud_selection_menu, 1); // the menu stays open behind the question
    tap(BINDING_QUIT_GAME);
    EXPECT_EQ(hud_exit_question, 0);
    net_connected = false;
    hud_selection_menu = 0;
}

// Looking around: sensitivity, inversion and the slower scope.
TEST_F(IngameKeys, MouseTurnsHalfAsFastThroughTheScope) {
    camera_mode = CAMERA_FIRST_PERSON;
    Player* local = &players[local_player_id];
    local->held_item = TOOL_GUN;
    settings.mouse_sensitivity = 5.0f;
    settings.inverty = 0;
    struct Case {
        uint8_t buttons;
        int inverted;
        float expect_x, expect_y; // change of the angles for a move of (+50, +20)
    } cases[] = {
        {0, 0, -0.1f, 0.04f},
        {BUTTON_SECONDARY, 0, -0.05f, 0.02f},
        {0, 1, -0.1f, -0.04f},
    };
    for(const Case& c : cases) {
        local->input_buttons = c.buttons;
        settings.inverty = c.inverted;
        hud_ingame.on_mouse_position(100.0, 100.0);
        camera_rot_x = 3.0f;
        camera_rot_y = 1.5f;
        hud_ingame.on_mouse_position(150.0, 120.0);
        EXPECT_NEAR(camera_rot_x - 3.0f, c.expect_x, 1e-5f) << (int)c.buttons << " " << c.inverted;
        EXPECT_NEAR(camera_rot_y - 1.5f, c.expect_y, 1e-5f) << (int)c.buttons << " " << c.inverted;
    }
    settings.inverty = 0;
    local->input_buttons = 0;
}

// The countdown beeps once per new number from 3 down, 1 with its own sound;
// a death resets the last number so the same numbers beep again.
TEST(HudCountdown, BeepsAtThreeTwoOneZero) {
    hud_last_countdown = 255;
    struct Step {
        int n;
        Sound* beep;
    } steps[] = {
        {5, nullptr}, {5, nullptr}, {4, nullptr}, {3, &sound_beep2}, {3, nullptr},
        {2, &sound_beep2}, {1, &sound_beep1}, {1, nullptr}, {0, &sound_beep2},
    };
    for(const Step& s : steps)
        EXPECT_EQ(hud_countdown_beep(s.n), s.beep) << s.n;
    hud_last_countdown = 255;
    EXPECT_EQ(hud_countdown_beep(3), &sound_beep2);
}

} // namespace
