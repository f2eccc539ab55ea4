// test_map_physics.cpp -- the support search against its step-by-step form,
// collapses, the fall of the debris, its mesh and drawing, and damage marks
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "camera.h"
#include "chunk.h"
#include "gl_helpers.h"
#include "main.h"
#include "map.h"
#include "map_physics.h"
#include "matrix.h"
#include "network.h"
#include "physics_reference.h"
#include "window.h"
#include "test_gl.h"

namespace {

constexpr uint32_t FLOOR = 0x808080;

inline size_t block_index(int x, int y, int z) {
    return (size_t)x + 512u * ((size_t)z + 512u * (size_t)y);
}

void put(int x, int y, int z, uint32_t colour) {
    map_colors[block_index(x, y, z)] = colour;
}

void box(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t colour) {
    for(int y = y0; y <= y1; y++)
        for(int z = z0; z <= z1; z++)
            for(int x = x0; x <= x1; x++)
                put(x, y, z, colour);
}

long solid_blocks() {
    long n = 0;
    for(size_t i = 0; i < (size_t)512 * 512 * 64; i++)
        n += map_colors[i] != MAP_AIR;
    return n;
}

void chunk_queue_drain() {
    while(chunk_queue_take_nearest(0.0f, 0.0f) >= 0) {
    }
}

int active_records() {
    int n = 0;
    for(const CollapsingStructure& s : map_collapsing_structures)
        n += s.active;
    return n;
}

void records_free() {
    for(CollapsingStructure& s : map_collapsing_structures)
        if(s.active || s.blocks)
            map_collapsing_free(&s);
}

float fake_now;
float fake_clock() {
    return fake_now;
}

struct ParticleCall {
    uint32_t colour;
    float x, y, z, speed, vertical;
    int count;
    float size_min, size_max;
};
std::vector<ParticleCall> particle_calls;
void record_particles(uint32_t colour, float x, float y, float z, float speed, float vertical, int count,
                      float size_min, float size_max) {
    particle_calls.push_back({colour, x, y, z, speed, vertical, count, size_min, size_max});
}

std::vector<Block3> visits;
void record_visit(int x, int y, int z) {
    visits.push_back({x, y, z});
}

// An empty map on a full bottom layer, no debris, no marks, fake clock.
class Physics : public ::testing::Test {
protected:
    void SetUp() override {
        map_init();
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
        box(0, 0, 0, 511, 0, 511, FLOOR);
        chunk_queue_drain();
        records_free();
        for(DamagedVoxel& d : map_damaged_voxels)
            d = DamagedVoxel{0, 0, 0, 0, -1000.0f};
        fake_now = 100.0f;
        map_physics_clock = fake_clock;
        map_physics_particles = record_particles;
        map_physics_visit_hook = nullptr;
        particle_calls.clear();
        visits.clear();
    }
    void TearDown() override {
        records_free();
        chunk_queue_drain();
        map_physics_clock = window_now;
        map_physics_visit_hook = nullptr;
    }
    // Removes the block as the server's block change does.
    void remove(int x, int y, int z) {
        map_set(x, y, z, MAP_AIR);
        map_update_physics(x, y, z);
    }
};

// ---- the search against its step-by-step form

// A seeded random shape: boxes around (cx, cz) with holes punched in, at
// some height, on a pillar to the ground or floating. Returns a solid block.
Block3 random_shape(std::mt19937* rng, int cx, int cz, bool on_pillar, int boxes) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*rng); };
    int base = pick(1, 40);
    std::vector<Block3> placed;
    for(int b = 0; b < boxes; b++) {
        int x0 = cx + pick(-12, 8), y0 = base + pick(0, 14), z0 = cz + pick(-12, 8);
        int x1 = x0 + pick(0, 5), y1 = std::min(63, y0 + pick(0, 5)), z1 = z0 + pick(0, 5);
        box(x0, y0, z0, x1, y1, z1, 0x102030u + (uint32_t)b);
        placed.push_back({x0, y0, z0});
    }
    for(int i = 0; i < boxes * 12; i++)
        put(cx + pick(-12, 13), std::min(63, base + pick(0, 19)), cz + pick(-12, 13), MAP_AIR);
    if(on_pillar) {
        const Block3& p = placed[0];
        box(p[0], 1, p[2], p[0], p[1], p[2], 0x405060);
    }
    for(;;) {
        int x = cx + pick(-12, 13), y = std::min(63, base + pick(0, 19)), z = cz + pick(-12, 13);
        if(map_colors[block_index(x, y, z)] != MAP_AIR)
            return {x, y, z};
    }
}

