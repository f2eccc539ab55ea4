// test_hud.cpp -- a whole session against the loopback server, played by
// keyboard and mouse: map loading, the team and weapon menus and the join
// request, the in-game HUD with its tools, scoreboard and maps, chat both
// ways, a grenade, a block line, death with the respawn countdown, and the
// quit question. Each stage is checked in what the server received and in a
// screenshot.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "session.h"

namespace {

const std::string PILLAR = std::string(FIXTURE_MAP_DIR) + "/pillar.vxl";

using PixelRule = std::function<bool(const unsigned char*)>;

// Pixels in the box [x0, x1) x [y0, y1) (y from the top) that pass the rule.
int count_pixels(const Image& image, unsigned x0, unsigned y0, unsigned x1, unsigned y1, const PixelRule& rule) {
    int n = 0;
    for(unsigned y = y0; y < y1 && y < image.height; y++)
        for(unsigned x = x0; x < x1 && x < image.width; x++)
            if(rule(image.at(x, y)))
                n++;
    return n;
}

bool red(const unsigned char* p) { return p[0] > 180 && p[1] < 60 && p[2] < 60; }
bool yellow(const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] < 90; }
// Team colours of the server's state data: blue (0, 0, 200) and green (0, 200, 0),
// seen lit or shaded on the figures.
bool bluish(const unsigned char* p) { return p[2] > 90 && p[0] < 40 && p[1] < 40; }
bool greenish(const unsigned char* p) { return p[1] > 90 && p[0] < 40 && p[2] < 40; }
bool black(const unsigned char* p) { return p[0] < 16 && p[1] < 16 && p[2] < 16; }

bool packet_float(const ServerPacket& p, size_t at, float* out) {
    if(p.payload.size() < at + 4)
        return false;
    memcpy(out, &p.payload[at], 4);
    return true;
}

int32_t packet_int(const ServerPacket& p, size_t at) {
    int32_t v = 0;
    if(p.payload.size() >= at + 4)
        memcpy(&v, &p.payload[at], 4);
    return v;
}

class Hud : public LoopbackSession {
protected:
    // Waits until the server has received at least count packets of the id.
    bool server_got(int id, size_t count, double timeout) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        while(std::chrono::steady_clock::now() < until) {
            if(server_packets(server_, id).size() >= count)
                return true;
            pause_for(0.1);
        }
        return false;
    }
    void keys(const std::string& names) { ASSERT_TRUE(harness_key(window_, names)); }
    void shot(Image* out) { ASSERT_TRUE(screenshot(out)); }
    // Waits until the window shows what passes the rule, read from the
    // display so that no screenshot lines pile up in the chat; at most 20 s.
    bool shown(const std::function<bool(const Image&)>& rule) {
        return harness_window_shows(
            window_, [&](const Image& i) { return i.width == 800 && i.height == 600 && rule(i); }, 20.0);
    }
    // shown, then the screenshot to check.
    void shot_when(Image* out, const std::function<bool(const Image&)>& rule) {
        EXPECT_TRUE(shown(rule)) << "not shown within 20 s";
        shot(out);
        ASSERT_EQ(out->width, 800u);
    }
};

