// test_player.cpp -- slot reset, the point solid test, walking, jumping, climbing, water, bodies and standing up
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "camera.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "player.h"
#include "test_support.h"

namespace {

// Other suites may leave a whole map in the grid.
void clear_map() {
    std::memset(map_colors, 0xFF, sizeof(uint32_t) * 512 * 512 * 64);
}

const float DT = 1.0f / 60.0f;
const int FLOOR = 10; // map y of the floor layer in the fixtures

// Small worlds written straight into the grid, cleared again afterwards.
class PlayerWorld : public ::testing::Test {
protected:
    std::vector<size_t> touched;

    void SetUp() override {
        map_init();
        clear_map();
        std::memset(players, 0, sizeof players);
        player_init();
    }
    void TearDown() override {
        for(size_t i : touched)
            map_colors[i] = MAP_AIR;
        player_init();
    }
    void solid(int x, int y, int z) {
        size_t i = (size_t)x + 512u * ((size_t)z + 512u * (size_t)y);
        map_colors[i] = 0x406080;
        touched.push_back(i);
    }
    void slab(int y, int x0, int x1, int z0, int z1) {
        for(int x = x0; x <= x1; x++)
            for(int z = z0; z <= z1; z++)
                solid(x, y, z);
    }
    // A living player at (x, y, z), looking along +x, with no recent step-up.
    static Player make_player(float x, float y, float z, uint8_t keys = 0) {
        Player p = {};
        player_reset(&p);
        p.connected = 1;
        p.alive = 1;
        p.pos[0] = x, p.pos[1] = y, p.pos[2] = z;
        p.eye[0] = x, p.eye[1] = y, p.eye[2] = z;
        p.orientation[0] = 1.0f;
        p.orientation_smooth[0] = 1.0f;
        p.input_keys = keys;
        p.last_climb_time = -10.0f;
        return p;
    }
    // Drops the player from just above; it creeps down in ever smaller steps
    // until the next step of gravity alone reaches the ground.
    static void settle(Player* p) {
        p->airborne = 1;
        for(int i = 0; i < 200; i++)
            player_move(p, DT, 1);
        ASSERT_EQ(p->airborne, 0);
    }
};

TEST_F(PlayerWorld, ResetClearsMotionAndKeepsTheRest) {
    Player p = make_player(1, 2, 3, KEY_FORWARD | KEY_JUMP);
    p.velocity[1] = -0.5f;
    p.input_buttons = BUTTON_PRIMARY;
    p.held_item = TOOL_SPADE;
    p.jump = p.airborne = p.wade = 1;
    p.score = 7;
    p.team = TEAM_2;
    p.block_color[3] = 9;
    player_reset(&p);
    EXPECT_EQ(p.velocity[1], 0.0f);
    EXPECT_EQ(p.connected + p.alive + p.jump + p.airborne + p.wade + p.input_keys + p.input_buttons, 0);
    EXPECT_EQ(p.held_item, TOOL_GUN);
    EXPECT_EQ(p.block_color[0], 111);
    EXPECT_EQ(p.block_color[1], 111);
    EXPECT_EQ(p.block_color[2], 111);
    EXPECT_EQ(p.block_color[3], 9);
    EXPECT_EQ(p.score, 7);
    EXPECT_EQ(p.team, TEAM_2);
    EXPECT_EQ(p.pos[2], 3.0f);

    players[200] = p;
    player_init();
    EXPECT_EQ(players[200].score, 0);
    EXPECT_EQ(players[200].team, TEAM_2);
}

struct ClipCase {
    float x, y, z; // wire coordinates
    bool expected;
};

class PlayerClip : public PlayerWorld, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(PlayerClip, PointIsSolid) {
    solid(20, 30, 40); // wire (20, 40, 33)
    solid(20, 1, 40);  // wire z 62
    const ClipCase& c = GetParam();
    EXPECT_EQ(player_clipbox(c.x, c.y, c.z), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerClip, ::testing::Values(
    ClipCase{20.5f, 40.5f, 33.5f, true},    // the block
    ClipCase{21.5f, 40.5f, 33.5f, false},   // air beside it
    ClipCase{-0.1f, 40.5f, 33.5f, true},    // west of the map
    ClipCase{512.0f, 40.5f, 33.5f, true},   // east of the map
    ClipCase{20.5f, 512.0f, 33.5f, true},   // south of the map
    ClipCase{20.5f, 511.5f, 33.5f, false},  // the last row is inside
    ClipCase{511.5f, 40.5f, 33.5f, false},  // the last column too
    ClipCase{0.0f, 0.0f, 33.5f, false},     // and the first of both
    ClipCase{20.5f, 40.5f, -0.5f, false},   // above the top
    ClipCase{20.5f, 40.5f, 64.0f, true},    // below the bottom
    ClipCase{20.5f, 40.5f, 63.5f, true},    // bottom layer reads layer 1
    ClipCase{21.5f, 40.5f, 63.5f, false},   // ... which is air here
    // Far outside, or not a number at all: outside, with no conversion to int.
    ClipCase{20.5f, 40.5f, 1e30f, true},
    ClipCase{20.5f, 40.5f, -1e30f, false},
    ClipCase{1e30f, 40.5f, 33.5f, true},
    ClipCase{NAN, 40.5f, 33.5f, true},
    ClipCase{20.5f, NAN, 33.5f, true},
    ClipCase{20.5f, 40.5f, NAN, true}));

TEST_F(PlayerWorld, StandingStillStaysPut) {
    slab(FLOOR, 90, 110, 90, 110);
    Player p = make_player(100.5f, FLOOR + 2.3f, 100.5f);
    settle(&p);
    float y = p.pos[1];
    EXPECT_NEAR(y, FLOOR + 2.25f, 0.01f);
    for(int i = 0; i < 300; i++) {
        player_move(&p, DT, 1);
        ASSERT_EQ(p.airborne, 0);
        ASSERT_EQ(p.pos[1], y);
        ASSERT_EQ(p.velocity[1], 0.0f);
    }
    EXPECT_EQ(p.pos[0], 100.5f);
    EXPECT_EQ(p.pos[2], 100.5f);
    EXPECT_EQ(p.wade, 0);
}

TEST_F(PlayerWorld, JumpRisesForNineteenStepsAndLands) {
    slab(FLOOR, 90, 110, 90, 110);
    Player p = make_player(100.5f, FLOOR + 2.3f, 100.5f);
    settle(&p);
    float ground = p.pos[1];
    p.jump = 1;
    player_move(&p, DT, 1);
    EXPECT_EQ(p.jump, 0);
    EXPECT_EQ(p.airborne, 1);
    EXPECT_NEAR(p.velocity[1], (0.36f - DT) / (1.0f + DT), 1e-6f); // world y is minus wire z
    for(int step = 2; step <= 18; step++)
        player_move(&p, DT, 1);
    EXPECT_GT(p.velocity[1], 0.0f);
    player_move(&p, DT, 1); // the 19th step turns the rise into a fall
    EXPECT_LT(p.velocity[1], 0.0f);
    EXPECT_GT(p.pos[1], ground + 1.0f);
    int steps = 19;
    while(p.airborne && steps < 100) {
        player_move(&p, DT, 1);
        steps++;
    }
    EXPECT_EQ(p.airborne, 0);
    EXPECT_LT(steps, 45);
    EXPECT_NEAR(p.pos[1], ground, 0.2f); // stopped up to one step above
    settle(&p);
    EXPECT_NEAR(p.pos[1], ground, 0.01f);
}

TEST_F(PlayerWorld, LongFallApproachesOneBlockPerTick) {
    Player p = make_player(100.5f, 62.0f, 100.5f);
    p.airborne = 1;
    for(int i = 0; i < 100; i++)
        player_move(&p, DT, 1);
    EXPECT_EQ(p.airborne, 1);
    EXPECT_LT(p.velocity[1], -0.8f);
    EXPECT_GT(p.velocity[1], -1.0f);
}

// A frame of two seconds (a stall, a map decode) while falling from high up:
// moved in short steps, the player lands on the floor instead of passing
// through it, and ends where 120 frames of 1/60 s would have put it.
TEST_F(PlayerWorld, LongFrameFallLandsOnTheFloor) {
    slab(FLOOR, 90, 110, 90, 110);
    Player stalled = make_player(100.5f, FLOOR + 20.0f, 100.5f);
    stalled.airborne = 1;
    player_move(&stalled, 2.0f, 1);
    EXPECT_GT(stalled.pos[1], FLOOR + 1.0f);
    EXPECT_LT(stalled.pos[1], FLOOR + 3.5f);
    Player smooth = make_player(100.5f, FLOOR + 20.0f, 100.5f);
    smooth.airborne = 1;
    for(int i = 0; i < 120; i++)
        player_move(&smooth, DT, 1);
    EXPECT_NEAR(stalled.pos[1], smooth.pos[1], 0.1f);
}

struct LandingCase {
    float fall;   // world downward speed before the step
    bool halved;  // horizontal speed halved on landing
};

class PlayerLanding : public PlayerWorld, public ::testing::WithParamInterface<LandingCase> {};

TEST_P(PlayerLanding, HardLandingHalvesHorizontalSpeed) {
    slab(FLOOR, 90, 110, 90, 110);
    Player p = make_player(100.5f, FLOOR + 2.3f, 100.5f);
    p.airborne = 1;
    p.velocity[0] = 0.1f;
    p.velocity[1] = -GetParam().fall;
    player_move(&p, DT, 1);
    EXPECT_EQ(p.airborne, 0);
    EXPECT_EQ(p.velocity[1], 0.0f);
    float expected = 0.1f / (1.0f + DT) * (GetParam().halved ? 0.5f : 1.0f);
    EXPECT_NEAR(p.velocity[0], expected, 1e-6f);
}

// Fall speeds after this step's gravity: 0.213, 0.311, 0.606.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerLanding, ::testing::Values(
    LandingCase{0.2f, false}, LandingCase{0.3f, true}, LandingCase{0.6f, true}));

