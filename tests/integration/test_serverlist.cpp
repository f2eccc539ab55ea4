// test_serverlist.cpp -- the server browser against loopback web, ping and game servers
// The client starts without arguments, downloads the list, version text and
// news from a web server thread of this test, pings the listed servers, draws
// them and joins one by a click or by the typed address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <lodepng.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "session.h"

namespace {

int loopback_socket(int type) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if(bind(fd, (sockaddr*)&address, sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int port_of(int fd) {
    sockaddr_in address = {};
    socklen_t size = sizeof(address);
    getsockname(fd, (sockaddr*)&address, &size);
    return ntohs(address.sin_port);
}

// HTTP/1.0 on 127.0.0.1: each path answers with its document, others 404.
class WebServer {
public:
    WebServer() {
        listener_ = loopback_socket(SOCK_STREAM);
        listen(listener_, 8);
        port_ = port_of(listener_);
        thread_ = std::thread([this] { serve(); });
    }
    ~WebServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    void set(const std::string& path, const std::string& status, const std::string& body) {
        std::lock_guard<std::mutex> hold(lock_);
        documents_[path] = {status, body};
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int requests(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_[path];
    }

private:
    void serve() {
        while(!stop_) {
            pollfd p = {listener_, POLLIN, 0};
            if(poll(&p, 1, 50) <= 0)
                continue;
            int client = accept(listener_, nullptr, nullptr);
            if(client < 0)
                continue;
            timeval wait = {2, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
            std::string request;
            char buffer[1024];
            while(request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(client, buffer, sizeof(buffer), 0);
                if(n <= 0)
                    break;
                request.append(buffer, (size_t)n);
            }
            std::string path;
            if(request.rfind("GET ", 0) == 0)
                path = request.substr(4, request.find(' ', 4) - 4);
            std::string response;
            {
                std::lock_guard<std::mutex> hold(lock_);
                requests_[path]++;
                auto found = documents_.find(path);
                if(found == documents_.end())
                    response = "HTTP/1.0 404 Not Found\r\n\r\n";
                else
                    response = "HTTP/1.0 " + found->second.first + "\r\nContent-Type: text/plain\r\n\r\n" +
                               found->second.second;
            }
            send(client, response.data(), response.size(), MSG_NOSIGNAL);
            close(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::map<std::string, std::pair<std::string, std::string>> documents_;
    std::map<std::string, int> requests_;
    std::thread thread_;
};

// A game server that only answers pings: "HI" to "HELLO".
class PingResponder {
public:
    PingResponder() {
        fd_ = loopback_socket(SOCK_DGRAM);
        port_ = port_of(fd_);
        timeval wait = {0, 20000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        thread_ = std::thread([this] {
            char buffer[64];
            while(!stop_) {
                sockaddr_in from = {};
                socklen_t size = sizeof(from);
                ssize_t n = recvfrom(fd_, buffer, sizeof(buffer), 0, (sockaddr*)&from, &size);
                if(n == 5 && !memcmp(buffer, "HELLO", 5)) {
                    pings_++;
                    sendto(fd_, "HI", 2, 0, (sockaddr*)&from, size);
                }
            }
        });
    }
    ~PingResponder() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    int pings() const { return pings_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> pings_{0};
    std::thread thread_;
};

std::string base64(const std::vector<unsigned char>& data) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for(size_t i = 0; i < data.size(); i += 3) {
        unsigned v = (unsigned)data[i] << 16;
        if(i + 1 < data.size())
            v |= (unsigned)data[i + 1] << 8;
        if(i + 2 < data.size())
            v |= data[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

// A 32 x 32 picture of one colour, as PNG in Base64.
std::string solid_png_base64(unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> pixels(32 * 32 * 4);
    for(size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    unsigned char* png = nullptr;
    size_t size = 0;
    lodepng_encode32(&png, &size, pixels.data(), 32, 32);
    std::vector<unsigned char> bytes(png, png + size);
    free(png);
    return base64(bytes);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool wait_until(const std::function<bool()>& done, double timeout) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while(std::chrono::steady_clock::now() < until) {
        if(done())
            return true;
        pause_for(0.05);
    }
    return done();
}

// Brightest channel and the counts of green and yellow pixels in a rectangle.
struct Area {
    int brightest = 0;
    int green = 0;  // g high, r and b low
    int yellow = 0; // r and g high, b low
};
Area look_at(const Image& image, unsigned x0, unsigned y0, unsigned x1, unsigned y1, int high = 200) {
    Area a;
    for(unsigned y = y0; y < y1 && y < image.height; y++) {
        for(unsigned x = x0; x < x1 && x < image.width; x++) {
            const unsigned char* p = image.at(x, y);
            a.brightest = std::max({a.brightest, (int)p[0], (int)p[1], (int)p[2]});
            if(p[1] >= high && p[0] < 60 && p[2] < 60)
                a.green++;
            if(p[0] >= high && p[1] >= high && p[2] < 60)
                a.yellow++;
        }
    }
    return a;
}

// Reference layout at 800 x 600 (s = 1, column origin x0 = 100). Three rows
// and the news strip fill less than the list area, so everything sits at its
// bottom: 170 pixels lower. Row i's text spans 490 + 20 i to 506 + 20 i from
// the top; the strip's tile spans x 100 to 356 and y 350 to 478.
const int X0 = 100;
int row_top(int i) {
    return 490 + 20 * i;
}

// The row under the pointer lies on a half-white bar: the gap between its
// name and map columns turns light.
bool row_lit(const Image& image, int top) {
    int light = 0, all = 0;
    for(int y = top + 2; y < top + 14; y++)
        for(int x = X0 + 240; x < X0 + 330; x++) {
            const unsigned char* p = image.at((unsigned)x, (unsigned)y);
            light += std::min({p[0], p[1], p[2]}) >= 110;
            all++;
        }
    return light * 10 >= all * 9;
}

class Browser : public LoopbackSession {
protected:
    // Every endpoint on the web server and discovery kept on this machine.
    void configure() {
        std::ofstream(dir_ + "/config.ini", std::ios::app)
            << "[client]\r\nserverlist_url = " << web_.url("/list.json") << "\r\nversion_url = "
            << web_.url("/version.txt") << "\r\nnews_url = " << web_.url("/news.json")
            << "\r\nlan_broadcast = 127.0.0.1\r\n";
    }
    // Configures the endpoints, starts the client on its server browser and
    // finds its window; 0 when none came.
    unsigned long open_browser() {
        configure();
        client_ = harness_start(dir_, {});
        unsigned long window = harness_find_window(client_, 20.0);
        EXPECT_NE(window, 0u) << harness_stderr(dir_);
        return window;
    }
    void serve_list(int game_port, int ping_port) {
        web_.set("/list.json", "200 OK",
                 R"([{"name":"Quiet Hills","identifier":"oxa://127.0.0.1:)" + std::to_string(ping_port) +
                     R"(","map":"hills","game_mode":"tc","players_current":0,"players_max":16,"country":"US"},)"
                     R"({"name":"Loopback Arena","identifier":"oxa://127.0.0.1:)" + std::to_string(game_port) +
                     R"(","map":"flat","game_mode":"ctf","players_current":5,"players_max":32,"country":"DE"},)"
                     R"({"name":"Packed House","identifier":"oxa://127.0.0.1:9","map":"box",)"
                     R"("game_mode":"ctf","players_current":12,"players_max":12,"country":"SE"}])");
        web_.set("/news.json", "200 OK",
                 R"([{"caption":"Loopback news\nsecond line","url":"http://127.0.0.1:9/never-opened",)"
                 R"("tilesize":2,"color":65535,"image":")" +
                     solid_png_base64(255, 0, 255) + R"("}])");
    }
    // A screenshot, also kept as keep_as in the run folder for a look.
    bool screenshot(unsigned long window, Image* out, const std::string& keep_as) {
        std::string path;
        if(!harness_screenshot(dir_, window, out, &path))
            return false;
        std::filesystem::copy_file(path, dir_ + "/" + keep_as, std::filesystem::copy_options::overwrite_existing);
        return true;
    }
    // Screenshots until one passes ready (what arrives by itself, a pointer
    // move the client has seen), at most for 20 s; the last is kept as
    // keep_as. False when none passed; out then holds the last one, if any.
    bool screenshot_when(unsigned long window, Image* out, const std::string& keep_as,
                         const std::function<bool(const Image&)>& ready) {
        std::string path;
        bool passed = harness_screenshot_when(dir_, window, out, ready, 20.0, &path);
        if(!path.empty())
            std::filesystem::copy_file(path, dir_ + "/" + keep_as,
                                       std::filesystem::copy_options::overwrite_existing);
        return passed;
    }
    bool mouse(unsigned long window, int x, int y) {
        std::string id = std::to_string(window);
        return harness_xdotool({"windowfocus", "--sync", id}) &&
               harness_xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    }
    // Points at row i of the three at the bottom and waits until the
    // client draws it lit.
    // Waits until two screenshots in a row show the same text in the
    // address field (white pixels: the drifting background has none), and
    // some: the typing has been taken.
    bool field_settled(unsigned long window) {
        Image image;
        std::vector<bool> previous;
        auto settled = [&](const Image& i) {
            std::vector<bool> text;
            bool some = false;
            for(unsigned y = 115; y < 147; y++)
                for(unsigned x = 100; x < 800; x++) {
                    bool lit = std::min({i.at(x, y)[0], i.at(x, y)[1], i.at(x, y)[2]}) > 200;
                    text.push_back(lit);
                    some |= lit && x >= 110 && x < 200 && y >= 119 && y < 143;
                }
            bool same = text == previous;
            previous = text;
            return same && some;
        };
        return screenshot_when(window, &image, "field.png", settled);
    }
    bool hover_row(unsigned long window, int i) {
        Image image;
        return mouse(window, X0 + 300, row_top(i) + 8) &&
               screenshot_when(window, &image, "hover_row.png", [&](const Image& s) { return row_lit(s, row_top(i)); });
    }
    WebServer web_;
};

TEST_F(Browser, ListsSortsPingsAndJoinsTheClickedRow) {
    ASSERT_TRUE(server_start(dir_, "accept 3\nsleep 30\n", &server_));
    PingResponder pinged;
    serve_list(server_.port, pinged.port());
    web_.set("/version.txt", "200 OK", "v0.1.4");
    unsigned long window = open_browser();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "newest game version: v0.1.4", 20.0)) << harness_log(dir_);
    // The game server and the ping-only server both answer.
    ASSERT_TRUE(server_has("ping", 10.0)) << server_log(server_);
    ASSERT_TRUE(wait_until([&] { return pinged.pings() > 0; }, 10.0));
    ASSERT_TRUE(mouse(window, 780, 20));

    // The pings and the news picture come in their own time: the picture
    // is taken once both answers and the tile show.
    Image image;
    EXPECT_TRUE(screenshot_when(window, &image, "browser.png", [&](const Image& i) {
        const unsigned char* t = i.at(X0 + 120, 380);
        return look_at(i, X0 + 560, row_top(1), X0 + 600, row_top(1) + 16).green > 5 &&
               look_at(i, X0 + 560, row_top(2), X0 + 600, row_top(2) + 16, 100).green > 5 && t[0] > 230 &&
               t[1] < 30 && t[2] > 230;
    }));
    ASSERT_EQ(image.width, 800u);
    // Sorted by players: Packed House (12, full), Loopback Arena (5), Quiet Hills (0).
    Area full = look_at(image, X0 + 75, row_top(0), X0 + 300, row_top(0) + 16);
    Area busy = look_at(image, X0 + 75, row_top(1), X0 + 300, row_top(1) + 16);
    Area empty = look_at(image, X0 + 75, row_top(2), X0 + 300, row_top(2) + 16);
    EXPECT_GT(busy.brightest, 230);
    EXPECT_GT(full.brightest, 90);
    EXPECT_LT(full.brightest, 160); // a full server is grey
    EXPECT_LT(empty.brightest, 160); // so is an empty one
    // Answered pings are green (half as bright on the grey row); the silent
    // server shows "?" in grey.
    EXPECT_GT(look_at(image, X0 + 560, row_top(1), X0 + 600, row_top(1) + 16).green, 5);
    EXPECT_GT(look_at(image, X0 + 560, row_top(2), X0 + 600, row_top(2) + 16, 100).green, 5);
    Area silent = look_at(image, X0 + 560, row_top(0), X0 + 600, row_top(0) + 16, 100);
    EXPECT_EQ(silent.green, 0);
    EXPECT_GT(silent.brightest, 90);
    // The news tile's picture with its caption, first line in the tile colour.
    const unsigned char* tile = image.at(X0 + 120, 380);
    EXPECT_GT(tile[0], 230);
    EXPECT_LT(tile[1], 30);
    EXPECT_GT(tile[2], 230);
    EXPECT_GT(look_at(image, X0 + 8, 438, X0 + 250, 456).yellow, 10);
    // No status sign once the list is there.
    EXPECT_LT(look_at(image, 330, 276, 470, 342).brightest, 120);
    // Totals in yellow at the top right.
    EXPECT_GT(look_at(image, 500, 60, 700, 100).yellow, 50);

    // Hovering the grey full row lights it up and shows its hint by the cursor.
    const int hover_x = X0 + 300, hover_y = row_top(0) + 8;
    ASSERT_TRUE(mouse(window, hover_x, hover_y));
    auto hint_white = [&](const Image& i) {
        int n = 0;
        for(int y = hover_y - 3; y < hover_y + 20; y++)
            for(int x = hover_x + 6; x < hover_x + 9; x++)
                n += i.at((unsigned)x, (unsigned)y)[0] > 240 && i.at((unsigned)x, (unsigned)y)[2] > 240;
        return n;
    };
    EXPECT_TRUE(screenshot_when(window, &image, "hint.png", [&](const Image& i) { return row_lit(i, row_top(0)); }));
    ASSERT_EQ(image.width, 800u);
    EXPECT_GT(look_at(image, X0 + 75, row_top(0), X0 + 200, row_top(0) + 16).brightest, 230);
    EXPECT_EQ(hint_white(image), 23 * 3);
    // Black hint text right of that edge.
    int dark = 0;
    for(int y = hover_y; y < hover_y + 16; y++)
        for(int x = hover_x + 10; x < hover_x + 110; x++)
            dark += image.at((unsigned)x, (unsigned)y)[0] < 60;
    EXPECT_GT(dark, 30);

    // Clicking the busy row joins it.
    ASSERT_TRUE(hover_row(window, 1));
    ASSERT_TRUE(harness_xdotool({"click", "1"}));
    ASSERT_TRUE(server_has("connect version=3", 15.0)) << harness_log(dir_);
    EXPECT_NE(harness_log(dir_).find("Connecting to 127.0.0.1 at port " + std::to_string(server_.port)),
              std::string::npos);
    EXPECT_TRUE(wait_until([&] { return harness_window_title(window).find("Loopback Arena") != std::string::npos; },
                           5.0))
        << harness_window_title(window);
    EXPECT_EQ(web_.requests("/news.json"), 1);
}

TEST_F(Browser, UpdateNoticeHidesOnClickAndTypedAddressJoinsWithEnter) {
    ASSERT_TRUE(server_start(dir_, "accept 3\nsleep 30\n", &server_));
    PingResponder pinged;
    serve_list(server_.port, pinged.port());
    web_.set("/version.txt", "200 OK", "v0.1.4\n"); // not exactly the version: outdated
    unsigned long window = open_browser();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "current game version: v0.1.4", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(mouse(window, 780, 20));
    Image image;
    auto headline = [](const Image& i) { return look_at(i, 250, 240, 550, 270).yellow; };
    EXPECT_TRUE(screenshot_when(window, &image, "notice.png", [&](const Image& i) { return headline(i) > 20; }));
    ASSERT_EQ(image.width, 800u);
    // Yellow headline inside the black box in the window's middle.
    EXPECT_GT(headline(image), 20);
    const unsigned char* box = image.at(240, 380);
    EXPECT_LT(std::max({box[0], box[1], box[2]}), 40);

    // The first click only hides the notice (no download page is set).
    ASSERT_TRUE(harness_xdotool({"click", "1"}));
    EXPECT_TRUE(
        screenshot_when(window, &image, "after_notice.png", [&](const Image& i) { return headline(i) == 0; }));
    ASSERT_EQ(image.width, 800u);
    EXPECT_EQ(headline(image), 0);

    std::string id = std::to_string(window);
    ASSERT_TRUE(harness_xdotool({"type", "--window", id, "--delay", "30",
                                 "oxa://127.0.0.1:" + std::to_string(server_.port)}));
    // Return once the field shows the whole address.
    ASSERT_TRUE(field_settled(window));
    ASSERT_TRUE(harness_key(window, "Return"));
    ASSERT_TRUE(server_has("connect version=3", 15.0)) << harness_log(dir_);
}

TEST_F(Browser, FailingListIsAskedAgainLaterNotEveryFrame) {
    web_.set("/version.txt", "200 OK", "v0.1.4");
    unsigned long window = open_browser(); // no list document: the web server answers 404
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "Could not download the server list from " + web_.url("/list.json") +
                                           ": HTTP status 404 Not Found",
                                 20.0))
        << harness_log(dir_);
    // Asked again every 5 s: the third request comes some 10 s after the
    // first, not within the next frames.
    auto failed = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return web_.requests("/list.json") >= 3; }, 30.0)) << web_.requests("/list.json");
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - failed).count();
    EXPECT_GE(waited, 8.0);
    EXPECT_EQ(web_.requests("/version.txt"), 1); // only the list is asked again
    ASSERT_TRUE(mouse(window, 780, 20));
    Image image;
    auto reason = [](const Image& i) { return look_at(i, 330, 320, 470, 342).brightest; };
    EXPECT_TRUE(screenshot_when(window, &image, "failed.png", [&](const Image& i) { return reason(i) > 230; }));
    ASSERT_EQ(image.width, 800u);
    // The reason under the alert sign in the middle, white.
    EXPECT_GT(reason(image), 230);
}

