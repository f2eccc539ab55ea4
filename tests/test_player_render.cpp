// test_player_render.cpp -- body-part ray bits, view offsets and spade angles, and rendered scenes
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera.h"
#include "font.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "player_render.h"
#include "test_gl.h"
#include "test_support.h"
#include "weapon.h"
#include "window.h"

namespace {

// The fixtures hold the clock at 0 (ClockPin), so times are given relative
// to 0.
Player make_player(int team, float x, float eye_y, float z, bool crouch) {
    Player p{};
    p.connected = 1;
    p.alive = 1;
    p.team = (uint8_t)team;
    p.held_item = TOOL_GUN;
    p.input_keys = crouch ? KEY_CROUCH : 0;
    p.eye[0] = p.pos[0] = x;
    p.eye[1] = p.pos[1] = eye_y;
    p.eye[2] = p.pos[2] = z;
    p.orientation[2] = p.orientation_smooth[2] = 1.0f; // facing +z
    p.item_use_time = p.item_disabled_time = -10.0f;
    p.walk_phase_time = -10.0f;
    p.spade_use_time = -10.0f;
    return p;
}

struct CameraState {
    uint8_t mode;
    int follow, follow_id;
    uint8_t local;
};
CameraState camera_save() { return {camera_mode, camera_follow, camera_follow_id, local_player_id}; }
void camera_restore(const CameraState& s) {
    camera_mode = s.mode, camera_follow = s.follow, camera_follow_id = s.follow_id, local_player_id = s.local;
}

// ---- ray test against the body parts, no drawing

class PlayerHit : public ::testing::Test {
protected:
    void SetUp() override {
        if(!test_models_ready())
            GTEST_SKIP() << "models not generated";
        saved_ = camera_save();
        camera_mode = CAMERA_FREE_FLIGHT;
        camera_follow = 0;
        local_player_id = 0;
        matrix_select(matrix_model);
        matrix_identity();
    }
    void TearDown() override {
        if(test_models_ready())
            camera_restore(saved_);
    }
    CameraState saved_{};
};

// Standing remote player facing +z with eye at (100, 40, 100): anchor (model
// top of the torso) at y 40.85, head above it, arms reaching forward.
TEST_F(PlayerHit, EachPartAloneAndHeadWithTorso) {
    const int id = 5;
    Player p = make_player(0, 100, 40, 100, false);
    const float a = 40.85f;
    struct {
        const char* name;
        Ray ray;
        int bits;
    } cases[] = {
        {"head", {{95, a + 0.4f, 100}, {1, 0, 0}}, HIT_BIT_HEAD},
        {"torso", {{95, a - 0.8f, 100}, {1, 0, 0}}, HIT_BIT_TORSO},
        {"arms", {{95, a - 0.3f, 100.8f}, {1, 0, 0}}, HIT_BIT_ARMS},
        {"legs", {{95, a - 2.0f, 100}, {1, 0, 0}}, HIT_BIT_LEGS},
        {"one leg from the front", {{100.25f, a - 2.0f, 95}, {0, 0, 1}}, HIT_BIT_LEGS},
        {"between the legs", {{100, a - 2.0f, 95}, {0, 0, 1}}, 0},
        {"head and torso from above", {{100, a + 5, 99.9f}, {0, -1, 0}}, HIT_BIT_HEAD | HIT_BIT_TORSO},
        {"over the head", {{95, a + 1.0f, 100}, {1, 0, 0}}, 0},
    };
    for(const auto& c : cases) {
        EXPECT_EQ(player_render(&p, id, &c.ray, 0), c.bits) << c.name;
    }
    EXPECT_EQ(hit_part_from_flags(HIT_BIT_HEAD | HIT_BIT_TORSO), HITTYPE_HEAD);
}

TEST_F(PlayerHit, CrouchedTorsoSitsLower) {
    Player p = make_player(1, 100, 40, 100, true);
    Ray shins = {{95, 38.3f, 100}, {1, 0, 0}};       // standing legs reach 2.25 below eye
    Ray back = {{95, 40.5f, 99.6f}, {1, 0, 0}};       // the bent torso reaches further back
    EXPECT_EQ(player_render(&p, 5, &shins, 0), 0);    // crouched feet end 1.35 below eye
    EXPECT_EQ(player_render(&p, 5, &back, 0), HIT_BIT_TORSO);
    p.input_keys = 0;
    EXPECT_EQ(player_render(&p, 5, &shins, 0), HIT_BIT_LEGS);
    EXPECT_EQ(player_render(&p, 5, &back, 0), 0);
}

TEST_F(PlayerHit, FollowsTheViewDirection) {
    Player p = make_player(0, 100, 40, 100, false);
    p.orientation[0] = p.orientation_smooth[0] = 1.0f;
    p.orientation[2] = p.orientation_smooth[2] = 0.0f;
    Ray arms = {{100.8f, 40.55f, 95}, {0, 0, 1}}; // the arms now reach along +x
    EXPECT_EQ(player_render(&p, 5, &arms, 0), HIT_BIT_ARMS);
}

TEST_F(PlayerHit, NothingWithoutRayForBodiesOrInFirstPerson) {
    Player p = make_player(0, 100, 40, 100, false);
    Ray torso = {{95, 40.05f, 100}, {1, 0, 0}};
    EXPECT_EQ(player_render(&p, 5, nullptr, 0), 0);
    EXPECT_EQ(player_render(&p, 5, &torso, 0), HIT_BIT_TORSO);
    p.alive = 0;
    EXPECT_EQ(player_render(&p, 5, &torso, 0), 0);
    p.alive = 1;
    camera_mode = CAMERA_FIRST_PERSON;
    EXPECT_EQ(player_render(&p, 0, &torso, 0), 0); // the local player, seen from inside
    camera_mode = CAMERA_ORBIT;
    camera_follow = 1;
    camera_follow_id = 5;
    EXPECT_EQ(player_render(&p, 5, &torso, 0), 0);
}

// ---- animation values

class PlayerWalkSwing : public ::testing::Test {
protected:
    ClockPin clock_;
};

TEST_F(PlayerWalkSwing, StillPlayerDoesNotSwing) {
    Player p = make_player(0, 0, 0, 0, false);
    for(float phase_time : {-0.5f, -0.25f, 0.0f}) {
        p.walk_phase_time = phase_time;
        float x, z;
        player_walk_swing(&p, &x, &z);
        EXPECT_EQ(x, 0.0f);
        EXPECT_EQ(z, 0.0f);
    }
}

TEST_F(PlayerWalkSwing, ForwardRunSwingsFourFortyFivePerSpeed) {
    Player p = make_player(0, 0, 0, 0, false);
    p.velocity[2] = 0.25f;
    struct { float phase_time; int walk_phase; float about_x; } cases[] = {
        {-0.5f, 1, 45.0f}, {-0.5f, 0, -45.0f}, {-0.25f, 1, 0.0f}, {0.0f, 1, -45.0f},
        {-100.0f, 1, 45.0f}, // a stale phase stays at the end of its swing
    };
    for(const auto& c : cases) {
        p.walk_phase_time = c.phase_time;
        p.walk_phase = (uint8_t)c.walk_phase;
        float x, z;
        player_walk_swing(&p, &x, &z);
        EXPECT_NEAR(x, c.about_x, 1e-4) << c.phase_time << " " << c.walk_phase;
        EXPECT_NEAR(z, 0.0f, 1e-4);
    }
    // Facing exactly along z, sideways speed still swings about z.
    p.velocity[2] = 0.0f;
    p.velocity[0] = -0.25f;
    p.walk_phase_time = -0.5f;
    float x, z;
    player_walk_swing(&p, &x, &z);
    EXPECT_NEAR(x, 0.0f, 1e-4);
    EXPECT_NEAR(z, 45.0f, 1e-4);
}

class PlayerLocal : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = camera_save();
        saved_player_ = players[0];
        local_player_id = 0;
        camera_mode = CAMERA_FIRST_PERSON;
        players[0] = make_player(0, 0, 0, 0, false);
    }
    void TearDown() override {
        camera_restore(saved_);
        players[0] = saved_player_;
        local_last_shot_time = 0;
        local_ammo = 0;
    }
    CameraState saved_{};
    Player saved_player_{};
    ClockPin clock_;
};

