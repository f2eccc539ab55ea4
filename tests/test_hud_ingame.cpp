// Chat completion and the mouse-wheel tool table of the in-game screen.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "map_physics.h"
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

// E takes the colour of the block under the crosshair as it looks: a worn
// block darker by its damage.
TEST_F(IngameKeys, ColourPickOfADamagedBlockIsScaledByItsDamage) {
    map_init();
    camera_mode = CAMERA_FIRST_PERSON;
    Player* local = &players[local_player_id];
    local->held_item = TOOL_BLOCK;
    local->input_keys = 0;
    camera_rot_x = 0.0f;
    camera_rot_y = 3.14f; // straight down
    struct Case {
        int x;
        int damage;
        uint8_t red, green, blue;
    } cases[] = {
        {100, 0, 0x80, 0x40, 0x20},  // undamaged: the colour itself
        {104, 50, 80, 40, 20},       // x (0.5 * 0.75 + 0.25)
        {108, 100, 32, 16, 8},       // a quarter left
    };
    for(const Case& c : cases) {
        map_set(c.x, 10, 100, 0x204080);
        if(c.damage)
            map_damage(c.x, 10, 100, c.damage);
        local->eye[0] = c.x + 0.5f;
        local->eye[1] = 20.0f;
        local->eye[2] = 100.5f;
        memset(local->block_color, 0, sizeof(local->block_color));
        tap(BINDING_CUBE_COLOR_SAMPLE);
        EXPECT_EQ(local->block_color[0], c.red) << c.damage;
        EXPECT_EQ(local->block_color[1], c.green) << c.damage;
        EXPECT_EQ(local->block_color[2], c.blue) << c.damage;
        map_set(c.x, 10, 100, MAP_AIR);
    }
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

namespace {

// Payload builder in wire order.
struct Wire {
    std::vector<uint8_t> b;
    Wire& u8(int v) { b.push_back((uint8_t)v); return *this; }
    Wire& f32(float v) {
        uint8_t bytes[4];
        memcpy(bytes, &v, 4);
        b.insert(b.end(), bytes, bytes + 4);
        return *this;
    }
    void to(void (*handler)(const uint8_t*, int)) { handler(b.data(), (int)b.size()); }
};

// The capture bar shows from a capture's start until its end, near the
// territory: never before the first capture, never after one is taken, never
// left over from the last map.
class HudCaptureBar : public ::testing::Test {
protected:
    void SetUp() override {
        player_init();
        local_player_id = 0;
        gamemode = GAMEMODE_TC;
        memset(&gamemode_data, 0, sizeof(gamemode_data));
        memset(&capture_progress, 0, sizeof(capture_progress));
        gamemode_data.tc.territory_count = 2;
        gamemode_data.tc.territory[0] = {245.0f, 256.0f, 62.0f, 1}; // the second team's
        gamemode_data.tc.territory[1] = {100.0f, 300.0f, 62.0f, 0};
        Player* local = &players[0];
        local->connected = local->alive = 1;
        local->team = 0;
        local->pos[0] = 253.5f; // 8.5 blocks from territory 0
        local->pos[1] = 3.0f;
        local->pos[2] = 256.5f;
    }
    void TearDown() override { net_map_abort(); }
    static void progress(int territory, int team, int rate, float p) {
        Wire().u8(territory).u8(team).u8(rate).f32(p).to(read_PacketCaptureProgress);
    }
    static bool shown(float* p) { return hud_capture_bar_progress(capture_progress.start_time, p); }
};

TEST_F(HudCaptureBar, OnlyWhileACaptureIsUnderWay) {
    float p = -1.0f;
    EXPECT_FALSE(shown(&p)); // no capture since the start

    progress(0, 0, 1, 0.25f);
    ASSERT_TRUE(shown(&p));
    EXPECT_FLOAT_EQ(p, 0.25f);
    EXPECT_TRUE(hud_capture_bar_progress(capture_progress.start_time + 5.0f, &p));
    EXPECT_FLOAT_EQ(p, 0.5f); // 0.05 per second at rate 1
    progress(0, 0, 0, 0.5f);   // held where it is
    ASSERT_TRUE(shown(&p));
    EXPECT_FLOAT_EQ(p, 0.5f);
    players[0].pos[0] = 225.0f; // 20 blocks away
    EXPECT_FALSE(shown(&p));
    players[0].pos[0] = 253.5f;

    // Another territory taken leaves this capture; this one taken ends it,
    // also when the territory changes hands again afterwards.
    Wire().u8(1).u8(0).u8(1).to(read_PacketTerritoryTaken);
    EXPECT_TRUE(shown(&p));
    Wire().u8(0).u8(0).u8(0).to(read_PacketTerritoryTaken);
    EXPECT_FALSE(shown(&p));
    Wire().u8(0).u8(1).f32(245.0f).f32(256.0f).f32(62.0f).to(read_PacketObjectMove);
    ASSERT_EQ(gamemode_data.tc.territory[0].team, 1);
    EXPECT_FALSE(shown(&p));

    // A capture that ran back to nothing is over.
    progress(0, 0, -1, 0.1f);
    EXPECT_TRUE(shown(&p));
    EXPECT_FALSE(hud_capture_bar_progress(capture_progress.start_time + 3.0f, &p));
}

TEST_F(HudCaptureBar, ANewMapEndsTheCapture) {
    progress(0, 0, 1, 0.5f);
    float p = 0.0f;
    ASSERT_TRUE(shown(&p));
    uint8_t start[4] = {100, 0, 0, 0}; // a version-3 map start
    read_PacketMapStart(start, 4);
    players[0].connected = players[0].alive = 1;
    players[0].pos[0] = 253.5f;
    players[0].pos[2] = 256.5f;
    EXPECT_FALSE(shown(&p));
}

} // namespace
