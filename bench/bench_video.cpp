// bench_video.cpp -- exporting a 60 s stretch of a synthesised 16-player game
// to 1280 x 720 at 60 fps: the speed against real time, where the time goes
// (drawing, read-back, colour conversion, encoding), the floor of converting
// and encoding alone the same number of frames, and the memory the export
// adds to the client's peak
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "chunk.h"
#include "demo_play.h"
#include "demo_synth.h"
#include "hud.h"
#include "hud_demo.h"
#include "main.h"
#include "ping.h"
#include "video_encode.h"
#include "video_export.h"
#include "window.h"

namespace {

const int WIDTH = 1280, HEIGHT = 720, FPS = 60, SECONDS = 60;

double peak_mib() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_maxrss / 1024.0;
}

// A playing demo as the player has it before exporting, in a window of the
// export's size.
bool bench_setup(const std::vector<uint8_t>& bytes) {
    if(!getenv("DISPLAY"))
        return false;
    settings_defaults(&settings);
    bindings_reset();
    settings.xres = WIDTH;
    settings.yres = HEIGHT;
    settings.show_news = 0;
    settings.serverlist_url[0] = settings.version_url[0] = settings.news_url[0] = 0;
    window_hidden = true;
    window_open();
    window_set_swap_interval(0);
    if(glewInit() != GLEW_OK)
        return false;
    init();
    char reason[256];
    if(!demo_play_open_memory(bytes.data(), bytes.size(), reason, sizeof(reason))) {
        fprintf(stderr, "%s\n", reason);
        return false;
    }
    demo_play_restart();
    hud_change(&hud_demo);
    // Played to the end of the stretch, then sought back to its start (a
    // seek back replays the demo from the start, map included).
    for(uint32_t at : {(uint32_t)SECONDS * 1000, 0u}) {
        demo_play_seek(at);
        while(!chunk_all_meshed())
            chunk_update_all();
        for(int i = 0; i < 30; i++) {
            main_frame(1.0f / FPS);
            window_swap();
        }
    }
    return true;
}

// Frames of real play (one second of it) read back from the window.
std::vector<std::vector<uint8_t>> bench_frames(int count) {
    std::vector<std::vector<uint8_t>> frames(count);
    demo_play_seek(30000);
    for(int i = 0; i < count; i++) {
        demo_play_advance(1.0f / FPS);
        hud_demo_frame(1.0f / FPS);
        while(!chunk_all_meshed())
            chunk_update_all();
        main_frame(1.0f / FPS);
        frames[i].resize((size_t)WIDTH * HEIGHT * 4);
        glReadPixels(0, 0, WIDTH, HEIGHT, GL_BGRA, GL_UNSIGNED_BYTE, frames[i].data());
    }
    return frames;
}

void BM_ExportVideo(benchmark::State& state) {
    char folder[] = "/tmp/grelmark-bench-video-XXXXXX";
    if(!mkdtemp(folder)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::vector<uint8_t> bytes = demo_synth_bytes(demo_synth_game(2, 16));
    if(!bench_setup(bytes)) {
        state.SkipWithError("no display or no demo");
        return;
    }
    double before = peak_mib();
    VideoExportOptions o = {};
    o.from_ms = 0;
    o.to_ms = SECONDS * 1000;
    o.width = WIDTH;
    o.height = HEIGHT;
    o.fps = FPS;
    o.camera = VIDEO_CAMERA_CURRENT;
    VideoExportFigures f = {};
    std::string out = std::string(folder) + "/export.mp4";
    for(auto _ : state) {
        unlink(out.c_str());
        snprintf(o.output, sizeof(o.output), "%s", out.c_str());
        char path[1024], reason[512];
        if(!video_export_run(&o, path, sizeof(path), reason, sizeof(reason), &f)) {
            state.SkipWithError(reason);
            return;
        }
    }
    double added = peak_mib() - before;

    // The floor: the same number of frames through conversion and encoding
    // alone, one second of real frames played forth and back.
    std::vector<std::vector<uint8_t>> frames = bench_frames(FPS);
    std::string floor_out = std::string(folder) + "/floor.mp4";
    VideoEncodeSettings es = {WIDTH, HEIGHT, FPS, true};
    std::vector<int16_t> silence(48000 / FPS * 2, 0);
    char reason[512];
    double start = clock_seconds();
    bool ok = video_encode_open(floor_out.c_str(), &es, reason, sizeof(reason));
    for(long i = 0; ok && i < f.frames; i++) {
        long k = i % (2 * FPS);
        const std::vector<uint8_t>& frame = frames[k < FPS ? k : 2 * FPS - 1 - k];
        uint8_t* buffer = video_encode_frame_buffer();
        memcpy(buffer, frame.data(), frame.size());
        ok = video_encode_push(silence.data(), 48000 / FPS, reason, sizeof(reason));
    }
    VideoEncodeTimes floor_times = {};
    ok = ok && video_encode_finish(reason, sizeof(reason), &floor_times);
    double floor_seconds = clock_seconds() - start;

    double video = (double)f.frames / FPS;
    state.counters["x_real_time"] = video / f.seconds;
    state.counters["floor_x_real_time"] = video / floor_seconds;
    state.counters["added_MiB"] = added;
    printf("Export of %.0f s at %i x %i, %i fps (%ld frames, %s): %.1f s, %.2fx real time (goal at least 1.0)\n",
           video, WIDTH, HEIGHT, FPS, f.frames, video_encode_h264_name(), f.seconds, video / f.seconds);
    printf("  game thread: drawing %.1f s (%.1f ms a frame), read-back %.1f s (%.1f ms a frame)\n", f.draw,
           1000.0 * f.draw / f.frames, f.read_back, 1000.0 * f.read_back / f.frames);
    printf("  workers, beside it: colour conversion %.1f s (%.1f ms a frame), encoding %.1f s (%.1f ms a frame)\n",
           f.convert, 1000.0 * f.convert / f.frames, f.encode, 1000.0 * f.encode / f.frames);
    printf("  floor, conversion and encoding alone of %ld frames: %.1f s, %.2fx real time%s\n", f.frames,
           floor_seconds, video / floor_seconds, ok ? "" : " (failed)");
    printf("  memory added to the peak: %.0f MiB (goal at most 150; peak %.0f MiB before, %.0f after)\n", added,
           before, before + added);
    unlink(out.c_str());
    unlink(floor_out.c_str());
    rmdir(folder);
    ping_stop();
}
BENCHMARK(BM_ExportVideo)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
