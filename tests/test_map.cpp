// test_map.cpp -- the block store: queries, chunk notifications, the VXL decoder, sunlight and block lines
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "chunk.h"
#include "file.h"
#include "main.h"
#include "map.h"
#include "map_physics.h"
#include "map_reference.h"

namespace {

constexpr uint32_t DIRT = 0xFEFEFEFEu;  // expectation marker: the block keeps its dirt colour
constexpr uint32_t PLAIN = 0xFDFDFDFDu; // marker: dirt without noise, after a broken column

void map_clear() {
    map_init();
    memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
    while(chunk_queue_take_nearest(0.0f, 0.0f) >= 0) {
    }
}

std::set<int> queued_chunks() {
    std::set<int> out;
    int chunk;
    while((chunk = chunk_queue_take_nearest(0.0f, 0.0f)) >= 0)
        out.insert(chunk);
    return out;
}

// ---- queries

struct Position {
    int x, y, z;
};

class MapOutside : public ::testing::TestWithParam<Position> {
protected:
    void SetUp() override { map_clear(); }
};

TEST_P(MapOutside, ReadsAirAndIgnoresWrites) {
    const Position p = GetParam();
    EXPECT_EQ(map_get(p.x, p.y, p.z), MAP_AIR);
    EXPECT_EQ(map_isair(p.x, p.y, p.z), 1);
    map_set(p.x, p.y, p.z, 0x123456);
    EXPECT_EQ(chunk_queue_length(), 0);
    EXPECT_EQ(map_get(p.x, p.y, p.z), MAP_AIR);
}

INSTANTIATE_TEST_SUITE_P(Cases, MapOutside,
                         ::testing::Values(Position{-1, 0, 0}, Position{0, 64, 0}, Position{0, 0, 512},
                                           Position{512, 0, 0}, Position{0, -1, 0}, Position{0, 0, -1},
                                           Position{600, 10, 10}, Position{INT_MIN, 0, INT_MAX}));

// Conversions of hostile numbers stay defined and outside the map.
TEST(MapCoordinates, ExtremeValuesStayOutside) {
    EXPECT_EQ(map_y_from_wire_z(0), 63);
    EXPECT_EQ(map_y_from_wire_z(63), 0);
    EXPECT_EQ(map_y_from_wire_z(INT_MIN), INT_MAX);
    EXPECT_EQ(map_wire_z_from_y(INT_MIN + 10), INT_MAX);
    EXPECT_EQ(map_y_from_wire_z(INT_MAX), 63 - INT_MAX);
    EXPECT_EQ(map_block_of(3.9f), 3);
    EXPECT_EQ(map_block_of(-0.5f), 0); // truncated toward zero, like a cast
    EXPECT_EQ(map_block_of(511.99f), 511);
    EXPECT_GT(map_block_of(1e30f), 511);
    EXPECT_LT(map_block_of(-1e30f), 0);
    EXPECT_LT(map_block_of(NAN), 0);
    EXPECT_TRUE(map_isair(map_block_of(1e30f), map_block_of(NAN), 0));
}

TEST(MapStore, SetThenGetUsesTheDocumentedLayout) {
    map_clear();
    map_set(3, 5, 7, 0x00302010);
    EXPECT_EQ(map_get(3, 5, 7), 0x00302010u);
    EXPECT_EQ(map_isair(3, 5, 7), 0);
    EXPECT_EQ(map_colors[3 + 512 * (7 + 512 * 5)], 0x00302010u);
    EXPECT_EQ(map_isair(3, 6, 7), 1);
    map_set(3, 5, 7, MAP_AIR);
    EXPECT_EQ(map_isair(3, 5, 7), 1);
}

// Stands in for a map that map_init has not made yet: the arrays of earlier
// tests are put aside, and back in place afterwards.
class MapUnmade {
public:
    MapUnmade() : colors_(map_colors), minimap_(map_minimap), locks_(map_locks) {
        map_colors = nullptr;
        map_minimap = nullptr;
        map_locks = nullptr;
    }
    ~MapUnmade() {
        if(map_locks) {
            for(size_t i = 0; i < (size_t)512 * 512; i++)
                pthread_rwlock_destroy(&map_locks[i]);
        }
        free(map_colors);
        free(map_minimap);
        free(map_locks);
        map_colors = colors_;
        map_minimap = minimap_;
        map_locks = locks_;
    }

private:
    uint32_t* colors_;
    uint32_t* minimap_;
    pthread_rwlock_t* locks_;
};

TEST(MapStore, InitStartsAllAirWithAWhiteOverview) {
    // Chunk workers would read the arrays while they are swapped.
    ASSERT_EQ(chunk_worker_count, 0) << "a suite left the chunk workers running";
    MapUnmade unmade;
    map_init();
    EXPECT_EQ(map_size_x, 512);
    EXPECT_EQ(map_size_y, 64);
    EXPECT_EQ(map_size_z, 512);
    EXPECT_EQ(map_minimap[12345], 0xFFFFFFFFu);
    ASSERT_NE(map_locks, nullptr);
}

// Start-up makes only the overview image; the block array and its locks
// wait for the first map, and until then every reader sees air: the
// queries, the sunlight, the support search, the demo recorder's encoder
// and the meshers. The first block written makes the map.
TEST(MapStore, NoBlockArrayBeforeTheFirstMapAndEveryReaderSeesAir) {
    ASSERT_EQ(chunk_worker_count, 0) << "a suite left the chunk workers running";
    MapUnmade unmade;
    map_minimap_init();
    EXPECT_EQ(map_minimap[4321], 0xFFFFFFFFu);
    EXPECT_EQ(map_colors, nullptr);
    EXPECT_EQ(map_locks, nullptr);
    EXPECT_EQ(map_get(10, 20, 30), MAP_AIR);
    EXPECT_EQ(map_isair(10, 20, 30), 1);
    EXPECT_FLOAT_EQ(map_sunblock(10, 0, 30), 1.0f);
    EXPECT_FALSE(map_physics_search(10, 20, 30));
    map_update_physics(10, 20, 30);
    std::vector<uint8_t> vxl;
    map_vxl_encode(map_colors, &vxl);
    EXPECT_EQ(vxl.size(), (size_t)512 * 512 * 4);
    for(int greedy = 0; greedy < 2; greedy++) {
        chunk_worker w = {};
        w.x = 16;
        w.z = 32;
        map_job_begin();
        greedy ? chunk_generate_greedy(&w) : chunk_generate_naive(&w);
        map_job_end();
        EXPECT_EQ(w.vertex_count, 0) << greedy;
        EXPECT_EQ(w.top, 1) << greedy;
        free(w.positions);
        free(w.colours);
    }
    EXPECT_EQ(map_colors, nullptr) << "a reader made the map";

    map_set(10, 20, 30, 0x123456);
    ASSERT_NE(map_colors, nullptr);
    ASSERT_NE(map_locks, nullptr);
    EXPECT_EQ(map_get(10, 20, 30), 0x123456u);
    EXPECT_EQ(map_get(11, 20, 30), MAP_AIR);
    EXPECT_EQ(map_get(511, 63, 511), MAP_AIR);
    while(chunk_queue_take_nearest(0.0f, 0.0f) >= 0) {
    }
}

// Chunk workers started before any map mesh air for whatever is queued
// (the overview refresh included) and wait for the map.
TEST(MapStore, ChunkJobsBeforeTheFirstMapMeshAir) {
    ASSERT_EQ(chunk_worker_count, 0) << "a suite left the chunk workers running";
    MapUnmade unmade;
    map_minimap_init();
    chunk_init();
    chunk_rebuild_all();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while(chunk_queue_length() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(chunk_queue_length(), 0);
    chunk_shutdown(); // each worker finishes its job first
    EXPECT_EQ(map_colors, nullptr);
    EXPECT_EQ(map_minimap[100 + 512 * 100], 0xFFFFFFFFu);
}

// ---- chunk notifications

struct NotifyCase {
    int x, y, z;
    std::vector<std::pair<int, int>> columns; // (x, z) whose chunks are queued
};

class MapNotify : public ::testing::TestWithParam<NotifyCase> {};

TEST_P(MapNotify, QueuesTheChunksThatTouchTheBlock) {
    map_clear();
    const NotifyCase& c = GetParam();
    map_set(c.x, c.y, c.z, 0x101010);
    std::set<int> expected;
    for(auto [x, z] : c.columns)
        expected.insert(chunk_index(x, z));
    EXPECT_EQ(queued_chunks(), expected) << "block " << c.x << " " << c.y << " " << c.z;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapNotify,
    ::testing::Values(NotifyCase{5, 3, 5, {{5, 5}}},
                      NotifyCase{0, 10, 20, {{0, 20}, {511, 20}}},
                      NotifyCase{16, 10, 16, {{16, 16}, {15, 16}, {16, 15}, {15, 15}}},
                      NotifyCase{15, 10, 15, {{15, 15}, {16, 15}, {15, 16}, {16, 16}}},
                      NotifyCase{31, 0, 32, {{31, 32}, {32, 32}, {31, 31}, {32, 31}}},
                      NotifyCase{32, 0, 47, {{32, 47}, {31, 47}, {32, 48}, {31, 48}}},
                      NotifyCase{0, 0, 0, {{0, 0}, {511, 0}, {0, 511}}},
                      NotifyCase{511, 63, 511, {{511, 511}, {0, 511}, {511, 0}}},
                      NotifyCase{17, 1, 0, {{17, 0}, {17, 511}}},
                      NotifyCase{40, 1, 511, {{40, 511}, {40, 0}}}));

TEST(MapNotify, SameChunkTwiceIsQueuedOnce) {
    map_clear();
    map_set(5, 5, 5, 1);
    map_set(6, 5, 5, 2);
    EXPECT_EQ(chunk_queue_length(), 1);
}

// ---- VXL decoding

// File colour bytes of a block word: blue, green, red, then an unused byte.
void put_color(std::vector<uint8_t>& out, uint32_t color) {
    out.push_back((uint8_t)(color >> 16));
    out.push_back((uint8_t)(color >> 8));
    out.push_back((uint8_t)color);
    out.push_back(0x7F);
}

struct Span {
    int s, e;                     // top run depths; e = s - 1 for none
    std::vector<uint32_t> top;    // e - s + 1 block words
    std::vector<uint32_t> bottom; // bottom run, ending at the next span's a
    int a;                        // this span's header byte 3
};

std::vector<uint8_t> column_bytes(const std::vector<Span>& spans) {
    std::vector<uint8_t> out;
    for(size_t i = 0; i < spans.size(); i++) {
        const Span& s = spans[i];
        bool last = i + 1 == spans.size();
        out.push_back(last ? 0 : (uint8_t)(1 + s.top.size() + s.bottom.size()));
        out.push_back((uint8_t)s.s);
        out.push_back((uint8_t)s.e);
        out.push_back((uint8_t)s.a);
        for(uint32_t c : s.top)
            put_color(out, c);
        for(uint32_t c : s.bottom)
            put_color(out, c);
    }
    return out;
}

// A whole map: the given columns first in file order, every other column air.
std::vector<uint8_t> map_bytes(const std::vector<std::vector<uint8_t>>& first) {
    std::vector<uint8_t> out;
    for(const auto& column : first)
        out.insert(out.end(), column.begin(), column.end());
    static const uint8_t air[4] = {0, 64, 63, 0};
    for(size_t i = first.size(); i < 512 * 512; i++)
        out.insert(out.end(), air, air + 4);
    return out;
}

// The dirt word the decoder gives depth d of the column with file index
// column, when the generator started at seed 1.
uint32_t dirt_at(int column, int d) {
    main_random_seed(1);
    for(int i = 0; i < column * 64 + d; i++)
        main_random();
    return map_dirt_color(column % 512, 63 - d, column / 512);
}

using reference::plain_dirt;

// 64 expectations, depth 0 first: MAP_AIR, DIRT, PLAIN or a block word.
using Column = std::vector<uint32_t>;

Column column_of(uint32_t fill) {
    return Column(64, fill);
}

void expect_column(int column, const Column& expected, const char* what) {
    int x = column % 512, z = column / 512;
    for(int d = 0; d < 64; d++) {
        uint32_t want = expected[d] == DIRT ? dirt_at(column, d) : expected[d] == PLAIN ? plain_dirt(x, d, z) : expected[d];
        ASSERT_EQ(map_get(x, 63 - d, z), want) << what << ": column " << column << " depth " << d;
    }
}

bool decode(const std::vector<uint8_t>& data) {
    map_init();
    main_random_seed(1);
    return map_vxl_load(data.data(), data.size(), map_colors);
}

TEST(MapVxl, DirtFollowsTheGradientAndTheGenerator) {
    // Depth 0 of column (0, 0): gradient 0x506050, x and z terms 16, depth term 16.
    main_random_seed(1);
    uint32_t n = (uint32_t)(41 % 8); // the first draw from seed 1 is 41
    uint32_t expected = (0x50 + n + 16) | (0x60 + n + 16) << 8 | (0x50 + n + 16) << 16;
    EXPECT_EQ(map_dirt_color(0, 63, 0), expected);
    // Depth 12 of column (5, 3): half-way 0x605848 -> 0x705040, then the terms.
    main_random_seed(1);
    n = (uint32_t)(41 % 8);
    uint32_t base = 0x68 | 0x54 << 8 | 0x44 << 16;
    expected = base + n * 0x010101u + (uint32_t)(1 * 4) + ((uint32_t)(1 * 4) << 8) + ((uint32_t)(0 * 4) << 16);
    EXPECT_EQ(map_dirt_color(5, 63 - 12, 3), expected);
}

struct SpanCase {
    const char* name;
    std::vector<Span> spans;
    Column expected;
};

Column layout(std::initializer_list<std::pair<int, uint32_t>> runs_from_depth) {
    // Each pair starts a run at its depth that lasts until the next pair.
    Column c(64, DIRT);
    std::vector<std::pair<int, uint32_t>> runs(runs_from_depth);
    for(size_t i = 0; i < runs.size(); i++) {
        int end = i + 1 < runs.size() ? runs[i + 1].first : 64;
        for(int d = runs[i].first; d < end; d++)
            c[d] = runs[i].second;
    }
    return c;
}

Column with(Column c, int depth, std::vector<uint32_t> colors) {
    for(size_t i = 0; i < colors.size(); i++)
        c[depth + i] = colors[i];
    return c;
}

class MapVxlSpans : public ::testing::TestWithParam<SpanCase> {};

TEST_P(MapVxlSpans, ColumnGetsAirColoursAndDirt) {
    const SpanCase& c = GetParam();
    // The case's column comes second so that the first column's end is tested too.
    std::vector<uint8_t> first = column_bytes({{0, 0, {0x0A0B0C}, {}, 0}});
    std::vector<uint8_t> data = map_bytes({first, column_bytes(c.spans)});
    ASSERT_TRUE(decode(data));
    expect_column(0, with(layout({{1, DIRT}}), 0, {0x0A0B0C}), "first");
    expect_column(1, c.expected, c.name);
    expect_column(2, column_of(MAP_AIR), "third");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapVxlSpans,
    ::testing::Values(
        SpanCase{"single span", {{10, 12, {0x010203, 0x040506, 0x070809}, {}, 0}},
                 with(layout({{0, MAP_AIR}, {13, DIRT}}), 10, {0x010203, 0x040506, 0x070809})},
        SpanCase{"two spans with a bottom run",
                 {{5, 6, {0x111111, 0x222222}, {0x333333, 0x444444}, 0}, {25, 26, {0x555555, 0x666666}, {}, 20}},
                 with(with(with(layout({{0, MAP_AIR}, {7, DIRT}, {20, MAP_AIR}, {27, DIRT}}), 5,
                                 {0x111111, 0x222222}),
                            18, {0x333333, 0x444444}),
                      25, {0x555555, 0x666666})},
        SpanCase{"no top colours, bottom run before a",
                 {{8, 7, {}, {0xA1, 0xA2, 0xA3}, 0}, {40, 40, {0xB1}, {}, 30}},
                 with(with(layout({{0, MAP_AIR}, {8, DIRT}, {30, MAP_AIR}, {41, DIRT}}), 27, {0xA1, 0xA2, 0xA3}),
                      40, {0xB1})},
        SpanCase{"bottom run starting above the top",
                 {{1, 0, {}, {0xC1, 0xC2, 0xC3}, 0}, {2, 2, {0xD1}, {}, 1}},
                 with(layout({{0, 0xC3}, {1, MAP_AIR}, {2, 0xD1}, {3, DIRT}}), 0, {0xC3})},
        SpanCase{"top run past the bottom layer",
                 {{62, 65, {0xE1, 0xE2, 0xE3, 0xE4}, {}, 0}},
                 with(layout({{0, MAP_AIR}, {62, DIRT}}), 62, {0xE1, 0xE2})},
        SpanCase{"all air", {{64, 63, {}, {}, 0}}, column_of(MAP_AIR)},
        SpanCase{"solid from the top", {{0, 0, {0x0F0F0F}, {}, 0}}, with(layout({{1, DIRT}}), 0, {0x0F0F0F})}),
    [](const ::testing::TestParamInfo<SpanCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        std::replace(name.begin(), name.end(), ',', '_');
        return name;
    });

TEST(MapVxl, FileColourBytesAreSwappedAndTheFourthDropped) {
    std::vector<uint8_t> column = {0, 0, 0, 0, 0x10, 0x20, 0x30, 0xFF};
    ASSERT_TRUE(decode(map_bytes({column})));
    uint32_t word = map_get(0, 63, 0);
    EXPECT_EQ(word, 0x00102030u);
    uint8_t bytes[4];
    memcpy(bytes, &word, 4);
    EXPECT_EQ(bytes[0], 0x30);
    EXPECT_EQ(bytes[1], 0x20);
    EXPECT_EQ(bytes[2], 0x10);
    EXPECT_EQ(bytes[3], 0);
}

TEST(MapVxl, OverwritesTheWholeMapAndReleasesTheLocks) {
    map_clear();
    map_set(300, 40, 400, 0x123456);
    std::vector<uint8_t> data = map_bytes({});
    data.insert(data.end(), {1, 2, 3}); // trailing bytes after the last column are ignored
    ASSERT_TRUE(decode(data));
    EXPECT_EQ(map_get(300, 40, 400), MAP_AIR);
    for(int column : {0, 4097, 512 * 512 - 1}) {
        pthread_rwlock_t* lock = &map_locks[column];
        ASSERT_EQ(pthread_rwlock_trywrlock(lock), 0) << column;
        pthread_rwlock_unlock(lock);
    }
}

// The first map decoded makes the array: the same blocks and generator
// state as a decode into an array of one's own, and the locks free after.
TEST(MapStore, FirstMapDecodedMakesTheArray) {
    ASSERT_EQ(chunk_worker_count, 0) << "a suite left the chunk workers running";
    std::vector<uint8_t> data = map_bytes({{0, 10, 12, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}});
    std::vector<uint32_t> own((size_t)512 * 64 * 512, 0x5A5A5A5Au);
    main_random_seed(7);
    ASSERT_TRUE(map_vxl_load(data.data(), data.size(), own.data()));
    int state = main_random_state();
    MapUnmade unmade;
    map_minimap_init();
    main_random_seed(7);
    ASSERT_TRUE(map_vxl_load(data.data(), data.size(), map_colors));
    EXPECT_EQ(main_random_state(), state);
    ASSERT_NE(map_colors, nullptr);
    ASSERT_NE(map_locks, nullptr);
    EXPECT_EQ(memcmp(map_colors, own.data(), own.size() * sizeof(uint32_t)), 0);
    for(int column : {0, 4097, 512 * 512 - 1}) {
        ASSERT_EQ(pthread_rwlock_trywrlock(&map_locks[column]), 0) << column;
        pthread_rwlock_unlock(&map_locks[column]);
    }
    main_random_seed(1);
}

TEST(MapVxl, LastColumnDirtUsesAllDrawsBefore) {
    std::vector<uint8_t> data = map_bytes({});
    data[data.size() - 4 + 1] = 60; // last column: air down to depth 59, dirt below
    data[data.size() - 4 + 2] = 59;
    ASSERT_TRUE(decode(data));
    main_random_seed(1);
    for(int i = 0; i < (512 * 512 - 1) * 64 + 60; i++)
        main_random();
    EXPECT_EQ(map_get(511, 63 - 60, 511), map_dirt_color(511, 63 - 60, 511));
    EXPECT_EQ(map_get(511, 63 - 59, 511), MAP_AIR);
}

// ---- malformed maps: keep what is well formed, the rest becomes plain dirt

struct BrokenCase {
    const char* name;
    std::vector<uint8_t> data; // the whole file
    Column first;              // expected column 0
};

class MapVxlBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(MapVxlBroken, StopsWithoutReadingPastTheEnd) {
    const BrokenCase& c = GetParam();
    map_clear();
    map_set(200, 20, 200, 0x123456); // the old map must not show through
    // An exact-size heap copy, so that any read past the end trips the sanitizer.
    uint8_t* data = (uint8_t*)malloc(c.data.size() + 1);
    if(!c.data.empty())
        memcpy(data, c.data.data(), c.data.size());
    main_random_seed(1);
    EXPECT_FALSE(map_vxl_load(c.data.empty() ? nullptr : data, c.data.size(), map_colors));
    free(data);
    expect_column(0, c.first, c.name);
    expect_column(1, column_of(PLAIN), c.name);
    EXPECT_EQ(map_get(200, 20, 200), plain_dirt(200, 63 - 20, 200)) << c.name;
    EXPECT_EQ(map_get(511, 0, 511), plain_dirt(511, 63, 511)) << c.name;
}

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) {
    return std::vector<uint8_t>(b);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapVxlBroken,
    ::testing::Values(
        BrokenCase{"empty", {}, column_of(DIRT)},
        BrokenCase{"half a header", bytes({0, 10}), column_of(DIRT)},
        BrokenCase{"last span's colours cut", bytes({0, 10, 12, 0, 1, 2, 3, 4, 5, 6}), column_of(DIRT)},
        BrokenCase{"top run ends above its start", bytes({0, 10, 5, 0}), column_of(DIRT)},
        BrokenCase{"span shorter than its top run", bytes({2, 0, 3, 0, 1, 1, 1, 1, 0, 0, 0, 0}), column_of(DIRT)},
        BrokenCase{"next span past the end", bytes({2, 3, 2, 0, 1, 2, 3, 4}), layout({{0, MAP_AIR}, {3, DIRT}})},
        BrokenCase{"span colours past the end", bytes({255, 3, 2, 0}), column_of(DIRT)},
        BrokenCase{"absurd top run", bytes({0, 0, 255, 0, 9, 9, 9, 9}), column_of(DIRT)},
        BrokenCase{"absurd span length", bytes({255, 0, 255, 0, 1, 2, 3, 4}), column_of(DIRT)}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        std::replace(name.begin(), name.end(), '\'', '_');
        return name;
    });

// A three-span first column and a second column, cut at every span boundary
// and one byte to either side of it.
TEST(MapVxlBroken, TruncatedAtEverySpanBoundary) {
    map_clear();
    const uint32_t t1 = 0x111111, b1 = 0x222222, t2 = 0x333333, b2 = 0x444444, t3 = 0x555555, c2 = 0x666666;
    std::vector<Span> spans = {{2, 2, {t1}, {b1}, 0}, {8, 8, {t2}, {b2}, 6}, {20, 20, {t3}, {}, 15}};
    std::vector<uint8_t> column0 = column_bytes(spans);
    std::vector<uint8_t> column1 = column_bytes({{1, 1, {c2}, {}, 0}});
    std::vector<uint8_t> whole = column0;
    whole.insert(whole.end(), column1.begin(), column1.end());
    ASSERT_EQ(column0.size(), 12u + 12u + 8u);

    // What column 0 holds once each stage is complete.
    const Column nothing = column_of(DIRT);
    const Column first_top = with(layout({{0, MAP_AIR}, {3, DIRT}}), 2, {t1});
    const Column first_all = with(first_top, 5, {b1}); // bottom run ends at 6
    const Column second_top = with(with(first_all, 6, {MAP_AIR, MAP_AIR}), 8, {t2});
    const Column second_all = with(second_top, 14, {b2}); // ends at 15
    const Column complete = with(with(second_all, 15, {MAP_AIR, MAP_AIR, MAP_AIR, MAP_AIR, MAP_AIR}), 20, {t3});

    struct Cut {
        size_t length;
        const Column* column0;
        bool column1;
    };
    const Cut cuts[] = {
        {0, &nothing, false},       {1, &nothing, false},     {4, &nothing, false},
        {11, &nothing, false},      {12, &first_top, false},  {13, &first_top, false},
        {15, &first_top, false},    {16, &first_all, false},  {23, &first_all, false},
        {24, &second_top, false},   {27, &second_top, false}, {28, &second_all, false},
        {31, &second_all, false},   {32, &complete, false},   {35, &complete, false},
        {36, &complete, false},     {39, &complete, false},   {40, &complete, true},
    };
    for(const Cut& cut : cuts) {
        SCOPED_TRACE(cut.length);
        uint8_t* data = (uint8_t*)malloc(cut.length + 1);
        memcpy(data, whole.data(), cut.length);
        main_random_seed(1);
        bool whole_map = map_vxl_load(data, cut.length, map_colors);
        free(data);
        EXPECT_FALSE(whole_map); // 262,142 columns are always missing
        expect_column(0, *cut.column0, "column 0");
        // Column 1 is the broken one from a cut at 32 on; before that it follows one.
        const Column column1 = cut.column1 ? with(layout({{0, MAP_AIR}, {2, DIRT}}), 1, {c2})
                               : cut.length >= 32 ? nothing : column_of(PLAIN);
        expect_column(1, column1, "column 1");
    }
}

// ---- the threaded decoder against the serial one

// Decodes data with both decoders from the same generator state and expects
// the same blocks, the same verdict and the same state afterwards, for each
// of the thread counts.
void expect_same_as_serial(const std::vector<uint8_t>& data, int seed, std::initializer_list<int> thread_counts,
                           const char* what) {
    static std::vector<uint32_t> serial((size_t)512 * 64 * 512), threaded((size_t)512 * 64 * 512);
    // Exact-size copies, so that a read past the end trips the sanitizer.
    std::vector<uint8_t> copy(data);
    main_random_seed(seed);
    bool serial_whole = reference::vxl_load(copy.empty() ? nullptr : copy.data(), copy.size(), serial.data());
    int serial_state = main_random_state();
    for(int threads : thread_counts) {
        SCOPED_TRACE(::testing::Message() << what << ", seed " << seed << ", " << threads << " threads");
        memset(threaded.data(), 0x5A, threaded.size() * sizeof(uint32_t)); // nothing may be left over
        map_vxl_set_threads(threads);
        main_random_seed(seed);
        bool whole = map_vxl_load(copy.empty() ? nullptr : copy.data(), copy.size(), threaded.data());
        map_vxl_set_threads(0);
        EXPECT_EQ(whole, serial_whole);
        EXPECT_EQ(main_random_state(), serial_state);
        if(memcmp(serial.data(), threaded.data(), serial.size() * sizeof(uint32_t)) != 0) {
            size_t i = 0;
            while(serial[i] == threaded[i])
                i++;
            ADD_FAILURE() << "block x " << i % 512 << " z " << i / 512 % 512 << " y " << i / (512 * 512)
                          << ": serial " << std::hex << serial[i] << ", threaded " << threaded[i];
        }
    }
}

std::vector<uint8_t> demo_map() {
    const char* path = GRELMARK_RUN_DIR "/maps/demo.vxl";
    if(!file_exists(path))
        return {};
    size_t size = 0;
    unsigned char* bytes = file_load(path, &size);
    std::vector<uint8_t> out(bytes, bytes + size);
    free(bytes);
    return out;
}

TEST(MapVxlThreaded, DemoMapAsTheSerialDecoder) {
    std::vector<uint8_t> demo = demo_map();
    ASSERT_FALSE(demo.empty()) << "the build makes maps/demo.vxl";
    expect_same_as_serial(demo, 1, {0, 1, 3, 13}, "demo.vxl");
    // The generator has been drawn from before, as in a running game.
    expect_same_as_serial(demo, -123456789, {0, 5}, "demo.vxl");
}

// Cut off or damaged anywhere, in rows that different threads decode: the
// map breaks at the same column and the rest is the same plain dirt.
TEST(MapVxlThreaded, BrokenMapsAsTheSerialDecoder) {
    std::vector<uint8_t> demo = demo_map();
    ASSERT_FALSE(demo.empty());
    std::mt19937 random(17);
    const int counts[] = {2, 3, 7};
    for(int i = 0; i < 3; i++) {
        size_t cut = demo.size() * (size_t)(2 * i + 1) / 6 + (size_t)i;
        expect_same_as_serial(std::vector<uint8_t>(demo.begin(), demo.begin() + (long)cut), 1 + i, {counts[i]},
                              "cut");
    }
    for(int i = 0; i < 3; i++) {
        std::vector<uint8_t> damaged = demo;
        // Random bytes over a stretch: span lengths and depths go wrong there.
        size_t at = random() % demo.size();
        for(size_t k = at; k < at + 16 && k < damaged.size(); k++)
            damaged[k] = (uint8_t)random();
        expect_same_as_serial(damaged, 7 * i, {counts[i]}, "damaged");
    }
    expect_same_as_serial({}, 1, {0}, "empty");
    expect_same_as_serial({0, 10, 12, 0, 1, 2}, 1, {3}, "half a span");
}

// ---- decoding while chunk jobs read the map

TEST(MapVxl, DecodeWhileMeshersRunDoesNotDeadlock) {
    std::vector<uint8_t> data = map_bytes({column_bytes({{30, 30, {0x404040}, {}, 0}})});
    ASSERT_TRUE(decode(data));
    std::atomic<bool> stop{false};
    std::vector<std::thread> meshers;
    for(int t = 0; t < 3; t++) {
        meshers.emplace_back([&stop, t] {
            chunk_worker w = {};
            while(!stop) {
                w.x = 0;
                w.z = 16 * t; // chunks next to each other share border columns
                map_job_begin();
                chunk_generate_naive(&w);
                map_job_end();
            }
            free(w.positions);
            free(w.colours);
        });
    }
    for(int i = 0; i < 3; i++)
        EXPECT_TRUE(map_vxl_load(data.data(), data.size(), map_colors));
    stop = true;
    for(std::thread& t : meshers)
        t.join();
}

// The decode holds the map-wide job lock alone: a chunk job in flight holds
// it off, a column lock held outside any job does not.
TEST(MapVxl, DecodeWaitsForJobsInFlightButTakesNoColumnLock) {
    std::vector<uint8_t> data = map_bytes({});
    ASSERT_TRUE(decode(data));
    std::atomic<bool> holding{false}, decoded{false}, released_first{false};
    std::thread holder([&] {
        pthread_rwlock_rdlock(&map_locks[1234]);
        holding = true;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while(!decoded && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        released_first = !decoded;
        pthread_rwlock_unlock(&map_locks[1234]);
    });
    while(!holding)
        std::this_thread::yield();
    EXPECT_TRUE(map_vxl_load(data.data(), data.size(), map_colors));
    decoded = true;
    holder.join();
    EXPECT_FALSE(released_first) << "the decode waited for a column lock";

    std::atomic<bool> in_job{false}, job_over{false};
    std::thread job([&] {
        map_job_begin();
        in_job = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        job_over = true;
        map_job_end();
    });
    while(!in_job)
        std::this_thread::yield();
    EXPECT_TRUE(map_vxl_load(data.data(), data.size(), map_colors));
    EXPECT_TRUE(job_over) << "the decode ran while a job read the map";
    job.join();
}

// ---- sunlight

struct SunCase {
    const char* name;
    std::vector<Position> solid;
    Position block;
    int expected; // out of 127
};

class MapSunblock : public ::testing::TestWithParam<SunCase> {};

TEST_P(MapSunblock, DarkensByTheBlocksUpTowardMinusZ) {
    map_clear();
    const SunCase& c = GetParam();
    for(const Position& p : c.solid)
        map_set(p.x, p.y, p.z, 0x808080);
    EXPECT_FLOAT_EQ(map_sunblock(c.block.x, c.block.y, c.block.z), (float)c.expected / 127.0f) << c.name;
}

std::vector<Position> diagonal(int x, int y, int z, int steps) {
    std::vector<Position> out;
    for(int i = 1; i <= steps; i++)
        out.push_back({x, y + i, z - i});
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapSunblock,
    ::testing::Values(SunCase{"open sky", {}, {100, 20, 100}, 127},
                      SunCase{"top layer", {{100, 63, 99}}, {100, 63, 100}, 127},
                      SunCase{"above the map", {}, {100, 64, 100}, 127},
                      SunCase{"nearest diagonal block", {{100, 21, 99}}, {100, 20, 100}, 109},
                      SunCase{"second diagonal block", {{100, 22, 98}}, {100, 20, 100}, 111},
                      SunCase{"straight above does not count", {{100, 21, 100}}, {100, 20, 100}, 127},
                      SunCase{"all nine", diagonal(100, 20, 100, 9), {100, 20, 100}, 37},
                      SunCase{"tenth is too far", {{100, 30, 90}}, {100, 20, 100}, 127},
                      SunCase{"stops at the top", diagonal(100, 60, 100, 3), {100, 60, 100}, 127 - 18 - 16 - 14},
                      SunCase{"no wrap at z = 0", {{100, 21, 511}}, {100, 20, 0}, 127}));

// ---- block lines (wire coordinates)

struct LineCase {
    int from[3], to[3];
    int count;
};

class MapCubeLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(MapCubeLine, WalksFaceNeighboursFromStartToEnd) {
    const LineCase& c = GetParam();
    int out[64 * 3];
    int count = map_cube_line(c.from[0], c.from[1], c.from[2], c.to[0], c.to[1], c.to[2], out);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(map_cube_line(c.from[0], c.from[1], c.from[2], c.to[0], c.to[1], c.to[2], nullptr), count);
    EXPECT_EQ(out[0], c.from[0]);
    EXPECT_EQ(out[1], c.from[1]);
    EXPECT_EQ(out[2], c.from[2]);
    for(int i = 1; i < count; i++) {
        int moved = abs(out[i * 3] - out[i * 3 - 3]) + abs(out[i * 3 + 1] - out[i * 3 - 2]) +
                    abs(out[i * 3 + 2] - out[i * 3 - 1]);
        EXPECT_EQ(moved, 1) << "step " << i;
    }
    bool reaches_end = out[count * 3 - 3] == c.to[0] && out[count * 3 - 2] == c.to[1] && out[count * 3 - 1] == c.to[2];
    int length = abs(c.to[0] - c.from[0]) + abs(c.to[1] - c.from[1]) + abs(c.to[2] - c.from[2]) + 1;
    EXPECT_EQ(reaches_end, count == length);
}

INSTANTIATE_TEST_SUITE_P(Cases, MapCubeLine,
                         ::testing::Values(LineCase{{5, 5, 5}, {5, 5, 5}, 1},
                                           LineCase{{0, 0, 0}, {100, 0, 0}, 64},
                                           LineCase{{0, 0, 0}, {3, 0, 0}, 4},
                                           LineCase{{10, 10, 10}, {7, 10, 10}, 4},
                                           LineCase{{0, 0, 0}, {2, 2, 0}, 5},
                                           LineCase{{4, 9, 30}, {1, 5, 33}, 11},
                                           LineCase{{0, 0, 62}, {0, 0, 70}, 2},
                                           LineCase{{510, 3, 3}, {520, 3, 3}, 2},
                                           LineCase{{3, 0, 3}, {3, -5, 3}, 1}));

TEST(MapCubeLine, DiagonalStepsInTheDocumentedOrder) {
    int out[64 * 3];
    ASSERT_EQ(map_cube_line(0, 0, 0, 2, 2, 0, out), 5);
    const int expected[] = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 2, 0, 2, 2, 0};
    for(int i = 0; i < 15; i++)
        EXPECT_EQ(out[i], expected[i]) << i;
}

// Lines whose minor increments are odd: the accumulators of rising axes start
// at increment - half, not half, and that decides some steps.
TEST(MapCubeLine, UnevenLinesStepWhereTheAccumulatorsSay) {
    struct {
        int to[3];
        std::vector<int> walk; // x, y, z of each position from (100, 100, 20)
    } cases[] = {
        {{103, 101, 24}, {100, 100, 20, 100, 100, 21, 101, 100, 21, 101, 100, 22, 101, 101, 22,
                          102, 101, 22, 102, 101, 23, 103, 101, 23, 103, 101, 24}},
        {{104, 103, 21}, {100, 100, 20, 101, 100, 20, 101, 101, 20, 102, 101, 20, 102, 101, 21,
                          102, 102, 21, 103, 102, 21, 103, 103, 21, 104, 103, 21}},
        {{100, 103, 27}, {100, 100, 20, 100, 100, 21, 100, 101, 21, 100, 101, 22, 100, 101, 23, 100, 101, 24,
                          100, 102, 24, 100, 102, 25, 100, 102, 26, 100, 103, 26, 100, 103, 27}},
    };
    for(const auto& c : cases) {
        int out[64 * 3];
        int count = map_cube_line(100, 100, 20, c.to[0], c.to[1], c.to[2], out);
        ASSERT_EQ(count * 3, (int)c.walk.size()) << c.to[0] << " " << c.to[1] << " " << c.to[2];
        for(int i = 0; i < count * 3; i++)
            EXPECT_EQ(out[i], c.walk[i]) << "to " << c.to[0] << " " << c.to[1] << " " << c.to[2] << ", value " << i;
    }
}

TEST(MapCubeLine, ExtremePositionsStayBounded) {
    int out[64 * 3];
    int count = map_cube_line(0, 0, 0, INT_MAX, INT_MIN, 5, out);
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 64);
    EXPECT_EQ(map_cube_line(INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, out), 1);
}

