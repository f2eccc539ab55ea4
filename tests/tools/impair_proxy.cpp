// impair_proxy.cpp -- UDP impairment proxy for tests and benches; binds 127.0.0.1 only
#include "impair_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

using ProxyClock = std::chrono::steady_clock;

// An IPv4 UDP payload is at most 65507 bytes, so a buffer of this size never cuts a datagram
// short.
enum { PROXY_SESSIONS_MAX = 16, PROXY_DATAGRAM_MAX = 65536 };
// These values index the two-element arrays of settings, generators and counts, so they must stay
// 0 and 1.
enum { TO_SERVER = 0, TO_CLIENT = 1 };

// One client address seen on the listening socket, with the socket that
// speaks for it to the server.
struct ProxySession {
    sockaddr_in client;
    int upstream; // connected to the server
};

struct ProxyDatagram {
    ProxyClock::time_point due;
    uint64_t order; // ties keep arrival order
    int direction;
    // An index rather than a pointer, since the sessions vector may move its elements when it
    // grows.
    int session;
    std::vector<uint8_t> bytes;
    // Used through std::greater, this turns the priority queue into one with the earliest due time
    // on top. Of two datagrams due at the same instant, the one with the lower order leaves first.
    bool operator>(const ProxyDatagram& other) const {
        return due != other.due ? due > other.due : order > other.order;
    }
};

// State shared by the caller's threads and the proxy thread. The sockets, port, server address and
// seeds are set before the thread starts; after that, callers go through lock or stop, and the
// queue, sessions and generators need no lock because only the proxy thread uses them until it is
// joined.
struct ImpairProxy {
    int listen_socket = -1;
    int port = 0;
    sockaddr_in server{};
    std::thread thread;
    std::atomic<bool> stop{false};

    std::mutex lock; // guards the settings, the stall and the counts
    ImpairDirection direction[2];
    // Starts at the clock's epoch, which has passed, so no stall is in force until one is asked
    // for.
    ProxyClock::time_point stall_until;
    ImpairCounts counts{};

    // Thread's own.
    // One generator per direction: the fates of one direction's datagrams
    // do not hang on how the two directions interleave.
    std::mt19937_64 random[2];
    uint64_t order = 0;
    std::vector<ProxySession> sessions;
    std::priority_queue<ProxyDatagram, std::vector<ProxyDatagram>, std::greater<ProxyDatagram>> queue;
};

// The result lies in [0, 1), so with the "<" tests in proxy_take a probability of 0 never hits and
// 1 always does.
static double proxy_uniform(ImpairProxy* p, int direction) {
    return std::uniform_real_distribution<double>(0.0, 1.0)(p->random[direction]);
}

// The member pointer selects which pair of counts to raise. It takes the lock itself, so calling
// it with the lock held would deadlock.
static void proxy_count(ImpairProxy* p, long (ImpairCounts::*field)[2], int direction) {
    std::lock_guard<std::mutex> guard(p->lock);
    (p->counts.*field)[direction]++;
}

static bool proxy_stalled(ImpairProxy* p, ProxyClock::time_point now) {
    std::lock_guard<std::mutex> guard(p->lock);
    return now < p->stall_until;
}

