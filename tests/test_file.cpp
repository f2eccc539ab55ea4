// Whole-file loads, little-endian readers, folders and replacing files safely.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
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

} // namespace
