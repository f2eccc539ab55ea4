// ping.cpp -- answer times of listed game servers and discovery of local ones, on a thread
#include "ping.h"

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
#include "settings.h"

struct PingTarget {
    ENetAddress address;
    double time; // clock of the last "HELLO"
    char identifier[32];
    int retries;
    char host[32];  // a name still to be looked up, empty once the address is known
    bool resolving; // a ping thread is looking host up
    unsigned serial; // finds the record again after a look-up without the lock
};

struct PingThread {
    std::thread thread;
    std::atomic<bool> done{false};
};

// One thing a pass found, handed to the callbacks once the lock is released.
struct PingDelivery {
    bool local; // a local server: entry is set
    ServerEntry entry;
    float seconds;
    char identifier[32];
};

static struct {
    std::mutex lock; // guards targets and the sockets
    std::vector<PingTarget> targets;
    ENetSocket direct = ENET_SOCKET_NULL;
    ENetSocket broadcast = ENET_SOCKET_NULL;
    bool ready;
    std::atomic<bool> stopping{false};
    std::list<PingThread> threads; // touched by the game thread only
    float retry_interval = 2.0f;
    unsigned serial = 0;
    PingResolver resolver = nullptr;
    int lan_first = PING_LAN_PORT_FIRST, lan_last = PING_LAN_PORT_LAST; // game thread only
} ping;

// A clock of its own: the thread must not depend on the window library.
static double ping_now() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static void ping_copy(char* out, size_t size, const std::string& text) {
    snprintf(out, size, "%.*s", (int)std::min(text.size(), size - 1), text.c_str());
}

// A JSON number as int, clamped: outside input may hold any number.
static int32_t ping_json_int(const nlohmann::json& value) {
    if(value.is_number_unsigned()) {
        uint64_t v = value.get<uint64_t>();
        return v > INT32_MAX ? INT32_MAX : (int32_t)v;
    }
    if(value.is_number_integer()) {
        int64_t v = value.get<int64_t>();
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
    }
    double v = value.get<double>();
    if(!(v > (double)INT32_MIN))
        return INT32_MIN;
    return v >= (double)INT32_MAX ? INT32_MAX : (int32_t)v;
}

void ping_entry_from_json(const nlohmann::json& object, ServerEntry* entry) {
    if(!object.is_object())
        return;
    struct TextField {
        const char* key;
        char* field;
        size_t size;
    };
    const TextField texts[] = {
        {"name", entry->name, sizeof(entry->name)},
        {"map", entry->map, sizeof(entry->map)},
        {"game_mode", entry->game_mode, sizeof(entry->game_mode)},
        {"identifier", entry->identifier, sizeof(entry->identifier)},
        {"country", entry->country, sizeof(entry->country)},
    };
    for(const TextField& t : texts) {
        auto found = object.find(t.key);
        if(found != object.end() && found->is_string())
            ping_copy(t.field, t.size, found->get_ref<const std::string&>());
    }
    auto current = object.find("players_current");
    if(current != object.end() && current->is_number())
        entry->players_current = ping_json_int(*current);
    auto max = object.find("players_max");
    if(max != object.end() && max->is_number())
        entry->players_max = ping_json_int(*max);
}

bool ping_lan_entry(const char* data, size_t length, uint32_t host, uint16_t port, float seconds,
                    ServerEntry* out) {
    nlohmann::json reply = nlohmann::json::parse(data, data + length, nullptr, false);
    if(reply.is_discarded() || !reply.is_object())
        return false;
    memset(out, 0, sizeof(*out));
    ping_entry_from_json(reply, out);
    // Where the server is comes from the datagram itself, never from its text.
    snprintf(out->country, sizeof(out->country), "LAN");
    out->local = 1;
    snprintf(out->identifier, sizeof(out->identifier), "oxa://%u:%u", (unsigned)host, (unsigned)port);
    out->ping = (int32_t)ceilf(seconds * 1000.0f);
    return true;
}

static ENetSocket ping_socket(bool broadcast) {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if(s == ENET_SOCKET_NULL)
        return s;
    ENetAddress any = {ENET_HOST_ANY, 0};
    if(enet_socket_bind(s, &any) < 0 || enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1) < 0 ||
       (broadcast && enet_socket_set_option(s, ENET_SOCKOPT_BROADCAST, 1) < 0)) {
        enet_socket_destroy(s);
        return ENET_SOCKET_NULL;
    }
    return s;
}

// Tests run next to real game servers: GRELMARK_LAN_PORTS ("first-last", or
// "none") points discovery at ports a test owns instead of the game's own.
static void ping_ports_from_environment() {
    const char* text = getenv("GRELMARK_LAN_PORTS");
    if(!text)
        return;
    int first = 0, last = 0;
    if(!strcmp(text, "none")) {
        ping.lan_first = 1;
        ping.lan_last = 0;
    } else if(sscanf(text, "%d-%d", &first, &last) == 2 && first >= 1 && last <= 65535) {
        ping.lan_first = first;
        ping.lan_last = last;
    } else {
        log_warn("GRELMARK_LAN_PORTS is not \"first-last\" or \"none\": %s", text);
    }
}

