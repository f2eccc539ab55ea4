// test_impair_proxy.cpp -- the impairment proxy between a loopback echo peer and a client socket
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "impair_proxy.h"

namespace {

// Port 0 in the zeroed address lets the kernel pick a free port, so tests need no fixed number;
// getsockname then reads the choice back. The caller owns the descriptor and closes it.
int loopback_socket(int* port_out) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (const sockaddr*)&a, sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(s, (sockaddr*)&a, &n);
    if(port_out)
        *port_out = ntohs(a.sin_port);
    return s;
}

// Echoes every datagram back to its sender and counts them.
struct Echo {
    int socket = -1;
    int port = 0;
    std::atomic<int> seen{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    Echo() {
        socket = loopback_socket(&port);
        // Started last, since the lambda reads socket through this; the object must stay where it
        // was built while the thread runs.
        thread = std::thread([this] {
            while(!stop) {
                pollfd f = {socket, POLLIN, 0};
                // The 10 ms timeout bounds how long the loop goes without checking stop. Without
                // it, the join in the destructor would hang once traffic ends.
                if(poll(&f, 1, 10) <= 0)
                    continue;
                unsigned char b[2048];
                sockaddr_in from{};
                socklen_t n = sizeof(from);
                ssize_t got = recvfrom(socket, b, sizeof(b), 0, (sockaddr*)&from, &n);
                if(got < 0)
                    continue;
                seen++;
                sendto(socket, b, (size_t)got, 0, (const sockaddr*)&from, n);
            }
        });
    }
    ~Echo() {
        // Stop, join, then close: closing first would leave the thread polling a descriptor that
        // is gone or already reused.
        stop = true;
        thread.join();
        close(socket);
    }
};

struct Peer {
    int socket;
    sockaddr_in proxy{};
    explicit Peer(int proxy_port) {
        socket = loopback_socket(nullptr);
        proxy.sin_family = AF_INET;
        proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        proxy.sin_port = htons((uint16_t)proxy_port);
    }
    ~Peer() { close(socket); }
    void send_number(int n) {
        sendto(socket, &n, sizeof(n), 0, (const sockaddr*)&proxy, sizeof(proxy));
    }
    // Every number that comes back within timeout seconds of quiet.
    std::vector<int> receive(double quiet) {
        std::vector<int> got;
        receive_into(&got, quiet);
        return got;
    }
    // Takes what has come until quiet seconds pass without a datagram.
    void receive_into(std::vector<int>* got, double quiet) {
        pollfd f = {socket, POLLIN, 0};
        // The wait restarts after each datagram, so quiet is a gap, not a total: 1.0 returns one
        // second after the last arrival, while 0.0 takes what is already queued and returns at
        // once.
        while(poll(&f, 1, (int)(quiet * 1000)) > 0) {
            int n;
            if(recv(socket, &n, sizeof(n), 0) == (ssize_t)sizeof(n))
                got->push_back(n);
        }
    }
};

// Sends 0 to count - 1 through a fresh proxy and returns the echoes in arrival order, so losses,
// copies and reordering all show in the list. The echo comes first because the proxy needs its
// port.
std::vector<int> run(const ImpairDirection& up, const ImpairDirection& down, unsigned seed, int count) {
    Echo echo;
    ImpairProxy* proxy = impair_proxy_start(echo.port, up, down, seed);
    EXPECT_NE(proxy, nullptr);
    Peer peer(impair_proxy_port(proxy));
    // Paced, so no socket buffer on the way overflows: only the proxy drops.
    // What comes back is read as it comes: hundreds of echoes left waiting
    // could fill the socket's buffer on a loaded machine and lose some.
    std::vector<int> got;
    for(int i = 0; i < count; i++) {
        peer.send_number(i);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        peer.receive_into(&got, 0.0);
    }
    // The last echoes may still be held in the proxy, so this gap must exceed the longest delay a
    // caller sets, such as the 100 ms of the reorder test.
    peer.receive_into(&got, 1.0);
    impair_proxy_stop(proxy);
    return got;
}

} // namespace