// Left and right ends of the white text of the status line under the sign
// (its top 24 below the middle, 18 high); -1 without any.
std::pair<int, int> status_line_span(const Image& image) {
    int left = -1, right = -1;
    for(unsigned y = 322; y < 346; y++)
        for(unsigned x = 80; x < 720; x++) {
            const unsigned char* p = image.at(x, y);
            if(std::min({p[0], p[1], p[2]}) > 200) {
                if(left < 0 || (int)x < left)
                    left = (int)x;
                right = std::max(right, (int)x);
            }
        }
    return {left, right};
}

// The status line is centred text of 18 pixels: about 9.3 pixels a glyph.
bool status_line_is(const Image& image, const std::string& text) {
    auto [left, right] = status_line_span(image);
    double per_glyph = (double)(right - left + 1) / (double)text.size();
    return left >= 0 && per_glyph > 8.5 && per_glyph < 10.5 && std::abs((left + right) / 2.0 - 400.0) <= 8.0;
}
void expect_status_line_of(const Image& image, const std::string& text) {
    auto [left, right] = status_line_span(image);
    ASSERT_GE(left, 0) << "no status line";
    double per_glyph = (double)(right - left + 1) / (double)text.size();
    EXPECT_GT(per_glyph, 8.5) << text << ": " << left << " to " << right;
    EXPECT_LT(per_glyph, 10.5) << text << ": " << left << " to " << right;
    EXPECT_NEAR((left + right) / 2.0, 400.0, 8.0);
}

