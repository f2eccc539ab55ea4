// The real client with sound: started on OpenAL's null backend, and without any
// sound device at all, where it runs silently after two warnings.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "session.h"

namespace {

class SoundStartup : public ClientTest {
protected:
    // Runs the client with this sound driver for a while, closes its window
    // and returns its log.
    std::string run_with_driver(const std::string& driver) {
        client_ = harness_start(dir_, {}, {"ALSOFT_DRIVERS=" + driver});
        unsigned long window = harness_find_window(client_, 20.0);
        EXPECT_NE(window, 0u) << harness_stderr(dir_);
        if(!window)
            return "";
        // Drawing frames with the sound set up, and a while later still
        // alive: only time shows that it does not end by itself.
        EXPECT_TRUE(harness_window_shows(window, harness_browser_drawn, 20.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_TRUE(harness_running(&client_));
        harness_close_window(window);
        EXPECT_TRUE(harness_wait(&client_, 20.0));
        EXPECT_EQ(client_.status, 0);
        return harness_log(dir_);
    }
};

TEST_F(SoundStartup, StartsWithSoundAndExitsCleanly) {
    std::string log = run_with_driver("null");
    ASSERT_NE(log.find("Game started!"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not open sound device!"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not enter sound device context!"), std::string::npos) << log;
    EXPECT_EQ(log.find(" ERROR "), std::string::npos) << log;
    EXPECT_EQ(log.find(" FATAL "), std::string::npos) << log;
    // The device is closed before the sound library's own clean-up.
    std::string err = harness_stderr(dir_);
    EXPECT_EQ(err.find("device not closed"), std::string::npos) << err;
}

TEST_F(SoundStartup, WithoutASoundDeviceRunsSilently) {
    std::string log = run_with_driver("no-such-driver");
    ASSERT_NE(log.find("Game started!"), std::string::npos) << log;
    EXPECT_NE(log.find("WARN  src/sound.cpp"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not open sound device!"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not enter sound device context!"), std::string::npos) << log;
    EXPECT_EQ(log.find(" ERROR "), std::string::npos) << log;
    EXPECT_EQ(log.find(" FATAL "), std::string::npos) << log;
}

} // namespace