TEST(ImpairProxy, PlainLinkForwardsEveryDatagramBothWaysInOrder) {
    std::vector<int> got = run({}, {}, 1, 50);
    ASSERT_EQ(got.size(), 50u);
    for(int i = 0; i < 50; i++)
        EXPECT_EQ(got[(size_t)i], i);
}

TEST(ImpairProxy, DelayHoldsEachDirection) {
    Echo echo;
    ImpairDirection up, down;
    up.delay_ms = 150;
    down.delay_ms = 100;
    ImpairProxy* proxy = impair_proxy_start(echo.port, up, down, 1);
    ASSERT_NE(proxy, nullptr);
    Peer peer(impair_proxy_port(proxy));
    auto start = std::chrono::steady_clock::now();
    peer.send_number(7);
    std::vector<int> got = peer.receive(1.0);
    // receive returns a full second after the last arrival, so that second is subtracted. The
    // round trip should take 150 + 100 = 250 ms; the bound below leaves 5 ms for timer rounding.
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - 1.0;
    impair_proxy_stop(proxy);
    ASSERT_EQ(got, std::vector<int>{7});
    EXPECT_GE(took, 0.245);
}

TEST(ImpairProxy, LossDropsItsShareAndTheSameSeedDropsTheSameDatagrams) {
    ImpairDirection lossy;
    lossy.loss = 0.3;
    std::vector<int> a = run(lossy, {}, 42, 400);
    std::vector<int> b = run(lossy, {}, 42, 400);
    std::vector<int> c = run(lossy, {}, 43, 400);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // With 30% loss on the way up, about 400 x 0.7 = 280 numbers return; the bounds leave 50
    // either side.
    EXPECT_GT(a.size(), 230u);
    EXPECT_LT(a.size(), 330u);
    ImpairDirection dead;
    dead.loss = 1.0;
    EXPECT_TRUE(run({}, dead, 1, 20).empty());
}

TEST(ImpairProxy, DuplicateSendsTwoCopies) {
    ImpairDirection twice;
    twice.duplicate = 1.0;
    std::vector<int> got = run({}, twice, 1, 10);
    EXPECT_EQ(got.size(), 20u);
}

TEST(ImpairProxy, ReorderHoldsSomeBackBehindLaterOnes) {
    ImpairDirection shuffle;
    shuffle.reorder = 0.3;
    shuffle.reorder_extra_ms = 100;
    std::vector<int> got = run({}, shuffle, 5, 60);
    ASSERT_EQ(got.size(), 60u);
    // Held-back datagrams arrive after some that were sent later.
    int late = 0, newest = -1;
    for(int n : got) {
        // Counts a number that arrives after a larger one: 0 2 1 3 gives one late. About 60 x 0.3
        // = 18 are held back, but one with nothing sent after it to overtake it isn't counted.
        late += n < newest;
        newest = std::max(newest, n);
    }
    EXPECT_GT(late, 8);
    EXPECT_LT(late, 30);
}

TEST(ImpairProxy, StallDropsEverythingForItsTimeThenForwardsAgain) {
    Echo echo;
    ImpairDirection down;
    down.delay_ms = 50;
    ImpairProxy* proxy = impair_proxy_start(echo.port, {}, down, 1);
    ASSERT_NE(proxy, nullptr);
    Peer peer(impair_proxy_port(proxy));
    // The echo of this one is in flight when the stall begins: lost too.
    peer.send_number(1);
    impair_proxy_stall(proxy, 400);
    peer.send_number(2);
    EXPECT_TRUE(peer.receive(0.2).empty());
    // The 0.2 s of quiet plus this 0.3 s outlast the 400 ms stall, so number 3 is sent after it
    // ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    peer.send_number(3);
    EXPECT_EQ(peer.receive(0.3), std::vector<int>{3});
    ImpairCounts counts;
    impair_proxy_counts(proxy, &counts);
    impair_proxy_stop(proxy);
    EXPECT_EQ(counts.received[0], 3);
    // Number 1 may be lost on either leg, depending on how far it got when the stall began, so
    // only the sum is fixed.
    EXPECT_EQ(counts.dropped[0] + counts.dropped[1], 2);
}