TEST_F(PlayerLocal, SpadeAnglesByAction) {
    Player* p = &players[0];
    struct { int type; float t; int buttons; int mode; float x, y; } cases[] = {
        {1, 0.1f, 1, CAMERA_FIRST_PERSON, 45.0f, 0.0f},      // swing: (1 - 0.5) * 90
        {1, 0.3f, 1, CAMERA_FIRST_PERSON, 0.0f, 0.0f},       // swing over
        {2, 0.2f, 2, CAMERA_FIRST_PERSON, 30.0f, -11.25f},   // dig, going down
        {2, 0.5f, 2, CAMERA_FIRST_PERSON, 60.0f, -22.5f},    // held
        {2, 0.85f, 2, CAMERA_FIRST_PERSON, 30.0f, -14.0625f}, // coming back
        {2, 0.2f, 2, CAMERA_ORBIT, 12.0f, 0.0f},             // seen from outside: rocking at 0.5
        {1, 0.1f, 1, CAMERA_ORBIT, 30.0f, 0.0f},             // rocking at 2.5
        {1, 0.1f, 0, CAMERA_ORBIT, 0.0f, 0.0f},              // no button, no rocking
    };
    for(const auto& c : cases) {
        camera_mode = (uint8_t)c.mode;
        p->spade_use_type = (uint8_t)c.type;
        p->spade_use_time = -c.t;
        p->input_buttons = (uint8_t)c.buttons;
        player_spade_angles(p);
        EXPECT_NEAR(spade_angle_x, c.x, 1e-3) << c.type << " at " << c.t;
        EXPECT_NEAR(spade_angle_y, c.y, 1e-3) << c.type << " at " << c.t;
    }
}

