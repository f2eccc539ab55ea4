// Arbitrary bytes as the version text: only the exact version is current.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hud_serverlist.h"
#include "main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool same = size == strlen(GRELMARK_VERSION) && !memcmp(data, GRELMARK_VERSION, size);
    if(hud_serverlist_outdated((const char*)data, size) == same)
        abort();
    return 0;
}
