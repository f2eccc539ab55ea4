// test_network_map.cpp -- map download, decompression and the map cache
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <libdeflate.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cache.h"
#include "camera.h"
#include "chunk.h"
#include "file.h"
#include "main.h"
#include "map.h"
#include "network.h"
#include "network_link.h"
#include "network_packets.h"
#include "player.h"
#include "test_support.h"
#include "window.h"

namespace {

std::vector<std::vector<uint8_t>> cached_replies; // PacketMapCached payloads

void capture(uint8_t id, const uint8_t* payload, int length) {
    if(id == PACKET_MAP_CACHED)
        cached_replies.emplace_back(payload, payload + length);
}

// A flat map: every column solid from wire depth `depth` down, its top block
// in `colour` (stored blue, green, red, 0 like the file). Extra bytes after
// the last column pad the data to a size; the decoder ignores them.
std::vector<uint8_t> flat_vxl(int depth, uint32_t colour, size_t pad = 0) {
    std::vector<uint8_t> v;
    v.reserve((size_t)512 * 512 * 8 + pad);
    for(int i = 0; i < 512 * 512; i++) {
        const uint8_t column[8] = {0, (uint8_t)depth, (uint8_t)depth, 0, (uint8_t)(colour >> 16),
                                   (uint8_t)(colour >> 8), (uint8_t)colour, 0x7F};
        v.insert(v.end(), column, column + 8);
    }
    v.resize(v.size() + pad, 0x55);
    return v;
}

std::vector<uint8_t> zlib(const std::vector<uint8_t>& raw) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, raw.size()));
    out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

uint32_t crc_of(const std::vector<uint8_t>& raw) {
    return (uint32_t)libdeflate_crc32(0, raw.data(), raw.size());
}

// The unpacked entry of a map, as earlier versions stored it (still read).
std::string cache_name(uint32_t crc) {
    char name[32];
    snprintf(name, sizeof(name), "cache/%08X.vxl", crc);
    return name;
}

// The entry stored now: the map's zlib stream.
std::string stream_name(uint32_t crc) {
    return cache_name(crc) + ".z";
}

// The map the cache holds for crc, unpacked; empty when it holds none.
std::vector<uint8_t> cached_map(uint32_t crc) {
    if(!std::filesystem::is_regular_file(stream_name(crc)))
        return {};
    std::string stream = read_file(stream_name(crc));
    if(stream.empty())
        return {};
    std::vector<uint8_t> raw((size_t)64 << 20);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t length = 0;
    libdeflate_result r = libdeflate_zlib_decompress(d, stream.data(), stream.size(), raw.data(), raw.size(), &length);
    libdeflate_free_decompressor(d);
    if(r != LIBDEFLATE_SUCCESS)
        return {};
    raw.resize(length);
    return raw;
}

// Map start in the version-4 form; msb_first is the byte order of the CRC.
std::vector<uint8_t> map_start_v4(uint32_t size, uint32_t crc, bool msb_first) {
    std::vector<uint8_t> p;
    for(int i = 0; i < 4; i++)
        p.push_back((uint8_t)(size >> (8 * i)));
    for(int i = 0; i < 4; i++)
        p.push_back((uint8_t)(crc >> (msb_first ? 24 - 8 * i : 8 * i)));
    const char name[] = "hallway";
    p.insert(p.end(), name, name + sizeof(name));
    return p;
}

std::vector<uint8_t> state_data() {
    std::vector<uint8_t> p(83, 0);
    p[1] = 0x10; // fog blue
    p[30] = 0;   // capture the flag
    memcpy(&p[10], "Blue", 4);
    memcpy(&p[20], "GreenTeam!", 10); // exactly 10 characters
    return p;
}

