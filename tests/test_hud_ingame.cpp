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
#include "network_blocks.h"
#include "network_packets.h"
#include "player.h"
#include "sound.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"
#include "font.h"
#include "test_gl.h"
#include "test_sent.h"
#include "test_support.h"

#include <GLFW/glfw3.h>
#include <cstdlib>
#include <filesystem>
#include <string>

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
    // What the tests change goes back however they end.
    void TearDown() override {
        net_send_tap = nullptr;
        net_connected = net_joined = false;
        hud_selection_menu = 0;
        players[local_player_id].input_buttons = 0;
        local_player_id = 0;
        local_ammo = 0;
        local_grenades = 0;
        settings.inverty = 0;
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

// Letters typed into the chat move no one: the last one, let go in the same
// batch of events as the Enter that sends the line, is not held for the
// frame after it. A quick tap in the game still is.
TEST_F(IngameKeys, LetterTypedWithTheEnterThatSendsTheLineIsNotHeld) {
    tap(BINDING_CHAT_GLOBAL);
    ASSERT_EQ(hud_text_mode, 1);
    main_input_reset();
    window_key_state[BINDING_MOVE_RIGHT] = 0;
    main_key_event(GLFW_KEY_D, 0, GLFW_PRESS, 0);
    main_key_event(GLFW_KEY_D, 0, GLFW_RELEASE, 0);
    main_key_event(GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
    main_key_event(GLFW_KEY_ENTER, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(hud_text_mode, 0);
    EXPECT_EQ(window_key_state[BINDING_MOVE_RIGHT], 0);

    main_key_event(GLFW_KEY_D, 0, GLFW_PRESS, 0);
    main_key_event(GLFW_KEY_D, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(window_key_state[BINDING_MOVE_RIGHT], 1);
    main_input_frame_done();
    EXPECT_EQ(window_key_state[BINDING_MOVE_RIGHT], 0);
    main_input_reset();
}

TEST_F(IngameKeys, CommandKeyStartsWithASlash) {
    tap(BINDING_CHAT_COMMAND);
    EXPECT_EQ(hud_text_mode, 1);
    EXPECT_STREQ(hud_text_input, "/");
}

TEST_F(IngameKeys, EscapeDiscardsAndEnterCloses) {
    net_connected = true; // so that a line sent would be seen
    sent.clear();
    net_send_tap = capture;
    tap(BINDING_CHAT_GLOBAL);
    snprintf(hud_text_input, sizeof(hud_text_input), "hello");
    tap(BINDING_QUIT_GAME);
    EXPECT_EQ(hud_text_mode, 0);
    EXPECT_EQ(sent_count(PACKET_CHAT), 0); // Escape sends nothing
    tap(BINDING_CHAT_GLOBAL);
    EXPECT_STREQ(hud_text_input, "");
    tap(BINDING_ENTER); // empty: closes, nothing to send
    EXPECT_EQ(hud_text_mode, 0);
    EXPECT_EQ(sent_count(PACKET_CHAT), 0);
    tap(BINDING_CHAT_GLOBAL);
    snprintf(hud_text_input, sizeof(hud_text_input), "hello");
    tap(BINDING_ENTER);
    EXPECT_EQ(hud_text_mode, 0);
    EXPECT_EQ(sent_count(PACKET_CHAT), 1); // the same line with Enter goes out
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
    // Viewing a map offline, Y ends the program as the question says (a
    // close request: there is no window here); it does not go to the browser.
    tap(BINDING_QUIT_GAME);
    tap(BINDING_YES);
    EXPECT_EQ(hud_active, &hud_ingame);
}

// Connected, but no map has come: Escape leaves at once, without a question.
TEST_F(IngameKeys, EscapeWhileWaitingForTheMapLeavesAtOnce) {
    net_connected = true;
    net_map_connection_start();
    tap(BINDING_QUIT_GAME);
    EXPECT_EQ(hud_exit_question, 0);
    EXPECT_EQ(hud_active, &hud_serverlist);
    net_connected = false;
}

TEST_F(IngameKeys, TeamMenuThenWeaponMenuBeforeJoining) {
    camera_mode = CAMERA_OVERVIEW;
    net_connected = true; // connected, not yet joined
    net_joined = false;
    sent.clear();
    net_send_tap = capture;
    tap(BINDING_CHANGE_TEAM);
    EXPECT_EQ(hud_selection_menu, 1);
    tap(BINDING_TOOL2); // team 2
    EXPECT_EQ(hud_selection_menu, 2);
    EXPECT_EQ(hud_chosen_team, 1);
    EXPECT_TRUE(sent.empty());
    tap(BINDING_TOOL3); // shotgun: the join request goes out, the menu closes
    EXPECT_EQ(hud_selection_menu, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, PACKET_JOIN);
    ASSERT_GE(sent[0].payload.size(), 3u);
    EXPECT_EQ(sent[0].payload[1], 1); // team 2
    EXPECT_EQ(sent[0].payload[2], 2); // shotgun
}

// Connected but not joined: the two menus end in one join request with the
// chosen team and weapon, the gun as tool, no kills, the block colour as
// blue, green, red and the name; spectators skip the weapon menu.
TEST_F(IngameKeys, TeamMenuThenWeaponMenuSendOneJoinRequest) {
    struct Case {
        int team_key, weapon_key; // 0: no weapon menu
        uint8_t team, weapon;
    } cases[] = {
        {BINDING_TOOL2, BINDING_TOOL3, 1, 2},
        {BINDING_TOOL1, BINDING_TOOL1, 0, 0},
        {BINDING_TOOL1, BINDING_TOOL2, 0, 1},
        {BINDING_TOOL3, 0, 255, 0},
    };
    camera_mode = CAMERA_OVERVIEW;
    local_player_id = 6;
    Player* local = &players[6];
    local->block_color[0] = 0x11; // red
    local->block_color[1] = 0x22;
    local->block_color[2] = 0x33;
    snprintf(settings.name, sizeof(settings.name), "Deuce");
    net_connected = true;
    net_joined = false;
    net_send_tap = capture;
    for(const Case& c : cases) {
        sent.clear();
        hud_selection_menu = 1;
        tap(c.team_key);
        if(c.weapon_key) {
            EXPECT_TRUE(sent.empty()) << "the team alone sends nothing";
            EXPECT_EQ(hud_selection_menu, 2);
            tap(c.weapon_key);
        }
        EXPECT_EQ(hud_selection_menu, 0);
        ASSERT_EQ(sent.size(), 1u) << (int)c.team;
        ASSERT_EQ(sent[0].id, PACKET_JOIN);
        const std::vector<uint8_t>& b = sent[0].payload;
        ASSERT_GE(b.size(), 16u);
        const uint8_t head[] = {6, c.team, c.weapon, TOOL_GUN, 0, 0, 0, 0, 0x33, 0x22, 0x11};
        EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 11), std::vector<uint8_t>(head, head + 11))
            << (int)c.team << " " << (int)c.weapon;
        EXPECT_EQ(std::string(b.begin() + 11, b.begin() + 16), "Deuce");
    }
    // Joined, the same keys change team or weapon instead.
    net_joined = true;
    sent.clear();
    hud_selection_menu = 1;
    tap(BINDING_TOOL2);
    hud_selection_menu = 2;
    tap(BINDING_TOOL3);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, PACKET_TEAM_CHANGE);
    EXPECT_EQ(sent[0].payload, (std::vector<uint8_t>{6, 1}));
    EXPECT_EQ(sent[1].id, PACKET_CHANGE_WEAPON);
    EXPECT_EQ(sent[1].payload, (std::vector<uint8_t>{6, 2}));
}

// Enter sends the line on the channel its key opened (T and / global, Y
// team); Escape and an empty line send nothing. Either closes the chat.
TEST_F(IngameKeys, EnterSendsOnTheChannelTheChatWasOpenedWith) {
    struct Case {
        int open_key;
        const char* typed; // replaces what the key put there
        int close_key;
        int kind; // -1: nothing sent
    } cases[] = {
        {BINDING_CHAT_GLOBAL, "hello", BINDING_ENTER, 0},
        {BINDING_YES, "hello", BINDING_ENTER, 1},
        {BINDING_CHAT_COMMAND, "/kill", BINDING_ENTER, 0},
        {BINDING_YES, "hello", BINDING_QUIT_GAME, -1},
        {BINDING_CHAT_GLOBAL, "hello", BINDING_QUIT_GAME, -1},
        {BINDING_YES, "", BINDING_ENTER, -1},
        {BINDING_CHAT_GLOBAL, "", BINDING_ENTER, -1},
    };
    local_player_id = 4;
    net_connected = true;
    net_send_tap = capture;
    for(const Case& c : cases) {
        sent.clear();
        tap(c.open_key);
        ASSERT_NE(hud_text_mode, 0);
        snprintf(hud_text_input, sizeof(hud_text_input), "%s", c.typed);
        tap(c.close_key);
        EXPECT_EQ(hud_text_mode, 0) << c.typed << " " << c.open_key;
        if(c.kind < 0) {
            EXPECT_TRUE(sent.empty()) << c.typed << " " << c.open_key;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.typed;
        EXPECT_EQ(sent[0].id, PACKET_CHAT);
        std::vector<uint8_t> want = {4, (uint8_t)c.kind};
        want.insert(want.end(), c.typed, c.typed + strlen(c.typed) + 1); // with its 0 byte
        EXPECT_EQ(sent[0].payload, want) << c.typed << " " << c.open_key;
    }
}

// Tab completes only while the candidate and the whole line stay below 128
// characters together.
TEST_F(IngameKeys, TabCompletionKeepsTheLineBelow128) {
    struct Case {
        int filler; // characters before " /vo"
        bool completed;
    } cases[] = {
        {0, true},
        {114, true},   // 118 + 9 ("/votekick") = 127
        {115, false},  // 128
        {120, false},
    };
    for(const Case& c : cases) {
        tap(BINDING_CHAT_GLOBAL);
        std::string line = std::string((size_t)c.filler, 'a') + " /vo";
        snprintf(hud_text_input, sizeof(hud_text_input), "%s", line.c_str());
        tap(BINDING_VIEW_SCORE);
        std::string want = c.completed ? std::string((size_t)c.filler, 'a') + " /votekick" : line;
        EXPECT_EQ(std::string(hud_text_input), want) << c.filler;
        EXPECT_LT(strlen(hud_text_input), 128u) << c.filler;
        tap(BINDING_QUIT_GAME);
    }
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
    // The team menu comes with a map.
    const uint8_t map_start[4] = {};
    read_PacketMapStart(map_start, 4);
    net_map_abort();
    camera_mode = CAMERA_OVERVIEW;
    hud_selection_menu = 1;
    net_connected = true; // connected, not yet joined
    net_joined = false;
    tap(BINDING_QUIT_GAME);
    EXPECT_EQ(hud_exit_question, 1);
    EXPECT_EQ(hud_selection_menu, 1); // the menu stays open behind the question
    tap(BINDING_QUIT_GAME);
    EXPECT_EQ(hud_exit_question, 0);
}

// E takes the colour of the block under the crosshair as it looks: a worn
// block darker by its damage.
TEST_F(IngameKeys, ColourPickOfADamagedBlockIsScaledByItsDamage) {
    test_map_empty(); // nothing else on the ray, no old marks on the blocks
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
}

// While the quit question is shown the pointer is free: moving it turns
// nothing, and the next move after the question counts from where it was.
TEST_F(IngameKeys, MouseDoesNotTurnWhileTheQuitQuestionShows) {
    camera_mode = CAMERA_FIRST_PERSON;
    settings.mouse_sensitivity = 5.0f;
    settings.inverty = 0;
    players[local_player_id].input_buttons = 0;
    hud_ingame.on_mouse_position(100.0, 100.0);
    camera_rot_x = 3.0f;
    camera_rot_y = 1.5f;
    hud_exit_question = 1;
    hud_ingame.on_mouse_position(300.0, 200.0);
    EXPECT_EQ(camera_rot_x, 3.0f);
    EXPECT_EQ(camera_rot_y, 1.5f);
    hud_exit_question = 0;
    hud_ingame.on_mouse_position(350.0, 220.0);
    EXPECT_NEAR(camera_rot_x - 3.0f, -0.1f, 1e-5f);
    EXPECT_NEAR(camera_rot_y - 1.5f, 0.04f, 1e-5f);
}

// Coming back from the settings (or any screen) the in-game screen takes
// the pointer where it is now: the first move turns by what it moved, not
// by the way from the last position of an earlier game.
TEST_F(IngameKeys, FirstMoveAfterTheScreenTakesThePointerTurnsByItsOwnLength) {
    camera_mode = CAMERA_FIRST_PERSON;
    settings.mouse_sensitivity = 5.0f;
    settings.inverty = 0;
    players[local_player_id].input_buttons = 0;
    hud_ingame.on_mouse_position(900.0, 700.0); // the last game's pointer
    hud_change(&hud_settings);
    hud_change(&hud_ingame);
    // Where the pointer is now: (0, 0) without a window, wherever it stands
    // in one that an earlier suite opened.
    double x, y;
    window_cursor_position(&x, &y);
    camera_rot_x = 3.0f;
    camera_rot_y = 1.5f;
    hud_ingame.on_mouse_position(x + 50.0, y + 20.0);
    EXPECT_NEAR(camera_rot_x - 3.0f, -0.1f, 1e-5f);
    EXPECT_NEAR(camera_rot_y - 1.5f, 0.04f, 1e-5f);
}

// The arrow keys walk the 8 x 8 palette with the block in hand, wrapping
// at the edges; a colour not in the palette starts at column 3, row 0.
// The new colour goes to the server.
TEST_F(IngameKeys, ColourKeysWalkThePaletteAndWrap) {
    camera_mode = CAMERA_FIRST_PERSON;
    net_connected = true;
    sent.clear();
    net_send_tap = capture;
    Player* local = &players[local_player_id];
    local->held_item = TOOL_BLOCK;
    struct Case {
        int c, r; // -1: a colour outside the palette
        int key;
        int want_c, want_r;
    } cases[] = {
        {0, 0, BINDING_CUBE_COLOR_LEFT, 7, 0},  {7, 0, BINDING_CUBE_COLOR_RIGHT, 0, 0},
        {3, 4, BINDING_CUBE_COLOR_LEFT, 2, 4},  {3, 4, BINDING_CUBE_COLOR_RIGHT, 4, 4},
        {3, 4, BINDING_CUBE_COLOR_UP, 3, 3},    {3, 4, BINDING_CUBE_COLOR_DOWN, 3, 5},
        {5, 0, BINDING_CUBE_COLOR_UP, 5, 7},    {5, 7, BINDING_CUBE_COLOR_DOWN, 5, 0},
        {-1, -1, BINDING_CUBE_COLOR_LEFT, 3, 0}, {-1, -1, BINDING_CUBE_COLOR_DOWN, 3, 0},
    };
    for(const Case& k : cases) {
        uint32_t from = k.c < 0 ? 0x010203u : texture_block_color(k.c, k.r);
        ASSERT_EQ(k.c < 0, hud_palette_cell(from) < 0);
        local->block_color[0] = (uint8_t)(from & 0xFF);
        local->block_color[1] = (uint8_t)((from >> 8) & 0xFF);
        local->block_color[2] = (uint8_t)((from >> 16) & 0xFF);
        sent.clear();
        tap(k.key);
        uint32_t want = texture_block_color(k.want_c, k.want_r);
        uint32_t got = local->block_color[0] | (local->block_color[1] << 8) | (local->block_color[2] << 16);
        EXPECT_EQ(got, want) << k.c << "," << k.r << " key " << k.key;
        ASSERT_EQ(sent_count(PACKET_BLOCK_COLOR), 1) << k.c << "," << k.r;
        EXPECT_EQ(sent.back().payload, (std::vector<uint8_t>{local_player_id, (uint8_t)((want >> 16) & 0xFF),
                                                             (uint8_t)((want >> 8) & 0xFF), (uint8_t)(want & 0xFF)}));
    }
    // Without the block the keys pick no colour.
    local->held_item = TOOL_GUN;
    sent.clear();
    tap(BINDING_CUBE_COLOR_LEFT);
    EXPECT_TRUE(sent.empty());
}

// R reloads the gun in first person; the reload goes to the server.
TEST_F(IngameKeys, ReloadKeyStartsAReload) {
    camera_mode = CAMERA_FIRST_PERSON;
    net_connected = true;
    sent.clear();
    net_send_tap = capture;
    Player* local = &players[local_player_id];
    local->held_item = TOOL_GUN;
    local->weapon = WEAPON_RIFLE;
    local_ammo = 2;
    local_ammo_reserve = 20;
    local_reloading = 0;
    tap(BINDING_RELOAD);
    EXPECT_EQ(local_reloading, 1);
    EXPECT_EQ(sent_count(PACKET_RELOAD), 1);
    local_reloading = 0;
    local->held_item = TOOL_SPADE; // not with another tool
    sent.clear();
    tap(BINDING_RELOAD);
    EXPECT_EQ(local_reloading, 0);
    EXPECT_TRUE(sent.empty());
}

// The wheel remembers the tool it leaves as the last tool, unless the tool
// row is still showing from a change just before.
TEST_F(IngameKeys, WheelKeepsTheLastToolWhileTheRowShows) {
    camera_mode = CAMERA_FIRST_PERSON;
    Player* local = &players[local_player_id];
    local_blocks = 50;
    local_grenades = 3;
    local_ammo = 10;
    struct Case {
        int items_show;
        int last_after;
    } cases[] = {{0, TOOL_GUN}, {1, TOOL_SPADE}};
    for(const Case& c : cases) {
        local->held_item = TOOL_GUN;
        local->items_show = (uint8_t)c.items_show;
        hud_last_tool = TOOL_SPADE;
        hud_ingame.on_scroll(1.0);
        EXPECT_EQ(local->held_item, TOOL_BLOCK);
        EXPECT_EQ(hud_last_tool, c.last_after) << c.items_show;
        EXPECT_EQ(local->items_show, 1);
    }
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

namespace {

// The mouse buttons of the in-game screen on a small world, the clock held.
class IngameMouse : public ::testing::Test {
protected:
    static constexpr float NOW = 500.0f;
    void SetUp() override {
        map_init();
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
        player_init();
        hud_change(&hud_ingame);
        hud_selection_menu = 0;
        hud_exit_question = 0;
        hud_drag_build = 0;
        local_player_id = 2;
        local = &players[2];
        local->connected = local->alive = 1;
        local->team = TEAM_1;
        local->item_use_time = NOW - 10.0f;
        local->items_show = 0;
        camera_mode = CAMERA_FIRST_PERSON;
        camera_follow = 0;
        camera_follow_id = 0;
        camera_distance = 0.0f;
        window_clock_pin(NOW);
        memset(&hud_alert, 0, sizeof(hud_alert));
        net_connected = true;
        net_joined = true;
        net_blocks_reset();
        sent.clear();
        net_send_tap = capture;
    }
    void TearDown() override {
        net_send_tap = nullptr;
        net_connected = net_joined = false;
        local_grenades = 0;
        local_ammo = 0;
        window_clock_unpin();
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
        player_init();
        local_player_id = 0;
        camera_mode = CAMERA_FREE_FLIGHT;
        camera_follow = 0;
        camera_follow_id = 0;
    }
    static void click(int button, int action) { hud_ingame.on_mouse_click(0, 0, button, action, 0); }
    static int32_t i32(const std::vector<uint8_t>& b, size_t at) {
        int32_t v;
        memcpy(&v, &b[at], 4);
        return v;
    }
    Player* local;
};

// A line of four blocks dragged over a floor at height 10: sent and paid
// for only when the blocks carried suffice; the cooldown starts either way.
TEST_F(IngameMouse, BlockLineLongerThanTheBlocksCarriedIsNotSent) {
    for(int x = 95; x <= 110; x++)
        for(int z = 95; z <= 105; z++)
            map_set(x, 10, z, 0x405060);
    struct Case {
        int blocks;
        bool sent;
        int left;
    } cases[] = {{3, false, 3}, {4, true, 0}, {5, true, 1}, {50, true, 46}};
    for(const Case& c : cases) {
        sent.clear();
        net_blocks_reset(); // no line of an earlier case waits for its answer
        local->held_item = TOOL_BLOCK;
        local->item_use_time = NOW - 10.0f;
        local_blocks = (uint8_t)c.blocks;
        camera_rot_x = 0.0f;
        camera_rot_y = 3.14f; // down onto the floor: the cell above it, 1.5 below the eye
        camera_x = 100.5f, camera_y = 12.5f, camera_z = 100.5f;
        click(2, WINDOW_PRESS);
        ASSERT_EQ(hud_drag_build, 1) << c.blocks;
        camera_x = 103.5f; // the end three blocks further along x
        click(2, WINDOW_RELEASE);
        EXPECT_EQ(hud_drag_build, 0);
        EXPECT_EQ(local_blocks, c.left) << c.blocks;
        EXPECT_FLOAT_EQ(local->item_use_time, NOW) << c.blocks; // the 0.5 s cooldown starts
        ASSERT_EQ(sent_count(PACKET_BLOCK_RUN), c.sent ? 1 : 0) << c.blocks;
        if(c.sent) {
            const std::vector<uint8_t>& b = sent.back().payload;
            ASSERT_EQ(b.size(), 25u);
            EXPECT_EQ(b[0], 2);
            // Wire order x, z, 63 - y: from (100, 11, 100) to (103, 11, 100).
            const int32_t want[6] = {100, 100, 52, 103, 100, 52};
            for(int i = 0; i < 6; i++)
                EXPECT_EQ(i32(b, 1 + 4 * (size_t)i), want[i]) << c.blocks << " field " << i;
        }
        // Within the cooldown a new drag does not start.
        camera_x = 100.5f;
        click(2, WINDOW_PRESS);
        EXPECT_EQ(hud_drag_build, 0);
        click(2, WINDOW_RELEASE);
    }
}

// A grenade is thrown on release with 3 s of fuse less the time the button
// was held (none left after 3 s, and then it is dropped without motion),
// not within 0.5 s of the last throw and not without grenades.
TEST_F(IngameMouse, GrenadeFuseRunsWhileTheButtonIsHeld) {
    struct Case {
        int grenades;
        float since_use; // at the release
        float held;
        bool thrown;
        float fuse;
    } cases[] = {
        {3, 10.0f, 1.0f, true, 2.0f},  {3, 10.0f, 0.25f, true, 2.75f}, {1, 10.0f, 2.9f, true, 0.1f},
        {3, 10.0f, 3.0f, true, 0.0f},  {3, 10.0f, 4.5f, true, 0.0f},   {3, 0.4f, 0.1f, false, 0.0f},
        {3, 0.5f, 0.1f, true, 2.9f},   {0, 10.0f, 1.0f, false, 0.0f},
    };
    local->held_item = TOOL_GRENADE;
    local->pos[0] = 100.0f, local->pos[1] = 30.0f, local->pos[2] = 200.0f;
    local->orientation[0] = 0.0f, local->orientation[1] = 0.6f, local->orientation[2] = 0.8f;
    local->velocity[0] = 0.25f, local->velocity[1] = 0.0f, local->velocity[2] = 0.0f;
    for(const Case& c : cases) {
        sent.clear();
        local_grenades = (uint8_t)c.grenades;
        local->item_use_time = NOW - c.since_use;
        window_clock_pin(NOW - c.held);
        click(0, WINDOW_PRESS);
        window_clock_pin(NOW);
        click(0, WINDOW_RELEASE);
        ASSERT_EQ(sent_count(PACKET_GRENADE), c.thrown ? 1 : 0) << c.held << " " << c.since_use;
        if(!c.thrown) {
            EXPECT_EQ(local_grenades, c.grenades);
            continue;
        }
        EXPECT_EQ(local_grenades, c.grenades - 1);
        EXPECT_FLOAT_EQ(local->item_use_time, NOW);
        const std::vector<uint8_t>& b = sent.back().payload;
        ASSERT_EQ(b.size(), 29u);
        EXPECT_EQ(b[0], 2);
        float f[7];
        memcpy(f, &b[1], sizeof(f));
        EXPECT_NEAR(f[0], c.fuse, 1e-4f) << c.held;
        // Wire position (x, z, 63 - y), wire velocity (x, z, -y).
        EXPECT_FLOAT_EQ(f[1], 100.0f);
        EXPECT_FLOAT_EQ(f[2], 200.0f);
        EXPECT_FLOAT_EQ(f[3], 33.0f);
        const float moving[3] = {0.25f, 0.8f, -0.6f};
        for(int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(f[4 + i], c.fuse > 0.0f ? moving[i] : 0.0f) << c.held << " " << i;
    }
}

// A drag starts only on a placement cell above height 1 that is nearer
// than 5 blocks (squared distance below 25) to the camera.
TEST_F(IngameMouse, BlockLineStartsOnlyWithinReachAboveTheGround) {
    struct Case {
        int floor;     // height of the floor block
        float above;   // camera height over the placement cell's corner
        bool starts;
    } cases[] = {
        {10, 1.5f, true},
        {10, 4.9f, true},   // 0.25 + 24.01 + 0.25 = 24.51
        {10, 5.0f, false},  // 25.5
        {0, 1.5f, false},   // the cell at height 1
        {1, 1.5f, true},    // height 2
    };
    for(const Case& c : cases) {
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
        for(int x = 95; x <= 105; x++)
            for(int z = 95; z <= 105; z++)
                map_set(x, c.floor, z, 0x405060);
        local->held_item = TOOL_BLOCK;
        local->item_use_time = NOW - 10.0f;
        local_blocks = 50;
        camera_rot_x = 0.0f;
        camera_rot_y = 3.14f;
        camera_x = 100.5f, camera_z = 100.5f;
        camera_y = (float)(c.floor + 1) + c.above;
        hud_drag_build = 0;
        click(2, WINDOW_PRESS);
        EXPECT_EQ(hud_drag_build, c.starts ? 1 : 0) << c.floor << " " << c.above;
        click(2, WINDOW_RELEASE);
    }
}

// The middle button in orbit view jumps to the nearest living player that
// may be watched and is not already followed.
TEST_F(IngameMouse, MiddleButtonOrbitsTheNearestWatchablePlayer) {
    local->team = TEAM_2;
    struct Who {
        int id, team, alive;
        float x;
    } who[] = {{10, TEAM_2, 1, 110.0f}, {11, TEAM_2, 1, 104.0f}, {12, TEAM_1, 1, 101.0f},
               {13, TEAM_2, 0, 100.5f}, {14, TEAM_2, 1, 130.0f}};
    for(const Who& w : who) {
        Player* p = &players[w.id];
        p->connected = 1;
        p->alive = (uint8_t)w.alive;
        p->team = (uint8_t)w.team;
        p->pos[0] = w.x, p->pos[1] = 30.0f, p->pos[2] = 100.0f;
    }
    local->pos[0] = 300.0f, local->pos[1] = 30.0f, local->pos[2] = 300.0f;
    camera_x = 100.0f, camera_y = 30.0f, camera_z = 100.0f;
    camera_mode = CAMERA_ORBIT;
    struct Case {
        int from, to;
    } cases[] = {{14, 11}, {11, 10}, {10, 11}};
    for(const Case& c : cases) {
        camera_follow_id = c.from;
        click(1, WINDOW_PRESS);
        click(1, WINDOW_RELEASE);
        EXPECT_EQ(camera_follow_id, c.to) << c.from;
    }
    camera_mode = CAMERA_FREE_FLIGHT; // only the orbit view
    camera_follow_id = 14;
    click(1, WINDOW_PRESS);
    EXPECT_EQ(camera_follow_id, 14);
}

// Left and right buttons while watching step the followed player down or
// up, skipping whoever may not be watched; free flight starts following.
TEST_F(IngameMouse, SteppingTheFollowedPlayerSkipsWhoMayNotBeWatched) {
    local->team = TEAM_2;
    // Team 2 may watch team 2 only: 5 and 9 (and itself, 2); 7 is on the
    // other team, 8 not connected.
    for(int id : {5, 7, 8, 9}) {
        players[id].connected = 1;
        players[id].alive = 1;
        players[id].team = TEAM_2;
    }
    players[7].team = TEAM_1;
    players[8].connected = 0;
    struct Case {
        int mode, from, button, to;
    } cases[] = {
        {CAMERA_FREE_FLIGHT, 9, 0, 5}, // left: down past 8 and 7
        {CAMERA_FREE_FLIGHT, 5, 2, 9}, // right: up past 7 and 8
        {CAMERA_ORBIT, 9, 2, 2},       // up from 9 wraps round to 2
        {CAMERA_ORBIT, 2, 0, 9},       // down from 2 wraps round to 9
        {CAMERA_ORBIT, 6, 0, 5},
    };
    for(const Case& c : cases) {
        camera_mode = (uint8_t)c.mode;
        camera_follow = 0;
        camera_follow_id = c.from;
        camera_distance = 3.0f;
        click(c.button, WINDOW_PRESS);
        click(c.button, WINDOW_RELEASE);
        EXPECT_EQ(camera_follow_id, c.to) << c.mode << " from " << c.from;
        EXPECT_EQ(camera_distance, 0.0f);
        EXPECT_EQ(camera_follow, c.mode == CAMERA_FREE_FLIGHT ? 1 : 0) << c.mode;
    }
    // First person: the buttons leave the followed player alone.
    camera_mode = CAMERA_FIRST_PERSON;
    camera_follow_id = 9;
    local->held_item = TOOL_SPADE;
    click(0, WINDOW_PRESS);
    click(2, WINDOW_PRESS);
    EXPECT_EQ(camera_follow_id, 9);
}

// The right button flips the scope of the gun, but not while the tool row
// shows.
TEST_F(IngameMouse, ScopeIsForcedOffWhileTheToolRowShows) {
    struct Case {
        uint8_t before;
        int items_show;
        uint8_t after;
    } cases[] = {
        {0, 0, BUTTON_SECONDARY},
        {BUTTON_SECONDARY, 0, 0},
        {0, 1, 0},
        {BUTTON_SECONDARY, 1, 0},
        {BUTTON_PRIMARY, 1, BUTTON_PRIMARY},
    };
    local->held_item = TOOL_GUN;
    for(const Case& c : cases) {
        local->input_buttons = c.before;
        local->items_show = (uint8_t)c.items_show;
        click(2, WINDOW_PRESS);
        EXPECT_EQ(local->input_buttons, c.after) << (int)c.before << " " << c.items_show;
        click(2, WINDOW_RELEASE);
        EXPECT_EQ(local->input_buttons, c.after) << "the release changes nothing";
    }
}

// Clicking an empty gun shows "RELOAD" for 0.4 s in red, at most every 0.5 s.
TEST_F(IngameMouse, EmptyGunHintKeepsItsCooldown) {
    struct Case {
        int mode;
        int ammo;
        float since_use;
        bool hint;
    } cases[] = {
        {CAMERA_FIRST_PERSON, 0, 10.0f, true},
        {CAMERA_FIRST_PERSON, 0, 0.5f, true},
        {CAMERA_FIRST_PERSON, 0, 0.4f, false},
        {CAMERA_FIRST_PERSON, 0, 0.0f, false},
        {CAMERA_FIRST_PERSON, 1, 10.0f, false},
        {CAMERA_FREE_FLIGHT, 0, 10.0f, false},
    };
    local->held_item = TOOL_GUN;
    for(const Case& c : cases) {
        memset(&hud_alert, 0, sizeof(hud_alert));
        camera_mode = (uint8_t)c.mode;
        local_ammo = (uint8_t)c.ammo;
        local->item_use_time = NOW - c.since_use;
        click(0, WINDOW_PRESS);
        click(0, WINDOW_RELEASE);
        if(c.hint) {
            EXPECT_STREQ(hud_alert.text, "RELOAD") << c.since_use;
            EXPECT_FLOAT_EQ(hud_alert.duration, 0.4f);
            EXPECT_EQ(hud_alert.colour, 0xFFu);
        } else {
            EXPECT_STREQ(hud_alert.text, "") << c.mode << " " << c.ammo << " " << c.since_use;
        }
    }
}

} // namespace

namespace {

// Pasting needs the window library's clipboard, so a real (small) window.
class IngamePaste : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* display = getenv("DISPLAY");
        if(!display || !*display)
            return;
        settings.xres = 64;
        settings.yres = 64;
        settings.fullscreen = 0;
        settings.multisamples = 0;
        window_open();
        opened = true;
    }
    void SetUp() override {
        if(!opened)
            GTEST_SKIP() << "no display";
        bindings_reset();
        hud_change(&hud_ingame);
        hud_selection_menu = 0;
        hud_exit_question = 0;
    }
    void TearDown() override { hud_text_mode = 0; }
    static void key(int binding, int action, int mods) { hud_ingame.on_keyboard(binding, action, mods, 0); }
    static bool opened;
};
bool IngamePaste::opened;

TEST_F(IngamePaste, PasteAppendsUpTo128Characters) {
    const std::string clip(200, 'c');
    glfwSetClipboardString(nullptr, clip.c_str());
    ASSERT_EQ(std::string(window_clipboard_text()), clip);
    struct Case {
        std::string before;
        int mods;
        std::string after;
    } cases[] = {
        {"ab", GLFW_MOD_CONTROL, "ab" + std::string(126, 'c')},
        {"", GLFW_MOD_CONTROL, std::string(128, 'c')},
        {std::string(127, 'a'), GLFW_MOD_CONTROL, std::string(127, 'a') + "c"},
        {std::string(128, 'a'), GLFW_MOD_CONTROL, std::string(128, 'a')},
        {"ab", GLFW_MOD_SHIFT, "ab" + std::string(126, 'c')}, // any modifier
        {"ab", 0, "ab"},                                      // the bare key types a letter
    };
    for(const Case& c : cases) {
        hud_text_mode = 1;
        snprintf(hud_text_input, sizeof(hud_text_input), "%s", c.before.c_str());
        key(BINDING_PASTE, 1, c.mods); // presses edit nothing
        EXPECT_EQ(std::string(hud_text_input), c.before);
        key(BINDING_PASTE, 0, c.mods);
        EXPECT_EQ(std::string(hud_text_input), c.after) << c.before.size() << " mods " << c.mods;
    }
    // A short clipboard is taken whole.
    glfwSetClipboardString(nullptr, "xyz");
    snprintf(hud_text_input, sizeof(hud_text_input), "ab");
    key(BINDING_PASTE, 0, GLFW_MOD_CONTROL);
    EXPECT_STREQ(hud_text_input, "abxyz");
}

} // namespace

namespace {

// The viewed player's figures as the screen draws them, caught in GL's
// feedback mode: which colours the draw calls are given, wherever the texts
// stand. Everything else on the screen is kept out of red and yellow (team
// colours blue and green, no chat, alert, menu or countdown).
class HudViewedColours : public ::testing::Test {
protected:
    static constexpr int W = 800, H = 600;
    static constexpr float NOW = 600.0f;
    static void SetUpTestSuite() {
        std::filesystem::path fonts = test_run_dir() / "fonts";
        if(!std::filesystem::exists(fonts / "Fixedsys.ttf"))
            return;
        window_ = test_gl_window(W, H);
        if(!window_)
            return;
        dir_ = new ScopedTempDir();
        std::filesystem::create_directory_symlink(fonts, "fonts");
        font_init();
    }
    static void TearDownTestSuite() {
        if(window_) {
            font_reset();
            glfwDestroyWindow(window_); // GLFW stays initialised, see test_gl_helpers.cpp
        }
        window_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if(!window_)
            GTEST_SKIP() << "no display or no built fonts";
        saved_x_ = settings.xres, saved_y_ = settings.yres;
        saved_fps_ = settings.show_fps;
        memcpy(saved_keys_, window_key_state, sizeof(saved_keys_));
        memset(window_key_state, 0, sizeof(window_key_state));
        settings.xres = W, settings.yres = H;
        settings.show_fps = 0;
        window_clock_pin(NOW);
        player_init();
        teams[0] = {"Blue", 0, 0, 255};
        teams[1] = {"Green", 0, 255, 0};
        gamemode = GAMEMODE_CTF;
        memset(&gamemode_data, 0, sizeof(gamemode_data));
        memset(chat_lines, 0, sizeof(chat_lines));
        memset(&hud_alert, 0, sizeof(hud_alert));
        hud_selection_menu = 0;
        hud_exit_question = 0;
        hud_text_mode = 0;
        net_map_transfer = false;
        camera_hit_part = -1;
        damage_time = -100.0f;
        death_time = -100.0f;
        respawn_delay = 0;
        local_player_id = 3;
        for(int id : {3, 5}) {
            Player* p = &players[id];
            p->connected = p->alive = 1;
            p->team = TEAM_1;
            p->weapon = WEAPON_RIFLE;
            p->pos[0] = p->eye[0] = 256.0f;
            p->pos[1] = p->eye[1] = 30.0f;
            p->pos[2] = p->eye[2] = 256.0f;
            p->orientation[0] = 1.0f;
        }
        camera_x = camera_z = 256.0f;
        camera_y = 31.0f;
    }
    void TearDown() override {
        if(!window_)
            return;
        settings.xres = saved_x_, settings.yres = saved_y_;
        settings.show_fps = saved_fps_;
        memcpy(window_key_state, saved_keys_, sizeof(saved_keys_));
        window_clock_unpin();
        player_init();
        local_player_id = 0;
        local_health = 100;
        local_ammo = local_ammo_reserve = 0;
        local_blocks = local_grenades = 0;
        camera_mode = CAMERA_FREE_FLIGHT;
        camera_follow = 0;
        camera_follow_id = 0;
    }
    static std::vector<TestGlPrimitive> draw() {
        glViewport(0, 0, W, H);
        for(float* m : {matrix_projection, matrix_view, matrix_model}) {
            matrix_select(m);
            matrix_identity();
        }
        matrix_select(matrix_projection);
        matrix_ortho(0, (float)W, 0, (float)H, -1, 1);
        matrix_select(matrix_model);
        matrix_upload_p();
        matrix_upload();
        return test_gl_feedback([] { hud_ingame_render_2d(W / 800.0f, H / 600.0f); });
    }
    static bool any(const std::vector<TestGlPrimitive>& drawn, float r, float g, float b) {
        for(const TestGlPrimitive& p : drawn)
            if(p.is(r, g, b))
                return true;
        return false;
    }
    static GLFWwindow* window_;
    static ScopedTempDir* dir_;
    int saved_x_ = 0, saved_y_ = 0, saved_fps_ = 0;
    int saved_keys_[BINDING_MAX + 1];
};
GLFWwindow* HudViewedColours::window_;
ScopedTempDir* HudViewedColours::dir_;

// Health red below 31 (0 in red for the dead, 100 in white for a followed
// living player whatever the local health); the item counter yellow, its
// gun figures red only with an empty magazine, from the local counters for
// the local player and the player's own for another.
TEST_F(HudViewedColours, HealthAndCounterColoursFollowTheirThresholds) {
    struct Case {
        const char* label;
        int viewed; // 3 local (first person), 5 followed in free flight
        int alive;
        int health; // local_health
        int held;
        int local_magazine, local_reserve;
        int own_magazine, own_reserve; // the viewed record's ammo and ammo_reserve
        bool red;
        int yellow; // -1: not checked (the spectator overlay is yellow)
    } cases[] = {
        {"full health", 3, 1, 100, TOOL_SPADE, 10, 50, 10, 50, false, 1},
        {"31 is white", 3, 1, 31, TOOL_BLOCK, 10, 50, 10, 50, false, 1},
        {"30 is red", 3, 1, 30, TOOL_BLOCK, 10, 50, 10, 50, true, 1},
        {"1 is red", 3, 1, 1, TOOL_GRENADE, 10, 50, 10, 50, true, 1},
        {"dead shows a red 0", 3, 0, 100, TOOL_SPADE, 10, 50, 10, 50, true, 1},
        {"empty magazine is red", 3, 1, 100, TOOL_GUN, 0, 50, 10, 50, true, 0},
        {"one round left is yellow", 3, 1, 100, TOOL_GUN, 1, 0, 0, 0, false, 1},
        {"the local magazine counts", 3, 1, 100, TOOL_GUN, 5, 5, 0, 0, false, 1},
        {"followed living: 100 in white", 5, 1, 5, TOOL_SPADE, 0, 0, 10, 50, false, -1},
        {"followed dead: a red 0", 5, 0, 100, TOOL_SPADE, 10, 50, 10, 50, true, -1},
        {"followed empty magazine is red", 5, 1, 100, TOOL_GUN, 5, 5, 0, 10, true, -1},
        {"followed magazine is his own", 5, 1, 100, TOOL_GUN, 0, 0, 3, 0, false, -1},
    };
    for(const Case& c : cases) {
        Player* viewed = &players[c.viewed];
        viewed->alive = (uint8_t)c.alive;
        viewed->held_item = (uint8_t)c.held;
        viewed->ammo = (uint8_t)c.own_magazine;
        viewed->ammo_reserve = (uint8_t)c.own_reserve;
        local_health = (uint8_t)c.health;
        local_ammo = (uint8_t)c.local_magazine;
        local_ammo_reserve = (uint8_t)c.local_reserve;
        local_blocks = 50;
        local_grenades = 3;
        if(c.viewed == local_player_id) {
            camera_mode = CAMERA_FIRST_PERSON;
            camera_follow = 0;
        } else {
            camera_mode = CAMERA_FREE_FLIGHT;
            camera_follow = 1;
            camera_follow_id = (uint8_t)c.viewed;
        }
        std::vector<TestGlPrimitive> drawn = draw();
        ASSERT_FALSE(drawn.empty()) << c.label;
        EXPECT_EQ(any(drawn, 1, 0, 0), c.red) << c.label;
        if(c.yellow >= 0) {
            EXPECT_EQ(any(drawn, 1, 1, 0), c.yellow == 1) << c.label;
        }
        EXPECT_TRUE(any(drawn, 1, 1, 1)) << c.label; // the crosshair at least
    }
}


// The score list held open in first person: the local player's line in
// yellow, a living player's in white, a dead one's in grey (0.6). The gun's
// empty magazine keeps the item counter out of yellow.
TEST_F(HudViewedColours, ScoreLinesYellowForTheLocalPlayerGreyForTheDead) {
    struct Case {
        int local_connected; // the scoreboard lists connected players only
        int other_alive;
        bool yellow, grey;
    } cases[] = {{1, 1, true, false}, {1, 0, true, true}, {0, 0, false, true}, {0, 1, false, false}};
    camera_mode = CAMERA_FIRST_PERSON;
    camera_follow = 0;
    players[3].held_item = TOOL_GUN;
    local_ammo = 0;
    local_ammo_reserve = 10;
    window_key_state[BINDING_VIEW_SCORE] = 1;
    for(const Case& c : cases) {
        players[5].alive = (uint8_t)c.other_alive;
        std::vector<TestGlPrimitive> drawn;
        // The first-person frame marks the local player connected; the list
        // is drawn from the records as they are.
        players[3].connected = (uint8_t)c.local_connected;
        drawn = draw();
        EXPECT_EQ(any(drawn, 1, 1, 0), c.yellow) << c.local_connected << " " << c.other_alive;
        EXPECT_EQ(any(drawn, 0.6f, 0.6f, 0.6f), c.grey) << c.local_connected << " " << c.other_alive;
    }
}

} // namespace
