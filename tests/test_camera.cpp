// test_camera.cpp -- angle clamps, zoom, the block ray, combined hits and the four camera modes
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "camera.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "player.h"
#include "test_support.h"
#include "window.h"

namespace {

// Other suites may leave a whole map in the grid.
void clear_map() {
    // Filling by bytes makes each 32-bit cell 0xFFFFFFFF, which the tests here count on reading as
    // air. The length is the whole grid, x and z 0 to 511 and y 0 to 63, 64 MiB in all.
    std::memset(map_colors, 0xFF, sizeof(uint32_t) * 512 * 512 * 64);
}

// Serves for both angles: as camera_rot_x it turns the view to +x (0 would be +z), as camera_rot_y
// it makes the view level.
const float HALF_PI = 1.5707964f;

// Small worlds written straight into the grid; camera, keys and players back
// to their start values around each test.
class CameraWorld : public ::testing::Test {
protected:
    // Grid indices that solid() has filled. TearDown turns just these back to air, so no block
    // outlives its test; an index listed twice does no harm.
    std::vector<size_t> touched;
    // The local player's state handed to camera_apply, which both reads it (held buttons,
    // ammunition, blocks) and writes it (last_tool).
    CameraLocal local = {};
    ClockPin clock_; // tool switches are timed from 0

