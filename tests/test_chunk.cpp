// test_chunk.cpp -- both meshers, the worker count, the update list, dispatch, culling and the worker pipeline
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "camera.h"
#include "chunk.h"
#include "texture.h"
#include "gl_helpers.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "test_gl.h"

namespace {

void map_clear() {
    map_init();
    memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
    while(chunk_queue_take_nearest(0.0f, 0.0f) >= 0) {
    }
}

struct Block {
    int x, y, z;
    uint32_t color;
};

void place(const std::vector<Block>& blocks) {
    map_clear();
    for(const Block& b : blocks)
        map_set(b.x, b.y, b.z, b.color);
    while(chunk_queue_take_nearest(0.0f, 0.0f) >= 0) {
    }
}

std::vector<Block> floor_blocks(int x0, int y, int z0, uint32_t color) {
    std::vector<Block> out;
    for(int x = x0; x < x0 + 16; x++)
        for(int z = z0; z < z0 + 16; z++)
            out.push_back({x, y, z, color});
    return out;
}

struct Quad {
    int corner[4][3];
    uint32_t rgb;
};

struct Mesh {
    std::vector<Quad> quads;
    int top;
    int capacity;
};

Mesh mesh(int chunk, bool greedy) {
    chunk_worker w = {};
    w.chunk = chunk;
    w.x = (chunk % 32) * 16;
    w.z = (chunk / 32) * 16;
    map_job_begin();
    int top = greedy ? chunk_generate_greedy(&w) : chunk_generate_naive(&w);
    map_job_end();
    Mesh m;
    m.top = w.top;
    EXPECT_EQ(top, w.top);
    m.capacity = w.capacity;
    EXPECT_EQ(w.vertex_count % 4, 0);
    for(int q = 0; q < w.vertex_count / 4; q++) {
        Quad quad;
        for(int i = 0; i < 4; i++)
            for(int a = 0; a < 3; a++)
                quad.corner[i][a] = w.positions[q * 12 + i * 3 + a];
        const uint8_t* c = w.colours + q * 12;
        quad.rgb = (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16;
        for(int i = 1; i < 4; i++) // one colour per quad
            EXPECT_EQ(memcmp(c, c + i * 3, 3), 0);
        m.quads.push_back(quad);
    }
    free(w.positions);
    free(w.colours);
    return m;
}

uint32_t shade(uint32_t color, float s) {
    uint32_t r = (uint32_t)((float)(color & 0xFF) * s);
    uint32_t g = (uint32_t)((float)((color >> 8) & 0xFF) * s);
    uint32_t b = (uint32_t)((float)((color >> 16) & 0xFF) * s);
    return r | g << 8 | b << 16;
}

int count_at_height(const Mesh& m, int y) {
    int n = 0;
    for(const Quad& q : m.quads)
        n += q.corner[0][1] == y && q.corner[1][1] == y && q.corner[2][1] == y && q.corner[3][1] == y;
    return n;
}

// ---- quad counts of both meshers

struct CountCase {
    const char* name;
    std::vector<Block> blocks;
    int chunk;
    int naive, greedy, top;
};

std::vector<Block> column_blocks(int x, int z, uint32_t color) {
    std::vector<Block> out;
    for(int y = 0; y < 64; y++)
        out.push_back({x, y, z, color});
    return out;
}

class ChunkQuads : public ::testing::TestWithParam<CountCase> {};

TEST_P(ChunkQuads, BothMeshersCountTheirQuads) {
    const CountCase& c = GetParam();
    place(c.blocks);
    Mesh naive = mesh(c.chunk, false);
    Mesh greedy = mesh(c.chunk, true);
    EXPECT_EQ((int)naive.quads.size(), c.naive) << c.name;
    EXPECT_EQ((int)greedy.quads.size(), c.greedy) << c.name;
    EXPECT_EQ(naive.top, c.top) << c.name;
    EXPECT_EQ(greedy.top, c.top) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkQuads,
    ::testing::Values(
        CountCase{"empty chunk", {}, 33, 0, 0, 1},
        CountCase{"single block", {{24, 30, 24, 0x204080}}, 33, 6, 6, 31},
        CountCase{"flat floor", floor_blocks(16, 10, 16, 0x305070), 33, 576, 6, 11},
        CountCase{"neighbour across x = 0", {{0, 20, 40, 0x111111}, {511, 20, 40, 0x222222}}, 64, 5, 5, 21},
        CountCase{"neighbour across x = 511", {{0, 20, 40, 0x111111}, {511, 20, 40, 0x222222}}, 95, 5, 5, 21},
        CountCase{"neighbour across z = 0", {{40, 20, 0, 0x111111}, {40, 20, 511, 0x222222}}, 2, 5, 5, 21},
        CountCase{"bottom layer has no bottom face", {{20, 0, 20, 0x010101}}, 33, 5, 5, 1},
        CountCase{"full column", column_blocks(20, 20, 0x445566), 33, 257, 5, 64},
        CountCase{"equal neighbours merge", {{20, 5, 20, 0x102030}, {21, 5, 20, 0x102030}}, 33, 10, 6, 6},
        CountCase{"red differs by one", {{20, 5, 20, 0x102030}, {21, 5, 20, 0x102031}}, 33, 10, 10, 6},
        CountCase{"blue differs by one", {{20, 5, 20, 0x102030}, {20, 5, 21, 0x112030}}, 33, 10, 10, 6},
        CountCase{"stacked colours differ", {{20, 5, 20, 0x102030}, {20, 6, 20, 0x102130}}, 33, 10, 10, 7},
        CountCase{"blocks of the next chunk do not merge in",
                  {{31, 5, 20, 0x102030}, {32, 5, 20, 0x102030}}, 33, 5, 5, 6}),
    [](const ::testing::TestParamInfo<CountCase>& info) {
        std::string name = info.param.name;
        for(char& ch : name)
            if(!isalnum((unsigned char)ch))
                ch = '_';
        return name;
    });

// ---- one block's six faces: order, corners and colours

TEST(ChunkFaces, SingleBlockCornersAndShadesOfBothMeshers) {
    const int x = 24, y = 30, z = 24;
    const uint32_t color = 0x2080F0;
    place({{x, y, z, color}});
    const int corners[6][4][3] = {
        {{x, y, z}, {x, y + 1, z}, {x + 1, y + 1, z}, {x + 1, y, z}},                         // -z
        {{x, y, z + 1}, {x + 1, y, z + 1}, {x + 1, y + 1, z + 1}, {x, y + 1, z + 1}},         // +z
        {{x, y, z}, {x, y, z + 1}, {x, y + 1, z + 1}, {x, y + 1, z}},                         // -x
        {{x + 1, y, z}, {x + 1, y + 1, z}, {x + 1, y + 1, z + 1}, {x + 1, y, z + 1}},         // +x
        {{x, y + 1, z}, {x, y + 1, z + 1}, {x + 1, y + 1, z + 1}, {x + 1, y + 1, z}},         // top
        {{x, y, z}, {x + 1, y, z}, {x + 1, y, z + 1}, {x, y, z + 1}},                         // bottom
    };
    const float naive_shades[6] = {0.875f, 0.625f, 0.75f, 0.75f, 1.0f, 0.5f};
    const float greedy_shades[6] = {0.7f, 0.6f, 0.9f, 0.8f, 1.0f, 0.5f};
    for(int greedy = 0; greedy < 2; greedy++) {
        Mesh m = mesh(33, greedy);
        ASSERT_EQ(m.quads.size(), 6u);
        for(int f = 0; f < 6; f++) {
            SCOPED_TRACE(testing::Message() << (greedy ? "greedy" : "naive") << " face " << f);
            EXPECT_EQ(memcmp(m.quads[f].corner, corners[f], sizeof(corners[f])), 0);
            EXPECT_EQ(m.quads[f].rgb, shade(color, greedy ? greedy_shades[f] : naive_shades[f]));
        }
    }
}

TEST(ChunkFaces, FloorMergesIntoOneTopQuad) {
    place(floor_blocks(16, 10, 16, 0x305070));
    Mesh naive = mesh(33, false);
    EXPECT_EQ(count_at_height(naive, 11), 256);
    Mesh greedy = mesh(33, true);
    ASSERT_EQ(count_at_height(greedy, 11), 1);
    for(const Quad& q : greedy.quads) {
        if(q.corner[0][1] != 11 || q.corner[2][1] != 11)
            continue;
        const int expected[4][3] = {{16, 11, 16}, {16, 11, 32}, {32, 11, 32}, {32, 11, 16}};
        EXPECT_EQ(memcmp(q.corner, expected, sizeof(expected)), 0);
        EXPECT_EQ(q.rgb, 0x305070u);
    }
    // Buffers: the per-face mesher grows by 512 quads, the merging one sizes
    // them from its face count.
    EXPECT_EQ(naive.capacity, 1024);
    EXPECT_EQ(greedy.capacity, 576);
}

// Three blocks of one colour in an L: which rectangles come out depends on
// the axis each pass grows first (side faces up in y first, then along +x or
// +z; top and bottom faces along +x first, then along +z).
TEST(ChunkFaces, MergingGrowsAlongItsFirstAxisFirst) {
    struct Corners {
        int c[4][3];
    };
    const uint32_t color = 0x405060;
    const struct {
        const char* name;
        std::vector<Block> blocks;
        std::vector<Corners> quads; // must all be in the mesh, as written
    } cases[] = {
        {"-z and +z faces: up first, then along +x",
         {{20, 5, 20, color}, {20, 6, 20, color}, {21, 5, 20, color}},
         {{{{20, 5, 20}, {20, 7, 20}, {21, 7, 20}, {21, 5, 20}}},
          {{{21, 5, 20}, {21, 6, 20}, {22, 6, 20}, {22, 5, 20}}},
          {{{20, 5, 21}, {21, 5, 21}, {21, 7, 21}, {20, 7, 21}}},
          {{{21, 5, 21}, {22, 5, 21}, {22, 6, 21}, {21, 6, 21}}}}},
        {"-x and +x faces: up first, then along +z",
         {{20, 5, 20, color}, {20, 6, 20, color}, {20, 5, 21, color}},
         {{{{20, 5, 20}, {20, 5, 21}, {20, 7, 21}, {20, 7, 20}}},
          {{{20, 5, 21}, {20, 5, 22}, {20, 6, 22}, {20, 6, 21}}},
          {{{21, 5, 20}, {21, 7, 20}, {21, 7, 21}, {21, 5, 21}}},
          {{{21, 5, 21}, {21, 6, 21}, {21, 6, 22}, {21, 5, 22}}}}},
        {"the -z face of the last column stops at the chunk's edge",
         {{31, 5, 20, color}, {32, 5, 20, color}, {31, 5, 31, color}, {31, 5, 32, color}},
         {{{{31, 5, 20}, {31, 6, 20}, {32, 6, 20}, {32, 5, 20}}},
          {{{31, 6, 31}, {31, 6, 32}, {32, 6, 32}, {32, 6, 31}}}}},
        {"top and bottom faces: along +x first, then along +z",
         {{20, 5, 20, color}, {21, 5, 20, color}, {20, 5, 21, color}},
         {{{{20, 6, 20}, {20, 6, 21}, {22, 6, 21}, {22, 6, 20}}},
          {{{20, 6, 21}, {20, 6, 22}, {21, 6, 22}, {21, 6, 21}}},
          {{{20, 5, 20}, {22, 5, 20}, {22, 5, 21}, {20, 5, 21}}},
          {{{20, 5, 21}, {21, 5, 21}, {21, 5, 22}, {20, 5, 22}}}}},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place(c.blocks);
        Mesh m = mesh(33, true);
        EXPECT_EQ(m.quads.size(), 10u);
        for(const Quad& q : m.quads)
            for(const auto& corner : q.corner)
                EXPECT_TRUE(corner[0] >= 16 && corner[0] <= 32 && corner[2] >= 16 && corner[2] <= 32);
        for(const Corners& want : c.quads) {
            bool found = false;
            for(const Quad& q : m.quads)
                found = found || memcmp(q.corner, want.c, sizeof(want.c)) == 0;
            EXPECT_TRUE(found) << "(" << want.c[0][0] << " " << want.c[0][1] << " " << want.c[0][2] << ") to ("
                               << want.c[2][0] << " " << want.c[2][1] << " " << want.c[2][2] << ")";
        }
    }
}

TEST(ChunkFaces, PerFaceMesherDarkensBySunlight) {
    const uint32_t color = 0x7F3F1F;
    place({{24, 30, 24, color}, {24, 31, 23, 0x010101}}); // one block up toward -z
    float s = map_sunblock(24, 30, 24);
    ASSERT_FLOAT_EQ(s, 109.0f / 127.0f);
    uint32_t lit = shade(color, s);
    const int top[4][3] = {{24, 31, 24}, {24, 31, 25}, {25, 31, 25}, {25, 31, 24}};
    const int bottom[4][3] = {{24, 30, 24}, {25, 30, 24}, {25, 30, 25}, {24, 30, 25}};
    for(int greedy = 0; greedy < 2; greedy++) {
        Mesh m = mesh(33, greedy);
        int found = 0;
        for(const Quad& q : m.quads) {
            if(!memcmp(q.corner, top, sizeof(top))) {
                EXPECT_EQ(q.rgb, greedy ? color : lit) << greedy;
                found++;
            }
            if(!memcmp(q.corner, bottom, sizeof(bottom))) {
                EXPECT_EQ(q.rgb, shade(greedy ? color : lit, 0.5f)) << greedy;
                found++;
            }
        }
        EXPECT_EQ(found, 2) << greedy;
    }
}

// The per-face mesher reads a copy of the blocks; its meshes must be the
// ones read block by block through the map's own queries: the same quads in
// the same order, on a random map, in chunks at the map's edges and corners
// (wrapped neighbours, sunlight reads beyond z = 0) and next to them.
TEST(ChunkFaces, PerFaceMesherMatchesTheMapQueries) {
    map_clear();
    std::mt19937 random(12345);
    // Half the blocks solid in the 32 columns next to each edge (which holds
    // every chunk tested and its neighbours), in random colours.
    for(int i = 0; i < 64; i++)
        for(int k = 0; k < 64; k++)
            for(int y = 0; y < 64; y++) {
                int x = i < 32 ? i : 511 - (i - 32), z = k < 32 ? k : 511 - (k - 32);
                uint32_t r = (uint32_t)random();
                if(r & 1)
                    map_colors[(size_t)x + 512 * ((size_t)z + 512 * (size_t)y)] = r >> 8;
            }
    const int faces[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    const float shades[6] = {0.875f, 0.625f, 0.75f, 0.75f, 1.0f, 0.5f};
    for(int chunk : {0, 1, 31, 32, 33, 992, 1023, 1022, 991}) {
        SCOPED_TRACE(chunk);
        int x0 = (chunk % 32) * 16, z0 = (chunk / 32) * 16;
        std::vector<std::pair<std::array<int, 3>, uint32_t>> want; // (block, face) -> colour, in order
        std::vector<int> want_faces;
        for(int z = z0; z < z0 + 16; z++)
            for(int x = x0; x < x0 + 16; x++)
                for(int y = 0; y < 64; y++) {
                    if(map_isair(x, y, z))
                        continue;
                    uint32_t lit = shade(map_get(x, y, z), map_sunblock(x, y, z));
                    for(int f = 0; f < 6; f++) {
                        int ny = y + faces[f][1];
                        bool exposed = f == 4 ? (y == 63 || map_isair(x, ny, z))
                                       : f == 5 ? (y > 0 && map_isair(x, ny, z))
                                                : map_isair((x + faces[f][0]) & 511, y, (z + faces[f][2]) & 511);
                        if(!exposed)
                            continue;
                        want.push_back({{x, y, z}, f == 4 ? lit : shade(lit, shades[f])});
                        want_faces.push_back(f);
                    }
                }
        Mesh m = mesh(chunk, false);
        ASSERT_EQ(m.quads.size(), want.size());
        for(size_t q = 0; q < want.size(); q++) {
            const Quad& got = m.quads[q];
            int lowest[3] = {got.corner[0][0], got.corner[0][1], got.corner[0][2]};
            for(const auto& c : got.corner)
                for(int a = 0; a < 3; a++)
                    lowest[a] = std::min(lowest[a], c[a]);
            int f = want_faces[q];
            // The lowest corner is the block's, moved one along +x, +y or +z for those faces.
            int expect[3] = {want[q].first[0] + (f == 3), want[q].first[1] + (f == 4), want[q].first[2] + (f == 1)};
            ASSERT_EQ(memcmp(lowest, expect, sizeof(expect)), 0) << "quad " << q;
            ASSERT_EQ(got.rgb, want[q].second) << "quad " << q;
        }
    }
    map_clear();
}


// ---- the textured merging mesher

// Every block face of a textured mesh, with the texel it is drawn with
// (sampled at the face's centre), keyed by its four corners and the way it
// faces; the per-face mesher's quads keyed alike with their colours.
using FaceKey = std::array<int, 15>;

FaceKey face_key(const int corner[4][3]) {
    std::array<std::array<int, 3>, 4> c;
    for(int i = 0; i < 4; i++)
        for(int a = 0; a < 3; a++)
            c[i][a] = corner[i][a];
    int e1[3], e2[3];
    for(int a = 0; a < 3; a++) {
        e1[a] = c[1][a] - c[0][a];
        e2[a] = c[3][a] - c[0][a];
    }
    int n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    std::sort(c.begin(), c.end());
    FaceKey k;
    for(int i = 0; i < 4; i++)
        for(int a = 0; a < 3; a++)
            k[i * 3 + a] = c[i][a];
    for(int a = 0; a < 3; a++)
        k[12 + a] = n[a] > 0 ? 1 : n[a] < 0 ? -1 : 0;
    return k;
}

struct TexturedMesh {
    std::vector<std::pair<FaceKey, uint32_t>> faces;
    int quads = 0, top = 0, width = 0, height = 0;
};

TexturedMesh mesh_textured(int chunk) {
    chunk_worker w = {};
    w.chunk = chunk;
    w.x = (chunk % 32) * 16;
    w.z = (chunk / 32) * 16;
    map_job_begin();
    int top = chunk_generate_textured(&w);
    map_job_end();
    TexturedMesh m;
    EXPECT_EQ(top, w.top);
    EXPECT_EQ(w.textured, 1);
    m.top = w.top;
    m.quads = w.vertex_count / 4;
    m.width = w.texel_width;
    m.height = w.texel_height;
    for(int q = 0; q < m.quads; q++) {
        const int16_t* p = w.positions + q * 12;
        const float* t = w.texcoords + q * 8;
        int e1[3], e2[3], n1 = 0, n2 = 0;
        for(int a = 0; a < 3; a++) {
            e1[a] = p[3 + a] - p[a];
            e2[a] = p[9 + a] - p[a];
            n1 += std::abs(e1[a]);
            n2 += std::abs(e2[a]);
        }
        for(int i = 0; i < n1; i++)
            for(int j = 0; j < n2; j++) {
                int corner[4][3];
                for(int a = 0; a < 3; a++) {
                    int base = p[a] + e1[a] / n1 * i + e2[a] / n2 * j;
                    corner[0][a] = base;
                    corner[1][a] = base + e1[a] / n1;
                    corner[2][a] = base + e1[a] / n1 + e2[a] / n2;
                    corner[3][a] = base + e2[a] / n2;
                }
                float fi = ((float)i + 0.5f) / (float)n1, fj = ((float)j + 0.5f) / (float)n2;
                float s = t[0] + fi * (t[2] - t[0]) + fj * (t[6] - t[0]);
                float tt = t[1] + fi * (t[3] - t[1]) + fj * (t[7] - t[1]);
                int u = (int)std::floor(s * (float)w.texel_width), v = (int)std::floor(tt * (float)w.texel_height);
                EXPECT_TRUE(u >= 0 && u < w.texel_width && v >= 0 && v < w.texel_height);
                uint32_t texel = w.texels[std::clamp(v, 0, w.texel_height - 1) * w.texel_width +
                                          std::clamp(u, 0, w.texel_width - 1)];
                EXPECT_EQ(texel >> 24, 0xFFu);
                m.faces.push_back({face_key(corner), texel & 0xFFFFFF});
            }
    }
    free(w.positions);
    free(w.colours);
    free(w.texcoords);
    free(w.texels);
    return m;
}

// The same faces as the per-face mesher, each with the per-face mesher's
// colour, in far fewer quads: faces merge whatever their colours.
TEST(ChunkTextured, EveryFaceKeepsThePerFaceColour) {
    std::mt19937 random(3);
    std::vector<Block> blocks;
    for(Block& b : floor_blocks(16, 10, 16, 0)) { // a floor of random colours
        b.color = (uint32_t)random() & 0xFFFFFF;
        blocks.push_back(b);
    }
    for(int n = 0; n < 300; n++) // blocks above it, in one chunk and beyond its edges
        blocks.push_back({15 + (int)(random() % 18), 11 + (int)(random() % 50), 15 + (int)(random() % 18),
                          (uint32_t)random() & 0xFFFFFF});
    blocks.push_back({20, 63, 20, 0x123456}); // always a top face
    blocks.push_back({0, 0, 5, 0x654321});    // no bottom face; wraps to x = 511
    blocks.push_back({511, 0, 5, 0x111111});
    place(blocks);
    for(int chunk : {33, 0, 31, 34}) {
        SCOPED_TRACE(chunk);
        Mesh naive = mesh(chunk, false);
        TexturedMesh textured = mesh_textured(chunk);
        std::vector<std::pair<FaceKey, uint32_t>> expected;
        for(const Quad& q : naive.quads)
            expected.push_back({face_key(q.corner), q.rgb});
        std::sort(expected.begin(), expected.end());
        std::sort(textured.faces.begin(), textured.faces.end());
        EXPECT_EQ(textured.faces, expected);
        EXPECT_EQ(textured.top, naive.top);
        if(chunk == 33) {
            EXPECT_LT(textured.quads * 4, (int)naive.quads.size() * 3);
        }
    }
}

// A floor of many colours is one top quad, one bottom quad and one per side.
TEST(ChunkTextured, FloorOfManyColoursMergesIntoSixQuads) {
    std::vector<Block> blocks = floor_blocks(16, 10, 16, 0);
    for(size_t i = 0; i < blocks.size(); i++)
        blocks[i].color = 0x010101u * (uint32_t)i;
    place(blocks);
    TexturedMesh m = mesh_textured(33);
    EXPECT_EQ(m.quads, 6);
    EXPECT_EQ(m.faces.size(), 256u * 2 + 16 * 4);
    EXPECT_EQ(m.top, 11);
    // A texel per face and a border around each quad's, in a texture of
    // powers of two.
    EXPECT_LE(m.width * m.height, 4 * (int)m.faces.size());
    place({});
    m = mesh_textured(33);
    EXPECT_EQ(m.quads, 0);
    EXPECT_EQ(m.top, 1);
}

// ---- worker count

struct WorkerCase {
    int processors, workers;
};

class ChunkWorkerCount : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(ChunkWorkerCount, FollowsTheProcessorCount) {
    EXPECT_EQ(chunk_worker_count_for(GetParam().processors), GetParam().workers);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunkWorkerCount,
                         ::testing::Values(WorkerCase{0, 1}, WorkerCase{1, 1}, WorkerCase{2, 1}, WorkerCase{3, 1},
                                           WorkerCase{4, 2}, WorkerCase{8, 4}, WorkerCase{15, 7},
                                           WorkerCase{31, 15}, WorkerCase{32, 16}, WorkerCase{64, 16}));

// ---- update list and nearest-first dispatch

TEST(ChunkQueue, RebuildAllReplacesTheList) {
    map_clear();
    chunk_block_update(100, 0, 100);
    chunk_block_update(100, 5, 100);
    EXPECT_EQ(chunk_queue_length(), 1);
    chunk_rebuild_all();
    EXPECT_EQ(chunk_queue_length(), 1024);
    chunk_block_update(0, 0, 0);
    EXPECT_EQ(chunk_queue_length(), 1024);
    map_clear();
}

struct DispatchCase {
    float x, z;
    std::vector<int> first; // the chunks taken first, in order
};

class ChunkDispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(ChunkDispatch, NearestCornerFirstAndListedFirstOnTies) {
    const DispatchCase& c = GetParam();
    map_clear();
    chunk_rebuild_all();
    for(size_t i = 0; i < c.first.size(); i++)
        EXPECT_EQ(chunk_queue_take_nearest(c.x, c.z), c.first[i]) << "pick " << i;
    EXPECT_EQ(chunk_queue_length(), 1024 - (int)c.first.size());
    map_clear();
    EXPECT_EQ(chunk_queue_take_nearest(c.x, c.z), -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunkDispatch,
                         ::testing::Values(DispatchCase{0, 0, {0, 1, 32, 33, 2, 64, 34, 65}},
                                           DispatchCase{300, 200, {403, 435, 402, 434}},
                                           DispatchCase{511, 511, {1023, 991, 1022, 990}},
                                           DispatchCase{-100, 9000, {992}}));

TEST(ChunkQueue, TakingKeepsTheOrderOfTheRest) {
    map_clear();
    for(int chunk : {9, 3, 7, 5})
        chunk_block_update(chunk * 16, 0, 0);
    EXPECT_EQ(chunk_queue_take_nearest(0, 0), 3);
    // 9, 7 and 5 are left; seen from x = 96 (chunk 6) 5 and 7 tie, 7 is listed first.
    EXPECT_EQ(chunk_queue_take_nearest(96, 0), 7);
    EXPECT_EQ(chunk_queue_take_nearest(96, 0), 5);
    EXPECT_EQ(chunk_queue_take_nearest(96, 0), 9);
}

// A block change must queue every chunk whose per-face shading it can
// change: map_sunblock reads up to nine blocks toward -z and up, so a change
// darkens or lights blocks as far as nine rows toward +z, across a chunk's
// edge. Found by brute force: every block whose sunlight factor differs after
// the change must lie in a queued chunk.
std::vector<int> queued_chunks;
void record_chunk(int x, int, int z) {
    if(x >= 0 && x < 512 && z >= 0 && z < 512)
        queued_chunks.push_back(chunk_index(x, z));
}

TEST(ChunkQueue, ChangeQueuesEveryChunkItsSunlightReaches) {
    const int zs[] = {0, 5, 6, 7, 10, 15, 16, 497, 502, 503, 505, 510, 511};
    for(int z : zs) {
        for(int x : {0, 20, 31, 32, 511}) {
            SCOPED_TRACE(testing::Message() << "change at x " << x << " z " << z);
            map_clear();
            // Solid blocks below and toward +z of the change, which its
            // shadow falls on.
            const int y = 40;
            for(int k = 1; k <= 9 && z + k < 512; k++)
                map_colors[(size_t)x + 512 * ((size_t)(z + k) + 512 * (size_t)(y - k))] = 0x808080;
            std::vector<float> before;
            for(int k = 1; k <= 9 && z + k < 512; k++)
                before.push_back(map_sunblock(x, y - k, z + k));
            map_colors[(size_t)x + 512 * ((size_t)z + 512 * (size_t)y)] = 0x404040;
            queued_chunks.clear();
            map_block_changed(x, y, z, record_chunk);
            for(int k = 1; k <= 9 && z + k < 512; k++) {
                if(map_sunblock(x, y - k, z + k) == before[k - 1])
                    continue;
                int chunk = chunk_index(x, z + k);
                EXPECT_NE(std::find(queued_chunks.begin(), queued_chunks.end(), chunk), queued_chunks.end())
                    << "chunk " << chunk << " shades (" << x << ", " << y - k << ", " << z + k << ")";
            }
        }
    }
    map_clear();
}

// ---- what gets drawn

// A view box that holds the whole map and its wrapped border.
void frustum_around_everything(float left) {
    for(float* m : {matrix_projection, matrix_view, matrix_model}) {
        matrix_select(m);
        matrix_identity();
    }
    matrix_select(matrix_projection);
    matrix_ortho(left, 2000, -2000, 2000, -2000, 2000);
    matrix_select(matrix_model);
    camera_frustum_extract();
}

TEST(ChunkVisible, CircleSortedAndWrappedAcrossTheEdges) {
    frustum_around_everything(-2000);
    static chunk_draw out[2500];
    const float cx = 8, cz = 8, distance = 128;
    int count = chunk_collect_visible(cx, cz, distance, out);
    ASSERT_GT(count, 0);
    EXPECT_EQ(out[0].chunk, 0);
    EXPECT_EQ(out[0].shift_x, 0);
    bool wrapped_x = false, wrapped_z = false, wrapped_both = false;
    for(int k = 0; k < count; k++) {
        if(k > 0) {
            EXPECT_LE(out[k - 1].distance, out[k].distance);
        }
        const chunk_draw& d = out[k];
        float x = (float)((d.chunk % 32) * 16 + 8 + d.shift_x), z = (float)((d.chunk / 32) * 16 + 8 + d.shift_z);
        EXPECT_FLOAT_EQ(d.distance, (x - cx) * (x - cx) + (z - cz) * (z - cz));
        EXPECT_LE(d.distance, (distance + 22.624f) * (distance + 22.624f));
        wrapped_x |= d.chunk == 31 && d.shift_x == -512 && d.shift_z == 0;
        wrapped_z |= d.chunk == 992 && d.shift_x == 0 && d.shift_z == -512;
        wrapped_both |= d.chunk == 1023 && d.shift_x == -512 && d.shift_z == -512;
        EXPECT_NE(d.chunk % 32, 10) << "chunk column 10 lies outside the circle";
    }
    EXPECT_TRUE(wrapped_x);
    EXPECT_TRUE(wrapped_z);
    EXPECT_TRUE(wrapped_both);

    // From the far corner the wrap goes the other way.
    count = chunk_collect_visible(504, 504, distance, out);
    bool wrapped_far = false;
    for(int k = 0; k < count; k++)
        wrapped_far |= out[k].chunk == 0 && out[k].shift_x == 512 && out[k].shift_z == 512;
    EXPECT_TRUE(wrapped_far);
}

TEST(ChunkVisible, FrustumDropsChunksBehindAPlane) {
    frustum_around_everything(0); // nothing at x <= 0 is in view
    static chunk_draw out[2500];
    int count = chunk_collect_visible(8, 8, 128, out);
    ASSERT_GT(count, 0);
    for(int k = 0; k < count; k++)
        EXPECT_NE(out[k].shift_x, -512);
}

// ---- the worker pipeline with a GL context

class ChunkPipeline : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        window_ = test_gl_window(160, 160);
        if(!window_)
            return;
        glx_version();
    }
    static void TearDownTestSuite() {
        chunk_shutdown(); // the update list is the other suites' own again
        if(window_)
            glfwDestroyWindow(window_);
        window_ = nullptr;
    }
    void SetUp() override {
        if(!window_)
            GTEST_SKIP() << "no display";
    }

    // Frames until every job is uploaded; false after 60 s.
    static bool run_until_idle() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while(std::chrono::steady_clock::now() < deadline) {
            chunk_update_all();
            if(chunk_all_meshed())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    static GLFWwindow* window_;
};
GLFWwindow* ChunkPipeline::window_ = nullptr;

TEST_F(ChunkPipeline, MeshesUploadsAndPaintsTheOverview) {
    std::vector<Block> blocks = floor_blocks(16, 10, 16, 0x305070);
    blocks.push_back({100, 40, 100, 0x0000FF});
    blocks.push_back({64, 40, 100, 0x00FF00}); // on a grid line: the overview keeps white there
    place(blocks);
    settings.greedy_meshing = 0;
    texture_minimap = Texture{}; // any earlier name belonged to another context
    texture_create_buffer(&texture_minimap, 512, 512, (uint8_t*)calloc(512 * 512, 4), 1);
    chunk_init();
    ASSERT_GE(chunk_worker_count, 1);
    ASSERT_LE(chunk_worker_count, CHUNK_WORKERS_MAX);
    chunk_rebuild_all();
    ASSERT_TRUE(run_until_idle());

    for(int i = 0; i < CHUNK_COUNT; i++)
        ASSERT_TRUE(chunks[i].created) << i;
    EXPECT_EQ(chunks[33].vertex_count, 576 * 4);
    EXPECT_EQ(chunks[33].top, 11);
    EXPECT_EQ(chunks[chunk_index(100, 100)].vertex_count, 6 * 4);
    EXPECT_EQ(chunks[chunk_index(100, 100)].top, 41);
    EXPECT_EQ(chunks[500].vertex_count, 0);
    EXPECT_EQ(chunks[500].top, 1);
    EXPECT_EQ(map_minimap[100 + 512 * 100], 0xFF0000FFu);
    EXPECT_EQ(map_minimap[20 + 512 * 20], 0xFF305070u);
    EXPECT_EQ(map_minimap[64 + 512 * 100], 0xFFFFFFFFu);

    ASSERT_NE(texture_minimap.texture, 0u);
    std::vector<uint32_t> texels(512 * 512);
    glBindTexture(GL_TEXTURE_2D, texture_minimap.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(texels[100 + 512 * 100], 0xFF0000FFu);
    EXPECT_EQ(texels[20 + 512 * 20], 0xFF305070u);

    // A block change re-meshes with the mesher chosen at dispatch.
    settings.greedy_meshing = 1;
    map_set(20, 11, 20, 0x305070);
    ASSERT_TRUE(run_until_idle());
    EXPECT_EQ(chunks[33].top, 12);
    // The floor's top splits into 4 around the new block: 4 + bottom + 4 sides + 5.
    EXPECT_EQ(chunks[33].vertex_count, 14 * 4);
    settings.greedy_meshing = 0;

    frustum_around_everything(-2000);
    matrix_select(matrix_model);
    chunk_render_all();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The workers go on by themselves: a whole map is meshed while no frame
// runs, and the uploads then take a few frames, not one per worker job.
TEST_F(ChunkPipeline, WorkersMeshTheWholeMapBetweenFrames) {
    place({{100, 40, 100, 0x0000FF}});
    texture_minimap = Texture{};
    texture_create_buffer(&texture_minimap, 512, 512, (uint8_t*)calloc(512 * 512, 4), 1);
    chunk_init();
    ASSERT_TRUE(run_until_idle());
    chunk_rebuild_all();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while(chunk_queue_length() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(chunk_queue_length(), 0) << "jobs wait for frames";
    ASSERT_TRUE(run_until_idle());
    EXPECT_EQ(chunks[chunk_index(100, 100)].vertex_count, 6 * 4);
}

// The workers end, those in a job after it, and the meshes they finished
// are dropped; the list is left as it was, and chunk_init starts them again.
TEST_F(ChunkPipeline, ShutdownEndsTheWorkersAndInitStartsThemAgain) {
    place({{100, 40, 100, 0x0000FF}});
    texture_minimap = Texture{};
    texture_create_buffer(&texture_minimap, 512, 512, (uint8_t*)calloc(512 * 512, 4), 1);
    chunk_init();
    chunk_rebuild_all();
    // Once a worker has taken a job, its mesh is made before it ends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while(chunk_queue_length() == 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_LT(chunk_queue_length(), 1024);
    chunk_shutdown();
    EXPECT_EQ(chunk_worker_count, 0);
    place({{100, 40, 100, 0x0000FF}}); // the list emptied
    EXPECT_TRUE(chunk_all_meshed()) << "no job runs and no mesh waits";
    chunk_rebuild_all();
    EXPECT_EQ(chunk_queue_length(), 1024);
    chunk_shutdown(); // nothing without workers
    EXPECT_EQ(chunk_queue_length(), 1024);

    chunk_init();
    ASSERT_GE(chunk_worker_count, 1);
    ASSERT_TRUE(run_until_idle());
    EXPECT_EQ(chunks[chunk_index(100, 100)].vertex_count, 6 * 4);
}

// Ground with hills, and floating blocks to be seen from below.
void hills_and_floating_blocks() {
    map_clear();
    std::mt19937 random(7);
    for(int z = 0; z < 512; z++)
        for(int x = 0; x < 512; x++) {
            int ground = 20 + (int)(8.0 * std::sin(x / 9.0) * std::cos(z / 13.0));
            for(int y = 0; y < ground; y++)
                map_colors[(size_t)x + 512 * ((size_t)z + 512 * (size_t)y)] = 0x204060 + (uint32_t)((x * 7 + z * 3 + y) & 0x3F);
        }
    for(int n = 0; n < 60000; n++) {
        int x = (int)(random() % 512), z = (int)(random() % 512), y = 30 + (int)(random() % 30);
        map_colors[(size_t)x + 512 * ((size_t)z + 512 * (size_t)y)] = (uint32_t)random() & 0xFFFFFF;
    }
}

struct View {
    float x, y, z, yaw, pitch; // degrees
};
const View pipeline_views[] = {
    {256.5f, 45.0f, 256.5f, 30.0f, 20.0f},  // among the floating blocks
    {8.0f, 40.0f, 8.0f, 225.0f, 15.0f},     // looking across the map's corner
    {503.0f, 26.0f, 300.0f, 90.0f, 5.0f},   // looking across the +x edge
    {32.0f, 35.0f, 48.0f, 0.0f, -30.0f},    // on a chunk plane, looking up
    {100.0f, 28.0f, 100.0f, 135.0f, -60.0f},// under the floating blocks, looking up
    {256.0f, 79.0f, 256.0f, 0.0f, 90.0f},   // the overview
    // In the last and first row and column of chunks, looking along
    // the chunk's edge: its faces there are seen edge on from nearby.
    {200.5f, 30.0f, 62.5f, 90.0f, 25.0f},
    {200.5f, 30.0f, 62.5f, 270.0f, 25.0f},
    {200.5f, 30.0f, 49.5f, 90.0f, 25.0f},
    {200.5f, 30.0f, 49.5f, 270.0f, 25.0f},
    {46.5f, 30.0f, 200.5f, 0.0f, 25.0f},
    {46.5f, 30.0f, 200.5f, 180.0f, 25.0f},
    {33.5f, 30.0f, 200.5f, 0.0f, 25.0f},
    {33.5f, 30.0f, 200.5f, 180.0f, 25.0f},
};

// The chunks as seen from v into a 160 x 160 frame, magenta where nothing
// is drawn; with fog, the frame's texture fog around the chunks.
std::vector<uint32_t> chunk_frame(const View& v, bool fog) {
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(70.0f, 1.0f, 0.1f, 320.0f);
    matrix_upload_p();
    matrix_select(matrix_view);
    matrix_identity();
    matrix_rotate(v.pitch, 1.0f, 0.0f, 0.0f);
    matrix_rotate(v.yaw, 0.0f, 1.0f, 0.0f);
    matrix_translate(-v.x, -v.y, -v.z);
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    camera_x = v.x;
    camera_z = v.z;
    camera_frustum_extract();
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(0.5f, 0.25f, 0.75f, 1.0f); // whatever was drawn last left its colour
    const float fog_rgba[4] = {0.5f, 0.9098f, 1.0f, 1.0f};
    if(fog)
        glx_enable_sphericalfog(v.x, v.z, fog_rgba);
    chunk_render_all();
    if(fog) { // what is drawn after the chunks is fogged as before
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S) && glIsEnabled(GL_TEXTURE_GEN_T) && glIsEnabled(GL_TEXTURE_2D));
        GLint bound = 0, mode = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        EXPECT_EQ((unsigned)bound, texture_gradient.texture);
        EXPECT_EQ(mode, GL_DECAL);
        glActiveTexture(GL_TEXTURE1);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D) || glIsEnabled(GL_TEXTURE_GEN_S));
        glActiveTexture(GL_TEXTURE0);
        glx_disable_sphericalfog();
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glFinish();
    std::vector<uint32_t> frame(160 * 160);
    glReadPixels(0, 0, 160, 160, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    return frame;
}

// Skipping the parts of chunks that face away from the eye or lie outside
// the view must not change a pixel: frames with and without it are compared
// from eyes above, below, inside and on the planes of chunks, across the
// map's edge and from the overview, with both meshers.
TEST_F(ChunkPipeline, SkippedPartsChangeNoPixel) {
    hills_and_floating_blocks();
    texture_minimap = Texture{};
    chunk_init();
    settings.render_distance = 128.0f;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
    for(int greedy = 0; greedy < 2; greedy++) {
        settings.greedy_meshing = greedy;
        chunk_rebuild_all();
        ASSERT_TRUE(run_until_idle());
        for(const View& v : pipeline_views) {
            SCOPED_TRACE(testing::Message() << (greedy ? "greedy" : "naive") << " eye " << v.x << " " << v.y << " " << v.z);
            std::vector<uint32_t> frames[2];
            for(int culling = 1; culling >= 0; culling--) {
                chunk_part_culling = culling;
                frames[culling] = chunk_frame(v, false);
            }
            chunk_part_culling = 1;
            int sky = 0, differ = 0;
            for(int p = 0; p < 160 * 160; p++) {
                sky += frames[0][p] == 0xFFFF00FFu;
                differ += frames[0][p] != frames[1][p];
            }
            EXPECT_LT(sky, 160 * 160 * 9 / 10) << "the view shows little of the world";
            EXPECT_EQ(differ, 0);
        }
    }
    settings.greedy_meshing = 0;
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    camera_x = camera_z = 256.0f;
}

// Pixels of a frame from textured meshes that differ from the per-face
// mesher's frame. Tolerated: a pixel on the edge between two block faces
// may take the texel of the face beside it (texture coordinates are
// interpolated, the per-face quads' edges are rasterised), so a differing
// pixel must show a colour the reference shows within one pixel of it;
// any other difference is counted as wrong.
struct FrameDiff {
    int differ = 0, wrong = 0, sky = 0;
};

bool colours_near(uint32_t a, uint32_t b, int slack) {
    for(int shift = 0; shift < 32; shift += 8)
        if(std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > slack)
            return false;
    return true;
}

FrameDiff frame_diff(const std::vector<uint32_t>& reference, const std::vector<uint32_t>& frame, int slack = 0) {
    FrameDiff d;
    for(int y = 0; y < 160; y++)
        for(int x = 0; x < 160; x++) {
            int p = y * 160 + x;
            d.sky += reference[p] == 0xFFFF00FFu;
            if(frame[p] == reference[p])
                continue;
            d.differ++;
            bool near = false;
            for(int dy = -1; dy <= 1 && !near; dy++)
                for(int dx = -1; dx <= 1 && !near; dx++) {
                    int nx = x + dx, ny = y + dy;
                    near = nx >= 0 && nx < 160 && ny >= 0 && ny < 160 &&
                           colours_near(reference[ny * 160 + nx], frame[p], slack);
                }
            d.wrong += !near;
            if(!near && getenv("GRELMARK_TEST_VERBOSE") && d.wrong < 6)
                printf("  %d,%d: %08x for %08x\n", x, y, frame[p], reference[p]);
        }
    return d;
}

// The textured mesher draws the per-face mesher's picture, from the eyes of
// the culling test, with and without the texture fog. Tolerated: texel-edge
// sampling (a differing pixel shows a colour of its neighbourhood in the
// reference; without fog at most 32 such pixels, 1/800 of the frame); with
// fog the blend over a texel may round 1 unit away from the blend over a
// vertex colour (neighbourhood colours within 1 per channel, at most 1/20 of
// the frame); and at most 12 pixels of a frame elsewhere, where a merged
// quad's long edge meets the ends of smaller quads (T-junctions), one pixel
// may show what lies behind.
TEST_F(ChunkPipeline, TexturedMeshesKeepThePicture) {
    hills_and_floating_blocks();
    texture_minimap = Texture{};
    const float fog_rgba[4] = {0.5f, 0.9098f, 1.0f, 1.0f};
    texture_gradient = Texture{}; // any earlier name belonged to another context
    texture_gradient_update(fog_rgba);
    chunk_init();
    settings.render_distance = 128.0f;
    settings.smooth_fog = 0;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
    enum { VIEWS = sizeof(pipeline_views) / sizeof(pipeline_views[0]) };
    std::vector<uint32_t> reference[VIEWS][2];
    for(int mesher : {0, CHUNK_MESH_TEXTURED}) {
        settings.greedy_meshing = mesher;
        chunk_rebuild_all();
        ASSERT_TRUE(run_until_idle());
        for(int i = 0; i < VIEWS; i++) {
            const View& v = pipeline_views[i];
            for(int fog = 0; fog < 2; fog++) {
                SCOPED_TRACE(testing::Message() << "fog " << fog << " eye " << v.x << " " << v.y << " " << v.z);
                std::vector<uint32_t> frame = chunk_frame(v, fog != 0);
                EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
                if(mesher == 0) {
                    reference[i][fog] = frame;
                    continue;
                }
                FrameDiff d = frame_diff(reference[i][fog], frame, fog);
                EXPECT_LT(d.sky, 160 * 160 * 9 / 10) << "the view shows little of the world";
                EXPECT_LE(d.wrong, 12);
                EXPECT_LE(d.differ, fog ? 160 * 160 / 20 : 160 * 160 / 800);
                if(getenv("GRELMARK_TEST_VERBOSE"))
                    printf("view %d fog %d: %d pixels differ, %d wrong\n", i, fog, d.differ, d.wrong);
            }
        }
    }
    settings.greedy_meshing = 0;
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    camera_x = camera_z = 256.0f;
}

// The tolerance itself: an exact copy passes, a pixel taking its
// neighbour's colour is a tolerated difference, a colour from nowhere near
// is wrong.
TEST(ChunkTextured, FrameToleranceAllowsOnlyNeighbourColours) {
    std::vector<uint32_t> reference(160 * 160, 0xFF000000u);
    for(int x = 80; x < 160; x++)
        for(int y = 0; y < 160; y++)
            reference[y * 160 + x] = 0xFF0000FFu;
    EXPECT_EQ(frame_diff(reference, reference).differ, 0);
    std::vector<uint32_t> frame = reference;
    frame[10 * 160 + 79] = 0xFF0000FFu; // the edge pixel takes the face beside it
    frame[20 * 160 + 80] = 0xFF000000u;
    FrameDiff d = frame_diff(reference, frame);
    EXPECT_EQ(d.differ, 2);
    EXPECT_EQ(d.wrong, 0);
    frame[30 * 160 + 10] = 0xFF0000FFu; // far from any such colour
    frame[40 * 160 + 100] = 0xFF00FF00u;
    d = frame_diff(reference, frame);
    EXPECT_EQ(d.differ, 4);
    EXPECT_EQ(d.wrong, 2);
}

} // namespace
