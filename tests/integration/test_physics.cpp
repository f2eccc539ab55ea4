// test_physics.cpp -- the server cuts loose a cube and the client drops it as debris
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "harness.h"
#include "server_harness.h"

namespace {

const std::string LEDGE = std::string(FIXTURE_MAP_DIR) + "/ledge.vxl";

void pause_for(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool wait_server_log(const Server& s, const std::string& text, double timeout) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while(std::chrono::steady_clock::now() < until) {
        if(server_log(s).find(text) != std::string::npos)
            return true;
        pause_for(0.05);
    }
    return false;
}

// The cube's red (0xC04040) under any face shade and fog, solid or half
// transparent over the sky: red well above green and blue. The pillar's
// brown (0xA08060) has too much green.
bool cube_red(const unsigned char* p) {
    return p[0] > 100 && p[0] * 20 > p[1] * 27 && p[0] * 20 > p[2] * 27;
}

// Rows of the screenshot above the chat lines and the HUD's red text, and the
// columns around the pillar, clear of the team figures and the minimap.
const unsigned WORLD_ROWS = 480;
const unsigned WORLD_LEFT = 220, WORLD_RIGHT = 520;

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

class Physics : public ::testing::Test {
protected:
    void SetUp() override {
        if(!harness_have_display())
            GTEST_SKIP() << "no X display";
        if(!std::filesystem::exists(server_binary()))
            GTEST_SKIP() << "loopback server not built";
        if(!std::filesystem::exists(LEDGE))
            GTEST_SKIP() << "fixture maps not built";
        dir_ = harness_run_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        harness_kill(&client_);
        server_kill(&server_);
    }
    bool screenshot(unsigned long window, Image* out, std::string* name = nullptr) {
        size_t before = harness_files(dir_ + "/screenshots").size();
        if(!harness_key(window, "F5"))
            return false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::string> shots;
        while(std::chrono::steady_clock::now() < until) {
            shots = harness_files(dir_ + "/screenshots");
            if(shots.size() > before)
                break;
            pause_for(0.05);
        }
        if(shots.size() <= before)
            return false;
        pause_for(0.3); // let the writer finish
        std::string newest;
        for(const std::string& s : shots)
            if(newest.empty() || std::filesystem::last_write_time(dir_ + "/screenshots/" + s) >=
                                     std::filesystem::last_write_time(dir_ + "/screenshots/" + newest))
                newest = s;
        if(name)
            *name = dir_ + "/screenshots/" + newest;
        return harness_load_png(dir_ + "/screenshots/" + newest, out);
    }
    std::string dir_;
    Client client_;
    Server server_;
};

TEST_F(Physics, CubeCutLooseByTheServerFallsAndIsGone) {
    // The local player (team 1) stands east of the ledge looking west (-x) at
    // the cube in front of its pillar; then the server destroys the one block
    // that holds the cube.
    std::string script = "accept 3\nmap " + LEDGE + " 4096 msb\nstate 0\n"
                         "send 12 u8:0 u8:0 i8:1 f32:272 f32:256 f32:60 text:Tester\n"
                         "sleep 8\n"
                         "send 13 u8:0 u8:1 i32:241 i32:256 i32:47\n"
                         "sleep 20\n";
    ASSERT_TRUE(server_start(dir_, script, &server_));
    client_ = harness_start(dir_, {"-oxa://127.0.0.1:" + std::to_string(server_.port)});
    unsigned long window = harness_find_window(client_, 20.0);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(wait_server_log(server_, "step sleep 8", 20.0));
    // Team and weapon menus closed, so their figures stay out of the view.
    ASSERT_TRUE(harness_key(window, "2 1"));
    pause_for(5.0); // meshing, and the player landing on the floor

    Image standing, falling, gone;
    std::string falling_name;
    ASSERT_TRUE(screenshot(window, &standing));
    ASSERT_TRUE(wait_server_log(server_, "step send 13", 10.0));
    pause_for(0.6);
    ASSERT_TRUE(screenshot(window, &falling, &falling_name));
    pause_for(10.0); // bounces, rest, the particles' short life
    ASSERT_TRUE(screenshot(window, &gone));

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

    unsigned long w = harness_find_window(client_, 5.0);
    if(w)
        harness_close_window(w);
    harness_wait(&client_, 20.0);
}

} // namespace
