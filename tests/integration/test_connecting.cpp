// test_connecting.cpp -- the window keeps drawing and answering while a
// connect waits for a server that does not answer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "session.h"
#include "test_loopback.h"

namespace {

// How the client is told the silent port, and what it logs for it.
std::string address_of(const SilentPort& port) {
    return "oxa://127.0.0.1:" + std::to_string(port.port());
}
std::string connecting_line(const SilentPort& port) {
    return "Connecting to 127.0.0.1 at port " + std::to_string(port.port());
}

// Bright, nearly grey pixels (text in white) in a rectangle, y from the top.
int white_pixels(const Image& image, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    int n = 0;
    for(unsigned y = y0; y < y1 && y < image.height; y++)
        for(unsigned x = x0; x < x1 && x < image.width; x++) {
            const unsigned char* p = image.at(x, y);
            n += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    return n;
}

int yellow_pixels(const Image& image, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    int n = 0;
    for(unsigned y = y0; y < y1 && y < image.height; y++)
        for(unsigned x = x0; x < x1 && x < image.width; x++) {
            const unsigned char* p = image.at(x, y);
            n += p[0] > 200 && p[1] > 200 && p[2] < 60;
        }
    return n;
}

// At 800 x 600: the connecting screen's address line ("127.0.0.1 port ...",
// white, 28 high, centred 280 from the top), left of where the browser's
// status sign would be, and none of the browser's yellow totals at the top
// right.
bool connecting_drawn(const Image& image) {
    return white_pixels(image, 240, 280, 370, 310) > 60 && yellow_pixels(image, 520, 60, 700, 100) == 0;
}

// The browser: its yellow "0 players" at the top right.
bool browser_drawn(const Image& image) {
    return yellow_pixels(image, 520, 60, 700, 100) > 50;
}

class Connecting : public ClientTest {
protected:
    unsigned long window_ = 0;
    Image image_;
    std::string path_;
};

TEST_F(Connecting, CommandLineConnectKeepsDrawingAndEscapeReturnsToTheBrowser) {
    SilentPort silent;
    auto started = std::chrono::steady_clock::now();
    client_ = harness_start(dir_, {"-" + address_of(silent)});
    window_ = harness_find_window(client_, 20.0);
    ASSERT_NE(window_, 0u) << harness_stderr(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, connecting_line(silent), 20.0)) << harness_log(dir_);
    // Frames are drawn while the server keeps silent: the screenshot key works.
    ASSERT_TRUE(harness_screenshot(dir_, window_, &image_, &path_)) << harness_log(dir_);
    EXPECT_TRUE(connecting_drawn(image_)) << path_;
    // The yellow title at the top left, the grey Escape hint near the bottom.
    EXPECT_GT(yellow_pixels(image_, 100, 60, 290, 100), 100) << path_;
    int hint = 0;
    for(unsigned y = 505; y < 530; y++)
        for(unsigned x = 290; x < 510; x++)
            hint += image_.at(x, y)[0] > 120 && image_.at(x, y)[0] < 200;
    EXPECT_GT(hint, 30) << path_;

    ASSERT_TRUE(harness_key(window_, "Escape"));
    ASSERT_TRUE(harness_wait_log(dir_, "Connecting to 127.0.0.1 cancelled", 10.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_screenshot_when(dir_, window_, &image_, browser_drawn, 15.0, &path_)) << path_;
    // The connect would have given up 5 s after it began and ended the
    // program; cancelled, the browser stays.
    while(std::chrono::steady_clock::now() - started < std::chrono::seconds(7) && harness_running(&client_))
        pause_for(0.1);
    ASSERT_TRUE(harness_running(&client_)) << harness_log(dir_);
    EXPECT_EQ(harness_log(dir_).find("Connection failed"), std::string::npos);
    harness_close_window(window_);
    ASSERT_TRUE(harness_wait(&client_, 20.0));
    EXPECT_EQ(client_.status, 0);
}

TEST_F(Connecting, ClosingTheWindowWhileConnectingEndsCleanly) {
    SilentPort silent;
    client_ = harness_start(dir_, {"-" + address_of(silent)});
    window_ = harness_find_window(client_, 20.0);
    ASSERT_NE(window_, 0u) << harness_stderr(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, connecting_line(silent), 20.0)) << harness_log(dir_);
    harness_close_window(window_);
    ASSERT_TRUE(harness_wait(&client_, 20.0));
    EXPECT_EQ(client_.status, 0) << harness_log(dir_);
    EXPECT_EQ(harness_log(dir_).find("Connection failed"), std::string::npos);
}

TEST_F(Connecting, JoinFromTheBrowserShowsTheConnectingScreenThenComesBack) {
    SilentPort silent;
    client_ = harness_start(dir_, {});
    window_ = harness_find_window(client_, 20.0);
    ASSERT_NE(window_, 0u) << harness_stderr(dir_);
    ASSERT_TRUE(harness_screenshot_when(dir_, window_, &image_, browser_drawn, 15.0, &path_)) << path_;
    ASSERT_TRUE(harness_xdotool({"type", "--window", std::to_string(window_), "--delay", "30", address_of(silent)}));
    ASSERT_TRUE(harness_key(window_, "Return"));
    ASSERT_TRUE(harness_wait_log(dir_, connecting_line(silent), 10.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_screenshot_when(dir_, window_, &image_, connecting_drawn, 4.0, &path_)) << path_;
    // Both versions go unanswered: back on the browser, still running.
    ASSERT_TRUE(harness_screenshot_when(dir_, window_, &image_, browser_drawn, 20.0, &path_)) << path_;
    EXPECT_TRUE(harness_running(&client_));
    EXPECT_EQ(harness_log(dir_).find("Connection failed"), std::string::npos);
}

} // namespace
