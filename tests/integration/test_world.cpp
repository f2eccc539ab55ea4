// Maps opened for viewing without a server: what the world looks like.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "session.h"

namespace {

bool bottom_not_sky(const Image& image) {
    const unsigned char* p = image.at(image.width / 2, image.height - 4);
    return !(p[0] == 128 && p[1] == 232 && p[2] == 255);
}

class World : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        if(IsSkipped())
            return;
        if(!std::filesystem::exists(std::string(FIXTURE_MAP_DIR) + "/flat.vxl"))
            GTEST_SKIP() << "fixture maps not built";
    }

    // Opens the fixture map, lets the workers mesh it, then presses the keys
    // and takes one screenshot.
    // ready tells a meshed view; by default the bottom middle is no longer sky.
    bool shot_of(const std::string& map, const std::string& keys, Image* out,
                 const std::function<bool(const Image&)>& ready = bottom_not_sky) {
        std::filesystem::copy_file(std::string(FIXTURE_MAP_DIR) + "/" + map, dir_ + "/" + map);
        client_ = harness_start(dir_, {map});
        unsigned long window = harness_find_window(client_, 20.0);
        if(!window)
            return false;
        harness_wait_log(dir_, "Map meshed", 60.0);
        if(!keys.empty() && !harness_key(window, keys))
            return false;
        bool drawn = harness_screenshot_when(dir_, window, out, ready, 30.0);
        harness_close_window(window);
        harness_wait(&client_, 20.0);
        return drawn;
    }
};

TEST_F(World, OverviewShowsTheFloorTopInItsOwnColour) {
    Image image;
    // Until the floor under the camera is meshed.
    ASSERT_TRUE(shot_of("flat.vxl", "F1", &image, [](const Image& image) {
        return image.at(400, 250)[1] > 100 && image.at(400, 250)[2] < 120;
    })) << harness_stderr(dir_);
    ASSERT_EQ(image.width, 800u);
    // Straight down on the flat floor's top (0x3C8C3C): full sunlight and
    // almost no fog a few blocks from under the camera, where the local
    // player's body lies.
    const unsigned char* near_centre = image.at(400, 250);
    EXPECT_NEAR(near_centre[0], 0x3C, 8);
    EXPECT_NEAR(near_centre[1], 0x8C, 8);
    EXPECT_NEAR(near_centre[2], 0x3C, 10);
    // Farther out the fog colour takes over more and more (the left edge: the
    // overview's help card covers the top middle).
    const unsigned char* edge = image.at(8, 300);
    EXPECT_GT(edge[2], near_centre[2] + 20);
}

TEST_F(World, FirstPersonShowsSkyInFogColourAboveTheFloor) {
    Image image;
    ASSERT_TRUE(shot_of("flat.vxl", "", &image)) << harness_stderr(dir_);
    const unsigned char* sky = image.at(400, 3);
    EXPECT_NEAR(sky[0], 128, 1);
    EXPECT_NEAR(sky[1], 232, 1);
    EXPECT_EQ(sky[2], 255);
    // The bottom of the view is floor, not sky.
    const unsigned char* ground = image.at(400, 596);
    EXPECT_FALSE(ground[0] == 128 && ground[1] == 232 && ground[2] == 255);
    EXPECT_GT(ground[1], ground[0]); // green floor
}

// Region of the screenshot (top-first rows) holding a pixel that passes.
template <typename Rule>
bool any_pixel(const Image& image, unsigned x0, unsigned y0, unsigned x1, unsigned y1, Rule rule) {
    for(unsigned y = y0; y < y1 && y < image.height; y++)
        for(unsigned x = x0; x < x1 && x < image.width; x++)
            if(rule(image.at(x, y)))
                return true;
    return false;
}

TEST_F(World, FirstPersonHudShowsCrosshairHealthAndAmmo) {
    Image image;
    ASSERT_TRUE(shot_of("flat.vxl", "", &image)) << harness_stderr(dir_);
    auto white = [](const unsigned char* p) { return p[0] > 220 && p[1] > 220 && p[2] > 220; };
    auto yellow = [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] < 80; };
    auto text = [](const unsigned char* p) { return p[0] > 200 && (p[1] > 200 || p[1] < 60) && p[2] < 255; };
    // The crosshair sits on the window's centre, 16 x 16.
    EXPECT_TRUE(any_pixel(image, 392, 292, 408, 308, white));
    // Health right-aligned to the middle of the bottom edge, white or red.
    EXPECT_TRUE(any_pixel(image, 300, 550, 400, 598, text));
    // The gun's magazine and reserve in yellow at the lower right.
    EXPECT_TRUE(any_pixel(image, 600, 550, 760, 598, yellow));
}

} // namespace
