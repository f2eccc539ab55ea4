// test_hud_demo.cpp -- the demo screen as the player meets it: the recording
// player's own view, the overview, free flight's start and leaving.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "camera.h"
#include "gl_helpers.h"
#include "hud.h"
#include "hud_demo.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "player_render.h"
#include "test_gl.h"
#include "test_support.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

namespace {

// The recording player, standing at (256, 20, 256) and looking along +x with
// his rifle.
void place_recording_player() {
    memset(players, 0, sizeof(players));
    local_player_id = 0;
    Player* p = &players[0];
    p->connected = 1;
    p->alive = 1;
    p->team = TEAM_1;
    p->held_item = TOOL_GUN;
    p->weapon = WEAPON_RIFLE;
    p->pos[0] = p->eye[0] = 256.0f;
    p->pos[1] = p->eye[1] = 20.0f;
    p->pos[2] = p->eye[2] = 256.0f;
    p->orientation[0] = p->orientation_smooth[0] = 1.0f;
    p->item_use_time = p->item_disabled_time = -100.0f;
    snprintf(p->name, sizeof(p->name), "Recorder");
}

constexpr int W = 320, H = 240;

class HudDemoView : public ::testing::Test {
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
        glfwDestroyWindow(window_);
        window_ = nullptr;
    }
    void SetUp() override {
        if(!window_ || !test_models_ready())
            GTEST_SKIP() << "no display or no models";
        saved_settings_ = settings;
        settings.xres = W, settings.yres = H;
        settings.multisamples = 0;
        settings.voxlap_models = 0;
        settings.render_distance = 128.0f;
        kv6_rebuild_all();
        test_map_empty();
        local_ammo = 10;
        local_last_shot_time = -100.0f;
        place_recording_player();
    }
    void TearDown() override {
        if(!window_ || !test_models_ready())
            return;
        kv6_rebuild_all();
        settings = saved_settings_;
        camera_mode = CAMERA_FREE_FLIGHT;
        camera_follow = 0;
        memset(players, 0, sizeof(players));
        hud_active = &hud_serverlist;
    }

    // The world's matrices for the recording player's eye, the frame cleared.
    void begin() {
        const Player* p = &players[0];
        float eye = p->eye[1] + player_eye_height(p);
        glViewport(0, 0, W, H);
        glEnable(GL_CULL_FACE);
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
        matrix_lookAt(p->eye[0], eye, p->eye[2], p->eye[0] + 1.0f, eye, p->eye[2], 0, 1, 0);
        matrix_select(matrix_model);
        matrix_identity();
        matrix_upload();
    }
    // The box of the pixels that differ from the sky: x0, y0, x1, y1 (rows
    // from the bottom), and their count.
    static std::vector<int> drawn_box() {
        std::vector<unsigned char> image((size_t)W * H * 4);
        glFinish();
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        int x0 = W, y0 = H, x1 = -1, y1 = -1, count = 0;
        for(int y = 0; y < H; y++)
            for(int x = 0; x < W; x++) {
                const unsigned char* q = &image[((size_t)y * W + x) * 4];
                if(std::abs(q[0] - 128) + std::abs(q[1] - 232) + std::abs(q[2] - 255) < 12)
                    continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                count++;
            }
        return {x0, y0, x1, y1, count};
    }

    static GLFWwindow* window_;
    Settings saved_settings_;
};
GLFWwindow* HudDemoView::window_ = nullptr;

// Through the recording player's eyes the rifle stands where the game showed
// it to him: the same size and place as the live first-person view.
TEST_F(HudDemoView, TheRecordingPlayersGunIsDrawnAsInTheGame) {
    ClockPin clock(100.0f);
    // The game: first person, the view model as the frame draws it.
    camera_mode = CAMERA_FIRST_PERSON;
    camera_follow = 0;
    begin();
    player_render_view_model(&players[0], 0, true);
    std::vector<int> live = drawn_box();
    ASSERT_GT(live[4], 500) << "no gun in the live view";

    // The demo through his eyes: the demo screen's 3-D layer.
    hud_active = &hud_demo;
    hud_demo_view = DEMO_VIEW_OWN;
    camera_mode = CAMERA_FREE_FLIGHT;
    camera_follow = 1;
    camera_follow_id = 0;
    begin();
    hud_demo.render_3d();
    std::vector<int> demo = drawn_box();
    for(int i = 0; i < 4; i++)
        EXPECT_NEAR(demo[i], live[i], 2) << "box edge " << i;
    EXPECT_NEAR(demo[4], live[4], live[4] / 20) << "pixels";
}

