// test_cache.cpp -- the map cache's files: storing, the bound on their total size, the order they go in
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cache.h"
#include "file.h"
#include "main.h"
#include "test_support.h"

namespace {

// A file of size bytes last used at second t (of 1970; only the order counts).
void entry(const std::string& name, size_t size, long t) {
    write_file("cache/" + name, std::string(size, 'x'));
    struct timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, ("cache/" + name).c_str(), times, 0);
}

bool present(const std::string& name) {
    return std::filesystem::exists("cache/" + name);
}

class Cache : public ::testing::Test {
protected:
    void SetUp() override { file_dir_create("cache"); }
    ScopedTempDir dir_;
};

TEST_F(Cache, TrimRemovesTheEntriesUsedLongestAgoFirst) {
    entry("0000000A.vxl", 100, 10);   // the oldest, of an earlier version
    entry("0000000B.vxl.z", 100, 30);
    entry("0000000C.vxl.z", 100, 20);
    entry("0000000D.vxl.z", 100, 40);
    // Not the cache's: neither counted nor removed.
    entry("notes.txt", 1000, 1);
    entry("0000000e.vxl", 1000, 1);
    entry("0000000F.vxl.tmp-1", 1000, 1);
    entry("0000000G.vxl", 1000, 1);
    std::filesystem::create_directory("cache/00000001.vxl");
    EXPECT_EQ(cache_total("cache"), 400u);

    EXPECT_EQ(cache_trim("cache", 400, nullptr), 0);
    EXPECT_EQ(cache_trim("cache", 250, nullptr), 2);
    EXPECT_FALSE(present("0000000A.vxl"));
    EXPECT_FALSE(present("0000000C.vxl.z"));
    EXPECT_TRUE(present("0000000B.vxl.z"));
    EXPECT_TRUE(present("0000000D.vxl.z"));
    for(const char* other : {"notes.txt", "0000000e.vxl", "0000000F.vxl.tmp-1", "0000000G.vxl", "00000001.vxl"})
        EXPECT_TRUE(present(other)) << other;
    // The entry to keep stays even when it is the oldest.
    EXPECT_EQ(cache_trim("cache", 0, "0000000B.vxl.z"), 1);
    EXPECT_TRUE(present("0000000B.vxl.z"));
    EXPECT_FALSE(present("0000000D.vxl.z"));
}

TEST_F(Cache, AnEntryUsedAgainStaysLonger) {
    entry("00000001.vxl.z", 100, 10);
    entry("00000002.vxl.z", 100, 20);
    cache_touch("cache/00000001.vxl.z");
    EXPECT_EQ(cache_trim("cache", 100, nullptr), 1);
    EXPECT_TRUE(present("00000001.vxl.z"));
    EXPECT_FALSE(present("00000002.vxl.z"));
}

TEST_F(Cache, StoringKeepsTheBoundAndReplacesTheUnpackedEntry) {
    entry("00000001.vxl.z", 300, 10);
    entry("00000002.vxl.z", 300, 20);
    entry("ABCDEF01.vxl", 5000, 30); // the same map, stored unpacked by an earlier version
    std::string stream(400, 's');
    ASSERT_TRUE(cache_store("cache", 0xABCDEF01u, stream.data(), stream.size(), 900));
    EXPECT_EQ(read_file("cache/ABCDEF01.vxl.z"), stream);
    EXPECT_FALSE(present("ABCDEF01.vxl"));
    EXPECT_FALSE(present("00000001.vxl.z")) << "the oldest went to make room";
    EXPECT_TRUE(present("00000002.vxl.z"));
    EXPECT_EQ(cache_total("cache"), 700u);

    // Larger than the whole cache: not stored; a lowered bound still holds.
    std::string big(2000, 'b');
    EXPECT_FALSE(cache_store("cache", 0x12345678u, big.data(), big.size(), 500));
    EXPECT_FALSE(present("12345678.vxl.z"));
    EXPECT_LE(cache_total("cache"), 500u);
    // A bound of 0 keeps no map.
    EXPECT_FALSE(cache_store("cache", 0x12345678u, stream.data(), stream.size(), 0));
    EXPECT_EQ(cache_total("cache"), 0u);
}

TEST_F(Cache, TheBoundComesFromTheSetting) {
    Settings saved = settings;
    settings_defaults(&settings);
    EXPECT_EQ(settings.map_cache_mib, 512);
    EXPECT_EQ(cache_limit(), (uint64_t)512 << 20);
    settings.map_cache_mib = 0;
    EXPECT_EQ(cache_limit(), 0u);
    settings.map_cache_mib = 5000;
    EXPECT_EQ(cache_limit(), (uint64_t)5000 << 20);
    settings = saved;
}

} // namespace