TEST_F(Physics, FastSearchFollowsTheRuleExactly) {
    int unsupported = 0, supported = 0;
    for(int seed = 1; seed <= 160; seed++) {
        std::mt19937 rng((unsigned)seed);
        int cx = std::uniform_int_distribution<int>(60, 450)(rng);
        int cz = std::uniform_int_distribution<int>(60, 450)(rng);
        Block3 start = random_shape(&rng, cx, cz, seed % 2 == 0, seed % 16 == 5 ? 60 : 3 + seed % 14);
        if(seed % 7 == 0) // a second shape close by, touching the first or not
            random_shape(&rng, cx + 14, cz + 6, seed % 3 == 0, 6);
        ReferenceSearch expected = reference_search(start[0], start[1], start[2]);
        visits.clear();
        map_physics_visit_hook = record_visit;
        bool fast = map_physics_search(start[0], start[1], start[2]);
        map_physics_visit_hook = nullptr;
        int count = 0;
        const physics_node* list = map_physics_list(&count);
        std::vector<Block3> found;
        for(int i = 0; i < count; i++)
            found.push_back({list[i].x, list[i].y, list[i].z});
        ASSERT_EQ(fast, expected.unsupported) << "seed " << seed;
        ASSERT_EQ(visits, expected.visits) << "seed " << seed;
        ASSERT_EQ(found, expected.list) << "seed " << seed;
        if(fast) {
            unsupported++;
            for(int i = 0; i < count; i++)
                ASSERT_EQ(list[i].visited, 1) << "seed " << seed;
        } else {
            supported++;
        }
        box(cx - 30, 1, cz - 30, cx + 30, 63, cz + 30, MAP_AIR);
    }
    // The seeds cover both outcomes, several times.
    EXPECT_GE(unsupported, 20);
    EXPECT_GE(supported, 20);
}

TEST_F(Physics, SearchLeavesTheMapAndItsOwnStateAsTheyWere) {
    box(100, 10, 100, 104, 12, 104, 0x3050A0);
    long before = solid_blocks();
    ASSERT_TRUE(map_physics_search(102, 11, 102));
    int first = 0;
    map_physics_list(&first);
    EXPECT_EQ(first, 75);
    EXPECT_EQ(solid_blocks(), before);
    // Searching again finds the same group: nothing is left marked.
    ASSERT_TRUE(map_physics_search(100, 10, 100));
    int second = 0;
    map_physics_list(&second);
    EXPECT_EQ(second, 75);
}

// ---- collapses

struct CollapseCase {
    const char* name;
    void (*build)();
    Block3 removed;
    std::vector<int> debris; // block counts of the new debris records, in record order
    int visits;              // blocks the searches stood on; -1: not checked
    uint32_t first_colour = 0; // of the first record's first block; 0: not checked
};

const CollapseCase collapse_cases[] = {
    {"cube cut from its pillar",
     [] {
         box(256, 1, 256, 256, 10, 256, 0xA08060);
         box(255, 11, 255, 257, 13, 257, 0x6080A0);
     },
     {256, 10, 256}, {27}, -1},
    {"block at height 1 on the bottom layer",
     [] { box(100, 1, 100, 101, 1, 100, 0x123456); }, {101, 1, 100}, {}, 1},
    {"block at height 2 on a block at height 1",
     [] {
         box(100, 1, 100, 100, 2, 100, 0x123456);
         put(101, 2, 100, 0x123456);
     },
     {101, 2, 100}, {}, 1},
    {"lowest blocks at height 3 over air",
     [] { box(300, 3, 300, 303, 4, 302, 0x40C040); }, {303, 3, 300}, {23}, -1},
    {"lowest blocks at height 2 over a solid block",
     [] {
         box(300, 2, 300, 303, 3, 302, 0x40C040);
         put(301, 1, 301, 0x40C040);
     },
     {303, 2, 300}, {}, -1},
    {"lowest blocks at height 2 over air",
     [] { box(300, 2, 300, 303, 3, 302, 0x40C040); }, {303, 2, 300}, {23}, -1},
    {"bridge keeps standing on its other pillar",
     [] {
         box(200, 1, 200, 200, 5, 200, 0x555555);
         box(206, 1, 200, 206, 5, 200, 0x555555);
         box(200, 6, 200, 206, 6, 200, 0x777777);
     },
     {200, 5, 200}, {}, -1},
    {"two groups hang from one block",
     [] {
         box(150, 10, 150, 151, 11, 151, 0xC04040);
         box(153, 10, 150, 154, 11, 151, 0x4040C0);
         put(152, 10, 150, 0xFFFFFF);
     },
     {152, 10, 150}, {8, 8}, -1, 0x4040C0}, // the +x neighbour is searched first
    {"a removal at height 1 never searches the bottom layer",
     [] { put(50, 1, 50, 0x123456); }, {50, 1, 50}, {}, 0},
    {"a removal at the map's edge",
     [] {
         box(0, 20, 0, 1, 21, 1, 0x00FF00);
         put(0, 20, 2, 0x00FF00);
     },
     {0, 20, 2}, {8}, -1},
};

