// Runs the client binary in a scratch folder under the test display and
// watches what it logs, writes and draws.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct Client {
    pid_t pid = -1;
    std::string dir;
    int status = -1; // exit status once it ended; 128 + signal when killed
};

// Fresh folder for one test with the default config.ini and links to the
// built assets. Returns its path.
std::string harness_run_dir(const std::string& name);

// True when an X display is available; tests skip otherwise.
bool harness_have_display();

Client harness_start(const std::string& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env = {});
// Waits for the client to end; true with c->status set when it ended in time,
// otherwise kills it and returns false.
bool harness_wait(Client* c, double timeout_seconds);
bool harness_running(Client* c);
void harness_kill(Client* c);

// The client's top-level window, found by its process id; 0 if none in time.
unsigned long harness_find_window(const Client& c, double timeout_seconds);
std::string harness_window_title(unsigned long window);
// Waits until the window has the title; false on time-out.
bool harness_wait_title(unsigned long window, const std::string& title, double timeout_seconds);
// Asks the window to close, as a window manager's close button does.
void harness_close_window(unsigned long window);
// Runs xdotool with the arguments; true on exit status 0.
bool harness_xdotool(const std::vector<std::string>& args);
// Focuses the window and sends the keys (xdotool names, separated by blanks).
bool harness_key(unsigned long window, const std::string& key_names);

// Everything the client wrote to its log files and to its standard error.
std::string harness_log(const std::string& dir);
std::string harness_stderr(const std::string& dir);
// Waits until the log contains text; false on time-out.
bool harness_wait_log(const std::string& dir, const std::string& text, double timeout_seconds);
std::vector<std::string> harness_files(const std::string& folder);

struct Image {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* at(unsigned x, unsigned y) const { return &rgba[(y * width + x) * 4]; }
};
bool harness_load_png(const std::string& path, Image* out);
// The server browser is drawn at 800 x 600: its yellow title at the top left.
bool harness_browser_drawn(const Image& image);
// What the window shows now, read from the display server: for pictures
// the screenshot key cannot take (it would be taken as the key to bind).
bool harness_window_image(unsigned long window, Image* out);
// Waits until what the window shows (read from the display, as above)
// passes the rule; false after timeout seconds.
bool harness_window_shows(unsigned long window, const std::function<bool(const Image&)>& rule,
                          double timeout_seconds);
// Presses F5 in the window and loads the screenshot it writes into
// dir/screenshots (its path into path when given); false when none appears
// within 20 s (a loaded machine draws slowly).
bool harness_screenshot(const std::string& dir, unsigned long window, Image* out, std::string* path = nullptr);
// Takes screenshots until one passes ready (the world meshed, say), at most
// for timeout seconds; out holds the last one.
bool harness_screenshot_when(const std::string& dir, unsigned long window, Image* out,
                             const std::function<bool(const Image&)>& ready, double timeout_seconds,
                             std::string* path = nullptr);
// Takes screenshots until two in a row show the same picture above the
// chat lines of the bottom fifth (a player landed, the world meshed), at
// most for timeout seconds; out holds the last.
bool harness_screenshot_settled(const std::string& dir, unsigned long window, Image* out, double timeout_seconds,
                                std::string* path = nullptr);
