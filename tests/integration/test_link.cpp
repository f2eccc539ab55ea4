// test_link.cpp -- the client over a bad link: the loopback server behind the impairment proxy
// Stalls shown and survived, time-outs at the configured time, connects
// through an outage, a server that sends positions that are no number, and
// servers that accept and then send no map or no game state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "impair_proxy.h"
#include "session.h"

namespace {

const std::string FLAT = std::string(FIXTURE_MAP_DIR) + "/flat.vxl";
const std::string MAP_AND_STATE = "accept 3\nmap " + FLAT + " 4096 msb\nstate 0\n";

class Link : public LoopbackSession {
protected:
    void TearDown() override {
        impair_proxy_stop(proxy_);
        proxy_ = nullptr;
        LoopbackSession::TearDown();
    }
    // The server with the script, the proxy in front of it, and the client
    // connecting to the proxy; network_timeout > 0 replaces the setting.
    bool start_linked(const std::string& script, int network_timeout = 0) {
        if(network_timeout > 0)
            set_timeout(network_timeout);
        if(!server_start(dir_, script, &server_))
            return false;
        proxy_ = impair_proxy_start(server_.port, {}, {}, 1);
        if(!proxy_)
            return false;
        address_ = "oxa://127.0.0.1:" + std::to_string(impair_proxy_port(proxy_));
        client_ = harness_start(dir_, {"-" + address_});
        window_ = harness_find_window(client_, 20.0);
        return window_ != 0;
    }
    bool connected(double timeout) { return harness_wait_log(dir_, "Connection to " + address_ + " successful", timeout); }
    void set_timeout(int seconds) {
        std::string path = dir_ + "/config.ini";
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string config = text.str();
        size_t at = config.find("network_timeout");
        ASSERT_NE(at, std::string::npos);
        size_t end = config.find('\r', at);
        config.replace(at, end - at, "network_timeout = " + std::to_string(seconds));
        std::ofstream(path, std::ios::binary) << config;
    }
    ImpairProxy* proxy_ = nullptr;
    std::string address_;
};

// Pixels of a colour class in a band of the window (rows from the top).
int count_in_band(const Image& image, unsigned top, unsigned bottom, bool (*colour)(const unsigned char*)) {
    int n = 0;
    for(unsigned y = top; y < bottom && y < image.height; y++)
        for(unsigned x = 0; x < image.width; x++)
            n += colour(image.at(x, y));
    return n;
}
bool reddish(const unsigned char* p) {
    return p[0] > 200 && p[1] < 110 && p[2] < 110;
}
bool yellow(const unsigned char* p) {
    return p[0] > 200 && p[1] > 200 && p[2] < 80;
}

// The number in the client's log line that starts with prefix; -1 without.
double logged_number(const std::string& log, const std::string& prefix) {
    size_t at = log.find(prefix);
    return at == std::string::npos ? -1.0 : atof(log.c_str() + at + prefix.size());
}

// While the link is stalled the HUD says so; afterwards everything sent in
// both directions during the stall arrives, and the connection goes on.
TEST_F(Link, StallOfThreeSecondsIsShownAndNothingIsLost) {
    ASSERT_TRUE(start_linked(MAP_AND_STATE + "await stalled 60\nsend 33\nwait 34 30\nawait done 60\n"));
    // Once the map is decoded and meshed the frames are short again: a
    // long frame would see the stall late.
    ASSERT_TRUE(harness_wait_log(dir_, "Map meshed", 60.0)) << harness_log(dir_);
    impair_proxy_stall(proxy_, 3000);
    // Sent now, it arrives after the stall; so does the client's answer.
    go("stalled");
    ASSERT_TRUE(harness_wait_log(dir_, "Connection interrupted\n", 10.0)) << harness_log(dir_);
    // "Connection interrupted" in red across the upper part of the window.
    EXPECT_TRUE(harness_window_shows(
        window_, [](const Image& i) { return count_in_band(i, i.height / 4, i.height / 4 + 30, reddish) > 150; },
        3.0));
    ASSERT_TRUE(harness_wait_log(dir_, ", then back", 20.0)) << harness_log(dir_);
    double length = logged_number(harness_log(dir_), "Connection interrupted for ");
    // ENet's retransmissions back off during the stall: the first datagram
    // after it may come a few seconds late, but well before the time-out.
    EXPECT_GE(length, 1.0);
    EXPECT_LT(length, 11.0);
    ASSERT_TRUE(server_has("id=34", 30.0)) << server_log(server_);
    go("done");
    EXPECT_TRUE(harness_running(&client_));
    std::string log = harness_log(dir_);
    EXPECT_EQ(log.find("reason:"), std::string::npos) << log;
    EXPECT_EQ(log.find("Timed out"), std::string::npos) << log;
    // The text is gone once packets flow again.
    EXPECT_TRUE(harness_window_shows(
        window_, [](const Image& i) { return count_in_band(i, i.height / 4, i.height / 4 + 30, reddish) < 20; },
        10.0));
}

// A stall during the map download: the loading screen says so under the
// progress, and the download finishes afterwards.
TEST_F(Link, StallDuringTheDownloadIsShownOnTheLoadingScreen) {
    ASSERT_TRUE(start_linked("accept 3\nmap " + FLAT + " 1024 msb hold 6\nstate 0\nsleep 20\n"));
    ASSERT_TRUE(harness_wait_log(dir_, "map name: loopback", 30.0)) << harness_log(dir_);
    impair_proxy_stall(proxy_, 3000);
    // "Connection interrupted: N s" in red, 20 high, its top at 100 of 600.
    EXPECT_TRUE(harness_window_shows(
        window_, [](const Image& i) { return count_in_band(i, i.height - 100, i.height - 80, reddish) > 100; },
        5.0));
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 30.0)) << harness_log(dir_);
    EXPECT_EQ(harness_log(dir_).find("reason:"), std::string::npos) << harness_log(dir_);
}