class NetMap : public ::testing::Test {
protected:
    static void SetUpTestSuite() { map_init(); }
    void SetUp() override {
        file_dir_create("cache");
        settings.map_cache_mib = CACHE_DEFAULT_MIB;
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
        cached_replies.clear();
        net_send_tap = capture;
        net_connected = true;
    }
    void TearDown() override {
        net_map_abort();
        net_send_tap = nullptr;
        net_connected = false;
    }
    // Start, the stream in chunks of chunk_size bytes, then the state data.
    static void transfer(const std::vector<uint8_t>& start, const std::vector<uint8_t>& stream,
                         size_t chunk_size = 1000) {
        read_PacketMapStart(start.data(), (int)start.size());
        for(size_t at = 0; at < stream.size(); at += chunk_size) {
            std::vector<uint8_t> chunk(stream.begin() + (long)at,
                                       stream.begin() + (long)std::min(stream.size(), at + chunk_size));
            read_PacketMapChunk(chunk.data(), (int)chunk.size());
        }
        std::vector<uint8_t> state = state_data();
        read_PacketStateData(state.data(), (int)state.size());
    }
    ScopedTempDir dir_;
};

TEST_F(NetMap, DownloadDecodesAndCachesUnderTheCrc) {
    std::vector<uint8_t> raw = flat_vxl(60, 0x336699);
    std::vector<uint8_t> stream = zlib(raw);
    read_PacketMapStart(map_start_v4((uint32_t)stream.size(), crc_of(raw), true).data(), 16);
    EXPECT_TRUE(net_map_transfer);
    EXPECT_EQ(camera_mode, CAMERA_OVERVIEW);
    transfer(map_start_v4((uint32_t)stream.size(), crc_of(raw), true), stream);
    EXPECT_FALSE(net_map_transfer);
    EXPECT_EQ(net_map_received_size, (int)stream.size());
    EXPECT_EQ(map_get(100, 3, 200), 0x336699u);
    EXPECT_TRUE(map_isair(100, 4, 200));
    // Stored as the stream it came in, which unpacks to the map.
    std::string stored = read_file(stream_name(crc_of(raw)));
    EXPECT_EQ(stored, std::string(stream.begin(), stream.end()));
    EXPECT_EQ(cached_map(crc_of(raw)), raw);
    EXPECT_EQ(cached_replies.size(), 2u);
    EXPECT_EQ(cached_replies[1], std::vector<uint8_t>{0});
    EXPECT_STREQ(teams[1].name, "GreenTeam!");
    EXPECT_FLOAT_EQ(fog_color[2], 16 / 255.0f);
    EXPECT_EQ(local_health, 100);
    // Nothing but the one map file, no temporary left over.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("cache"), {}), 1);
}

TEST_F(NetMap, SecondStartOfTheSameMapLoadsItFromTheCache) {
    std::vector<uint8_t> raw = flat_vxl(50, 0x112233);
    transfer(map_start_v4(1, crc_of(raw), true), zlib(raw));
    memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
    cached_replies.clear();
    // Chunks still arrive; the state data must not decompress them.
    std::vector<uint8_t> junk(5000, 0xAB);
    transfer(map_start_v4(5000, crc_of(raw), true), junk);
    ASSERT_EQ(cached_replies.size(), 1u);
    EXPECT_EQ(cached_replies[0], std::vector<uint8_t>{1});
    EXPECT_EQ(map_get(7, 13, 9), 0x112233u);
}

TEST_F(NetMap, LeastSignificantFirstCrcMissesTheCache) {
    std::vector<uint8_t> raw = flat_vxl(50, 0x112233);
    transfer(map_start_v4(1, crc_of(raw), true), zlib(raw));
    cached_replies.clear();
    transfer(map_start_v4(1, crc_of(raw), false), zlib(raw));
    ASSERT_EQ(cached_replies.size(), 1u);
    EXPECT_EQ(cached_replies[0], std::vector<uint8_t>{0});
}

TEST_F(NetMap, VersionThreeStartNeverLooksAtTheCache) {
    std::vector<uint8_t> raw = flat_vxl(40, 0x445566);
    std::vector<uint8_t> stream = zlib(raw);
    uint32_t size = (uint32_t)stream.size();
    std::vector<uint8_t> start = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16), (uint8_t)(size >> 24)};
    transfer(start, stream);
    EXPECT_TRUE(cached_replies.empty());
    EXPECT_EQ(map_get(0, 23, 0), 0x445566u);
    EXPECT_EQ(cached_map(crc_of(raw)), raw);
}

