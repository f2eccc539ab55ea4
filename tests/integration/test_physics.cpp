// test_physics.cpp -- the server cuts loose a cube and the client drops it as debris
#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "session.h"

namespace {

const std::string LEDGE = std::string(FIXTURE_MAP_DIR) + "/ledge.vxl";

// The cube's red (0xC04040) under any face shade and fog, solid or half
// transparent over the sky: red well above green and blue. The pillar's
// brown (0xA08060) has too much green.
bool cube_red(const unsigned char* p) {
    return p[0] > 100 && p[0] * 20 > p[1] * 27 && p[0] * 20 > p[2] * 27;
}

// Rows of the screenshot above the chat lines and the HUD's red text, and the
// columns around the pillar, clear of the team figures, the minimap and the
// held rifle's wooden stock (from x = 490 down the right, red enough to count
// and moved by a pixel or two with the frame length).
const unsigned WORLD_ROWS = 355;
const unsigned WORLD_LEFT = 220, WORLD_RIGHT = 480;

struct RedArea {
    int pixels = 0;
    double mean_row = 0;            // top-first image rows
    double mean_green = 0;          // of the red pixels
    double mean_blue = 0;
};

RedArea red_area(const Image& image) {
    RedArea a;
    double rows = 0, green = 0, blue = 0;
    for(unsigned y = 0; y < WORLD_ROWS && y < image.height; y++) {
        for(unsigned x = WORLD_LEFT; x < WORLD_RIGHT && x < image.width; x++) {
            const unsigned char* p = image.at(x, y);
            if(!cube_red(p))
                continue;
            a.pixels++;
            rows += y;
            green += p[1];
            blue += p[2];
        }
    }
    if(a.pixels) {
        a.mean_row = rows / a.pixels;
        a.mean_green = green / a.pixels;
        a.mean_blue = blue / a.pixels;
    }
    return a;
}

class Physics : public LoopbackSession {};

TEST_F(Physics, CubeCutLooseByTheServerFallsAndIsGone) {
    // The local player (team 1) stands east of the ledge looking west (-x) at
    // the cube in front of its pillar; then the server destroys the one block
    // that holds the cube.
    std::string script = "accept 3\nmap " + LEDGE + " 4096 msb\nstate 0\n"
                         "send 12 u8:0 u8:0 i8:1 f32:272 f32:256 f32:60 text:Tester\n"
                         "await standing 60\n"
                         "send 13 u8:0 u8:1 i32:241 i32:256 i32:47\n"
                         "sleep 20\n";
    ASSERT_TRUE(play(script));
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 40.0)) << harness_log(dir_);
    ASSERT_TRUE(wait_server_log(server_, "step await standing", 20.0));
    // Team and weapon menus closed, so their figures stay out of the view.
    ASSERT_TRUE(harness_key(window_, "2 1"));
    ASSERT_TRUE(harness_wait_log(dir_, "Map meshed", 60.0)) << harness_log(dir_);

    Image standing, falling, gone;
    std::string falling_name;
    // The player on the floor, the cube meshed; then the server cuts it loose.
    ASSERT_TRUE(harness_screenshot_settled(dir_, window_, &standing, 20.0));
    go("standing");
    ASSERT_TRUE(wait_server_log(server_, "step send 13", 10.0));
    // Seen as it falls, read from the display: a screenshot each second or
    // so of a loaded machine could miss the whole fall. A loaded machine may
    // also take the packet late; once the pieces are gone nothing passes,
    // so a long wait costs nothing. The picture is kept for a look.
    double standing_row = red_area(standing).mean_row;
    harness_window_shows(
        window_,
        [&](const Image& image) {
            RedArea r = red_area(image);
            if(r.pixels <= 500 || r.mean_row <= standing_row + 30)
                return false;
            falling = image;
            return true;
        },
        8.0);
    falling_name = dir_ + "/falling.png";
    if(falling.width)
        lodepng_encode32_file(falling_name.c_str(), falling.rgba.data(), falling.width, falling.height);
    // Bounces, rest, the particles' short life.
    harness_screenshot_when(
        dir_, window_, &gone, [](const Image& image) { return red_area(image).pixels < 20; }, 20.0);

    RedArea a = red_area(standing), b = red_area(falling), c = red_area(gone);
    RecordProperty("falling_screenshot", falling_name);
    printf("red pixels, mean row, green, blue: standing %d %.1f %.1f %.1f, falling %d %.1f %.1f %.1f, gone %d\n",
           a.pixels, a.mean_row, a.mean_green, a.mean_blue, b.pixels, b.mean_row, b.mean_green, b.mean_blue,
           c.pixels);
    // Standing: the red cube, drawn by the chunk meshes.
    EXPECT_GT(a.pixels, 2000) << "standing";
    // Falling: still there, lower on screen, and see-through: the sky and
    // the pillar behind it lift its green and blue.
    EXPECT_GT(b.pixels, 500) << falling_name;
    EXPECT_GT(b.mean_row, a.mean_row + 30) << falling_name;
    EXPECT_GT(b.mean_green + b.mean_blue, a.mean_green + a.mean_blue + 10) << falling_name;
    // Gone: nothing red is left, in the map or in the air.
    EXPECT_LT(c.pixels, 20) << "gone";

    close_client();
}

} // namespace
