// test_ping.cpp -- direct pings, retries and local discovery against loopback responders
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "main.h"
#include "ping.h"
#include "test_support.h"

namespace {

// What a responder sends back to each datagram it gets.
// lan_and_strangers: the local server's answer, and before it the same from
// sockets on other ports of the same address (anyone on the network can).
enum class Reply { hi, hi_and_more, nothing, lan_json, lan_garbage, lan_and_strangers };

// A datagram server on 127.0.0.1 run by a thread of the test.
class Responder {
public:
    // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
    // back; several responders can then live side by side in one test. The thread starts last,
    // when fd_ and port_ are set and the receive timeout is in force.
    explicit Responder(Reply reply) : reply_(reply) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, (sockaddr*)&address, sizeof(address));
        socklen_t size = sizeof(address);
        getsockname(fd_, (sockaddr*)&address, &size);
        port_ = ntohs(address.sin_port);
        // 20000 microseconds, so recvfrom returns at least every 20 ms and serve() looks at stop_
        // again. Without the timeout the join in the destructor would wait for a datagram that may
        // never come.
        timeval wait = {0, 20000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: flag, join, then close. Closing first would take the descriptor away from
    // a recvfrom still using it.
    ~Responder() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    // Returns a copy made under the lock, so a test can index and compare it while serve() goes on
    // appending. Two calls may give different snapshots.
    std::vector<std::string> received() {
        std::lock_guard<std::mutex> hold(lock_);
        return received_;
    }

private:
    void serve() {
        char buffer[600];
        while(!stop_) {
            sockaddr_in from = {};
            socklen_t size = sizeof(from);
            ssize_t n = recvfrom(fd_, buffer, sizeof(buffer), 0, (sockaddr*)&from, &size);
            // A timeout and an error both end here and lead back to the stop_ test. An empty
            // datagram gives 0, not -1, and is recorded like the others.
            if(n < 0)
                continue;
            {
                // Recorded before the answer goes out: once a client has its answer, received()
                // already holds the question. The lock is released before the sending, which
                // doesn't need it.
                std::lock_guard<std::mutex> hold(lock_);
                // The length is passed explicitly because the buffer has no terminator. A 0 byte
                // sent by the client would therefore be kept as a sixth character and fail the
                // comparison with "HELLO".
                received_.emplace_back(buffer, (size_t)n);
            }
            std::string answer;
            switch(reply_) {
            case Reply::hi: answer = "HI"; break;
            case Reply::hi_and_more: answer = "HI!"; break;
            // Leaves the answer empty, which skips the send below; the datagram is still recorded.
            case Reply::nothing: break;
            case Reply::lan_json:
                // Identifier and country are values the client must replace: the test that reads
                // this reply expects an identifier built from the sender's address, and "LAN"
                // instead of "US".
                answer = R"({"name":"Basement Box","game_mode":"ctf","map":"hallway",)"
                         R"("players_current":3,"players_max":16,"identifier":"oxa://1.2.3.4:1",)"
                         R"("country":"US"})";
                break;
            case Reply::lan_garbage: answer = "{\"name\": "; break;
            case Reply::lan_and_strangers:
                for(int i = 0; i < 5; i++) {
                    // This socket is never bound, so the first sendto gives it a port of the
                    // kernel's choice, which can't be port_ while fd_ holds that. The strangers
                    // send before the real answer, so a client that simply took the first reply
                    // would report one of them.
                    int stranger = socket(AF_INET, SOCK_DGRAM, 0);
                    std::string text = "{\"name\":\"Stranger " + std::to_string(i) + "\"}";
                    sendto(stranger, text.data(), text.size(), 0, (sockaddr*)&from, size);
                    close(stranger);
                }
                answer = R"({"name":"Basement Box"})";
                break;
            }
            if(!answer.empty())
                sendto(fd_, answer.data(), answer.size(), 0, (sockaddr*)&from, size);
        }
    }

    Reply reply_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the test's thread writes it while serve() reads it, outside lock_.
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> received_;
    std::thread thread_;
};

// What the callbacks saw, from the ping thread.
struct Heard {
    // Guards the two vectors. The counter below is atomic instead, so wait_finished can poll it
    // without taking the lock.
    std::mutex lock;
    std::vector<ServerEntry> local;
    std::vector<std::pair<std::string, float>> direct;
    std::atomic<int> finished{0};
} heard;

// Only counts up, and SetUp sets it back to 0. A test with two runs therefore waits for the total,
// 1 and then 2.
void on_finished() {
    heard.finished++;
}

// An entry means a local server's reply, and is copied into the list; without one it is the result
// of a direct ping. Since the callback takes heard.lock, a test must not hold that lock while it
// waits for a run to finish, or both would wait for each other.
void on_result(const ServerEntry* entry, float seconds, const char* identifier) {
    std::lock_guard<std::mutex> hold(heard.lock);
    if(entry)
        heard.local.push_back(*entry);
    else
        heard.direct.emplace_back(identifier, seconds);
}

// Polls every 2 ms and compares once more after the loop, so a count reached during the last sleep
// still passes. The steady clock keeps the limit right when the system time is changed.
bool wait_finished(int count, double limit) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    while(heard.finished < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return heard.finished >= count;
}

class Ping : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are global, so the whole struct is kept here and put back in TearDown,
        // after the ping threads were stopped.
        kept_ = settings;
        // Discovery stays on this machine in every test.
        snprintf(settings.lan_broadcast, sizeof(settings.lan_broadcast), "127.0.0.1");
        {
            std::lock_guard<std::mutex> hold(heard.lock);
            heard.local.clear();
            heard.direct.clear();
        }
        heard.finished = 0;
        // A failure here skips the test body, but TearDown still runs and puts the settings back.
        ASSERT_TRUE(ping_init());
        ping_set_retry_interval(2.0f);
        // The first port lies above the last, which makes the range empty.
        ping_set_lan_ports(1, 0); // no discovery unless a test asks for it
    }
    void TearDown() override {
        ping_stop();
        ping_set_retry_interval(2.0f);
        ping_set_lan_ports(PING_LAN_PORT_FIRST, PING_LAN_PORT_LAST);
        settings = kept_;
    }
    Settings kept_;
};