TEST_F(Browser, ListFailuresAreLoggedAndShownWithTheirReason) {
    struct Case {
        const char* name;
        const char* status; // nullptr: no document, the web server answers 404
        const char* body;
        std::string log;
        std::string shown;
    };
    const Case cases[] = {
        {"404", nullptr, "", "Could not download the server list from %s: HTTP status 404 Not Found",
         "Server list: HTTP status 404 Not Found"},
        {"junk", "200 OK", "<html>this is no list</html>", "Could not read the server list from %s: not valid JSON",
         "Server list: not valid JSON"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if(&c != cases) { // a fresh client in a folder of its own
            harness_kill(&client_);
            dir_ = harness_run_dir(std::string("ListFailures_") + c.name);
        }
        if(c.status)
            web_.set("/list.json", c.status, c.body);
        web_.set("/version.txt", "200 OK", "v0.1.4");
        unsigned long window = open_browser();
        ASSERT_NE(window, 0u);
        std::string line = c.log;
        line.replace(line.find("%s"), 2, web_.url("/list.json"));
        ASSERT_TRUE(harness_wait_log(dir_, line, 20.0)) << harness_log(dir_);
        // The news (no document either) and its reason are logged too.
        ASSERT_TRUE(harness_wait_log(dir_,
                                     "Could not download the news from " + web_.url("/news.json") +
                                         ": HTTP status 404 Not Found",
                                     10.0))
            << harness_log(dir_);
        EXPECT_EQ(harness_log(dir_).find("(status 0)"), std::string::npos);
        ASSERT_TRUE(mouse(window, 790, 20));
        // The line follows the logged failure a frame or more later.
        Image image;
        EXPECT_TRUE(screenshot_when(window, &image, std::string("failed_") + c.name + ".png",
                                    [&](const Image& i) { return status_line_is(i, c.shown); }));
        ASSERT_EQ(image.width, 800u);
        expect_status_line_of(image, c.shown);
    }
}

TEST_F(Browser, LongAddressStaysInsideTheFieldWithItsCursorInView) {
    ASSERT_TRUE(server_start(dir_, "accept 3\nsleep 30\n", &server_));
    PingResponder pinged;
    serve_list(server_.port, pinged.port());
    web_.set("/news.json", "404 Not Found", ""); // no strip: the three rows sit at the bottom
    web_.set("/version.txt", "200 OK", "v0.1.4");
    unsigned long window = open_browser();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "newest game version", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(wait_until([&] { return web_.requests("/list.json") > 0; }, 10.0));
    ASSERT_TRUE(mouse(window, 790, 20));
    Image before;
    ASSERT_TRUE(screenshot(window, &before, "field_empty.png"));

    // The field's box spans x 100 to 484 and y 115 to 147 from the top at
    // 800 x 600; the join and refresh buttons follow at 490 and 530.
    std::string address = "oxa://" + std::string(74, 'a');
    ASSERT_TRUE(harness_xdotool({"type", "--window", std::to_string(window), "--delay", "5", address}));
    auto white = [](const Image& image, int x0, int y0, int x1, int y1) {
        int n = 0;
        for(int y = y0; y < y1; y++)
            for(int x = x0; x < x1; x++) {
                const unsigned char* p = image.at((unsigned)x, (unsigned)y);
                n += std::min({p[0], p[1], p[2]}) > 200;
            }
        return n;
    };
    // Typing is done once two screenshots in a row show the same text in the
    // field's row (white pixels: the drifting background has none).
    Image typed;
    std::vector<bool> last_text;
    ASSERT_TRUE(wait_until(
        [&] {
            if(!screenshot(window, &typed, "field_long.png"))
                return false;
            std::vector<bool> text;
            for(unsigned y = 115; y < 147; y++)
                for(unsigned x = 100; x < 800; x++)
                    text.push_back(std::min({typed.at(x, y)[0], typed.at(x, y)[1], typed.at(x, y)[2]}) > 200);
            bool same = text == last_text;
            last_text = text;
            return same && white(typed, 110, 119, 200, 143) > 0;
        },
        20.0));
    // Nothing of the text past the field: none beside the buttons, and the
    // buttons look as they did before.
    EXPECT_EQ(white(typed, 484, 115, 490, 147), 0);
    EXPECT_EQ(white(typed, 522, 115, 530, 147), 0);
    EXPECT_EQ(white(typed, 562, 115, 800, 147), 0);
    EXPECT_NEAR(white(typed, 490, 115, 522, 147), white(before, 490, 115, 522, 147), 3);
    EXPECT_NEAR(white(typed, 530, 115, 562, 147), white(before, 530, 115, 562, 147), 3);
    // The cursor "_" (the only glyph below the letters' baseline, rows 138 to
    // 144) is the last thing in the field, near its right end.
    EXPECT_GT(white(typed, 440, 138, 484, 145), 8);
    EXPECT_EQ(white(typed, 110, 138, 440, 145), 0);
    // The letters fill the field from its left.
    EXPECT_GT(white(typed, 110, 124, 200, 137), 40);

    // Nothing scrolls with three rows: no scroll bar left of the list, where
    // it used to sit at the bottom.
    for(const Image* image : {&before, &typed})
        EXPECT_LT(look_at(*image, 78, 526, 92, 552).brightest, 200);
}

TEST_F(Browser, DisconnectByTheServerShowsTheReasonBox) {
    // The disconnect comes well after the first second of the connection,
    // in which the client takes a disconnect for a refusal of its version.
    ASSERT_TRUE(server_start(dir_, "accept 3\nsleep 3\ndisconnect 1\nsleep 10\n", &server_));
    PingResponder pinged;
    serve_list(server_.port, pinged.port());
    web_.set("/version.txt", "200 OK", "v0.1.4");
    unsigned long window = open_browser();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "newest game version", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(wait_until([&] { return web_.requests("/list.json") > 0; }, 10.0));
    // Point at the busy row; the click joins the row under it.
    ASSERT_TRUE(hover_row(window, 1));
    ASSERT_TRUE(harness_xdotool({"click", "1"}));
    ASSERT_TRUE(server_has("disconnect", 15.0)) << server_log(server_);
    ASSERT_TRUE(harness_wait_log(dir_, "server disconnected! reason:", 10.0)) << harness_log(dir_);
    // Back on the browser, which fetched the list again.
    ASSERT_TRUE(wait_until([&] { return web_.requests("/list.json") > 1; }, 10.0));
    ASSERT_TRUE(mouse(window, 790, 20));
    Image image;
    auto red_box = [](const Image& i) {
        const unsigned char* p = i.at(235, 255);
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    };
    EXPECT_TRUE(screenshot_when(window, &image, "disconnected.png", red_box));
    ASSERT_EQ(image.width, 800u);
    // A red box of 440 x 100 in the middle with white lines on it, which
    // stays until the player acts.
    const unsigned char* red = image.at(235, 255);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 60);
    EXPECT_LT(red[2], 60);
    EXPECT_GT(look_at(image, 240, 258, 560, 282).brightest, 240);
    const unsigned char* outside = image.at(170, 255);
    EXPECT_LT(outside[0], 200);
    EXPECT_NE(harness_log(dir_).find("Browser notice: Disconnected from server: Banned"), std::string::npos);
}

