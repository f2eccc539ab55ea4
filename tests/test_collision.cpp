// test_collision.cpp -- box sizing, box overlap, the slab ray test and the block-grid box test
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "collision.h"
#include "map.h"

namespace {

// Other suites may leave a whole map in the grid.
void clear_map() {
    // memset fills bytes, so each 32-bit cell becomes 0xFFFFFFFF. The size covers 512 * 512
    // columns of 64 layers, 64 MiB in all, and has to match the real grid.
    std::memset(map_colors, 0xFF, sizeof(uint32_t) * 512 * 512 * 64);
}

TEST(CollisionBox, SizeThenCenterKeepsSize) {
    AABB box = {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f};
    // Sizing keeps the min corner and moves the max corner, so x ends at 1 + 0.7 = 1.7.
    aabb_set_size(&box, 0.7f, 0.15f, 0.7f);
    EXPECT_FLOAT_EQ(box.max_x, 1.7f);
    EXPECT_FLOAT_EQ(box.max_y, 2.15f);
    EXPECT_FLOAT_EQ(box.max_z, 3.7f);
    // Centering spreads the current size evenly around the point: in y, 20 - 0.15 / 2 = 19.925 and
    // 20 + 0.15 / 2 = 20.075.
    aabb_set_center(&box, 10.0f, 20.0f, 30.0f);
    EXPECT_FLOAT_EQ(box.min_x, 9.65f);
    EXPECT_FLOAT_EQ(box.max_x, 10.35f);
    EXPECT_FLOAT_EQ(box.min_y, 19.925f);
    EXPECT_FLOAT_EQ(box.max_y, 20.075f);
    EXPECT_FLOAT_EQ(box.min_z, 29.65f);
    EXPECT_FLOAT_EQ(box.max_z, 30.35f);
}

struct OverlapCase {
    AABB b;
    bool expected;
};

class CollisionOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(CollisionOverlap, AllThreeAxes) {
    AABB a = {0, 0, 0, 1, 1, 1};
    // Overlap is symmetric, so each case is run with the boxes in both orders.
    EXPECT_EQ(aabb_intersection(&a, &GetParam().b), GetParam().expected);
    EXPECT_EQ(aabb_intersection(&GetParam().b, &a), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CollisionOverlap, ::testing::Values(
    OverlapCase{{0.5f, 0.5f, 0.5f, 2, 2, 2}, true},      // overlapping corner
    OverlapCase{{1, 0, 0, 2, 1, 1}, true},                // faces touching
    OverlapCase{{0.2f, 0.2f, 0.2f, 0.8f, 0.8f, 0.8f}, true}, // inside
    OverlapCase{{1.01f, 0, 0, 2, 1, 1}, false},           // apart in x
    OverlapCase{{0, -2, 0, 1, -0.01f, 1}, false},         // apart in y
    OverlapCase{{0.5f, 0.5f, 1.5f, 2, 2, 2}, false}));    // apart in z only

struct RayCase {
    Ray ray;
    bool expected;
};

class CollisionRay : public ::testing::TestWithParam<RayCase> {};

TEST_P(CollisionRay, SlabTest) {
    AABB box = {0, 0, 0, 1, 1, 1};
    EXPECT_EQ(aabb_intersection_ray(&box, &GetParam().ray), GetParam().expected);
}

// The last ray enters the x slab at t = 5 / 0.70710677, the very moment it leaves the y slab. It
// meets the box only in the edge x = 0, y = 1, and that counts as a miss.
INSTANTIATE_TEST_SUITE_P(Cases, CollisionRay, ::testing::Values(
    RayCase{{{-5, 0.5f, 0.5f}, {1, 0, 0}}, true},          // straight at it
    RayCase{{{-5, 0.5f, 0.5f}, {-1, 0, 0}}, false},        // box behind the origin
    RayCase{{{0.5f, 0.5f, 0.5f}, {0, 1, 0}}, true},        // origin inside
    RayCase{{{-5, 3, 0.5f}, {1, 0, 0}}, false},            // parallel, passes above
    RayCase{{{-5, 0, 0}, {1, 0, 0}}, true},                // parallel along an edge plane
    RayCase{{{-5, -5, 0.5f}, {0.70710677f, 0.70710677f, 0}}, true}, // diagonal through it
    RayCase{{{-5, -4, 0.5f}, {0.70710677f, 0.70710677f, 0}}, false})); // diagonal beside it

// Writes blocks straight into the grid and clears them again afterwards.
class CollisionTerrain : public ::testing::Test {
protected:
    // Grid indices written by solid(), so that TearDown resets just these cells and not the whole
    // map.
    std::vector<size_t> touched;
    void SetUp() override {
        map_init();
        clear_map();
    }
    void TearDown() override {
        for(size_t i : touched)
            map_colors[i] = MAP_AIR;
    }
    // Layers are outermost, then z, then x: (10, 5, 10) gives 10 + 512 * (10 + 512 * 5) = 1315850.
    // Nothing is range-checked, so x and z must stay within 0..511 and y within 0..63.
    void solid(int x, int y, int z) {
        size_t i = (size_t)x + 512u * ((size_t)z + 512u * (size_t)y);
        map_colors[i] = 0x808080;
        touched.push_back(i);
    }
};

TEST_F(CollisionTerrain, TouchingBlockCounts) {
    solid(10, 5, 10); // the cube 10..11, 5..6, 10..11
    // Shares just the corner point (11, 6, 11) with the block, which is enough to count.
    AABB touching = {11, 6, 11, 12, 7, 12};
    AABB apart = {11.01f, 5, 10, 12, 6, 11};
    AABB inside = {10.2f, 5.2f, 10.2f, 10.4f, 5.4f, 10.4f};
    EXPECT_TRUE(aabb_intersection_terrain(&touching, 0));
    EXPECT_FALSE(aabb_intersection_terrain(&apart, 0));
    EXPECT_TRUE(aabb_intersection_terrain(&inside, 0));
}

TEST_F(CollisionTerrain, LowestLayerSkipsBlocksBelow) {
    solid(10, 5, 10);
    AABB box = {10.2f, 5.2f, 10.2f, 10.4f, 5.4f, 10.4f};
    EXPECT_TRUE(aabb_intersection_terrain(&box, 5));
    // The second argument is the lowest layer looked at. The block lies in layer 5, so starting at
    // 6 misses it, and a start above the top layer 63 finds nothing.
    EXPECT_FALSE(aabb_intersection_terrain(&box, 6));
    EXPECT_FALSE(aabb_intersection_terrain(&box, 100));
}

TEST_F(CollisionTerrain, OutsideTheMapIsEmpty) {
    solid(0, 0, 0);
    solid(511, 63, 511);
    AABB below = {0, -5, 0, 1, -1.5f, 1};
    // These coordinates do not fit in an int. The box spans the whole map in x and z but lies
    // entirely below it in y, so it must come out empty.
    AABB far = {-1e30f, -1e30f, -1e30f, 1e30f, -1e29f, 1e30f};
    AABB beyond = {600, 10, 600, 601, 11, 601};
    // Starts inside the last block and runs out of the map on three sides; the part still inside
    // has to be found.
    AABB corner = {511.5f, 63.5f, 511.5f, 520, 70, 520};
    EXPECT_FALSE(aabb_intersection_terrain(&below, 0));
    EXPECT_FALSE(aabb_intersection_terrain(&far, 0));
    EXPECT_FALSE(aabb_intersection_terrain(&beyond, 0));
    EXPECT_TRUE(aabb_intersection_terrain(&corner, 0));
}

} // namespace
