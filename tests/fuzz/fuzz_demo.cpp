// fuzz_demo.cpp -- arbitrary bytes as a demo file: the reader, then playback
// of every record through the packet handlers and the recording player's
// sent packets, forward to the end and back to the middle, then a seek and
// playback over frames
#include <cstdint>
#include <cstdlib>

#include "demo_play.h"
#include "log.h"
#include "map.h"
#include "network.h"
#include "particle.h"
#include "player.h"
#include "tracer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        // Without a "cache" folder in the working directory a finished
        // download is decoded but not cached, which is what a fuzz run wants.
        map_init();
        net_start();
        log_set_level(LOG_ERROR); // every chat line and join would be logged
        particle_init();
        tracer_init();
        return true;
    }();
    (void)ready;
    char reason[256];
    if(demo_play_open_memory(data, size, reason, sizeof(reason))) {
        demo_play_restart();
        demo_play_seek(demo_play_total_ms());
        demo_play_seek(demo_play_total_ms() / 2);
        demo_play_advance(1.0f);
        // As the demo screen seeks and plays: a frame's share at a time.
        demo_play_seek_start(demo_play_total_ms() / 3);
        for(int frame = 0; frame < 4; frame++)
            demo_play_step(0.25f);
    }
    demo_play_close();
    net_map_abort();
    return 0;
}
