// Map generator: the VXL writer, the test maps and the demo map, read back
// with a reader written here from the format: per column (y outer, x inner)
// spans of a 4-byte header N, S, E, A, the top colours S..E, and when N > 0 the
// bottom colours that end where the next span's A says; depths no span sets
// stay solid with the reader's own colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "terrain.h"
#include "vxl.h"

namespace {

enum State : uint8_t { kAir, kColour, kImplicit };

struct Cell {
    State state = kImplicit;
    uint32_t colour = 0;
};

struct Decoded {
    std::vector<Cell> cells;  // (y * 512 + x) * 64 + depth
    std::string error;        // empty when the file was well formed
    const Cell& at(int x, int y, int z) const { return cells[(static_cast<size_t>(y) * 512 + x) * 64 + z]; }
};

Decoded decode(const std::vector<uint8_t>& d) {
    Decoded out;
    out.cells.assign(512ull * 512 * 64, Cell{});
    size_t p = 0;
    auto fail = [&](const std::string& why, int x, int y) {
        out.error = why + " in column " + std::to_string(x) + "," + std::to_string(y);
        return out;
    };
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            Cell* col = &out.cells[(static_cast<size_t>(y) * 512 + x) * 64];
            int depth = 0;
            bool first = true;
            while (true) {
                if (p + 4 > d.size()) return fail("span header past the end", x, y);
                const int n = d[p], s = d[p + 1], e = d[p + 2];
                const int top = e - s + 1;
                if (top < 0 || s > 64 || e > 63) return fail("bad top run", x, y);
                if (!first && s < depth) return fail("span starts above the previous one", x, y);
                first = false;
                if (p + 4 + 4ull * top > d.size()) return fail("colours past the end", x, y);
                for (int z = depth; z < s; z++) col[z].state = kAir;
                for (int i = 0; i < top; i++) {
                    const size_t c = p + 4 + 4ull * i;
                    col[s + i] = {kColour, static_cast<uint32_t>(d[c + 2]) << 16 | d[c + 1] << 8 | d[c]};
                }
                if (n == 0) {
                    p += 4 + 4ull * top;
                    break;
                }
                const int k = n - 1 - top;
                if (k < 0) return fail("span shorter than its colours", x, y);
                const size_t next = p + 4ull * n;
                if (next + 4 > d.size()) return fail("next span past the end", x, y);
                const int air = d[next + 3];
                if (air - k < e + 1 || air > 64) return fail("bottom run overlaps", x, y);
                for (int i = 0; i < k; i++) {
                    const size_t c = p + 4 + 4ull * (top + i);
                    col[air - k + i] = {kColour, static_cast<uint32_t>(d[c + 2]) << 16 | d[c + 1] << 8 | d[c]};
                }
                depth = air;
                p = next;
            }
        }
    if (p != d.size()) out.error = "bytes after the last column";
    return out;
}

std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One column as text, top (depth 0) first: '.' air, '#' a solid block the
// file leaves implicit, or the letter of an explicit colour.
std::string column(const Decoded& m, int x, int y) {
    static const struct {
        uint32_t colour;
        char letter;
    } kLegend[] = {{0x808080, 'F'}, {0x3C8C3C, 'G'}, {0x8C6C4C, 'D'}, {0xC04040, 'R'}, {0x4040C0, 'B'},
                   {0x40C040, 'g'}, {0xC0C040, 'Y'}, {0xC040C0, 'M'}, {0xA08060, 'P'}, {0x6080A0, 'C'},
                   {0xB0B0B0, 'S'}};
    std::string s;
    for (int z = 0; z < 64; z++) {
        const Cell& c = m.at(x, y, z);
        char ch = c.state == kAir ? '.' : c.state == kImplicit ? '#' : '?';
        if (c.state == kColour)
            for (const auto& l : kLegend)
                if (l.colour == c.colour) ch = l.letter;
        s += ch;
    }
    return s;
}

std::string rep(char c, int n) { return std::string(n, c); }

}  // namespace

TEST(Fixtures, DecodeToTheIntendedColumns) {
    struct Case {
        const char* fixture;
        int x, y;
        std::string expected;
    };
    const Case cases[] = {
        {"flat", 10, 10, rep('.', 32) + "G" + rep('#', 31)},
        {"flat", 0, 5, rep('.', 32) + "G" + rep('D', 31)},  // the map edge counts as open
        {"column", 5, 5, rep('.', 63) + "F"},
        {"column", 100, 100, rep('.', 40) + "B" + rep('.', 9) + rep('R', 13) + "#"},
        {"column", 200, 100, rep('.', 30) + "g#g" + rep('.', 30) + "F"},
        {"column", 199, 99, rep('.', 30) + "ggg" + rep('.', 30) + "F"},
        {"column", 300, 100, rep('Y', 63) + "#"},
        {"column", 400, 100,
         rep('.', 10) + "M" + rep('.', 9) + "M" + rep('.', 9) + "M" + rep('.', 32) + "F"},
        // the cube's hidden middle sits above the pillar's open sides: a last
        // span lists every colour down to its deepest open block
        {"pillar", 256, 256, rep('.', 50) + "CCC" + rep('P', 10) + "#"},
        {"pillar", 255, 257, rep('.', 50) + "CCC" + rep('.', 10) + "F"},
        {"pillar", 258, 256, rep('.', 63) + "F"},
        {"slab", 255, 255, rep('.', 42) + "SS" + rep('.', 19) + "F"},
        {"slab", 252, 259, rep('.', 42) + "SS" + rep('.', 19) + "F"},
        {"slab", 260, 255, rep('.', 63) + "F"},
        {"ledge", 240, 256, rep('.', 47) + rep('P', 16) + "#"},
        {"ledge", 241, 256, rep('.', 47) + "P" + rep('.', 15) + "F"},
        {"ledge", 242, 254, rep('.', 47) + rep('R', 5) + rep('.', 11) + "F"},
        {"ledge", 241, 255, rep('.', 63) + "F"},
    };
    std::string loaded;
    Decoded m;
    for (const Case& c : cases) {
        if (loaded != c.fixture) {
            m = decode(slurp(std::string(FIXTURE_DIR) + "/" + c.fixture + ".vxl"));
            ASSERT_EQ(m.error, "") << c.fixture;
            loaded = c.fixture;
        }
        EXPECT_EQ(column(m, c.x, c.y), c.expected) << c.fixture << " at " << c.x << "," << c.y;
    }
}

