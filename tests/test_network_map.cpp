// test_network_map.cpp -- map download, decompression and the map cache
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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
#include "grenade.h"
#include "hud.h"
#include "map.h"
#include "network.h"
#include "network_link.h"
#include "network_packets.h"
#include "particle.h"
#include "player.h"
#include "tracer.h"
#include "weapon.h"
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

// What a new map does to the match: the map start forgets every player, the
// local player's place in the game and any capture, and shows the overview;
// the state data then brings the new match (slot, teams, fog, mode block)
// and full counters, and opens the team menu. Anything else stays as the
// last map left it until a message changes it.
TEST_F(NetMap, NewMapResetsThePlayersThenTheStateDataTheMatch) {
    OnExit clean_up([] {
        memset(grenades, 0, sizeof(grenades));
        tracer_init();
        particle_init();
        fog_color_reset();
        player_init();
        local_player_id = 0;
        hud_selection_menu = 0;
        memset(&hud_alert, 0, sizeof(hud_alert));
        memset(&gamemode_data, 0, sizeof(gamemode_data));
        local_reloading = 0;
        net_joined = false;
    });
    particle_init();
    tracer_init();
    memset(grenades, 0, sizeof(grenades));
    // The last map's match, mid-game.
    player_init();
    local_player_id = 9;
    for(int id : {5, 9}) {
        Player* p = &players[id];
        p->connected = p->alive = 1;
        p->team = 1;
        p->score = 7;
        p->held_item = TOOL_SPADE;
        p->input_keys = 0x11;
    }
    players[6].weapon = WEAPON_SHOTGUN; // the slot the next match gives
    net_joined = true;
    camera_mode = CAMERA_FIRST_PERSON;
    capture_progress.active = true;
    gamemode = GAMEMODE_CTF;
    memset(&gamemode_data, 0, sizeof(gamemode_data));
    gamemode_data.ctf.team_1_score = 3;
    gamemode_data.ctf.team_2_score = 2;
    gamemode_data.ctf.capture_limit = 10;
    teams[0] = {"Old", 1, 2, 3};
    const float old_fog[4] = {0.1f, 0.2f, 0.3f, 0.75f};
    memcpy(fog_color, old_fog, sizeof(old_fog));
    local_health = 20;
    local_blocks = 4;
    local_grenades = 1;
    local_ammo = 2;
    local_ammo_reserve = 3;
    local_reloading = 1;
    damage_time = 50.0f;
    death_time = 40.0f;
    respawn_delay = 7;
    hud_selection_menu = 0;
    alert_show("Old news", 1000.0f, 0xFF);
    grenade_add()->fuse = 100.0f;
    tracer_add(WEAPON_SMG, 10, 40, 10, 1, 0, 0);
    particle_create(0xFF, 10, 40, 10, 1.0f, 1.0f, 3, 0.1f, 0.2f);

    auto active_grenades = [] {
        int n = 0;
        for(const Grenade& g : grenades)
            n += g.active;
        return n;
    };
    auto active_tracers = [] {
        int n = 0;
        for(int i = 0; i < TRACERS_MAX; i++)
            n += tracers[i].active;
        return n;
    };
    struct Row {
        const char* what;
        std::function<float()> value;
        float after_start, after_state;
    } rows[] = {
        {"old player connected", [] { return (float)players[5].connected; }, 0, 0},
        {"old player alive", [] { return (float)players[5].alive; }, 0, 0},
        {"old player score", [] { return (float)players[5].score; }, 0, 0},
        {"old player tool", [] { return (float)players[5].held_item; }, TOOL_GUN, TOOL_GUN},
        {"old player keys", [] { return (float)players[5].input_keys; }, 0, 0},
        {"old local slot connected", [] { return (float)players[9].connected; }, 0, 0},
        {"local_player_id", [] { return (float)local_player_id; }, 9, 6},
        {"net_joined", [] { return (float)net_joined; }, 0, 0},
        {"net_map_transfer", [] { return (float)net_map_transfer; }, 1, 0},
        {"camera_mode", [] { return (float)camera_mode; }, CAMERA_OVERVIEW, CAMERA_OVERVIEW},
        {"capture under way", [] { return (float)capture_progress.active; }, 0, 0},
        {"team 1 score", [] { return (float)gamemode_data.ctf.team_1_score; }, 3, 1},
        {"team 2 score", [] { return (float)gamemode_data.ctf.team_2_score; }, 2, 0},
        {"capture limit", [] { return (float)gamemode_data.ctf.capture_limit; }, 10, 5},
        {"team 1 red", [] { return (float)teams[0].red; }, 1, 0x61},
        {"team 1 blue", [] { return (float)teams[0].blue; }, 3, 0x41},
        {"team 1 name starts", [] { return (float)teams[0].name[0]; }, 'O', 'B'},
        {"fog red", [] { return fog_color[0]; }, 0.1f, 0x99 / 255.0f},
        {"fog green", [] { return fog_color[1]; }, 0.2f, 0x66 / 255.0f},
        {"fog blue", [] { return fog_color[2]; }, 0.3f, 0x33 / 255.0f},
        {"fog alpha", [] { return fog_color[3]; }, 0.75f, 0.75f},
        {"local_health", [] { return (float)local_health; }, 20, 100},
        {"local_blocks", [] { return (float)local_blocks; }, 4, 50},
        {"local_grenades", [] { return (float)local_grenades; }, 1, 3},
        {"local_ammo", [] { return (float)local_ammo; }, 2, 6}, // the shotgun of slot 6
        {"local_ammo_reserve", [] { return (float)local_ammo_reserve; }, 3, 48},
        {"local_reloading", [] { return (float)local_reloading; }, 1, 0},
        {"team menu", [] { return (float)hud_selection_menu; }, 0, 1},
        {"alert showing", [] { return (float)(hud_alert.duration > 0.0f); }, 1, 0},
        {"damage_time", [] { return damage_time; }, 50, 50},
        {"death_time", [] { return death_time; }, 40, 40},
        {"respawn_delay", [] { return (float)respawn_delay; }, 7, 7},
        {"grenades in flight", active_grenades, 1, 1},
        {"tracers in flight", active_tracers, 1, 1},
        {"particles", [] { return (float)particle_count(); }, 3, 3},
    };

    std::vector<uint8_t> raw = flat_vxl(50, 0x203040);
    std::vector<uint8_t> stream = zlib(raw);
    const uint8_t start[4] = {(uint8_t)stream.size(), (uint8_t)(stream.size() >> 8),
                              (uint8_t)(stream.size() >> 16), 0};
    read_PacketMapStart(start, 4);
    for(const Row& r : rows)
        EXPECT_FLOAT_EQ(r.value(), r.after_start) << "after the map start: " << r.what;
    read_PacketMapChunk(stream.data(), (int)stream.size());
    players[6].block_color[0] = 1; // the state data gives the local player the grey block again

    std::vector<uint8_t> state(83, 0);
    state[0] = 6;                                  // the local player's slot
    state[1] = 0x33, state[2] = 0x66, state[3] = 0x99; // fog blue, green, red
    state[4] = 0x41, state[5] = 0x51, state[6] = 0x61; // team 1 blue, green, red
    memcpy(&state[10], "Blue", 4);
    memcpy(&state[20], "Green", 5);
    state[30] = GAMEMODE_CTF;
    state[31] = 1, state[32] = 0, state[33] = 5; // scores and the capture limit
    read_PacketStateData(state.data(), (int)state.size());
    for(const Row& r : rows)
        EXPECT_FLOAT_EQ(r.value(), r.after_state) << "after the state data: " << r.what;
    EXPECT_EQ(players[6].block_color[0], 111);
    EXPECT_EQ(map_get(100, 63 - 50, 100), 0x203040u) << "the new map is in place";
}

} // namespace