TEST_F(NetMap, CachedFileNotMatchingItsNameIsDownloadedAgainAndReplaced) {
    std::vector<uint8_t> raw = flat_vxl(45, 0x778899);
    std::string name = cache_name(crc_of(raw));
    write_file(name, "not a map at all");
    transfer(map_start_v4(1, crc_of(raw), true), zlib(raw));
    ASSERT_EQ(cached_replies.size(), 1u);
    EXPECT_EQ(cached_replies[0], std::vector<uint8_t>{0});
    EXPECT_EQ(map_get(0, 18, 0), 0x778899u);
    EXPECT_EQ(cached_map(crc_of(raw)), raw);
    EXPECT_FALSE(file_exists(name.c_str())) << "the new entry replaces the old";
}

// Streams that do not decompress, or decompress to something that is not a
// map: the client leaves the server with the reason, says so in the log, and
// caches nothing. Only a stream that does not decompress keeps the old map.
TEST_F(NetMap, UnusableStreamLeavesTheServerAndStoresNothing) {
    std::vector<uint8_t> raw = flat_vxl(45, 0x778899);
    std::vector<uint8_t> good = zlib(raw);
    std::vector<uint8_t> flipped = good;
    for(size_t i = 10; i < flipped.size(); i += 7)
        flipped[i] ^= 0x5A;
    std::vector<uint8_t> garbage(5000);
    for(size_t i = 0; i < garbage.size(); i++)
        garbage[i] = (uint8_t)(i * 131 + 7);
    std::vector<uint8_t> half_map(raw.begin(), raw.begin() + (long)raw.size() / 2);
    const struct {
        const char* name;
        std::vector<uint8_t> stream;
        const char* reason;
        const char* logged;
        bool map_kept;
    } cases[] = {
        {"bits flipped", flipped, "Corrupt map", "does not decompress", true},
        {"not zlib at all", garbage, "Corrupt map", "does not decompress", true},
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + (long)good.size() / 2), "Corrupt map",
         "does not decompress", true},
        {"cut before the checksum", std::vector<uint8_t>(good.begin(), good.end() - 2), "Corrupt map",
         "does not decompress", true},
        {"no data at all", {}, "Corrupt map", "does not decompress", true},
        {"half a map", zlib(half_map), "Invalid map", "is not a valid VXL map", false},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
        LogCapture log;
        transfer(map_start_v4(1, crc_of(raw), true), c.stream);
        EXPECT_FALSE(net_map_transfer);
        EXPECT_STREQ(net_map_failure(), c.reason);
        std::string text = log.text();
        EXPECT_NE(text.find("Leaving the server"), std::string::npos) << text;
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        if(c.map_kept) {
            EXPECT_EQ(map_get(0, 18, 0), MAP_AIR);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("cache"), {}), 0);
    }
    // The next map start forgets the failure; a good map then loads.
    transfer(map_start_v4(1, crc_of(raw), true), good);
    EXPECT_STREQ(net_map_failure(), "");
    EXPECT_EQ(map_get(0, 18, 0), 0x778899u);
}