struct ClimbCase {
    const char* label;
    uint8_t keys;
    float look_y;    // world y of the view direction
    int wall_height; // blocks
    bool climbs;
};
void PrintTo(const ClimbCase& c, std::ostream* out) { *out << c.label; }

class PlayerClimb : public PlayerWorld, public ::testing::WithParamInterface<ClimbCase> {};

TEST_P(PlayerClimb, OneBlockWall) {
    const ClimbCase& c = GetParam();
    slab(FLOOR, 90, 130, 95, 105);
    for(int h = 1; h <= c.wall_height; h++)
        slab(FLOOR + h, 110, 110, 95, 105);
    bool crouch = (c.keys & KEY_CROUCH) != 0;
    Player p = make_player(105.5f, FLOOR + (crouch ? 1.4f : 2.3f), 100.5f, c.keys & KEY_CROUCH);
    settle(&p);
    p.input_keys = c.keys;
    float look_x = std::sqrt(1.0f - c.look_y * c.look_y);
    p.orientation[0] = look_x;
    p.orientation[1] = c.look_y;

    float max_x = p.pos[0];
    bool dipped = false;
    for(int i = 0; i < 400; i++) {
        float before = p.pos[1];
        player_move(&p, DT, 1);
        max_x = std::fmax(max_x, p.pos[0]);
        if(p.pos[1] > before + 0.9f) // the step-up itself
            dipped = std::fabs(p.eye[1] - (p.pos[1] - 1.0f)) < 1e-4f;
    }
    if(c.climbs) {
        EXPECT_GT(max_x, 111.5f) << c.label;
        EXPECT_TRUE(dipped) << c.label;
    } else {
        EXPECT_LT(max_x, 109.56f) << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerClimb, ::testing::Values(
    ClimbCase{"walking", KEY_FORWARD, 0.0f, 1, true},
    ClimbCase{"sneaking", KEY_FORWARD | KEY_SNEAK, 0.0f, 1, true},
    ClimbCase{"looking a little down", KEY_FORWARD, -0.4f, 1, true},
    ClimbCase{"sprinting", KEY_FORWARD | KEY_SPRINT, 0.0f, 1, false},
    ClimbCase{"crouching", KEY_FORWARD | KEY_CROUCH, 0.0f, 1, false},
    ClimbCase{"looking down", KEY_FORWARD, -0.6f, 1, false},
    ClimbCase{"two blocks high", KEY_FORWARD, 0.0f, 2, false}));

// The step-up itself halves the horizontal speed and lifts the body a block.
TEST_F(PlayerWorld, StepUpHalvesTheSpeed) {
    slab(FLOOR, 90, 130, 95, 105);
    slab(FLOOR + 1, 110, 110, 95, 105);
    Player p = make_player(109.5f, FLOOR + 2.3f, 100.5f);
    settle(&p);
    float ground = p.pos[1];
    p.velocity[0] = 0.2f;
    player_move(&p, DT, 1);
    EXPECT_NEAR(p.pos[1], ground + 1.0f, 1e-4f);
    EXPECT_NEAR(p.velocity[0], 0.1f / (1.0f + 4.0f * DT), 1e-6f);
    EXPECT_GT(p.pos[0], 109.5f);
}

struct WaterCase {
    int floor_y;      // map y of the solid layer under the player
    uint8_t wade;
    float friction;   // divisor of horizontal speed per step on the ground
};

class PlayerWater : public PlayerWorld, public ::testing::WithParamInterface<WaterCase> {};

TEST_P(PlayerWater, WadeInTheBottomLayer) {
    const WaterCase& c = GetParam();
    slab(c.floor_y, 95, 105, 95, 105);
    Player p = make_player(100.5f, c.floor_y + 4.0f, 100.5f);
    settle(&p);
    EXPECT_EQ(p.wade, c.wade);
    p.velocity[0] = 0.2f;
    player_move(&p, DT, 1);
    EXPECT_NEAR(p.velocity[0], 0.2f / c.friction, 1e-6f);
}

// The bottom layer is never tested: a player there stands 1.25 above y = 0.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerWater, ::testing::Values(
    WaterCase{0, 1, 1.0f + 6.0f * DT}, WaterCase{1, 0, 1.0f + 4.0f * DT},
    WaterCase{FLOOR, 0, 1.0f + 4.0f * DT}));