    // The records are zeroed before player_init, so a test never depends on whether player_init
    // writes every field. A test that wants another mode, view or player changes it after this has
    // run.
    void SetUp() override {
        map_init();
        clear_map();
        std::memset(players, 0, sizeof players);
        player_init();
        reset_camera();
        std::memset(window_key_state, 0, sizeof window_key_state);
        // While this is set, first person drops keys and buttons. FirstPersonReadsTheKeys sets it
        // to 1, so tests that run after it need the reset here.
        hud_text_mode = 0;
        local = {};
        // Slot 3 is the local player throughout; other ids stand for remote players.
        local.player_id = 3;
        local.ammo = 10;
        local.blocks = 50;
        local.grenades = 3;
        // Stands for "no tool swapped yet"; the rows of CameraTools that expect no swap look for
        // exactly this value.
        local.last_tool = -1;
        // Two tests push points through matrix_vector after camera_apply. With the view matrix
        // selected and started from identity, what they read back is in camera coordinates.
        matrix_select(matrix_view);
        matrix_identity();
    }
    void TearDown() override {
        for(size_t i : touched)
            map_colors[i] = MAP_AIR;
        player_init();
        reset_camera();
        std::memset(window_key_state, 0, sizeof window_key_state);
    }
    // Puts the camera at rest in free flight over the middle of the 512 by 512 map. Called before
    // and after each test, so suites that follow find the same start values.
    static void reset_camera() {
        camera_x = 256.0f, camera_y = 60.0f, camera_z = 256.0f;
        camera_rot_x = 2.04f;
        camera_rot_y = 1.79f;
        camera_mode = CAMERA_FREE_FLIGHT;
        camera_movement_x = camera_movement_y = camera_movement_z = 0.0f;
        camera_distance = 0.0f;
        camera_follow = 0;
        camera_follow_id = 0;
    }
    // Fills one cell with an arbitrary colour that is not air. x runs fastest and y slowest in the
    // index: (100, 10, 100) is 100 + 512 * (100 + 512 * 10) = 2672740. Nothing checks the range,
    // so x and z must stay within 0 to 511 and y within 0 to 63.
    void solid(int x, int y, int z) {
        size_t i = (size_t)x + 512u * ((size_t)z + 512u * (size_t)y);
        map_colors[i] = 0x203040;
        touched.push_back(i);
    }
    // Both ends of each range are included: 90 to 110 twice gives 21 * 21 = 441 blocks. Equal x0
    // and x1 give a single row, which callers stack over y to build a wall.
    void slab(int y, int x0, int x1, int z0, int z1) {
        for(int x = x0; x <= x1; x++)
            for(int z = z0; z <= z1; z++)
                solid(x, y, z);
    }
    static void look_along_x() {
        camera_rot_x = HALF_PI;
        camera_rot_y = HALF_PI;
    }
    // A living, connected player whose eye is at (x, y, z).
    static Player* place(int id, float x, float y, float z, uint8_t team = TEAM_1) {
        Player* p = &players[id];
        // Has to come before the assignments below, which lay the test's values over the reset
        // ones.
        player_reset(p);
        p->connected = 1;
        p->alive = 1;
        p->team = team;
        // Position and eye start out equal. A test that moves a player for a hit later on sets
        // both again, as HitSkipsPlayersOutsideTheCone does.
        p->pos[0] = p->eye[0] = x;
        p->pos[1] = p->eye[1] = y;
        p->pos[2] = p->eye[2] = z;
        p->orientation[0] = 1.0f;
        p->orientation_smooth[0] = 1.0f;
        // The pinned clock reads 0, so these times lie ten seconds back. For item_disabled_time,
        // -10 also marks "not stamped": a test that then finds 0 knows camera_apply wrote it.
        p->last_climb_time = -10.0f;
        p->item_disabled_time = -10.0f;
        return p;
    }
};

struct ClampCase {
    float rot_x, rot_y, want_x, want_y;
};

// Needs no map or players, so it does without the CameraWorld fixture; it only writes the two
// camera angles, which CameraWorld sets anew for its own tests.
class CameraClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(CameraClamp, OneCorrectionEachWay) {
    camera_rot_x = GetParam().rot_x;
    camera_rot_y = GetParam().rot_y;
    camera_clamp_angles();
    EXPECT_NEAR(camera_rot_x, GetParam().want_x, 1e-5f);
    EXPECT_NEAR(camera_rot_y, GetParam().want_y, 1e-6f);
}

// camera_rot_y is held between 0.005 and 3.14. camera_rot_x is shifted by one turn of 6.283 at
// most once: -0.5 becomes 5.783 and 7.0 becomes 0.717, but 13.0 only comes down to 6.717, still
// above a turn. Exactly 6.283 stays as it is.
INSTANTIATE_TEST_SUITE_P(Cases, CameraClamp, ::testing::Values(
    ClampCase{1.0f, 0.0f, 1.0f, 0.005f}, ClampCase{1.0f, 3.2f, 1.0f, 3.14f},
    ClampCase{-0.5f, 1.0f, 5.783f, 1.0f}, ClampCase{7.0f, 1.0f, 0.717f, 1.0f},
    ClampCase{13.0f, 1.0f, 6.717f, 1.0f}, ClampCase{6.283f, 1.57f, 6.283f, 1.57f}));

struct FovCase {
    const char* label;
    uint8_t mode;
    int follow;
    uint8_t held, buttons, keys, alive;
    bool zoomed;
};
// gtest finds this overload by the argument's type and prints the label for a parameter; without
// it, it would dump the bytes of the struct. The other case types have one for the same reason.
void PrintTo(const FovCase& c, std::ostream* out) { *out << c.label; }

// CameraWorld already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class CameraFov : public CameraWorld, public ::testing::WithParamInterface<FovCase> {};

TEST_P(CameraFov, ZoomWhileAiming) {
    const FovCase& c = GetParam();
    camera_mode = c.mode;
    camera_follow = c.follow;
    camera_follow_id = 7;
    // The local player and the one followed get the same state, so a row tells whether aiming
    // counts in that mode, not whose aim was read.
    for(int id : {3, 7}) {
        Player* p = place(id, 100, 20, 100);
        p->held_item = c.held;
        p->input_buttons = c.buttons;
        p->input_keys = c.keys;
        p->alive = c.alive;
    }
    // 47.1457 is 70 * 2 * atan(0.5 * tan(35 degrees)) with the arc tangent in radians: 0.3368 * 2
    // * 70. The result is a factor on the setting, not the angle of a halved view.
    EXPECT_NEAR(camera_current_fov(3), c.zoomed ? 47.1457f : 70.0f, 1e-3f) << c.label;
}

// The rows from "sprinting" to "free flight unfollowed" each change one field of the first row, so
// each shows one condition that stops the zoom. The last shows that the overview does not zoom
// even while following.
INSTANTIATE_TEST_SUITE_P(Cases, CameraFov, ::testing::Values(
    FovCase{"aiming", CAMERA_FIRST_PERSON, 0, TOOL_GUN, BUTTON_SECONDARY, 0, 1, true},
    FovCase{"followed player aiming", CAMERA_ORBIT, 1, TOOL_GUN, BUTTON_SECONDARY, 0, 1, true},
    FovCase{"sprinting", CAMERA_FIRST_PERSON, 0, TOOL_GUN, BUTTON_SECONDARY, KEY_SPRINT, 1, false},
    FovCase{"not aiming", CAMERA_FIRST_PERSON, 0, TOOL_GUN, BUTTON_PRIMARY, 0, 1, false},
    FovCase{"block held", CAMERA_FIRST_PERSON, 0, TOOL_BLOCK, BUTTON_SECONDARY, 0, 1, false},
    FovCase{"dead", CAMERA_FIRST_PERSON, 0, TOOL_GUN, BUTTON_SECONDARY, 0, 0, false},
    FovCase{"free flight unfollowed", CAMERA_FREE_FLIGHT, 0, TOOL_GUN, BUTTON_SECONDARY, 0, 1, false},
    FovCase{"overview", CAMERA_OVERVIEW, 1, TOOL_GUN, BUTTON_SECONDARY, 0, 1, false}));

// The player's field of view sets the world's projection, narrowed by the
// same rule while aiming.
TEST_F(CameraWorld, FieldOfViewFollowsTheSetting) {
    Scoped<int> fov(settings.fov, settings.fov);
    camera_mode = CAMERA_FIRST_PERSON;
    Player* p = place(3, 100, 20, 100);
    p->held_item = TOOL_GUN;
    p->alive = 1;
    p->input_buttons = 0;
    p->input_keys = 0;
    settings.fov = 90;
    EXPECT_NEAR(camera_current_fov(3), 90.0f, 1e-4f);
    p->input_buttons = BUTTON_SECONDARY;
    // For 90 the tangent of the half angle is about 1 and atan(0.5) is 0.4636, so the expected
    // value is 90 * 0.9273 = 83.45. The factor depends on the setting: at 70 it is only 0.6735.
    EXPECT_NEAR(camera_current_fov(3), 90.0f * 2.0f * std::atan(0.5f * std::tan(90.0f / 180.0f * 3.1415f * 0.5f)),
                1e-3f);
    EXPECT_LT(camera_current_fov(3), 90.0f);
}

// What block means depends on the type. For CAMERA_RAY_PLACE it is the free cell in front of the
// surface, for CAMERA_RAY_HIT the solid cell, with prev as the free cell passed just before it.
// Straight down onto the floor at y 10 these are 11, and 10 with prev 11.
struct RayCase {
    const char* label;
    int type;
    float o[3], d[3];
    bool found;
    int block[3];
    int prev[3]; // checked for CAMERA_RAY_HIT only
};
void PrintTo(const RayCase& c, std::ostream* out) { *out << c.label; }

class CameraRay : public CameraWorld, public ::testing::WithParamInterface<RayCase> {};

TEST_P(CameraRay, Blocks) {
    const RayCase& c = GetParam();
    slab(10, 90, 110, 90, 110); // floor
    solid(200, 30, 100);        // 99.5 blocks east of the origins at x 100.5
    solid(240, 35, 100);        // 139.5 east: past the ray's end
    solid(150, 40, 150);        // a block to start inside
    const CameraBlock* b = camera_raycast(c.type, c.o[0], c.o[1], c.o[2], c.d[0], c.d[1], c.d[2]);
    ASSERT_EQ(b != nullptr, c.found) << c.label;
    // When no hit is expected and none came, the assertion above passes with a null pointer, so
    // the body must end before the fields are read.
    if(!b)
        return;
    EXPECT_EQ(b->x, c.block[0]) << c.label;
    EXPECT_EQ(b->y, c.block[1]) << c.label;
    EXPECT_EQ(b->z, c.block[2]) << c.label;
    if(c.type == CAMERA_RAY_HIT) {
        EXPECT_EQ(b->prev_x, c.prev[0]) << c.label;
        EXPECT_EQ(b->prev_y, c.prev[1]) << c.label;
        EXPECT_EQ(b->prev_z, c.prev[2]) << c.label;
    }
}

// One over the square root of two: S along one axis and -S along another make a direction of
// length 1 at 45 degrees.
const float S = 0.70710677f;
INSTANTIATE_TEST_SUITE_P(Cases, CameraRay, ::testing::Values(
    RayCase{"down, placement", CAMERA_RAY_PLACE, {100.5f, 20.5f, 100.5f}, {0, -1, 0}, true, {100, 11, 100}, {}},
    RayCase{"down, hit", CAMERA_RAY_HIT, {100.5f, 20.5f, 100.5f}, {0, -1, 0}, true, {100, 10, 100}, {100, 11, 100}},
    RayCase{"diagonal onto the floor", CAMERA_RAY_HIT, {100.3f, 15.5f, 100.5f}, {S, -S, 0}, true,
            {104, 10, 100}, {104, 11, 100}},
    RayCase{"far block within reach", CAMERA_RAY_HIT, {100.5f, 30.5f, 100.5f}, {1, 0, 0}, true,
            {200, 30, 100}, {199, 30, 100}},
    RayCase{"block past the end", CAMERA_RAY_HIT, {100.5f, 35.5f, 100.5f}, {1, 0, 0}, false, {}, {}},
    RayCase{"up into the sky", CAMERA_RAY_HIT, {100.5f, 20.5f, 100.5f}, {0, 1, 0}, false, {}, {}},
    RayCase{"down through the bottom", CAMERA_RAY_HIT, {300.5f, 5.5f, 300.5f}, {0, -1, 0}, false, {}, {}},
    RayCase{"out of the map side", CAMERA_RAY_HIT, {505.5f, 30.5f, 100.5f}, {1, 0, 0}, false, {}, {}},
    RayCase{"origin outside", CAMERA_RAY_HIT, {-5.0f, 10.5f, 100.5f}, {1, 0, 0}, false, {}, {}},
    RayCase{"origin far away", CAMERA_RAY_HIT, {3e9f, 10.5f, 100.5f}, {-1, 0, 0}, false, {}, {}},
    RayCase{"end in the start block", CAMERA_RAY_HIT, {100.5f, 20.5f, 100.5f}, {0, 0, 0}, false, {}, {}},
    RayCase{"inside a block", CAMERA_RAY_HIT, {150.5f, 40.5f, 150.5f}, {0, 0, 0}, true, {150, 40, 150},
            {150, 40, 150}},
    RayCase{"placement from inside a block", CAMERA_RAY_PLACE, {150.5f, 40.5f, 150.5f}, {0, 0, 0}, false,
            {}, {}}));

TEST_F(CameraWorld, RaycastViewFollowsTheAngles) {
    slab(10, 90, 110, 90, 110);
    camera_x = 100.5f, camera_y = 20.5f, camera_z = 100.5f;
    camera_rot_y = 3.14f; // nearly straight down
    // The view is 0.0016 radians off the vertical, a drift of about 0.015 over the 9.5 blocks down
    // to the floor, so the ray stays well within the slab.
    const CameraBlock* b = camera_raycast_view(CAMERA_RAY_HIT);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->y, 10);
}

