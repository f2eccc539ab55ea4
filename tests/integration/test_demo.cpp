// Demos played from the command line: to the end, the cameras, the controls
// and the timeline, and a damaged file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "session.h"

namespace {

// Runs the real client on demo files and judges it from outside, by the lines it logs and the
// pixels of its screenshots. Each test starts the client in its own run directory, finds the
// window, sends keys or clicks, and waits for the log line that confirms one step before sending
// the next. Colour checks use small tolerances, and the timeline's points are computed from the
// size of the image. Two tests build their demo from the fixture's bytes, one by repeating its map
// download and one by cutting its end.
const std::string FIXTURE = std::string(FIXTURE_DEMO_DIR) + "/fixture.demo";

// The subtraction is done in int, so a channel below the target gives a negative number and abs
// works. A difference of 7 passes, 8 does not.
bool is_sky(const unsigned char* p) {
    return std::abs(p[0] - 128) < 8 && std::abs(p[1] - 232) < 8 && std::abs(p[2] - 255) < 8;
}

// Looser than is_sky: each channel may be up to 11 off. For 255, 200, 0 a pixel of 244, 211, 11
// still passes.
bool close_to(const unsigned char* p, int r, int g, int b) {
    return std::abs(p[0] - r) < 12 && std::abs(p[1] - g) < 12 && std::abs(p[2] - b) < 12;
}

// The timeline's geometry at the image's size (the screen scales with its height).
struct Bar {
    // Left edge and width of the bar in pixels, and the scale, which is 1.0 for an image 600 high.
    double x, w, s;
    unsigned height;
    // Takes a fraction of the demo's length, 0 to 1. With x 20 and w 760, 7 s of 15 s gives 20 +
    // 354.7, so column 375.
    unsigned column(double fraction) const { return (unsigned)std::lround(x + w * fraction); }
    // Rows count from the top, so the distance from the bottom edge is subtracted from the height:
    // 595 of 600 here, 590 for the markers.
    unsigned bar_row() const { return height - (unsigned)std::lround(5.0 * s); }     // middle of the bar
    unsigned marker_row() const { return height - (unsigned)std::lround(10.0 * s); } // above it
};

// The 20 pixel margins scale with the height, and the bar takes the rest of the width. 800 x 600
// gives x 20, w 760; 1600 x 1200 gives x 40, w 1520.
Bar bar_of(const Image& image) {
    double s = image.height / 600.0;
    return {20.0 * s, image.width - 40.0 * s, s, image.height};
}

class Demo : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // GTEST_SKIP in the base SetUp returns only from that function, so without this test the
        // set-up would go on after a skip.
        if(IsSkipped())
            return;
        if(!std::filesystem::exists(FIXTURE))
            GTEST_SKIP() << "fixture demo not built";
        // The tests name the demo without a directory, so it has to lie in the client's run
        // directory. copy_file throws if the target already exists.
        std::filesystem::copy_file(FIXTURE, dir_ + "/fixture.demo");
    }
    // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void. A
    // missing window comes back as 0, and the caller has to stop on it.
    unsigned long start_demo() {
        client_ = harness_start(dir_, {"fixture.demo"});
        unsigned long window = harness_find_window(client_, 20.0);
        EXPECT_TRUE(window) << harness_stderr(dir_);
        return window;
    }
};

