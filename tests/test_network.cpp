// test_network.cpp -- the server address syntax and connecting over many frames
#include <gtest/gtest.h>

#include <limits>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <enet/enet.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <algorithm>
#include <unistd.h>
#include <vector>

#include "hud.h"
#include "map.h"
#include "network.h"
#include "network_packets.h"
#include "player.h"
#include "window.h"
#include "main.h"
#include "test_loopback.h"
#include "test_support.h"

namespace {

struct AddressCase {
    const char* text;
    bool valid;
    const char* host;
    int port;
};

class NetParseAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(NetParseAddress, Parses) {
    const AddressCase& c = GetParam();
    char host[NET_HOST_MAX + 1] = "unchanged";
    int port = -1;
    ASSERT_EQ(net_parse_address(c.text, host, &port), c.valid) << c.text;
    if(c.valid) {
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetParseAddress,
    ::testing::Values(
        AddressCase{"oxa://127.0.0.1", true, "127.0.0.1", 32887},
        AddressCase{"oxa://127.0.0.1:12345", true, "127.0.0.1", 12345},
        AddressCase{"oxa://16777343:32887", true, "127.0.0.1", 32887},
        AddressCase{"oxa://16777343", true, "127.0.0.1", 32887},
        AddressCase{"join me at oxa://10.0.0.2:1", true, "10.0.0.2", 1},
        // A name without a dot is looked up, not read as the number 0.
        AddressCase{"oxa://localhost", true, "localhost", 32887},
        AddressCase{"oxa://gameserver:4000", true, "gameserver", 4000},
        AddressCase{"OXA://127.0.0.1:5", true, "127.0.0.1", 5}, // the scheme in any case
        AddressCase{"Oxa://game-1.example_a", true, "game-1.example_a", 32887},
        // Ports outside 1..65535 would be wrapped into another one.
        AddressCase{"oxa://127.0.0.1:99999", false, "", 0},
        AddressCase{"oxa://127.0.0.1:65536", false, "", 0},
        AddressCase{"oxa://127.0.0.1:65535", true, "127.0.0.1", 65535},
        AddressCase{"oxa://127.0.0.1:0", false, "", 0},
        AddressCase{"oxa://127.0.0.1:", false, "", 0},
        AddressCase{"oxa://127.0.0.1:-5", false, "", 0},
        AddressCase{"oxa://127.0.0.1:184467440737095516170", false, "", 0},
        // Nothing that cannot be a host: none at all, blanks, a path.
        AddressCase{"oxa://:32887", false, "", 0},
        AddressCase{"oxa://", false, "", 0},
        AddressCase{"oxa://a b:1", false, "", 0},
        AddressCase{"oxa://../../etc/passwd", false, "", 0},
        AddressCase{"oxa://4294967296", false, "", 0}, // no 32-bit address
        AddressCase{"oxa://game.example:77x", true, "game.example", 77},
        AddressCase{"1.2.3.4", false, "", 0},
        AddressCase{"xa://127.0.0.1", false, "", 0}, // first letter of the scheme lost
        AddressCase{"", false, "", 0},
        AddressCase{"oxa://a.23456789012345678901234567890", true,
                    "a.23456789012345678901234567890", 32887}, // 31 characters
        AddressCase{"oxa://a.234567890123456789012345678901", false, "", 0}, // 32
        AddressCase{"oxa://4294967295", true, "255.255.255.255", 32887}));


// An ENet game server on its own thread: refuses the versions in refuse
// with "Wrong protocol", accepts the others, and notes what it saw.
class TestServer {
public:
    explicit TestServer(std::vector<uint32_t> refuse) : refuse_(std::move(refuse)) {
        ENetAddress address = {};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = 0;
        host_ = enet_host_create(&address, 4, 1, 0, 0);
        if(host_)
            enet_host_compress_with_range_coder(host_);
        thread_ = std::thread([this] { run(); });
    }
    ~TestServer() {
        stop_ = true;
        thread_.join();
        if(host_)
            enet_host_destroy(host_);
    }
    int port() const { return host_ ? host_->address.port : 0; }
    std::vector<uint32_t> versions() {
        std::lock_guard<std::mutex> hold(lock_);
        return versions_;
    }
    std::vector<int> client_ports() {
        std::lock_guard<std::mutex> hold(lock_);
        return client_ports_;
    }
    int disconnects() const { return disconnects_; }
    // Datagrams the server has sent (answers to connect requests too).
    unsigned sent() const { return sent_; }

private:
    void run() {
        while(!stop_ && host_) {
            ENetEvent event;
            sent_ = host_->totalSentPackets;
            while(enet_host_service(host_, &event, 5) > 0) {
                if(event.type == ENET_EVENT_TYPE_CONNECT) {
                    {
                        std::lock_guard<std::mutex> hold(lock_);
                        versions_.push_back(event.data);
                        client_ports_.push_back(event.peer->address.port);
                    }
                    for(uint32_t v : refuse_)
                        if(v == event.data)
                            enet_peer_disconnect(event.peer, 3);
                } else if(event.type == ENET_EVENT_TYPE_DISCONNECT) {
                    disconnects_++;
                } else if(event.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_packet_destroy(event.packet);
                }
            }
        }
    }
    std::vector<uint32_t> refuse_;
    ENetHost* host_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<uint32_t> versions_;
    std::vector<int> client_ports_;
    std::atomic<int> disconnects_{0};
    std::atomic<unsigned> sent_{0};
};

std::vector<int> outcomes; // what each done call reported, 1 connected
void record_outcome(bool connected) {
    outcomes.push_back(connected ? 1 : 0);
}

std::string address_of(int port, const char* host = "127.0.0.1") {
    return std::string("oxa://") + host + ":" + std::to_string(port);
}

// Drives net_connect_update with the clock held still (ENet's own timers
// run on real time) until the condition holds; false after 10 s.
template <class F> bool pump_until(F condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while(std::chrono::steady_clock::now() < until) {
        if(net_connect_pending())
            net_connect_update();
        if(condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Waits up to 5 s for what another thread does.
template <class F> bool wait_for(F condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while(!condition()) {
        if(std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int status_version() {
    NetConnectStatus status;
    return net_connect_status(&status) ? status.version : 0;
}

HudScreen screen_before = {}; // active while connecting; a refusal must not replace it

class NetConnect : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        map_init();
        net_start();
    }
    void SetUp() override {
        player_init();
        memset(&hud_alert, 0, sizeof(hud_alert));
        outcomes.clear();
        hud_active = &screen_before;
        window_clock_pin(100.0f);
    }
    void TearDown() override {
        net_connect_cancel();
        net_disconnect();
        net_lookup = saved_lookup_;
        window_clock_unpin();
    }
    NetLookup saved_lookup_ = net_lookup;
};

// A server that does not answer gets version 3, 4, 3 and 4 again, 2.5 s
// each, until 10 s have passed without an answer.
TEST_F(NetConnect, UnansweredPortGetsBothVersionsInTurnForTenSecondsThenFails) {
    SilentPort silent;
    ASSERT_TRUE(net_connect_begin(address_of(silent.port()).c_str(), record_outcome));
    EXPECT_TRUE(net_connect_pending());
    EXPECT_EQ(status_version(), 3);
    // The request goes out while the frames go on.
    ASSERT_TRUE(pump_until([&] { return silent.drain() > 0; }));
    window_clock_pin(102.49f);
    net_connect_update();
    EXPECT_EQ(status_version(), 3);
    EXPECT_EQ(hud_alert.text[0], 0);

    window_clock_pin(102.5f);
    net_connect_update();
    EXPECT_STREQ(hud_alert.text, "No response");
    EXPECT_FLOAT_EQ(hud_alert.duration, 3.0f);
    EXPECT_EQ(hud_alert.colour, 0xFFu);
    EXPECT_EQ(status_version(), 4);
    EXPECT_TRUE(outcomes.empty());
    NetConnectStatus status;
    ASSERT_TRUE(net_connect_status(&status));
    EXPECT_STREQ(status.host, "127.0.0.1");
    EXPECT_EQ(status.port, silent.port());
    EXPECT_FLOAT_EQ(status.elapsed, 2.5f);
    EXPECT_EQ(status.attempt, 2);

    // Every attempt is a new request that reaches the server.
    const struct {
        float at;
        int version, attempt;
    } turns[] = {{105.0f, 3, 3}, {107.5f, 4, 4}};
    for(const auto& turn : turns) {
        silent.drain();
        window_clock_pin(turn.at - 0.01f);
        net_connect_update();
        EXPECT_EQ(status_version(), turn.version == 3 ? 4 : 3);
        window_clock_pin(turn.at);
        net_connect_update();
        ASSERT_TRUE(net_connect_status(&status));
        EXPECT_EQ(status.version, turn.version);
        EXPECT_EQ(status.attempt, turn.attempt);
        EXPECT_TRUE(pump_until([&] { return silent.drain() > 0; }));
    }
    window_clock_pin(109.99f);
    net_connect_update();
    EXPECT_TRUE(net_connect_pending());
    window_clock_pin(110.0f);
    net_connect_update();
    EXPECT_FALSE(net_connect_pending());
    EXPECT_FALSE(net_connected);
    EXPECT_EQ(outcomes, std::vector<int>{0});
    EXPECT_EQ(hud_active, &screen_before);
    EXPECT_STREQ(hud_alert.text, "Timed out: no answer from the server for 10 s");
    EXPECT_FLOAT_EQ(hud_alert.duration, 10.0f);
}

// A server refusing both versions ends the connect at once with its reason;
// nothing is tried again.
TEST_F(NetConnect, BothVersionsRefusedEndsWithTheRefusal) {
    TestServer server({3, 4});
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(net_connect_begin(address_of(server.port()).c_str(), record_outcome));
    ASSERT_TRUE(pump_until([] { return !net_connect_pending(); }));
    EXPECT_EQ(outcomes, std::vector<int>{0});
    EXPECT_STREQ(hud_alert.text, "Wrong protocol");
    EXPECT_EQ(server.versions(), (std::vector<uint32_t>{3, 4}));
}

TEST_F(NetConnect, RefusedVersionThreeFallsBackToFourAndSucceedsAfterOneSecond) {
    TestServer server({3});
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(net_connect_begin(address_of(server.port()).c_str(), record_outcome));
    // The refusal comes in the first second and runs the disconnect path,
    // but the screen stays with the connect.
    ASSERT_TRUE(pump_until([] { return status_version() == 4; }));
    EXPECT_STREQ(hud_alert.text, "Wrong protocol");
    EXPECT_FLOAT_EQ(hud_alert.duration, 10.0f);
    EXPECT_EQ(hud_active, &screen_before);
    ASSERT_TRUE(pump_until([&] { return net_connected && server.versions().size() == 2; }));
    EXPECT_TRUE(outcomes.empty());
    // Connected, but not yet past the second in which a refusal may come.
    window_clock_pin(100.99f);
    net_connect_update();
    EXPECT_TRUE(net_connect_pending());
    window_clock_pin(101.0f);
    net_connect_update();
    EXPECT_FALSE(net_connect_pending());
    EXPECT_TRUE(net_connected);
    EXPECT_EQ(outcomes, std::vector<int>{1});
    EXPECT_EQ(server.versions(), (std::vector<uint32_t>{3, 4}));
    // The second attempt speaks from another port: a refusal the server sends
    // again, late, cannot end it (which happened about once in forty runs on
    // a loaded machine).
    std::vector<int> ports = server.client_ports();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_NE(ports[0], ports[1]);

    // A connect started while connected leaves the server first, in order.
    SilentPort silent;
    ASSERT_TRUE(net_connect_begin(address_of(silent.port()).c_str(), record_outcome));
    EXPECT_FALSE(net_connected);
    EXPECT_EQ(status_version(), 3);
    // The refused version-3 connection was the first to end.
    EXPECT_TRUE(wait_for([&] { return server.disconnects() == 2; }));
}

// A frame longer than the whole wait (fonts made at start-up on a loaded
// machine) loses no answer that came in time: the request leaves when the
// attempt starts, and the next frame finds the answer.
TEST_F(NetConnect, AnswerThatCameDuringALongFrameIsTaken) {
    TestServer server({});
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(net_connect_begin(address_of(server.port()).c_str(), record_outcome));
    EXPECT_TRUE(wait_for([&] { return server.sent() > 0; })) << "the request did not leave before a frame";
    window_clock_pin(103.0f);
    net_connect_update();
    EXPECT_EQ(hud_alert.text[0], 0) << hud_alert.text;
    EXPECT_EQ(status_version(), 3);
    EXPECT_TRUE(net_connected);
    ASSERT_TRUE(pump_until([&] { return server.versions().size() == 1; }));
    window_clock_pin(104.0f);
    net_connect_update();
    EXPECT_EQ(outcomes, std::vector<int>{1});
    EXPECT_EQ(server.versions(), std::vector<uint32_t>{3});
}

TEST_F(NetConnect, CancelLeavesNothingConnected) {
    // While the server has not answered: the one peer of the host is free
    // again, so a new connect gets its request out.
    SilentPort silent;
    ASSERT_TRUE(net_connect_begin(address_of(silent.port()).c_str(), record_outcome));
    ASSERT_TRUE(pump_until([&] { return silent.drain() > 0; }));
    net_connect_cancel();
    EXPECT_FALSE(net_connect_pending());
    ASSERT_TRUE(net_connect_begin(address_of(silent.port()).c_str(), record_outcome));
    EXPECT_TRUE(net_connect_pending());
    EXPECT_EQ(status_version(), 3);
    net_connect_cancel();

    // After the server's answer, within the first second: the server is told.
    TestServer server({});
    ASSERT_TRUE(net_connect_begin(address_of(server.port()).c_str(), record_outcome));
    ASSERT_TRUE(pump_until([&] { return net_connected && server.versions().size() == 1; }));
    net_connect_cancel();
    EXPECT_FALSE(net_connected);
    EXPECT_FALSE(net_connect_pending());
    EXPECT_TRUE(wait_for([&] { return server.disconnects() == 1; }));
    EXPECT_TRUE(outcomes.empty());
}

// A host name is looked up off the frame: this look-up waits for the test.
std::atomic<bool> lookup_release;
std::atomic<bool> lookup_found;
bool held_lookup(const char* name, uint32_t* address_out) {
    // Gives up after 2 s, so a look-up run on the frame's thread only stalls it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while(!lookup_release && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if(!lookup_found || strcmp(name, "game.example") != 0)
        return false;
    *address_out = htonl(INADDR_LOOPBACK);
    return true;
}

TEST_F(NetConnect, HostNamesAreLookedUpWithoutHoldingTheFrame) {
    net_lookup = held_lookup;
    for(bool found : {true, false}) {
        SCOPED_TRACE(found);
        outcomes.clear();
        lookup_release = false;
        lookup_found = found;
        SilentPort silent;
        auto before = std::chrono::steady_clock::now();
        ASSERT_TRUE(net_connect_begin(address_of(silent.port(), "game.example").c_str(), record_outcome));
        for(int frame = 0; frame < 20; frame++)
            net_connect_update();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
        NetConnectStatus status;
        ASSERT_TRUE(net_connect_status(&status));
        EXPECT_TRUE(status.resolving);
        EXPECT_EQ(silent.drain(), 0);
        lookup_release = true;
        if(found) {
            ASSERT_TRUE(pump_until([&] { return silent.drain() > 0; }));
            EXPECT_EQ(status_version(), 3);
            net_connect_cancel();
        } else {
            ASSERT_TRUE(pump_until([] { return !net_connect_pending(); }));
            EXPECT_EQ(outcomes, std::vector<int>{0});
        }
    }
}

// Names without a dot are names too ("localhost", a machine on the LAN).
std::mutex looked_up_lock;
std::vector<std::string> looked_up;
bool loopback_lookup(const char* name, uint32_t* address_out) {
    std::lock_guard<std::mutex> hold(looked_up_lock);
    looked_up.push_back(name);
    if(strcmp(name, "gameserver") != 0)
        return false;
    *address_out = htonl(INADDR_LOOPBACK);
    return true;
}

TEST_F(NetConnect, NameWithoutADotIsLookedUpAndOneNotFoundSaysSo) {
    net_lookup = loopback_lookup;
    looked_up.clear();
    SilentPort silent;
    ASSERT_TRUE(net_connect_begin(address_of(silent.port(), "gameserver").c_str(), record_outcome));
    ASSERT_TRUE(pump_until([&] { return silent.drain() > 0; })); // the request reached 127.0.0.1
    net_connect_cancel();
    ASSERT_TRUE(net_connect_begin(address_of(silent.port(), "nowhere").c_str(), record_outcome));
    ASSERT_TRUE(pump_until([] { return !net_connect_pending(); }));
    EXPECT_EQ(outcomes, std::vector<int>{0});
    EXPECT_STREQ(hud_alert.text, "No such host name");
    std::lock_guard<std::mutex> hold(looked_up_lock);
    EXPECT_EQ(looked_up, (std::vector<std::string>{"gameserver", "nowhere"}));
    memset(&hud_alert, 0, sizeof(hud_alert));
}

TEST_F(NetConnect, AddressThatDoesNotParseStartsNothing) {
    EXPECT_FALSE(net_connect_begin("1.2.3.4", record_outcome));
    EXPECT_FALSE(net_connect_pending());
    EXPECT_TRUE(outcomes.empty());
}

// An ENet server on its own thread that accepts one client and then does one
// thing: floods it with numbered packets, falls silent (no more answers, not
// even acknowledgements) or disconnects with code 0.
class ActingServer {
public:
    enum Act { FLOOD, SILENCE, DISCONNECT };
    ActingServer(Act act, int count = 0) : act_(act), count_(count) {
        ENetAddress address = {};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = 0;
        host_ = enet_host_create(&address, 1, 1, 0, 0);
        if(host_)
            enet_host_compress_with_range_coder(host_);
        thread_ = std::thread([this] { run(); });
    }
    ~ActingServer() {
        stop_ = true;
        go_ = true;
        thread_.join();
        if(host_)
            enet_host_destroy(host_);
    }
    int port() const { return host_ ? host_->address.port : 0; }
    void go() { go_ = true; }

private:
    void run() {
        ENetPeer* peer = nullptr;
        while(!stop_ && host_) {
            ENetEvent event;
            while(enet_host_service(host_, &event, 2) > 0) {
                if(event.type == ENET_EVENT_TYPE_CONNECT)
                    peer = event.peer;
                else if(event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
            }
            if(!go_ || !peer)
                continue;
            if(act_ == SILENCE) {
                while(!stop_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return;
            }
            if(act_ == DISCONNECT) {
                enet_peer_disconnect(peer, 0);
            } else {
                for(int i = 0; i < count_; i++) {
                    uint8_t data[5] = {200};
                    memcpy(data + 1, &i, 4);
                    enet_peer_send(peer, 0, enet_packet_create(data, sizeof(data), ENET_PACKET_FLAG_RELIABLE));
                }
            }
            go_ = false;
            act_ = FLOOD;
            count_ = 0;
        }
    }
    Act act_;
    int count_;
    ENetHost* host_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> go_{false};
};

std::vector<int> flood_seen;
void slow_numbered_handler(const uint8_t* payload, int length) {
    int n = -1;
    if(length == 4)
        memcpy(&n, payload, 4);
    flood_seen.push_back(n);
    // 2 ms of work: the budget counts the thread's processor time.
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    double until = (double)t.tv_sec + (double)t.tv_nsec * 1e-9 + 0.002;
    do
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    while((double)t.tv_sec + (double)t.tv_nsec * 1e-9 < until);
}

class NetService : public NetConnect {
protected:
    void SetUp() override {
        NetConnect::SetUp();
        snprintf(settings.lan_broadcast, sizeof(settings.lan_broadcast), "127.0.0.1");
    }
    void TearDown() override {
        packet_handlers[200] = nullptr;
        NetConnect::TearDown();
    }
    // Connects and waits out the first second.
    void connect(const ActingServer& server) {
        ASSERT_NE(server.port(), 0);
        ASSERT_TRUE(net_connect_begin(address_of(server.port()).c_str(), record_outcome));
        ASSERT_TRUE(pump_until([] { return net_connected; }));
        window_clock_pin(102.0f);
        ASSERT_TRUE(pump_until([] { return !net_connect_pending(); }));
        ASSERT_TRUE(net_connected);
    }
    // Services until the connection is lost; false after the time.
    bool service_until_lost(double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while(std::chrono::steady_clock::now() < until) {
            if(!net_service())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// However many packets wait, one frame handles only what fits in its few
// milliseconds; the rest come in the next frames, in order, none lost.
TEST_F(NetService, FloodIsHandledAFewPacketsAFrameInOrder) {
    ActingServer server(ActingServer::FLOOD, 300);
    connect(server);
    flood_seen.clear();
    packet_handlers[200] = slow_numbered_handler;
    server.go();
    size_t most = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while(flood_seen.size() < 300 && std::chrono::steady_clock::now() < until) {
        size_t before = flood_seen.size();
        ASSERT_TRUE(net_service());
        most = std::max(most, flood_seen.size() - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(3)); // the rest of a frame
    }
    ASSERT_EQ(flood_seen.size(), 300u);
    for(int i = 0; i < 300; i++)
        ASSERT_EQ(flood_seen[(size_t)i], i);
    // 2 ms a packet against a 4 ms budget.
    EXPECT_LE(most, 3u);
}

int counted_packets = 0;
void counting_handler(const uint8_t*, int) {
    counted_packets++;
}

// Every received packet counts whole, its id byte included, in the current
// second of the traffic statistics.
TEST_F(NetService, ReceivedBytesCountInTheCurrentSecond) {
    ActingServer server(ActingServer::FLOOD, 10);
    connect(server);
    counted_packets = 0;
    packet_handlers[200] = counting_handler;
    ASSERT_TRUE(net_service()); // any roll of the pinned second happens here
    int32_t before = net_stats[0].incoming;
    server.go();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while(counted_packets < 10 && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(net_service());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(counted_packets, 10);
    EXPECT_EQ(net_stats[0].incoming - before, 10 * 5); // id 200 and a 4-byte number each
}

// The time-out is the setting's, measured on the clock from the last
// datagram, and the reason says so; the interruption before it is logged.
TEST_F(NetService, ServerThatFallsSilentIsATimeOut) {
    ActingServer server(ActingServer::SILENCE);
    int saved = settings.network_timeout;
    settings.network_timeout = 3;
    connect(server);
    // The client's clock runs with the real one from here.
    ASSERT_TRUE(net_service());
    LogCapture log;
    server.go();
    auto start = std::chrono::steady_clock::now();
    double took = 0.0;
    bool lost = false;
    while(!lost && took < 30.0) {
        took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        window_clock_pin(102.0f + (float)took);
        lost = !net_service();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    settings.network_timeout = saved;
    ASSERT_TRUE(lost);
    EXPECT_NE(log.text().find("reason: Timed out: no answer from the server for 3 s"), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Connection interrupted"), std::string::npos) << log.text();
    // The client's own clock, not ENet's, ended it.
    EXPECT_NE(log.text().find("No answer from the server for 3."), std::string::npos) << log.text();
    EXPECT_STREQ(hud_alert.text, "Timed out: no answer from the server for 3 s");
    // Three seconds after the last datagram (ENet's pings are answered twice a second).
    EXPECT_GE(took, 2.4);
    EXPECT_FALSE(net_connected);
}

TEST_F(NetService, DisconnectWithCodeZeroIsNoTimeOut) {
    ActingServer server(ActingServer::DISCONNECT);
    connect(server);
    LogCapture log;
    server.go();
    ASSERT_TRUE(service_until_lost(10.0));
    EXPECT_NE(log.text().find("server disconnected! reason: Unknown"), std::string::npos) << "[" << log.text() << "]";
}

// ENet gives up on a silent server after the same time-out (with the
// client's clock held, only ENet's own can end it), not after its default
// of 5 s or more.
TEST_F(NetService, EnetGivesUpAfterTheSameTimeOut) {
    ActingServer server(ActingServer::SILENCE);
    int saved = settings.network_timeout;
    settings.network_timeout = 2;
    window_clock_pin(100.0f);
    ASSERT_TRUE(net_connect_begin(address_of(server.port()).c_str(), record_outcome));
    ASSERT_TRUE(pump_until([] { return net_connected; }));
    window_clock_pin(101.5f);
    ASSERT_TRUE(pump_until([] { return !net_connect_pending(); }));
    ASSERT_TRUE(net_connected);
    server.go();
    auto start = std::chrono::steady_clock::now();
    LogCapture log;
    bool lost = service_until_lost(4.5);
    settings.network_timeout = saved;
    EXPECT_TRUE(lost);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    // Told apart from a disconnect by the server: nothing came for seconds.
    EXPECT_NE(log.text().find("reason: Timed out: no answer from the server for 2 s"), std::string::npos)
        << log.text();
}

// Leaving a server that has gone silent returns at once; the disconnect
// is finished, or given up after NET_CLOSE_WAIT, over the next frames.
TEST_F(NetService, LeavingASilentServerDoesNotHoldTheFrame) {
    ActingServer server(ActingServer::SILENCE);
    connect(server);
    server.go();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto before = std::chrono::steady_clock::now();
    net_disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_FALSE(net_connected);
    EXPECT_TRUE(net_closing());
    net_close_update();
    EXPECT_TRUE(net_closing());
    window_clock_pin(102.0f + NET_CLOSE_WAIT);
    net_close_update();
    EXPECT_FALSE(net_closing());
}

// A server that answers finishes the leave in a frame or two, and it is
// told in order.
TEST_F(NetService, LeavingAnAnsweringServerEndsWhenItAnswers) {
    ActingServer server(ActingServer::FLOOD, 0);
    connect(server);
    net_disconnect();
    EXPECT_TRUE(net_closing());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while(net_closing() && std::chrono::steady_clock::now() < until) {
        net_close_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(net_closing());
}

// Reads a position that is no number, as a handler of a packet the game can
// do without would.
void non_finite_handler(const uint8_t*, int) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    uint8_t point[12];
    for(int i = 0; i < 3; i++)
        memcpy(point + 4 * i, &nan, 4);
    PacketPosition p;
    packet_decode(point, sizeof(point), &p);
}

// Every dropped kind is warned about once a connection, not once a packet.
TEST_F(NetService, DroppedKindIsWarnedAboutOnce) {
    ActingServer server(ActingServer::FLOOD, 5);
    connect(server);
    counted_packets = 0;
    packet_handlers[200] = non_finite_handler;
    LogCapture log;
    unsigned before = packet_non_finite_drops;
    server.go();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while(packet_non_finite_drops - before < 5 && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(net_service());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(packet_non_finite_drops - before, 5u);
    std::string text = log.text();
    size_t first = text.find("WARN");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("is not a number, which is the server's fault"), std::string::npos) << text;
    EXPECT_EQ(text.find("WARN", first + 1), std::string::npos) << text;
}

void leaving_handler(const uint8_t*, int) {
    net_fail("Bad data");
}

// Unusable data from the server in the first second makes the client leave:
// that is no refusal of the protocol version, so version 4 is not tried.
TEST_F(NetService, LeavingInTheFirstSecondEndsTheConnect) {
    ActingServer server(ActingServer::FLOOD, 1);
    ASSERT_NE(server.port(), 0);
    packet_handlers[200] = leaving_handler;
    LogCapture log;
    ASSERT_TRUE(net_connect_begin(address_of(server.port()).c_str(), record_outcome));
    ASSERT_TRUE(pump_until([] { return net_connected; }));
    server.go();
    ASSERT_TRUE(pump_until([] { return !net_connect_pending(); }));
    EXPECT_FALSE(net_connected);
    EXPECT_EQ(outcomes, std::vector<int>{0});
    EXPECT_NE(log.text().find("left the server! reason: Bad data"), std::string::npos) << log.text();
}

} // namespace

namespace {

// What the player is told when the server ends the connection.
TEST(NetDisconnectReason, EachCodeHasItsText) {
    struct Case {
        uint32_t code;
        const char* text;
    } cases[] = {
        {1, "Banned"},           {2, "Connection limit"}, {3, "Wrong protocol"},
        {4, "Server full"},      {5, "Server shutdown"},  {10, "Kicked"},
        {20, "Invalid name"},    {0, "Unknown"},          {6, "Unknown"},
        {9, "Unknown"},          {11, "Unknown"},         {19, "Unknown"},
        {21, "Unknown"},         {0xFFFFFFFFu, "Unknown"},
    };
    net_set_custom_reason("");
    for(const Case& c : cases)
        EXPECT_STREQ(net_disconnect_reason(c.code), c.text) << c.code;
    // The server's own text replaces every one of them until cleared.
    net_set_custom_reason("Griefing");
    for(const Case& c : cases)
        EXPECT_STREQ(net_disconnect_reason(c.code), "Griefing") << c.code;
    net_set_custom_reason("");
    EXPECT_STREQ(net_disconnect_reason(4), "Server full");
}

} // namespace
