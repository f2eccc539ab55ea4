// Whole-file loads, little-endian readers, folders and replacing files safely.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file.h"
#include "test_support.h"

namespace {

TEST(FileLoad, AppendsAZeroByte) {
    ScopedTempDir dir;
    write_file("empty.bin", "");
    size_t size = 99;
    unsigned char* data = file_load("empty.bin", &size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data[0], 0);
    free(data);

    write_file("abc.bin", std::string("a\0c", 3));
    data = file_load("abc.bin", &size);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(memcmp(data, "a\0c\0", 4), 0);
    free(data);
}

TEST(FileLoad, MissingFileEndsTheProgram) {
    ScopedTempDir dir;
    EXPECT_EXIT(file_load("missing.ini"), ::testing::ExitedWithCode(1),
                "ERROR: failed to open 'missing.ini', exiting");
}

// Files the program can do without: anything but a readable regular file of
// acceptable size gives nothing and a reason, at once, without ending the
// program; a missing one gives no reason.
TEST(FileLoadRegular, OnlyReadableRegularFilesAndNeverBlocks) {
    ScopedTempDir dir;
    write_file("map.vxl", "abc");
    std::filesystem::create_directory("folder.vxl");
    ASSERT_EQ(mkfifo("fifo.vxl", 0644), 0);
    std::filesystem::create_symlink("fifo.vxl", "link.vxl");
    write_file("locked.vxl", "abc");
    chmod("locked.vxl", 0);
    const struct {
        const char* path;
        size_t max_size;
        bool loads;
        bool says_why;
    } cases[] = {
        {"map.vxl", 3, true, false},   {"map.vxl", 2, false, true},  {"missing.vxl", 100, false, false},
        {"folder.vxl", 100, false, true}, {"fifo.vxl", 100, false, true}, {"link.vxl", 100, false, true},
        {"locked.vxl", 100, geteuid() == 0, geteuid() != 0}, // root reads it anyway
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char reason[128] = "stale";
        size_t size = 99;
        FifoRescue rescue("fifo.vxl");
        unsigned char* data = file_load_regular(c.path, c.max_size, &size, reason, sizeof(reason));
        EXPECT_FALSE(rescue.stop()) << "opening it blocked";
        EXPECT_EQ(data != nullptr, c.loads);
        EXPECT_EQ(reason[0] != 0, c.says_why) << reason;
        if(data) {
            EXPECT_EQ(size, 3u);
            EXPECT_EQ(memcmp(data, "abc", 4), 0);
        }
        free(data);
    }
}

TEST(FileQueries, SizeExistenceAndFolders) {
    ScopedTempDir dir;
    write_file("five", "12345");
    EXPECT_EQ(file_size("five"), 5u);
    EXPECT_EQ(file_size("none"), 0u);
    EXPECT_TRUE(file_exists("five"));
    EXPECT_FALSE(file_exists("none"));
    EXPECT_FALSE(file_dir_exists("five"));
    EXPECT_TRUE(file_dir_create("logs"));
    EXPECT_TRUE(file_dir_create("logs")); // existing folder: still success
    EXPECT_TRUE(file_dir_exists("logs"));
}

TEST(FileReaders, LittleEndianAtAnyOffset) {
    const unsigned char b[] = {0xAA, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(file_u8(b, 0), 0xAA);
    EXPECT_EQ(file_u16(b, 1), 0x0201);
    EXPECT_EQ(file_u32(b, 1), 0x04030201u);
    EXPECT_FLOAT_EQ(file_f32(b, 5), 1.0f); // unaligned IEEE single
    const unsigned char high[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(file_u16(high, 0), 0xFFFF);
    EXPECT_EQ(file_u32(high, 0), 0xFFFFFFFFu);
}

TEST(FileWriteAtomic, ReplacesWholeFileAndLeavesNoTemporary) {
    ScopedTempDir dir;
    write_file("config.ini", "old contents that are longer");
    ASSERT_TRUE(file_write_atomic("config.ini", "new", 3));
    EXPECT_EQ(read_file("config.ini"), "new");
    int entries = 0;
    for(auto& e : std::filesystem::directory_iterator("."))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST(FileWriteAtomic, FailureKeepsOldFileAndSaysWhy) {
    ScopedTempDir dir;
    std::filesystem::create_directory("target");
    write_file("target/keep", "x");
    char reason[128] = "";
    EXPECT_FALSE(file_write_atomic("target", "data", 4, reason, sizeof(reason)));
    EXPECT_NE(std::string(reason), "");
    EXPECT_TRUE(file_dir_exists("target"));
    EXPECT_FALSE(file_write_atomic("no/such/folder/file", "data", 4, reason, sizeof(reason)));
}

// Temporaries of a writer that was killed are removed at start; those of a
// process still running (here the test itself) and every other file stay.
TEST(FileWriteAtomic, StaleTemporariesOfEndedProcessesAreRemoved) {
    ScopedTempDir dir;
    // A process id that is surely free: a child that has ended and been reaped.
    pid_t child = fork();
    if(child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    std::string dead = std::to_string(child), alive = std::to_string(getpid());
    std::filesystem::create_directory("cache");
    std::filesystem::create_directory("cache/folder.vxl.tmp-" + dead);
    const char* gone[] = {"config.ini.tmp-", "cache/0A1B2C3D.vxl.tmp-"};
    for(const char* g : gone)
        write_file(g + dead, "half written");
    const std::string kept[] = {
        "config.ini.tmp-" + alive, "cache/0A1B2C3D.vxl.tmp-" + alive, "config.ini", "cache/0A1B2C3D.vxl",
        "notes.tmp-", "notes.tmp-12x", "notes.tmp-0", ".tmp-" + dead, "cache/0A1B2C3D.vxl.tmp-" + dead + ".bak",
        "notes.tmp-99999999999",
    };
    for(const std::string& k : kept)
        write_file(k, "keep");
    // Only files such a writer makes go: not a link of that name.
    std::filesystem::create_symlink("config.ini", "link.ini.tmp-" + dead);
    EXPECT_EQ(file_remove_stale_temporaries("."), 1);
    EXPECT_EQ(file_remove_stale_temporaries("cache"), 1);
    for(const char* g : gone)
        EXPECT_FALSE(std::filesystem::exists(g + dead)) << g;
    for(const std::string& k : kept)
        EXPECT_TRUE(std::filesystem::exists(k)) << k;
    EXPECT_TRUE(std::filesystem::is_directory("cache/folder.vxl.tmp-" + dead));
    EXPECT_TRUE(std::filesystem::is_symlink("link.ini.tmp-" + dead));
    EXPECT_EQ(file_remove_stale_temporaries("no-such-folder"), 0);
}

TEST(FileOpenBrowser, EmptyAddressOpensNothing) {
    EXPECT_FALSE(file_open_browser(""));
    EXPECT_FALSE(file_open_browser(nullptr));
}

// A stand-in opener: the only xdg-open on PATH while a test runs, so no real
// browser ever starts. It writes each argument it got, ended by a 0 byte,
// then marks that it is done; it uses shell built-ins alone.
class StandInOpener {
public:
    StandInOpener() {
        const char* path = getenv("PATH");
        old_path_ = path ? path : "";
        std::filesystem::create_directory("bin");
        bin_ = std::filesystem::absolute("bin").string();
        record_ = std::filesystem::absolute("record").string();
        done_ = std::filesystem::absolute("done").string();
        const std::string script = "#!/bin/sh\n"
                                   "for a in \"$@\"; do printf '%s\\000' \"$a\"; done > '" + record_ + "'\n"
                                   ": > '" + done_ + "'\n";
        write_file(bin_ + "/xdg-open", script);
        chmod((bin_ + "/xdg-open").c_str(), 0755);
        setenv("PATH", bin_.c_str(), 1);
    }
    ~StandInOpener() {
        setenv("PATH", old_path_.c_str(), 1);
        while(waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    // The arguments of the one run, once it has finished (10 s at most).
    bool arguments(std::vector<std::string>* out) {
        for(int i = 0; i < 1000 && !std::filesystem::exists(done_); i++)
            usleep(10000);
        if(!std::filesystem::exists(done_))
            return false;
        std::string data = read_file(record_);
        out->clear();
        size_t start = 0;
        for(size_t end; (end = data.find('\0', start)) != std::string::npos; start = end + 1)
            out->push_back(data.substr(start, end - start));
        return start == data.size();
    }
    void reset() {
        std::filesystem::remove(done_);
        std::filesystem::remove(record_);
    }

private:
    std::string old_path_, bin_, record_, done_;
};

// Addresses come from the network: each reaches the opener as exactly one
// argument, byte for byte, and nothing in it is run by a shell.
TEST(FileOpenBrowser, TheAddressIsOneArgumentAndNothingInItRuns) {
    ScopedTempDir dir;
    StandInOpener opener;
    const std::string addresses[] = {
        "http://127.0.0.1:8080/news.html",
        "http://127.0.0.1/a b  c",
        "http://127.0.0.1/'quoted' \"double\"",
        "http://127.0.0.1/;echo>ran-semicolon",
        "http://127.0.0.1/$(echo>ran-dollar)",
        "http://127.0.0.1/`echo>ran-backtick`",
        "http://127.0.0.1/x\" ; echo>ran-after-quote ; \"",
        "http://127.0.0.1/x' ; echo>ran-after-single ; '",
        "-version",
        "--help http://127.0.0.1/",
        "http://127.0.0.1/$HOME|echo>ran-pipe&echo>ran-amp",
        "http://127.0.0.1/\\n*?[a]~",
    };
    for(const std::string& a : addresses) {
        opener.reset();
        ASSERT_TRUE(file_open_browser(a.c_str())) << a;
        std::vector<std::string> args;
        ASSERT_TRUE(opener.arguments(&args)) << a;
        EXPECT_EQ(args, std::vector<std::string>{a});
    }
    for(const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_NE(entry.path().filename().string().rfind("ran-", 0), 0u) << entry.path();
}

// Without any opener the call fails and says so; nothing else happens.
TEST(FileOpenBrowser, NoOpenerReportsFailure) {
    ScopedTempDir dir;
    const char* path = getenv("PATH");
    std::string old = path ? path : "";
    std::filesystem::create_directory("empty");
    setenv("PATH", std::filesystem::absolute("empty").c_str(), 1);
    LogCapture log;
    EXPECT_FALSE(file_open_browser("http://127.0.0.1/"));
    setenv("PATH", old.c_str(), 1);
    EXPECT_NE(log.text().find("Could not start the web browser opener"), std::string::npos) << log.text();
}

} // namespace