// The red notice box in the middle at 800 x 600 (440 wide, at least 100 high).
bool notice_box(const Image& i) {
    const unsigned char* p = i.at(185, 265); // left and right of its longest line
    const unsigned char* q = i.at(615, 265);
    return p[0] > 200 && p[1] < 60 && p[2] < 60 && q[0] > 200 && q[1] < 60 && q[2] < 60;
}

// A join the server refuses leaves the reason in the browser until the
// player acts; a key takes it away.
TEST_F(Browser, RefusedJoinLeavesItsReasonUntilAKey) {
    ASSERT_TRUE(server_start(dir_, "reject 3 4\nreject 4 4\n", &server_));
    web_.set("/version.txt", "200 OK", "v0.1.4");
    unsigned long window = open_browser(); // no list: 404
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "newest game version", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(mouse(window, 790, 20));
    std::string typed = "  127.0.0.1:" + std::to_string(server_.port);
    ASSERT_TRUE(harness_xdotool({"type", "--window", std::to_string(window), "--delay", "30", typed}));
    ASSERT_TRUE(field_settled(window));
    ASSERT_TRUE(harness_key(window, "Return"));
    std::string line = "Browser notice: Could not join 127.0.0.1 port " + std::to_string(server_.port) +
                       ": Server full";
    ASSERT_TRUE(harness_wait_log(dir_, line, 20.0)) << harness_log(dir_);
    Image image;
    EXPECT_TRUE(screenshot_when(window, &image, "refused.png", notice_box));
    // White text on the box.
    EXPECT_GT(look_at(image, 200, 258, 600, 300).brightest, 240);
    ASSERT_TRUE(harness_key(window, "shift"));
    EXPECT_TRUE(screenshot_when(window, &image, "refused_gone.png", [](const Image& i) { return !notice_box(i); }));
    EXPECT_TRUE(harness_running(&client_));
}

