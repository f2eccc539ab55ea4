// test_network_link.cpp -- silence, interruptions and time-outs of the link to the server
#include <gtest/gtest.h>

#include <string>

#include "main.h"
#include "network_link.h"
#include "test_support.h"

namespace {

// Drives the link watcher with hand-picked clock times, so no test has to wait. Each test starts
// from a connection opened at 100.0 s with a datagram count of 7. Updates pass the time and the
// current count: an unchanged count lets the silence grow, a changed one ends it. The queries then
// derive interruption, time-out and shown ping from that silence. The link state and the timeout
// setting are shared globals, so the teardown stops the link and puts the setting back.
class NetLink : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = settings.network_timeout;
        settings.network_timeout = 12;
        net_link_start(100.0f, 7);
    }
    void TearDown() override {
        net_link_stop(200.0f);
        settings.network_timeout = saved_;
    }
    int saved_ = 0;
};

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST_F(NetLink, InterruptedAfterOneSecondOfSilenceLoggedOnceAtStartAndAtTheEndWithItsLength) {
    LogCapture log;
    net_link_update(100.5f, 7);
    EXPECT_FALSE(net_link_interrupted(100.99f));
    EXPECT_TRUE(net_link_interrupted(101.0f));
    net_link_update(101.0f, 7);
    net_link_update(102.0f, 7);
    // Silence runs from the last datagram at 100.0, not from the latest update at 102.0.
    EXPECT_FLOAT_EQ(net_link_silence(102.5f), 2.5f);
    EXPECT_EQ(count_of(log.text(), "WARN"), 1u) << log.text();
    // The newline keeps the closing "Connection interrupted for ..." line out of this count.
    EXPECT_EQ(count_of(log.text(), "Connection interrupted\n"), 1u) << log.text();
    // A datagram ends it.
    net_link_update(103.25f, 8);
    EXPECT_FALSE(net_link_interrupted(103.25f));
    EXPECT_NE(log.text().find("Connection interrupted for 3.2 s, then back"), std::string::npos) << log.text();
    // A short gap is no interruption and logs nothing.
    net_link_update(104.0f, 8);
    net_link_update(104.1f, 9);
    // One start line and one end line; the gap from 103.25 to 104.1 is only 0.85 s.
    EXPECT_EQ(count_of(log.text(), "Connection interrupted"), 2u) << log.text();
}

TEST_F(NetLink, EveryNewDatagramCountsAsHearingTheServer) {
    // Count 8 after 7 moves the last hearing to 100.9, so the one-second limit falls at 101.9.
    net_link_update(100.9f, 8);
    EXPECT_FALSE(net_link_interrupted(101.5f));
    EXPECT_TRUE(net_link_interrupted(101.9f));
}

TEST_F(NetLink, TimeOutFollowsTheSettingAndItsTextNamesIt) {
    const struct {
        int setting;
        // A setting of 0 gives the 12 s limit, not an immediate time-out.
        float silent, limit;
    } cases[] = {{12, 11.99f, 12.0f}, {4, 3.99f, 4.0f}, {0, 11.99f, 12.0f}};
    for(const auto& c : cases) {
        settings.network_timeout = c.setting;
        // Restarting makes each case measure its silence from 100.0 again.
        net_link_start(100.0f, 0);
        EXPECT_FALSE(net_link_timed_out(100.0f + c.silent)) << c.setting;
        EXPECT_TRUE(net_link_timed_out(100.0f + c.limit)) << c.setting;
    }
    char text[96];
    settings.network_timeout = 4;
    net_link_timeout_text(text, sizeof(text));
    EXPECT_STREQ(text, "Timed out: no answer from the server for 4 s");
}

TEST_F(NetLink, ShownPingIsTheSilenceWhileInterrupted) {
    EXPECT_EQ(net_link_ping_shown(100.5f, 80), 80);
    // 2.5 s of silence replaces the measured 80 with 2500 ms; at 100.5 the link was not yet
    // interrupted.
    EXPECT_EQ(net_link_ping_shown(102.5f, 80), 2500);
    // A round trip longer than the silence stays.
    EXPECT_EQ(net_link_ping_shown(101.2f, 1500), 1500);
}

TEST_F(NetLink, NothingIsInterruptedWithoutAConnection) {
    LogCapture log;
    // Still count 7 after 3 s, so the interruption is open when the stop at 104.0 closes it with
    // 4.0 s.
    net_link_update(103.0f, 7);
    net_link_stop(104.0f);
    EXPECT_NE(log.text().find("Connection interrupted for 4.0 s, then the connection ended"), std::string::npos)
        << log.text();
    EXPECT_FALSE(net_link_watching());
    EXPECT_FALSE(net_link_interrupted(150.0f));
    EXPECT_FALSE(net_link_timed_out(150.0f));
    EXPECT_EQ(net_link_silence(150.0f), 0.0f);
    EXPECT_EQ(net_link_ping_shown(150.0f, 0), 0);
}

} // namespace