TEST_F(Demo, PlaysToTheEndAndLogsTheStateWithoutTouchingTheNetwork) {
    unsigned long window = start_demo();
    ASSERT_TRUE(window);
    ASSERT_TRUE(harness_key(window, "Up Up"));
    // Each Up doubles the speed: 1x, 2x, 4x.
    ASSERT_TRUE(harness_wait_log(dir_, "Demo speed 4x", 10.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "Demo state: map ", 60.0)) << harness_log(dir_);
    std::string log = harness_log(dir_);
    std::smatch m;
    // The match holds iterators into the log string, so the search needs a named string that
    // outlives m, not the temporary harness_log returns.
    ASSERT_TRUE(std::regex_search(log, m, std::regex("Demo state: ([^\n]*)"))) << log;
    std::string state = m[1];
    EXPECT_NE(state.find("score 1-0 of 3"), std::string::npos) << state;
    EXPECT_NE(state.find("0 'Alpha' team 0"), std::string::npos) << state;
    EXPECT_NE(state.find("1 'Bravo' team 1"), std::string::npos) << state;
    EXPECT_NE(log.find("Bravo (Green): good game"), std::string::npos) << "chat went through the handlers";
    EXPECT_EQ(log.find("Connecting to"), std::string::npos);
    // The second search starts one character after the first hit, which the wait above has already
    // proved to exist. Finding nothing more means a single state line.
    EXPECT_EQ(log.find("Demo state: ", log.find("Demo state: ") + 1), std::string::npos) << "logged once";
    harness_close_window(window);
    EXPECT_TRUE(harness_wait(&client_, 20.0));
}

