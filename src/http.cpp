// http.cpp -- one HTTP/1.0 GET over a non-blocking socket, polled once per frame
#include "http.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "log.h"

// Fetches one URL per HttpRequest without making the caller wait. http_get builds the request text
// and starts either a direct connect or a look-up on a detached thread; http_process, called again
// and again, then moves the request through look-up, connect, send and receive. Received bytes go
// through http_append into one growing buffer, http_complete decides whether the reply is whole,
// and http_finish reads status, content type and body out of it. Once a request is done or failed,
// further http_process calls just return that state until http_release frees it. HttpLookup is
// shared with the worker thread, under its lock and reference count.
static double http_timeout_seconds = 10.0;

// Steady rather than wall-clock time, so setting the system clock neither expires a request early
// nor keeps it alive.
static double http_clock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Affects later requests only: http_create turns the value into a deadline once, so a request
// under way keeps the one it started with.
void http_set_timeout(double seconds) {
    http_timeout_seconds = seconds;
}

double http_timeout() {
    return http_timeout_seconds;
}

bool http_parse_url(const char* url, char host_out[HTTP_HOST_MAX + 1], char port_out[HTTP_PORT_MAX + 1],
                    char path_out[HTTP_PATH_MAX + 1]) {
    if(!url || strncmp(url, "http://", 7) != 0)
        return false;
    // The parts go into the request text verbatim: nothing may break its lines.
    for(const char* c = url; *c; c++) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
        // blanks. As written they are accepted.
        if((unsigned char)*c <= ' ' || (unsigned char)*c == 0x7f)
            return false;
    }
    const char* host = url + 7;
    size_t host_length = strcspn(host, ":/");
    if(host_length == 0 || host_length > HTTP_HOST_MAX)
        return false;
    const char* after = host + host_length;
    const char* port = "80";
    size_t port_length = 2;
    if(*after == ':') {
        size_t length = strcspn(after + 1, "/");
        if(length > HTTP_PORT_MAX)
            return false;
        if(length > 0) {
            port = after + 1;
            port_length = length;
        }
        after += 1 + length;
    }
    const char* path = *after ? after : "/";
    if(strlen(path) > HTTP_PATH_MAX)
        return false;
    memcpy(host_out, host, host_length);
    host_out[host_length] = 0;
    memcpy(port_out, port, port_length);
    port_out[port_length] = 0;
    snprintf(path_out, HTTP_PATH_MAX + 1, "%s", path);
    return true;
}

// calloc supplies most of the starting state: HTTP_PENDING is 0, and so are the offsets, flags and
// the lookup pointer. Only fields whose empty value is not zero are set here. The struct is
// released with free, so it must not gain members that need a constructor or destructor.
HttpRequest* http_create() {
    HttpRequest* request = (HttpRequest*)calloc(1, sizeof(HttpRequest));
    CHECK_ALLOCATION(request, "http_create");
    request->socket = -1;
    request->request = request->request_inline;
    request->response_capacity = HTTP_BUFFER_START;
    request->response = (char*)malloc(request->response_capacity);
    CHECK_ALLOCATION(request->response, "http_create");
    request->response[0] = 0;
    request->deadline = http_clock() + http_timeout_seconds;
    request->timeout = http_timeout_seconds;
    // -1 means no length is known; 0 is a valid length for an empty body.
    request->content_length = -1;
    return request;
}

// A host's addresses. The look-up of a name runs on a worker thread that
// holds one reference and the request the other; whichever lets go last
// frees it, so a request may be released while its look-up still runs.
struct HttpAddress {
    sockaddr_storage address;
    socklen_t length;
    int family, socktype, protocol;
};
// host, port and resolver are filled in before the worker starts and not written afterwards, which
// is why they are read without the lock. Once done is true, result and addresses no longer change
// either.
struct HttpLookup {
    std::mutex lock; // guards references, done, result and addresses
    int references = 1;
    bool done = false;
    int result = 0; // getaddrinfo's code
    std::vector<HttpAddress> addresses;
    std::string host, port;
    HttpResolver resolver = nullptr;
};