TEST_F(Physics, RemovalDropsExactlyTheUnsupportedGroups) {
    for(const CollapseCase& c : collapse_cases) {
        SetUp();
        c.build();
        long before = solid_blocks();
        std::vector<uint32_t> colours_before(map_colors, map_colors + (size_t)512 * 512 * 64);
        map_physics_visit_hook = record_visit;
        remove(c.removed[0], c.removed[1], c.removed[2]);
        map_physics_visit_hook = nullptr;

        std::vector<int> sizes;
        long dropped = 0;
        for(const CollapsingStructure& s : map_collapsing_structures) {
            if(!s.active)
                continue;
            sizes.push_back(s.count);
            dropped += s.count;
            float sum[3] = {0, 0, 0};
            for(int i = 0; i < s.count; i++) {
                const physics_node& b = s.blocks[i];
                EXPECT_EQ(map_get(b.x, b.y, b.z), MAP_AIR) << c.name;
                EXPECT_EQ(s.colours[i], colours_before[block_index(b.x, b.y, b.z)]) << c.name;
                sum[0] += b.x + 0.5f;
                sum[1] += b.y + 0.5f;
                sum[2] += b.z + 0.5f;
            }
            for(int a = 0; a < 3; a++) {
                EXPECT_NEAR(s.pivot[a], sum[a] / s.count, 1e-3) << c.name;
                EXPECT_EQ(s.position[a], s.pivot[a]) << c.name;
                EXPECT_EQ(s.velocity[a], 0.0f) << c.name;
            }
            EXPECT_LE(s.spin, 3) << c.name;
            EXPECT_EQ(s.mesh_built, 0) << c.name;
        }
        EXPECT_EQ(sizes, c.debris) << c.name;
        if(c.first_colour && !sizes.empty()) {
            EXPECT_EQ(map_collapsing_structures[0].colours[0], c.first_colour) << c.name;
        }
        EXPECT_EQ(solid_blocks(), before - 1 - dropped) << c.name;
        if(c.visits >= 0) {
            EXPECT_EQ((int)visits.size(), c.visits) << c.name;
        }
        // The chunks of the cut blocks are queued for re-meshing.
        if(dropped > 0) {
            EXPECT_GT(chunk_queue_length(), 0) << c.name;
        }
        records_free();
    }
}

TEST_F(Physics, AllRecordsBusyLeavesTheGroupStanding) {
    for(int i = 0; i <= MAP_COLLAPSING_MAX; i++)
        put(10 + 3 * i, 20, 10, 0x00C000);
    for(int i = 0; i <= MAP_COLLAPSING_MAX; i++)
        map_update_physics(11 + 3 * i, 20, 10); // beside each, already air
    EXPECT_EQ(active_records(), MAP_COLLAPSING_MAX);
    for(int i = 0; i < MAP_COLLAPSING_MAX; i++)
        EXPECT_EQ(map_get(10 + 3 * i, 20, 10), MAP_AIR);
    EXPECT_EQ(map_get(10 + 3 * MAP_COLLAPSING_MAX, 20, 10), 0x00C000u);
    // Once one record is free again the next removal drops it.
    map_collapsing_free(&map_collapsing_structures[5]);
    map_update_physics(11 + 3 * MAP_COLLAPSING_MAX, 20, 10);
    EXPECT_EQ(active_records(), MAP_COLLAPSING_MAX);
    EXPECT_EQ(map_get(10 + 3 * MAP_COLLAPSING_MAX, 20, 10), MAP_AIR);
    EXPECT_EQ(map_collapsing_structures[5].count, 1);
}

struct HandlerCase {
    int action;
    int debris; // blocks of the one record
};