// A typed address that is none says so in the browser, as it was typed.
TEST_F(Browser, TypedMistakeIsToldInTheBrowser) {
    web_.set("/version.txt", "200 OK", "v0.1.4");
    unsigned long window = open_browser();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "newest game version", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(mouse(window, 790, 20));
    ASSERT_TRUE(harness_xdotool({"type", "--window", std::to_string(window), "--delay", "30", "127.0.0.1:99999"}));
    ASSERT_TRUE(field_settled(window));
    ASSERT_TRUE(harness_key(window, "Return"));
    ASSERT_TRUE(harness_wait_log(dir_,
                                 "Browser notice: Not a server address: 127.0.0.1:99999, the port must be 1 to 65535",
                                 20.0))
        << harness_log(dir_);
    Image image;
    EXPECT_TRUE(screenshot_when(window, &image, "mistake.png", notice_box));
    EXPECT_EQ(harness_log(dir_).find("Connecting to"), std::string::npos);
    // A click on the box takes it away and does nothing else.
    ASSERT_TRUE(mouse(window, 400, 300));
    ASSERT_TRUE(harness_xdotool({"click", "1"}));
    EXPECT_TRUE(screenshot_when(window, &image, "mistake_gone.png", [](const Image& i) { return !notice_box(i); }));
    EXPECT_TRUE(harness_running(&client_));
}

