// test_tracer.cpp -- the pool, the start ahead of the muzzle, the lifetime and collision on every axis
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "map.h"
#include "player.h"
#include "test_support.h"
#include "tracer.h"
#include "window.h"

namespace {

// Exercises the global tracer pool through tracer_add and tracer_update, reading the slots of
// tracers directly. Each test starts with an empty map, an empty pool and the clock pinned at 50
// s. The clock and the step passed to tracer_update are set separately, so a test that needs age
// and travel to agree must advance both. Blocks set by a test are recorded in touched and turned
// back to air afterwards.
class TracerWorld : public ::testing::Test {
protected:
    void SetUp() override {
        test_map_empty();
        player_init();
        tracer_init();
        window_clock_pin(50.0f);
    }
    void TearDown() override {
        window_clock_unpin();
        for(size_t i : touched)
            map_colors[i] = MAP_AIR;
    }
    // The index runs x fastest, then z, then y: (220, 30, 200) gives 220 + 512 * (200 + 512 * 30)
    // = 7966940. Nothing checks the range, so x and z must stay within 0 to 511.
    void solid(int x, int y, int z) {
        size_t i = (size_t)x + 512u * ((size_t)z + 512u * (size_t)y);
        map_colors[i] = 0x406080;
        touched.push_back(i);
    }
    std::vector<size_t> touched;
};

TEST_F(TracerWorld, StartsAQuarterStepAheadAndTheFullPoolDropsNewOnes) {
    tracer_add(WEAPON_SMG, 10.0f, 20.0f, 30.0f, 8.0f, 0.0f, -4.0f);
    const Tracer* t = &tracers[0];
    ASSERT_EQ(t->active, 1);
    EXPECT_EQ(t->type, WEAPON_SMG);
    // A quarter of the velocity is added at birth: 10 + 8 / 4 = 12 here, and 30 - 4 / 4 = 29 on z.
    EXPECT_FLOAT_EQ(t->pos[0], 12.0f);
    EXPECT_FLOAT_EQ(t->pos[1], 20.0f);
    EXPECT_FLOAT_EQ(t->pos[2], 29.0f);
    EXPECT_FLOAT_EQ(t->velocity[2], -4.0f);
    EXPECT_EQ(t->created, 50.0f);
    for(int i = 1; i < TRACERS_MAX; i++)
        tracer_add(WEAPON_RIFLE, 10.0f, 20.0f, 30.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(tracers[TRACERS_MAX - 1].active, 1);
    tracer_add(WEAPON_SHOTGUN, 0, 0, 0, 1, 0, 0); // no room: nothing changes
    EXPECT_EQ(tracers[0].type, WEAPON_SMG);
    // With the pool full, this is the only free slot, so the next tracer must land in it.
    tracers[7].active = 0;
    tracer_add(WEAPON_SHOTGUN, 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(tracers[7].type, WEAPON_SHOTGUN);
}

TEST_F(TracerWorld, OnlyTheThreeGunsLeaveTracers) {
    tracer_add(3, 0, 0, 0, 1, 0, 0);
    tracer_add(-1, 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(tracers[0].active, 0);
}

TEST_F(TracerWorld, LivesHalfASecond) {
    tracer_add(WEAPON_RIFLE, 100.5f, 40.5f, 100.5f, 0.0f, 0.0f, 0.0f);
    // The age is exactly 0.5 s, which a float holds exactly, and that still counts as alive.
    window_clock_pin(50.5f);
    tracer_update(1.0f / 60.0f);
    EXPECT_EQ(tracers[0].active, 1);
    window_clock_pin(50.51f);
    tracer_update(1.0f / 60.0f);
    EXPECT_EQ(tracers[0].active, 0);
}

struct FlightCase {
    const char* label;
    float vx, vy, vz; // blocks per 1/32 s
};
void PrintTo(const FlightCase& c, std::ostream* out) { *out << c.label; }

class TracerFlight : public TracerWorld, public ::testing::WithParamInterface<FlightCase> {};

TEST_P(TracerFlight, StopsAtTheFirstBlockOnItsPath) {
    const FlightCase& c = GetParam();
    // A hollow box of blocks 20 around the start: whichever way it flies,
    // the tracer must end before it passes the wall.
    const int cx = 200, cy = 30, cz = 200, r = 20;
    // Edge blocks are set more than once; the repeats in touched only clear them again.
    for(int a = -r; a <= r; a++) {
        for(int b = -r; b <= r; b++) {
            solid(cx + r, cy + a, cz + b);
            solid(cx - r, cy + a, cz + b);
            solid(cx + a, cy + b, cz + r);
            solid(cx + a, cy + b, cz - r);
            solid(cx + a, cy + r, cz + b);
            solid(cx + a, cy - r, cz + b);
        }
    }
    const float start[3] = {cx + 0.5f, cy + 0.5f, cz + 0.5f};
    tracer_add(WEAPON_RIFLE, start[0], start[1], start[2], c.vx, c.vy, c.vz);
    Tracer* t = &tracers[0];
    float now = 50.0f;
    int frames = 0;
    while(t->active && frames < 30) {
        now += 1.0f / 60.0f;
        window_clock_pin(now);
        tracer_update(1.0f / 60.0f);
        frames++;
        // The wall blocks span 19.5 to 20.5 from the start, so ending inside one is allowed.
        for(int k = 0; k < 3; k++)
            EXPECT_LT(std::fabs(t->pos[k] - start[k]), (float)r + 0.5f) << c.label << " axis " << k;
    }
    EXPECT_EQ(t->active, 0) << c.label;
    // The wall, not old age, ended it: it went within a frame of reaching it.
    float fastest = std::fmax(std::fabs(c.vx), std::fmax(std::fabs(c.vy), std::fabs(c.vz)));
    // At speed 8 a frame covers 8 * 32 / 60 = 4.27 blocks, so the limit is 5 + 1 = 6 frames, far
    // below the 30 of a full lifetime.
    EXPECT_LE(frames, (int)std::ceil((float)r / (fastest * 32.0f / 60.0f)) + 1) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, TracerFlight, ::testing::Values(
    FlightCase{"along +x", 8.0f, 0.0f, 0.0f},
    FlightCase{"along -x", -8.0f, 0.0f, 0.0f},
    FlightCase{"along +z", 0.0f, 0.0f, 8.0f},
    FlightCase{"along -z", 0.0f, 0.0f, -8.0f},
    FlightCase{"straight down", 0.0f, -8.0f, 0.0f},
    FlightCase{"diagonal", 5.0f, 2.0f, 5.0f}));

TEST_F(TracerWorld, FliesOnWhereNothingIsInTheWay) {
    tracer_add(WEAPON_SMG, 100.5f, 40.5f, 100.5f, 0.0f, 0.0f, 8.0f);
    window_clock_pin(50.1f);
    tracer_update(0.1f);
    EXPECT_EQ(tracers[0].active, 1);
    // 2 is the quarter step at birth; 0.1 s is 3.2 steps of 1/32 s, adding 25.6.
    EXPECT_FLOAT_EQ(tracers[0].pos[2], 100.5f + 2.0f + 8.0f * 3.2f);
}

} // namespace