TEST_F(Physics, ServerBlockRemovalsDropWhatTheyCutLoose) {
    // The cube on its pillar; the server names the pillar's top block in wire
    // coordinates (x, y = map z, z = 63 - map y).
    const HandlerCase cases[] = {{1, 27}, {2, 28}, {3, 28}};
    for(const HandlerCase& c : cases) {
        SetUp();
        box(256, 1, 256, 256, 10, 256, 0xA08060);
        box(255, 11, 255, 257, 13, 257, 0x6080A0);
        std::vector<uint8_t> payload = {0, (uint8_t)c.action};
        for(int v : {256, 256, 63 - 10})
            for(int i = 0; i < 4; i++)
                payload.push_back((uint8_t)(v >> (8 * i)));
        read_PacketBlockChange(payload.data(), (int)payload.size());
        ASSERT_EQ(active_records(), 1) << "action " << c.action;
        EXPECT_EQ(map_collapsing_structures[0].count, c.debris) << "action " << c.action;
        for(int y = 11; y <= 13; y++)
            EXPECT_EQ(map_get(256, y, 256), MAP_AIR);
        EXPECT_EQ(map_get(256, 8, 256), 0xA08060u); // the pillar's rest stands
        records_free();
    }
}

// ---- the fall

// Debris turns at 75 degrees a second about x and y, each way by its spin
// bits, and the model matrix places it: translated, then turned about x, then y.
TEST_F(Physics, DebrisTurnsBySpinAboutXThenY) {
    const struct {
        uint8_t spin;
        float x, y; // degrees after 0.2 s
    } cases[] = {{0, -15.0f, -15.0f}, {1, 15.0f, -15.0f}, {2, -15.0f, 15.0f}, {3, 15.0f, 15.0f}};
    for(const auto& c : cases) {
        CollapsingStructure s = {};
        s.position[0] = 100.0f, s.position[1] = 40.0f, s.position[2] = 200.0f;
        s.spin = c.spin;
        matrix_select(matrix_model);
        map_collapsing_move(&s, 0.1f);
        map_collapsing_move(&s, 0.1f);
        EXPECT_NEAR(s.rotation[0], c.x, 1e-4f) << (int)c.spin;
        EXPECT_NEAR(s.rotation[1], c.y, 1e-4f) << (int)c.spin;
    }
    // Spin 3 ends at 15 degrees about x, then 15 about y, at the position
    // (in the air: two frames of gravity moved it down by 32 (0.1 + 0.2) 0.1).
    const float c = std::cos(15.0f / 180.0f * 3.1415927f), s = std::sin(15.0f / 180.0f * 3.1415927f);
    const float expected[16] = {c, s * s, -s * c, 0, 0, c, s, 0, s, -s * c, c * c, 0,
                                100.0f, 40.0f - 32.0f * 0.03f, 200.0f, 1};
    for(int i = 0; i < 16; i++)
        EXPECT_NEAR(matrix_model[i], expected[i], 1e-4f) << i;
}