// A stall longer than the time-out ends the connection at the time-out, with
// the reason that says so (not the "Unknown" of a drop by ENet's own clock).
TEST_F(Link, StallLongerThanTheTimeOutEndsItAtTheConfiguredTime) {
    ASSERT_TRUE(start_linked(MAP_AND_STATE + "sleep 60\n", 4));
    ASSERT_TRUE(harness_wait_log(dir_, "Map meshed", 60.0)) << harness_log(dir_);
    impair_proxy_stall(proxy_, 15000);
    ASSERT_TRUE(harness_wait_log(dir_, "reason: Timed out: no answer from the server for 4 s", 14.0))
        << harness_log(dir_);
    std::string log = harness_log(dir_);
    double silence = logged_number(log, "No answer from the server for ");
    EXPECT_GE(silence, 4.0) << log;
    EXPECT_LT(silence, 5.5) << log;
    EXPECT_EQ(log.find("Unknown"), std::string::npos) << log;
    EXPECT_TRUE(harness_running(&client_));
}

// A server that drops the client while the link is stalled: its reason is
// shown once the packet gets through.
TEST_F(Link, ServerThatKicksDuringAStallSaysWhy) {
    ASSERT_TRUE(start_linked(MAP_AND_STATE + "await stalled 60\ndisconnect 10\nsleep 5\n"));
    ASSERT_TRUE(harness_wait_log(dir_, "Map meshed", 60.0)) << harness_log(dir_);
    impair_proxy_stall(proxy_, 3000);
    go("stalled");
    ASSERT_TRUE(harness_wait_log(dir_, "server disconnected! reason: ", 20.0)) << harness_log(dir_);
    std::string log = harness_log(dir_);
    EXPECT_NE(log.find("server disconnected! reason: Kicked"), std::string::npos) << log;
    EXPECT_NE(log.find("Connection interrupted\n"), std::string::npos) << log;
}

// Nothing gets through for the first 3 s of the connect: the attempts go on
// (both versions in turn) and the connect succeeds once the link is back.
TEST_F(Link, ConnectThroughAThreeSecondOutageSucceeds) {
    ASSERT_TRUE(server_start(dir_, "accept 0\nmap " + FLAT + " 4096 msb\nstate 0\nsleep 30\n", &server_));
    proxy_ = impair_proxy_start(server_.port, {}, {}, 1);
    ASSERT_NE(proxy_, nullptr);
    impair_proxy_stall(proxy_, 120000);
    address_ = "oxa://127.0.0.1:" + std::to_string(impair_proxy_port(proxy_));
    client_ = harness_start(dir_, {"-" + address_});
    // The outage starts with the first request.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ImpairCounts counts{};
    while(counts.received[0] == 0 && std::chrono::steady_clock::now() < until) {
        pause_for(0.01);
        impair_proxy_counts(proxy_, &counts);
    }
    ASSERT_GT(counts.received[0], 0);
    impair_proxy_stall(proxy_, 3000);
    ASSERT_TRUE(connected(30.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 30.0)) << harness_log(dir_);
    std::string log = harness_log(dir_);
    EXPECT_NE(log.find("(attempt 1)"), std::string::npos) << log;
    EXPECT_EQ(log.find("Wrong protocol"), std::string::npos) << log;
    EXPECT_TRUE(harness_running(&client_));
}