TEST_F(Hud, AWholeSessionByKeyboardAndMouse) {
    // The player spawns facing +x two and a half blocks before the pillar, so
    // the block cursor rests on its face without any mouse motion.
    const std::string script = "accept 3\n"
                               "map " + PILLAR + " 256 msb hold 5\n"
                               "state 0\n"
                               "wait 9 60\n"
                               "send 12 u8:0 u8:1 i8:0 f32:253.5 f32:256.5 f32:60 text:Tester\n"
                               "wait 17 60\n"
                               "send 17 u8:0 u8:1 text:hi team\n"
                               "wait 14 60\n"
                               "send 16 u8:0 u8:0 u8:0 u8:5\n"
                               "sleep 60\n";
    ASSERT_TRUE(play(script));

    // Map loading: progress bar part yellow, part grey, on black.
    ASSERT_TRUE(server_has("map crc=", 20.0)) << server_log(server_);
    auto bar_yellow = [](const Image& i) {
        const unsigned char* p = i.at(190, 460);
        return p[0] > 240 && p[1] > 240 && p[2] < 80;
    };
    auto bar_grey = [](const Image& i) {
        const unsigned char* p = i.at(605, 460);
        return std::abs(p[0] - 68) <= 6 && std::abs(p[2] - 68) <= 6;
    };
    Image loading;
    ASSERT_NO_FATAL_FAILURE(shot_when(&loading, [&](const Image& i) { return bar_yellow(i) && bar_grey(i); }));
    const unsigned char* filled = loading.at(190, 460);
    const unsigned char* empty = loading.at(605, 460);
    EXPECT_TRUE(filled[0] > 240 && filled[1] > 240 && filled[2] < 80) << (int)filled[0] << " " << (int)filled[2];
    EXPECT_NEAR(empty[0], 68, 6);
    EXPECT_NEAR(empty[2], 68, 6);
    EXPECT_TRUE(black(loading.at(400, 590)));

    // Team menu: the choices in red above the counters and a figure of each team.
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 40.0)) << harness_log(dir_);
    auto team_menu_drawn = [](const Image& i) {
        return count_pixels(i, 80, 468, 320, 494, red) > 40 && count_pixels(i, 480, 468, 720, 494, red) > 40 &&
               count_pixels(i, 0, 300, 400, 600, bluish) > 500 && count_pixels(i, 400, 300, 800, 600, greenish) > 500;
    };
    Image team_menu;
    ASSERT_NO_FATAL_FAILURE(shot_when(&team_menu, team_menu_drawn));
    EXPECT_GT(count_pixels(team_menu, 80, 468, 320, 494, red), 40);
    EXPECT_GT(count_pixels(team_menu, 480, 468, 720, 494, red), 40);
    EXPECT_GT(count_pixels(team_menu, 0, 300, 400, 600, bluish), 500);
    EXPECT_GT(count_pixels(team_menu, 400, 300, 800, 600, greenish), 500);

    // Weapon menu after choosing team 1: three "select" lines, no figures.
    keys("1");
    // The SMG turns in the middle, clear of any text: the controls card is
    // not drawn over it (the weapons' names stand below the models, from 512).
    auto white = [](const unsigned char* p) { return p[0] > 230 && p[1] > 230 && p[2] > 230; };
    auto dark = [](const unsigned char* p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; };
    Image weapon_menu;
    ASSERT_NO_FATAL_FAILURE(shot_when(&weapon_menu, [&](const Image& i) {
        return count_pixels(i, 330, 468, 470, 494, red) > 40 && count_pixels(i, 0, 300, 400, 600, bluish) < 50 &&
               count_pixels(i, 320, 340, 480, 440, dark) > 200 && count_pixels(i, 200, 190, 600, 444, white) == 0;
    }));
    EXPECT_GT(count_pixels(weapon_menu, 330, 468, 470, 494, red), 40);
    EXPECT_LT(count_pixels(weapon_menu, 0, 300, 400, 600, bluish), 50);
    EXPECT_GT(count_pixels(weapon_menu, 320, 340, 480, 440, dark), 200);
    EXPECT_EQ(count_pixels(weapon_menu, 200, 190, 600, 444, white), 0);
    EXPECT_GT(count_pixels(weapon_menu, 360, 446, 440, 470, white), 15); // "SMG" over its key

    // The SMG: the join request carries team 0, weapon 1, tool 2 and the name.
    keys("2");
    ASSERT_TRUE(server_got(9, 1, 20.0)) << server_log(server_);
    std::vector<uint8_t> join = server_packets(server_, 9)[0].payload;
    ASSERT_GE(join.size(), 12u);
    EXPECT_EQ(join[1], 0);
    EXPECT_EQ(join[2], 1);
    EXPECT_EQ(join[3], 2);
    EXPECT_EQ(join.back(), 0);
    ASSERT_TRUE(harness_wait_log(dir_, "Tester joined the Blue team", 40.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "Map meshed", 60.0)) << harness_log(dir_);

    // First person with the gun: magazine and reserve in yellow, the minimap
    // in its black frame at the upper right.
    Image gun;
    ASSERT_NO_FATAL_FAILURE(shot_when(&gun, [](const Image& i) {
        return count_pixels(i, 560, 548, 760, 600, yellow) > 200 && black(i.at(656, 80)) && !black(i.at(700, 40));
    }));
    EXPECT_GT(count_pixels(gun, 560, 548, 760, 600, yellow), 200);
    EXPECT_TRUE(black(gun.at(656, 80)));
    EXPECT_FALSE(black(gun.at(700, 40)));

    // Every tool key sends the tool; the block shows the palette and its
    // count. The tool held at a network update is sent, so each key waits
    // for its packet: two keys within one frame would send only the second.
    size_t count = 1;
    for(const char* key : {"1", "3", "4", "2"}) {
        keys(key);
        ASSERT_TRUE(server_got(7, ++count, 10.0)) << key << "\n" << server_log(server_);
    }
    std::vector<ServerPacket> tools = server_packets(server_, 7);
    std::vector<int> sent;
    for(const ServerPacket& p : tools)
        if(p.payload.size() == 2)
            sent.push_back(p.payload[1]);
    EXPECT_EQ(sent, (std::vector<int>{2, 0, 2, 3, 1}));
    auto coloured = [](const unsigned char* p) { return std::abs(p[0] - p[1]) > 60 || std::abs(p[1] - p[2]) > 60; };
    Image block;
    ASSERT_NO_FATAL_FAILURE(shot_when(&block, [&](const Image& i) {
        return count_pixels(i, 520, 548, 730, 600, yellow) > 100 && count_pixels(i, 737, 537, 800, 600, coloured) > 500;
    }));
    EXPECT_GT(count_pixels(block, 520, 548, 730, 600, yellow), 100); // "50" beside the palette
    int palette_colours = count_pixels(block, 737, 537, 800, 600, coloured);
    EXPECT_GT(palette_colours, 500);

    // Scoreboard while Tab is held: both team scores in their colours.
    ASSERT_TRUE(harness_xdotool({"keydown", "Tab"}));
    Image scores;
    ASSERT_NO_FATAL_FAILURE(shot_when(&scores, [](const Image& i) {
        return count_pixels(i, 120, 110, 280, 170, bluish) > 200 && count_pixels(i, 520, 110, 680, 170, greenish) > 200;
    }));
    ASSERT_TRUE(harness_xdotool({"keyup", "Tab"}));
    EXPECT_GT(count_pixels(scores, 120, 110, 280, 170, bluish), 200);
    EXPECT_GT(count_pixels(scores, 520, 110, 680, 170, greenish), 200);

    // The big map replaces the minimap while M is toggled on.
    keys("m");
    Image big_map;
    ASSERT_NO_FATAL_FAILURE(shot_when(&big_map, [](const Image& i) {
        const unsigned char* middle = i.at(300, 200);
        return std::abs(middle[0] - middle[2]) <= 12 && middle[0] > 60 && i.at(60, 100)[2] > 200 &&
               !black(i.at(656, 80));
    }));
    keys("m");
    // 512 x 512 of the overview from x 143: the floor's grey near its middle,
    // the world's sky left of it.
    const unsigned char* middle = big_map.at(300, 200);
    EXPECT_NEAR(middle[0], middle[2], 12);
    EXPECT_GT(middle[0], 60);
    EXPECT_GT(big_map.at(60, 100)[2], 200);
    EXPECT_FALSE(black(big_map.at(656, 80)));

    // Chat: T opens it on release, the text goes out with its 0 byte, and the
    // server's team line comes back with the team prefix in the team colour.
    keys("t");
    // Typed once the line being typed shows: "Global:" in white.
    auto chat_open = [](const Image& i) {
        return count_pixels(i, 8, 358, 80, 376, [](const unsigned char* p) {
                   return p[0] > 200 && p[1] > 200 && p[2] > 200;
               }) > 20;
    };
    Image typing;
    ASSERT_NO_FATAL_FAILURE(shot_when(&typing, chat_open));
    ASSERT_TRUE(harness_xdotool({"type", "--delay", "40", "hello world"}));
    // Return once the whole line shows: a letter's release that came in
    // the same frame as Return would be seen as held by the game once the
    // chat has closed ("d" would step the player off the pillar's line).
    auto light = [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    ASSERT_TRUE(shown([&](const Image& i) { return chat_open(i) && count_pixels(i, 8, 371, 200, 389, light) > 30; }));
    keys("Return");
    ASSERT_TRUE(server_got(17, 1, 10.0)) << server_log(server_);
    std::vector<uint8_t> chat = server_packets(server_, 17)[0].payload;
    std::vector<uint8_t> expected = {0, 0};
    for(char c : std::string("hello world"))
        expected.push_back((uint8_t)c);
    expected.push_back(0);
    EXPECT_EQ(chat, expected);
    ASSERT_TRUE(harness_wait_log(dir_, "Tester (Blue): hi team", 10.0)) << harness_log(dir_);
    Image chat_shot;
    ASSERT_NO_FATAL_FAILURE(
        shot_when(&chat_shot, [](const Image& i) { return count_pixels(i, 8, 384, 300, 404, bluish) > 30; }));
    EXPECT_GT(count_pixels(chat_shot, 8, 384, 300, 404, bluish), 30);

    // A grenade held for about a second leaves with the rest of its 3 s fuse.
    keys("4");
    ASSERT_TRUE(server_got(7, 6, 10.0)) << server_log(server_); // switched: the lockout starts
    pause_for(0.8); // game time for the lockout to pass
    // Held for 1.35 s of game time, give or take the frames that see the
    // press and the release late: 1.65 s of fuse are left, well inside
    // the bounds either way.
    ASSERT_TRUE(harness_xdotool({"mousedown", "1"}));
    pause_for(1.35);
    ASSERT_TRUE(harness_xdotool({"mouseup", "1"}));
    ASSERT_TRUE(server_got(6, 1, 10.0)) << server_log(server_);
    float fuse = 0.0f;
    ASSERT_TRUE(packet_float(server_packets(server_, 6)[0], 1, &fuse));
    EXPECT_GT(fuse, 1.2f);
    EXPECT_LT(fuse, 2.1f);

    // The block: a right-button press and release on the pillar's face builds
    // a run in front of it, one block above the floor's top or higher.
    keys("2");
    ASSERT_TRUE(server_got(7, 7, 10.0)) << server_log(server_); // switched: the lockout starts
    pause_for(0.8); // game time for the lockout to pass
    ASSERT_TRUE(harness_xdotool({"mousedown", "3"}));
    pause_for(0.2);
    ASSERT_TRUE(harness_xdotool({"mouseup", "3"}));
    ASSERT_TRUE(server_got(14, 1, 10.0)) << server_log(server_);
    const ServerPacket run = server_packets(server_, 14)[0];
    ASSERT_EQ(run.payload.size(), 25u);
    EXPECT_EQ(packet_int(run, 1), 255); // start x, just before the pillar
    EXPECT_EQ(packet_int(run, 5), 256); // start y (wire)
    EXPECT_LT(packet_int(run, 9), 63);  // start depth: above the floor
    EXPECT_EQ(packet_int(run, 13), 255);

    // Killed with 5 s to wait: the spectator overlay and the countdown.
    ASSERT_TRUE(harness_wait_log(dir_, "Tester", 1.0));
    Image dead;
    ASSERT_NO_FATAL_FAILURE(shot_when(&dead, [](const Image& i) {
        return count_pixels(i, 250, 98, 550, 124, yellow) > 100 && count_pixels(i, 250, 548, 550, 600, red) > 200;
    }));
    EXPECT_GT(count_pixels(dead, 250, 98, 550, 124, yellow), 100); // "Click to switch players"
    EXPECT_GT(count_pixels(dead, 250, 548, 550, 600, red), 200);   // "INSERT COIN:n"

    // Escape asks, Y leaves: the server sees the disconnect.
    keys("Escape");
    Image question;
    ASSERT_NO_FATAL_FAILURE(
        shot_when(&question, [](const Image& i) { return count_pixels(i, 150, 245, 650, 300, red) > 300; }));
    EXPECT_GT(count_pixels(question, 150, 245, 650, 300, red), 300);
    keys("y");
    EXPECT_TRUE(server_has("disconnect", 10.0)) << server_log(server_);
    EXPECT_TRUE(harness_running(&client_));
    harness_close_window(window_);
    EXPECT_TRUE(harness_wait(&client_, 20.0));
}