// Moves on by one character after each hit, so overlapping matches count too.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST_F(Demo, CamerasControlsAndTheTimeline) {
    unsigned long window = start_demo();
    ASSERT_TRUE(window);
    // A quarter of the speed: the players stay alive however slowly a
    // loaded machine takes the screenshots.
    ASSERT_TRUE(harness_key(window, "Down Down"));
    ASSERT_TRUE(harness_wait_log(dir_, "Demo speed 0.25x", 10.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 20.0)) << harness_log(dir_);

    // The recording player's own view, looking a little down at the floor.
    Image own;
    std::string own_path;
    // True once the world is on screen: sky at three quarters of the width, and a floor just below
    // the centre that is neither sky nor black. In an 800 x 600 image the points are (600, 180)
    // and (400, 320).
    auto meshed = [](const Image& i) {
        const unsigned char* floor = i.at(i.width / 2, i.height / 2 + 20);
        bool black = floor[0] < 10 && floor[1] < 10 && floor[2] < 10;
        return is_sky(i.at(i.width * 3 / 4, 180)) && !is_sky(floor) && !black;
    };
    ASSERT_TRUE(harness_screenshot_when(dir_, window, &own, meshed, 30.0, &own_path)) << harness_log(dir_);
    printf("own view: %s\n", own_path.c_str());

    // The right button looks through the next player's eyes.
    ASSERT_TRUE(harness_xdotool({"mousemove", "--window", std::to_string(window), "400", "300", "click", "3"}));
    ASSERT_TRUE(harness_wait_log(dir_, "Demo view: eyes of Bravo", 10.0)) << harness_log(dir_);
    Image eyes;
    std::string eyes_path;
    ASSERT_TRUE(harness_screenshot(dir_, window, &eyes, &eyes_path));
    printf("eyes of Bravo: %s\n", eyes_path.c_str());

    ASSERT_TRUE(harness_key(window, "F3"));
    ASSERT_TRUE(harness_wait_log(dir_, "Demo view: free flight", 10.0)) << harness_log(dir_);
    Image free_flight;
    std::string free_path;
    ASSERT_TRUE(harness_screenshot(dir_, window, &free_flight, &free_path));
    printf("free flight: %s\n", free_path.c_str());

    // Paused, back to the start, then 10 s on: the timeline shows 10 of 15 s.
    ASSERT_TRUE(harness_key(window, "space"));
    // The pause has to come before the seeks. With a running clock the exact 0 ms and 10000 ms
    // expected below would depend on when the keys are handled.
    ASSERT_TRUE(harness_wait_log(dir_, "Demo paused at", 10.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_key(window, "Home"));
    ASSERT_TRUE(harness_wait_log(dir_, "Demo at 0:00 of 0:15 (0 ms)", 10.0)) << harness_log(dir_);
    // The log may already hold a state line if playback reached the end earlier, so later checks
    // compare with this count and not with zero.
    size_t ends_before = count_of(harness_log(dir_), "Demo state: ");
    ASSERT_TRUE(harness_key(window, "Right"));
    ASSERT_TRUE(harness_wait_log(dir_, "Demo at 0:10 of 0:15 (10000 ms)", 10.0)) << harness_log(dir_);
    Image paused;
    std::string paused_path;
    ASSERT_TRUE(harness_screenshot_when(
        dir_, window, &paused,
        [](const Image& i) {
            // 7 s lies before the 10 s position, so this column turns yellow only when the bar has
            // been drawn after the seek.
            Bar b = bar_of(i);
            return close_to(i.at(b.column(7000.0 / 15000), b.bar_row()), 255, 200, 0);
        },
        10.0, &paused_path));
    printf("paused: %s\n", paused_path.c_str());
    Bar bar = bar_of(paused);
    // At 800 x 600 the position at 10 s is column 527. 2 s is column 121, in the played part, and
    // 12.5 s is column 653, beyond it.
    EXPECT_TRUE(close_to(paused.at(bar.column(2000.0 / 15000), bar.bar_row()), 255, 200, 0)) << "played";
    EXPECT_TRUE(close_to(paused.at(bar.column(12500.0 / 15000), bar.bar_row()), 64, 64, 64)) << "to come";
    EXPECT_TRUE(close_to(paused.at(bar.column(5500.0 / 15000), bar.marker_row()), 255, 40, 40)) << "kill at 5.5 s";
    // This kill is later than the current 10 s, so marks must show for events not yet played.
    EXPECT_TRUE(close_to(paused.at(bar.column(10300.0 / 15000), bar.marker_row()), 255, 40, 40)) << "kill at 10.3 s";
    EXPECT_TRUE(close_to(paused.at(bar.column(9000.0 / 15000), bar.marker_row()), 80, 160, 255)) << "capture";
    // The control for the marks: a time without an event, so a row that was red all along would
    // fail.
    EXPECT_FALSE(close_to(paused.at(bar.column(7000.0 / 15000), bar.marker_row()), 255, 40, 40)) << "no mark";
    // Nothing red at the top middle, where a recording would show.
    int red = 0;
    for(unsigned y = 0; y < paused.height / 12; y++)
        for(unsigned x = paused.width * 3 / 10; x < paused.width * 7 / 10; x++) {
            const unsigned char* p = paused.at(x, y);
            red += p[0] > 180 && p[1] < 90 && p[2] < 90;
        }
    EXPECT_EQ(red, 0);

    // A click on the bar seeks there; paused, the clock stays.
    unsigned x = bar.column(3500.0 / 15000), y = bar.bar_row();
    // Column and row come from the screenshot but are used as window coordinates, so the two must
    // have the same size.
    ASSERT_TRUE(harness_xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x),
                                 std::to_string(y), "click", "1"}));
    ASSERT_TRUE(harness_wait_log(dir_, "Demo at 0:03 of 0:15", 10.0)) << harness_log(dir_);
    std::string log = harness_log(dir_);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("Demo at 0:03 of 0:15 \\((\\d+) ms\\)"))) << log;
    // A click can only hit whole pixels. With a bar 760 wide one pixel is about 20 ms: 3.5 s falls
    // on column 197, which stands for about 3493 ms.
    EXPECT_NEAR(std::stoi(m[1]), 3500, 100);
    EXPECT_EQ(count_of(log, "Demo state: "), ends_before) << "paused before the end";

    // Faster, resumed: it reaches the end again.
    ASSERT_TRUE(harness_key(window, "Up Up Up Up space"));
    // Four doublings from 0.25x: 0.5, 1, 2, 4. The space at the end resumes playback, and the
    // remaining 11.5 s take about 3 s at this speed.
    ASSERT_TRUE(harness_wait_log(dir_, "Demo speed 4x", 10.0)) << harness_log(dir_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while(count_of(harness_log(dir_), "Demo state: ") == ends_before && std::chrono::steady_clock::now() < deadline)
        pause_for(0.1);
    EXPECT_EQ(count_of(harness_log(dir_), "Demo state: "), ends_before + 1) << harness_log(dir_);
    harness_close_window(window);
    EXPECT_TRUE(harness_wait(&client_, 20.0));
}