// Any grid survives the writer: the same blocks are solid, and exactly the
// blocks with an open face carry their colour.
TEST(Writer, KeepsSolidityAndVisibleColours) {
    VxlMap m;
    vxl_map_init(&m);
    uint32_t state = 12345;
    auto next = [&]() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            // a few solid runs per column; some columns keep air at the bottom
            const int runs = next() % 4;
            for (int r = 0; r < runs; r++) {
                const int a = next() % 64, len = 1 + next() % 20;
                for (int z = a; z < a + len && z < 64; z++) vxl_set(&m, x, y, z, (next() << 8 ^ next()) & 0xFFFFFF);
            }
            if (next() % 8) vxl_set(&m, x, y, 63, 0x2A5A8C);
        }
    const Decoded d = decode(vxl_write(m));
    ASSERT_EQ(d.error, "");
    size_t implicit = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            // a corner square and the far edges are plenty to look at
            if (!((x < 160 && y < 160) || x > 505 || y > 505)) continue;
            for (int z = 0; z < 64; z++) {
                const bool solid = vxl_solid(m, x, y, z);
                const Cell& c = d.at(x, y, z);
                ASSERT_EQ(c.state != kAir, solid) << x << "," << y << "," << z;
                if (!solid) continue;
                const bool open = z == 0 || !vxl_solid(m, x, y, z - 1) ||
                                  (z < 63 && !vxl_solid(m, x, y, z + 1)) || x == 0 || y == 0 ||
                                  x == 511 || y == 511 || !vxl_solid(m, x - 1, y, z) ||
                                  !vxl_solid(m, x + 1, y, z) || !vxl_solid(m, x, y - 1, z) ||
                                  !vxl_solid(m, x, y + 1, z);
                if (open) {
                    ASSERT_EQ(c.state, kColour) << x << "," << y << "," << z;
                    ASSERT_EQ(c.colour, vxl_get(m, x, y, z));
                }
                implicit += c.state == kImplicit;
            }
        }
    EXPECT_GT(implicit, 0u) << "hidden blocks should be left to the reader";
}

TEST(Writer, ExposureRules) {
    VxlMap m;
    vxl_map_init(&m);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++)
            for (int z = 0; z < 64; z++) vxl_set(&m, x, y, z, 0x112233);
    EXPECT_TRUE(vxl_exposed(m, 100, 100, 0));    // under the open sky
    EXPECT_FALSE(vxl_exposed(m, 100, 100, 1));
    EXPECT_FALSE(vxl_exposed(m, 100, 100, 63));  // nothing below the map shows
    EXPECT_TRUE(vxl_exposed(m, 0, 100, 40));     // beside the map edge
    EXPECT_TRUE(vxl_exposed(m, 511, 511, 63));
    vxl_set(&m, 101, 100, 30, VXL_AIR);
    EXPECT_TRUE(vxl_exposed(m, 100, 100, 30));
    EXPECT_FALSE(vxl_exposed(m, 101, 100, 30));  // air itself
}

TEST(Reader, RejectsDamagedFiles) {
    VxlMap m;
    terrain_demo(&m);
    std::vector<uint8_t> bytes = vxl_write(m);
    VxlMap back;
    ASSERT_TRUE(vxl_read(bytes.data(), bytes.size(), 0x705040, &back));
    EXPECT_EQ(back.cells.size(), m.cells.size());
    EXPECT_FALSE(vxl_read(bytes.data(), bytes.size() - 1, 0x705040, &back));
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(vxl_read(longer.data(), longer.size(), 0x705040, &back));
    std::vector<uint8_t> bad = bytes;
    bad[0] = 1;  // a span of one word cannot hold its own top colours
    EXPECT_FALSE(vxl_read(bad.data(), bad.size(), 0x705040, &back));
}

TEST(Demo, WellFormedAndDeterministic) {
    const std::vector<uint8_t> file = slurp(DEMO_MAP);
    const Decoded d = decode(file);
    ASSERT_EQ(d.error, "");
    size_t water = 0, overhung = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            ASSERT_NE(d.at(x, y, 63).state, kAir) << "bottom layer at " << x << "," << y;
            const Cell& bottom = d.at(x, y, 63);
            if (bottom.state == kColour && d.at(x, y, 62).state == kAir) {
                const uint32_t c = bottom.colour;
                water += (c & 0xFF) > ((c >> 16) & 0xFF) + 40;  // blue far above red
            }
            // air below solid ground: overhangs, arches, tunnels, bridges
            bool seen_solid = false;
            for (int z = 0; z < 63; z++) {
                if (d.at(x, y, z).state != kAir) seen_solid = true;
                else if (seen_solid) {
                    overhung++;
                    break;
                }
            }
            ASSERT_EQ(d.at(x, y, 0).state, kAir) << "nothing reaches the top layer";
        }
    EXPECT_GT(water, 10000u);
    EXPECT_GT(overhung, 2000u);

    VxlMap m;
    terrain_demo(&m);
    EXPECT_TRUE(vxl_write(m) == file) << "the demo map must come out the same every time";
}
