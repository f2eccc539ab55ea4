// Arbitrary bytes as a complete HTTP response through the response reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HttpRequest* request = http_create();
    // Fed in two parts, as the socket hands them over in pieces.
    // A Content-Length may end it after either part, as when the server
    // keeps the connection open; otherwise the server's close ends it.
    size_t half = size / 2;
    bool received = http_append(request, (const char*)data, half) &&
                    (http_complete(request) ||
                     (request->state == HTTP_PENDING && http_append(request, (const char*)data + half, size - half) &&
                      (http_complete(request), true)));
    if(received && request->state == HTTP_PENDING) {
        int state = http_finish(request);
        if(state != HTTP_DONE && state != HTTP_FAILED)
            abort();
        if(strlen(request->reason) >= sizeof(request->reason) ||
           strlen(request->content_type) >= sizeof(request->content_type))
            abort();
        if(request->body) {
            const char* end = request->response + request->response_length;
            if(request->body < request->response || request->body + request->body_length != end || *end != 0)
                abort();
        }
        if(state == HTTP_DONE && request->status_code >= 300)
            abort();
    }
    http_release(request);
    return 0;
}
