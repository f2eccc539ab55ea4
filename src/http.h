// http.h -- one HTTP/1.0 GET over a non-blocking socket, polled once per frame
#pragma once

#include <cstddef>

enum { HTTP_PENDING = 0, HTTP_DONE = 1, HTTP_FAILED = 2 };

enum {
    HTTP_HOST_MAX = 255,                 // longest host name taken from a URL
    HTTP_PORT_MAX = 15,                  // longest port text
    HTTP_PATH_MAX = 4095,                // longest path text
    HTTP_BUFFER_START = 65536,           // first capacity of the response buffer
    HTTP_RECEIVE_STEP = 4096,            // bytes asked from the socket at a time
    HTTP_RESPONSE_MAX = 16 << 20,        // a longer response fails instead of eating memory
};

struct HttpRequest {
    int state;               // HTTP_PENDING, HTTP_DONE or HTTP_FAILED
    int status_code;
    char reason[1024];       // reason phrase of the status line
    char content_type[256];  // value of the Content-Type header, may be empty
    int socket;              // -1 when there is none
    int connect_pending;     // 1 until the connection is established
    int request_sent;        // 1 once the whole request text went out
    char request_inline[256];
    char* request;           // request_inline or an allocated copy for long paths
    size_t request_length;
    size_t request_offset;   // bytes of the request already sent
    char* response;          // everything received, NUL-terminated
    size_t response_capacity;
    size_t response_length;
    char* body;              // once done: the bytes after the header block, NUL-terminated
    size_t body_length;
    double deadline;         // steady-clock seconds after which the request fails
};

// Seconds a request may take from http_get to its last byte before it fails
// (10 by default), so a server that never answers cannot hold a screen.
void http_set_timeout(double seconds);
double http_timeout();

// Splits an "http://host[:port][/path]" URL. The port defaults to "80" and an
// empty path becomes "/". False when the scheme is missing, the host is empty
// or any part is too long, or the URL holds blanks or control characters.
bool http_parse_url(const char* url, char host_out[HTTP_HOST_MAX + 1],
                    char port_out[HTTP_PORT_MAX + 1], char path_out[HTTP_PATH_MAX + 1]);

// Starts a GET of url; nullptr (nothing logged) when the URL is refused, the
// name does not resolve or the connection cannot be started.
HttpRequest* http_get(const char* url);
// Advances the request without waiting and returns its state. Done means a
// complete response with a status code below 300.
int http_process(HttpRequest* request);
// Closes the socket and frees the request; nullptr is fine.
void http_release(HttpRequest* request);

// The pieces http_process is made of, usable without a socket (tests, fuzzing).
// A request with no socket and an empty response buffer:
HttpRequest* http_create();
// Appends received bytes, growing the buffer; false (and the request failed)
// when the response would pass HTTP_RESPONSE_MAX.
bool http_append(HttpRequest* request, const char* data, size_t length);
// Reads the complete response: status line, reason phrase, content type and
// body. Sets and returns the state.
int http_finish(HttpRequest* request);