// The last server joined is offered in the field after a restart: Enter
// joins it again.
TEST_F(Browser, LastServerJoinedIsOfferedAfterARestart) {
    ASSERT_TRUE(server_start(dir_, "accept 3\nsleep 30\n", &server_));
    web_.set("/version.txt", "200 OK", "v0.1.4");
    unsigned long window = open_browser();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "newest game version", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(mouse(window, 790, 20));
    std::string address = "127.0.0.1:" + std::to_string(server_.port);
    ASSERT_TRUE(harness_xdotool({"type", "--window", std::to_string(window), "--delay", "30", "oxa://" + address}));
    ASSERT_TRUE(field_settled(window));
    ASSERT_TRUE(harness_key(window, "Return"));
    ASSERT_TRUE(server_has("connect version=3", 15.0)) << harness_log(dir_);
    auto saved = [&] { return read_text(dir_ + "/config.ini").find("last_server                    = " + address); };
    ASSERT_TRUE(wait_until([&] { return saved() != std::string::npos; }, 15.0)) << read_text(dir_ + "/config.ini");
    harness_close_window(window);
    ASSERT_TRUE(harness_wait(&client_, 20.0));

    client_ = harness_start(dir_, {});
    window = harness_find_window(client_, 20.0);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(mouse(window, 790, 20));
    ASSERT_TRUE(field_settled(window)); // the field shows the address by itself
    ASSERT_TRUE(harness_key(window, "Return"));
    std::string connecting = "Connecting to 127.0.0.1 at port " + std::to_string(server_.port);
    auto count = [&] {
        std::string log = harness_log(dir_);
        int n = 0;
        for(size_t at = log.find(connecting); at != std::string::npos; at = log.find(connecting, at + 1))
            n++;
        return n;
    };
    EXPECT_TRUE(wait_until([&] { return count() == 2; }, 15.0)) << harness_log(dir_);
}

