// KV6 generator: the files in run/kv6 against the sources in assets/kv6, read
// back with a reader written here from the file layout; face bits and normals
// on small models; source errors; and the sizes and pivots the game's
// placement of the player parts relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kv6_model.h"

namespace {

struct Voxel {
    int x, y, file_z;
    uint32_t color;
    uint8_t faces, normal;
};

struct File {
    uint32_t xsiz = 0, ysiz = 0, zsiz = 0;
    float xpiv = 0, ypiv = 0, zpiv_top = 0;
    std::vector<Voxel> voxels;  // in file order
};

uint32_t u32(const std::string& b, size_t p) {
    return static_cast<uint8_t>(b[p]) | static_cast<uint8_t>(b[p + 1]) << 8 |
           static_cast<uint8_t>(b[p + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[p + 3])) << 24;
}
uint16_t u16(const std::string& b, size_t p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[p]) | static_cast<uint8_t>(b[p + 1]) << 8);
}
float f32(const std::string& b, size_t p) {
    uint32_t v = u32(b, p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Reads a KV6 file as laid out: header, voxel records, slice counts, column
// counts (x outer, y inner). Fails the test on any inconsistency, including
// bytes beyond the column counts.
File read_kv6(const std::string& b) {
    File f;
    EXPECT_GE(b.size(), 32u);
    if (b.size() < 32) return f;
    EXPECT_EQ(b.substr(0, 4), "Kvxl");
    f.xsiz = u32(b, 4), f.ysiz = u32(b, 8), f.zsiz = u32(b, 12);
    f.xpiv = f32(b, 16), f.ypiv = f32(b, 20), f.zpiv_top = f32(b, 24);
    const uint32_t n = u32(b, 28);
    const size_t slices = 32 + 8ull * n, columns = slices + 4ull * f.xsiz;
    EXPECT_EQ(b.size(), columns + 2ull * f.xsiz * f.ysiz) << "file size must match the counts";
    if (b.size() != columns + 2ull * f.xsiz * f.ysiz) return f;
    size_t k = 0;
    for (uint32_t x = 0; x < f.xsiz; x++) {
        uint32_t in_slice = 0;
        for (uint32_t y = 0; y < f.ysiz; y++) {
            const uint16_t c = u16(b, columns + 2 * (x * f.ysiz + y));
            in_slice += c;
            for (int i = 0; i < c; i++, k++) {
                if (k >= n) {
                    ADD_FAILURE() << "column counts exceed numvoxs";
                    return f;
                }
                const size_t p = 32 + 8 * k;
                Voxel v{static_cast<int>(x), static_cast<int>(y), u16(b, p + 4), u32(b, p) & 0xFFFFFF,
                        static_cast<uint8_t>(b[p + 6]), static_cast<uint8_t>(b[p + 7])};
                EXPECT_LT(static_cast<uint32_t>(v.file_z), f.zsiz);
                f.voxels.push_back(v);
            }
        }
        EXPECT_EQ(u32(b, slices + 4 * x), in_slice) << "slice " << x;
    }
    EXPECT_EQ(k, n) << "column counts must add up to numvoxs";
    return f;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> model_names() {
    std::vector<std::string> names;
    std::stringstream ss(KV6_MODEL_LIST);
    std::string s;
    while (std::getline(ss, s, ',')) names.push_back(s);
    return names;
}

File encode(const std::string& source) {
    VoxModel m;
    std::string error;
    EXPECT_TRUE(kvt_parse(source, "test.kvt", "", &m, &error)) << error;
    const std::vector<uint8_t> bytes = kv6_encode(m);
    return read_kv6(std::string(bytes.begin(), bytes.end()));
}

// The game's normal table, from its formula; entries are in file axes (z down).
void normal(int i, float out[3]) {
    if (i == 255) {
        out[0] = out[1] = 0, out[2] = 1;
        return;
    }
    const double nz = (2.0 * i - 254) / 255, r = std::sqrt(1 - nz * nz);
    const double a = i * 3.14159265358979 * (3 - std::sqrt(5.0));
    out[0] = static_cast<float>(r * std::cos(a)), out[1] = static_cast<float>(r * std::sin(a));
    out[2] = static_cast<float>(nz);
}

float dot_normal(int i, float x, float y, float z) {
    float n[3];
    normal(i, n);
    return (n[0] * x + n[1] * y + n[2] * z) / std::sqrt(x * x + y * y + z * z);
}

int nearest_normal(float x, float y, float z) {
    int best = 0;
    for (int i = 1; i < 256; i++)
        if (dot_normal(i, x, y, z) > dot_normal(best, x, y, z)) best = i;
    return best;
}

const Voxel* at(const File& f, int x, int y, int height) {
    for (const Voxel& v : f.voxels)
        if (v.x == x && v.y == y && v.file_z == static_cast<int>(f.zsiz) - 1 - height) return &v;
    return nullptr;
}

}  // namespace

TEST(Files, EveryModelOfTheTableIsWritten) {
    const std::vector<std::string> names = model_names();
    ASSERT_EQ(names.size(), 21u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const File f = read_kv6(slurp(std::string(KV6_DIR) + "/" + name + ".kv6"));
        EXPECT_GT(f.xsiz, 0u);
        EXPECT_GT(f.ysiz, 0u);
        EXPECT_GT(f.zsiz, 0u);
        EXPECT_FALSE(f.voxels.empty());
    }
}

// Every file holds exactly the visible voxels of its source, with their
// colours, the faces no neighbour covers, and its pivots; records run top-down
// within each column.
TEST(Files, MatchTheirSources) {
    for (const std::string& name : model_names()) {
        SCOPED_TRACE(name);
        VoxModel m;
        std::string error;
        ASSERT_TRUE(kvt_load(KV6_SOURCE_DIR, name, &m, &error)) << error;
        const File f = read_kv6(slurp(std::string(KV6_DIR) + "/" + name + ".kv6"));
        ASSERT_EQ(f.xsiz, static_cast<uint32_t>(m.xsiz));
        ASSERT_EQ(f.ysiz, static_cast<uint32_t>(m.ysiz));
        ASSERT_EQ(f.zsiz, static_cast<uint32_t>(m.zsiz));
        EXPECT_FLOAT_EQ(f.xpiv, m.xpiv);
        EXPECT_FLOAT_EQ(f.ypiv, m.ypiv);
        EXPECT_FLOAT_EQ(f.zpiv_top, m.zsiz - m.zpiv);

        std::map<std::tuple<int, int, int>, const Voxel*> stored;
        int last_x = -1, last_y = -1, last_z = -1;
        for (const Voxel& v : f.voxels) {
            if (v.x == last_x && v.y == last_y) {
                EXPECT_GT(v.file_z, last_z) << "top-down order";
            }
            last_x = v.x, last_y = v.y, last_z = v.file_z;
            stored[{v.x, v.y, static_cast<int>(f.zsiz) - 1 - v.file_z}] = &v;
        }
        auto solid = [&](int x, int y, int z) {
            return x >= 0 && y >= 0 && z >= 0 && x < m.xsiz && y < m.ysiz && z < m.zsiz &&
                   m.cells[(static_cast<size_t>(x) * m.ysiz + y) * m.zsiz + z] != VOX_EMPTY;
        };
        size_t visible = 0;
        for (int x = 0; x < m.xsiz; x++)
            for (int y = 0; y < m.ysiz; y++)
                for (int z = 0; z < m.zsiz; z++) {
                    if (!solid(x, y, z)) continue;
                    const uint8_t faces = (solid(x - 1, y, z) ? 0 : 0x01) | (solid(x + 1, y, z) ? 0 : 0x02) |
                                          (solid(x, y - 1, z) ? 0 : 0x04) | (solid(x, y + 1, z) ? 0 : 0x08) |
                                          (solid(x, y, z + 1) ? 0 : 0x10) | (solid(x, y, z - 1) ? 0 : 0x20);
                    auto it = stored.find({x, y, z});
                    if (faces == 0) {
                        EXPECT_TRUE(it == stored.end()) << "hidden voxel stored at " << x << " " << y << " " << z;
                        continue;
                    }
                    visible++;
                    ASSERT_TRUE(it != stored.end()) << "visible voxel missing at " << x << " " << y << " " << z;
                    EXPECT_EQ(it->second->faces, faces);
                    EXPECT_EQ(it->second->color,
                              m.cells[(static_cast<size_t>(x) * m.ysiz + y) * m.zsiz + z] & 0xFFFFFF);
                }
        EXPECT_EQ(visible, f.voxels.size());
    }
}

TEST(Faces, OnlyUncoveredFacesAreVisible) {
    struct Case {
        const char* what;
        const char* source;
        int x, y, z;
        int faces;  // -1: not stored
    };
    const char* row = "size 3 1 1\ncolour a 808080\nbox 0 0 0 2 0 0 a\n";
    const char* cube = "size 3 3 3\ncolour a 808080\nbox 0 0 0 2 2 2 a\n";
    const Case cases[] = {
        {"lone voxel", "size 1 1 1\ncolour a 808080\nbox 0 0 0 0 0 0 a\n", 0, 0, 0, 0x3F},
        {"row, low end", row, 0, 0, 0, 0x3D},
        {"row, middle", row, 1, 0, 0, 0x3C},
        {"row, high end", row, 2, 0, 0, 0x3E},
        {"cube, corner at the top", cube, 2, 2, 2, 0x1A},
        {"cube, middle of the bottom", cube, 1, 1, 0, 0x20},
        {"cube, centre", cube, 1, 1, 1, -1},
        {"on a post: only the top and sides", "size 1 1 2\ncolour a 808080\nbox 0 0 0 0 0 1 a\n", 0, 0, 1, 0x1F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const File f = encode(c.source);
        const Voxel* v = at(f, c.x, c.y, c.z);
        if (c.faces < 0) {
            EXPECT_EQ(v, nullptr);
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->faces, c.faces);
        }
    }
}

TEST(Normals, PointAwayFromTheSolidMass) {
    const File f = encode("size 5 5 5\ncolour a 808080\nbox 0 0 0 4 4 4 a\n");
    // File axes: x, y, z down. Face centres look straight out; corners outward
    // along the diagonal.
    struct Case {
        int x, y, z;  // z = height
        float dx, dy, dz;
    };
    const Case faces[] = {{2, 2, 4, 0, 0, -1}, {2, 2, 0, 0, 0, 1}, {0, 2, 2, -1, 0, 0},
                          {4, 2, 2, 1, 0, 0},  {2, 0, 2, 0, -1, 0}, {2, 4, 2, 0, 1, 0}};
    for (const Case& c : faces) {
        const Voxel* v = at(f, c.x, c.y, c.z);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->normal, nearest_normal(c.dx, c.dy, c.dz)) << c.x << " " << c.y << " " << c.z;
    }
    const Voxel* corner = at(f, 4, 0, 4);
    ASSERT_NE(corner, nullptr);
    EXPECT_GT(dot_normal(corner->normal, 1, -1, -1), 0.95f);

    // The library's table is the game's.
    float table[256][3];
    kv6_normal_table(table);
    for (int i : {0, 1, 100, 127, 254, 255}) {
        float n[3];
        normal(i, n);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(table[i][k], n[k], 1e-5f) << i;
    }
}

TEST(Normals, ThinRodFallsBackToItsOpenFaces) {
    // A rod along y: its neighbourhood is symmetric across x and z, so the
    // open ends decide; the middle, open all round, points up.
    const File f = encode("size 1 5 1\ncolour a 808080\nbox 0 0 0 0 4 0 a\n");
    EXPECT_EQ(at(f, 0, 2, 0)->normal, nearest_normal(0, 0, -1));
    EXPECT_GT(dot_normal(at(f, 0, 4, 0)->normal, 0, 1, 0), 0.9f);
}

TEST(Sources, ErrorsNameTheLine) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"colour a 808080\nbox 0 0 0 0 0 0 a\n", "test.kvt:2: 'size' must come first"},
        {"size 2 2 2\nfrobnicate\n", "test.kvt:2: unknown command"},
        {"size 2 2 2\ncolour a 808080\nbox 0 0 0 2 0 0 a\n", "test.kvt:3: box reaches outside"},
        {"size 2 2 2\nbox 0 0 0 1 1 1 q\n", "test.kvt:2: colour 'q' is not in the palette"},
        {"size 2 2 2\ncolour a 000000\n", "test.kvt:2: write 'team' for pure black"},
        {"size 2 2 2\ncolour a 12345\n", "test.kvt:2: colours are six hex digits"},
        {"size 2 1 2\ncolour a 808080\nside 0 0\naa\n", "test.kvt:3: side has no 'end'"},
        {"size 2 1 2\ncolour a 808080\nside 0 0\naaa\nend\n", "test.kvt:4: cell (0 1 0) lies outside"},
        {"size 2 2 2\ninclude nothing_here\n", "test.kvt:2: cannot read nothing_here"},
        {"size 0 2 2\n", "test.kvt:1: sizes must be 1 to 256"},
        {"# no size at all\n", "test.kvt:1: the source has no 'size'"},
    };
    for (const Case& c : cases) {
        VoxModel m;
        std::string error;
        EXPECT_FALSE(kvt_parse(c.source, "test.kvt", "", &m, &error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
    }
}

TEST(Sources, PicturesExtrudeAlongTheirAxis) {
    // side: columns are y, rows z from the top; front: columns x; top: rows y
    // from the back; '-' clears.
    VoxModel m;
    std::string error;
    ASSERT_TRUE(kvt_parse("size 3 3 2\ncolour a 808080\ncolour b 404040\n"
                          "side 0 2\nab.\n..a\nend\n"
                          "top 0 0 1 2\n-\nend\n"
                          "front 1 1\nb\nend\n",
                          "test.kvt", "", &m, &error))
        << error;
    for (int x = 0; x < 3; x++) {
        EXPECT_EQ(vox_get(m, x, 0, 1), 0x808080u);
        EXPECT_EQ(vox_get(m, x, 1, 1), 0x404040u);
        EXPECT_EQ(vox_get(m, x, 2, 1), VOX_EMPTY);
        EXPECT_EQ(vox_get(m, x, 2, 0), x == 1 ? VOX_EMPTY : 0x808080u);
        EXPECT_EQ(vox_get(m, x, 0, 0), VOX_EMPTY);
        EXPECT_EQ(vox_get(m, x, 1, 0), x == 0 ? 0x404040u : VOX_EMPTY);
    }
}

TEST(Sources, InsertTurnsAPart) {
    const std::string dir = ::testing::TempDir();
    {
        std::ofstream out(dir + "/post.kvt");
        out << "size 1 1 3\ncolour a 101010\ncolour b 202020\ncolour c 303030\n"
               "box 0 0 0 0 0 0 a\nbox 0 0 1 0 0 1 b\nbox 0 0 2 0 0 2 c\n";
    }
    // "x -z y": the post's height runs backwards along y, its y becomes height
    VoxModel m;
    std::string error;
    ASSERT_TRUE(kvt_parse("size 1 3 1\ninsert post 0 0 0 x -z y\n", "test.kvt", dir, &m, &error))
        << error;
    EXPECT_EQ(vox_get(m, 0, 2, 0), 0x101010u);
    EXPECT_EQ(vox_get(m, 0, 1, 0), 0x202020u);
    EXPECT_EQ(vox_get(m, 0, 0, 0), 0x303030u);
    EXPECT_FALSE(kvt_parse("size 1 2 1\ninsert post 0 0 0 x -z y\n", "test.kvt", dir, &m, &error));
    EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
}

// Sizes and pivots the game's placement of a soldier depends on: the head
// stands on the torso's top (the anchor), the legs hang from the torso's
// bottom, and a standing figure's soles end 3.1 below the anchor (anchor 0.85
// above the reference point, soles 2.25 below it); crouching, the legs go
// 0.6 x torso height down and the soles end 2.15 below the anchor.
TEST(Placement, SoldierPartsFitTogether) {
    auto load = [](const char* name) {
        return read_kv6(slurp(std::string(KV6_DIR) + "/" + name + ".kv6"));
    };
    const File head = load("playerhead"), torso = load("playertorso"), leg = load("playerleg");
    const File torsoc = load("playertorsoc"), legc = load("playerlegc"), intel = load("intel");
    const File dead = load("playerdead"), spade = load("spade");
    auto from_bottom = [](const File& f) { return f.zsiz - f.zpiv_top; };

    EXPECT_FLOAT_EQ(from_bottom(head), 0) << "head pivot at its bottom";
    EXPECT_FLOAT_EQ(torso.zpiv_top, 0) << "torso pivot at its top";
    EXPECT_FLOAT_EQ(leg.zpiv_top, 0) << "leg pivot at its top (the hip)";
    EXPECT_NEAR((torso.zsiz + from_bottom(leg)) * 0.1f, 3.1f, 1e-4f);
    EXPECT_FLOAT_EQ(torsoc.zpiv_top, 0);
    EXPECT_NEAR((0.6f * torsoc.zsiz + from_bottom(legc)) * 0.1f, 2.15f, 1e-4f);
    EXPECT_FLOAT_EQ(torso.xpiv, torso.xsiz * 0.5f);
    EXPECT_FLOAT_EQ(leg.xpiv, leg.xsiz * 0.5f);
    EXPECT_EQ(torsoc.xsiz, torso.xsiz);
    // the carried intel is centred on the back and stands on its own bottom
    EXPECT_FLOAT_EQ(intel.xpiv, torso.xsiz * 0.5f);
    EXPECT_FLOAT_EQ(from_bottom(intel), 0);
    // dead body drawn 0.25 above a reference point resting 0.075 above ground
    EXPECT_NEAR(from_bottom(dead) * 0.1f, 0.325f, 1e-4f);
    // the first-person swing turns about the point (zpiv - zsiz) x 0.05 below
    // the pivot, which is the spade's grip when the pivot is halfway up
    EXPECT_FLOAT_EQ(from_bottom(spade), spade.zsiz * 0.5f);
}

TEST(Placement, TeamColourOnlyWhereTheGameRecolours) {
    const std::vector<std::string> team = {"playerdead",  "playerhead", "playertorso",
                                           "playertorsoc", "playerarms", "playerleg",
                                           "playerlegc",  "intel",      "cp"};
    for (const std::string& name : model_names()) {
        const File f = read_kv6(slurp(std::string(KV6_DIR) + "/" + name + ".kv6"));
        size_t black = 0;
        for (const Voxel& v : f.voxels) black += v.color == 0;
        const bool is_team = std::find(team.begin(), team.end(), name) != team.end();
        if (is_team) EXPECT_GT(black, 0u) << name;
        else EXPECT_EQ(black, 0u) << name;
    }
    const File block = read_kv6(slurp(std::string(KV6_DIR) + "/block.kv6"));
    for (const Voxel& v : block.voxels) ASSERT_EQ(v.color, 0x6F6F6Fu);
}