// Whatever sits in the cache under the map's name and cannot be read as a
// file, the client neither stops nor waits: it tells the server the map is
// not cached and downloads it.
TEST_F(NetMap, UnreadableCacheEntryIsDownloadedInstead) {
    std::vector<uint8_t> raw = flat_vxl(45, 0x778899);
    const struct {
        const char* kind;
        bool replaced; // the download takes its place
    } cases[] = {{"fifo", true}, {"folder", false}, {"no permission", true}};
    // Under the name of the entry stored now and under the unpacked one.
    for(const std::string& name : {stream_name(crc_of(raw)), cache_name(crc_of(raw))})
    for(const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " at " + name);
        std::string kind = c.kind;
        if(kind == "no permission" && geteuid() == 0)
            continue; // root reads it anyway
        std::error_code ignored;
        std::filesystem::remove_all(stream_name(crc_of(raw)), ignored);
        std::filesystem::remove_all(cache_name(crc_of(raw)), ignored);
        if(kind == "fifo")
            ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
        else if(kind == "folder")
            std::filesystem::create_directory(name);
        else {
            write_file(name, std::string(raw.begin(), raw.end()));
            chmod(name.c_str(), 0);
        }
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
        cached_replies.clear();
        FifoRescue rescue(name);
        transfer(map_start_v4(1, crc_of(raw), true), zlib(raw));
        EXPECT_FALSE(rescue.stop()) << "opening the cache entry blocked";
        ASSERT_EQ(cached_replies.size(), 1u);
        EXPECT_EQ(cached_replies[0], std::vector<uint8_t>{0});
        EXPECT_EQ(map_get(0, 18, 0), 0x778899u);
        EXPECT_STREQ(net_map_failure(), "");
        if(c.replaced) {
            EXPECT_EQ(cached_map(crc_of(raw)), raw);
        }
    }
}

// A server that sends one new map after another: the cache stays within its
// bound, the maps used longest ago going first; a map used again stays.
TEST_F(NetMap, TheCacheStaysWithinItsBound) {
    int saved = settings.map_cache_mib;
    settings.map_cache_mib = 1;
    uint32_t seed = 12345;
    auto map_of = [&seed](int k) {
        // Random bytes after the last column (the decoder ignores them) make
        // each map distinct and its stream about 300 KiB.
        std::vector<uint8_t> raw = flat_vxl(40 + k % 10, 0x20u + 0x100u * (uint32_t)(k + 1));
        for(int i = 0; i < 300 << 10; i++) {
            seed = seed * 1103515245u + 12345u;
            raw.push_back((uint8_t)(seed >> 16));
        }
        return raw;
    };
    std::vector<std::vector<uint8_t>> maps;
    for(int k = 0; k < 20; k++) {
        maps.push_back(map_of(k));
        transfer(map_start_v4(1, crc_of(maps.back()), true), zlib(maps.back()));
        ASSERT_EQ(map_get(0, 63 - (40 + k % 10), 0), 0x20u + 0x100u * (uint32_t)(k + 1)) << k;
        EXPECT_LE(cache_total("cache"), (uint64_t)1 << 20) << k;
        EXPECT_EQ(cached_map(crc_of(maps.back())), maps.back()) << "the newest is there, " << k;
        if(k == 17) {
            // Map 16 comes again: taken from the cache, it is now the newest used.
            cached_replies.clear();
            transfer(map_start_v4(1, crc_of(maps[16]), true), {});
            ASSERT_EQ(cached_replies.size(), 1u);
            EXPECT_EQ(cached_replies[0], std::vector<uint8_t>{1});
        }
    }
    EXPECT_TRUE(cached_map(crc_of(maps[0])).empty()) << "the oldest went";
    EXPECT_EQ(cached_map(crc_of(maps[16])), maps[16]) << "used again at 17, kept over 17";
    EXPECT_TRUE(cached_map(crc_of(maps[17])).empty());
    settings.map_cache_mib = saved;
}

// Entries an earlier version stored unpacked are still used.
TEST_F(NetMap, AnUnpackedEntryIsStillUsed) {
    std::vector<uint8_t> raw = flat_vxl(33, 0x0A0B0C);
    write_file(cache_name(crc_of(raw)), std::string(raw.begin(), raw.end()));
    transfer(map_start_v4(1, crc_of(raw), true), {});
    ASSERT_EQ(cached_replies.size(), 1u);
    EXPECT_EQ(cached_replies[0], std::vector<uint8_t>{1});
    EXPECT_EQ(map_get(0, 63 - 33, 0), 0x0A0B0Cu);
}