TEST_F(CameraWorld, HitBlockRangeIsHorizontal) {
    slab(10, 90, 110, 90, 110);
    CameraHit hit;
    // The floor's surface is 9.5 below the origin, yet a range of 4 finds it, because height does
    // not count towards the range.
    camera_hit(&hit, -1, 100.5f, 20.5f, 100.5f, 0, -1, 0, 4.0f);
    ASSERT_EQ(hit.type, CAMERA_HIT_BLOCK);
    EXPECT_EQ(hit.x, 100.0f);
    EXPECT_EQ(hit.y, 10.0f);
    EXPECT_EQ(hit.prev_y, 11);
    // The distance is squared, does include height, and runs to the block's lowest corner (100,
    // 10, 100): 0.5, 10.5 and 0.5 along the axes give 110.75.
    EXPECT_FLOAT_EQ(hit.distance, 0.25f + 10.5f * 10.5f + 0.25f);

    // Lands in block (102, 10, 100): 1.5 east and 0.5 north of the origin.
    camera_hit(&hit, -1, 100.5f, 13.2f, 100.5f, S, -S, 0, 1.5f);
    // The range is measured to the corner of the block as well: sqrt(1.5 * 1.5 + 0.5 * 0.5) =
    // 1.58, so 1.5 falls short and 1.6 below reaches it.
    EXPECT_EQ(hit.type, CAMERA_HIT_NONE);
    EXPECT_EQ(hit.distance, CAMERA_NO_HIT_DISTANCE);
    camera_hit(&hit, -1, 100.5f, 13.2f, 100.5f, S, -S, 0, 1.6f);
    EXPECT_EQ(hit.type, CAMERA_HIT_BLOCK);
    EXPECT_EQ(hit.x, 102.0f);
}

struct HitCase {
    const char* label;
    float target_x; // eye x of player 5; the wall is at x 110
    int exclude;
    int mask;
    uint8_t type;
};
void PrintTo(const HitCase& c, std::ostream* out) { *out << c.label; }

// Puts a player's head and a wall on one ray and checks which of the two camera_hit_masked
// reports.
class CameraCombinedHit : public CameraWorld, public ::testing::WithParamInterface<HitCase> {};