// Decides the fate of one datagram that arrived now: dropped, or queued once
// or twice with its delay.
static void proxy_take(ImpairProxy* p, int direction, int session, const uint8_t* data, size_t length) {
    ProxyClock::time_point now = ProxyClock::now();
    ImpairDirection d;
    bool stalled;
    {
        // Settings and stall are copied in one locked step, so a change made meanwhile cannot give
        // this datagram a mix of old and new values.
        std::lock_guard<std::mutex> guard(p->lock);
        p->counts.received[direction]++;
        d = p->direction[direction];
        stalled = now < p->stall_until;
    }
    // Every datagram draws the same numbers whatever its fate, so one
    // setting does not shift the fates of the datagrams after it.
    double loss_draw = proxy_uniform(p, direction);
    double duplicate_draw = proxy_uniform(p, direction);
    int copies = duplicate_draw < d.duplicate ? 2 : 1;
    // Both copies get their draws even when only one is sent, which keeps the total at six draws
    // per datagram.
    double jitter_draw[2] = {proxy_uniform(p, direction), proxy_uniform(p, direction)};
    double reorder_draw[2] = {proxy_uniform(p, direction), proxy_uniform(p, direction)};
    // A dropped datagram counts once even if it was due to be doubled. One that gets through
    // doubled counts per copy, so delivered can exceed received.
    if(stalled || loss_draw < d.loss) {
        proxy_count(p, &ImpairCounts::dropped, direction);
        return;
    }
    for(int copy = 0; copy < copies; copy++) {
        // With delay_ms 50, jitter_ms 20 and a draw of 0.5 this is 60 ms; a reorder hit with
        // reorder_extra_ms 30 makes it 90, letting datagrams that arrive later overtake it.
        double ms = d.delay_ms + jitter_draw[copy] * d.jitter_ms;
        if(reorder_draw[copy] < d.reorder)
            ms += d.reorder_extra_ms;
        ProxyDatagram datagram;
        // Converted in microseconds to keep the fraction that jitter brings.
        datagram.due = now + std::chrono::microseconds((long long)(ms * 1000.0));
        datagram.order = p->order++;
        datagram.direction = direction;
        datagram.session = session;
        datagram.bytes.assign(data, data + length);
        p->queue.push(std::move(datagram));
    }
}

// Finds the client's session by address and port, or opens one. Returns -1 when the table is full
// or a socket fails, and the caller then ignores the datagram without counting it.
static int proxy_session_for(ImpairProxy* p, const sockaddr_in& from) {
    for(size_t i = 0; i < p->sessions.size(); i++) {
        const sockaddr_in& c = p->sessions[i].client;
        if(c.sin_addr.s_addr == from.sin_addr.s_addr && c.sin_port == from.sin_port)
            return (int)i;
    }
    if(p->sessions.size() >= PROXY_SESSIONS_MAX)
        return -1;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if(s < 0)
        return -1;
    // Port 0 lets the system choose, so each client reaches the server from a port of its own and
    // the server can tell them apart.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if(bind(s, (const sockaddr*)&local, sizeof(local)) != 0 ||
       connect(s, (const sockaddr*)&p->server, sizeof(p->server)) != 0) {
        close(s);
        return -1;
    }
    // Sessions are only ever appended, so indexes held by queued datagrams stay valid.
    p->sessions.push_back({from, s});
    return (int)p->sessions.size() - 1;
}

static void proxy_deliver_due(ImpairProxy* p) {
    // Read once, so datagrams falling due during the loop wait for the next round.
    ProxyClock::time_point now = ProxyClock::now();
    while(!p->queue.empty() && p->queue.top().due <= now) {
        const ProxyDatagram& datagram = p->queue.top();
        const ProxySession& session = p->sessions[(size_t)datagram.session];
        bool sent = false;
        // A datagram that falls due during a stall is dropped, not postponed.
        if(!proxy_stalled(p, now)) {
            ssize_t n;
            if(datagram.direction == TO_SERVER)
                n = send(session.upstream, datagram.bytes.data(), datagram.bytes.size(), 0);
            else
                n = sendto(p->listen_socket, datagram.bytes.data(), datagram.bytes.size(), 0,
                           (const sockaddr*)&session.client, sizeof(session.client));
            sent = n == (ssize_t)datagram.bytes.size();
        }
        proxy_count(p, sent ? &ImpairCounts::delivered : &ImpairCounts::dropped, datagram.direction);
        // The pop comes last because datagram refers to the queue's top element.
        p->queue.pop();
    }
}