struct WalkCase {
    uint8_t keys;
    float vx, vz; // world velocity after one step, in units of dt / (1 + 4 dt)
};

class PlayerWalk : public PlayerWorld, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(PlayerWalk, KeysAccelerateAlongAndAcrossTheView) {
    slab(FLOOR, 90, 110, 90, 110);
    Player p = make_player(100.5f, FLOOR + 2.3f, 100.5f);
    settle(&p);
    p.orientation[0] = 0.0f;
    p.orientation[2] = 1.0f; // looking along world +z
    p.input_keys = GetParam().keys;
    player_move(&p, DT, 1);
    float unit = DT / (1.0f + 4.0f * DT);
    EXPECT_NEAR(p.velocity[0], GetParam().vx * unit, 1e-7f);
    EXPECT_NEAR(p.velocity[2], GetParam().vz * unit, 1e-7f);
}

const float D = 0.70710677f;
INSTANTIATE_TEST_SUITE_P(Cases, PlayerWalk, ::testing::Values(
    WalkCase{KEY_FORWARD, 0, 1},
    WalkCase{KEY_LEFT, 1, 0},
    WalkCase{KEY_FORWARD | KEY_LEFT, D, D},
    WalkCase{KEY_BACKWARD | KEY_RIGHT, -D, -D},
    WalkCase{KEY_FORWARD | KEY_BACKWARD, 0, 1},          // forward wins, not diagonal
    WalkCase{KEY_FORWARD | KEY_SPRINT, 0, 1.3f},
    WalkCase{KEY_FORWARD | KEY_CROUCH, 0, 0.3f},
    WalkCase{KEY_FORWARD | KEY_SNEAK | KEY_SPRINT, 0, 0.5f}));