TEST_F(Ping, AnswerHiReportsTheTimeForTheIdentifier) {
    Responder server(Reply::hi);
    ping_start("127.0.0.1", server.port(), "oxa://127.0.0.1:1");
    // The record counts from ping_start on, before any thread runs.
    EXPECT_EQ(ping_outstanding(), 1);
    ping_run(on_finished, on_result);
    ASSERT_TRUE(wait_finished(1, 5.0));
    EXPECT_EQ(ping_outstanding(), 0);
    std::lock_guard<std::mutex> hold(heard.lock);
    ASSERT_EQ(heard.direct.size(), 1u);
    EXPECT_EQ(heard.direct[0].first, "oxa://127.0.0.1:1");
    EXPECT_GE(heard.direct[0].second, 0.0f);
    EXPECT_LT(heard.direct[0].second, 1.0f);
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0], "HELLO"); // five bytes, no terminating 0
}

// The good server shows that the run itself works, so the missing result belongs to "HI!" alone:
// an answer that merely begins with "HI" isn't enough. With 2 s between retries, a server that was
// still being retried would also outlast the 5 s limit.
TEST_F(Ping, AnswerHiWithMoreBytesDropsTheServerWithoutResult) {
    Responder server(Reply::hi_and_more);
    Responder good(Reply::hi);
    ping_start("127.0.0.1", server.port(), "oxa://127.0.0.1:2");
    ping_start("127.0.0.1", good.port(), "oxa://127.0.0.1:3");
    ping_run(on_finished, on_result);
    ASSERT_TRUE(wait_finished(1, 5.0));
    std::lock_guard<std::mutex> hold(heard.lock);
    ASSERT_EQ(heard.direct.size(), 1u);
    EXPECT_EQ(heard.direct[0].first, "oxa://127.0.0.1:3");
    EXPECT_EQ(server.received().size(), 1u); // never asked again
}

