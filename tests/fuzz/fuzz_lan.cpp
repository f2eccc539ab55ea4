// Arbitrary datagrams as replies to the local-server discovery.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ServerEntry entry;
    if(!ping_lan_entry((const char*)data, size, 0x0100007Fu, 32887, 0.25f, &entry))
        return 0;
    if(strcmp(entry.country, "LAN") != 0 || strcmp(entry.identifier, "oxa://16777343:32887") != 0)
        abort(); // the sender's address, whatever the text says
    if(strnlen(entry.name, sizeof(entry.name)) >= sizeof(entry.name) ||
       strnlen(entry.map, sizeof(entry.map)) >= sizeof(entry.map) ||
       strnlen(entry.game_mode, sizeof(entry.game_mode)) >= sizeof(entry.game_mode))
        abort();
    if(entry.ping != 250)
        abort();
    return 0;
}