TEST_F(Physics, DebrisFallsBouncesAndBurstsIntoParticles) {
    box(256, 1, 256, 256, 10, 256, 0xA08060);
    box(255, 11, 255, 257, 13, 257, 0x6080A0);
    remove(256, 10, 256);
    ASSERT_EQ(active_records(), 1);
    CollapsingStructure* s = &map_collapsing_structures[0];
    matrix_select(matrix_model);
    const float dt = 1.0f / 60.0f;
    int bounces = 0, frames = 0, state = MAP_DEBRIS_FALLING;
    float lowest = s->position[1];
    while(state == MAP_DEBRIS_FALLING && frames < 6000) {
        float before[3] = {s->position[0], s->position[1], s->position[2]};
        float falling = s->velocity[1] - dt;
        uint8_t spin = s->spin;
        state = map_collapsing_move(s, dt);
        frames++;
        lowest = std::min(lowest, s->position[1]);
        if(s->velocity[1] > 0.0f && falling < 0.0f) { // bounced this frame
            bounces++;
            EXPECT_FLOAT_EQ(s->velocity[1], falling * -0.7f);
            EXPECT_EQ(s->spin, (spin + 1) & 3);
            EXPECT_EQ(before[1], s->position[1]); // stays where it was
        }
        EXPECT_EQ(s->position[0], 256.5f); // straight down
        EXPECT_EQ(s->position[2], 256.5f);
    }
    ASSERT_EQ(state, MAP_DEBRIS_RESTING);
    EXPECT_GE(bounces, 3);
    // It lands on the pillar's top block (y 9): the pivot stays above it.
    EXPECT_GE(lowest, 10.0f);
    EXPECT_LT(s->position[1], 11.0f);

    float position[3] = {s->position[0], s->position[1], s->position[2]};
    float pivot[3] = {s->pivot[0], s->pivot[1], s->pivot[2]};
    std::vector<physics_node> blocks(s->blocks, s->blocks + s->count);
    map_collapsing_retire(s);
    EXPECT_FALSE(s->active);
    EXPECT_EQ(s->blocks, nullptr);
    ASSERT_EQ(particle_calls.size(), 27u);
    for(size_t i = 0; i < particle_calls.size(); i++) {
        const ParticleCall& p = particle_calls[i];
        EXPECT_EQ(p.colour, 0x6080A0u);
        EXPECT_EQ(p.count, 2);
        EXPECT_FLOAT_EQ(p.speed, 2.5f);
        EXPECT_FLOAT_EQ(p.vertical, 1.0f);
        EXPECT_FLOAT_EQ(p.size_min, 0.25f);
        EXPECT_FLOAT_EQ(p.size_max, 0.4f);
        // The turned block centre keeps its distance from the pivot.
        float o[3] = {blocks[i].x + 0.5f - pivot[0], blocks[i].y + 0.5f - pivot[1], blocks[i].z + 0.5f - pivot[2]};
        float d[3] = {p.x - position[0], p.y - position[1], p.z - position[2]};
        EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]),
                    std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]), 1e-3);
    }
    // Nothing of the cube is left in the map; the pillar's rest stands.
    EXPECT_EQ(solid_blocks(), 512L * 512 + 9);
}

TEST_F(Physics, DebrisLandsOnTheFloorAfterAboutTheFreeFallTime) {
    box(100, 30, 100, 101, 31, 101, 0xC0C040);
    map_update_physics(102, 30, 100);
    ASSERT_EQ(active_records(), 1);
    CollapsingStructure* s = &map_collapsing_structures[0];
    // Pivot at 31, falls until it is inside the floor's block row (y < 1):
    // 30 blocks at 32 blocks per second squared, about 1.37 s.
    const float dt = 1.0f / 100.0f;
    int frames = 0;
    while(s->velocity[1] <= 0.0f && frames < 1000) {
        map_collapsing_move(s, dt);
        frames++;
    }
    EXPECT_NEAR(frames * dt, std::sqrt(2.0f * 30.0f / 32.0f), 0.05f);
    EXPECT_GE(s->position[1], 1.0f);
}

TEST_F(Physics, DebrisThatFallsOutOfTheMapIsDroppedWithoutParticles) {
    put(300, 0, 300, MAP_AIR); // a hole in the bottom layer
    put(300, 5, 300, 0x0000FF);
    map_update_physics(301, 5, 300);
    ASSERT_EQ(active_records(), 1);
    CollapsingStructure* s = &map_collapsing_structures[0];
    int state = MAP_DEBRIS_FALLING, frames = 0;
    while(state == MAP_DEBRIS_FALLING && frames < 2000) {
        state = map_collapsing_move(s, 1.0f / 60.0f);
        frames++;
    }
    ASSERT_EQ(state, MAP_DEBRIS_LOST);
    EXPECT_LT(s->position[1], -64.0f);
    map_collapsing_free(s);
    EXPECT_EQ(active_records(), 0);
    EXPECT_TRUE(particle_calls.empty());
}

TEST_F(Physics, SortPutsActiveFarthestFirst) {
    struct Slot {
        uint8_t active;
        float y; // distance from the origin
    };
    const Slot slots[] = {{0, 1}, {1, 5}, {1, 50}, {0, 100}, {1, 20}, {1, 5.05f}};
    for(CollapsingStructure& s : map_collapsing_structures)
        s = CollapsingStructure{};
    for(size_t i = 0; i < std::size(slots); i++) {
        map_collapsing_structures[i].active = slots[i].active;
        map_collapsing_structures[i].position[1] = slots[i].y;
        map_collapsing_structures[i].count = (int)i; // identifies the record
    }
    map_collapsing_sort(0, 0, 0);
    // Within one unit of squared distance the earlier record stays first.
    const int order[] = {2, 4, 1, 5};
    for(int i = 0; i < 4; i++)
        EXPECT_EQ(map_collapsing_structures[i].count, order[i]) << i;
    for(int i = 4; i < MAP_COLLAPSING_MAX; i++)
        EXPECT_FALSE(map_collapsing_structures[i].active) << i;
    for(CollapsingStructure& s : map_collapsing_structures)
        s = CollapsingStructure{};
}