// The whole state data, built field by field: capture the flag with team 1's
// intel, which nobody holds, at a position that is no number.
std::string state_with_nan_intel() {
    return "send 15 u8:0 u8:255 u8:232 u8:128 u8:200 u8:0 u8:0 u8:0 u8:0 u8:200 "
           "hex:426c7565000000000000 hex:477265656e0000000000 u8:0 "
           "u8:0 u8:0 u8:10 u8:0 f32:nan f32:100 f32:30 f32:400 f32:300 f32:30 "
           "f32:50 f32:256 f32:30 f32:450 f32:256 f32:30\n";
}

// The game is joined: the state data is taken with the intel at its base,
// and the team and weapon menus lead to the join and the spawn.
TEST_F(Link, StateDataWithAnIntelThatIsNoNumberIsJoined) {
    ASSERT_TRUE(start_linked("accept 3\nmap " + FLAT + " 4096 msb\n" + state_with_nan_intel() +
                             "wait 9 40\nsend 12 u8:0 u8:0 u8:0 f32:256.5 f32:256.5 f32:20 text:Deuce\n"
                             "wait 7 20\nsleep 10\n"));
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 40.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "position that is not a number (team 1's intel)", 10.0)) << harness_log(dir_);
    // The team menu is drawn: red choices along the bottom.
    ASSERT_TRUE(harness_window_shows(
        window_, [](const Image& i) { return count_in_band(i, 468, 494, reddish) > 80; }, 20.0));
    ASSERT_TRUE(harness_key(window_, "1 1"));
    ASSERT_TRUE(server_has("id=9 ", 30.0)) << server_log(server_);
    // Created, the local player sends its tool.
    ASSERT_TRUE(server_has("id=7 ", 30.0)) << server_log(server_);
    std::string log = harness_log(dir_);
    EXPECT_EQ(log.find("Dropped a"), std::string::npos) << log;
}

// A server that accepts and sends nothing: a waiting screen with the time,
// and Escape leaves at once.
TEST_F(Link, ServerThatSendsNoMapShowsTheWaitAndEscapeLeaves) {
    ASSERT_TRUE(start_linked("accept 3\nsleep 40\n"));
    ASSERT_TRUE(connected(30.0)) << harness_log(dir_);
    // "Waiting for the server to send the map" in yellow about the middle.
    ASSERT_TRUE(harness_window_shows(
        window_,
        [](const Image& i) { return count_in_band(i, i.height / 2 - 75, i.height / 2 - 40, yellow) > 150; }, 10.0));
    ASSERT_TRUE(harness_key(window_, "Escape"));
    ASSERT_TRUE(harness_wait_log(dir_, "Leaving a server that sent no map", 10.0)) << harness_log(dir_);
    ASSERT_TRUE(server_has("disconnect\n", 10.0)) << server_log(server_);
    Image image;
    EXPECT_TRUE(harness_window_shows(window_, harness_browser_drawn, 10.0));
}

// The quit question is drawn over the loading screen, and answering it leaves.
TEST_F(Link, EscapeQuestionIsDrawnOnTheLoadingScreen) {
    ASSERT_TRUE(start_linked("accept 3\nmap " + FLAT + " 1024 msb hold 30\nstate 0\nsleep 5\n"));
    ASSERT_TRUE(connected(30.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "map name: loopback", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_key(window_, "Escape"));
    // "EXIT GAME? Y/N" in red, 53 high, just above the middle.
    ASSERT_TRUE(harness_window_shows(
        window_, [](const Image& i) { return count_in_band(i, i.height / 2 - 53, i.height / 2, reddish) > 400; },
        10.0));
    ASSERT_TRUE(harness_key(window_, "y"));
    ASSERT_TRUE(server_has("disconnect\n", 10.0)) << server_log(server_);
    EXPECT_TRUE(harness_window_shows(window_, harness_browser_drawn, 10.0));
}

} // namespace
