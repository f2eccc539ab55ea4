// fuzz_frames.cpp -- packet sequences from a hostile server, each followed by a whole frame
//
// Input: a first byte that picks the camera mode, then records as for
// fuzz_packets (an id byte, a little-endian 16-bit payload length and the
// payload). After every record the in-game screen draws one frame, so what
// the packets left in the players, the camera, the match state and the HUD
// goes through movement, the camera, the game-mode objects, the minimap and
// the rest of the HUD. The frames are drawn for real: without a display
// every input is skipped.
#include <GL/glew.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "camera.h"
#include "fuzz_records.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "network.h"
#include "player.h"
#include "window.h"

// The GL driver keeps allocations for the whole run that a leak check
// would count against each input.
extern "C" int __lsan_is_turned_off() {
    return 1;
}

static bool frames_ready() {
    const char* display = getenv("DISPLAY");
    if(!display || !*display)
        return false;
    // The assets are loaded from the run folder, as the client does.
    if(chdir(GRELMARK_RUN_DIR) != 0)
        return false;
    settings_defaults(&settings);
    settings.xres = 160;
    settings.yres = 120;
    settings.show_news = 0;
    snprintf(settings.lan_broadcast, sizeof(settings.lan_broadcast), "127.0.0.1");
    bindings_reset();
    window_open();
    if(glewInit() != GLEW_OK)
        return false;
    init();
    // The client's own exit path: the pinger joined, sound and window closed.
    atexit(main_shutdown);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = frames_ready();
    if(!ready || size < 1)
        return 0;
    player_init();
    local_player_id = 0;
    net_connected = true; // answers go through net_send, which has no peer here
    net_joined = true;
    hud_change(&hud_ingame);
    camera_mode = data[0] % 4;
    float now = 100.0f;
    window_clock_pin(now);
    fuzz_each_record(data + 1, size - 1, 64, [&](uint8_t id, const uint8_t* payload, int length) {
        if(packet_handlers[id])
            packet_handlers[id](payload, length);
        now += 1.0f / 60.0f;
        window_clock_pin(now);
        main_frame(1.0f / 60.0f);
        main_input_frame_done();
    });
    net_map_abort();
    net_connected = false;
    net_joined = false;
    window_clock_unpin();
    return 0;
}