static void proxy_run(ImpairProxy* p) {
    std::vector<uint8_t> storage(PROXY_DATAGRAM_MAX);
    uint8_t* buffer = storage.data();
    std::vector<pollfd> fds;
    while(!p->stop.load(std::memory_order_relaxed)) {
        proxy_deliver_due(p);
        // Wake for the next due datagram, or at least every 20 ms to see stop.
        int timeout = 20;
        if(!p->queue.empty()) {
            // The cast drops fractions, so 7.9 ms waits 7 and less than 1 ms does not wait at all;
            // the loop wakes early rather than late.
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(p->queue.top().due - ProxyClock::now());
            timeout = wait.count() < 0 ? 0 : (wait.count() < 20 ? (int)wait.count() : 20);
        }
        // Rebuilt each round because sessions grow. Entry 0 is the listening socket and entry i
        // belongs to session i - 1, which the read loop below relies on.
        fds.clear();
        fds.push_back({p->listen_socket, POLLIN, 0});
        for(const ProxySession& s : p->sessions)
            fds.push_back({s.upstream, POLLIN, 0});
        if(poll(fds.data(), fds.size(), timeout) <= 0)
            continue;
        if(fds[0].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t from_length = sizeof(from);
            ssize_t n = recvfrom(p->listen_socket, buffer, storage.size(), 0, (sockaddr*)&from, &from_length);
            // Zero is accepted because an empty UDP datagram is valid.
            if(n >= 0) {
                int session = proxy_session_for(p, from);
                if(session >= 0)
                    proxy_take(p, TO_SERVER, session, buffer, (size_t)n);
            }
        }
        // Bounded by fds, not sessions: a session opened just above has no poll entry until the
        // next round.
        for(size_t i = 1; i < fds.size(); i++) {
            if(!(fds[i].revents & POLLIN))
                continue;
            // A refused send (nobody on the server port yet) shows up here
            // as an error to read; it is no datagram.
            ssize_t n = recv(fds[i].fd, buffer, storage.size(), 0);
            if(n >= 0)
                proxy_take(p, TO_CLIENT, (int)i - 1, buffer, (size_t)n);
        }
    }
}

ImpairProxy* impair_proxy_start(int upstream_port, const ImpairDirection& to_server, const ImpairDirection& to_client,
                                unsigned seed) {
    auto* p = new ImpairProxy;
    p->direction[TO_SERVER] = to_server;
    p->direction[TO_CLIENT] = to_client;
    p->random[TO_SERVER].seed(seed);
    // Mixing in a constant gives the two directions different sequences from one seed.
    p->random[TO_CLIENT].seed(seed ^ 0x9E3779B97F4A7C15ull);
    p->server.sin_family = AF_INET;
    p->server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    p->server.sin_port = htons((uint16_t)upstream_port);
    p->listen_socket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(local);
    if(p->listen_socket < 0 || bind(p->listen_socket, (const sockaddr*)&local, sizeof(local)) != 0 ||
       getsockname(p->listen_socket, (sockaddr*)&local, &length) != 0) {
        if(p->listen_socket >= 0)
            close(p->listen_socket);
        delete p;
        return nullptr;
    }
    // The bind asked for port 0, and getsockname has put the port actually chosen into local.
    p->port = ntohs(local.sin_port);
    try {
        // Started last, since the thread reads the fields set above without a lock. std::thread
        // throws when no thread can be had.
        p->thread = std::thread(proxy_run, p);
    } catch(...) {
        close(p->listen_socket);
        delete p;
        return nullptr;
    }
    return p;
}

int impair_proxy_port(const ImpairProxy* proxy) {
    return proxy->port;
}

void impair_proxy_set(ImpairProxy* proxy, const ImpairDirection& to_server, const ImpairDirection& to_client) {
    std::lock_guard<std::mutex> guard(proxy->lock);
    proxy->direction[TO_SERVER] = to_server;
    proxy->direction[TO_CLIENT] = to_client;
}

void impair_proxy_stall(ImpairProxy* proxy, int ms) {
    std::lock_guard<std::mutex> guard(proxy->lock);
    // Replaces any earlier stall instead of adding to it, so an ms of 0 ends one at once.
    proxy->stall_until = ProxyClock::now() + std::chrono::milliseconds(ms);
}

void impair_proxy_counts(ImpairProxy* proxy, ImpairCounts* out) {
    std::lock_guard<std::mutex> guard(proxy->lock);
    *out = proxy->counts;
}

void impair_proxy_stop(ImpairProxy* proxy) {
    if(!proxy)
        return;
    proxy->stop.store(true);
    // The thread may sit in poll for up to 20 ms before it sees stop. The sockets are closed only
    // after the join, as the thread uses them until then; datagrams still queued are discarded
    // uncounted.
    if(proxy->thread.joinable())
        proxy->thread.join();
    close(proxy->listen_socket);
    for(const ProxySession& s : proxy->sessions)
        close(s.upstream);
    delete proxy;
}