TEST_F(PlayerLocal, ViewOffsetKickDigAndGrenade) {
    Player* p = &players[0];
    float out[3];
    // Rifle shot a quarter of the fire delay ago, with rounds left.
    float delay = weapon_fire_delay(WEAPON_RIFLE);
    local_last_shot_time = -0.25f * delay;
    local_ammo = 5;
    player_view_offset(p, out);
    EXPECT_NEAR(out[2], -weapon_view_kick(WEAPON_RIFLE) * 0.75f, 1e-4);
    local_ammo = 0;
    player_view_offset(p, out);
    EXPECT_EQ(out[2], 0.0f);

    p->held_item = TOOL_SPADE;
    p->spade_use_type = 2;
    p->spade_use_time = -0.55f;
    player_view_offset(p, out);
    EXPECT_NEAR(out[2], 0.4f, 1e-4);
    p->spade_use_time = -0.85f;
    player_view_offset(p, out);
    EXPECT_NEAR(out[2], 0.4f, 1e-4);

    p->held_item = TOOL_GRENADE;
    p->input_buttons = BUTTON_PRIMARY;
    p->primary_down_time = -1.0f;
    player_view_offset(p, out);
    EXPECT_NEAR(out[0], -1.3f, 1e-4);
    EXPECT_NEAR(out[1], 1.3f, 1e-4);

    p->item_use_time = -0.2f; // still rising after a switch
    player_view_offset(p, out);
    EXPECT_EQ(out[0], 0.0f);
    camera_mode = CAMERA_ORBIT;
    p->item_use_time = -10.0f;
    player_view_offset(p, out);
    EXPECT_EQ(out[0], 0.0f);
}

// ---- rendered scenes in a hidden window, written as PNGs when
// GRELMARK_SCREENSHOT_DIR names a folder

constexpr int W = 320, H = 240;

class PlayerScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        window_ = test_gl_window(W, H);
        if(!window_)
            return;
        glx_version();
        map_init();
    }
    static void TearDownTestSuite() {
        if(!window_)
            return;
        kv6_rebuild_all();
        font_reset(); // its textures belong to this window
        glfwDestroyWindow(window_);
        window_ = nullptr;
    }
    void SetUp() override {
        if(!window_ || !test_models_ready())
            GTEST_SKIP() << "no display or no models";
        saved_settings_ = settings;
        saved_camera_ = camera_save();
        memcpy(saved_teams_, teams, sizeof saved_teams_);
        saved_gamemode_ = gamemode;
        saved_mode_data_ = gamemode_data;
        memcpy(saved_fog_, fog_color, sizeof saved_fog_);
        fog_color_reset(); // the sky colour the frames are cleared to
        test_map_empty();  // the players stand in open air, lit by the sun
        local_ammo = 0;    // no shot of one's own kicks the view back
        local_last_shot_time = 0.0f;
        local_reloading = 0;
        settings.xres = W, settings.yres = H;
        settings.multisamples = 0;
        settings.voxlap_models = 0;
        settings.render_distance = 128.0f;
        kv6_rebuild_all();
        teams[0] = {"Blue", 40, 80, 230};
        teams[1] = {"Green", 40, 170, 40};
        camera_mode = CAMERA_ORBIT; // nobody is seen in first person or gets a tag
        camera_follow = 0;
        local_player_id = 0;
        gamemode = GAMEMODE_TC;
    }
    void TearDown() override {
        if(!window_ || !test_models_ready())
            return;
        kv6_rebuild_all();
        settings = saved_settings_;
        camera_restore(saved_camera_);
        memcpy(teams, saved_teams_, sizeof saved_teams_);
        gamemode = saved_gamemode_;
        gamemode_data = saved_mode_data_;
        memcpy(fog_color, saved_fog_, sizeof saved_fog_);
    }

    // The frame's matrices and light for a camera at eye looking at target.
    void begin(const float eye[3], const float target[3], float floor_y) {
        camera_x = eye[0], camera_y = eye[1], camera_z = eye[2];
        glViewport(0, 0, W, H);
        // The program's start-up state: back faces culled, counter-clockwise front.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        glEnable(GL_DEPTH_TEST);
        glDepthRange(0, 1);
        glClearColor(0.5f, 0.9098f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        matrix_select(matrix_projection);
        matrix_identity();
        matrix_perspective(70.0f, (float)W / H, 0.1f, 320.0f);
        matrix_upload_p();
        matrix_select(matrix_view);
        matrix_identity();
        matrix_lookAt(eye[0], eye[1], eye[2], target[0], target[1], target[2], 0, 1, 0);
        matrix_select(matrix_model);
        matrix_identity();
        matrix_upload();
        const float light[4] = {0.0f, -1.0f, 1.0f, 0.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        // A flat floor with a chequer, so that feet can be seen touching it.
        glBegin(GL_QUADS);
        for(int x = 240; x < 272; x++)
            for(int z = 240; z < 272; z++) {
                float g = ((x + z) & 1) ? 0.45f : 0.55f;
                glColor3f(g, g * 0.9f, g * 0.7f);
                glVertex3f((float)x, floor_y, (float)z);
                glVertex3f((float)x, floor_y, z + 1.0f);
                glVertex3f(x + 1.0f, floor_y, z + 1.0f);
                glVertex3f(x + 1.0f, floor_y, (float)z);
            }
        glEnd();
    }

    // The frame, top row first.
    static std::vector<unsigned char> capture() {
        std::vector<unsigned char> bottom_first((size_t)W * H * 4), image((size_t)W * H * 4);
        glFinish();
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, bottom_first.data());
        for(int y = 0; y < H; y++)
            memcpy(&image[(size_t)y * W * 4], &bottom_first[(size_t)(H - 1 - y) * W * 4], (size_t)W * 4);
        return image;
    }
    // Reads the frame and writes it when asked to.
    std::vector<unsigned char> finish(const char* name) {
        std::vector<unsigned char> image = capture();
        const char* dir = getenv("GRELMARK_SCREENSHOT_DIR");
        if(dir) {
            std::string path = std::string(dir) + "/" + name;
            EXPECT_EQ(lodepng_encode32_file(path.c_str(), image.data(), W, H), 0u) << path;
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << name;
        return image;
    }

    // Pixels whose colour leans clearly towards the team colour.
    static int team_pixels(const std::vector<unsigned char>& image, int team, int x0 = 0, int x1 = W) {
        int n = 0;
        for(int y = 0; y < H; y++)
            for(int x = x0; x < x1; x++) {
                const unsigned char* p = &image[((size_t)y * W + x) * 4];
                if(team == 0 ? (p[2] > p[0] + 40 && p[2] > p[1] + 20 && p[2] < 200)
                             : (p[1] > p[0] + 40 && p[1] > p[2] + 40))
                    n++;
            }
        return n;
    }
    // Pixels that differ from the empty scene.
    static int figure_pixels(const std::vector<unsigned char>& image, const std::vector<unsigned char>& empty,
                             int x0 = 0, int x1 = W, int y0 = 0, int y1 = H) {
        int n = 0;
        for(int y = y0; y < y1; y++)
            for(int x = x0; x < x1; x++) {
                size_t i = ((size_t)y * W + x) * 4;
                if(memcmp(&image[i], &empty[i], 3) != 0)
                    n++;
            }
        return n;
    }

    void draw(Player* p, int id) {
        player_render(p, id, nullptr, 1);
        matrix_upload();
    }

    static GLFWwindow* window_;
    Settings saved_settings_;
    CameraState saved_camera_{};
    Team saved_teams_[2];
    uint8_t saved_gamemode_ = 0;
    GamemodeData saved_mode_data_{};
    float saved_fog_[4] = {};
    ClockPin clock_; // tests pinning it elsewhere have it let go at the end
};
GLFWwindow* PlayerScene::window_ = nullptr;

// Floor at y 30: standing eyes 2.25 above it, crouched ones 1.35.
std::vector<Player> lineup() {
    std::vector<Player> row;
    row.push_back(make_player(0, 256, 32.25f, 250, false));
    row.push_back(make_player(0, 256, 31.35f, 252.5f, true));
    row.push_back(make_player(1, 256, 32.25f, 255, false));
    row.push_back(make_player(1, 256, 31.35f, 257.5f, true));
    row[1].weapon = WEAPON_SMG;
    row[2].held_item = TOOL_SPADE;
    row[3].held_item = TOOL_BLOCK;
    row[3].block_color[0] = 220, row[3].block_color[1] = 30, row[3].block_color[2] = 30;
    return row;
}

TEST_F(PlayerScene, StandingAndCrouchedOfBothTeamsFromTheSide) {
    std::vector<Player> row = lineup();
    const float eye[3] = {249.0f, 31.0f, 253.75f}, target[3] = {256.0f, 31.0f, 253.75f};
    begin(eye, target, 30.0f);
    for(size_t i = 0; i < row.size(); i++)
        draw(&row[i], 10 + (int)i);
    std::vector<unsigned char> image = finish("players_side.png");
    // +z is to the right: the first team stands on the left, the second on the right.
    EXPECT_GT(team_pixels(image, 0, 0, W / 2), 300);
    EXPECT_GT(team_pixels(image, 1, W / 2, W), 300);
    EXPECT_LT(team_pixels(image, 0, W / 2 + 20, W), 20);
}

TEST_F(PlayerScene, RunnersSwingTheirLegsAndCarryTheIntel) {
    // Both run forward at the end of a walk phase; the first carries the
    // second team's intel, the second (crouched) the first team's.
    ClockPin clock(0.0f);
    std::vector<Player> row = lineup();
    row.resize(2);
    for(Player& p : row) {
        p.velocity[2] = 0.2f;
        p.walk_phase = 1;
        p.walk_phase_time = -0.5f;
    }
    gamemode = GAMEMODE_CTF;
    memset(&gamemode_data, 0, sizeof gamemode_data);
    gamemode_data.ctf.intel_flags = 3;
    gamemode_data.ctf.team_1_intel.carrier = 11;
    gamemode_data.ctf.team_2_intel.carrier = 10;
    // From the side and a little behind.
    const float eye[3] = {250.0f, 32.0f, 247.0f}, target[3] = {256.0f, 31.0f, 251.0f};
    auto scene = [&](const char* name) {
        begin(eye, target, 30.0f);
        draw(&row[0], 10);
        draw(&row[1], 11);
        return finish(name);
    };
    begin(eye, target, 30.0f);
    std::vector<unsigned char> empty = capture();
    std::vector<unsigned char> image = scene("players_run_intel.png");
    EXPECT_GT(team_pixels(image, 0), 300);
    EXPECT_GT(figure_pixels(image, empty), 3000);
    // The second team's intel on the first runner's back is the only thing
    // of the second team's colour.
    EXPECT_GT(team_pixels(image, 1), 40);

    // Without the intel: no second-team colour, and both intels are gone.
    gamemode = GAMEMODE_TC;
    std::vector<unsigned char> bare = scene("players_run.png");
    EXPECT_LT(team_pixels(bare, 1), 5);
    EXPECT_GT(figure_pixels(image, bare), 150);
    gamemode = GAMEMODE_CTF;
    gamemode_data.ctf.team_2_intel.carrier = 200; // only the second runner carries
    std::vector<unsigned char> one = scene("players_run_one_intel.png");
    EXPECT_LT(team_pixels(one, 1), 5);
    EXPECT_GT(figure_pixels(one, bare), 50);
    gamemode_data.ctf.team_2_intel.carrier = 10;

    // Half-way through the phase the legs pass each other (no swing): the
    // legs, in the lower half of the view, are drawn elsewhere.
    for(Player& p : row)
        p.walk_phase_time = -0.25f;
    std::vector<unsigned char> mid = scene("players_run_midstride.png");
    EXPECT_GT(figure_pixels(image, mid, 0, W, H / 2, H), 150);
    // Standing still the legs do not swing whatever the phase.
    for(Player& p : row)
        p.velocity[2] = 0.0f;
    std::vector<unsigned char> still = scene("players_still.png");
    EXPECT_EQ(figure_pixels(still, mid, 0, W, H / 2, H), 0);
}

TEST_F(PlayerScene, DeadBodiesOnTheGroundAndAfloat) {
    Player ground = make_player(0, 254.5f, 30.0f, 254, false);
    Player water = make_player(1, 257.5f, 1.0f, 254, false);
    ground.alive = water.alive = 0;
    ground.orientation_smooth[0] = 1.0f;
    ground.orientation_smooth[2] = 0.5f;
    const float eye[3] = {256.0f, 34.0f, 249.0f}, target[3] = {256.0f, 30.0f, 254.0f};
    const float eye2[3] = {256.0f, 5.0f, 249.0f}, target2[3] = {256.0f, 1.0f, 254.0f};
    // sin(1.5 t) is 0 at t = 0 (sunk by 0.15, level), 1 at t = pi / 3 (up,
    // tilted by 5 degrees) and -1 at t = pi (sunk by 0.3, tilted back).
    const float times[3] = {0.0f, 3.14159265f / 3.0f, 3.14159265f};
    std::vector<unsigned char> on_ground[3], afloat[3], resting[3];
    for(int i = 0; i < 3; i++) {
        window_clock_pin(times[i]);
        begin(eye, target, 30.0f - 0.075f); // the bottom of the body's physics box
        draw(&ground, 10);
        on_ground[i] = finish(i ? "dead_ground_later.png" : "dead_ground.png");
        EXPECT_GT(team_pixels(on_ground[i], 0), 300);

        begin(eye2, target2, 0.9f);
        draw(&water, 11);
        afloat[i] = finish(i ? "dead_water_later.png" : "dead_water.png");
        EXPECT_GT(team_pixels(afloat[i], 1), 300);

        // Falling too fast to float: it lies as on the ground.
        Player sinking = water;
        sinking.velocity[1] = 0.05f;
        begin(eye2, target2, 0.9f);
        draw(&sinking, 11);
        resting[i] = finish("dead_water_sinking.png");
    }
    window_clock_unpin();
    // On the ground it lies still.
    EXPECT_EQ(figure_pixels(on_ground[1], on_ground[0]), 0);
    EXPECT_EQ(figure_pixels(on_ground[2], on_ground[0]), 0);
    EXPECT_EQ(figure_pixels(resting[1], resting[0]), 0);
    // Afloat it bobs and rocks: every moment differs from the others and
    // from the body that lies still.
    EXPECT_GT(figure_pixels(afloat[1], afloat[0]), 50);
    EXPECT_GT(figure_pixels(afloat[2], afloat[0]), 50);
    EXPECT_GT(figure_pixels(afloat[2], afloat[1]), 50);
    for(int i = 0; i < 3; i++)
        EXPECT_GT(figure_pixels(afloat[i], resting[i]), 50) << i;
    // Sunk by 0.15 at t = 0: its highest pixel is lower than the resting one's.
    auto top_row = [](const std::vector<unsigned char>& image) {
        for(int y = 0; y < H; y++)
            for(int x = 0; x < W; x++) {
                const unsigned char* p = &image[((size_t)y * W + x) * 4];
                if(p[1] > p[0] + 40 && p[1] > p[2] + 40)
                    return y;
            }
        return H;
    };
    EXPECT_GT(top_row(afloat[0]), top_row(resting[0]));
}

TEST_F(PlayerScene, SpectatorsSeeNameTagsOverBothTeams) {
    std::vector<Player> row = lineup();
    row[1].team = TEAM_SPECTATOR; // no tag for spectators
    const char* names[] = {"Alice", "Carol", "Bob", "Dave"};
    for(size_t i = 0; i < row.size(); i++)
        strcpy(row[i].name, names[i]);
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(test_run_dir()); // fonts are read at the first bake
    font_init();
    const float eye[3] = {249.0f, 32.5f, 253.75f}, target[3] = {256.0f, 32.5f, 253.75f};
    float saved_rot[2] = {camera_rot_x, camera_rot_y};
    camera_rot_x = camera_rot_y = 1.5707964f; // level, along +x: the tags face this way
    std::vector<unsigned char> images[2];
    for(int tags = 0; tags <= 1; tags++) {
        camera_mode = tags ? CAMERA_FREE_FLIGHT : CAMERA_ORBIT;
        begin(eye, target, 30.0f);
        for(size_t i = 0; i < row.size(); i++)
            draw(&row[i], 10 + (int)i);
        images[tags] = finish(tags ? "name_tags.png" : "name_tags_off.png");
    }
    std::filesystem::current_path(old);
    camera_rot_x = saved_rot[0], camera_rot_y = saved_rot[1];
    // Tags are all that differs: compare the two frames band by band (the
    // players stand at z 250, 252.5, 255, 257.5).
    int x_of[4];
    for(int i = 0; i < 4; i++)
        x_of[i] = (int)(W / 2 + (row[i].pos[2] - 253.75f) / 7.0f / std::tan(35.0f / 180 * 3.1415927f) * H / 2);
    for(int i = 0; i < 4; i++) {
        int changed = figure_pixels(images[1], images[0], std::max(0, x_of[i] - 15), std::min(W, x_of[i] + 15));
        if(row[i].team == TEAM_SPECTATOR)
            EXPECT_EQ(changed, 0) << names[i];
        else
            EXPECT_GT(changed, 20) << names[i];
    }
}

TEST_F(PlayerScene, NameTagsFadeTowardsTheFogWithDistance) {
    Player p = lineup()[0];
    strcpy(p.name, "Alice");
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(test_run_dir()); // fonts are read at the first bake
    font_init();
    const float eye[3] = {249.0f, 32.5f, 250.0f}, target[3] = {256.0f, 32.5f, 250.0f};
    float saved_rot[2] = {camera_rot_x, camera_rot_y};
    camera_rot_x = camera_rot_y = 1.5707964f;
    auto scene = [&](int mode, float render_distance, const char* name) {
        camera_mode = (uint8_t)mode;
        settings.render_distance = render_distance;
        begin(eye, target, 30.0f);
        draw(&p, 10);
        return finish(name);
    };
    std::vector<unsigned char> off = scene(CAMERA_ORBIT, 128.0f, "tag_off.png");
    // 7 blocks away: a tag of nearly the team colour, one half way to the
    // fog colour, and one all fog colour.
    std::vector<unsigned char> near = scene(CAMERA_FREE_FLIGHT, 700.0f, "tag_near.png");
    std::vector<unsigned char> half = scene(CAMERA_FREE_FLIGHT, 14.0f, "tag_half.png");
    std::vector<unsigned char> far = scene(CAMERA_FREE_FLIGHT, 7.0f, "tag_far.png");
    std::filesystem::current_path(old);
    camera_rot_x = saved_rot[0], camera_rot_y = saved_rot[1];
    const float team[3] = {40.0f, 80.0f, 230.0f};
    const float fog[3] = {fog_color[0] * 255.0f, fog_color[1] * 255.0f, fog_color[2] * 255.0f};
    // Mean colour of the tag's pixels (those the tag changes in the near frame).
    auto mean = [&](const std::vector<unsigned char>& image, float out[3]) {
        int n = 0;
        out[0] = out[1] = out[2] = 0.0f;
        for(size_t i = 0; i < off.size(); i += 4) {
            if(memcmp(&near[i], &off[i], 3) == 0)
                continue;
            for(int c = 0; c < 3; c++)
                out[c] += image[i + c];
            n++;
        }
        for(int c = 0; c < 3; c++)
            out[c] /= (float)std::max(n, 1);
        return n;
    };
    float c_near[3], c_half[3], c_far[3];
    ASSERT_GT(mean(near, c_near), 20);
    mean(half, c_half);
    mean(far, c_far);
    for(int c = 0; c < 3; c++) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(c_near[c], team[c] * 0.99f + fog[c] * 0.01f, 12.0f);
        EXPECT_NEAR(c_half[c], team[c] * 0.5f + fog[c] * 0.5f, 12.0f);
        EXPECT_NEAR(c_far[c], fog[c], 12.0f);
    }
}