// One decompression per map, whatever its size: a map of 3.5 MiB once took
// four runs over the stream, one of 40 MiB eighteen.
TEST_F(NetMap, EveryMapIsDecompressedOnce) {
    const struct {
        const char* name;
        std::vector<uint8_t> raw;
    } cases[] = {
        {"3.5 MiB map", flat_vxl(45, 0x778899, (size_t)3 * 1024 * 1024 / 2)},
        {"40 MiB of zeros", std::vector<uint8_t>((size_t)40 << 20, 0)},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        net_map_decompress_attempts = 0;
        transfer(map_start_v4(1, crc_of(c.raw), true), zlib(c.raw), 60000);
        EXPECT_EQ(net_map_decompress_attempts, 1);
        EXPECT_EQ(cached_map(crc_of(c.raw)).size(), c.raw.size());
    }
}

// A stream that unpacks to more than any map can be (a decompression bomb)
// is stopped at that size: the client leaves, nothing is cached or loaded.
TEST_F(NetMap, StreamUnpackingBeyondTheLargestMapIsRefused) {
    std::vector<uint8_t> stream;
    {
        std::vector<uint8_t> raw((size_t)NET_MAP_RAW_MAX + 1, 0);
        libdeflate_compressor* c = libdeflate_alloc_compressor(1);
        stream.resize(libdeflate_zlib_compress_bound(c, raw.size()));
        stream.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), stream.data(), stream.size()));
        libdeflate_free_compressor(c);
    }
    LogCapture log;
    transfer(map_start_v4(1, 0, true), stream, 60000);
    EXPECT_STREQ(net_map_failure(), "Map too large");
    EXPECT_NE(log.text().find("unpacks to more than"), std::string::npos) << log.text();
    EXPECT_EQ(map_get(0, 18, 0), MAP_AIR);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("cache"), {}), 0);
}

TEST_F(NetMap, DataBeyondTheLargestPossibleMapIsRefused) {
    std::vector<uint8_t> start = map_start_v4(100, 0, true);
    read_PacketMapStart(start.data(), (int)start.size());
    std::vector<uint8_t> chunk((size_t)1 << 20, 0);
    read_PacketMapChunk(chunk.data(), (int)chunk.size());
    EXPECT_EQ(net_map_received_size, 1 << 20);
    std::vector<uint8_t> huge((size_t)NET_MAP_COMPRESSED_MAX - (1 << 20) + 1, 0);
    read_PacketMapChunk(huge.data(), (int)huge.size());
    EXPECT_FALSE(net_map_transfer);
    EXPECT_STREQ(net_map_failure(), "Map too large");
    EXPECT_EQ(net_map_received_size, 1 << 20);
    // Later chunks of the same stream find no transfer.
    read_PacketMapChunk(chunk.data(), (int)chunk.size());
    EXPECT_EQ(net_map_received_size, 1 << 20);
}

TEST_F(NetMap, ProgressFigures) {
    net_map_received_size = 1536;
    net_map_expected_size = 3072;
    char text[64];
    net_map_progress_text(text, sizeof(text));
    EXPECT_STREQ(text, "Loading Map 1KB/3KB");
    EXPECT_FLOAT_EQ(net_map_progress(), 0.5f);
    net_map_received_size = 5000; // the announced size was an estimate
    EXPECT_FLOAT_EQ(net_map_progress(), 1.0f);
    net_map_expected_size = 0;
    EXPECT_FLOAT_EQ(net_map_progress(), 0.0f);
}

TEST_F(NetMap, UnknownGamemodeKeepsTheModeBlock) {
    gamemode = GAMEMODE_CTF;
    gamemode_data.ctf.capture_limit = 9;
    std::vector<uint8_t> state(31, 0);
    state[30] = 7;
    read_PacketStateData(state.data(), (int)state.size());
    EXPECT_EQ(gamemode, 7);
    EXPECT_EQ(gamemode_data.ctf.capture_limit, 9);
    std::vector<uint8_t> tc(240, 0);
    tc[30] = 1;
    tc[31] = 3;
    tc[32 + 13 * 2 + 12] = 1; // territory 2's team
    read_PacketStateData(tc.data(), (int)tc.size());
    EXPECT_EQ(gamemode_data.tc.territory_count, 3);
    EXPECT_EQ(gamemode_data.tc.territory[2].team, 1);
}