TEST_P(CameraCombinedHit, NearerOfBlockAndPlayer) {
    // A player can only be hit through the player models, so without them the test is skipped
    // rather than failed.
    if(!test_models_ready())
        GTEST_SKIP() << "models not generated";
    const HitCase& c = GetParam();
    for(int y = 11; y <= 25; y++)
        slab(y, 110, 110, 95, 105);
    // The ray runs at y 20.5, through the stand-in head 0.85 above the eye.
    place(5, c.target_x, 19.6f, 100.5f);
    CameraHit hit;
    // An exclude of -1 leaves no player out, and a mask of 255 lets each body part count.
    camera_hit_masked(&hit, c.exclude, 100.5f, 20.5f, 100.5f, 1, 0, 0, 128.0f, c.mask);
    ASSERT_EQ(hit.type, c.type) << c.label;
    if(c.type == CAMERA_HIT_PLAYER) {
        EXPECT_EQ(hit.player, 5) << c.label;
        EXPECT_EQ(hit.parts, HIT_BIT_HEAD) << c.label;
        // Like a block's, a player's distance is squared, but it runs to a point 1.0 above the
        // eye: for the target at 105.5 that is 5 * 5 + 0.1 * 0.1 = 25.01.
        float dx = c.target_x - 100.5f, dy = 19.6f - 20.5f + 1.0f; // head shows 1.0 above
        EXPECT_NEAR(hit.distance, dx * dx + dy * dy, 1e-3f) << c.label;
        // For a player the hit position is the player's own x, not the point where the ray enters
        // the head; for the wall it is the block's corner.
        EXPECT_EQ(hit.x, c.target_x) << c.label;
    } else {
        EXPECT_EQ(hit.x, 110.0f) << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraCombinedHit, ::testing::Values(
    HitCase{"player before the wall", 105.5f, -1, 255, CAMERA_HIT_PLAYER},
    HitCase{"player behind the wall", 115.5f, -1, 255, CAMERA_HIT_BLOCK},
    HitCase{"player excluded", 105.5f, 5, 255, CAMERA_HIT_BLOCK},
    HitCase{"head masked out", 105.5f, -1, 255 & ~HIT_BIT_HEAD, CAMERA_HIT_BLOCK}));

TEST_F(CameraWorld, HitSkipsPlayersOutsideTheCone) {
    if(!test_models_ready())
        GTEST_SKIP() << "models not generated";
    // Head on the ray, but the body's reference point lies 61 degrees below it.
    place(6, 101.0f, 19.6f, 100.5f);
    CameraHit hit;
    camera_hit(&hit, -1, 100.5f, 20.5f, 100.5f, 1, 0, 0, 128.0f);
    EXPECT_EQ(hit.type, CAMERA_HIT_NONE);
    // Seen from the ray's start the reference point was 0.5 ahead and 0.9 down, atan(0.9 / 0.5) =
    // 61 degrees; now it is 2.0 ahead, atan(0.9 / 2.0) = 24. The test places the cone's edge
    // between the two without fixing it.
    players[6].pos[0] = players[6].eye[0] = 102.5f; // 24 degrees
    camera_hit(&hit, -1, 100.5f, 20.5f, 100.5f, 1, 0, 0, 128.0f);
    ASSERT_EQ(hit.type, CAMERA_HIT_PLAYER);
    EXPECT_EQ(hit.player, 6);
}

TEST_F(CameraWorld, HitFromPlayerExcludesItselfAndUsesItsView) {
    if(!test_models_ready())
        GTEST_SKIP() << "models not generated";
    for(int y = 11; y <= 25; y++)
        slab(y, 110, 110, 95, 105);
    // Remote shooter 5 looks along its orientation (+x) from 1.1 above its eye.
    place(5, 100.5f, 19.4f, 100.5f);
    place(6, 105.5f, 19.6f, 100.5f);
    CameraHit hit;
    // The last argument is the local player's id. Shooter 5 differs from it, so its own
    // orientation gives the direction.
    camera_hit_fromplayer(&hit, 5, 128.0f, 3);
    ASSERT_EQ(hit.type, CAMERA_HIT_PLAYER);
    EXPECT_EQ(hit.player, 6);
    // A player who is not connected cannot be hit, so the same shot now goes on to the wall.
    players[6].connected = 0;
    camera_hit_fromplayer(&hit, 5, 128.0f, 3);
    EXPECT_EQ(hit.type, CAMERA_HIT_BLOCK);

    // The local player looks along the camera angles, not its orientation.
    players[6].connected = 1;
    Player* me = place(3, 100.5f, 19.4f, 100.5f);
    // Turned away from the target on purpose: only a shot along the camera angles can meet player
    // 6. Player 5 still stands on the shooter's spot, but its reference point is straight below
    // the ray's start, 90 degrees off the ray.
    me->orientation[0] = -1.0f;
    look_along_x();
    camera_hit_fromplayer(&hit, 3, 128.0f, 3);
    ASSERT_EQ(hit.type, CAMERA_HIT_PLAYER);
    EXPECT_EQ(hit.player, 6);
}

TEST_F(CameraWorld, OverviewLooksStraightDown) {
    camera_mode = CAMERA_OVERVIEW;
    // Set beforehand so that the zero found below shows the overview clears the velocity.
    camera_velocity[0] = 3.0f;
    camera_apply(0.1f, &local);
    EXPECT_EQ(camera_x, 256.0f);
    EXPECT_EQ(camera_y, 79.0f);
    EXPECT_EQ(camera_z, 256.0f);
    EXPECT_EQ(camera_velocity[0], 0.0f);
    float v[4] = {256.0f, 0.0f, 256.0f, 1.0f};
    matrix_vector(v); // the ground under the camera is 79 ahead
    EXPECT_NEAR(v[0], 0.0f, 1e-4f);
    EXPECT_NEAR(v[1], 0.0f, 1e-4f);
    // The camera looks along its own -z, so a point 79 blocks ahead has depth -79.
    EXPECT_NEAR(v[2], -79.0f, 1e-4f);
}

struct DriftCase {
    float movement;
    float after; // one 0.1 s frame without keys
};

class CameraDrift : public CameraWorld, public ::testing::WithParamInterface<DriftCase> {};

// The position moves by the movement after damping, not before: 0.6 becomes 0.3296 and the camera
// ends at x 100.3296. At 1.5 or -2.0 nothing is damped. z carries the opposite sign to cover a
// second axis in the same frame.
TEST_P(CameraDrift, FreeFlightKeepsOrDampsMovement) {
    camera_x = 100.0f;
    camera_movement_x = GetParam().movement;
    camera_movement_z = -GetParam().movement;
    camera_apply(0.1f, &local);
    EXPECT_NEAR(camera_movement_x, GetParam().after, 1e-5f);
    EXPECT_NEAR(camera_movement_z, -GetParam().after, 1e-5f);
    EXPECT_NEAR(camera_x, 100.0f + GetParam().after, 1e-4f);
    EXPECT_EQ(camera_velocity[0], camera_movement_x);
}

// 0.0025^0.1 = 0.54928
INSTANTIATE_TEST_SUITE_P(Cases, CameraDrift, ::testing::Values(
    DriftCase{0.6f, 0.6f * 0.549280f}, DriftCase{-0.9f, -0.9f * 0.549280f}, DriftCase{1.5f, 1.5f},
    DriftCase{-2.0f, -2.0f}));

TEST_F(CameraWorld, FreeFlightKeysMoveAtCameraSpeed) {
    look_along_x();
    window_key_state[BINDING_MOVE_FORWARD] = 1;
    window_key_state[BINDING_JUMP] = 1;
    float x = camera_x, y = camera_y;
    camera_apply(0.01f, &local);
    // Forward and up, normalised; below one block per frame it is damped too.
    float step = 32.0f * 0.01f * S * std::pow(0.0025f, 0.01f);
    // The frame's 0.32 blocks are shared as 0.2263 on each axis, then damped by 0.0025^0.01 =
    // 0.9419 to 0.2131. Without normalising, each axis would get the full 0.32.
    EXPECT_NEAR(camera_x - x, step, 1e-4f);
    EXPECT_NEAR(camera_y - y, step, 1e-4f);
}

// Each key of free flight alone and in the pairs where one wins, looking
// along +x: forward, backward, left (-z here), right, up, down. One 0.1 s
// frame at 32 blocks per second moves 3.2 blocks along the wanted direction.
TEST_F(CameraWorld, FreeFlightKeysPickTheDirection) {
    // Even the diagonal share, 2.26, is above one block per frame, so no damping blurs the
    // expected values. A shorter frame would bring it in.
    const float F = 3.2f, D = 3.2f * S; // straight and diagonal
    struct Case {
        const char* label;
        std::vector<int> keys;
        float mx, my, mz;
    } cases[] = {
        {"forward", {BINDING_MOVE_FORWARD}, F, 0, 0},
        {"backward", {BINDING_MOVE_BACKWARD}, -F, 0, 0},
        {"forward wins over backward", {BINDING_MOVE_FORWARD, BINDING_MOVE_BACKWARD}, F, 0, 0},
        {"left", {BINDING_MOVE_LEFT}, 0, 0, -F},
        {"right", {BINDING_MOVE_RIGHT}, 0, 0, F},
        {"left wins over right", {BINDING_MOVE_LEFT, BINDING_MOVE_RIGHT}, 0, 0, -F},
        {"up", {BINDING_JUMP}, 0, F, 0},
        {"down", {BINDING_CROUCH}, 0, -F, 0},
        {"up wins over down", {BINDING_JUMP, BINDING_CROUCH}, 0, F, 0},
        {"forward and left, normalised", {BINDING_MOVE_FORWARD, BINDING_MOVE_LEFT}, D, 0, -D},
        {"backward and down", {BINDING_MOVE_BACKWARD, BINDING_CROUCH}, -D, -D, 0},
        {"sneak and sprint move nothing", {BINDING_SNEAK, BINDING_SPRINT}, 0, 0, 0},
    };
    for(const Case& c : cases) {
        std::memset(window_key_state, 0, sizeof window_key_state);
        for(int k : c.keys)
            window_key_state[k] = 1;
        look_along_x();
        camera_x = 256.0f, camera_y = 40.0f, camera_z = 256.0f;
        // Movement carries over between frames and 3.2 would not be damped, so without this each
        // case would start with the one before it.
        camera_movement_x = camera_movement_y = camera_movement_z = 0.0f;
        camera_apply(0.1f, &local);
        const float want[3] = {c.mx, c.my, c.mz};
        const float moved[3] = {camera_x - 256.0f, camera_y - 40.0f, camera_z - 256.0f};
        const float movement[3] = {camera_movement_x, camera_movement_y, camera_movement_z};
        for(int i = 0; i < 3; i++) {
            EXPECT_NEAR(movement[i], want[i], 0.01f) << c.label << " axis " << i;
            EXPECT_NEAR(moved[i], want[i], 0.01f) << c.label << " axis " << i;
            EXPECT_EQ(camera_velocity[i], movement[i]) << c.label << " axis " << i;
        }
    }
}

// Without keys a movement below one block per frame dies away on every
// axis by 0.0025^dt; one of a block or more carries on; the velocity is the
// movement of the frame.
TEST_F(CameraWorld, FreeFlightDampsEachAxisBelowOneBlock) {
    const float K = std::pow(0.0025f, 0.1f);
    // Rows with two sizes of movement show that each axis is judged alone, by its absolute value.
    // The limit itself is kept: 1.0 and -1.0 stay whole, while -0.99 is damped.
    struct Case {
        float m[3];
        float after[3];
    } cases[] = {
        {{0.6f, 0.0f, 0.0f}, {0.6f * K, 0.0f, 0.0f}},
        {{0.0f, 0.6f, 0.0f}, {0.0f, 0.6f * K, 0.0f}},
        {{0.0f, -0.99f, 0.0f}, {0.0f, -0.99f * K, 0.0f}},
        {{0.0f, 0.0f, 0.6f}, {0.0f, 0.0f, 0.6f * K}},
        {{1.0f, -1.0f, 0.3f}, {1.0f, -1.0f, 0.3f * K}},
        {{-0.5f, 2.5f, -1.5f}, {-0.5f * K, 2.5f, -1.5f}},
    };
    for(const Case& c : cases) {
        camera_x = 256.0f, camera_y = 40.0f, camera_z = 256.0f;
        camera_movement_x = c.m[0], camera_movement_y = c.m[1], camera_movement_z = c.m[2];
        camera_apply(0.1f, &local);
        const float movement[3] = {camera_movement_x, camera_movement_y, camera_movement_z};
        const float moved[3] = {camera_x - 256.0f, camera_y - 40.0f, camera_z - 256.0f};
        for(int i = 0; i < 3; i++) {
            EXPECT_NEAR(movement[i], c.after[i], 1e-5f) << c.m[0] << " " << c.m[1] << " axis " << i;
            EXPECT_NEAR(moved[i], c.after[i], 1e-4f) << c.m[0] << " " << c.m[1] << " axis " << i;
            EXPECT_EQ(camera_velocity[i], movement[i]) << c.m[0] << " " << c.m[1] << " axis " << i;
        }
    }
}

TEST_F(CameraWorld, FreeFlightStopsAtBlocksAndEdges) {
    solid(101, 20, 100);
    // A stop flag says that the movement along that axis must be zero after the frame. At the east
    // edge 511.8 + 0.5 * 0.942 = 512.27 would leave the map, so x stops; above the top, at y 70
    // and rising, nothing stops the camera.
    struct { float x, y, z, mx, my, mz; bool stop_x, stop_y, stop_z; } cases[] = {
        {100.5f, 20.5f, 100.5f, 0.5f, 0, 0, true, false, false},  // into the block
        {100.5f, 22.5f, 100.5f, 0.5f, 0, 0, false, false, false}, // above it
        {511.8f, 30.0f, 100.0f, 0.5f, 0, 0, true, false, false},  // east edge
        {100.0f, 0.2f, 100.0f, 0, -0.5f, 0, false, true, false},  // bottom
        {100.0f, 30.0f, 0.2f, 0, 0, -0.5f, false, false, true},   // north edge
        {100.0f, 70.0f, 100.0f, 0, 1.5f, 0, false, false, false}, // no ceiling
        {0.2f, 30.0f, 100.0f, -0.5f, 0, 0, true, false, false},   // west edge
        {100.0f, 30.0f, 511.8f, 0, 0, 0.5f, false, false, true},  // south edge
        {101.5f, 22.5f, 100.5f, 0, -1.5f, 0, false, true, false}, // down onto the block
        {101.5f, 20.5f, 98.5f, 0, 0, 1.5f, false, false, true},   // along z into it
    };
    for(const auto& c : cases) {
        camera_x = c.x, camera_y = c.y, camera_z = c.z;
        camera_movement_x = c.mx, camera_movement_y = c.my, camera_movement_z = c.mz;
        // The short frame damps by only 0.942, so a movement of 0.5 cannot fade to zero by itself:
        // a zero means the camera was stopped.
        camera_apply(0.01f, &local);
        // An axis that had no movement to begin with is expected to be zero as well, so the flags
        // matter only for the axis a row moves along.
        EXPECT_EQ(camera_movement_x == 0.0f, c.stop_x || c.mx == 0.0f) << c.x << " " << c.y;
        EXPECT_EQ(camera_movement_y == 0.0f, c.stop_y || c.my == 0.0f) << c.x << " " << c.y;
        EXPECT_EQ(camera_movement_z == 0.0f, c.stop_z || c.mz == 0.0f) << c.x << " " << c.y;
    }
}

TEST_F(CameraWorld, FreeFlightFollowLooksThroughTheFollowedEyes) {
    players[3].connected = 1;
    players[3].team = TEAM_SPECTATOR;
    Player* q = place(7, 120.0f, 30.0f, 140.0f, TEAM_2);
    // The length of 2 is deliberate: the point 10 blocks ahead must still come out at depth -10,
    // so only the direction of the smoothed orientation may count.
    q->orientation_smooth[0] = 0.0f;
    q->orientation_smooth[2] = 2.0f;
    q->velocity[1] = -0.25f;
    camera_follow = 1;
    camera_apply(0.01f, &local);
    // The follow id starts at 0, an unused slot; camera_apply moves it on to the connected, living
    // player.
    EXPECT_EQ(camera_follow_id, 7);
    EXPECT_FLOAT_EQ(camera_x, 120.0f);
    // The camera sits 1.1 above the player's eye height, 30.0 + 1.1.
    EXPECT_FLOAT_EQ(camera_y, 31.1f);
    EXPECT_FLOAT_EQ(camera_z, 140.0f);
    EXPECT_EQ(camera_velocity[1], -0.25f);
    float ahead[4] = {120.0f, 31.1f, 150.0f, 1.0f}; // along +z
    matrix_vector(ahead);
    EXPECT_NEAR(ahead[0], 0.0f, 1e-3f);
    EXPECT_NEAR(ahead[2], -10.0f, 1e-3f);

    q->alive = 0; // a dead follow target leaves free flight as it is
    camera_movement_x = 1.5f;
    camera_apply(0.01f, &local);
    // Free flight goes on from where the followed eyes were, 120 + 1.5; a movement of a block or
    // more is not damped.
    EXPECT_FLOAT_EQ(camera_x, 121.5f);
}

TEST_F(CameraWorld, FollowSearchKeepsTheIdWhenNobodyQualifies) {
    players[3].team = TEAM_1; // local slot not yet in use, so not followable
    place(8, 50, 30, 50, TEAM_2);
    camera_mode = CAMERA_ORBIT;
    camera_follow_id = 8;
    // The local slot is unused and player 8 is on the other team, so the search has nobody to
    // choose. It must still end, and leave the id as it was.
    camera_apply(0.01f, &local);
    EXPECT_EQ(camera_follow_id, 8); // 512 steps bring it back round
}

TEST_F(CameraWorld, OrbitOpensAtEightBlocksPerSecondToFive) {
    players[3].connected = 1;
    players[3].team = TEAM_SPECTATOR;
    place(0, 256.5f, 40.0f, 256.5f);
    look_along_x();
    camera_mode = CAMERA_ORBIT;
    // Each 0.1 s frame adds 0.8. After 4.8 the next step would reach 5.6 and is cut to 5.0, where
    // the distance stays.
    const float expected[] = {0.8f, 1.6f, 2.4f, 3.2f, 4.0f, 4.8f, 5.0f, 5.0f};
    for(float want : expected) {
        camera_apply(0.1f, &local);
        EXPECT_NEAR(camera_distance, want, 1e-4f);
    }
    // The view is along +x, so the camera sits 5 blocks back on that axis. Its height is that of
    // the player, without the 1.1 of the first-person view.
    EXPECT_NEAR(camera_x, 256.5f - 5.0f, 1e-4f);
    EXPECT_NEAR(camera_y, 40.0f, 1e-4f);
}

TEST_F(CameraWorld, OrbitClosesAtOnceBeforeAWall) {
    players[3].connected = 1;
    players[3].team = TEAM_SPECTATOR;
    place(0, 256.5f, 40.5f, 256.5f);
    for(int y = 36; y <= 44; y++)
        slab(y, 253, 253, 252, 260); // 2.5 behind
    look_along_x();
    camera_mode = CAMERA_ORBIT;
    // Starts fully open, so the single frame below must shorten it by 2.8. Opening is limited to
    // 0.8 a frame; closing is not.
    camera_distance = 5.0f;
    camera_apply(0.1f, &local);
    // The wall's near face is at x 254. At 2.2 the probe box, 0.2 to each side, reaches back to
    // 256.5 - 2.4 = 254.1 and is clear; at 2.3 it would touch the face.
    EXPECT_NEAR(camera_distance, 2.2f, 1e-4f);
}

TEST_F(CameraWorld, OrbitGoesInFrontWhenTheHeadIsInABlock) {
    players[3].connected = 1;
    players[3].team = TEAM_SPECTATOR;
    // The extra 0.02 keeps the probe off the block's face at x 257: at 0.7 ahead the box begins at
    // 257.02. From 256.5 it would begin at exactly 257.0, where rounding could decide.
    place(0, 256.52f, 40.5f, 256.5f);
    solid(256, 40, 256);
    look_along_x();
    camera_mode = CAMERA_ORBIT;
    camera_apply(0.1f, &local);
    // The probe box (edge 0.4) is first free 0.7 ahead, so 0.6 in front.
    EXPECT_NEAR(camera_distance, -0.6f, 1e-4f);
    // A negative distance puts the camera on the far side of the head, ahead along the view.
    EXPECT_NEAR(camera_x, 256.52f + 0.6f, 1e-4f);
}

TEST_F(CameraWorld, FirstPersonReadsTheKeys) {
    camera_mode = CAMERA_FIRST_PERSON;
    Player* p = place(3, 100.0f, 20.0f, 100.0f);
    // place() has just set both; clearing them lets the checks below show that first person marks
    // the local player as connected and alive.
    p->connected = p->alive = 0;
    p->velocity[0] = 0.125f;
    // A key left over from an earlier frame that is not held now. It must be gone afterwards, as
    // the bits are built anew from window_key_state.
    p->input_keys = KEY_LEFT;
    window_key_state[BINDING_MOVE_FORWARD] = 1;
    window_key_state[BINDING_SPRINT] = 1;
    window_key_state[BINDING_JUMP] = 1;
    window_key_state[BINDING_SNEAK] = 1;
    local.primary_held = 1;
    camera_apply(1.0f / 60.0f, &local);
    EXPECT_EQ(p->connected, 1);
    EXPECT_EQ(p->alive, 1);
    EXPECT_EQ(p->input_keys, KEY_FORWARD | KEY_SPRINT | KEY_JUMP | KEY_SNEAK);
    EXPECT_EQ(p->jump, 1);
    EXPECT_EQ(p->input_buttons, BUTTON_PRIMARY);
    EXPECT_EQ(p->item_disabled_time, 0.0f); // sprinting stamps it
    EXPECT_FLOAT_EQ(camera_x, 100.0f);
    EXPECT_FLOAT_EQ(camera_y, 21.1f);
    EXPECT_EQ(camera_velocity[0], 0.125f);

    // The jump key is still held. With the flag cleared first, a new jump would show; being
    // airborne must prevent it.
    p->jump = 0;
    p->airborne = 1;
    camera_apply(1.0f / 60.0f, &local);
    EXPECT_EQ(p->jump, 0); // no jump in the air

    // The keys and the primary button are still held at this point, so zeros below mean that text
    // entry overrides them.
    hud_text_mode = 1;
    p->input_buttons = BUTTON_SECONDARY;
    camera_apply(1.0f / 60.0f, &local);
    EXPECT_EQ(p->input_keys, 0);
    EXPECT_EQ(p->input_buttons, 0);
}

TEST_F(CameraWorld, FirstPersonAimBitBelongsToTheMouseWithTheGun) {
    camera_mode = CAMERA_FIRST_PERSON;
    Player* p = place(3, 100.0f, 20.0f, 100.0f);
    // With the gun the aim bit stays as it was, whatever secondary_held says, so the first two
    // rows keep their value from before. With the spade the bit is rewritten from secondary_held
    // each frame, set or cleared.
    struct { uint8_t held, before; int secondary; uint8_t after; } cases[] = {
        {TOOL_GUN, BUTTON_SECONDARY, 0, BUTTON_SECONDARY},
        {TOOL_GUN, 0, 1, 0},
        {TOOL_SPADE, 0, 1, BUTTON_SECONDARY},
        {TOOL_SPADE, BUTTON_SECONDARY, 0, 0},
    };
    for(const auto& c : cases) {
        p->held_item = c.held;
        p->input_buttons = c.before;
        local.secondary_held = c.secondary;
        camera_apply(1.0f / 60.0f, &local);
        EXPECT_EQ(p->input_buttons, c.after) << (int)c.held << " " << c.secondary;
    }
}

TEST_F(CameraWorld, FirstPersonSmoothsTheView) {
    camera_mode = CAMERA_FIRST_PERSON;
    Player* p = place(3, 100.0f, 20.0f, 100.0f);
    p->orientation_smooth[0] = 0.0f;
    look_along_x();
    camera_apply(1.0f / 60.0f, &local);
    // A frame of 1/60 s keeps 0.7 of the old smoothed view and adds 0.3 of the new one: 0 * 0.7 +
    // 1 * 0.3. The orientation is that vector brought back to length 1, hence 1.0 on the next
    // line.
    EXPECT_NEAR(p->orientation_smooth[0], 0.3f, 1e-5f);
    EXPECT_NEAR(p->orientation[0], 1.0f, 1e-5f);
    camera_rot_x = 0.0f; // now along +z
    camera_apply(1.0f / 60.0f, &local);
    // The old x share fades to 0.3 * 0.7 = 0.21 while z gains its first 0.3.
    EXPECT_NEAR(p->orientation_smooth[0], 0.21f, 1e-4f);
    EXPECT_NEAR(p->orientation_smooth[2], 0.3f, 1e-4f);
    float len = std::sqrt(0.21f * 0.21f + 0.09f);
    // The smoothed vector has length 0.3662, so the normalised x is 0.21 / 0.3662 = 0.573.
    EXPECT_NEAR(p->orientation[0], 0.21f / len, 1e-4f);
}

struct StandCase {
    bool ceiling;
    uint8_t keys_after;
    float rise;
};

class CameraStandUp : public CameraWorld, public ::testing::WithParamInterface<StandCase> {};

TEST_P(CameraStandUp, CrouchBitClearsOnlyWhenStandingSucceeds) {
    slab(10, 95, 105, 95, 105);
    // The floor's top is at y 11 and this ceiling's underside at 13, which leaves two blocks of
    // height: enough to crouch, too little to stand.
    if(GetParam().ceiling)
        slab(13, 95, 105, 95, 105);
    camera_mode = CAMERA_FIRST_PERSON;
    Player* p = place(3, 100.5f, 11.36f, 100.5f); // crouched on the floor
    // Crouched since an earlier frame, with the key now released: camera_apply has to try to stand
    // up.
    p->input_keys = KEY_CROUCH;
    camera_apply(1.0f / 60.0f, &local);
    EXPECT_EQ(p->input_keys, GetParam().keys_after);
    // Standing lifts the position by 0.9, from 11.36 to 12.26; under the ceiling neither the
    // height nor the crouch bit changes.
    EXPECT_NEAR(p->pos[1], 11.36f + GetParam().rise, 1e-5f);

    // With the key held the bit is set in both cases, whether the player had stood up or not.
    window_key_state[BINDING_CROUCH] = 1;
    camera_apply(1.0f / 60.0f, &local);
    EXPECT_EQ(p->input_keys, KEY_CROUCH);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraStandUp, ::testing::Values(
    StandCase{false, 0, 0.9f}, StandCase{true, KEY_CROUCH, 0.0f}));

struct ToolCase {
    const char* label;
    uint8_t held;
    int grenades, ammo, blocks;
    uint8_t held_after;
    int last_after; // -1 untouched
};
void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.label; }