// The fixture's map download (map start, chunks, players, state data) many
// times at time 0, then the fixture: a hostile demo whose records were once
// all applied in the first frame, the window frozen meanwhile. The window
// now answers a key while the maps still come, one a frame.
std::string map_flood_demo(const std::string& fixture, int copies) {
    std::ifstream in(fixture, std::ios::binary);
    std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fixed part of the header is 20 bytes. Two texts follow, each a length byte and then its
    // characters, so a length of 5 moves on by 6.
    size_t at = 20;
    // Plain char may be signed; without the cast a length of 128 or more would become negative and
    // throw the offset off.
    at += 1 + (unsigned char)d[at];
    at += 1 + (unsigned char)d[at];
    std::string header = d.substr(0, at), map;
    // A record is a direction byte, four bytes of time, four of length, then the payload, so at
    // least 9 bytes must be left to read one.
    for(size_t r = at; r + 9 <= d.size();) {
        // The length is little-endian: the bytes 44, 1, 0, 0 give 44 + 256 = 300.
        uint32_t length = 0;
        for(int i = 0; i < 4; i++)
            length |= (uint32_t)(unsigned char)d[r + 5 + i] << (8 * i);
        std::string record = d.substr(r, 9 + length);
        // Replaces four bytes with four, so the record keeps its size. Times in a demo may not go
        // backwards, and zero lets the copies stand one after another ahead of the fixture's
        // records.
        record.replace(1, 4, std::string(4, '\0')); // at time 0
        map += record;
        r += 9 + length;
        // Byte 9 is the packet's id, present only when there is a payload. The check comes after
        // the append, so the state data is part of each copy.
        if(length > 0 && (unsigned char)record[9] == 15) // the state data ends the download
            break;
    }
    std::string out = header;
    for(int i = 0; i < copies; i++)
        out += map;
    // The fixture's own records follow with their times unchanged, its download included, so the
    // demo holds copies + 1 maps.
    return out + d.substr(at);
}

TEST_F(Demo, AFloodOfMapsAtOneTimeKeepsTheWindowAnswering) {
    const int copies = 150;
    {
        // The block closes the stream, so the whole file is on disk before the client opens it.
        std::ofstream f(dir_ + "/flood.demo", std::ios::binary);
        f << map_flood_demo(FIXTURE, copies);
    }
    client_ = harness_start(dir_, {"flood.demo"});
    unsigned long window = harness_find_window(client_, 20.0);
    ASSERT_TRUE(window) << harness_stderr(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 30.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_key(window, "Up"));
    ASSERT_TRUE(harness_wait_log(dir_, "Demo speed 2x", 60.0)) << harness_log(dir_);
    std::string log = harness_log(dir_);
    // Counts only the maps logged before the speed line. Fewer than 150 means the key was handled
    // while maps were still coming.
    size_t maps_before_key = count_of(log.substr(0, log.find("Demo speed 2x")), "map data was");
    EXPECT_LT(maps_before_key, (size_t)copies) << "the key waited for the whole flood";
    // Every map of the flood and the fixture's own still come.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while(count_of(harness_log(dir_), "map data was") < (size_t)copies + 1 && std::chrono::steady_clock::now() < deadline)
        pause_for(0.1);
    EXPECT_EQ(count_of(harness_log(dir_), "map data was"), (size_t)copies + 1);
    harness_close_window(window);
    EXPECT_TRUE(harness_wait(&client_, 20.0));
}