TEST_F(Hud, TerritoriesCaptureBarNetworkGraphAndHiddenHud) {
    // Territory 0 (Green's) stands 8.5 blocks behind the spawn point, territory
    // 1 (Blue's) lies west of the minimap window. Blue captures territory 0,
    // Green sets out to take it back, and the next map starts with it Blue's.
    const std::string spawn = "send 12 u8:0 u8:1 i8:0 f32:253.5 f32:256.5 f32:60 text:Tester\n";
    const std::string script = "accept 3\n"
                               "map " + PILLAR + " 4096 msb\n"
                               "state 0 tc 245:256:62:1 100:300:62:0\n" +
                               spawn +
                               "await capture 60\n"
                               "send 22 u8:0 u8:0 i8:0 f32:0.5\n"
                               "await taken 60\n"
                               "send 21 u8:0 u8:0 u8:0\n"
                               "await again 60\n"
                               "send 22 u8:0 u8:1 i8:0 f32:0.5\n"
                               "await next 60\n"
                               "map " + PILLAR + " 4096 msb\n"
                               "state 0 tc 245:256:62:0 100:300:62:0\n" +
                               spawn +
                               "sleep 60\n";
    ASSERT_TRUE(play(script));
    ASSERT_TRUE(harness_wait_log(dir_, "Tester joined the Blue team", 40.0)) << harness_log(dir_);
    ASSERT_TRUE(server_has("step await capture", 20.0));
    // The bar's place at a quarter of the height: its ends at x 180 and 620.
    auto bar_drawn = [](const Image& image) {
        return count_pixels(image, 190, 452, 610, 468, [](const unsigned char* p) {
                   return bluish(p) || greenish(p);
               }) > 1000;
    };
    // Before any capture: no bar, though the territory turns in reach.
    Image before;
    ASSERT_TRUE(harness_screenshot_when(
        dir_, window_, &before, [&](const Image& image) { return count_pixels(image, 0, 0, 300, 250, greenish) > 100; },
        20.0));
    EXPECT_FALSE(bar_drawn(before));

    go("capture");
    ASSERT_TRUE(server_has("step await taken", 20.0));
    keys("F12"); // network graph on
    // Traffic in blue and green, the ping in red over them: on a loaded
    // machine the ping of seconds can hide the traffic of those seconds.
    auto traffic_bars = [](const Image& image) {
        return count_pixels(image, 8, 300, 168, 380, [](const unsigned char* p) {
            int high = (p[0] > 200) + (p[1] > 200) + (p[2] > 200), low = (p[0] < 40) + (p[1] < 40) + (p[2] < 40);
            return high == 1 && low == 2;
        });
    };
    Image hud;
    // The bars fill in as the samples of the next second come.
    harness_screenshot_when(
        dir_, window_, &hud, [&](const Image& image) { return traffic_bars(image) > 0; }, 10.0);
    // Capture bar half Blue (the capturing team), half Green (the owner).
    EXPECT_TRUE(bluish(hud.at(300, 460)));
    EXPECT_TRUE(greenish(hud.at(500, 460)));
    // The territory in reach turns in the upper left, in its owner's colour.
    EXPECT_GT(count_pixels(hud, 0, 0, 300, 250, greenish), 100);
    // Blue's territory outside the window sits on the minimap's left edge.
    EXPECT_GT(count_pixels(hud, 650, 105, 664, 140, bluish), 10);
    // Graph: black outline at 7..168 and traffic bars standing on its bottom.
    EXPECT_TRUE(black(hud.at(7, 300)));
    EXPECT_TRUE(black(hud.at(100, 219)));
    EXPECT_GT(traffic_bars(hud), 0);

    keys("F6"); // HUD hidden: only the graph stays
    auto health = [](const Image& i) {
        return count_pixels(i, 300, 548, 440, 600, [](const unsigned char* p) {
            return p[0] > 240 && p[1] > 240 && p[2] > 240;
        });
    };
    Image hidden;
    ASSERT_NO_FATAL_FAILURE(shot_when(&hidden, [&](const Image& i) {
        return black(i.at(7, 300)) && !black(i.at(656, 80)) && !bluish(i.at(300, 460)) && health(i) == 0;
    }));
    EXPECT_TRUE(black(hidden.at(7, 300)));
    EXPECT_FALSE(black(hidden.at(656, 80)));
    EXPECT_FALSE(bluish(hidden.at(300, 460)));
    EXPECT_EQ(health(hidden), 0); // no health
    keys("F6");
    keys("F12");

    // Taken: the capture is over and its bar gone.
    go("taken");
    ASSERT_TRUE(harness_wait_log(dir_, "Blue have captured D5", 20.0)) << harness_log(dir_);
    Image taken;
    EXPECT_TRUE(harness_screenshot_when(
        dir_, window_, &taken, [&](const Image& image) { return !bar_drawn(image); }, 10.0));
    // Green's capture shows until the map changes; the next map has none.
    go("again");
    Image again;
    EXPECT_TRUE(harness_screenshot_when(dir_, window_, &again, bar_drawn, 10.0));
    go("next");
    ASSERT_TRUE(harness_wait_log(dir_, "map data was 0 bytes", 40.0)) << harness_log(dir_);
    // The territory turns in the upper left again once the player is back in reach.
    Image next;
    ASSERT_TRUE(harness_screenshot_when(
        dir_, window_, &next, [&](const Image& image) { return count_pixels(image, 0, 0, 300, 250, bluish) > 100; },
        20.0));
    EXPECT_FALSE(bar_drawn(next));
    harness_close_window(window_);
    EXPECT_TRUE(harness_wait(&client_, 20.0));
}