// ---- the mesh

struct MeshCase {
    const char* name;
    std::vector<Block3> blocks;
    int faces;
};

TEST_F(Physics, MeshHasOnlyTheOuterFaces) {
    std::vector<Block3> cube;
    for(int y = 0; y < 3; y++)
        for(int z = 0; z < 3; z++)
            for(int x = 0; x < 3; x++)
                cube.push_back({255 + x, 11 + y, 255 + z});
    const MeshCase cases[] = {
        {"single block", {{10, 10, 10}}, 6},
        {"two in a row", {{10, 10, 10}, {11, 10, 10}}, 10},
        {"L of three", {{10, 10, 10}, {11, 10, 10}, {11, 11, 10}}, 14},
        {"3 x 3 x 3 cube", cube, 54},
        {"blocks at the map's corner", {{0, 0, 0}, {511, 63, 511}}, 12},
    };
    for(const MeshCase& c : cases) {
        CollapsingStructure s{};
        std::vector<physics_node> nodes;
        std::vector<uint32_t> colours;
        float sum[3] = {0, 0, 0};
        for(const Block3& b : c.blocks) {
            nodes.push_back({b[0], b[1], b[2], 1});
            colours.push_back(0x4080C8);
            for(int a = 0; a < 3; a++)
                sum[a] += b[a] + 0.5f;
        }
        s.blocks = nodes.data();
        s.colours = colours.data();
        s.count = (int)nodes.size();
        for(int a = 0; a < 3; a++)
            s.pivot[a] = sum[a] / s.count;
        std::vector<float> positions((size_t)s.count * 6 * 4 * 3);
        std::vector<uint8_t> rgba((size_t)s.count * 6 * 4 * 4);
        int vertices = map_collapsing_mesh(&s, positions.data(), rgba.data());
        EXPECT_EQ(vertices, c.faces * 4) << c.name;
        for(int v = 0; v < vertices; v++) {
            EXPECT_EQ(rgba[v * 4 + 3], 204) << c.name;
            // Positions are around the pivot.
            for(int a = 0; a < 3; a++)
                EXPECT_LE(std::fabs(positions[v * 3 + a]), 600.0f);
        }
    }
}

TEST_F(Physics, MeshFacesAreShadedByDirection) {
    physics_node node{10, 10, 10, 1};
    uint32_t colour = 0x6496C8; // red 200, green 150, blue 100
    CollapsingStructure s{};
    s.blocks = &node;
    s.colours = &colour;
    s.count = 1;
    s.pivot[0] = s.pivot[1] = s.pivot[2] = 10.5f;
    float positions[6 * 4 * 3];
    uint8_t rgba[6 * 4 * 4];
    ASSERT_EQ(map_collapsing_mesh(&s, positions, rgba), 24);
    struct Expected {
        int axis;
        float at; // the face's plane
        float shade;
    };
    const Expected faces[] = {{2, -0.5f, 0.7f}, {2, 0.5f, 0.6f}, {0, -0.5f, 0.9f},
                              {0, 0.5f, 0.8f},  {1, 0.5f, 1.0f}, {1, -0.5f, 0.5f}};
    for(int f = 0; f < 6; f++) {
        for(int k = 0; k < 4; k++) {
            int v = f * 4 + k;
            EXPECT_FLOAT_EQ(positions[v * 3 + faces[f].axis], faces[f].at) << "face " << f;
            EXPECT_EQ(rgba[v * 4 + 0], (uint8_t)(200 * faces[f].shade)) << "face " << f;
            EXPECT_EQ(rgba[v * 4 + 1], (uint8_t)(150 * faces[f].shade)) << "face " << f;
            EXPECT_EQ(rgba[v * 4 + 2], (uint8_t)(100 * faces[f].shade)) << "face " << f;
        }
    }
}

// ---- damage marks

struct DamageStep {
    float time;
    Block3 block;
    int amount;   // 0: only read the mark
    int expected; // the returned damage
};

struct DamageCase {
    const char* name;
    std::vector<DamageStep> steps;
};

