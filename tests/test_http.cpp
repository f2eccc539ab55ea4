// test_http.cpp -- URL rules and whole requests against a loopback server thread
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <netdb.h>
#include <thread>
#include <unistd.h>

#include "http.h"
#include "test_loopback.h"

namespace {

// Checks how URLs are split, and runs whole requests against a server thread on the loopback
// address that answers a single connection in a chosen way. A request starts with http_get(),
// moves on through repeated http_process() calls until it is done or failed, and is read before
// http_release() gives it up. The time-out and the resolver are shared settings, so tests that
// change them put them back. Name look-ups are tested with a resolver that holds its answer until
// the test allows it.
struct UrlCase {
    const char* url;
    bool accepted;
    const char* host;
    const char* port;
    const char* path;
};

// A missing or empty port becomes 80 and a missing path becomes "/". The port is limited by its
// length, not its value: 15 digits pass, 16 are refused. Blanks and line breaks in the path are
// refused, as they would end the path or the request line early.
const UrlCase url_cases[] = {
    {"http://127.0.0.1/list.json", true, "127.0.0.1", "80", "/list.json"},
    {"http://127.0.0.1:8080/a/b?c=d", true, "127.0.0.1", "8080", "/a/b?c=d"},
    {"http://localhost:1234", true, "localhost", "1234", "/"},
    {"http://host", true, "host", "80", "/"},
    {"http://host/", true, "host", "80", "/"},
    // A colon in the path is not a port.
    {"http://host/a:b", true, "host", "80", "/a:b"},
    {"http://host:/x", true, "host", "80", "/x"},
    {"https://host/", false, nullptr, nullptr, nullptr},
    {"ftp://host/", false, nullptr, nullptr, nullptr},
    {"host/list", false, nullptr, nullptr, nullptr},
    {"", false, nullptr, nullptr, nullptr},
    {"http://", false, nullptr, nullptr, nullptr},
    {"http://:80/x", false, nullptr, nullptr, nullptr},
    {"http://host:1234567890123456/x", false, nullptr, nullptr, nullptr},
    {"http://host:123456789012345/x", true, "host", "123456789012345", "/x"},
    {"http://host/a b", false, nullptr, nullptr, nullptr},
    {"http://host/a\r\nX-Injected: 1", false, nullptr, nullptr, nullptr},
};

TEST(HttpUrl, SplitsHostPortAndPath) {
    for(const UrlCase& c : url_cases) {
        // Each buffer has one character more than its limit, for the terminating zero.
        char host[HTTP_HOST_MAX + 1] = "", port[HTTP_PORT_MAX + 1] = "", path[HTTP_PATH_MAX + 1] = "";
        ASSERT_EQ(http_parse_url(c.url, host, port, path), c.accepted) << c.url;
        // For a refused URL the output buffers carry no promise, and the table has null in their
        // place.
        if(!c.accepted)
            continue;
        EXPECT_STREQ(host, c.host) << c.url;
        EXPECT_STREQ(port, c.port) << c.url;
        EXPECT_STREQ(path, c.path) << c.url;
    }
}

TEST(HttpUrl, HostOf256CharactersIsRefused) {
    char host[HTTP_HOST_MAX + 1], port[HTTP_PORT_MAX + 1], path[HTTP_PATH_MAX + 1];
    // 255 characters is the longest host accepted; one more is refused, not cut short.
    std::string longest = "http://" + std::string(255, 'a') + "/x";
    EXPECT_TRUE(http_parse_url(longest.c_str(), host, port, path));
    std::string too_long = "http://" + std::string(256, 'a') + "/x";
    EXPECT_FALSE(http_parse_url(too_long.c_str(), host, port, path));
    // A URL that cannot be used gives no request at all, whereas a connection that fails gives a
    // request in the failed state.
    EXPECT_EQ(http_get(too_long.c_str()), nullptr);
    EXPECT_EQ(http_get("https://127.0.0.1/"), nullptr);
}

// How the loopback server answers the one connection it accepts.
enum class Answer { whole, in_pieces, never, kept_open, in_pieces_kept_open };

// One-shot HTTP server on 127.0.0.1: reads the request, answers, closes.
class LoopbackHttp {
public:
    // By the time the constructor returns the socket is listening, so a client may connect at
    // once; the connection waits in the backlog until the thread accepts it.
    LoopbackHttp(std::string response, Answer answer) : response_(std::move(response)), answer_(answer) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, which makes the system pick a free one; getsockname() below
        // reads back which. Test runs side by side therefore do not collide.
        bind(listener_, (sockaddr*)&address, sizeof(address));
        listen(listener_, 4);
        socklen_t size = sizeof(address);
        getsockname(listener_, (sockaddr*)&address, &size);
        port_ = ntohs(address.sin_port);
        // Started last, because serve() uses the listening socket at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackHttp() {
        // Ends the waiting loops in serve(), which would otherwise keep the join below from
        // returning.
        stop_ = true;
        // Wakes a thread still waiting in accept() when no client ever came.
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        // Closed only after the join, so the thread never works with a descriptor number that has
        // been given to something else.
        close(listener_);
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Waits until the thread has finished reading, and only then touches the text, which has no
    // lock of its own. Call it once a client has connected; before that it blocks.
    std::string request() {
        thread_seen_.wait(false);
        return request_;
    }

private:
    void serve() {
        int client = accept(listener_, nullptr, nullptr);
        if(client < 0) {
            // Set on failure too, so that request() returns an empty text instead of waiting for
            // good.
            thread_seen_ = true;
            thread_seen_.notify_all();
            return;
        }
        char buffer[1024];
        // The request may arrive in several parts. It has no body, so the blank line is its end.
        while(request_.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(client, buffer, sizeof(buffer), 0);
            if(n <= 0)
                break;
            request_.append(buffer, (size_t)n);
        }
        // Set after the last write to request_ and before the answer, so request() does not depend
        // on how long the answer takes.
        thread_seen_ = true;
        thread_seen_.notify_all();
        // The answer kinds combine two independent choices: how the bytes are sent, and whether
        // the connection stays open afterwards.
        bool pieces = answer_ == Answer::in_pieces || answer_ == Answer::in_pieces_kept_open;
        bool kept_open = answer_ == Answer::kept_open || answer_ == Answer::in_pieces_kept_open;
        // The connection stays open without a byte sent, so the client can end only by its own
        // time-out.
        if(answer_ == Answer::never) {
            while(!stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            // Seven bytes cut through header names and numbers: "HTTP/1.0 200" starts with a piece
            // "HTTP/1.". For an empty response the step is 0, but the loop below then has no round
            // to run.
            size_t piece = pieces ? 7 : response_.size();
            for(size_t at = 0; at < response_.size() && !stop_; at += piece) {
                size_t n = std::min(piece, response_.size() - at);
                // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise
                // SIGPIPE and end the whole test program.
                if(send(client, response_.data() + at, n, MSG_NOSIGNAL) < 0)
                    break; // the client gave up
                // The pause lets pieces arrive apart, so the client has to continue from a
                // half-read reply.
                if(pieces)
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            // Keep-alive: the connection stays until the test ends.
            while(kept_open && !stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // For replies without a Content-Length this close is what marks the end of the body.
        close(client);
    }

    std::string response_;
    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    // Set by the destructor and polled by the server thread.
    std::atomic<bool> stop_{false};
    std::atomic<bool> thread_seen_{false};
    // Written by the server thread alone, and only until thread_seen_ is set.
    std::string request_;
    std::thread thread_;
};

// Polls as the frame does until the request ends; gives up after limit seconds.
int run_request(HttpRequest* request, double limit = 10.0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    int state = HTTP_PENDING;
    // The request is processed before the clock is checked, so it gets at least one step. On
    // giving up the result is HTTP_PENDING, which no caller that checks for an end state accepts.
    while((state = http_process(request)) == HTTP_PENDING && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return state;
}

struct ResponseCase {
    const char* name;
    std::string response;
    Answer answer;
    int state;
    // 0 where the reply could not be used as an HTTP response; the body is then not checked.
    int status_code;
    const char* reason;
    const char* content_type;
    std::string body;
};

TEST(Http, ResponsesEndInTheirState) {
    const std::string large(100000, 'x');
    // Without a Content-Length the server's close ends the body. Codes 200 and 204 are done; 404
    // and 301 fail but keep code, reason and body, and the redirect is not followed. A reply
    // without a complete header block or without a status code fails with code 0.
    const ResponseCase cases[] = {
        {"normal", "HTTP/1.0 200 OK\r\nServer: t\r\nContent-Type: application/json\r\n\r\n[1,2]",
         Answer::whole, HTTP_DONE, 200, "OK", "application/json", "[1,2]"},
        {"not found", "HTTP/1.0 404 Not Found\r\n\r\nmissing", Answer::whole, HTTP_FAILED, 404, "Not Found",
         "", "missing"},
        {"redirect", "HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\n\r\n", Answer::whole, HTTP_FAILED, 301,
         "Moved Permanently", "", ""},
        {"no reason phrase", "HTTP/1.0 204\r\n\r\n", Answer::whole, HTTP_DONE, 204, "", "", ""},
        {"header-less", "[1,2,3]", Answer::whole, HTTP_FAILED, 0, "", "", ""},
        {"no blank line", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n", Answer::whole, HTTP_FAILED, 0, "",
         "", ""},
        {"no status code", "HTTP/1.0\r\n\r\nbody", Answer::whole, HTTP_FAILED, 0, "", "", ""},
        {"in pieces", "HTTP/1.0 200 Fine\r\ncontent-type: text/plain\r\n\r\nv0.1.4\n", Answer::in_pieces,
         HTTP_DONE, 200, "Fine", "text/plain", "v0.1.4\n"},
        {"100 000 bytes", "HTTP/1.0 200 OK\r\n\r\n" + large, Answer::whole, HTTP_DONE, 200, "OK", "", large},
        {"empty", "", Answer::whole, HTTP_FAILED, 0, "", "", ""},
    };
    for(const ResponseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, since one answers a single connection.
        LoopbackHttp server(c.response, c.answer);
        HttpRequest* request = http_get(server.url("/list.json").c_str());
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(run_request(request), c.state);
        EXPECT_EQ(request->status_code, c.status_code);
        EXPECT_STREQ(request->reason, c.reason);
        // An error status still delivers its body, so 404 is checked here as well as the
        // successes.
        if(c.state == HTTP_DONE || c.status_code) {
            EXPECT_STREQ(request->content_type, c.content_type);
            ASSERT_NE(request->body, nullptr);
            EXPECT_EQ(request->body_length, c.body.size());
            EXPECT_EQ(std::string(request->body, request->body_length), c.body);
            // The zero after the body is not counted in body_length; it lets callers read the body
            // as a C string.
            EXPECT_EQ(request->body[request->body_length], 0);
        }
        // The whole request is compared, so an added header would also fail this.
        EXPECT_EQ(server.request(), "GET /list.json HTTP/1.0\r\nHost: 127.0.0.1:" +
                                        std::to_string(server.port()) + "\r\n\r\n");
        http_release(request);
    }
}

// Replies framed by their Content-Length end with it, also when the server
// keeps the connection open afterwards; the time-out stays the limit for the
// rest. The time-out is longer than the polling here: a reply that waited for
// the server to close would not end within the test's own limit.
TEST(Http, ContentLengthEndsTheReplyWithoutTheServerClosing) {
    double kept = http_timeout();
    http_set_timeout(8.0);
    // The list is 317 bytes and its header 40, so the server sends 357 / 7 = 51 pieces with 3 ms
    // pauses, over 150 ms in all. The end must be found by counting bytes across many reads.
    const std::string slow_list = "[" + std::string(300, ' ') + "{\"name\":\"slow\"}]";
    // The header name matches in any case, with or without blanks around the number. Bytes past
    // the length are dropped: of "okTRAILING" only "ok" remains. A body shorter than its length, a
    // length over the cap, "12x" and chunked encoding all fail with code 0.
    const ResponseCase cases[] = {
        {"kept open", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\n[1,2]",
         Answer::kept_open, HTTP_DONE, 200, "OK", "", "[1,2]"},
        {"sent slowly, kept open",
         "HTTP/1.1 200 OK\r\ncontent-length:" + std::to_string(slow_list.size()) + " \r\n\r\n" + slow_list,
         Answer::in_pieces_kept_open, HTTP_DONE, 200, "OK", "", slow_list},
        {"bytes after the length are not the body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokTRAILING",
         Answer::kept_open, HTTP_DONE, 200, "OK", "", "ok"},
        {"empty body kept open", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", Answer::kept_open,
         HTTP_DONE, 204, "No Content", "", ""},
        {"error status kept open", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
         Answer::kept_open, HTTP_FAILED, 404, "Not Found", "", "gone"},
        {"closed before the length", "HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nshort", Answer::whole,
         HTTP_FAILED, 0, "", "", ""},
        {"length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n", Answer::kept_open,
         HTTP_FAILED, 0, "", "", ""},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n", Answer::kept_open,
         HTTP_FAILED, 0, "", "", ""},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n[1,2]\r\n0\r\n\r\n",
         Answer::kept_open, HTTP_FAILED, 0, "", "", ""},
    };
    for(const ResponseCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttp server(c.response, c.answer);
        HttpRequest* request = http_get(server.url("/list.json").c_str());
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(run_request(request, 4.0), c.state);
        // Tells a reply refused for its contents from one that merely waited until the limit.
        EXPECT_NE(request->error, HTTP_ERROR_TIMEOUT);
        EXPECT_EQ(request->status_code, c.status_code);
        if(c.status_code) {
            EXPECT_STREQ(request->reason, c.reason);
            ASSERT_NE(request->body, nullptr);
            EXPECT_EQ(std::string(request->body, request->body_length), c.body);
            EXPECT_EQ(request->body[request->body_length], 0);
        }
        http_release(request);
    }
    // The time-out is shared by all requests, so later tests would otherwise run with 8 s.
    http_set_timeout(kept);
}

TEST(Http, UrlWithoutPathRequestsTheRoot) {
    LoopbackHttp server("HTTP/1.0 200 OK\r\n\r\n", Answer::whole);
    HttpRequest* request = http_get(("http://127.0.0.1:" + std::to_string(server.port())).c_str());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(run_request(request), HTTP_DONE);
    EXPECT_EQ(server.request(), "GET / HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
    http_release(request);
}

TEST(Http, LongPathGoesOutWhole) {
    LoopbackHttp server("HTTP/1.0 200 OK\r\n\r\nok", Answer::whole);
    // With the slash the path is 601 characters, so a request cut to a small fixed buffer would
    // show.
    std::string path = "/" + std::string(600, 'p');
    HttpRequest* request = http_get(server.url(path).c_str());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(run_request(request), HTTP_DONE);
    std::string line = "GET " + path + " HTTP/1.0\r\n";
    EXPECT_EQ(server.request().substr(0, line.size()), line);
    http_release(request);
}

TEST(Http, ResponseOverTheCapFails) {
    std::string response = "HTTP/1.0 200 OK\r\n\r\n";
    // Fills the reply to exactly one byte over the cap, header included.
    response += std::string(HTTP_RESPONSE_MAX + 1 - response.size(), 'y');
    LoopbackHttp server(response, Answer::whole);
    HttpRequest* request = http_get(server.url("/big").c_str());
    ASSERT_NE(request, nullptr);
    // The reply is large, so it gets 30 s rather than the usual 10.
    EXPECT_EQ(run_request(request, 30.0), HTTP_FAILED);
    EXPECT_LE(request->response_length, (size_t)HTTP_RESPONSE_MAX);
    http_release(request);
}

TEST(Http, ResponseExactlyAtTheCapIsRead) {
    std::string response = "HTTP/1.0 200 OK\r\n\r\n";
    // The cap counts the header too: its 19 bytes leave HTTP_RESPONSE_MAX - 19 for the body.
    size_t body = HTTP_RESPONSE_MAX - response.size();
    response += std::string(body, 'y');
    LoopbackHttp server(response, Answer::whole);
    HttpRequest* request = http_get(server.url("/big").c_str());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(run_request(request, 30.0), HTTP_DONE);
    EXPECT_EQ(request->body_length, body);
    http_release(request);
}

TEST(Http, ServerThatNeverAnswersTimesOut) {
    double kept = http_timeout();
    http_set_timeout(0.3);
    LoopbackHttp server("", Answer::never);
    HttpRequest* request = http_get(server.url("/").c_str());
    // Put back while the request is still running: the test relies on a request keeping the limit
    // that held when it was started.
    http_set_timeout(kept);
    ASSERT_NE(request, nullptr);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_request(request, 5.0), HTTP_FAILED);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The clock starts after http_get(), so slightly less than 0.3 s may be measured; hence the
    // lower bound of 0.2.
    EXPECT_GE(took, 0.2);
    EXPECT_LT(took, 4.0);
    http_release(request);
}

TEST(Http, RefusedConnectionFails) {
    std::string url = "http://127.0.0.1:" + std::to_string(loopback_closed_port()) + "/";
    HttpRequest* request = http_get(url.c_str());
    // A refused connection, at once or later, is a failed request with its
    // reason, never a request that is not there.
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(run_request(request, 5.0), HTTP_FAILED);
    EXPECT_EQ(http_process(request), HTTP_FAILED); // and stays failed
    http_release(request);
}


// Each kind of failure has its own error code and a text for the user. A missing reason phrase
// leaves no trailing blank: "HTTP status 503".
TEST(Http, FailuresSayWhy) {
    struct Case {
        const char* name;
        std::string response;
        Answer answer;
        int error;
        const char* text;
    };
    const Case cases[] = {
        {"status", "HTTP/1.0 404 Not Found\r\n\r\n", Answer::whole, HTTP_ERROR_STATUS, "HTTP status 404 Not Found"},
        {"status without reason", "HTTP/1.0 503\r\n\r\n", Answer::whole, HTTP_ERROR_STATUS, "HTTP status 503"},
        {"no header block", "[1,2,3]", Answer::whole, HTTP_ERROR_MALFORMED, "not an HTTP response"},
        {"time-out", "", Answer::never, HTTP_ERROR_TIMEOUT, "timed out after 0.3 s"},
        {"size cap", "HTTP/1.0 200 OK\r\n\r\n" + std::string(HTTP_RESPONSE_MAX, 'z'), Answer::whole,
         HTTP_ERROR_TOO_LARGE, "larger than 16 MiB"},
    };
    double kept = http_timeout();
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the silent server gets the short limit, which also appears in its text as "0.3 s".
        // The others get 30 s, so that a slow machine does not turn their failure into a time-out.
        http_set_timeout(c.answer == Answer::never ? 0.3 : 30.0);
        LoopbackHttp server(c.response, c.answer);
        HttpRequest* request = http_get(server.url("/x").c_str());
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(run_request(request, 30.0), HTTP_FAILED);
        EXPECT_EQ(request->error, c.error);
        char text[256];
        // Taken before the release, because the text is built from the request.
        http_error_text(request, text, sizeof(text));
        EXPECT_STREQ(text, c.text);
        http_release(request);
    }
    http_set_timeout(kept);

    int port = loopback_closed_port();
    HttpRequest* refused = http_get(("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(run_request(refused, 5.0), HTTP_FAILED);
    EXPECT_EQ(refused->error, HTTP_ERROR_CONNECT);
    char text[256];
    http_error_text(refused, text, sizeof(text));
    // The text carries host, port and the system's own reason, so a user can see which address
    // failed and why.
    EXPECT_EQ(std::string(text), "could not connect to 127.0.0.1 port " + std::to_string(port) + " (Connection refused)");
    http_release(refused);
}

// A name service the test controls: every name is 127.0.0.1 once the test
// lets the look-up go on (or after 5 s); "missing.test" is never found.
std::atomic<bool> lookup_may_answer{false};
// Atomic because the resolver runs away from the test's thread while the test reads the count.
std::atomic<int> lookups_started{0};
// Takes the same arguments as getaddrinfo() and gets its result from it, so the list handed back
// is an ordinary one that is freed in the usual way.
int slow_resolver(const char* host, const char* port, const addrinfo* hints, addrinfo** found) {
    lookups_started++;
    // The limit keeps a look-up from hanging for good if a test ends without letting it answer.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while(!lookup_may_answer && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Checked only after the wait, so an unknown name is held back like any other.
    if(!strcmp(host, "missing.test"))
        return EAI_NONAME;
    return getaddrinfo("127.0.0.1", port, hints, found);
}

class HttpNameLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // The gate is closed and the count cleared before the resolver is installed, so no look-up
        // can slip through on the last test's values.
        lookup_may_answer = false;
        lookups_started = 0;
        http_set_resolver(slow_resolver);
    }
    void TearDown() override {
        // A look-up still waiting can then finish at once instead of after its 5 s.
        lookup_may_answer = true;
        // Null takes the test's resolver out again, so other tests use the real name service.
        http_set_resolver(nullptr);
    }
};

TEST_F(HttpNameLookup, NameIsLookedUpWithoutHoldingTheCaller) {
    LoopbackHttp server("HTTP/1.0 200 OK\r\n\r\nfound", Answer::whole);
    std::string url = "http://slow.test:" + std::to_string(server.port()) + "/list.json";
    auto start = std::chrono::steady_clock::now();
    HttpRequest* request = http_get(url.c_str());
    ASSERT_NE(request, nullptr);
    // 50 rounds of 2 ms keep the request pending for at least 100 ms while the look-up is held
    // back; a call that waited for the name would stall here.
    for(int i = 0; i < 50; i++) {
        EXPECT_EQ(http_process(request), HTTP_PENDING);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The look-up waits up to 5 s: the caller came back long before.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    // Fifty polls must not start fifty look-ups: one serves the whole request.
    EXPECT_EQ(lookups_started, 1);
    lookup_may_answer = true;
    EXPECT_EQ(run_request(request), HTTP_DONE);
    EXPECT_EQ(std::string(request->body), "found");
    // What is sent names the host as it was written.
    EXPECT_EQ(server.request(),
              "GET /list.json HTTP/1.0\r\nHost: slow.test:" + std::to_string(server.port()) + "\r\n\r\n");
    http_release(request);
}

TEST_F(HttpNameLookup, NumericAddressNeedsNoLookUpAndUnknownNameFails) {
    LoopbackHttp server("HTTP/1.0 200 OK\r\n\r\n", Answer::whole);
    HttpRequest* numeric = http_get(server.url("/").c_str());
    ASSERT_NE(numeric, nullptr);
    EXPECT_EQ(run_request(numeric, 3.0), HTTP_DONE); // the slow look-up was never asked
    EXPECT_EQ(lookups_started, 0);
    http_release(numeric);

    // Opened first, so the unknown name fails at once and not after 5 s.
    lookup_may_answer = true;
    HttpRequest* missing = http_get("http://missing.test:1/");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(run_request(missing), HTTP_FAILED);
    // The name fails before any connection is tried, so the error is about the name and not about
    // port 1.
    EXPECT_EQ(missing->error, HTTP_ERROR_RESOLVE);
    char text[256];
    http_error_text(missing, text, sizeof(text));
    // Checks only the beginning: the words in the brackets are the system's and differ between
    // platforms.
    EXPECT_EQ(std::string(text).rfind("host name missing.test not found (", 0), 0u) << text;
    http_release(missing);
}

TEST_F(HttpNameLookup, ReleasedWhileLookingUp) {
    HttpRequest* request = http_get("http://slow.test:1/");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(http_process(request), HTTP_PENDING);
    http_release(request); // the look-up ends later on its own
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Waits until the look-up is really inside the resolver, so that it is one in progress that
    // outlives its request and not one yet to begin.
    while(lookups_started == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lookup_may_answer = true;
    // Gives the abandoned look-up time to finish within this test. It has to clean up without the
    // request, which is already released.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The real name service, with a name the hosts file answers.
TEST(Http, LocalhostIsLookedUpAndReached) {
    // The server listens on IPv4 only, so where localhost also has an IPv6 entry the request must
    // still end up at the IPv4 one.
    LoopbackHttp server("HTTP/1.0 200 OK\r\n\r\nhere", Answer::whole);
    std::string url = "http://localhost:" + std::to_string(server.port()) + "/v";
    HttpRequest* request = http_get(url.c_str());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(run_request(request), HTTP_DONE);
    EXPECT_EQ(std::string(request->body), "here");
    EXPECT_EQ(server.request(), "GET /v HTTP/1.0\r\nHost: localhost:" + std::to_string(server.port()) + "\r\n\r\n");
    http_release(request);
}

// A null request is allowed throughout: releasing it does nothing, processing it reports a failure
// and its error text is fixed. Callers can pass on the result of a refused http_get() unchecked.
TEST(Http, ReleaseAndProcessTakeNothing) {
    http_release(nullptr);
    EXPECT_EQ(http_process(nullptr), HTTP_FAILED);
    char text[32];
    http_error_text(nullptr, text, sizeof(text));
    EXPECT_STREQ(text, "no request");
}

} // namespace