// The view model stands lower than the figure's own arms would hold it (the
// projection moved down), and in front of anything in the world.
TEST_F(HudDemoView, TheViewModelIsLoweredAndInFront) {
    ClockPin clock(100.0f);
    camera_mode = CAMERA_FIRST_PERSON;
    camera_follow = 0;
    begin();
    player_render(&players[0], 0, nullptr, 1);
    std::vector<int> arms = drawn_box();
    begin();
    player_render_view_model(&players[0], 0, true);
    std::vector<int> held = drawn_box();
    ASSERT_GT(arms[4], 500);
    // The view is moved down by 0.25 in the eye's units: its near parts the most.
    EXPECT_GT(arms[3] - held[3], 20) << "top edge";
    // A wall right in front of the eye hides the figure's gun, not the view model.
    begin();
    const Player* p = &players[0];
    float eye = p->eye[1] + player_eye_height(p);
    glColor3f(0.1f, 0.1f, 0.1f);
    glDisable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    glVertex3f(p->eye[0] + 0.2f, eye - 5.0f, p->eye[2] - 5.0f);
    glVertex3f(p->eye[0] + 0.2f, eye - 5.0f, p->eye[2] + 5.0f);
    glVertex3f(p->eye[0] + 0.2f, eye + 5.0f, p->eye[2] + 5.0f);
    glVertex3f(p->eye[0] + 0.2f, eye + 5.0f, p->eye[2] - 5.0f);
    glEnd();
    std::vector<unsigned char> wall((size_t)W * H * 4), front((size_t)W * H * 4);
    glFinish();
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, wall.data());
    player_render_view_model(&players[0], 0, true);
    glFinish();
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, front.data());
    int changed = 0;
    for(size_t i = 0; i < wall.size(); i += 4)
        changed += memcmp(&wall[i], &front[i], 3) != 0;
    EXPECT_GT(changed, held[4] / 2);
}

// F1 shows the map from above with the demo's own help, not the game's
// controls card over the logo.
TEST_F(HudDemoView, OverviewShowsTheMapWithoutTheControlsCard) {
    static std::vector<const Texture*> quads;
    quads.clear();
    texture_draw_tap = [](const Texture* t, float, float, float, float) { quads.push_back(t); };
    place_recording_player();
    camera_mode = CAMERA_OVERVIEW;
    hud_selection_menu = 0;
    hud_exit_question = 0;
    memset(&hud_alert, 0, sizeof(hud_alert));
    hud_demo.render_2d(1.0f, 1.0f);
    texture_draw_tap = nullptr;
    EXPECT_EQ(std::count(quads.begin(), quads.end(), &texture_splash), 0);
    // The game itself still shows it.
    quads.clear();
    texture_draw_tap = [](const Texture* t, float, float, float, float) { quads.push_back(t); };
    hud_ingame.render_2d(1.0f, 1.0f);
    texture_draw_tap = nullptr;
    EXPECT_EQ(std::count(quads.begin(), quads.end(), &texture_splash), 1);
}

// F3 starts behind the player last watched and looks his way, also when the
// overview (its camera above the middle of the map) came before.
TEST(HudDemoKeys, FreeFlightStartsBehindTheWatchedPlayer) {
    LogCapture log;
    place_recording_player();
    hud_change(&hud_demo);
    hud_demo.on_keyboard(BINDING_CAMERA1, GLFW_PRESS, 0, GLFW_KEY_F1);
    camera_x = 256.0f, camera_y = 79.0f, camera_z = 256.0f; // where the overview put it
    players[0].pos[0] = players[0].eye[0] = 100.0f;
    players[0].pos[2] = players[0].eye[2] = 300.0f;
    hud_demo.on_keyboard(BINDING_CAMERA3, GLFW_PRESS, 0, GLFW_KEY_F3);
    EXPECT_EQ(hud_demo_view, DEMO_VIEW_FREE);
    EXPECT_NEAR(camera_x, 96.0f, 0.01f); // four blocks behind, along his view
    EXPECT_NEAR(camera_z, 300.0f, 0.01f);
    EXPECT_NEAR(camera_y, 20.0f + player_eye_height(&players[0]) + 1.5f, 0.01f);
    EXPECT_NEAR(std::sin(camera_rot_x), 1.0f, 0.01f); // looking along +x
    hud_change(&hud_serverlist);
    memset(players, 0, sizeof(players));
}

// Y answers the quit question on its release: the browser the demo leaves
// for gets no "y" in its address field from the key's letter.
TEST(HudDemoKeys, YesLeavesWithoutTypingIntoTheBrowser) {
    LogCapture log;
    place_recording_player();
    hud_change(&hud_demo);
    hud_demo.on_keyboard(BINDING_QUIT_GAME, GLFW_PRESS, 0, GLFW_KEY_ESCAPE);
    ASSERT_EQ(hud_exit_question, 1);
    // The window system's order: press, the letter, release.
    hud_demo.on_keyboard(BINDING_YES, GLFW_PRESS, 0, GLFW_KEY_Y);
    main_char_typed('y');
    EXPECT_EQ(hud_active, &hud_demo);
    hud_active->on_keyboard(BINDING_YES, GLFW_RELEASE, 0, GLFW_KEY_Y);
    EXPECT_EQ(hud_active, &hud_serverlist);
    EXPECT_STREQ(hud_text_input, "");
    memset(players, 0, sizeof(players));
}

} // namespace