TEST_F(Physics, DamageMarksAddUpAndExpire) {
    const Block3 a = {10, 20, 30}, b = {11, 20, 30};
    const DamageCase cases[] = {
        {"three hits add up to at most 100, a late fourth starts again",
         {{100, a, 40, 40}, {103, a, 40, 80}, {109, a, 40, 100}, {109.5f, a, 0, 100},
          {119.6f, a, 0, 0}, {119.6f, a, 40, 40}}},
        {"ten seconds after the last hit still counts",
         {{100, a, 30, 30}, {110, a, 0, 30}, {110, a, 30, 60}, {120.5f, a, 0, 0}}},
        {"marks of other blocks are separate",
         {{100, a, 40, 40}, {100, b, 10, 10}, {101, a, 0, 40}, {101, b, 10, 20}}},
        {"a new mark at the start of the run",
         {{0.5f, {0, 0, 0}, 0, 0}, {0.5f, a, 40, 40}, {0.6f, b, 30, 30}, {0.7f, a, 0, 40}}},
        {"an amount above 100 is capped", {{100, a, 150, 100}, {100, a, 20, 100}}},
    };
    for(const DamageCase& c : cases) {
        SetUp();
        for(const DamageStep& s : c.steps) {
            fake_now = s.time;
            int got = s.amount ? map_damage(s.block[0], s.block[1], s.block[2], s.amount)
                               : map_damage_get(s.block[0], s.block[1], s.block[2]);
            EXPECT_EQ(got, s.expected) << c.name << " at " << s.time;
        }
    }
}

TEST_F(Physics, DamageMarksReuseExpiredSlotsThenSlotZero) {
    for(int i = 0; i < MAP_DAMAGED_MAX; i++) {
        fake_now = 100.0f + i;
        map_damage(i, 10, 10, 10);
    }
    // All eight busy: slot 0 is taken over.
    fake_now = 108.0f;
    EXPECT_EQ(map_damage(50, 10, 10, 25), 25);
    EXPECT_EQ(map_damaged_voxels[0].x, 50);
    EXPECT_EQ(map_damage_get(0, 10, 10), 0);
    EXPECT_EQ(map_damage_get(1, 10, 10), 10);
    // Slot 1's mark (hit at 101) has expired by 111.5: the first such slot is used.
    fake_now = 111.5f;
    EXPECT_EQ(map_damage(60, 10, 10, 5), 5);
    EXPECT_EQ(map_damaged_voxels[1].x, 60);
    EXPECT_EQ(map_damage_get(2, 10, 10), 10);
}

// ---- drawing, in a hidden window

constexpr int VIEW = 64;
GLFWwindow* physics_window;

class PhysicsDraw : public Physics {
protected:
    static void SetUpTestSuite() {
        physics_window = test_gl_window(VIEW, VIEW);
        if(!physics_window)
            return;
        settings_defaults(&settings);
        glx_version();
    }
    static void TearDownTestSuite() {
        if(physics_window)
            glfwDestroyWindow(physics_window);
        physics_window = nullptr; // GLFW stays initialised, see test_gl_helpers.cpp
    }
    void SetUp() override {
        if(!physics_window)
            GTEST_SKIP() << "no display";
        glfwMakeContextCurrent(physics_window);
        Physics::SetUp();
        glViewport(0, 0, VIEW, VIEW);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_FOG);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_LEQUAL);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        if(!physics_window)
            return;
        Physics::TearDown(); // frees the meshes while the context is current
    }
    // Straight down onto (x, z) from height 60, 8 blocks across the view.
    void look_down(float x, float z) {
        camera_x = x;
        camera_y = 60.0f;
        camera_z = z;
        matrix_select(matrix_projection);
        matrix_identity();
        matrix_ortho(-4, 4, -4, 4, 0.1f, 100.0f);
        matrix_upload_p();
        matrix_select(matrix_view);
        matrix_identity();
        matrix_lookAt(x, 60.0, z, x, 0.0, z, 0.0, 0.0, -1.0);
        matrix_select(matrix_model);
        matrix_identity();
        matrix_upload();
    }
    std::array<int, 3> pixel(int x, int y) {
        unsigned char rgba[4];
        glFinish();
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
};

