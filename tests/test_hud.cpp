// Screen switching and the message store.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "camera.h"
#include "chunk.h"
#include "main.h"
#include "map.h"
#include "network.h"
#include "player.h"
#include "hud.h"
#include "test_support.h"
#include "window.h"

namespace {

TEST(HudChat, KeepsNineLinesNewestFirst) {
    for(int i = 0; i < 12; i++)
        chat_add(1, (unsigned)i, std::to_string(i).c_str());
    EXPECT_STREQ(chat_lines[1][0].text, "11");
    EXPECT_EQ(chat_lines[1][0].colour, 11u);
    EXPECT_STREQ(chat_lines[1][8].text, "3");
    EXPECT_STREQ(chat_lines[1][9].text, ""); // slot 9 is never filled
}

TEST(HudChat, CutsLongTextAndIgnoresBadChannels) {
    std::string text(400, 'y');
    chat_add(1, 0xFF, text.c_str());
    EXPECT_EQ(std::string(chat_lines[1][0].text).size(), 255u);
    chat_add(2, 0xFF, "lost");
    chat_add(-1, 0xFF, "lost");
    EXPECT_NE(std::string(chat_lines[1][0].text), "lost");
}

TEST(HudAlert, ReplacesTheAlert) {
    alert_show("first", 3.0f, 0xFF);
    alert_show("second", 10.0f, 0xFFFF);
    EXPECT_STREQ(hud_alert.text, "second");
    EXPECT_FLOAT_EQ(hud_alert.duration, 10.0f);
    EXPECT_EQ(hud_alert.colour, 0xFFFFu);
}

TEST(HudChat, OnlyTheChatChannelIsLogged) {
    LogCapture log;
    chat_add(0, 0xFFFFFF, "Deuce: hello there");
    chat_add(1, 0xFF, "Deuce killed Tester");
    std::string text = log.text();
    EXPECT_EQ(count_of(text, "Deuce: hello there"), 1) << text;
    EXPECT_EQ(count_of(text, "Deuce killed Tester"), 0) << text;
}

TEST(HudAlert, StartsNowAndLastsItsOwnDuration) {
    ClockPin clock(42.5f);
    alert_show("Server full", 3.0f, 0xFF);
    EXPECT_FLOAT_EQ(hud_alert.start, 42.5f);
    EXPECT_FLOAT_EQ(hud_alert.duration, 3.0f);
    EXPECT_EQ(hud_alert.colour, 0xFFu);
    window_clock_pin(50.0f);
    alert_show("Banned", 0.5f, 0xFFFF);
    EXPECT_FLOAT_EQ(hud_alert.start, 50.0f);
    EXPECT_FLOAT_EQ(hud_alert.duration, 0.5f);
}

// A map file given instead of an address is viewed offline: first person,
// one block below the top in the middle of the map.
TEST(HudJoin, MapFileIsViewedInFirstPersonFromTheMiddle) {
    ScopedTempDir dir;
    write_flat_vxl("flat.vxl");
    map_init();
    bindings_reset();
    Scoped<uint8_t> mode(camera_mode, CAMERA_FREE_FLIGHT);
    Player* local = &players[local_player_id];
    local->pos[0] = local->pos[1] = local->pos[2] = 7.0f;
    hud_join("flat.vxl", "");
    EXPECT_EQ(hud_active, &hud_ingame);
    EXPECT_EQ(camera_mode, CAMERA_FIRST_PERSON);
    EXPECT_FLOAT_EQ(local->pos[0], 256.0f);
    EXPECT_FLOAT_EQ(local->pos[1], 63.0f);
    EXPECT_FLOAT_EQ(local->pos[2], 256.0f);
    EXPECT_EQ(map_get(100, 0, 200), 0x102030u); // the file was decoded
    EXPECT_EQ(map_get(100, 1, 200), MAP_AIR);
    while(chunk_queue_take_nearest(0.0f, 0.0f) >= 0) {
    }
    std::memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
}

int init_calls;
void count_init() {
    init_calls++;
}

TEST(HudChange, ReleasesTogglesAndRunsInit) {
    bindings_reset();
    window_key_state[BINDING_VIEW_MAP] = 1;
    window_key_state[BINDING_NETWORK_STATS] = 1;
    window_key_state[BINDING_MOVE_FORWARD] = 1;
    HudScreen screen = {};
    screen.init = count_init;
    init_calls = 0;
    hud_change(&screen);
    EXPECT_EQ(hud_active, &screen);
    EXPECT_EQ(init_calls, 1);
    EXPECT_EQ(window_key_state[BINDING_VIEW_MAP], 0);
    EXPECT_EQ(window_key_state[BINDING_NETWORK_STATS], 0);
    EXPECT_EQ(window_key_state[BINDING_MOVE_FORWARD], 1);
    HudScreen bare = {};
    hud_change(&bare); // a screen without init
    EXPECT_EQ(hud_active, &bare);
}

TEST(HudChange, ServerBrowserStartsTextEntryEmpty) {
    bindings_reset();
    hud_text_mode = 0;
    hud_text_input[0] = 'x';
    hud_text_input[1] = 0;
    hud_init();
    EXPECT_EQ(hud_active, &hud_serverlist);
    EXPECT_EQ(hud_text_mode, 1);
    EXPECT_STREQ(hud_text_input, "");
    hud_change(&hud_ingame);
    EXPECT_EQ(hud_text_mode, 0);
}

} // namespace
