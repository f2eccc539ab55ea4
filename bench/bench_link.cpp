// bench_link.cpp -- time to a playable game over a bad link, against ENet alone over the same link
//
// The loopback test server sends a map whose zlib stream is about 1 MB
// through the impairment proxy, at round trips of 0, 100 and 250 ms (half
// of it each way) and 0, 3 and 10 % loss each way. "Client": the client's
// own network code, driven like the game's frames (one service every 5 ms),
// from the connect until the state data is taken and the map decoded.
// "Floor": a bare ENet host receiving the same stream from the same server
// through the same proxy, serviced without pause, from its connect request
// to the stream's last byte.
#include <benchmark/benchmark.h>

#include <enet/enet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "file.h"
#include "log.h"
#include "impair_proxy.h"
#include "map.h"
#include "network.h"
#include "window.h"

namespace {

using Clock = std::chrono::steady_clock;
const double GIVE_UP = 180.0; // seconds for one run

std::string scratch;

// One colour per column over solid ground, the colours random: its zlib
// stream is about 1 MB, as a detailed real map's is.
void write_map(const std::string& path) {
    std::mt19937 random(1);
    std::vector<uint8_t> out;
    out.reserve((size_t)512 * 512 * 8);
    for(int i = 0; i < 512 * 512; i++) {
        uint8_t top = (uint8_t)(30 + random() % 4);
        out.insert(out.end(), {0, top, top, 0});
        out.insert(out.end(), {(uint8_t)random(), (uint8_t)random(), (uint8_t)(random() % 64), 0x7F});
    }
    std::ofstream(path, std::ios::binary).write((const char*)out.data(), (std::streamsize)out.size());
}

bool setup() {
    if(!scratch.empty())
        return true;
    char folder[] = "/tmp/grelmark-bench-link-XXXXXX";
    if(!mkdtemp(folder))
        return false;
    scratch = folder;
    write_map(scratch + "/map.vxl");
    // Version 3's map start: no cache to look in, every run downloads.
    std::ofstream(scratch + "/server.script") << "accept 0\nmap " << scratch << "/map.vxl 8192 v3\nstate 0\nsleep 95\n";
    if(chdir(folder) != 0)
        return false;
    file_dir_create("cache");
    log_set_level(LOG_WARN); // the figures, not the connects' lines
    map_init();
    net_start();
    return true;
}

// The loopback server on a free port (it prints it), stopped when the run
// is over: its script keeps serving until then.
struct ServerRun {
    pid_t pid = -1;
    int port = 0;
    bool start() {
        int out[2];
        if(pipe(out) != 0)
            return false;
        std::string script = scratch + "/server.script", log = scratch + "/server.log";
        pid = fork();
        if(pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execl(LOOPBACK_SERVER, LOOPBACK_SERVER, script.c_str(), log.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(out[1]);
        FILE* from = fdopen(out[0], "r");
        bool ok = pid > 0 && from && fscanf(from, "port %d", &port) == 1;
        if(from)
            fclose(from);
        return ok;
    }
    ~ServerRun() {
        if(pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct Link {
    int delay_ms;
    double loss;
};

ImpairDirection direction_of(const Link& link) {
    ImpairDirection d;
    d.delay_ms = link.delay_ms / 2;
    d.loss = link.loss;
    return d;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The client's own code, one frame every 5 ms: seconds to a playable game
// (state data taken, map decoded), or -1.
double client_run(const Link& link, unsigned seed) {
    ServerRun server;
    if(!server.start())
        return -1.0;
    ImpairProxy* proxy = impair_proxy_start(server.port, direction_of(link), direction_of(link), seed);
    if(!proxy)
        return -1.0;
    std::string address = "oxa://127.0.0.1:" + std::to_string(impair_proxy_port(proxy));
    auto start = Clock::now();
    window_clock_pin(1000.0f);
    double result = -1.0;
    if(net_connect_begin(address.c_str(), nullptr)) {
        while(seconds_since(start) < GIVE_UP) {
            window_clock_pin(1000.0f + (float)seconds_since(start));
            if(net_connect_pending())
                net_connect_update();
            else if(net_connected)
                net_service();
            else
                break; // lost
            if(net_connected && net_map_started() && !net_map_transfer) {
                result = seconds_since(start);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    net_connect_cancel();
    net_disconnect();
    window_clock_unpin();
    impair_proxy_stop(proxy);
    return result;
}

// ENet alone: seconds from the connect request to the last byte of the
// map stream, or -1.
double floor_run(const Link& link, unsigned seed) {
    ServerRun server;
    if(!server.start())
        return -1.0;
    ImpairProxy* proxy = impair_proxy_start(server.port, direction_of(link), direction_of(link), seed);
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    if(!proxy || !host) {
        impair_proxy_stop(proxy);
        return -1.0;
    }
    enet_host_compress_with_range_coder(host);
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = (enet_uint16)impair_proxy_port(proxy);
    auto start = Clock::now();
    ENetPeer* peer = enet_host_connect(host, &address, 1, 3);
    long expected = -1, received = 0;
    double result = -1.0;
    while(peer && seconds_since(start) < GIVE_UP && result < 0.0) {
        ENetEvent event;
        if(enet_host_service(host, &event, 1) <= 0)
            continue;
        if(event.type == ENET_EVENT_TYPE_DISCONNECT)
            break;
        if(event.type != ENET_EVENT_TYPE_RECEIVE)
            continue;
        const ENetPacket* p = event.packet;
        if(p->dataLength == 5 && p->data[0] == 18)
            expected = (long)p->data[1] | ((long)p->data[2] << 8) | ((long)p->data[3] << 16) | ((long)p->data[4] << 24);
        else if(p->dataLength > 0 && p->data[0] == 19)
            received += (long)p->dataLength - 1;
        if(expected >= 0 && received >= expected)
            result = seconds_since(start);
        enet_packet_destroy(event.packet);
    }
    if(peer)
        enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(host);
    impair_proxy_stop(proxy);
    return result;
}

void run(benchmark::State& state, double (*one)(const Link&, unsigned)) {
    if(!setup()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    Link link = {(int)state.range(0), state.range(1) / 100.0};
    unsigned seed = 1;
    for(auto _ : state) {
        double seconds = one(link, seed++);
        if(seconds < 0.0) {
            state.SkipWithError("the run did not finish");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_LinkClientPlayable(benchmark::State& state) {
    run(state, client_run);
}
void BM_LinkEnetFloor(benchmark::State& state) {
    run(state, floor_run);
}

void link_cases(benchmark::internal::Benchmark* b) {
    for(int delay : {0, 100, 250})
        for(int loss : {0, 3, 10})
            b->Args({delay, loss});
    b->ArgNames({"rtt_ms", "loss_pct"})->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);
}

BENCHMARK(BM_LinkClientPlayable)->Apply(link_cases);
BENCHMARK(BM_LinkEnetFloor)->Apply(link_cases);

} // namespace
