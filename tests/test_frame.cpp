// Whole frames drawn in a hidden window: wrap-around, the camera inside a
// block, and the black screen of a map download.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "camera.h"
#include "chunk.h"
#include "gl_helpers.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "network.h"
#include "player.h"
#include "texture.h"
#include "window.h"
#include "test_gl.h"

namespace {

GLFWwindow* frame_window;

class Frame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        frame_window = test_gl_window(800, 600, true);
        if(!frame_window)
            return;
        settings_defaults(&settings);
        bindings_reset();
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_LEQUAL);
        map_init();
        glx_version();
        player_init();
        // GL names made by other suites belong to their own, gone, contexts.
        texture_gradient = Texture{};
        memset(chunks, 0, sizeof(chunks));
        texture_gradient_update(fog_color);
        chunk_init();
    }
    void SetUp() override {
        if(!frame_window)
            GTEST_SKIP() << "no display";
        hud_change(&hud_ingame);
        settings_defaults(&settings); // other suites change the fog method and distances
        player_init();                // no one else in the view
        net_map_transfer = false;
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
    }
    // Meshes the whole map, then draws one more frame and returns the pixel
    // at the window's centre.
    void draw(unsigned char out[4]) {
        chunk_rebuild_all();
        // Frames here are far quicker than a worker's job: wait by the clock.
        double give_up = glfwGetTime() + 60.0;
        while(!chunk_all_meshed() && glfwGetTime() < give_up) {
            look();
            main_frame(0.0f);
        }
        look();
        main_frame(0.0f); // uploads the last meshes
        glFinish();
        glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    }
    // Free flight, still, looking along -x.
    void look() {
        camera_mode = CAMERA_FREE_FLIGHT;
        camera_follow = 0;
        camera_movement_x = camera_movement_y = camera_movement_z = 0.0f;
        camera_x = eye_x;
        camera_y = 20.5f;
        camera_z = 256.5f;
        camera_rot_x = 4.712389f;
        camera_rot_y = 1.5707964f;
    }
    // One block thick in z, so nothing darkens its faces.
    void wall(int x0, int x1, uint32_t colour) {
        for(int x = x0; x <= x1; x++)
            for(int z = 256; z < 257; z++)
                for(int y = 0; y < 40; y++)
                    map_colors[x + 512 * (z + 512 * y)] = colour;
    }
    float eye_x = 3.5f;
};

TEST_F(Frame, FarEdgeIsDrawnAcrossTheWrap) {
    wall(505, 511, 0x0000C0); // red, beyond the map's edge behind x = 0
    unsigned char pixel[4];
    draw(pixel);
    EXPECT_GT(pixel[0], 100) << (int)pixel[0] << "," << (int)pixel[1] << "," << (int)pixel[2];
    EXPECT_LT(pixel[1], 60);
    EXPECT_LT(pixel[2], 60);
}

TEST_F(Frame, WithoutTheWallTheSkyShows) {
    unsigned char pixel[4];
    draw(pixel);
    EXPECT_NEAR(pixel[0], 128, 1);
    EXPECT_NEAR(pixel[1], 232, 1);
    EXPECT_EQ(pixel[2], 255);
}

TEST_F(Frame, CameraInsideABlockSeesOnlyTheBackground) {
    wall(0, 8, 0x0000C0);
    unsigned char pixel[4];
    draw(pixel);
    EXPECT_NEAR(pixel[0], 128, 1);
    EXPECT_NEAR(pixel[1], 232, 1);
    EXPECT_EQ(pixel[2], 255);
}

TEST_F(Frame, MapDownloadShowsBlackAndNoWorld) {
    wall(505, 511, 0x0000C0);
    // A screen with the world behind it but no layers of its own, so only
    // the frame's part shows (the in-game screen draws its loading screen).
    static HudScreen world_only = {};
    world_only.render_world = 1;
    hud_change(&world_only);
    net_map_transfer = true;
    unsigned char pixel[4];
    draw(pixel);
    net_map_transfer = false;
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
}

// A screenshot that cannot be written whole (a full disk, here a file size
// limit) says so in the chat and leaves no empty or cut file behind.
TEST_F(Frame, ScreenshotThatCannotBeWrittenSaysSoAndLeavesNothing) {
    namespace fs = std::filesystem;
    fs::create_directory("screenshots");
    auto files = [] {
        std::vector<std::string> names;
        for(const auto& e : fs::directory_iterator("screenshots"))
            names.push_back(e.path().filename().string());
        return names;
    };
    std::vector<std::string> before = files();
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit kept;
    getrlimit(RLIMIT_FSIZE, &kept);
    struct rlimit tiny = {512, kept.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    keys(BINDING_SCREENSHOT, 0, WINDOW_PRESS, 0);
    keys(BINDING_SCREENSHOT, 0, WINDOW_RELEASE, 0);
    main_frame(0.0f);
    setrlimit(RLIMIT_FSIZE, &kept);
    main_input_frame_done();
    EXPECT_EQ(std::string(chat_lines[0][0].text).rfind("Screenshot failed: ", 0), 0u) << chat_lines[0][0].text;
    EXPECT_EQ(files(), before);
}

// Standing up raises the body while the camera reads the keys; the held item
// is drawn from the height of that same frame, not a block lower.
TEST_F(Frame, HeldItemRisesInTheFrameThePlayerStandsUp) {
    for(int x = 240; x < 272; x++)
        for(int z = 240; z < 272; z++)
            for(int y = 0; y < 30; y++)
                map_colors[x + 512 * (z + 512 * y)] = 0x808080;
    camera_mode = CAMERA_FIRST_PERSON;
    hud_text_mode = 0;
    hud_selection_menu = 0;
    window_clock_pin(100.0f); // long past any tool-switch lockout
    Player* local = &players[local_player_id];
    local->connected = local->alive = 1;
    local->team = 0;
    local->held_item = TOOL_SPADE;
    local->pos[0] = 256.5f;
    local->pos[1] = 33.0f;
    local->pos[2] = 256.5f;
    // Crouch down and land.
    window_key_state[BINDING_CROUCH] = 1;
    for(int i = 0; i < 120; i++)
        main_frame(1.0f / 60.0f);
    ASSERT_TRUE(local->input_keys & KEY_CROUCH);
    ASSERT_FALSE(local->airborne);
    float crouched_eye = local->eye[1];

    window_key_state[BINDING_CROUCH] = 0;
    main_frame_view_height = -1.0f;
    main_frame(1.0f / 60.0f);
    float drawn_in_stand_up_frame = main_frame_view_height;
    EXPECT_FALSE(local->input_keys & KEY_CROUCH);
    EXPECT_NEAR(local->eye[1], crouched_eye + 0.9f, 0.05f);
    EXPECT_NEAR(drawn_in_stand_up_frame, local->eye[1] - 0.4f * local->velocity[1], 1e-4f);
    window_clock_unpin();
    camera_mode = CAMERA_FREE_FLIGHT;
}

} // namespace
