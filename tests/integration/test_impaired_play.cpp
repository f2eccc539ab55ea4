// test_impaired_play.cpp -- building and watching another player over a bad
// link: the client and the loopback server through the impairment proxy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>

#include "impaired.h"
#include "session.h"

namespace {

const std::string FLAT = std::string(FIXTURE_MAP_DIR) + "/flat.vxl";

class ImpairedPlay : public LoopbackSession {
protected:
    void TearDown() override {
        if(window_)
            harness_xdotool({"mouseup", "1"});
        LoopbackSession::TearDown();
        impair_proxy_stop(proxy_);
        proxy_ = nullptr;
    }
    // Server, then the proxy in front of it (clean until set), then the
    // client connecting to the proxy.
    bool start_through(const std::string& script, const std::vector<std::string>& env) {
        if(!server_start(dir_, script, &server_))
            return false;
        ImpairDirection clean;
        proxy_ = impair_proxy_start(server_.port, clean, clean, 7);
        if(!proxy_)
            return false;
        client_ = harness_start(dir_, {"-oxa://127.0.0.1:" + std::to_string(impair_proxy_port(proxy_))}, env);
        window_ = harness_find_window(client_, 20.0);
        return window_ != 0;
    }
    ImpairProxy* proxy_ = nullptr;
};

struct TrackCase {
    const char* name;
    bool unsequenced;
};

void PrintTo(const TrackCase& c, std::ostream* out) {
    *out << c.name;
}

class ImpairedTrack : public LoopbackSession, public ::testing::WithParamInterface<TrackCase> {};

// 250 ms round trip, and 15 % of the server's packets held back 150 ms more
// than the rest: reliable ones stall those behind them and come in bursts,
// unsequenced ones come out of order. The other player walks on; what is
// drawn never steps back.
TEST_P(ImpairedTrack, TheOtherPlayerNeverJumpsBackAt250msWith15PercentReordering) {
    TrackRun run;
    run.to_server.delay_ms = 125;
    run.to_client.delay_ms = 125;
    run.to_client.reorder = 0.15;
    run.to_client.reorder_extra_ms = 150;
    run.unsequenced = GetParam().unsequenced;
    run.seconds = 8.0;
    TrackJumps jumps;
    std::string why;
    ASSERT_TRUE(impaired_track_run(dir_, run, &jumps, &why)) << why;
    // Drawn all along, and far along the track (8 blocks a second).
    EXPECT_GT(jumps.frames, 40);
    EXPECT_GT(jumps.progress, 40.0);
    EXPECT_EQ(jumps.jumps, 0) << "worst step back " << jumps.worst << " blocks in " << jumps.frames << " frames";
    // Blended, not snapped forward: catching up after late updates may go at
    // several times the walk; a snap of a block or more within a frame goes
    // at hundreds of blocks a second.
    EXPECT_LT(jumps.fastest, 120.0) << jumps.frames << " frames";
}

INSTANTIATE_TEST_SUITE_P(Delivery, ImpairedTrack,
                         ::testing::Values(TrackCase{"reliable", false}, TrackCase{"unsequenced", true}),
                         [](const ::testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.name); });

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The last value of the client's block counter in its trace file.
int last_counter(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    int last = -1;
    while(std::getline(in, line)) {
        double t;
        int n;
        if(sscanf(line.c_str(), "%lf %d", &t, &n) == 2)
            last = n;
    }
    return last;
}

// Builds at 250 ms and 10 % loss both ways for 12 s against a server that
// refuses every third build and drops block actions coming less than 0.1 s
// apart; player 5 takes each built block away, so the same block is built
// again and again. Every build is echoed or given back, and the counter
// ends where the server's count is.
TEST_F(ImpairedPlay, BlocksAt250msAnd10PercentLossAllArriveOrAreGivenBack) {
    // The local player spawns looking along +x at a wall four blocks ahead.
    std::string wall = "send 8 u8:0 u8:0 u8:0 u8:200\n";
    for(int z = 24; z <= 31; z++)
        wall += "send 14 u8:0 i32:260 i32:254 i32:" + std::to_string(z) + " i32:260 i32:258 i32:" +
                std::to_string(z) + "\n";
    std::string script = "accept 3\nmap " + FLAT + " 4096 msb\nstate 0\nwait 9 30\n" + wall +
                         "send 12 u8:0 u8:0 u8:0 f32:256.5 f32:256.5 f32:20 text:Builder\n"
                         "await spawned 60\nblocks 3 5\nawait done 60\n";
    std::string counter_file = dir_ + "/blocks.txt";
    ASSERT_TRUE(start_through(script, {"GRELMARK_BLOCKS_FILE=" + counter_file}));
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 40.0)) << harness_log(dir_);
    // The team menu, then the weapon: pressed until the server has the join.
    bool joined = false;
    for(int attempt = 0; attempt < 30 && !joined; attempt++) {
        ASSERT_TRUE(harness_key(window_, "1"));
        joined = server_has("id=9 ", 2.0);
    }
    ASSERT_TRUE(joined) << server_log(server_);
    ASSERT_TRUE(harness_wait_log(dir_, "Builder joined the Blue team", 30.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "Map meshed", 60.0)) << harness_log(dir_);
    Image settled;
    ASSERT_TRUE(harness_screenshot_settled(dir_, window_, &settled, 20.0));
    impair_proxy_set(proxy_, impaired_way(250, 0.1), impaired_way(250, 0.1));
    go("spawned");
    ASSERT_TRUE(wait_server_log(server_, "step blocks", 10.0));
    ASSERT_TRUE(harness_key(window_, "2")); // the block
    pause_for(0.8);                         // the tool switch's lockout
    harness_xdotool({"windowfocus", "--sync", std::to_string(window_)});
    harness_xdotool({"mousedown", "1"});
    pause_for(12.0);
    harness_xdotool({"mouseup", "1"});
    // Every build answered or given back: the give-back comes at most twice
    // the round trip plus 0.5 s after the last send, retransmissions aside.
    auto settled_counts = [&] {
        std::string log = server_log(server_);
        int echoed = count_of(log, "block echoed action=0");
        int asked = count_of(log, "block echoed action=0") + count_of(log, "block refused action=0") +
                    count_of(log, "block dropped action=0");
        size_t at = log.rfind("count=");
        int server_count = at == std::string::npos ? 50 : atoi(log.c_str() + at + 6);
        return std::make_tuple(echoed, asked, server_count);
    };
    // Settled once the counter is the server's and every build the server
    // did not do has been given back: an equal counter alone may be a build
    // still on its way offset by a give-back whose late echo is still to come.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int echoed = 0, asked = 0, server_count = 50, given_back = 0, late = 0;
    std::string log;
    while(std::chrono::steady_clock::now() < until) {
        std::tie(echoed, asked, server_count) = settled_counts();
        log = harness_log(dir_);
        given_back = count_of(log, "given back: no answer");
        late = count_of(log, "answered late");
        if(last_counter(counter_file) == server_count && given_back - late == asked - echoed)
            break;
        pause_for(0.2);
    }
    go("done");
    std::string server_text = server_log(server_);
    // Enough builds for the test to mean something, some of them refused,
    // and each refused or dropped one given back.
    EXPECT_GE(asked, 10) << server_text;
    EXPECT_GE(count_of(server_text, "block refused action=0"), 3) << server_text;
    EXPECT_EQ(given_back - late, asked - echoed) << log;
    EXPECT_EQ(last_counter(counter_file), server_count) << log << server_text;
    EXPECT_EQ(server_count, 50 - echoed);
    close_client();
}

} // namespace
