// Start-up, command line, window, log file, shut-down and the screenshot key.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <fstream>
#include <string>
#include <thread>

#include "session.h"

namespace {

class Startup : public ClientTest {
protected:
    // Starts the client and waits for its window.
    unsigned long start_with_window(const std::vector<std::string>& args = {}) {
        client_ = harness_start(dir_, args);
        unsigned long window = harness_find_window(client_, 20.0);
        EXPECT_NE(window, 0u) << harness_stderr(dir_);
        return window;
    }
};

// Without a display: the usage comes before the window would open. It
// names the program and every form the README and the manual page list.
TEST_F(Startup, HelpPrintsTheUsageAndExitsZero) {
    client_ = harness_start(dir_, {"--help"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    ASSERT_TRUE(harness_wait(&client_, 30.0));
    EXPECT_EQ(client_.status, 0);
    std::string log = harness_log(dir_);
    for(const char* line : {": Usage: grelmark                         [server browser]\n",
                            ":        grelmark -oxa://<host>:<port>    [join a server; also oxa://<host>:<port>]\n",
                            ":        grelmark <map>.vxl               [view a map without a server]\n",
                            ":        grelmark <file>.demo             [play a demo]\n",
                            ":        grelmark --help                  [these lines]\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(log.find("client"), std::string::npos) << log;
}

TEST_F(Startup, MissingConfigurationEndsWithStatusOne) {
    std::filesystem::remove(dir_ + "/config.ini");
    client_ = harness_start(dir_, {});
    ASSERT_TRUE(harness_wait(&client_, 30.0));
    EXPECT_EQ(client_.status, 1);
    EXPECT_NE(harness_stderr(dir_).find("FATAL src/file.cpp"), std::string::npos);
    EXPECT_NE(harness_stderr(dir_).find("ERROR: failed to open 'config.ini', exiting"),
              std::string::npos);
}

// Mistakes on the command line are told before any window opens (no
// display here), each with its own status; none of them "Connection failed".
struct ArgumentCase {
    const char* name;
    const char* argument;
    int status;
    const char* said; // in the log
    bool usage;       // the usage follows
};

void PrintTo(const ArgumentCase& c, std::ostream* out) {
    *out << c.name;
}

class BadArgument : public Startup, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(BadArgument, IsToldWithItsReasonAndStatus) {
    const ArgumentCase& c = GetParam();
    std::ofstream(dir_ + "/passwd") << "root:x:0:0:root:/root:/bin/bash\n";
    mkfifo((dir_ + "/pipe.vxl").c_str(), 0600);
    client_ = harness_start(dir_, {c.argument}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    ASSERT_TRUE(harness_wait(&client_, 30.0)) << "still running: a FIFO must not block";
    EXPECT_EQ(client_.status, c.status);
    std::string log = harness_log(dir_);
    EXPECT_NE(log.find(c.said), std::string::npos) << log;
    EXPECT_EQ(log.find("Usage: grelmark") != std::string::npos, c.usage) << log;
    EXPECT_EQ(log.find("Connection failed"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadArgument,
    ::testing::Values(
        ArgumentCase{"Option", "--nonsense", 2, "unknown option: --nonsense", true},
        ArgumentCase{"LongerHelp", "--helpme", 2, "unknown option: --helpme", true},
        ArgumentCase{"Missing", "maps/does-not-exist.vxl", 1, "No such file: maps/does-not-exist.vxl", false},
        ArgumentCase{"Empty", "", 1, "No such file: ", false},
        ArgumentCase{"BareAddress", "1.2.3.4", 1,
                     "No such file: 1.2.3.4 (a server address is written -oxa://1.2.3.4:32887)", false},
        ArgumentCase{"NoMap", "passwd", 1, "Not a map or demo file: passwd (as a map it breaks at byte 0 of 32)",
                     false},
        ArgumentCase{"Fifo", "pipe.vxl", 1, "Not a map or demo file: pipe.vxl (not a regular file)", false},
        ArgumentCase{"Folder", ".", 1, "Not a map or demo file: . (a folder)", false}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

TEST_F(Startup, OpensWindowRunsAndClosesCleanly) {
    unsigned long window = start_with_window();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(harness_window_title(window), "Grelmark v0.1.4");
    // Drawing frames, and after a while still alive: only time shows that
    // it does not end by itself, and a slow machine cannot make it end.
    EXPECT_TRUE(harness_window_shows(window, harness_browser_drawn, 20.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(harness_running(&client_));
    harness_close_window(window);
    ASSERT_TRUE(harness_wait(&client_, 20.0));
    EXPECT_EQ(client_.status, 0);

    std::string log = harness_log(dir_);
    EXPECT_NE(log.find("INFO  src/main.cpp"), std::string::npos);
    EXPECT_NE(log.find("Game started!"), std::string::npos);
    EXPECT_NE(log.find("Renderer: "), std::string::npos);
    EXPECT_EQ(log.find(" ERROR "), std::string::npos) << log;
    EXPECT_EQ(log.find(" FATAL "), std::string::npos) << log;
    for(const char* folder : {"logs", "cache", "screenshots"})
        EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/" + folder)) << folder;
}

// Temporaries of a client that was killed while writing are gone once the
// next one has started; a name that is not ours stays.
TEST_F(Startup, StaleTemporariesAreRemovedAtStart) {
    pid_t gone = fork();
    if(gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    std::filesystem::create_directories(dir_ + "/cache");
    const std::string stale[] = {dir_ + "/config.ini.tmp-" + std::to_string(gone),
                                 dir_ + "/cache/0A0B0C0D.vxl.tmp-" + std::to_string(gone)};
    for(const std::string& path : stale)
        std::ofstream(path) << "cut short";
    std::ofstream(dir_ + "/cache/notes.txt") << "kept";
    unsigned long window = start_with_window();
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(harness_wait_log(dir_, "Vendor: ", 20.0));
    for(const std::string& path : stale)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/cache/notes.txt"));
    harness_close_window(window);
    EXPECT_TRUE(harness_wait(&client_, 20.0));
}

TEST_F(Startup, LogFileIsNamedByDateAndAppended) {
    client_ = harness_start(dir_, {"--help"});
    ASSERT_TRUE(harness_wait(&client_, 30.0));
    client_ = harness_start(dir_, {"--help"});
    ASSERT_TRUE(harness_wait(&client_, 30.0));
    char expected[32];
    time_t now = time(nullptr);
    strftime(expected, sizeof(expected), "%m-%d-%Y.log", localtime(&now));
    std::vector<std::string> files = harness_files(dir_ + "/logs");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], expected);
    std::string log = harness_log(dir_);
    std::regex record("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d INFO  src/main\\.cpp:\\d+: Game started!");
    auto begin = std::sregex_iterator(log.begin(), log.end(), record);
    EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 2);
}

TEST_F(Startup, TerminationSignalShutsDownCleanly) {
    unsigned long window = start_with_window();
    ASSERT_NE(window, 0u);
    kill(client_.pid, SIGTERM);
    ASSERT_TRUE(harness_wait(&client_, 20.0));
    EXPECT_EQ(client_.status, 0);
}

TEST_F(Startup, ScreenshotKeyWritesOpaqueTopFirstPng) {
    unsigned long window = start_with_window();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_window_shows(window, harness_browser_drawn, 20.0));
    // Two presses in the same second must give two files; the window is
    // closed once both are logged (a press still waiting for its frame
    // would be lost with the window).
    ASSERT_TRUE(harness_key(window, "F5 F5"));
    auto saved = [&] {
        std::string log = harness_log(dir_);
        int n = 0;
        for(size_t at = log.find("Saved screenshot as screenshots/"); at != std::string::npos;
            at = log.find("Saved screenshot as screenshots/", at + 1))
            n++;
        return n;
    };
    for(int i = 0; i < 400 && saved() < 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(saved(), 2) << harness_log(dir_);
    harness_close_window(window);
    ASSERT_TRUE(harness_wait(&client_, 20.0));

    std::vector<std::string> shots = harness_files(dir_ + "/screenshots");
    ASSERT_EQ(shots.size(), 2u);
    std::string log = harness_log(dir_);
    for(const std::string& name : shots) {
        EXPECT_TRUE(std::regex_match(name, std::regex("\\d+(-2)?\\.png"))) << name;
        EXPECT_NE(log.find("Saved screenshot as screenshots/" + name), std::string::npos) << name;
        Image image;
        ASSERT_TRUE(harness_load_png(dir_ + "/screenshots/" + name, &image));
        EXPECT_EQ(image.width, 800u);
        EXPECT_EQ(image.height, 600u);
        // Every pixel is opaque, and the first row of the file is the top of
        // the window: the server browser's yellow title is near the top and
        // nothing yellow is near the bottom.
        int yellow_top = 0, yellow_bottom = 0;
        for(unsigned y = 0; y < image.height; y++) {
            for(unsigned x = 0; x < image.width; x++) {
                const unsigned char* p = image.at(x, y);
                ASSERT_EQ(p[3], 255) << x << "," << y;
                bool yellow = p[0] > 200 && p[1] > 200 && p[2] < 60;
                if(yellow && y >= 60 && y < 105 && x < 320)
                    yellow_top++;
                if(yellow && y >= 495)
                    yellow_bottom++;
            }
        }
        EXPECT_GT(yellow_top, 100);
        EXPECT_EQ(yellow_bottom, 0);
    }
}

// F11 goes fullscreen at the screen's size; F11 again always gives back an
// 800 x 600 window, whatever the size before. Screenshots show the sizes the
// framebuffer handler stored.
TEST_F(Startup, FullscreenKeyTogglesAndRestores800x600) {
    std::ofstream(dir_ + "/config.ini", std::ios::app) << "[client]\r\nxres = 640\r\nyres = 480\r\n";
    unsigned long window = start_with_window();
    ASSERT_NE(window, 0u);
    Image image;
    std::string name;
    ASSERT_TRUE(harness_screenshot(dir_, window, &image, &name));
    EXPECT_EQ(image.width, 640u) << name;
    EXPECT_EQ(image.height, 480u) << name;
    // The new size arrives with the window system's answer, a frame or more
    // after the key.
    ASSERT_TRUE(harness_key(window, "F11"));
    // Fullscreen: the screen of the test display, larger than both windows.
    EXPECT_TRUE(harness_screenshot_when(
        dir_, window, &image, [](const Image& i) { return i.width > 800 && i.height > 600; }, 15.0, &name))
        << name << " " << image.width << " x " << image.height;
    ASSERT_TRUE(harness_key(window, "F11"));
    EXPECT_TRUE(harness_screenshot_when(
        dir_, window, &image, [](const Image& i) { return i.width != 640 && i.width <= 800; }, 15.0, &name))
        << name;
    EXPECT_EQ(image.width, 800u) << name;
    EXPECT_EQ(image.height, 600u) << name;
    harness_close_window(window);
    ASSERT_TRUE(harness_wait(&client_, 20.0));
}

// "EXIT GAME? Y/N" in red, 53 pixels high, over the middle at 800 x 600.
bool exit_question_shown(const Image& i) {
    int red = 0;
    for(unsigned y = 240; y < 300 && y < i.height; y++)
        for(unsigned x = 200; x < 600 && x < i.width; x++) {
            const unsigned char* p = i.at(x, y);
            red += p[0] > 200 && p[1] < 60 && p[2] < 60;
        }
    return red > 300;
}

TEST_F(Startup, MapFileArgumentOpensOfflineViewingAndYQuits) {
    std::filesystem::copy_file(std::string(FIXTURE_MAP_DIR) + "/flat.vxl", dir_ + "/some.vxl");
    unsigned long window = start_with_window({"some.vxl"});
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(harness_wait_title(window, "Grelmark v0.1.4 - some.vxl", 20.0)) << harness_window_title(window);
    EXPECT_EQ(harness_log(dir_).find("Connection failed"), std::string::npos);
    // "EXIT GAME? Y/N" answered Y ends the program, as it says.
    ASSERT_TRUE(harness_key(window, "Escape"));
    ASSERT_TRUE(harness_window_shows(window, exit_question_shown, 20.0));
    ASSERT_TRUE(harness_key(window, "y"));
    ASSERT_TRUE(harness_wait(&client_, 20.0)) << harness_log(dir_);
    EXPECT_EQ(client_.status, 0);
    EXPECT_NE(harness_log(dir_).find("Quitting the map viewer"), std::string::npos);
}

// Escape in the browser asks as in a game; Y ends the program.
TEST_F(Startup, EscapeInTheBrowserAsksAndYQuits) {
    unsigned long window = start_with_window();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_window_shows(window, harness_browser_drawn, 20.0));
    ASSERT_TRUE(harness_key(window, "Escape"));
    Image image;
    std::string path;
    EXPECT_TRUE(harness_screenshot_when(dir_, window, &image, exit_question_shown, 20.0, &path)) << path;
    std::filesystem::copy_file(path, dir_ + "/question.png", std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(harness_key(window, "y"));
    ASSERT_TRUE(harness_wait(&client_, 20.0)) << harness_log(dir_);
    EXPECT_EQ(client_.status, 0);
    EXPECT_NE(harness_log(dir_).find("Quitting from the server browser"), std::string::npos);
}

// Resident kibibytes of the largest anonymous mapping of a process: the
// block array (64 MiB, written in full) is one of its own.
long largest_anonymous_resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    bool anonymous = false;
    long largest = 0;
    while(std::getline(in, line)) {
        if(!line.empty() && std::isxdigit((unsigned char)line[0]) && line.find('-') != std::string::npos) {
            // "start-end perms offset dev inode [path]": no path, or [heap].
            std::istringstream fields(line);
            std::string range, perms, offset, dev, inode, path;
            fields >> range >> perms >> offset >> dev >> inode >> path;
            anonymous = path.empty() || path == "[heap]";
        } else if(anonymous && line.rfind("Rss:", 0) == 0) {
            largest = std::max(largest, std::atol(line.c_str() + 4));
        }
    }
    return largest;
}

// The browser holds no map: the block array is made when a map opens.
TEST_F(Startup, TheBlockArrayWaitsForTheFirstMap) {
    unsigned long window = start_with_window();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_window_shows(window, harness_browser_drawn, 20.0));
    EXPECT_LT(largest_anonymous_resident_kib(client_.pid), 60 * 1024) << "a map's worth of memory in the browser";
    harness_close_window(window);
    ASSERT_TRUE(harness_wait(&client_, 20.0));

    {
        std::ofstream flat(dir_ + "/flat.vxl", std::ios::binary); // one block at the bottom of every column
        for(int column = 0; column < 512 * 512; column++)
            flat.write("\x00\x3F\x3F\x00\x10\x20\x30\x00", 8);
    }
    window = start_with_window({"flat.vxl"});
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(harness_wait_log(dir_, "Map meshed", 20.0)) << harness_log(dir_);
    EXPECT_GE(largest_anonymous_resident_kib(client_.pid), 64 * 1024) << "no block array with a map open";
    harness_close_window(window);
    ASSERT_TRUE(harness_wait(&client_, 20.0));
    EXPECT_EQ(client_.status, 0);
}

} // namespace