static HttpResolver http_resolver = getaddrinfo;

// http_get copies the pointer into each look-up, so a change does not reach a worker that is
// already running.
void http_set_resolver(HttpResolver resolver) {
    http_resolver = resolver ? resolver : getaddrinfo;
}

static void http_lookup_drop(HttpLookup* lookup) {
    if(!lookup)
        return;
    bool last;
    {
        std::lock_guard<std::mutex> hold(lookup->lock);
        // The count is decided under the lock but the delete waits until the guard is gone,
        // because a mutex must not be destroyed while it is held.
        last = --lookup->references == 0;
    }
    if(last)
        delete lookup;
}

// Copies the list into plain values, in the resolver's order, so that the caller can free the
// original at once and connects can be tried long afterwards.
static std::vector<HttpAddress> http_addresses(const struct addrinfo* found) {
    std::vector<HttpAddress> addresses;
    for(const struct addrinfo* a = found; a; a = a->ai_next) {
        // An entry that would not fit sockaddr_storage is skipped, which keeps the memcpy within
        // h.address.
        if(!a->ai_addr || a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        HttpAddress h = {};
        memcpy(&h.address, a->ai_addr, a->ai_addrlen);
        h.length = a->ai_addrlen;
        h.family = a->ai_family;
        h.socktype = a->ai_socktype;
        h.protocol = a->ai_protocol;
        addresses.push_back(h);
    }
    return addresses;
}

static void http_lookup_hints(struct addrinfo* hints, int flags) {
    memset(hints, 0, sizeof(*hints));
    // Both IPv4 and IPv6 are asked for. Fixing the socket type keeps getaddrinfo from listing the
    // same address once per type.
    hints->ai_family = AF_UNSPEC;
    hints->ai_socktype = SOCK_STREAM;
    hints->ai_flags = flags;
}

// The worker thread: may wait as long as the name service takes.
static void http_lookup_run(HttpLookup* lookup) {
    struct addrinfo hints;
    http_lookup_hints(&hints, 0);
    struct addrinfo* found = nullptr;
    // Runs without the lock, otherwise http_process would block on it for as long as the name
    // service takes.
    int result = lookup->resolver(lookup->host.c_str(), lookup->port.c_str(), &hints, &found);
    std::vector<HttpAddress> addresses;
    if(result == 0)
        addresses = http_addresses(found);
    if(found)
        freeaddrinfo(found);
    // Success with no usable address becomes an error, so that a result of 0 means there is at
    // least one address to try.
    if(result == 0 && addresses.empty())
        result = EAI_NONAME;
    {
        std::lock_guard<std::mutex> hold(lookup->lock);
        lookup->result = result;
        lookup->addresses = std::move(addresses);
        // Set in the same locked block as result and addresses, so whoever sees done also sees
        // both of them complete.
        lookup->done = true;
    }
    // Gives up the worker's reference. The request may already have been released, so lookup must
    // not be touched after this.
    http_lookup_drop(lookup);
}

// Returns the new state, so that callers can fail a request and return in one statement. The
// socket and buffers stay as they are until http_release.
static int http_fail(HttpRequest* request, int error, int number) {
    request->state = HTTP_FAILED;
    request->error = error;
    request->error_number = number;
    return request->state;
}

// Starts a non-blocking connect to the next address that takes one; false
// when none is left (error_number keeps the last refusal).
static bool http_connect_next(HttpRequest* request) {
    const std::vector<HttpAddress>& addresses = request->lookup->addresses; // the look-up is done
    while(request->next_address < addresses.size()) {
        // The index advances before the attempt, so an address that fails, here or later in
        // http_process, is not tried again.
        const HttpAddress& a = addresses[request->next_address++];
        int fd = socket(a.family, a.socktype | SOCK_CLOEXEC, a.protocol);
        if(fd < 0) {
            request->error_number = errno;
            continue;
        }
        // The socket is made non-blocking before connect, which would otherwise hold up the
        // caller. EINPROGRESS is then the usual answer and counts as started; http_process learns
        // the outcome later.
        int flags = fcntl(fd, F_GETFL, 0);
        bool started = flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
                       (connect(fd, (const sockaddr*)&a.address, a.length) == 0 || errno == EINPROGRESS ||
                        errno == EAGAIN || errno == EWOULDBLOCK);
        if(started) {
            request->socket = fd;
            request->connect_pending = 1;
            return true;
        }
        // errno is saved before close, which may overwrite it.
        request->error_number = errno;
        close(fd);
    }
    return false;
}

HttpRequest* http_get(const char* url) {
    char host[HTTP_HOST_MAX + 1], port[HTTP_PORT_MAX + 1], path[HTTP_PATH_MAX + 1];
    if(!http_parse_url(url, host, port, path))
        return nullptr;

    HttpRequest* request = http_create();
    const char* format = "GET %s HTTP/1.0\r\nHost: %s:%s\r\n\r\n";
    // The first snprintf only measures. The fixed text takes 26 characters, so path "/", host
    // "example.com" and port "80" give 40, which fits the inline buffer. From 256 on, the text and
    // its terminating 0 need an allocation.
    int length = snprintf(nullptr, 0, format, path, host, port);
    if(length >= (int)sizeof(request->request_inline)) {
        request->request = (char*)malloc((size_t)length + 1);
        CHECK_ALLOCATION(request->request, "http_get");
    }
    snprintf(request->request, (size_t)length + 1, format, path, host, port);
    request->request_length = (size_t)length;

    HttpLookup* lookup = new HttpLookup;
    lookup->host = host;
    lookup->port = port;
    lookup->resolver = http_resolver;
    request->lookup = lookup;

    // A numeric address needs no name service: connect at once.
    struct addrinfo hints;
    http_lookup_hints(&hints, AI_NUMERICHOST);
    struct addrinfo* found = nullptr;
    // AI_NUMERICHOST makes getaddrinfo refuse names instead of asking a name server, so this call
    // does not wait. It bypasses the replaceable resolver, and no second thread exists yet, so the
    // fields are set without the lock.
    if(getaddrinfo(host, port, &hints, &found) == 0) {
        lookup->addresses = http_addresses(found);
        lookup->done = true;
        freeaddrinfo(found);
        if(!http_connect_next(request))
            http_fail(request, HTTP_ERROR_CONNECT, request->error_number);
        return request;
    }
    if(found)
        freeaddrinfo(found);

    request->resolving = 1;
    // Counted before the thread starts: a fast worker could otherwise drop the only reference and
    // delete the look-up while the request still points to it.
    lookup->references = 2;
    try {
        std::thread(http_lookup_run, lookup).detach();
    } catch(const std::system_error&) {
        // No worker exists to drop its share, so the request is the sole owner again. The caller
        // still gets a request, already failed, not nullptr.
        lookup->references = 1;
        request->resolving = 0;
        http_fail(request, HTTP_ERROR_RESOLVE, EAI_AGAIN);
    }
    return request;
}

bool http_append(HttpRequest* request, const char* data, size_t length) {
    // Subtracting from the limit avoids overflow in a sum. It cannot go below zero, since this
    // same check keeps response_length within the limit.
    if(length > HTTP_RESPONSE_MAX - request->response_length) {
        http_fail(request, HTTP_ERROR_TOO_LARGE, 0);
        return false;
    }
    size_t needed = request->response_length + length + 1; // room for the terminating 0
    if(needed > request->response_capacity) {
        // Doubling keeps the number of copies low. With 65000 bytes held and 4096 arriving, 69097
        // are needed, so 65536 grows to 131072. The cap below still leaves room for the largest
        // response and its terminating 0.
        size_t capacity = request->response_capacity * 2;
        if(capacity < needed)
            capacity = needed;
        if(capacity > (size_t)HTTP_RESPONSE_MAX + 1)
            capacity = (size_t)HTTP_RESPONSE_MAX + 1;
        char* grown = (char*)realloc(request->response, capacity);
        CHECK_ALLOCATION(grown, "http_append");
        // realloc may move the buffer, so pointers into it do not survive an append. That is why
        // http_complete stores lengths, and body is set only in http_finish.
        request->response = grown;
        request->response_capacity = capacity;
    }
    memcpy(request->response + request->response_length, data, length);
    request->response_length += length;
    request->response[request->response_length] = 0;
    return true;
}

// Cuts silently to out_size - 1 bytes and always terminates; out_size must be at least 1.
static void http_copy_cut(char* out, size_t out_size, const char* from, size_t length) {
    if(length > out_size - 1)
        length = out_size - 1;
    memcpy(out, from, length);
    out[length] = 0;
}

int http_finish(HttpRequest* request) {
    // Failure is assumed first, so each early return below reports a malformed response. Only the
    // end of the function turns it into success or a status error.
    http_fail(request, HTTP_ERROR_MALFORMED, 0);
    const char* text = request->response;
    size_t length = request->response_length;
    const char* header_end = (const char*)memmem(text, length, "\r\n\r\n", 4);
    if(!header_end)
        return request->state;
    const char* line_end = (const char*)memmem(text, length, "\r\n", 2); // at or before header_end

    // Status line: version, blank, code, blank, reason phrase.
    const char* blank = (const char*)memchr(text, ' ', (size_t)(line_end - text));
    if(!blank)
        return request->state;
    const char* code = blank + 1;
    const char* code_end = (const char*)memchr(code, ' ', (size_t)(line_end - code));
    if(!code_end)
        code_end = line_end; // a status line without a reason phrase
    size_t code_length = (size_t)(code_end - code);
    // At most nine digits, so atoi cannot overflow an int. The digits must cover the whole code:
    // "20x" is refused.
    if(code_length == 0 || code_length > 9 || strspn(code, "0123456789") < code_length)
        return request->state;
    request->status_code = atoi(code);
    if(code_end < line_end)
        http_copy_cut(request->reason, sizeof(request->reason), code_end + 1,
                      (size_t)(line_end - code_end - 1));
    else
        request->reason[0] = 0;

    // First Content-Type header of the header block.
    request->content_type[0] = 0;
    // The bound lies two bytes past header_end so that the last header line still includes its own
    // line break. With no headers at all, line starts at the bound and the loop does not run.
    for(const char* line = line_end + 2; line < header_end + 2;) {
        const char* end = (const char*)memmem(line, (size_t)(header_end + 2 - line), "\r\n", 2);
        if(!end)
            break;
        if((size_t)(end - line) >= 13 && strncasecmp(line, "Content-Type:", 13) == 0) {
            const char* value = line + 13;
            while(value < end && *value == ' ')
                value++;
            http_copy_cut(request->content_type, sizeof(request->content_type), value,
                          (size_t)(end - value));
            break;
        }
        line = end + 2;
    }

    // body points into the response buffer and is not a separate allocation; it lives until
    // http_release. It is set for error statuses too.
    request->body = (char*)header_end + 4;
    request->body_length = length - (size_t)(request->body - text);
    // Redirects land here as well: they are reported as a failure with their status code and are
    // not followed.
    if(request->status_code >= 300)
        return http_fail(request, HTTP_ERROR_STATUS, 0);
    request->state = HTTP_DONE;
    request->error = HTTP_ERROR_NONE;
    return request->state;
}

// The value of the first header called name (with its colon) in the header
// block [from, end), blanks around it skipped; false when there is none.
static bool http_header(const char* from, const char* end, const char* name, const char** value,
                        size_t* length) {
    size_t name_length = strlen(name);
    for(const char* line = from; line < end;) {
        const char* stop = (const char*)memmem(line, (size_t)(end - line), "\r\n", 2);
        if(!stop)
            stop = end;
        // Header names compare without regard to case. The value handed back points into the
        // buffer and has no terminator of its own, so callers must use the length.
        if((size_t)(stop - line) >= name_length && strncasecmp(line, name, name_length) == 0) {
            const char* v = line + name_length;
            while(v < stop && (*v == ' ' || *v == '\t'))
                v++;
            const char* v_end = stop;
            while(v_end > v && (v_end[-1] == ' ' || v_end[-1] == '\t'))
                v_end--;
            *value = v;
            *length = (size_t)(v_end - v);
            return true;
        }
        line = stop + 2;
    }
    return false;
}

bool http_complete(HttpRequest* request) {
    if(request->state != HTTP_PENDING)
        return false;
    // The header block is examined once, when its blank line first shows up; later calls go
    // straight to comparing lengths.
    if(!request->header_length) {
        const char* end = (const char*)memmem(request->response, request->response_length, "\r\n\r\n", 4);
        if(!end)
            return false;
        request->header_length = (size_t)(end - request->response) + 4;
        const char* first = (const char*)memmem(request->response, request->response_length, "\r\n", 2);
        const char* headers = first + 2; // the status line's end is at or before the blank line
        const char* value;
        size_t length;
        // A reply to an HTTP/1.0 request has no business being chunked; read
        // as it is it would be taken for the body.
        if(http_header(headers, end + 2, "Transfer-Encoding:", &value, &length) &&
           !(length == 8 && strncasecmp(value, "identity", 8) == 0)) {
            http_fail(request, HTTP_ERROR_MALFORMED, 0);
            return false;
        }
        if(http_header(headers, end + 2, "Content-Length:", &value, &length)) {
            // Nine digits stay far above the response limit yet cannot overflow. strspn may run on
            // past the value, hence the comparison with length instead of equality.
            if(length == 0 || length > 9 || strspn(value, "0123456789") < length) {
                http_fail(request, HTTP_ERROR_MALFORMED, 0);
                return false;
            }
            long long n = atoll(value);
            if(n > (long long)HTTP_RESPONSE_MAX - (long long)request->header_length) {
                http_fail(request, HTTP_ERROR_TOO_LARGE, 0);
                return false;
            }
            request->content_length = n;
        }
    }
    if(request->content_length < 0)
        return false; // the body runs until the server closes
    // For "HTTP/1.0 200 OK" with "Content-Length: 5" the header block is 38 bytes, so the reply is
    // whole at 43. If 45 have arrived, the last two are cut off here, so they do not count as
    // body.
    size_t whole = request->header_length + (size_t)request->content_length;
    if(request->response_length < whole)
        return false;
    request->response_length = whole;
    request->response[whole] = 0;
    return true;
}

// Readiness of the socket for events, without waiting.
static short http_ready(int fd, short events) {
    // A timeout of 0 makes poll return at once. It also reports errors and hang-ups that were not
    // asked for, so a refused connect or a closed peer counts as ready and the next socket call
    // reveals which it was.
    struct pollfd p = {fd, events, 0};
    if(poll(&p, 1, 0) <= 0)
        return 0;
    return p.revents;
}

int http_process(HttpRequest* request) {
    if(!request)
        return HTTP_FAILED;
    if(request->state != HTTP_PENDING)
        return request->state;
    // Checked before any stage, so one deadline covers look-up, connect, send and receive
    // together. Moving on to another address does not extend it.
    if(http_clock() > request->deadline)
        return http_fail(request, HTTP_ERROR_TIMEOUT, 0);

    if(request->resolving) {
        int result;
        {
            std::lock_guard<std::mutex> hold(request->lookup->lock);
            if(!request->lookup->done)
                return request->state;
            // Copied out under the lock. The addresses need no lock afterwards, because the worker
            // does not write them again once done is set.
            result = request->lookup->result;
        }
        request->resolving = 0;
        if(result != 0)
            return http_fail(request, HTTP_ERROR_RESOLVE, result);
        if(!http_connect_next(request))
            return http_fail(request, HTTP_ERROR_CONNECT, request->error_number);
    }

    if(request->connect_pending) {
        if(!http_ready(request->socket, POLLOUT))
            return request->state;
        int error = 0;
        socklen_t size = sizeof(error);
        // Being writable only says that the connect has ended. SO_ERROR tells how: 0 for
        // connected, otherwise the errno it failed with.
        if(getsockopt(request->socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if(error != 0) {
            // Refused or unreachable: the name's next address may still answer
            // (a name often has an IPv6 and an IPv4 one).
            close(request->socket);
            request->socket = -1;
            request->connect_pending = 0;
            request->error_number = error;
            if(!http_connect_next(request))
                return http_fail(request, HTTP_ERROR_CONNECT, request->error_number);
            return request->state;
        }
        request->connect_pending = 0;
    }

    if(!request->request_sent) {
        while(request->request_offset < request->request_length) {
            // May take only part of the text; request_offset remembers where the next call goes
            // on. MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE
            // that would end the process.
            ssize_t sent = send(request->socket, request->request + request->request_offset,
                                request->request_length - request->request_offset, MSG_NOSIGNAL);
            if(sent < 0) {
                if(errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    return request->state;
                return http_fail(request, HTTP_ERROR_SEND, errno);
            }
            request->request_offset += (size_t)sent;
        }
        request->request_sent = 1;
    }

    char chunk[HTTP_RECEIVE_STEP];
    // Takes everything that has already arrived, in steps, then returns without waiting for more.
    while(http_ready(request->socket, POLLIN)) {
        ssize_t received = recv(request->socket, chunk, sizeof(chunk), 0);
        if(received < 0) {
            if(errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return request->state;
            return http_fail(request, HTTP_ERROR_RECEIVE, errno);
        }
        if(received == 0) {
            // Closed before the length the header promised: cut short.
            if(request->header_length && request->content_length >= 0)
                return http_fail(request, HTTP_ERROR_MALFORMED, 0);
            // Without a Content-Length the close marks the end of the body. If the header block
            // never arrived, http_finish fails the request.
            return http_finish(request);
        }
        if(!http_append(request, chunk, (size_t)received))
            return request->state;
        // A server that keeps the connection open after the whole reply
        // must not run the request into its time-out.
        if(http_complete(request))
            return http_finish(request);
        // http_complete also returns false after failing a request over its headers; reading must
        // stop then.
        if(request->state != HTTP_PENDING)
            return request->state;
    }
    return request->state;
}

void http_release(HttpRequest* request) {
    if(!request)
        return;
    if(request->socket >= 0)
        close(request->socket);
    http_lookup_drop(request->lookup);
    // The inline buffer is part of the request itself and must not be freed separately.
    if(request->request != request->request_inline)
        free(request->request);
    free(request->response);
    free(request);
}

void http_error_text(const HttpRequest* request, char* out, size_t size) {
    if(!size)
        return;
    if(!request) {
        snprintf(out, size, "no request");
        return;
    }
    // A request from http_create alone has no look-up, so its host and port show as "?".
    const char* host = request->lookup ? request->lookup->host.c_str() : "?";
    const char* port = request->lookup ? request->lookup->port.c_str() : "?";
    int n = request->error_number;
    switch(request->error) {
    case HTTP_ERROR_RESOLVE:
        // Look-up errors are getaddrinfo codes and need gai_strerror; the connect, send and
        // receive errors are errno values and need strerror.
        snprintf(out, size, "host name %s not found (%s)", host, gai_strerror(n));
        break;
    case HTTP_ERROR_CONNECT:
        snprintf(out, size, "could not connect to %s port %s (%s)", host, port, strerror(n));
        break;
    case HTTP_ERROR_SEND: snprintf(out, size, "connection lost while sending (%s)", strerror(n)); break;
    case HTTP_ERROR_RECEIVE: snprintf(out, size, "connection lost while receiving (%s)", strerror(n)); break;
    // Uses the timeout stored in the request, since the global setting may have changed since it
    // started.
    case HTTP_ERROR_TIMEOUT: snprintf(out, size, "timed out after %g s", request->timeout); break;
    case HTTP_ERROR_TOO_LARGE: snprintf(out, size, "larger than %d MiB", HTTP_RESPONSE_MAX >> 20); break;
    case HTTP_ERROR_MALFORMED: snprintf(out, size, "not an HTTP response"); break;
    case HTTP_ERROR_STATUS:
        if(request->reason[0])
            snprintf(out, size, "HTTP status %d %s", request->status_code, request->reason);
        else
            snprintf(out, size, "HTTP status %d", request->status_code);
        break;
    default: snprintf(out, size, request->state == HTTP_PENDING ? "not finished" : "no error"); break;
    }
}
