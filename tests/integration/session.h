// The fixtures of the integration tests: the client binary in a run folder
// of its own, and the client against the scripted loopback game server.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "server_harness.h"

void pause_for(double seconds);
// Waits until the server's log contains text; false on time-out.
bool wait_server_log(const Server& s, const std::string& text, double timeout);

// Skips without a display; makes the test's run folder, named after the
// test, and stops the client at the end.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { harness_kill(&client_); }
    std::string dir_;
    Client client_;
};

class LoopbackSession : public ClientTest {
protected:
    // Skips also without the server binary or the fixture maps.
    void SetUp() override;
    void TearDown() override;
    // Starts the server with the script and the client connecting to it.
    bool start(const std::string& script);
    // start, then finds the client's window and waits until it is connected.
    bool play(const std::string& script);
    bool server_has(const std::string& text, double timeout) { return wait_server_log(server_, text, timeout); }
    // F5 in the client's window; the screenshot it wrote, and its path.
    bool screenshot(Image* out, std::string* path = nullptr) { return harness_screenshot(dir_, window_, out, path); }
    // Lets a script waiting at "await name" go on.
    void go(const std::string& name);
    // Asks the window to close and waits for the client to end.
    void close_client();
    Server server_;
    unsigned long window_ = 0;
};
