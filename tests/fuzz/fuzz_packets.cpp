// fuzz_packets.cpp -- arbitrary packet sequences through the packet dispatcher
//
// Input: records of one id byte, a little-endian 16-bit payload length and
// the payload (cut at the end of the input). Each payload is an exact-size
// copy so a read one byte past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    size_t at = 0;
    while(at + 3 <= size) {
        uint8_t id = data[at];
        size_t length = (size_t)data[at + 1] | ((size_t)data[at + 2] << 8);
        at += 3;
        if(length > size - at)
            length = size - at;
        uint8_t* copy = (uint8_t*)malloc(length ? length : 1);
        memcpy(copy, data + at, length);
        if(packet_handlers[id])
            packet_handlers[id](copy, (int)length);
        free(copy);
        at += length;
    }
    net_map_abort();
    net_connected = false;
    return 0;
}