TEST(MapObjectVisible, OriginMeansNotPlaced) {
    EXPECT_EQ(map_object_visible(0.0f, 30.0f, 0.0f), 0);
    EXPECT_EQ(map_object_visible(-1.0f, 30.0f, -3.0f), 0);
    EXPECT_EQ(map_object_visible(1.0f, 0.0f, 0.0f), 1);
    EXPECT_EQ(map_object_visible(0.0f, 0.0f, 0.5f), 1);
}

} // namespace

// ---- VXL encoder

namespace {

// Columns of every kind the encoder meets: all air, all solid, air under a
// floating run, runs one block long at the top and at the bottom, many short
// runs, colours of all bits, random ones; on a strip of the map (quick under
// the sanitizers), the rest air.
std::vector<uint32_t> varied_blocks() {
    std::vector<uint32_t> blocks((size_t)512 * 64 * 512, MAP_AIR);
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    auto at = [&](int x, int y, int z) -> uint32_t& { return blocks[(size_t)x + 512u * ((size_t)z + 512u * y)]; };
    for(int z = 0; z < 512; z++) {
        for(int x = 0; x < 512; x += z < 448 ? 512 : 1) {
            int kind = (x + 7 * z) % 6;
            for(int y = 0; y < 64; y++) {
                bool solid;
                switch(kind) {
                    case 0: solid = false; break;
                    case 1: solid = true; break;
                    case 2: solid = y >= 20 && y < 30; break;   // floating, air below
                    case 3: solid = y == 63 || y == 0; break;    // one block at top and bottom
                    case 4: solid = (y % 3) == 0; break;         // many short runs
                    default: solid = (next() >> 7) % 3 != 0; break;
                }
                if(solid)
                    at(x, y, z) = next() & 0xFFFFFFu;
            }
        }
    }
    return blocks;
}

} // namespace