struct FirstPersonCase {
    const char* file;
    int tool;
    int weapon;
    int buttons;
    float since_switch; // seconds since item_use_time
    bool drawn;
};

TEST_F(PlayerScene, FirstPersonItems) {
    const FirstPersonCase cases[] = {
        {"fp_spade.png", TOOL_SPADE, 0, 0, 10, true},
        {"fp_block.png", TOOL_BLOCK, 0, 0, 10, true},
        {"fp_rifle.png", TOOL_GUN, WEAPON_RIFLE, 0, 10, true},
        {"fp_smg.png", TOOL_GUN, WEAPON_SMG, 0, 10, true},
        {"fp_shotgun.png", TOOL_GUN, WEAPON_SHOTGUN, 0, 10, true},
        {"fp_grenade.png", TOOL_GRENADE, 0, 0, 10, true},
        {"fp_rifle_aiming.png", TOOL_GUN, WEAPON_RIFLE, BUTTON_SECONDARY, 10, false},
        {"fp_rifle_rising.png", TOOL_GUN, WEAPON_RIFLE, 0, 0.35f, true},
    };
    Player saved = players[0];
    camera_mode = CAMERA_FIRST_PERSON;
    for(const FirstPersonCase& c : cases) {
        SCOPED_TRACE(c.file);
        players[0] = make_player(0, 256, 32.25f, 250, false);
        Player* p = &players[0];
        p->held_item = (uint8_t)c.tool;
        p->weapon = (uint8_t)c.weapon;
        p->input_buttons = (uint8_t)c.buttons;
        p->item_use_time = -c.since_switch;
        p->block_color[0] = 230, p->block_color[1] = 200, p->block_color[2] = 40;
        float eye[3] = {256, 32.25f + 1.1f, 250}, target[3] = {256, 32.25f + 1.1f, 260};
        begin(eye, target, 30.0f);
        std::vector<unsigned char> empty = capture();
        // The frame's first-person pass: item always in front, view lowered.
        glDepthRange(0, 0.05);
        matrix_select(matrix_projection);
        matrix_push();
        matrix_translate(0.0f, -0.25f, 0.0f);
        matrix_upload_p();
        matrix_select(matrix_model);
        player_render(p, 0, nullptr, 1);
        matrix_select(matrix_projection);
        matrix_pop();
        matrix_select(matrix_model);
        glDepthRange(0, 1);
        std::vector<unsigned char> image = finish(c.file);
        // The item sits in the lower right quarter.
        int item = figure_pixels(image, empty, W / 2, W, H / 2, H);
        if(c.drawn)
            EXPECT_GT(item, 200);
        else
            EXPECT_EQ(item, 0);
        if(c.tool == TOOL_GUN && c.drawn) {
            // The casing point lies in front of the eye, near the gun.
            float dz = p->casing_pos[2] - eye[2];
            EXPECT_GT(dz, 0.0f);
            EXPECT_LT(dz, 2.0f);
        }
    }
    players[0] = saved;
}

TEST_F(PlayerScene, PointModeCoversWhatCubesCover) {
    std::vector<Player> row = lineup();
    const float eye[3] = {249.0f, 31.0f, 253.75f}, target[3] = {256.0f, 31.0f, 253.75f};
    int covered[2];
    for(int points = 0; points <= 1; points++) {
        settings.voxlap_models = points;
        kv6_rebuild_all();
        begin(eye, target, 30.0f);
        std::vector<unsigned char> empty = capture();
        for(size_t i = 0; i < row.size(); i++)
            draw(&row[i], 10 + (int)i);
        std::vector<unsigned char> image = finish(points ? "players_points.png" : "players_cubes.png");
        covered[points] = figure_pixels(image, empty);
    }
    EXPECT_GT(covered[1], covered[0] * 7 / 10);
    EXPECT_LT(covered[1], covered[0] * 15 / 10);
}

} // namespace