bool ping_init() {
    std::lock_guard<std::mutex> hold(ping.lock);
    ping.targets.clear();
    ping.stopping = false;
    if(ping.ready)
        return true;
    ping.direct = ping_socket(false);
    ping.broadcast = ping_socket(true);
    if(ping.direct == ENET_SOCKET_NULL || ping.broadcast == ENET_SOCKET_NULL) {
        log_warn("Could not create the sockets for pinging servers");
        if(ping.direct != ENET_SOCKET_NULL)
            enet_socket_destroy(ping.direct);
        if(ping.broadcast != ENET_SOCKET_NULL)
            enet_socket_destroy(ping.broadcast);
        ping.direct = ping.broadcast = ENET_SOCKET_NULL;
        return false;
    }
    ping.ready = true;
    ping_ports_from_environment();
    return true;
}

static void ping_send(ENetSocket s, const ENetAddress* to, const char* text) {
    ENetBuffer buffer;
    buffer.data = (void*)text;
    buffer.dataLength = strlen(text);
    enet_socket_send(s, to, &buffer, 1);
}

static bool ping_resolve_name(const char* host, uint32_t* address) {
    ENetAddress found = {};
    if(enet_address_set_host(&found, host) < 0)
        return false;
    *address = found.host;
    return true;
}

void ping_set_resolver(PingResolver resolver) {
    std::lock_guard<std::mutex> hold(ping.lock);
    ping.resolver = resolver;
}

void ping_start(const char* host, int port, const char* identifier) {
    PingTarget target = {};
    // A numeric address is taken at once; a name waits for the ping thread,
    // which looks it up, so the game thread never waits for the name service.
    bool numeric = enet_address_set_host_ip(&target.address, host) == 0;
    if(!numeric) {
        if(!host[0] || strlen(host) >= sizeof(target.host))
            return;
        snprintf(target.host, sizeof(target.host), "%s", host);
    }
    target.address.port = (enet_uint16)port;
    snprintf(target.identifier, sizeof(target.identifier), "%s", identifier);
    std::lock_guard<std::mutex> hold(ping.lock);
    if(!ping.ready)
        return;
    target.serial = ++ping.serial;
    target.time = ping_now();
    ping.targets.push_back(target);
    if(numeric)
        ping_send(ping.direct, &target.address, "HELLO");
}

// Looks up the name of one record that still needs it, outside the ping lock,
// then sends its first "HELLO" (the answer time starts there). A name that is
// not found drops its record. False when no record was waiting.
static bool ping_resolve_one() {
    char host[sizeof(PingTarget::host)] = "";
    unsigned serial = 0;
    PingResolver resolver;
    {
        std::lock_guard<std::mutex> hold(ping.lock);
        if(!ping.ready)
            return false;
        for(PingTarget& t : ping.targets) {
            if(t.host[0] && !t.resolving) {
                t.resolving = true;
                memcpy(host, t.host, sizeof(host));
                serial = t.serial;
                break;
            }
        }
        resolver = ping.resolver ? ping.resolver : ping_resolve_name;
    }
    if(!serial)
        return false;
    uint32_t address = 0;
    bool found = resolver(host, &address);
    {
        std::lock_guard<std::mutex> hold(ping.lock);
        for(size_t i = 0; ping.ready && i < ping.targets.size(); i++) {
            PingTarget* t = &ping.targets[i];
            if(t->serial != serial)
                continue;
            if(!found) {
                ping.targets.erase(ping.targets.begin() + (long)i);
            } else {
                t->address.host = address;
                t->host[0] = 0;
                t->resolving = false;
                t->time = ping_now();
                ping_send(ping.direct, &t->address, "HELLO");
            }
            break;
        }
    }
    if(!found)
        log_warn("Could not look up the game server %s to ping it", host);
    return true;
}

void ping_clear() {
    std::lock_guard<std::mutex> hold(ping.lock);
    ping.targets.clear();
}

int ping_outstanding() {
    std::lock_guard<std::mutex> hold(ping.lock);
    return (int)ping.targets.size();
}

void ping_set_retry_interval(float seconds) {
    std::lock_guard<std::mutex> hold(ping.lock);
    ping.retry_interval = seconds;
}

void ping_set_lan_ports(int first, int last) {
    ping.lan_first = first;
    ping.lan_last = last;
}

// One datagram from s into a zeroed buffer; its length, 0 when none waits
// (or it could not be read whole).
static int ping_receive(ENetSocket s, char buffer[PING_DATAGRAM_MAX], ENetAddress* from) {
    memset(buffer, 0, PING_DATAGRAM_MAX);
    ENetBuffer b;
    b.data = buffer;
    b.dataLength = PING_DATAGRAM_MAX - 1;
    int n = enet_socket_receive(s, from, &b, 1);
    return n > 0 ? n : 0;
}