struct SpeedCase {
    const char* label;
    uint8_t keys, buttons, tool, airborne;
    float factor;   // of dt
    float friction; // divisor of horizontal speed
};
void PrintTo(const SpeedCase& c, std::ostream* out) { *out << c.label; }

class PlayerSpeed : public PlayerWorld, public ::testing::WithParamInterface<SpeedCase> {};

// One step forward along world +z: the speed factor of the player's state,
// then the friction of the ground or the air.
TEST_P(PlayerSpeed, FactorOfTheState) {
    const SpeedCase& c = GetParam();
    slab(FLOOR, 90, 110, 90, 110);
    Player p = make_player(100.5f, c.airborne ? FLOOR + 30.0f : FLOOR + 2.3f, 100.5f);
    if(!c.airborne)
        settle(&p);
    p.airborne = c.airborne;
    p.orientation[0] = 0.0f;
    p.orientation[2] = 1.0f;
    p.input_keys = c.keys;
    p.input_buttons = c.buttons;
    p.held_item = c.tool;
    player_move(&p, DT, 1);
    EXPECT_NEAR(p.velocity[2], c.factor * DT / c.friction, 1e-7f) << c.label;
    EXPECT_EQ(p.velocity[0], 0.0f) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerSpeed, ::testing::Values(
    SpeedCase{"aiming the gun", KEY_FORWARD, BUTTON_SECONDARY, TOOL_GUN, 0, 0.5f, 1.0f + 4.0f * DT},
    SpeedCase{"aiming while sprinting", KEY_FORWARD | KEY_SPRINT, BUTTON_SECONDARY, TOOL_GUN, 0, 0.5f,
              1.0f + 4.0f * DT},
    SpeedCase{"firing the gun", KEY_FORWARD, BUTTON_PRIMARY, TOOL_GUN, 0, 1.0f, 1.0f + 4.0f * DT},
    SpeedCase{"digging with the spade", KEY_FORWARD, BUTTON_SECONDARY, TOOL_SPADE, 0, 1.0f, 1.0f + 4.0f * DT},
    SpeedCase{"crouching while aiming", KEY_FORWARD | KEY_CROUCH, BUTTON_SECONDARY, TOOL_GUN, 0, 0.3f,
              1.0f + 4.0f * DT},
    SpeedCase{"in the air", KEY_FORWARD, 0, TOOL_GUN, 1, 0.1f, 1.0f + DT},
    SpeedCase{"sprinting in the air", KEY_FORWARD | KEY_SPRINT, 0, TOOL_GUN, 1, 0.1f, 1.0f + DT}));