// Rows of a hostile list whose identifiers name things of this machine: a
// socket, a FIFO, a 2 GiB file, a file of /proc. Clicking them opens none
// of them: the program neither ends nor blocks, and says why in the browser.
TEST_F(Browser, RowsNamingFilesNeitherBlockNorEndTheProgram) {
    // A socket's path must be short: it lives in a folder of its own under
    // /tmp, and the run folder's "sock" leads there.
    char socket_dir[] = "/tmp/grelmark-sock-XXXXXX";
    ASSERT_NE(mkdtemp(socket_dir), nullptr);
    std::string sock_path = std::string(socket_dir) + "/sock";
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un unix_address = {};
    unix_address.sun_family = AF_UNIX;
    memcpy(unix_address.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(bind(sock, (sockaddr*)&unix_address, sizeof(unix_address)), 0);
    listen(sock, 1);
    ASSERT_EQ(symlink(sock_path.c_str(), (dir_ + "/sock").c_str()), 0);
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    std::ofstream(dir_ + "/huge.vxl").close();
    ASSERT_EQ(truncate((dir_ + "/huge.vxl").c_str(), 2LL << 30), 0); // sparse: takes no disk
    const char* identifiers[] = {"sock", "fifo", "huge.vxl", "/proc/self/environ"};
    std::string list = "[";
    for(int i = 0; i < 4; i++)
        list += std::string(i ? "," : "") + R"({"name":"Hostile )" + std::to_string(i) + R"(","identifier":")" +
                identifiers[i] + R"(","players_current":)" + std::to_string(40 - 10 * i) +
                R"(,"players_max":64,"map":"m","game_mode":"ctf","country":"LAN"})";
    web_.set("/list.json", "200 OK", list + "]");
    web_.set("/version.txt", "200 OK", "v0.1.4");
    unsigned long window = open_browser(); // no news: four rows at the bottom
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "newest game version", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(wait_until([&] { return web_.requests("/list.json") > 0; }, 10.0));
    for(int i = 0; i < 4; i++) {
        SCOPED_TRACE(identifiers[i]);
        int top = 470 + 20 * i; // row i of four, no news strip
        Image image;
        ASSERT_TRUE(mouse(window, X0 + 300, top + 8));
        ASSERT_TRUE(screenshot_when(window, &image, "hostile_row.png", [&](const Image& s) { return row_lit(s, top); }));
        ASSERT_TRUE(harness_xdotool({"click", "1"}));
        ASSERT_TRUE(harness_wait_log(dir_, std::string("Not joining ") + identifiers[i] + ": not a server address",
                                     20.0))
            << harness_log(dir_);
        ASSERT_TRUE(harness_running(&client_)) << harness_log(dir_);
    }
    // Still drawing and answering, with the last reason in the middle.
    Image image;
    EXPECT_TRUE(screenshot_when(window, &image, "hostile.png", notice_box));
    EXPECT_EQ(harness_log(dir_).find("failed to open"), std::string::npos);
    close(sock);
    unlink(sock_path.c_str());
    rmdir(socket_dir);
}

TEST_F(Browser, NewsTileWithAGameAddressJoinsIt) {
    ASSERT_TRUE(server_start(dir_, "accept 3\nsleep 30\n", &server_));
    PingResponder pinged;
    serve_list(server_.port, pinged.port());
    web_.set("/news.json", "200 OK",
             R"([{"caption":"Play here","url":"oxa://127.0.0.1:)" + std::to_string(server_.port) +
                 R"(","tilesize":2,"color":255,"image":")" + solid_png_base64(0, 255, 0) + R"("}])");
    web_.set("/version.txt", "200 OK", "v0.1.4");
    unsigned long window = open_browser();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "newest game version", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(wait_until([&] { return web_.requests("/news.json") > 0; }, 10.0));
    ASSERT_TRUE(mouse(window, X0 + 120, 380));
    // Clicked once its green picture is drawn under the pointer.
    Image image;
    ASSERT_TRUE(screenshot_when(window, &image, "tile.png", [](const Image& i) {
        const unsigned char* p = i.at(X0 + 120, 380);
        return p[0] < 30 && p[1] > 230 && p[2] < 30;
    }));
    ASSERT_TRUE(harness_xdotool({"click", "1"}));
    ASSERT_TRUE(server_has("connect version=3", 15.0)) << harness_log(dir_);
}

// Text pixels (bright) of one row band, for comparing where rows are drawn.
std::vector<bool> text_mask(const Image& image, int top) {
    std::vector<bool> mask;
    for(int y = top; y < top + 16; y++)
        for(int x = X0; x < X0 + 600; x++) {
            const unsigned char* p = image.at((unsigned)x, (unsigned)y);
            mask.push_back(std::max({p[0], p[1], p[2]}) > 200);
        }
    return mask;
}

