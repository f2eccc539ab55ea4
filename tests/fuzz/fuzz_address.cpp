// Arbitrary server address text through the address parser.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "network.h"

// Parses a null-terminated copy of the input and aborts if an accepted host is longer than
// NET_HOST_MAX.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = (char*)malloc(size + 1);
    memcpy(text, data, size);
    text[size] = 0;
    char host[NET_HOST_MAX + 1];
    int port;
    // host is measured only after the parser reports success.
    if(net_parse_address(text, host, &port) && strlen(host) > NET_HOST_MAX)
        abort();
    free(text);
    return 0;
}