// One first "HELLO" and three retries make four datagrams, with one log line per retry. The
// interval is cut to 0.05 s because four rounds of the usual 2 s would take 8 s, longer than the
// wait below.
TEST_F(Ping, SilentServerIsAskedThreeMoreTimesThenDropped) {
    LogCapture log;
    ping_set_retry_interval(0.05f);
    Responder server(Reply::nothing);
    ping_start("127.0.0.1", server.port(), "oxa://127.0.0.1:4");
    ping_run(on_finished, on_result);
    ASSERT_TRUE(wait_finished(1, 5.0));
    EXPECT_EQ(ping_outstanding(), 0);
    {
        std::lock_guard<std::mutex> hold(heard.lock);
        EXPECT_TRUE(heard.direct.empty());
    }
    // The end of the ping thread says nothing about the responder's thread, which may still have
    // to pick up the last datagram.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> got = server.received();
    EXPECT_EQ(got.size(), 4u);
    for(const std::string& d : got)
        EXPECT_EQ(d, "HELLO");
    EXPECT_EQ(count_of(log.text(), "Ping timeout on some server(s), retrying"), 3);
    EXPECT_EQ(count_of(log.text(), "Ping thread stopped"), 1);
}

TEST_F(Ping, LocalServerIsReportedWithItsAddressAndTheTimeSinceDiscovery) {
    // A port of its own, so tests running side by side never hear each other.
    Responder local(Reply::lan_json);
    // First and last port are the same, so exactly one port is asked. It has to be set before
    // ping_run starts the discovery.
    ping_set_lan_ports(local.port(), local.port());
    // A silent server keeps the thread listening long enough.
    ping_set_retry_interval(0.1f);
    Responder silent(Reply::nothing);
    ping_start("127.0.0.1", silent.port(), "oxa://127.0.0.1:5");
    ping_run(on_finished, on_result);
    ASSERT_TRUE(wait_finished(1, 5.0));
    ASSERT_FALSE(local.received().empty());
    EXPECT_EQ(local.received()[0], "HELLOLAN");
    std::lock_guard<std::mutex> hold(heard.lock);
    ASSERT_EQ(heard.local.size(), 1u);
    const ServerEntry& e = heard.local[0];
    EXPECT_STREQ(e.name, "Basement Box");
    EXPECT_STREQ(e.game_mode, "ctf");
    EXPECT_STREQ(e.map, "hallway");
    EXPECT_EQ(e.players_current, 3);
    EXPECT_EQ(e.players_max, 16);
    EXPECT_STREQ(e.country, "LAN");
    // 127.0.0.1 with its bytes read as a little-endian number.
    EXPECT_EQ(std::string(e.identifier), "oxa://16777343:" + std::to_string(local.port()));
    // Entries carry whole milliseconds, unlike the seconds of a direct result, so the upper limit
    // is one second.
    EXPECT_GE(e.ping, 0);
    EXPECT_LT(e.ping, 1000);
}

TEST_F(Ping, UnreadableLocalReplyGivesNoEntry) {
    Responder local(Reply::lan_garbage);
    ping_set_lan_ports(local.port(), local.port());
    ping_set_retry_interval(0.1f);
    Responder silent(Reply::nothing);
    ping_start("127.0.0.1", silent.port(), "oxa://127.0.0.1:6");
    ping_run(on_finished, on_result);
    ASSERT_TRUE(wait_finished(1, 5.0));
    // Shows that the question did arrive. Without this check an empty list could also mean that no
    // discovery took place.
    EXPECT_FALSE(local.received().empty());
    std::lock_guard<std::mutex> hold(heard.lock);
    EXPECT_TRUE(heard.local.empty());
}