// A team mate under the crosshair is named in the team colour over his own
// team-coloured model: a black outline around the letters keeps it readable.
TEST_F(Hud, NameUnderTheCrosshairIsOutlined) {
    const std::string script = "accept 3\n"
                               "map " + PILLAR + " 4096 msb\n"
                               "state 0\n"
                               "send 12 u8:0 u8:1 i8:0 f32:253.5 f32:256.5 f32:60 text:Tester\n"
                               "send 12 u8:1 u8:0 i8:0 f32:255.5 f32:256.5 f32:60 text:Mate\n"
                               "sleep 60\n";
    ASSERT_TRUE(play(script));
    ASSERT_TRUE(harness_wait_log(dir_, "Mate joined the Blue team", 40.0)) << harness_log(dir_);
    // "Mate's head" (or another part), small font, centred, top 252 of 600
    // from the bottom, under the crosshair: rows 348 to 363 from the top. The letters' edges blend into
    // what lies under them, so their blue is lighter than the model's
    // shaded blue (about 100) only in their middle.
    auto name_blue = [](const unsigned char* p) { return p[2] > 130 && p[0] < 40 && p[1] < 40; };
    auto letters = [&](const Image& image) { return count_pixels(image, 320, 344, 480, 366, name_blue); };
    // Black pixels touching the letters' blue ones.
    auto outline = [&](const Image& image) {
        int n = 0;
        for(unsigned y = 344; y < 366; y++)
            for(unsigned x = 320; x < 480; x++) {
                if(!name_blue(image.at(x, y)))
                    continue;
                const unsigned char* around[4] = {image.at(x - 1, y), image.at(x + 1, y), image.at(x, y - 1),
                                                  image.at(x, y + 1)};
                for(const unsigned char* q : around)
                    if(black(q)) {
                        n++;
                        break;
                    }
            }
        return n;
    };
    // Until the name itself is up: before the view has settled on the mate,
    // lit blue of his model can stand in these rows without any letters.
    Image named;
    bool outlined = harness_screenshot_when(
        dir_, window_, &named, [&](const Image& image) { return letters(image) > 20 && outline(image) > 20; }, 40.0);
    EXPECT_TRUE(outlined) << "blue " << letters(named) << ", outline " << outline(named);
    EXPECT_GT(outline(named), 20);
    harness_close_window(window_);
    EXPECT_TRUE(harness_wait(&client_, 20.0));
}