// Rising, the head is tested: under a ceiling right above it the player
// cannot leave the ground.
TEST_F(PlayerWorld, JumpUnderALowCeilingStaysDown) {
    slab(FLOOR, 90, 110, 90, 110);
    slab(FLOOR + 3, 90, 110, 90, 110);
    Player p = make_player(100.5f, FLOOR + 2.3f, 100.5f);
    settle(&p);
    float ground = p.pos[1];
    p.jump = 1;
    player_move(&p, DT, 1);
    EXPECT_EQ(p.velocity[1], 0.0f); // stopped by the head test at once
    for(int i = 0; i < 30; i++) {
        player_move(&p, DT, 1);
        ASSERT_LT(p.pos[1], ground + 0.01f) << "step " << i;
    }
    EXPECT_EQ(p.airborne, 0);
}

TEST_F(PlayerWorld, StraightDownViewWalksWithoutStrafing) {
    slab(FLOOR, 90, 110, 90, 110);
    Player p = make_player(100.5f, FLOOR + 2.3f, 100.5f);
    settle(&p);
    p.input_keys = KEY_LEFT;
    p.orientation[0] = 0.0f;
    p.orientation[1] = -1.0f;
    player_move(&p, DT, 1);
    EXPECT_EQ(p.velocity[0], 0.0f);
    EXPECT_EQ(p.velocity[2], 0.0f);
    EXPECT_FALSE(std::isnan(p.pos[0]));
}

TEST_F(PlayerWorld, DeadBodyBouncesAndComesToRest) {
    slab(FLOOR, 95, 105, 95, 105);
    Player p = make_player(100.5f, FLOOR + 3.0f, 100.5f);
    p.alive = 0;
    p.velocity[0] = 0.05f;
    bool bounced = false;
    for(int i = 0; i < 600; i++) {
        float vy = p.velocity[1];
        float y = p.pos[1];
        player_move(&p, DT, 1);
        if(!bounced && p.velocity[1] > 0.0f) {
            bounced = true;
            EXPECT_NEAR(p.velocity[1], -0.36f * (vy - DT), 1e-6f);
            EXPECT_NEAR(p.velocity[0], 0.05f * 0.36f, 1e-7f);
            EXPECT_EQ(p.pos[1], y); // bounces in place
        }
        ASSERT_GE(p.pos[1], FLOOR + 1.0f);
    }
    EXPECT_TRUE(bounced);
    EXPECT_LT(p.pos[1], FLOOR + 1.2f);
    EXPECT_LT(std::fabs(p.velocity[1]), 0.05f);
}

struct StandUpCase {
    const char* label;
    uint8_t airborne;
    float height; // world y above the floor layer
    bool ceiling; // a block at floor + 3
    int result;
    float rise;
};
void PrintTo(const StandUpCase& c, std::ostream* out) { *out << c.label; }

class PlayerStandUp : public PlayerWorld, public ::testing::WithParamInterface<StandUpCase> {};

