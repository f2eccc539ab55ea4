// test_grenade.cpp -- the pool, the fuse, bouncing, the map's wrap-around and the explosion's spray
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "grenade.h"
#include "test_support.h"
#include "map.h"
#include "network.h"
#include "network_packets.h"
#include "particle.h"
#include "window.h"

namespace {

const float DT = 1.0f / 60.0f;
const int FLOOR = 10; // map y of the ground layer in the fixtures
// Grenade positions are tested by their wire cell: one resting on that layer
// has a height between FLOOR and FLOOR + 1 (the model is drawn raised).

class GrenadeWorld : public ::testing::Test {
protected:
    void SetUp() override {
        test_map_empty();
        memset(grenades, 0, sizeof(grenades));
        particle_init();
        window_clock_pin(100.0f);
    }
    void TearDown() override {
        window_clock_unpin();
        for(size_t i : touched)
            map_colors[i] = MAP_AIR;
        memset(grenades, 0, sizeof(grenades));
    }
    void solid(int x, int y, int z, uint32_t colour = 0x406080) {
        size_t i = (size_t)x + 512u * ((size_t)z + 512u * (size_t)y);
        map_colors[i] = colour;
        touched.push_back(i);
    }
    void floor_patch(int x0, int x1, int z0, int z1) {
        for(int x = x0; x <= x1; x++)
            for(int z = z0; z <= z1; z++)
                solid(x, FLOOR, z);
    }
    static Grenade* throw_at(float x, float y, float z, float vx, float vy, float vz, float fuse = 10.0f) {
        Grenade* g = grenade_add();
        g->fuse = fuse;
        g->pos[0] = x, g->pos[1] = y, g->pos[2] = z;
        g->velocity[0] = vx, g->velocity[1] = vy, g->velocity[2] = vz;
        return g;
    }
    std::vector<size_t> touched;
};

TEST_F(GrenadeWorld, FullPoolHandsOutAScratchRecord) {
    for(int i = 0; i < GRENADES_MAX; i++) {
        Grenade* g = grenade_add();
        ASSERT_EQ(g, &grenades[i]);
        EXPECT_EQ(g->active, 1);
        EXPECT_EQ(g->created, 100.0f);
    }
    Grenade* extra = grenade_add();
    EXPECT_TRUE(extra < grenades || extra >= grenades + GRENADES_MAX);
    extra->fuse = 0.0f; // written by the caller, read by no one
    grenades[5].active = 0;
    EXPECT_EQ(grenade_add(), &grenades[5]);
}

TEST_F(GrenadeWorld, FuseZeroGoesOffAtTheFirstUpdateWithTimePassed) {
    Grenade* g = throw_at(256.5f, 40.0f, 256.5f, 0, 0, 0, 0.0f);
    EXPECT_TRUE(grenade_step(g, DT)); // no time has passed yet
    EXPECT_EQ(g->active, 1);
    window_clock_pin(100.01f);
    EXPECT_FALSE(grenade_step(g, DT));
    EXPECT_EQ(g->active, 0);
    EXPECT_EQ(particle_count(), 64);
}

TEST_F(GrenadeWorld, ExplosionSprayIsGreyOrTheWaterColourBelow) {
    const struct {
        float y;
        uint32_t colour;
    } cases[] = {{0.5f, 0x7F4010}, {0.99f, 0x7F4010}, {1.0f, 0x505050}, {30.0f, 0x505050}};
    solid(200, 0, 300, 0x7F4010);
    for(const auto& c : cases) {
        particle_init();
        window_clock_pin(100.0f);
        Grenade* g = throw_at(200.7f, c.y, 300.2f, 0, 0, 0, 1.0f);
        window_clock_pin(101.5f);
        ASSERT_FALSE(grenade_step(g, DT)) << c.y;
        ASSERT_EQ(particle_count(), 64) << c.y;
        for(int i = 0; i < 64; i++) {
            const Particle* p = &particles[i];
            EXPECT_EQ(p->color, c.colour) << c.y;
            EXPECT_FLOAT_EQ(p->pos[1], c.y + 1.5f);
            EXPECT_GE(p->size, 0.1f);
            EXPECT_LE(p->size, 0.5f);
        }
    }
}

TEST_F(GrenadeWorld, DroppedOnFlatGroundItBouncesWithAThirdOfItsSpeed) {
    floor_patch(250, 262, 250, 262);
    // Just above the ground, falling and drifting along +x.
    Grenade* g = throw_at(256.5f, FLOOR + 0.05f, 256.5f, 0.2f, -0.1f, 0.05f);
    int result = grenade_move(g, DT);
    ASSERT_EQ(result, 2);
    EXPECT_FLOAT_EQ(g->pos[1], FLOOR + 0.05f); // back where it was
    EXPECT_NEAR(g->velocity[1], 0.36f * (0.1f + DT), 1e-6f); // up, gravity of this step included
    EXPECT_NEAR(g->velocity[0], 0.36f * 0.2f, 1e-6f);
    EXPECT_NEAR(g->velocity[2], 0.36f * 0.05f, 1e-6f);
    // Each further bounce takes the same share again.
    float vx = g->velocity[0];
    int bounces = 1;
    for(int step = 0; step < 400 && bounces < 3; step++) {
        float before = g->velocity[0];
        if(grenade_move(g, DT) != 0) {
            EXPECT_NEAR(g->velocity[0], before * 0.36f, 1e-6f);
            bounces++;
        }
    }
    EXPECT_EQ(bounces, 3);
    EXPECT_NEAR(g->velocity[0], vx * 0.36f * 0.36f, 1e-6f);
    EXPECT_GT(g->pos[1], (float)FLOOR);
}

TEST_F(GrenadeWorld, SlowTouchIsNoAudibleBounce) {
    floor_patch(250, 262, 250, 262);
    Grenade* g = throw_at(256.5f, FLOOR + 0.01f, 256.5f, 0.0f, -0.05f, 0.0f);
    EXPECT_EQ(grenade_move(g, DT), 1);
}

// Audible from any component above 0.1 (after this step's gravity).
TEST_F(GrenadeWorld, TouchFasterThanATenthIsAudible) {
    floor_patch(250, 262, 250, 262);
    const struct {
        float vx, vy;
        int result;
    } cases[] = {{0.0f, -0.12f, 2}, {0.15f, -0.01f, 2}, {0.09f, -0.01f, 1}};
    for(const auto& c : cases) {
        Grenade* g = throw_at(256.5f, FLOOR + 0.01f, 256.5f, c.vx, c.vy, 0.0f);
        EXPECT_EQ(grenade_move(g, DT), c.result) << c.vx << " " << c.vy;
    }
}

TEST_F(GrenadeWorld, WallReflectsOnlyTheCrossingComponent) {
    for(int y = FLOOR + 1; y <= FLOOR + 5; y++)
        for(int z = 250; z <= 262; z++)
            solid(260, y, z);
    Grenade* g = throw_at(259.9f, FLOOR + 3.5f, 256.5f, 0.5f, 0.0f, 0.1f);
    ASSERT_EQ(grenade_move(g, DT), 2);
    EXPECT_NEAR(g->velocity[0], -0.5f * 0.36f, 1e-6f);
    EXPECT_NEAR(g->velocity[2], 0.1f * 0.36f, 1e-6f);
    EXPECT_NEAR(g->velocity[1], -DT * 0.36f, 1e-6f); // gravity, not reflected
}

TEST_F(GrenadeWorld, TheMapWrapsAroundAtItsEdges) {
    // A wall in the first column stops a grenade flying out past x 511.
    for(int y = FLOOR + 1; y <= FLOOR + 5; y++)
        solid(0, y, 100);
    Grenade* g = throw_at(511.9f, FLOOR + 3.5f, 100.5f, 0.5f, 0.0f, 0.0f);
    ASSERT_EQ(grenade_move(g, DT), 2);
    EXPECT_LT(g->velocity[0], 0.0f);
    EXPECT_FLOAT_EQ(g->pos[0], 511.9f);
    // Without the wall it flies on over the edge.
    Grenade* free_one = throw_at(511.9f, FLOOR + 3.5f, 101.5f, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ(grenade_move(free_one, DT), 0);
    EXPECT_GT(free_one->pos[0], 512.0f);
    // The same across the low edge in z, against a block at z 511.
    solid(300, FLOOR + 3, 511);
    Grenade* back = throw_at(300.5f, FLOOR + 2.5f, 0.1f, 0.0f, 0.0f, -0.5f);
    ASSERT_EQ(grenade_move(back, DT), 2);
    EXPECT_GT(back->velocity[2], 0.0f);
}

TEST_F(GrenadeWorld, AboveTheTopIsFreeAndBelowTheBottomSolid) {
    Grenade* high = throw_at(100.5f, 70.0f, 100.5f, 0.0f, 0.5f, 0.0f);
    EXPECT_EQ(grenade_move(high, DT), 0);
    EXPECT_GT(high->pos[1], 70.0f);
    // Wire depth 63 tests the layer above the bottom one, and beyond is solid.
    Grenade* deep = throw_at(100.5f, 0.5f, 100.5f, 0.0f, -3.0f, 0.0f);
    EXPECT_EQ(grenade_move(deep, DT), 2);
    EXPECT_FLOAT_EQ(deep->pos[1], 0.5f);
    // Within the bottom layer the test looks at the layer above it.
    solid(120, 1, 120);
    Grenade* water = throw_at(120.5f, -0.5f, 120.5f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(grenade_move(water, DT), 1);
    Grenade* open_water = throw_at(130.5f, -0.5f, 130.5f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(grenade_move(open_water, DT), 0);
}

TEST_F(GrenadeWorld, BrokenCoordinatesNeitherCrashNorHang) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Grenade* g = throw_at(nan, 3e38f, -3e38f, 1e30f, nan, 0.0f);
    grenade_move(g, DT);
    g->fuse = 0.0f;
    window_clock_pin(101.0f);
    EXPECT_FALSE(grenade_step(g, DT));
}

TEST_F(GrenadeWorld, PacketFillsTheGrenadeInMapCoordinates) {
    PacketWriter w;
    packet_writer_init(&w);
    packet_write_u8(&w, 7);
    for(float v : {2.5f, 100.0f, 200.0f, 30.0f, 0.5f, 0.25f, -0.125f})
        packet_write_f32(&w, v);
    read_PacketGrenade(w.data, w.length);
    const Grenade* g = &grenades[0];
    ASSERT_EQ(g->active, 1);
    EXPECT_EQ(g->thrower, 7);
    EXPECT_FLOAT_EQ(g->fuse, 2.5f);
    EXPECT_FLOAT_EQ(g->pos[0], 100.0f);
    EXPECT_FLOAT_EQ(g->pos[1], 33.0f);
    EXPECT_FLOAT_EQ(g->pos[2], 200.0f);
    EXPECT_FLOAT_EQ(g->velocity[0], 0.5f);
    EXPECT_FLOAT_EQ(g->velocity[1], 0.125f);
    EXPECT_FLOAT_EQ(g->velocity[2], 0.25f);
    // Short or not-a-number data adds nothing.
    read_PacketGrenade(w.data, 20);
    packet_writer_init(&w);
    packet_write_u8(&w, 7);
    for(float v : {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f})
        packet_write_f32(&w, v);
    read_PacketGrenade(w.data, w.length);
    EXPECT_EQ(grenades[1].active, 0);
}

} // namespace