// One pass under the lock: direct answers, retries and at most one local
// server. Returns the records left.
static size_t ping_pass(double lan_start, int lan_first, int lan_last, std::vector<PingDelivery>* found) {
    std::lock_guard<std::mutex> hold(ping.lock);
    if(!ping.ready)
        return 0;
    char buffer[PING_DATAGRAM_MAX];
    ENetAddress from;
    int n;
    while((n = ping_receive(ping.direct, buffer, &from)) > 0) {
        for(size_t i = ping.targets.size(); i-- > 0;) {
            PingTarget* t = &ping.targets[i];
            if(t->host[0] || t->address.host != from.host || t->address.port != from.port)
                continue;
            if(n == 2 && buffer[0] == 'H' && buffer[1] == 'I') {
                PingDelivery d = {};
                d.seconds = (float)(ping_now() - t->time);
                snprintf(d.identifier, sizeof(d.identifier), "%s", t->identifier);
                found->push_back(d);
            }
            ping.targets.erase(ping.targets.begin() + (long)i);
            break;
        }
    }

    double now = ping_now();
    bool resent = false;
    for(size_t i = ping.targets.size(); i-- > 0;) {
        PingTarget* t = &ping.targets[i];
        if(t->host[0] || now - t->time <= ping.retry_interval)
            continue; // a name not looked up yet has had no "HELLO"
        if(t->retries < PING_RETRIES) {
            ping_send(ping.direct, &t->address, "HELLO");
            t->time = now;
            t->retries++;
            resent = true;
        } else {
            ping.targets.erase(ping.targets.begin() + (long)i);
        }
    }
    if(resent)
        log_warn("Ping timeout on some server(s), retrying");

    // Only the ports the discovery asked may answer it: anything else on the
    // network could otherwise add rows from as many sockets as it opens.
    if((n = ping_receive(ping.broadcast, buffer, &from)) > 0 && from.port >= lan_first && from.port <= lan_last) {
        PingDelivery d = {};
        d.local = true;
        if(ping_lan_entry(buffer, (size_t)n, from.host, from.port, (float)(now - lan_start), &d.entry))
            found->push_back(d);
    }
    return ping.targets.size();
}

static void ping_thread(PingThread* self, PingFinished finished, PingResult result, std::string lan,
                        int lan_first, int lan_last) {
    ENetAddress lan_address;
    bool discover = !lan.empty() && enet_address_set_host_ip(&lan_address, lan.c_str()) == 0;
    bool discovering = false;
    {
        std::lock_guard<std::mutex> hold(ping.lock);
        for(int port = lan_first; discover && ping.ready && port <= lan_last; port++) {
            lan_address.port = (enet_uint16)port;
            ping_send(ping.broadcast, &lan_address, "HELLOLAN");
            discovering = true;
        }
    }
    double lan_start = ping_now();
    std::vector<PingDelivery> found;
    while(!ping.stopping) {
        found.clear();
        ping_resolve_one();
        size_t left = ping_pass(lan_start, lan_first, lan_last, &found);
        // Local servers get a moment to answer even when no listed server
        // keeps the thread (an empty list, or no list address at all).
        if(left == 0 && discovering && ping_now() - lan_start < PING_LAN_LISTEN_SECONDS)
            left = 1;
        // The lock is released here: callbacks may take their own locks.
        for(const PingDelivery& d : found) {
            if(!result)
                continue;
            if(d.local)
                result(&d.entry, d.seconds, nullptr);
            else
                result(nullptr, d.seconds, d.identifier);
        }
        if(left == 0) {
            if(finished)
                finished();
            log_info("Ping thread stopped");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    self->done = true;
}

void ping_run(PingFinished finished, PingResult result) {
    // Threads that ended are joined here, so they never pile up.
    for(auto t = ping.threads.begin(); t != ping.threads.end();) {
        if(t->done) {
            t->thread.join();
            t = ping.threads.erase(t);
        } else {
            ++t;
        }
    }
    {
        std::lock_guard<std::mutex> hold(ping.lock);
        if(!ping.ready)
            return; // no sockets: nothing to send or hear
    }
    std::string lan = settings.lan_broadcast;
    PingThread* slot = &ping.threads.emplace_back();
    slot->thread = std::thread(ping_thread, slot, finished, result, lan, ping.lan_first, ping.lan_last);
}

void ping_stop() {
    ping.stopping = true;
    for(PingThread& t : ping.threads) {
        // A fatal error on a ping thread ends the program through here.
        if(t.thread.get_id() == std::this_thread::get_id())
            t.thread.detach();
        else if(t.thread.joinable())
            t.thread.join();
    }
    ping.threads.clear();
    std::lock_guard<std::mutex> hold(ping.lock);
    ping.targets.clear();
    if(ping.ready) {
        enet_socket_destroy(ping.direct);
        enet_socket_destroy(ping.broadcast);
        ping.direct = ping.broadcast = ENET_SOCKET_NULL;
        ping.ready = false;
    }
}
