// bench_demo.cpp -- demo playback: seeking to the end of a 30-minute game of
// 16 players (moving, looking, shooting, building and digging, kills, chat,
// captures); the frames of a hostile demo of 1,000 map starts at time 0 and
// of a seek, under the per-frame budget; the timeline of 5 million kills;
// the memory a demo file of 256 MiB takes to open
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "demo_file.h"
#include "demo_play.h"
#include "demo_synth.h"
#include "hud_demo.h"
#include "log.h"
#include "map.h"
#include "matrix.h"
#include "network.h"
#include "network_packets.h"
#include "particle.h"
#include "texture.h"
#include "tracer.h"

namespace {

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A scratch working folder (no cache/: maps are decoded, not cached) and the
// modules playback needs.
bool playback_ready() {
    static bool ready = [] {
        char folder[] = "/tmp/grelmark-bench-demo-XXXXXX";
        if(!mkdtemp(folder) || chdir(folder) != 0)
            return false;
        log_set_level(LOG_ERROR); // every map of the flood would be logged
        map_init();
        net_start();
        particle_init();
        tracer_init();
        return true;
    }();
    return ready;
}

void BM_DemoSeekToEnd(benchmark::State& state) {
    if(!playback_ready()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::vector<uint8_t> bytes = demo_synth_bytes(demo_synth_game(30, 16));
    char reason[128];
    if(!demo_play_open_memory(bytes.data(), bytes.size(), reason, sizeof(reason))) {
        state.SkipWithError(reason);
        return;
    }
    double worst = 0.0;
    for(auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        demo_play_restart();
        demo_play_seek(demo_play_total_ms());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = seconds > worst ? seconds : worst;
        benchmark::DoNotOptimize(demo_play_records_applied());
    }
    state.counters["records"] = (double)demo_play_record_count();
    state.counters["MiB"] = (double)bytes.size() / (1 << 20);
    state.counters["worst_s"] = worst;
    printf("Seek to the end of a %u s demo (%zu records, %.1f MiB): worst %.3f s (goal under 2 s)\n",
           demo_play_total_ms() / 1000, demo_play_record_count(), (double)bytes.size() / (1 << 20), worst);

    // The same seek as the demo screen runs it: over frames, within the
    // seek budget, each frame then drawn.
    demo_play_restart();
    demo_play_seek_start(demo_play_total_ms());
    double start = now_seconds(), longest = 0.0;
    long frames = 0;
    while(demo_play_skipping()) {
        double t = now_seconds();
        demo_play_step(1.0f / 60.0f);
        double took = now_seconds() - t;
        longest = took > longest ? took : longest;
        frames++;
    }
    double total = now_seconds() - start;
    printf("The same seek over frames: %ld frames in %.3f s, the longest %.1f ms (%.0f frames a second with "
           "nothing drawn; goal: the longest under 100 ms)\n",
           frames, total, longest * 1000.0, (double)frames / total);
    state.counters["seek_frames"] = (double)frames;
    state.counters["seek_longest_ms"] = longest * 1000.0;
    demo_play_close();
}
BENCHMARK(BM_DemoSeekToEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

// The map download of the fixture again and again at time 0: each copy is a
// map start, its chunks and a state data that decodes it.
std::vector<uint8_t> map_flood(int copies) {
    std::vector<SynthRecord> fixture = demo_synth_fixture(), records;
    std::vector<SynthRecord> map;
    for(const SynthRecord& r : fixture) {
        map.push_back(r);
        if(r.bytes[0] == PACKET_STATE_DATA)
            break;
    }
    for(int i = 0; i < copies; i++)
        for(SynthRecord r : map) {
            r.time_ms = 0;
            records.push_back(r);
        }
    records.insert(records.end(), fixture.begin(), fixture.end());
    return demo_synth_bytes(records);
}

void BM_DemoMapFlood(benchmark::State& state) {
    if(!playback_ready()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::vector<uint8_t> bytes = map_flood(1000);
    char reason[128];
    if(!demo_play_open_memory(bytes.data(), bytes.size(), reason, sizeof(reason))) {
        state.SkipWithError(reason);
        return;
    }
    double all_at_once = 0.0, longest = 0.0, total = 0.0;
    long frames = 0;
    for(auto _ : state) {
        // Every record due in one frame, as playback did without a budget.
        demo_play_restart();
        double t = now_seconds();
        demo_play_advance(1.0f / 60.0f);
        all_at_once = now_seconds() - t;
        // The demo screen's frames, within the budget.
        demo_play_restart();
        size_t flood = demo_play_record_count();
        double start = now_seconds();
        frames = 0;
        longest = 0.0;
        while(demo_play_time_ms() == 0 && demo_play_records_applied() < flood) {
            double f = now_seconds();
            demo_play_step(1.0f / 60.0f);
            double took = now_seconds() - f;
            longest = took > longest ? took : longest;
            frames++;
        }
        total = now_seconds() - start;
    }
    printf("1,000 map starts at time 0 (%.1f MiB): all in one frame %.2f s; within the budget %ld frames over "
           "%.2f s, the longest %.1f ms (%.0f frames a second with nothing drawn; goal: 10 or more)\n",
           (double)bytes.size() / (1 << 20), all_at_once, frames, total, longest * 1000.0, (double)frames / total);
    state.counters["one_frame_s"] = all_at_once;
    state.counters["longest_ms"] = longest * 1000.0;
    state.counters["frames"] = (double)frames;

    // A seek to the end goes the same way, within the seek budget.
    demo_play_restart();
    demo_play_seek_start(demo_play_total_ms());
    double start = now_seconds();
    long seek_frames = 0;
    double seek_longest = 0.0;
    while(demo_play_skipping()) {
        double f = now_seconds();
        demo_play_step(1.0f / 60.0f);
        double took = now_seconds() - f;
        seek_longest = took > seek_longest ? took : seek_longest;
        seek_frames++;
    }
    double seek_total = now_seconds() - start;
    printf("A seek to its end: %ld frames over %.2f s, the longest %.1f ms (%.0f frames a second with nothing drawn)\n",
           seek_frames, seek_total, seek_longest * 1000.0, (double)seek_frames / seek_total);
    state.counters["seek_longest_ms"] = seek_longest * 1000.0;
    demo_play_close();
}
BENCHMARK(BM_DemoMapFlood)->Unit(benchmark::kMillisecond)->Iterations(1);

// The timeline of a demo with 5 million kills over 70 minutes, in an
// 800 x 600 window: the marks drawn one by one, as the bar drew them before,
// against the marks merged per pixel column.
void BM_DemoTimelineMarks(benchmark::State& state) {
    if(!getenv("DISPLAY") || !glfwInit()) {
        state.SkipWithError("no display");
        return;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(800, 600, "bench", nullptr, nullptr);
    if(!window) {
        state.SkipWithError("no window");
        return;
    }
    glfwMakeContextCurrent(window);
    glewInit();
    glViewport(0, 0, 800, 600);
    for(float* m : {matrix_projection, matrix_view, matrix_model}) {
        matrix_select(m);
        matrix_identity();
    }
    matrix_select(matrix_projection);
    matrix_ortho(0.0f, 800.0f, 0.0f, 600.0f, -1.0f, 1.0f);
    matrix_select(matrix_model);
    matrix_upload_p();
    matrix_upload();
    const int kills = 5000000;
    const uint32_t total = 70u * 60u * 1000u;
    std::vector<DemoMarker> markers((size_t)kills);
    for(int i = 0; i < kills; i++)
        markers[(size_t)i] = {(uint32_t)((uint64_t)total * (uint64_t)i / (uint64_t)kills), DEMO_MARKER_KILL};
    HudDemoBar bar = hud_demo_bar(800.0f, 600.0f);
    float s = 1.0f;

    double one_by_one = 0.0, merge = 0.0, merged = 0.0;
    size_t quads = 0;
    for(auto _ : state) {
        double t = now_seconds();
        for(const DemoMarker& m : markers) {
            float mx = bar.x + bar.w * (float)m.time_ms / (float)total;
            float mw = 2.0f * s;
            texture_draw_empty(mx - mw / 2.0f, bar.y + 3.0f * s, mw, bar.h + 6.0f * s);
        }
        glFinish();
        one_by_one = now_seconds() - t;

        t = now_seconds();
        std::vector<HudDemoMark> marks;
        hud_demo_merge_marks(markers.data(), kills, total, bar, s, &marks);
        merge = now_seconds() - t;
        quads = marks.size();
        // Every frame draws the merged quads; they are merged again only
        // when the demo or the window changes.
        const int frames = 100;
        t = now_seconds();
        for(int f = 0; f < frames; f++) {
            for(const HudDemoMark& m : marks)
                texture_draw_empty(m.x, bar.y + 3.0f * s, m.w, bar.h + 6.0f * s);
            glFinish();
        }
        merged = (now_seconds() - t) / frames;
    }
    printf("Timeline of 5 million kills: one by one %.3f s a frame (5,000,000 quads); merged per column %.3f ms a "
           "frame (%zu quads), merged once in %.1f ms\n",
           one_by_one, merged * 1000.0, quads, merge * 1000.0);
    state.counters["one_by_one_s"] = one_by_one;
    state.counters["merged_ms"] = merged * 1000.0;
    state.counters["quads"] = (double)quads;
    glfwDestroyWindow(window);
}
BENCHMARK(BM_DemoTimelineMarks)->Unit(benchmark::kMillisecond)->Iterations(1);

// Peak memory of a child process that opens a demo file from disk, less what
// it held before.
long open_peak_kib(const char* path, bool* opened) {
    int pipe_fds[2];
    if(pipe(pipe_fds) != 0)
        return -1;
    pid_t child = fork();
    if(child == 0) {
        close(pipe_fds[0]);
        struct rusage before;
        getrusage(RUSAGE_SELF, &before);
        char reason[256];
        long result[2] = {0, demo_play_open(path, reason, sizeof(reason)) ? 1 : 0};
        struct rusage after;
        getrusage(RUSAGE_SELF, &after);
        result[0] = after.ru_maxrss - before.ru_maxrss;
        if(write(pipe_fds[1], result, sizeof(result)) != (ssize_t)sizeof(result))
            _exit(1);
        _exit(0);
    }
    close(pipe_fds[1]);
    long result[2] = {-1, 0};
    if(read(pipe_fds[0], result, sizeof(result)) != (ssize_t)sizeof(result))
        result[0] = -1;
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    *opened = result[1] != 0;
    return result[0];
}

// A 256 MiB demo of records of 0 bytes (damage), and one of 1-byte
// packets (fog packets of no payload, ignored by the handler).
void BM_DemoOpenMemory(benchmark::State& state) {
    if(!playback_ready()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    DemoHeader header = {};
    header.format = DEMO_FORMAT_VERSION;
    header.protocol = 3;
    header.local_player = 0;
    const size_t size = (size_t)DEMO_PLAY_FILE_MAX;
    for(auto _ : state) {
        for(int length : {0, 1}) {
            std::vector<uint8_t> bytes;
            demo_encode_header(&header, &bytes);
            std::vector<uint8_t> one;
            const uint8_t packet[1] = {PACKET_FOG};
            demo_encode_record(DEMO_RECEIVED, 0, packet, (uint32_t)length, &one);
            bytes.reserve(size);
            while(bytes.size() + one.size() <= size)
                bytes.insert(bytes.end(), one.begin(), one.end());
            size_t records = (bytes.size() - one.size()) / one.size();
            const char* path = "bench-open.demo";
            FILE* f = fopen(path, "wb");
            if(!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
                state.SkipWithError("cannot write the demo");
                return;
            }
            fclose(f);
            bytes.clear();
            bytes.shrink_to_fit();
            bool opened = false;
            long kib = open_peak_kib(path, &opened);
            printf("Opening a %zu MiB demo of %zu records of %i bytes: %s, peak %.0f MiB more\n", size >> 20,
                   records, length, opened ? "opened" : "refused", (double)kib / 1024.0);
            state.counters[length == 0 ? "empty_records_MiB" : "one_byte_records_MiB"] = (double)kib / 1024.0;
            remove(path);
        }
    }
}
BENCHMARK(BM_DemoOpenMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
