// fuzz_packets.cpp -- arbitrary packet sequences through the packet dispatcher
//
// Input: records of one id byte, a little-endian 16-bit payload length and
// the payload (fuzz_records.h).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_records.h"
#include "map.h"
#include "network.h"
#include "particle.h"
#include "player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        // Without a "cache" folder in the working directory a finished
        // download is decoded but its cache file cannot be written, which is
        // what a fuzz run wants.
        map_init();
        net_start();
        particle_init(); // block changes throw particles
        return true;
    }();
    (void)ready;
    player_init();
    net_connected = true; // answers go through net_send, which has no peer here
    fuzz_each_record(data, size, INT32_MAX, [](uint8_t id, const uint8_t* payload, int length) {
        if(packet_handlers[id])
            packet_handlers[id](payload, length);
    });
    net_map_abort();
    net_connected = false;
    return 0;
}
