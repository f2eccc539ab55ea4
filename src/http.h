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

// Why a request failed, for the log and the screen (http_error_text).
enum {
    HTTP_ERROR_NONE = 0,
    HTTP_ERROR_RESOLVE,   // the host name was not found (error_number: getaddrinfo's code)
    HTTP_ERROR_CONNECT,   // no address took the connection (error_number: errno)
    HTTP_ERROR_SEND,      // (error_number: errno)
    HTTP_ERROR_RECEIVE,   // (error_number: errno)
    HTTP_ERROR_TIMEOUT,
    HTTP_ERROR_TOO_LARGE, // the response passed HTTP_RESPONSE_MAX
    HTTP_ERROR_MALFORMED, // no header block or no status line
    HTTP_ERROR_STATUS,    // a status code of 300 or more
};

struct HttpLookup; // a name look-up on its worker thread, and the addresses it found

struct HttpRequest {
    int state;               // HTTP_PENDING, HTTP_DONE or HTTP_FAILED
    int error;               // HTTP_ERROR_*, set once failed
    int error_number;        // errno or getaddrinfo code for the errors that have one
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
    double timeout;          // the seconds that deadline allowed
    HttpLookup* lookup;      // the host's addresses, still being looked up while resolving is 1
    int resolving;
    size_t next_address;     // the address a failed connect moves on to
    size_t header_length;    // bytes up to and with the blank line, 0 until it has arrived
    long long content_length; // the Content-Length header's value, -1 without one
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

// Starts a GET of url; nullptr (nothing logged) only when the URL is refused.
// A numeric host is connected to at once; a host name is looked up on a
// short-lived worker thread, so the caller never waits for it: the request
// stays pending meanwhile, and a name that is not found fails it.
HttpRequest* http_get(const char* url);
// Advances the request without waiting and returns its state. Done means a
// complete response with a status code below 300.
int http_process(HttpRequest* request);
// Closes the socket and frees the request; nullptr is fine. A look-up still
// running finishes on its own and is forgotten.
void http_release(HttpRequest* request);
// Why a failed request failed, in words for the log and the screen:
// "HTTP status 404 Not Found", "timed out after 10 s", "larger than 16 MiB", ...
void http_error_text(const HttpRequest* request, char* out, size_t size);

// Name look-up used by the worker threads of later requests (getaddrinfo by
// default; nullptr restores it). Tests put a slow one in.
struct addrinfo;
typedef int (*HttpResolver)(const char* host, const char* port, const struct addrinfo* hints,
                            struct addrinfo** found);
void http_set_resolver(HttpResolver resolver);

// The pieces http_process is made of, usable without a socket (tests, fuzzing).
// A request with no socket and an empty response buffer:
HttpRequest* http_create();
// Appends received bytes, growing the buffer; false (and the request failed,
// HTTP_ERROR_TOO_LARGE) when the response would pass HTTP_RESPONSE_MAX.
bool http_append(HttpRequest* request, const char* data, size_t length);
// True once the response is complete without the server closing: its header
// block has arrived with a Content-Length and so many body bytes (anything
// after them is dropped). A request whose header block is unusable for that
// (a chunked body, a Content-Length that is not a number or passes the cap)
// is failed at once, and false is returned.
bool http_complete(HttpRequest* request);
// Reads the complete response: status line, reason phrase, content type and
// body. Sets and returns the state.
int http_finish(HttpRequest* request);
