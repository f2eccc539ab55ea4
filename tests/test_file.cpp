// Whole-file loads, little-endian readers, folders and replacing files safely.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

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

TEST(FileOpenBrowser, EmptyAddressOpensNothing) {
    EXPECT_FALSE(file_open_browser(""));
    EXPECT_FALSE(file_open_browser(nullptr));
}

} // namespace