// A connection without a map start, and a whole map without its state
// data, are left after NET_MAP_WAIT seconds, each with its reason.
TEST_F(NetMap, NoMapOrNoStateDataWithinTheWaitLeaves) {
    net_map_connection_start();
    EXPECT_FALSE(net_map_started());
    net_map_check_wait(100.0f, NET_MAP_WAIT - 0.1f);
    EXPECT_STREQ(net_map_failure(), "");
    net_map_check_wait(100.0f, NET_MAP_WAIT);
    EXPECT_STREQ(net_map_failure(), "The server sent no map");

    std::vector<uint8_t> stream = zlib(flat_vxl(40, 0x112233));
    uint32_t size = (uint32_t)stream.size();
    const uint8_t start[4] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16), (uint8_t)(size >> 24)};
    window_clock_pin(200.0f);
    read_PacketMapStart(start, 4);
    EXPECT_TRUE(net_map_started());
    EXPECT_STREQ(net_map_failure(), "");
    // Half the map, then a long quiet: still a download, nothing to leave for.
    read_PacketMapChunk(stream.data(), (int)size / 2);
    net_map_check_wait(300.0f, 100.0f);
    EXPECT_STREQ(net_map_failure(), "");
    window_clock_pin(310.0f);
    read_PacketMapChunk(stream.data() + size / 2, (int)(size - size / 2));
    window_clock_unpin();
    net_map_check_wait(310.0f + NET_MAP_WAIT - 0.1f, 200.0f);
    EXPECT_STREQ(net_map_failure(), "");
    net_map_check_wait(310.0f + NET_MAP_WAIT, 200.0f);
    EXPECT_STREQ(net_map_failure(), "The server sent the map but no game state");
}

// The state data of a server that writes no number into a position is taken:
// the intel at its base, a territory on the ground at the map's centre, with
// one warning naming what the server got wrong.
TEST_F(NetMap, StateDataPositionsThatAreNoNumberAreSetAtSafePlaces) {
    std::vector<uint8_t> stream = zlib(flat_vxl(40, 0x112233));
    uint32_t size = (uint32_t)stream.size();
    const uint8_t start[4] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16), (uint8_t)(size >> 24)};
    read_PacketMapStart(start, 4);
    read_PacketMapChunk(stream.data(), (int)size);
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<uint8_t> state = state_data();
    const float base_1[3] = {30.0f, 250.0f, 39.0f};
    memcpy(&state[31 + 4], &nan, 4);
    memcpy(&state[31 + 28], base_1, 12);
    LogCapture log;
    read_PacketStateData(state.data(), (int)state.size());
    EXPECT_EQ(gamemode, GAMEMODE_CTF);
    EXPECT_FLOAT_EQ(gamemode_data.ctf.team_1_intel.pos.x, 30.0f);
    EXPECT_FLOAT_EQ(gamemode_data.ctf.team_1_intel.pos.y, 250.0f);
    EXPECT_FLOAT_EQ(gamemode_data.ctf.team_1_intel.pos.z, 39.0f);
    std::string text = log.text();
    EXPECT_NE(text.find("WARN"), std::string::npos) << text;
    EXPECT_NE(text.find("not a number (team 1's intel)"), std::string::npos) << text;

    std::vector<uint8_t> tc(240, 0);
    tc[30] = 1;
    tc[31] = 2;
    const float first[3] = {100.0f, 100.0f, 39.0f};
    memcpy(&tc[32], first, 12);
    memcpy(&tc[32 + 13 + 4], &nan, 4); // the second one's y
    read_PacketStateData(tc.data(), (int)tc.size());
    EXPECT_FLOAT_EQ(gamemode_data.tc.territory[0].x, 100.0f);
    EXPECT_FLOAT_EQ(gamemode_data.tc.territory[1].x, (float)PACKET_SAFE_X);
    EXPECT_FLOAT_EQ(gamemode_data.tc.territory[1].y, (float)PACKET_SAFE_Y);
    EXPECT_FLOAT_EQ(gamemode_data.tc.territory[1].z, 40.0f); // the ground's top
    EXPECT_NE(log.text().find("(territory 2)"), std::string::npos) << log.text();
}

} // namespace
