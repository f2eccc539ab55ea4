// session.cpp -- the client against the scripted loopback game server
#include "session.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

// Ties the client and the loopback server together for tests. SetUp skips when something needed is
// absent, start launches the server before the client because the client's address needs the port,
// and play also waits until the connection is logged. close_client asks the window to close and
// waits for the end.
void pause_for(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool wait_server_log(const Server& s, const std::string& text, double timeout) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while(std::chrono::steady_clock::now() < until) {
        if(server_log(s).find(text) != std::string::npos)
            return true;
        pause_for(0.1);
    }
    return false;
}

void ClientTest::SetUp() {
    if(!harness_have_display())
        GTEST_SKIP() << "no X display";
    dir_ = harness_run_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

void LoopbackSession::SetUp() {
    ClientTest::SetUp();
    // GTEST_SKIP in the base SetUp returns only from that function, so the skip has to be checked
    // here.
    if(IsSkipped())
        return;
    if(!std::filesystem::exists(server_binary()))
        GTEST_SKIP() << "loopback server not built";
    if(!std::filesystem::exists(std::string(FIXTURE_MAP_DIR) + "/flat.vxl"))
        GTEST_SKIP() << "fixture maps not built";
}

void LoopbackSession::TearDown() {
    ClientTest::TearDown();
    server_kill(&server_);
}

bool LoopbackSession::start(const std::string& script) {
    // Ends a server left from an earlier start; with none running this does nothing.
    server_kill(&server_);
    // Clears the old window id, which would otherwise be reused by close_client.
    window_ = 0;
    if(!server_start(dir_, script, &server_))
        return false;
    client_ = harness_start(dir_, {"-oxa://127.0.0.1:" + std::to_string(server_.port)});
    return client_.pid > 0;
}

bool LoopbackSession::play(const std::string& script) {
    if(!start(script))
        return false;
    window_ = harness_find_window(client_, 20.0);
    // Keys go to the in-game screen only once the connect has succeeded:
    // until then the connecting screen is shown.
    return window_ != 0 &&
           harness_wait_log(dir_, "Connection to oxa://127.0.0.1:" + std::to_string(server_.port) + " successful",
                            20.0);
}

void LoopbackSession::go(const std::string& name) {
    std::ofstream(dir_ + "/" + name) << "go\n";
}

void LoopbackSession::close_client() {
    // After start without play no window has been looked up yet.
    if(!window_)
        window_ = harness_find_window(client_, 5.0);
    if(window_)
        harness_close_window(window_);
    // If no window was found, nothing asked the client to close, so a client that keeps running is
    // killed after 20 s.
    harness_wait(&client_, 20.0);
}
