// Arbitrary server address text through the address parser, and as text
// typed or pasted into the browser's address field.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hud_serverlist.h"
#include "network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = (char*)malloc(size + 1);
    memcpy(text, data, size);
    text[size] = 0;
    char host[NET_HOST_MAX + 1];
    int port;
    if(net_parse_address(text, host, &port) && (strlen(host) > NET_HOST_MAX || !host[0] || port < 1 || port > 65535))
        abort();
    // What the field makes of it is an address the parser takes.
    char out[512], why[512];
    if(hud_serverlist_typed(text, out, sizeof(out), why, sizeof(why)) == TYPED_ADDRESS &&
       !net_parse_address(out, host, &port))
        abort();
    free(text);
    return 0;
}
