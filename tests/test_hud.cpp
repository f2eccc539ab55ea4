// Screen switching and the message store.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sys/stat.h>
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
    // Twelve messages go into nine slots, so 0, 1 and 2 drop off the end: slot 0 holds "11" and
    // slot 8 holds 11 - 8 = "3". The colour equals the index, which shows that it moves along with
    // its text.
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
    // Channels 2 and -1 lie just past either end of the two used here, 0 and 1. The newest line of
    // channel 1 must still be the long one.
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

// A line stays 10 s from when it was first drawn, not from when it came
// (lines that come while nothing shows the chat wait for it).
TEST(HudChat, ALineStaysTenSecondsFromWhenItIsFirstShown) {
    LogCapture log;
    memset(chat_lines, 0, sizeof(chat_lines));
    window_clock_pin(100.0f);
    chat_add(0, 0xFF, "Welcome");
    window_clock_pin(130.0f);
    EXPECT_TRUE(chat_line_visible(0, 0, 130.0f)); // not drawn yet
    chat_line_drawn(0, 0, 130.0f);
    chat_line_drawn(0, 0, 135.0f); // drawing again does not restart it
    EXPECT_TRUE(chat_line_visible(0, 0, 139.9f));
    EXPECT_FALSE(chat_line_visible(0, 0, 140.0f));
    EXPECT_FALSE(chat_line_visible(0, 1, 130.0f)); // an empty slot
    EXPECT_FALSE(chat_line_visible(2, 0, 130.0f));
    window_clock_unpin();
}

// A server's answer of several lines stays until its last line has been
// shown 10 s; a line that came long before the burst goes at its own time.
TEST(HudChat, ABurstStaysUntilItsLastLineHasBeenShownTenSeconds) {
    LogCapture log;
    memset(chat_lines, 0, sizeof(chat_lines));
    struct { float at; const char* text; } lines[] = {
        {10.0f, "earlier"}, {20.0f, "help 1"}, {20.5f, "help 2"}, {21.4f, "help 3"}, {22.3f, "help 4"}};
    for(const auto& line : lines) {
        window_clock_pin(line.at);
        chat_add(0, 0xFF, line.text);
        for(int n = 0; n < 5; n++)
            if(chat_lines[0][n].text[0])
                chat_line_drawn(0, n, line.at);
    }
    // Slots: 0 "help 4" (shown at 22.3) ... 3 "help 1" (shown at 20), 4 "earlier" (10).
    EXPECT_TRUE(chat_line_visible(0, 3, 32.2f)); // kept by "help 4"
    EXPECT_FALSE(chat_line_visible(0, 3, 32.3f));
    EXPECT_TRUE(chat_line_visible(0, 0, 32.2f));
    EXPECT_FALSE(chat_line_visible(0, 4, 20.0f)); // 1 s and more before the burst
    window_clock_unpin();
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
    char why[300] = "";
    EXPECT_TRUE(hud_view_map("flat.vxl", why, sizeof(why))) << why;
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

// Only a whole map is viewed, read as a regular file: anything else is
// refused with its reason and leaves the map and the screen alone.
TEST(HudJoin, FileThatIsNoMapIsRefusedWithItsReason) {
    ScopedTempDir dir;
    map_init();
    write_file("passwd", "root:x:0:0:root:/root:/bin/bash\n");
    write_flat_vxl("flat.vxl");
    std::string whole = read_file("flat.vxl");
    write_file("cut.vxl", whole.substr(0, whole.size() - 3));
    mkfifo("fifo.vxl", 0600);
    std::ofstream("huge.vxl").close();
    ASSERT_EQ(truncate("huge.vxl", (off_t)NET_MAP_RAW_MAX + 1), 0); // sparse: never read
    std::filesystem::create_directory("folder.vxl");
    struct Case {
        const char* path;
        int kind;
        const char* why;
    };
    const Case cases[] = {
        {"flat.vxl", HUD_FILE_MAP, ""},
        {"passwd", HUD_FILE_REFUSED, "Not a map or demo file: passwd (as a map it breaks at byte 0 of 32)"},
        {"cut.vxl", HUD_FILE_REFUSED, "Not a map or demo file: cut.vxl (as a map it breaks at byte 2097144 of 2097149)"},
        {"fifo.vxl", HUD_FILE_REFUSED, "Not a map or demo file: fifo.vxl (not a regular file)"},
        {"folder.vxl", HUD_FILE_REFUSED, "Not a map or demo file: folder.vxl (a folder)"},
        {"none.vxl", HUD_FILE_REFUSED, "No such file: none.vxl"},
        {"huge.vxl", HUD_FILE_REFUSED, "Not a map or demo file: huge.vxl (142606337 bytes, more than 142606336)"},
        {"/proc/self/environ", HUD_FILE_REFUSED, "Not a map or demo file: /proc/self/environ (as a map it breaks at byte 0 of 0)"},
    };
    for(const Case& c : cases) {
        char why[300] = "";
        EXPECT_EQ(hud_file_kind(c.path, why, sizeof(why)), c.kind) << c.path;
        EXPECT_STREQ(why, c.why) << c.path;
    }
    HudScreen* before = hud_active;
    for(const char* path : {"passwd", "cut.vxl", "fifo.vxl", "none.vxl"}) {
        char why[300] = "";
        EXPECT_FALSE(hud_view_map(path, why, sizeof(why))) << path;
        EXPECT_NE(why[0], 0) << path;
        EXPECT_EQ(hud_active, before) << path;
        EXPECT_EQ(map_get(100, 0, 200), MAP_AIR) << path;
    }
}

int init_calls;
void count_init() {
    init_calls++;
}

TEST(HudChange, ReleasesTogglesAndRunsInit) {
    bindings_reset();
    // Two toggled views and one held key are set: the screen change must clear the toggles but
    // leave the movement key down.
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
    // Zero initialisation leaves init null, so hud_change must skip the call.
    HudScreen bare = {};
    hud_change(&bare); // a screen without init
    EXPECT_EQ(hud_active, &bare);
}

TEST(HudChange, ServerBrowserStartsTextEntryEmpty) {
    bindings_reset();
    Settings kept = settings;
    settings.last_server[0] = 0;
    hud_serverlist_remember(nullptr, 0, false);
    hud_text_mode = 0;
    hud_text_input[0] = 'x';
    hud_text_input[1] = 0;
    hud_init();
    EXPECT_EQ(hud_active, &hud_serverlist);
    EXPECT_EQ(hud_text_mode, 1);
    EXPECT_STREQ(hud_text_input, "");
    hud_change(&hud_ingame);
    EXPECT_EQ(hud_text_mode, 0);
    // With a server joined before (config.ini), the field offers it.
    snprintf(settings.last_server, sizeof(settings.last_server), "127.0.0.1:4000");
    hud_init();
    EXPECT_STREQ(hud_text_input, "127.0.0.1:4000");
    settings = kept;
}

} // namespace