TEST_P(PlayerStandUp, Uncrouch) {
    const StandUpCase& c = GetParam();
    slab(FLOOR, 95, 105, 95, 105);
    if(c.ceiling)
        slab(FLOOR + 3, 95, 105, 95, 105);
    Player p = make_player(100.5f, FLOOR + c.height, 100.5f, KEY_CROUCH);
    if(!c.airborne)
        settle(&p);
    p.airborne = c.airborne;
    float y = p.pos[1];
    EXPECT_EQ(player_uncrouch(&p), c.result) << c.label;
    EXPECT_NEAR(p.pos[1], y + c.rise, 1e-5f) << c.label;
    EXPECT_NEAR(p.eye[1], y + c.rise, 1e-5f) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerStandUp, ::testing::Values(
    StandUpCase{"on the ground", 0, 1.4f, false, 1, 0.9f},
    StandUpCase{"under a ceiling", 0, 1.4f, true, 0, 0.0f},
    StandUpCase{"in the air, room below", 1, 5.0f, false, 1, 0.0f},
    StandUpCase{"in the air near the ground", 1, 1.5f, false, 1, 0.9f},
    StandUpCase{"in the air, no room", 1, 1.5f, true, 0, 0.0f}));

// Standing up needs the block 1.35 above the crouched reference point free
// (its block is the one that point lies in, counted from the top down).
TEST_F(PlayerWorld, StandingUpNeedsRoomAboveTheHead) {
    const struct {
        int ceiling; // map y above the floor
        int result;
    } cases[] = {{4, 0}, {5, 1}};
    for(const auto& c : cases) {
        slab(FLOOR, 95, 105, 95, 105);
        slab(FLOOR + c.ceiling, 95, 105, 95, 105);
        Player p = make_player(100.5f, FLOOR + 1.8f, 100.5f, KEY_CROUCH);
        EXPECT_EQ(player_uncrouch(&p), c.result) << c.ceiling;
        EXPECT_FLOAT_EQ(p.pos[1], FLOOR + 1.8f + (c.result ? 0.9f : 0.0f)) << c.ceiling;
        for(size_t i : touched)
            map_colors[i] = MAP_AIR;
        touched.clear();
    }
}

struct SpectateCase {
    uint8_t local_team, connected, team;
    int expected;
};

class PlayerSpectate : public PlayerWorld, public ::testing::WithParamInterface<SpectateCase> {};