// Pixels where two masks differ; glyph edges blend with the drifting
// background, so a few always do.
int mask_difference(const std::vector<bool>& a, const std::vector<bool>& b) {
    int n = 0;
    for(size_t i = 0; i < a.size() && i < b.size(); i++)
        n += a[i] != b[i];
    return n;
}

TEST_F(Browser, LongListScrollsByWheelKeysAndBar) {
    std::string list = "[";
    for(int i = 0; i < 40; i++) {
        char name[16];
        snprintf(name, sizeof(name), "Server %02d", i);
        list += std::string(i ? "," : "") + R"({"name":")" + name + R"(","players_current":)" +
                std::to_string(60 - i) + R"(,"players_max":64,"map":"m","game_mode":"ctf","country":"DE"})";
    }
    web_.set("/list.json", "200 OK", list + "]");
    web_.set("/version.txt", "200 OK", "v0.1.4");
    unsigned long window = open_browser(); // no news: 404
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "newest game version", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(wait_until([&] { return web_.requests("/list.json") > 0; }, 10.0));
    ASSERT_TRUE(mouse(window, 790, 300)); // outside the list: no row is lit
    // A full list starts at the top: row i's text at 170 + 20 i from the top.
    const int first = 170;
    auto lit = [](const std::vector<bool>& mask) { return std::count(mask.begin(), mask.end(), true); };
    Image before;
    EXPECT_TRUE(screenshot_when(window, &before, "scroll_before.png", [&](const Image& i) {
        const unsigned char* bar = i.at(85, 160);
        return lit(text_mask(i, first)) > 50 && lit(text_mask(i, first + 60)) > 50 &&
               std::min({bar[0], bar[1], bar[2]}) > 240;
    }));
    ASSERT_EQ(before.width, 800u);

    // Three notches down move the rows up by 60 pixels; Up (cube_color_up)
    // brings back 20.
    ASSERT_TRUE(mouse(window, 400, 400));
    // Each notch is an event of its own, taken in order with the pointer
    // moves around it.
    for(int i = 0; i < 3; i++)
        ASSERT_TRUE(harness_xdotool({"click", "5"}));
    ASSERT_TRUE(mouse(window, 790, 300));
    auto shifted_by = [&](const Image& i, int pixels) {
        return mask_difference(text_mask(i, first), text_mask(before, first + pixels));
    };
    Image wheeled;
    EXPECT_TRUE(screenshot_when(window, &wheeled, "scroll_wheel.png",
                                [&](const Image& i) { return shifted_by(i, 60) < 30; }));
    ASSERT_EQ(wheeled.width, 800u);
    EXPECT_LT(shifted_by(wheeled, 60), 30);
    EXPECT_GT(shifted_by(wheeled, 0), 50); // other digits
    ASSERT_TRUE(harness_key(window, "Up"));
    Image keyed;
    EXPECT_TRUE(
        screenshot_when(window, &keyed, "scroll_key.png", [&](const Image& i) { return shifted_by(i, 40) < 30; }));
    ASSERT_EQ(keyed.width, 800u);
    EXPECT_LT(shifted_by(keyed, 40), 30);

    // Dragging the bar to the bottom shows the end of the list: the bar sits
    // at its lowest place and the last row at the bottom of the area.
    int bar_y = 600 - (450 - (int)(380.0 * 40 / 420)) + 10; // scroll -40 of -420
    std::string id = std::to_string(window);
    ASSERT_TRUE(harness_xdotool({"mousemove", "--window", id, "85", std::to_string(bar_y)}));
    ASSERT_TRUE(harness_xdotool({"mousedown", "1"}));
    for(int y = bar_y; y <= 560; y += 40)
        ASSERT_TRUE(harness_xdotool({"mousemove", "--window", id, "85", std::to_string(y)}));
    ASSERT_TRUE(harness_xdotool({"mouseup", "1"}));
    // A release waits for a frame that has seen its press: until then the
    // bar would follow the pointer away. A picture is taken after frames
    // that have seen both.
    auto at_bottom = [](const Image& i) {
        const unsigned char* p = i.at(85, 540);
        return std::min({p[0], p[1], p[2]}) > 240;
    };
    Image dragged;
    EXPECT_TRUE(screenshot_when(window, &dragged, "scroll_dragging.png", at_bottom));
    ASSERT_TRUE(harness_xdotool({"mousemove", "--window", id, "790", "300"}));
    EXPECT_TRUE(screenshot_when(window, &dragged, "scroll_bar.png", [&](const Image& i) {
        std::vector<bool> last = text_mask(i, 530);
        return at_bottom(i) && std::count(last.begin(), last.end(), true) > 50;
    }));
    ASSERT_EQ(dragged.width, 800u);
    const unsigned char* bar = dragged.at(85, 540);
    EXPECT_GT(std::min({bar[0], bar[1], bar[2]}), 240);
    const unsigned char* old_place = dragged.at(85, 160);
    EXPECT_LT(std::max({old_place[0], old_place[1], old_place[2]}), 200);
    // Row 39 is the last: its text sits at 530 from the top and nothing below.
    std::vector<bool> last = text_mask(dragged, 530);
    EXPECT_GT(std::count(last.begin(), last.end(), true), 50);
    std::vector<bool> below = text_mask(dragged, 552);
    EXPECT_EQ(std::count(below.begin(), below.end(), true), 0);
}

} // namespace