TEST(MapVxlEncode, DecoderReadsEveryBlockBack) {
    map_init();
    std::vector<uint32_t> blocks = varied_blocks();
    std::vector<uint8_t> vxl;
    map_vxl_encode(blocks.data(), &vxl);
    std::vector<uint32_t> decoded((size_t)512 * 64 * 512, 0x12345678u);
    ASSERT_TRUE(map_vxl_load(vxl.data(), vxl.size(), decoded.data()));
    EXPECT_TRUE(decoded == blocks);
    // Nothing is left over after the last column either.
    std::vector<uint8_t> again;
    map_vxl_encode(decoded.data(), &again);
    EXPECT_EQ(again, vxl);
}

TEST(MapVxlEncode, AllAirMapIsOneEmptySpanPerColumn) {
    std::vector<uint32_t> blocks((size_t)512 * 64 * 512, MAP_AIR);
    std::vector<uint8_t> vxl;
    map_vxl_encode(blocks.data(), &vxl);
    ASSERT_EQ(vxl.size(), (size_t)512 * 512 * 4);
    EXPECT_EQ(vxl[0], 0);
    EXPECT_EQ(vxl[1], 64);
    EXPECT_EQ(vxl[2], 63);
    std::vector<uint32_t> decoded((size_t)512 * 64 * 512, 0);
    ASSERT_TRUE(map_vxl_load(vxl.data(), vxl.size(), decoded.data()));
    EXPECT_TRUE(decoded == blocks);
}