TEST_P(PlayerSpectate, WhomTheCameraMayShow) {
    players[4].team = GetParam().local_team;
    players[9].connected = GetParam().connected;
    players[9].team = GetParam().team;
    EXPECT_EQ(player_can_spectate(&players[9], 4), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerSpectate, ::testing::Values(
    SpectateCase{TEAM_SPECTATOR, 1, TEAM_1, 1}, SpectateCase{TEAM_SPECTATOR, 1, TEAM_2, 1},
    SpectateCase{TEAM_SPECTATOR, 1, TEAM_SPECTATOR, 0}, SpectateCase{TEAM_1, 1, TEAM_1, 1},
    SpectateCase{TEAM_1, 1, TEAM_2, 0}, SpectateCase{TEAM_2, 1, TEAM_SPECTATOR, 0},
    SpectateCase{TEAM_SPECTATOR, 0, TEAM_1, 0}));

TEST(PlayerParts, FlagsToHitTypeHeadFirst) {
    struct { int bits, type; float height; } cases[] = {
        {0, -1, 0.0f},
        {HIT_BIT_TORSO, HITTYPE_TORSO, 0.0f},
        {HIT_BIT_HEAD | HIT_BIT_TORSO, HITTYPE_HEAD, 1.0f},
        {HIT_BIT_LEGS | HIT_BIT_ARMS, HITTYPE_LEGS, -1.0f},
        {HIT_BIT_ARMS, HITTYPE_ARMS, 0.25f},
        {HIT_BIT_TORSO | HIT_BIT_ARMS, HITTYPE_TORSO, 0.0f},
    };
    for(const auto& c : cases) {
        EXPECT_EQ(hit_part_from_flags(c.bits), c.type) << c.bits;
        EXPECT_EQ(hit_part_height((unsigned)hit_part_from_flags(c.bits)), c.height) << c.bits;
    }
}

TEST(PlayerParts, EyeHeight) {
    Player p = {};
    EXPECT_FLOAT_EQ(player_eye_height(&p), 1.1f);
    p.input_keys = KEY_CROUCH;
    EXPECT_FLOAT_EQ(player_eye_height(&p), 1.05f);
}

// A real frustum from the camera, so the update's visibility test passes.
static void look_from_camera() {
    float dx, dy, dz;
    camera_direction(&dx, &dy, &dz);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(70.0f, 4.0f / 3.0f, 0.1f, 320.0f);
    matrix_select(matrix_view);
    matrix_identity();
    matrix_lookAt(camera_x, camera_y, camera_z, camera_x + dx, camera_y + dy, camera_z + dz, 0, 1, 0);
    matrix_select(matrix_model);
    matrix_identity();
    camera_frustum_extract();
}

// The local player's own eyes at (100, 20, 100.5), level along +x.
void look_along_x_in_first_person() {
    camera_mode = CAMERA_FIRST_PERSON;
    camera_follow = 0;
    camera_x = 100.0f, camera_y = 20.0f, camera_z = 100.5f;
    camera_rot_x = 1.5707964f; // along +x
    camera_rot_y = 1.5707964f; // level
    look_from_camera();
}

TEST_F(PlayerWorld, UpdateMovesSmoothsAndFindsTheViewedPlayer) {
    if(!test_models_ready())
        GTEST_SKIP() << "models not generated";
    Scoped<float> distance(settings.render_distance, 128.0f);
    // The local player looks through his own eyes: nobody gets a name tag,
    // whatever camera an earlier test left behind.
    Scoped<uint8_t> mode(camera_mode, camera_mode);
    look_along_x_in_first_person();

    players[2] = make_player(105.5f, 19.1f, 100.5f); // head on the view ray
    players[2].orientation[0] = 0.0f;
    players[2].orientation[2] = 1.0f;
    players[2].orientation_smooth[0] = 1.0f;
    players[3] = make_player(100.0f, 40.0f, 200.0f); // the local player
    players[3].orientation[2] = 1.0f;
    players[3].spade_use_type = 2;
    players[3].spade_use_time = 5.0f;
    players[3].spade_used = 1;

    player_update(DT, 3);

    EXPECT_EQ(camera_hit_player, 2);
    EXPECT_EQ(camera_hit_part, HITTYPE_HEAD);
    EXPECT_NEAR(camera_hit_distance, std::sqrt(5.5f * 5.5f + 0.81f), 1e-4f);
    // Remote: smoothed at 60 fps weights and stepped (it falls); local: neither.
    EXPECT_NEAR(players[2].orientation_smooth[0], 0.9f, 1e-5f);
    EXPECT_NEAR(players[2].orientation_smooth[2], 0.1f, 1e-5f);
    EXPECT_LT(players[2].pos[1], 19.1f);
    EXPECT_EQ(players[3].orientation_smooth[2], 0.0f);
    EXPECT_EQ(players[3].pos[1], 40.0f);
    // Buttons up: the dig time is forgotten.
    EXPECT_EQ(players[3].spade_used, 0);
    EXPECT_EQ(players[3].spade_use_time, 0.0f);
    EXPECT_EQ(players[3].spade_use_type, 2);

    players[2].pos[1] = 30.0f; // off the ray
    players[2].eye[1] = 30.0f;
    player_update(DT, 3);
    EXPECT_EQ(camera_hit_part, -1);
    EXPECT_EQ(camera_hit_distance, 1024.0f);
}

// Players are drawn and hit-tested up to two blocks beyond the render
// distance (horizontally), not further.
TEST_F(PlayerWorld, UpdateSeesPlayersTwoBlocksBeyondTheRenderDistance) {
    if(!test_models_ready())
        GTEST_SKIP() << "models not generated";
    Scoped<float> distance(settings.render_distance, 128.0f);
    Scoped<uint8_t> mode(camera_mode, camera_mode);
    look_along_x_in_first_person();
    players[3] = make_player(100.0f, 40.0f, 200.0f); // the local player
    const struct {
        float distance;
        bool seen;
    } cases[] = {{129.5f, true}, {131.5f, false}};
    for(const auto& c : cases) {
        players[2] = make_player(100.0f + c.distance, 19.1f, 100.5f); // head on the view ray
        player_update(DT, 3);
        EXPECT_EQ(camera_hit_part, c.seen ? HITTYPE_HEAD : -1) << c.distance;
        if(c.seen) {
            EXPECT_EQ(camera_hit_player, 2);
            EXPECT_NEAR(camera_hit_distance, std::sqrt(c.distance * c.distance + 0.81f), 1e-2f);
        }
    }
}

} // namespace