TEST_F(PhysicsDraw, DebrisIsHalfTransparentAndShowsOnlyItsNearestSurface) {
    // Seen from above: a block at y 12 over a block at y 10, joined by a
    // side wall at x + 1; both tops face the eye.
    put(100, 12, 100, 0x0000C8); // red 200
    put(100, 10, 100, 0x0000C8);
    box(101, 10, 100, 101, 12, 100, 0x0000C8);
    // Found from the lower block: its faces come first in the mesh, so a
    // plain blended draw would show both tops.
    map_update_physics(99, 10, 100);
    ASSERT_EQ(active_records(), 1);
    CollapsingStructure* s = &map_collapsing_structures[0];
    look_down(s->position[0], s->position[2]);
    s->spin = 3;
    s->rotation[0] = s->rotation[1] = 0.0f;
    // Spin turns by dt * 75 degrees: keep it nearly still.
    map_collapsing_render(0.0001f);
    EXPECT_TRUE(s->mesh_built);
    // The top of the upper block, 4/5 of red 200 over black, once.
    std::array<int, 3> p = pixel(VIEW / 2 - 4, VIEW / 2);
    EXPECT_NEAR(p[0], 160, 3);
    EXPECT_NEAR(p[1], 0, 2);
    EXPECT_NEAR(p[2], 0, 2);
    // The wall's top at x + 1, the same.
    std::array<int, 3> wall = pixel(VIEW / 2 + 4, VIEW / 2);
    EXPECT_NEAR(wall[0], 160, 3);
    // Beside the debris the background stays.
    EXPECT_EQ(pixel(2, 2), (std::array<int, 3>{0, 0, 0}));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(PhysicsDraw, RenderRetiresRestingDebrisAndFreesIt) {
    box(100, 4, 100, 101, 5, 101, 0x00C000);
    map_update_physics(102, 4, 100);
    ASSERT_EQ(active_records(), 1);
    look_down(101.0f, 101.0f);
    int frames = 0;
    while(active_records() > 0 && frames < 2000) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        map_collapsing_render(1.0f / 60.0f);
        frames++;
    }
    EXPECT_EQ(active_records(), 0);
    EXPECT_EQ(particle_calls.size(), 8u);
    EXPECT_EQ(map_collapsing_structures[0].blocks, nullptr);
    EXPECT_EQ(solid_blocks(), 512L * 512);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    map_collapsing_render(1.0f / 60.0f);
    EXPECT_EQ(pixel(VIEW / 2, VIEW / 2), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(PhysicsDraw, DamageDarkensOnlyTheBlockFacesAlreadyDrawn) {
    // The west half of block (100, 10, 100)'s top face is in the depth buffer.
    put(100, 10, 100, 0x00C8C8);
    look_down(100.5f, 100.5f);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_ortho(-0.5f, 1.5f, -1.0f, 1.0f, 0.1f, 100.0f);
    matrix_upload_p();
    matrix_select(matrix_model);
    glColor3ub(200, 200, 0);
    glBegin(GL_QUADS);
    glVertex3f(100, 11, 100);
    glVertex3f(100, 11, 101);
    glVertex3f(100.5f, 11, 101);
    glVertex3f(100.5f, 11, 100);
    glEnd();
    std::array<int, 3> before = pixel(VIEW / 8, VIEW / 2);
    ASSERT_EQ(before, (std::array<int, 3>{200, 200, 0}));

    map_damage(100, 10, 100, 100);
    map_damaged_voxels_render();
    // Black at alpha 191 over it: 200 * 64 / 255.
    std::array<int, 3> dark = pixel(VIEW / 8, VIEW / 2);
    EXPECT_NEAR(dark[0], 50, 2);
    EXPECT_NEAR(dark[1], 50, 2);
    // The east half of the mark's top has no face of equal depth under it.
    EXPECT_EQ(pixel(VIEW * 3 / 8, VIEW / 2), (std::array<int, 3>{0, 0, 0}));
    int depth_function = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depth_function);
    EXPECT_EQ(depth_function, GL_LEQUAL);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(PhysicsDraw, MarkOfARemovedBlockIsClearedOnTheNextDraw) {
    put(100, 10, 100, 0x00C8C8);
    put(120, 10, 100, 0x00C8C8);
    look_down(100.5f, 100.5f);
    map_damage(100, 10, 100, 40);
    map_damage(120, 10, 100, 40);
    put(100, 10, 100, MAP_AIR);
    EXPECT_EQ(map_damage_get(100, 10, 100), 40); // until the next draw
    map_damaged_voxels_render();
    EXPECT_EQ(map_damage_get(100, 10, 100), 0);
    EXPECT_EQ(map_damage_get(120, 10, 100), 40);
    // A new block in that place starts without the old damage.
    put(100, 10, 100, 0x00C8C8);
    EXPECT_EQ(map_damage_get(100, 10, 100), 0);
    EXPECT_EQ(map_damage(100, 10, 100, 10), 10);
}

} // namespace
