// bench_demo.cpp -- seeking to the end of a 30-minute game of 16 players
// (moving, looking, shooting, building and digging, kills, chat, captures):
// every record through the packet handlers without drawing
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "demo_play.h"
#include "demo_synth.h"
#include "map.h"
#include "network.h"
#include "particle.h"
#include "tracer.h"

namespace {

// Only the restart and the seek fall inside the timed loop; synthesising the demo, starting the
// modules and opening the demo happen once before it and stay out of the figures.
void BM_DemoSeekToEnd(benchmark::State& state) {
    // A writable array, because mkdtemp replaces the six X's in place and chdir and rmdir then use
    // the resulting name.
    char folder[] = "/tmp/grelmark-bench-demo-XXXXXX";
    if(!mkdtemp(folder) || chdir(folder) != 0) {
        state.SkipWithError("no scratch folder");
        return;
    }
    map_init();
    net_start();
    particle_init();
    tracer_init();
    std::vector<uint8_t> bytes = demo_synth_bytes(demo_synth_game(30, 16));
    char reason[128];
    if(!demo_play_open_memory(bytes.data(), bytes.size(), reason, sizeof(reason))) {
        state.SkipWithError(reason);
        return;
    }
    double worst = 0.0;
    for(auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Rewinds first, so that each pass covers the whole demo instead of starting where the
        // previous seek ended.
        demo_play_restart();
        demo_play_seek(demo_play_total_ms());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Keeps the slowest pass, not the mean: passes of 1.2, 1.5 and 1.3 s give 1.5.
        worst = seconds > worst ? seconds : worst;
        benchmark::DoNotOptimize(demo_play_records_applied());
    }
    state.counters["records"] = (double)demo_play_record_count();
    state.counters["MiB"] = (double)bytes.size() / (1 << 20);
    state.counters["worst_s"] = worst;
    printf("Seek to the end of a %u s demo (%zu records, %.1f MiB): worst %.3f s (goal under 2 s)\n",
           demo_play_total_ms() / 1000, demo_play_record_count(), (double)bytes.size() / (1 << 20), worst);
    demo_play_close();
    // Steps out first, since the folder is still the working directory.
    if(chdir("/") == 0)
        rmdir(folder);
}
BENCHMARK(BM_DemoSeekToEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
