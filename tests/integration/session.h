// A test of the client against the scripted loopback game server: the run
// folder, the two processes and what the tests ask of them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "server_harness.h"

void pause_for(double seconds);
// Waits until the server's log contains text; false on time-out.
bool wait_server_log(const Server& s, const std::string& text, double timeout);

class LoopbackSession : public ::testing::Test {
protected:
    // Skips without a display, the server binary or the fixture maps; makes
    // the test's run folder.
    void SetUp() override;
    void TearDown() override;
    // Starts the server with the script and the client connecting to it.
    bool start(const std::string& script);
    // start, then finds the client's window.
    bool play(const std::string& script);
    bool server_has(const std::string& text, double timeout) { return wait_server_log(server_, text, timeout); }
    // F5 in the client's window; the screenshot it wrote, and its path.
    bool screenshot(Image* out, std::string* path = nullptr) { return harness_screenshot(dir_, window_, out, path); }
    // Lets a script waiting at "await name" go on.
    void go(const std::string& name);
    // Asks the window to close and waits for the client to end.
    void close_client();
    std::string dir_;
    Client client_;
    Server server_;
    unsigned long window_ = 0;
};