// A map path typed into the server browser's address field opens the map
// for viewing: no connection, the path in the title, the world in first person.
TEST_F(Hud, MapPathTypedIntoTheAddressFieldOpensItOffline) {
    std::filesystem::copy_file(PILLAR, dir_ + "/pillar.vxl");
    client_ = harness_start(dir_, {});
    window_ = harness_find_window(client_, 20.0);
    ASSERT_NE(window_, 0u);
    // Typed once the browser is drawn: its yellow title.
    ASSERT_TRUE(shown([](const Image& i) { return count_pixels(i, 100, 65, 250, 101, yellow) > 150; }));
    ASSERT_TRUE(harness_xdotool({"windowfocus", "--sync", std::to_string(window_)}));
    ASSERT_TRUE(harness_xdotool({"type", "--delay", "40", "pillar.vxl"}));
    keys("Return");
    EXPECT_TRUE(harness_wait_title(window_, "Grelmark v0.1.4 - pillar.vxl", 30.0)) << harness_window_title(window_);
    EXPECT_TRUE(harness_wait_log(dir_, "Map meshed", 60.0));
    EXPECT_EQ(harness_log(dir_).find("Connection"), std::string::npos) << harness_log(dir_);
    Image world;
    ASSERT_TRUE(harness_screenshot_settled(dir_, window_, &world, 20.0));
    // Sky above, the grey floor below, the crosshair between.
    EXPECT_GT(world.at(400, 50)[2], 200);
    const unsigned char* floor = world.at(400, 560);
    // Grey, tinted by the fog, far from the sky's (128, 232, 255).
    EXPECT_GT(floor[0], 90);
    EXPECT_LT(floor[1], 180);
    EXPECT_LT(floor[2], 180);
    EXPECT_TRUE(count_pixels(world, 392, 292, 408, 308, [](const unsigned char* p) {
        return p[0] > 220 && p[1] > 220 && p[2] > 220;
    }) > 0);
    harness_close_window(window_);
    EXPECT_TRUE(harness_wait(&client_, 20.0));
}

} // namespace