// A recording cut by a crash in its last record plays what it has, and the
// screen says where it ends, under the help lines.
TEST_F(Demo, AFileCutShortPlaysAndSaysSo) {
    {
        std::ifstream in(FIXTURE, std::ios::binary);
        std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream f(dir_ + "/cut.demo", std::ios::binary);
        // A record is at least 9 bytes long, so taking 5 off the end spoils the last one and
        // leaves those before it whole.
        f << d.substr(0, d.size() - 5);
    }
    client_ = harness_start(dir_, {"cut.demo"});
    unsigned long window = harness_find_window(client_, 20.0);
    ASSERT_TRUE(window) << harness_stderr(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "Demo cut short at byte", 20.0)) << harness_log(dir_);
    Image shot;
    std::string path;
    EXPECT_TRUE(harness_screenshot_when(
        dir_, window, &shot,
        [](const Image& i) {
            // Here the columns scale with the height as well. At 600 high the area is 300 x 10
            // pixels, of which more than 30 must be red; the limit of 140 lets lighter reds count.
            double s = i.height / 600.0;
            int red = 0;
            for(unsigned y = (unsigned)(52 * s); y < (unsigned)(62 * s); y++)
                for(unsigned x = (unsigned)(300 * s); x < (unsigned)(600 * s); x++) {
                    const unsigned char* p = i.at(x, y);
                    red += p[0] > 200 && p[1] < 140 && p[2] < 140;
                }
            return red > 30;
        },
        20.0, &path))
        << harness_log(dir_);
    printf("cut short: %s\n", path.c_str());
    harness_close_window(window);
    EXPECT_TRUE(harness_wait(&client_, 20.0));
}

TEST_F(Demo, TheBrowserAddressFieldOpensADemoAndEscapeLeavesIt) {
    client_ = harness_start(dir_, {});
    unsigned long window = harness_find_window(client_, 20.0);
    ASSERT_TRUE(window) << harness_stderr(dir_);
    std::string id = std::to_string(window);
    // Waits until the window really has the focus, so the first letters typed are not lost.
    ASSERT_TRUE(harness_xdotool({"windowfocus", "--sync", id}));
    ASSERT_TRUE(harness_xdotool({"type", "--window", id, "--delay", "30", "fixture.demo"}));
    ASSERT_TRUE(harness_key(window, "Return"));
    ASSERT_TRUE(harness_wait_log(dir_, "Playing demo fixture.demo", 15.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 15.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_key(window, "Escape"));
    // Escape alone does not leave the demo; the y confirms it.
    ASSERT_TRUE(harness_key(window, "y"));
    ASSERT_TRUE(harness_wait_log(dir_, "Left the demo at", 10.0)) << harness_log(dir_);
    // The typed name must be taken as a file and not tried as a server address.
    EXPECT_EQ(harness_log(dir_).find("Connecting to"), std::string::npos);
    harness_close_window(window);
    EXPECT_TRUE(harness_wait(&client_, 20.0));
}

TEST_F(Demo, ADamagedFileIsReportedInTheBrowser) {
    {
        std::ofstream f(dir_ + "/broken.demo", std::ios::binary);
        f << "GRELDEMO\x07\x00 not really a demo";
    }
    client_ = harness_start(dir_, {"broken.demo"});
    unsigned long window = harness_find_window(client_, 20.0);
    ASSERT_TRUE(window) << harness_stderr(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "Cannot play demo broken.demo: ", 20.0)) << harness_log(dir_);
    // The reason's red box in the middle of the browser.
    Image shot;
    std::string path;
    ASSERT_TRUE(harness_screenshot_when(
        dir_, window, &shot,
        [](const Image& i) {
            // Sampled 150 pixels left of the centre, (250, 300) at 800 x 600, and polled because
            // the log line may come before the frame that shows the box.
            const unsigned char* p = i.at(i.width / 2 - 150, i.height / 2);
            return p[0] > 150 && p[1] < 80 && p[2] < 80;
        },
        10.0, &path))
        << harness_log(dir_);
    printf("damaged: %s\n", path.c_str());
    // A demo that cannot be played must leave the client running in the browser, not end the
    // program.
    EXPECT_TRUE(harness_running(&client_)) << "no crash";
    harness_close_window(window);
    EXPECT_TRUE(harness_wait(&client_, 20.0));
}

} // namespace