TEST_F(Ping, ClearEndsARunningThreadAndStopJoinsIt) {
    Responder silent(Reply::nothing);
    ping_start("127.0.0.1", silent.port(), "oxa://127.0.0.1:7");
    ping_run(on_finished, on_result);
    // Far shorter than the 2 s retry interval, so the thread must still be waiting for the silent
    // server when the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(heard.finished, 0);
    ping_clear();
    // Ending through ping_clear does call on_finished, unlike ping_stop further down, which leaves
    // the count at 1.
    ASSERT_TRUE(wait_finished(1, 2.0));

    // A thread still waiting for answers ends with ping_stop, without a callback.
    ping_start("127.0.0.1", silent.port(), "oxa://127.0.0.1:8");
    ping_run(on_finished, on_result);
    auto start = std::chrono::steady_clock::now();
    ping_stop();
    // Below the 2 s retry interval: the stop has to wake the waiting thread, not sit the interval
    // out.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_EQ(heard.finished, 1);
    ping_start("127.0.0.1", silent.port(), "oxa://127.0.0.1:9"); // after the stop: nothing happens
    EXPECT_EQ(ping_outstanding(), 0);
}

TEST_F(Ping, TwoThreadsShareTheRecords) {
    Responder a(Reply::hi), b(Reply::hi);
    ping_start("127.0.0.1", a.port(), "a");
    ping_run(on_finished, on_result);
    ping_start("127.0.0.1", b.port(), "b");
    ping_run(on_finished, on_result);
    // Waits for one finish only, then for the records to run out: the two results are what counts
    // here, whichever thread delivers them.
    ASSERT_TRUE(wait_finished(1, 5.0));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while(ping_outstanding() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A count of 0 outstanding doesn't tell whether the last callback has returned, so it gets a
    // moment before the results are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> hold(heard.lock);
    EXPECT_EQ(heard.direct.size(), 2u);
}

// A name service the test controls: every name but "missing.test" is
// 127.0.0.1 once the test lets the look-up go on (or after 5 s).
std::atomic<bool> lookup_may_answer{false};
std::atomic<int> lookups_started{0};
// Counts itself before it blocks, so a test can tell that a look-up has begun while it is still
// held back. The 5 s limit lets a failed test end instead of hanging. "missing.test" waits like
// the others, then fails and leaves the address unwritten.
bool slow_resolver(const char* host, uint32_t* address) {
    lookups_started++;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while(!lookup_may_answer && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if(!strcmp(host, "missing.test"))
        return false;
    *address = htonl(INADDR_LOOPBACK);
    return true;
}

class PingLookup : public Ping {
protected:
    void SetUp() override {
        Ping::SetUp();
        // Both are reset before slow_resolver is installed, so it can't start with the values an
        // earlier test left.
        lookup_may_answer = false;
        lookups_started = 0;
        ping_set_resolver(slow_resolver);
    }
    void TearDown() override {
        // Releases a look-up still held back; otherwise the ping_stop in Ping::TearDown could wait
        // up to 5 s for its thread. The resolver is taken out last, when no ping thread can be
        // inside it.
        lookup_may_answer = true;
        Ping::TearDown();
        ping_set_resolver(nullptr);
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(PingLookup, NameIsLookedUpByThePingThreadNotTheCaller) {
    Responder named(Reply::hi), numeric(Reply::hi);
    auto start = std::chrono::steady_clock::now();
    ping_start("slow.test", named.port(), "oxa://slow.test:1");
    // The look-up is held back at this point, so a ping_start that resolved the name itself would
    // take the full 5 s and fail this limit.
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_EQ(lookups_started, 0); // nobody looks it up before a thread runs
    EXPECT_EQ(ping_outstanding(), 1);
    ping_run(on_finished, on_result);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while(lookups_started == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(lookups_started, 1);
    // While the thread waits for the name service the game thread's calls
    // come back at once, and nothing went to the named server yet.
    start = std::chrono::steady_clock::now();
    ping_start("127.0.0.1", numeric.port(), "oxa://127.0.0.1:2");
    EXPECT_EQ(ping_outstanding(), 2);
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_TRUE(named.received().empty());
    lookup_may_answer = true;
    ASSERT_TRUE(wait_finished(1, 5.0));
    std::lock_guard<std::mutex> hold(heard.lock);
    ASSERT_EQ(heard.direct.size(), 2u);
    // The two answers may arrive in either order, so the identifiers are sorted before the
    // comparison.
    std::vector<std::string> answered = {heard.direct[0].first, heard.direct[1].first};
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<std::string>{"oxa://127.0.0.1:2", "oxa://slow.test:1"}));
    // The answer time counts from the "HELLO", not from the look-up.
    for(const auto& d : heard.direct) {
        if(d.first == "oxa://slow.test:1") {
            EXPECT_LT(d.second, 0.5f);
        }
    }
    EXPECT_EQ(named.received(), (std::vector<std::string>{"HELLO"}));
}

TEST_F(PingLookup, NameNotFoundDropsItsRecord) {
    LogCapture log;
    // Lets the resolver return at once. The port given below doesn't matter, since the name fails
    // before anything could be sent to it.
    lookup_may_answer = true;
    ping_start("missing.test", 1, "oxa://missing.test:1");
    ping_run(on_finished, on_result);
    ASSERT_TRUE(wait_finished(1, 5.0));
    EXPECT_EQ(ping_outstanding(), 0);
    EXPECT_NE(log.text().find("Could not look up the game server missing.test to ping it"), std::string::npos);
    std::lock_guard<std::mutex> hold(heard.lock);
    EXPECT_TRUE(heard.direct.empty());
}

// The real name service, with a name the hosts file answers.
TEST_F(Ping, LocalhostIsLookedUpAndPinged) {
    Responder server(Reply::hi);
    ping_start("localhost", server.port(), "oxa://localhost:1");
    ping_run(on_finished, on_result);
    ASSERT_TRUE(wait_finished(1, 5.0));
    std::lock_guard<std::mutex> hold(heard.lock);
    ASSERT_EQ(heard.direct.size(), 1u);
    EXPECT_EQ(heard.direct[0].first, "oxa://localhost:1");
    EXPECT_EQ(server.received(), (std::vector<std::string>{"HELLO"}));
}

TEST_F(Ping, DiscoveryListensAWhileWithoutListedServers) {
    // Nothing listed: the thread still hears a local server that answers.
    Responder local(Reply::lan_json);
    ping_set_lan_ports(local.port(), local.port());
    ping_run(on_finished, on_result);
    ASSERT_TRUE(wait_finished(1, 5.0));
    std::lock_guard<std::mutex> hold(heard.lock);
    ASSERT_EQ(heard.local.size(), 1u);
    EXPECT_STREQ(heard.local[0].name, "Basement Box");
}

TEST_F(Ping, OnlyTheAskedPortsAnswerTheDiscovery) {
    Responder local(Reply::lan_and_strangers);
    ping_set_lan_ports(local.port(), local.port());
    ping_run(on_finished, on_result);
    ASSERT_TRUE(wait_finished(1, 5.0));
    std::lock_guard<std::mutex> hold(heard.lock);
    // Six replies reach the client, five of them from ports it never asked. All carry a readable
    // name, so only the sender's port tells them apart.
    ASSERT_EQ(heard.local.size(), 1u);
    EXPECT_STREQ(heard.local[0].name, "Basement Box");
}

TEST_F(Ping, EnvironmentPointsDiscoveryAtOtherPortsOrNone) {
    Responder local(Reply::lan_json);
    ping_stop(); // the ports are read when the sockets are made
    // The variable takes a range as "first-last"; for port 40000 this makes "40000-40000". It has
    // to win over the empty range that SetUp passed to ping_set_lan_ports.
    std::string ports = std::to_string(local.port()) + "-" + std::to_string(local.port());
    setenv("GRELMARK_LAN_PORTS", ports.c_str(), 1);
    ASSERT_TRUE(ping_init());
    ping_run(on_finished, on_result);
    ASSERT_TRUE(wait_finished(1, 5.0));
    {
        std::lock_guard<std::mutex> hold(heard.lock);
        ASSERT_EQ(heard.local.size(), 1u);
        // Emptied so that the check at the end sees only what the second run adds.
        heard.local.clear();
    }
    ping_stop();
    setenv("GRELMARK_LAN_PORTS", "none", 1);
    ASSERT_TRUE(ping_init());
    // Already removed here, as ping_init has read it; a later test must not inherit it.
    unsetenv("GRELMARK_LAN_PORTS");
    // The responder still holds the question from the first run, so the second run is judged by
    // this count not growing.
    size_t asked = local.received().size();
    ping_run(on_finished, on_result);
    ASSERT_TRUE(wait_finished(2, 5.0));
    EXPECT_EQ(local.received().size(), asked);
    std::lock_guard<std::mutex> hold(heard.lock);
    EXPECT_TRUE(heard.local.empty());
}

TEST(PingJson, EntryFieldsAreCheckedAndCut) {
    struct Case {
        const char* json;
        int players_current;
        int players_max;
        const char* name;
        const char* map;
        const char* game_mode;
        const char* identifier;
        const char* country;
    };
    // Fractions are cut towards zero, 3.9 to 3, and numbers outside the int range stop at its
    // ends: 1e300 and 2^64 - 1 both give 2147483647. The long texts keep 31, 20, 7 and 3
    // characters, in the order name, map, game mode, country.
    const Case cases[] = {
        {R"({"players_current":5,"players_max":32,"name":"A","map":"m","game_mode":"tc",)"
         R"("identifier":"oxa://1.2.3.4:32887","country":"DE"})",
         5, 32, "A", "m", "tc", "oxa://1.2.3.4:32887", "DE"},
        // Wrong types leave the fields alone.
        {R"({"players_current":"5","players_max":null,"name":7,"map":[],"game_mode":{},"country":1})", 0, 0, "",
         "", "", "", ""},
        // Numbers of any size and kind become ints.
        {R"({"players_current":3.9,"players_max":1e300})", 3, 2147483647, "", "", "", "", ""},
        {R"({"players_current":-1e300,"players_max":18446744073709551615})", -2147483647 - 1, 2147483647, "", "",
         "", "", ""},
        {R"({"players_current":-7,"players_max":-9223372036854775808})", -7, -2147483647 - 1, "", "", "", "",
         ""},
        // Long texts are cut to their fields.
        {R"({"name":"0123456789012345678901234567890123456789","map":"abcdefghijklmnopqrstuvwxyz",)"
         R"("game_mode":"babel_ctf_plus","country":"LANX"})",
         0, 0, "0123456789012345678901234567890", "abcdefghijklmnopqrst", "babel_c", "", "LAN"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // With exceptions turned off, bad JSON comes back as a discarded value. The check after it
        // catches a mistake in the table itself, before the entry is judged.
        nlohmann::json object = nlohmann::json::parse(c.json, nullptr, false);
        ASSERT_FALSE(object.is_discarded());
        // Zeroed first, so a field that was left alone shows up as 0 or an empty text.
        ServerEntry e = {};
        ping_entry_from_json(object, &e);
        EXPECT_EQ(e.players_current, c.players_current);
        EXPECT_EQ(e.players_max, c.players_max);
        EXPECT_STREQ(e.name, c.name);
        EXPECT_STREQ(e.map, c.map);
        EXPECT_STREQ(e.game_mode, c.game_mode);
        EXPECT_STREQ(e.identifier, c.identifier);
        EXPECT_STREQ(e.country, c.country);
    }
}

TEST(PingJson, LocalReplyMustBeAnObject) {
    ServerEntry e;
    // "[1]", the quoted text and 42 are valid JSON but not objects; the other three don't parse at
    // all.
    for(const char* reply : {"", "[1]", "\"text\"", "{\"name\":", "HI", "42"})
        EXPECT_FALSE(ping_lan_entry(reply, strlen(reply), 0, 0, 0.0f, &e)) << reply;
    // An address above 2^31 keeps its digits (no sign).
    const char* reply = "{}";
    // An object without any fields is enough. 0xC80A000A is 3356098570, which would print as
    // -938868726 if it passed through a signed int. The time of 0.0104 s is 10.4 ms and is rounded
    // up to 11.
    ASSERT_TRUE(ping_lan_entry(reply, 2, 0xC80A000Au, 32887, 0.0104f, &e));
    EXPECT_STREQ(e.identifier, "oxa://3356098570:32887");
    EXPECT_EQ(e.ping, 11);
    EXPECT_STREQ(e.country, "LAN");
}

} // namespace