class CameraTools : public CameraWorld, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(CameraTools, ExhaustedToolIsSwapped) {
    const ToolCase& c = GetParam();
    camera_mode = CAMERA_FIRST_PERSON;
    Player* p = place(3, 100.0f, 20.0f, 100.0f);
    p->held_item = c.held;
    local.grenades = c.grenades;
    local.ammo = c.ammo;
    // No reserve either, so local.ammo alone decides whether the gun is used up.
    local.ammo_reserve = 0;
    local.blocks = c.blocks;
    camera_apply(1.0f / 60.0f, &local);
    EXPECT_EQ(p->held_item, c.held_after) << c.label;
    EXPECT_EQ(local.last_tool, c.last_after) << c.label;
    // A swap also stamps item_disabled_time with the pinned clock's 0 and raises items_show;
    // without one, the -10 from place() stays.
    bool changed = c.last_after >= 0;
    EXPECT_EQ(p->item_disabled_time, changed ? 0.0f : -10.0f) << c.label;
    EXPECT_EQ(p->items_show, changed ? 1 : 0) << c.label;
}

// Used-up tools give way in the order grenade, gun, block, spade, all within one frame. last_tool
// ends as the last one skipped, not the one first held: with grenades and gun out the player holds
// blocks and last_tool is the gun. The order never turns back: with blocks out the spade comes
// next, though grenades and ammunition are left.
INSTANTIATE_TEST_SUITE_P(Cases, CameraTools, ::testing::Values(
    ToolCase{"grenades out, gun loaded", TOOL_GRENADE, 0, 5, 5, TOOL_GUN, TOOL_GRENADE},
    ToolCase{"grenades and gun out", TOOL_GRENADE, 0, 0, 5, TOOL_BLOCK, TOOL_GUN},
    ToolCase{"all out", TOOL_GRENADE, 0, 0, 0, TOOL_SPADE, TOOL_BLOCK},
    ToolCase{"gun out", TOOL_GUN, 1, 0, 5, TOOL_BLOCK, TOOL_GUN},
    ToolCase{"gun and blocks out", TOOL_GUN, 1, 0, 0, TOOL_SPADE, TOOL_BLOCK},
    ToolCase{"blocks out", TOOL_BLOCK, 1, 1, 0, TOOL_SPADE, TOOL_BLOCK},
    ToolCase{"gun loaded", TOOL_GUN, 0, 1, 0, TOOL_GUN, -1},
    ToolCase{"grenades left", TOOL_GRENADE, 1, 0, 0, TOOL_GRENADE, -1},
    ToolCase{"spade", TOOL_SPADE, 0, 0, 0, TOOL_SPADE, -1}));

} // namespace
