// bench_tracks.cpp -- how another player looks over a bad link: the real client
// through the impairment proxy against the loopback server, frames in which
// the other player steps back, drawn as the updates come (snap) and
// interpolated
#include <benchmark/benchmark.h>

#include <string>

#include "harness.h"
#include "impaired.h"

namespace {

const double SECONDS = 15.0;

struct Link {
    const char* name;
    ImpairDirection to_server, to_client;
};

Link links[] = {
    {"250ms_loss10", {125, 0, 0.1, 0, 0, 0}, {125, 0, 0.1, 0, 0, 0}},
    {"250ms_reorder15_150ms", {125, 0, 0, 0, 0, 0}, {125, 0, 0, 0, 0.15, 150}},
};

// Arguments: link, 1 for unsequenced player states, 1 for snap.
void BM_TrackBackwardJumps(benchmark::State& state) {
    const Link& link = links[state.range(0)];
    bool unsequenced = state.range(1) != 0;
    bool snap = state.range(2) != 0;
    if(!harness_have_display()) {
        state.SkipWithError("no X display (set DISPLAY to an X server or Xvfb)");
        return;
    }
    TrackJumps jumps;
    for(auto _ : state) {
        std::string name = std::string("bench_tracks_") + link.name + (unsequenced ? "_unseq" : "_reliable") +
                           (snap ? "_snap" : "_interp");
        TrackRun run;
        run.to_server = link.to_server;
        run.to_client = link.to_client;
        run.unsequenced = unsequenced;
        run.snap = snap;
        run.seconds = SECONDS;
        run.seed = 11;
        std::string why;
        if(!impaired_track_run(harness_run_dir(name), run, &jumps, &why)) {
            state.SkipWithError(why.substr(0, 300).c_str());
            return;
        }
    }
    double minutes = jumps.seconds > 0 ? jumps.seconds / 60.0 : 1.0;
    state.SetLabel(std::string(link.name) + (unsequenced ? " unsequenced" : " reliable") +
                   (snap ? " snap" : " interpolated"));
    state.counters["jump_frames_per_min"] = jumps.jumps / minutes;
    state.counters["frames"] = jumps.frames;
    state.counters["worst_back_blocks"] = jumps.worst;
    state.counters["fastest_blocks_per_s"] = jumps.fastest;
}

BENCHMARK(BM_TrackBackwardJumps)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
