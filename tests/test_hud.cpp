// Screen switching and the message store.
#include <gtest/gtest.h>

#include <string>

#include "hud.h"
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
