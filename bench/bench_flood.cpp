// bench_flood.cpp -- frames per second while a server floods the client with packets
//
// A loopback ENet server sends 12,000 (or 100,000) reliable chat lines a
// second for a few seconds; the client side runs frames of 8 ms of other work plus
// net_service, as the main loop does. Printed: frames per second during the
// flood, with the per-frame budget and without one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <enet/enet.h>
#include <thread>

#include "map.h"
#include "network.h"
#include "player.h"
#include "window.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Flood {
    ENetHost* host = nullptr;
    std::thread thread;
    std::atomic<bool> connected{false};
    std::atomic<bool> flooding{false};
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
    double seconds = 4.0;
    int rate = 12000; // packets a second

    void run() {
        ENetPeer* peer = nullptr;
        Clock::time_point start;
        long sent = 0;
        while(!stop) {
            ENetEvent event;
            while(enet_host_service(host, &event, 0) > 0) {
                if(event.type == ENET_EVENT_TYPE_CONNECT) {
                    peer = event.peer;
                    connected = true;
                } else if(event.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_packet_destroy(event.packet);
                }
            }
            if(flooding && peer && !done) {
                double t = std::chrono::duration<double>(Clock::now() - start).count();
                if(sent == 0)
                    start = Clock::now(), t = 0.0;
                long due = (long)(t * rate);
                for(; sent <= due; sent++) {
                    // A chat line from the server: stored, shown and logged.
                    const uint8_t data[] = {17, 255, 2, 'f', 'l', 'o', 'o', 'd', 0};
                    enet_peer_send(peer, 0, enet_packet_create(data, sizeof(data), ENET_PACKET_FLAG_RELIABLE));
                }
                if(t >= seconds)
                    done = true;
            }
            if(!flooding)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
};

void BM_FramesDuringFlood(benchmark::State& state) {
    map_init();
    net_start();
    player_init();
    net_service_budget = state.range(0) ? NET_SERVICE_BUDGET : 1e9;
    int rate = (int)state.range(1);
    double fps = 0.0, handled = 0.0;
    for(auto _ : state) {
        Flood flood;
        flood.rate = rate;
        ENetAddress address = {};
        enet_address_set_host_ip(&address, "127.0.0.1");
        flood.host = enet_host_create(&address, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(flood.host);
        flood.thread = std::thread([&] { flood.run(); });
        std::string target = "oxa://127.0.0.1:" + std::to_string(flood.host->address.port);
        // Without a window the clock is held and stepped by hand.
        window_clock_pin(100.0f);
        net_connect_begin(target.c_str(), nullptr);
        while(net_connect_pending() && !net_connected)
            net_connect_update();
        window_clock_pin(102.0f);
        while(net_connect_pending())
            net_connect_update();
        flood.flooding = true;
        int frames = 0;
        Clock::time_point start = Clock::now();
        while(!flood.done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(8)); // drawing the frame
            net_service();
            frames++;
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        fps = frames / seconds;
        handled = net_stats[0].incoming / 9.0 / seconds; // the clock is held: no statistics roll
        net_disconnect();
        window_clock_unpin();
        flood.stop = true;
        flood.thread.join();
        enet_host_destroy(flood.host);
    }
    state.counters["frames_per_second"] = fps;
    state.counters["packets_per_second"] = handled;
    net_service_budget = NET_SERVICE_BUDGET;
}
BENCHMARK(BM_FramesDuringFlood)
    ->Args({1, 12000})
    ->Args({0, 12000})
    ->Args({1, 100000})
    ->Args({0, 100000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->ArgNames({"budget", "rate"});

} // namespace
