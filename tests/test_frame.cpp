// Whole frames drawn in a hidden window: wrap-around, the camera inside a
// block, and the black screen of a map download.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "camera.h"
#include "chunk.h"
#include "font.h"
#include "gl_helpers.h"
#include "grenade.h"
#include "hud.h"
#include "main.h"
#include "model.h"
#include "particle.h"
#include "tracer.h"
#include "map.h"
#include "network.h"
#include "network_link.h"
#include "network_blocks.h"
#include "network_packets.h"
#include "player.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"
#include "test_gl.h"
#include "test_sent.h"
#include "test_support.h"

namespace {

GLFWwindow* frame_window;
ScopedTempDir* frame_fonts_dir; // the suite's working folder, with the fonts

class Frame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        frame_window = test_gl_window(800, 600, true);
        if(!frame_window)
            return;
        // The in-game screen draws its texts in every frame: the fonts are
        // found here whichever suite ran before.
        frame_fonts_dir = new ScopedTempDir();
        std::filesystem::create_directory_symlink(test_run_dir() / "fonts", "fonts");
        font_init();
        kv6_rebuild_all(); // models drawn by other suites hold names of their gone contexts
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
        fog_color_reset(); // servers of other suites sent their own
        texture_gradient_update(fog_color);
        chunk_init();
    }
    static void TearDownTestSuite() {
        chunk_shutdown(); // the update list is the other suites' own again
        if(frame_window)
            font_reset(); // its textures belong to this window
        delete frame_fonts_dir;
        frame_fonts_dir = nullptr;
    }
    void SetUp() override {
        if(!frame_window)
            GTEST_SKIP() << "no display";
        hud_change(&hud_ingame);
        settings_defaults(&settings); // other suites change the fog method and distances
        fog_color_reset();
        memset(window_key_state, 0, sizeof(window_key_state)); // no key held, none waiting
        main_input_reset();
        memset(players, 0, sizeof players); // fresh slots: a reset keeps timers such as the tool lockout
        player_init();                      // no one else in the view
        net_map_transfer = false;
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
        tracer_init(); // no shots of other suites in flight
        particle_init();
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

// The 3-D view reaches from 0.1 to the render distance + 192 ahead of the
// camera: the frame's frustum keeps points just inside either end.
TEST_F(Frame, ViewReachesFromATenthToTheRenderDistancePlus192) {
    for(float distance : {128.0f, 64.0f}) {
        settings.render_distance = distance;
        look();
        main_frame(0.0f);
        const float far_plane = distance + 192.0f;
        // Looking along -x from (eye_x, 20.5, 256.5).
        EXPECT_TRUE(camera_point_in_frustum(eye_x - (far_plane - 1.0f), 20.5f, 256.5f)) << distance;
        EXPECT_FALSE(camera_point_in_frustum(eye_x - (far_plane + 1.0f), 20.5f, 256.5f)) << distance;
        EXPECT_TRUE(camera_point_in_frustum(eye_x - 0.12f, 20.5f, 256.5f)) << distance;
        EXPECT_FALSE(camera_point_in_frustum(eye_x - 0.08f, 20.5f, 256.5f)) << distance;
    }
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
    // A frame with the world in it: one of plain sky is a PNG small enough
    // to fit under the limit.
    wall(505, 511, 0x0000C0);
    unsigned char pixel[4];
    draw(pixel);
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
    OnExit restore([] {
        window_key_state[BINDING_CROUCH] = 0;
        window_clock_unpin();
        camera_mode = CAMERA_FREE_FLIGHT;
    });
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
}

// ---- the local player's own actions in the frame: placing a block, the
// grenade that goes off in the hand, and the block cursor

// A screen with the world behind it and nothing of its own: only the frame's
// own drawing happens.
HudScreen world_only_screen() {
    HudScreen s = {};
    s.render_world = 1;
    return s;
}

class FrameActions : public Frame {
protected:
    void SetUp() override {
        Frame::SetUp();
        if(!frame_window)
            return;
        static HudScreen screen = world_only_screen();
        hud_change(&screen);
        window_clock_pin(NOW);
        local_player_id = 0;
        local = &players[0];
        local->connected = local->alive = 1;
        local->team = 0;
        local->held_item = TOOL_BLOCK;
        local->item_use_time = 0.0f;
        local->item_disabled_time = 0.0f;
        local->primary_down_time = NOW;
        local_blocks = 50;
        net_blocks_reset();
        local_grenades = 3;
        hud_text_mode = 0;
        hud_drag_build = 0;
        hud_mouse_primary = 1;
        hud_mouse_secondary = 0;
        memset(window_key_state, 0, sizeof(window_key_state));
        memset(grenades, 0, sizeof(grenades));
        camera_follow = 0;
        net_connected = true;
        net_send_tap = capture;
        sent.clear();
    }
    void TearDown() override {
        if(frame_window) {
            net_send_tap = nullptr;
            net_connected = false;
            hud_mouse_primary = hud_mouse_secondary = 0;
            hud_drag_build = 0;
            memset(window_key_state, 0, sizeof(window_key_state));
            memset(grenades, 0, sizeof(grenades));
            window_clock_unpin();
            camera_mode = CAMERA_FREE_FLIGHT;
            camera_follow = 0;
            player_init();
        }
    }
    // First person with the camera (the eye 1.1 higher) at (x, y, z).
    void stand(float x, float y, float z, float rot_x, float rot_y) {
        camera_mode = CAMERA_FIRST_PERSON;
        local->pos[0] = local->eye[0] = x;
        local->pos[1] = local->eye[1] = y - 1.1f;
        local->pos[2] = local->eye[2] = z;
        memset(local->velocity, 0, sizeof(local->velocity));
        local->input_keys = 0;
        local->airborne = 0;
        local->last_climb_time = -10.0f; // no dip of the view after a step up
        camera_rot_x = rot_x;
        camera_rot_y = rot_y;
    }
    void column(int x, int z, int y0, int y1) {
        for(int y = y0; y <= y1; y++)
            map_colors[x + 512 * (z + 512 * y)] = 0x303030;
    }
    void floor_layer(int y) {
        for(int x = 240; x < 272; x++)
            for(int z = 240; z < 272; z++)
                map_colors[x + 512 * (z + 512 * y)] = 0x303030;
    }
    std::vector<PacketBlockChange> builds() {
        std::vector<PacketBlockChange> out;
        for(const Sent& m : sent) {
            if(m.id != PACKET_BLOCK_CHANGE)
                continue;
            PacketBlockChange p;
            EXPECT_TRUE(packet_decode(m.payload.data(), (int)m.payload.size(), &p));
            out.push_back(p);
        }
        return out;
    }
    // One frame drawn in feedback mode: the lines it draws, in order.
    struct Line {
        float x[2], y[2];
        float rgb[3];
    };
    std::vector<Line> frame_lines() {
        static std::vector<GLfloat> buffer(1 << 22);
        glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR, buffer.data());
        glRenderMode(GL_FEEDBACK);
        main_frame(0.0f);
        int n = glRenderMode(GL_RENDER);
        EXPECT_GE(n, 0) << "feedback buffer too small";
        std::vector<Line> lines;
        const int vertex = 7; // x, y, z, r, g, b, a
        for(int i = 0; i < n;) {
            int token = (int)buffer[i++];
            if(token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
                Line l;
                for(int v = 0; v < 2; v++) {
                    l.x[v] = buffer[i + v * vertex];
                    l.y[v] = buffer[i + v * vertex + 1];
                }
                for(int c = 0; c < 3; c++)
                    l.rgb[c] = buffer[i + 3 + c];
                lines.push_back(l);
                i += 2 * vertex;
            } else if(token == GL_POLYGON_TOKEN) {
                int count = (int)buffer[i++];
                i += count * vertex;
            } else if(token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                      token == GL_COPY_PIXEL_TOKEN) {
                i += vertex;
            } else if(token == GL_PASS_THROUGH_TOKEN) {
                i += 1;
            } else {
                ADD_FAILURE() << "unknown feedback token " << token;
                break;
            }
        }
        return lines;
    }
    // 'w' for a white line, 'r' for a red one, '?' otherwise.
    static std::string colours(const std::vector<Line>& lines) {
        std::string out;
        for(const Line& l : lines) {
            bool white = l.rgb[0] > 0.99f && l.rgb[1] > 0.99f && l.rgb[2] > 0.99f;
            bool red = l.rgb[0] > 0.99f && l.rgb[1] < 0.01f && l.rgb[2] < 0.01f;
            out += white ? 'w' : red ? 'r' : '?';
        }
        return out;
    }
    static constexpr float NOW = 1000.0f;
    static constexpr float ALONG_MINUS_X = 4.712389f, LEVEL = 1.5707964f, DOWN = 3.14f;
    Player* local = nullptr;
};

TEST_F(FrameActions, BlockPlacementRules) {
    struct Case {
        const char* name;
        int floor;              // layer of a floor, or -1 for the wall at x 250
        float x, y, z;          // camera
        float rot_y;
        int blocks;
        float since_last_use;   // seconds since item_use_time
        bool primary;
        int tool;
        int placed[3];          // map block sent, or {-1} for nothing sent
    };
    const Case cases[] = {
        {"wall in reach", -1, 253.5f, 20.5f, 256.5f, LEVEL, 50, 10.0f, true, TOOL_BLOCK, {251, 20, 256}},
        {"wall just in reach (24.51)", -1, 255.9f, 20.5f, 256.5f, LEVEL, 50, 10.0f, true, TOOL_BLOCK, {251, 20, 256}},
        {"wall out of reach (25.5)", -1, 256.0f, 20.5f, 256.5f, LEVEL, 50, 10.0f, true, TOOL_BLOCK, {-1}},
        {"half a second after the last", -1, 253.5f, 20.5f, 256.5f, LEVEL, 50, 0.5f, true, TOOL_BLOCK, {251, 20, 256}},
        {"too soon after the last", -1, 253.5f, 20.5f, 256.5f, LEVEL, 50, 0.49f, true, TOOL_BLOCK, {-1}},
        {"no blocks left", -1, 253.5f, 20.5f, 256.5f, LEVEL, 0, 10.0f, true, TOOL_BLOCK, {-1}},
        {"the last block", -1, 253.5f, 20.5f, 256.5f, LEVEL, 1, 10.0f, true, TOOL_BLOCK, {251, 20, 256}},
        {"button up", -1, 253.5f, 20.5f, 256.5f, LEVEL, 50, 10.0f, false, TOOL_BLOCK, {-1}},
        {"spade held", -1, 253.5f, 20.5f, 256.5f, LEVEL, 50, 10.0f, true, TOOL_SPADE, {-1}},
        {"floor below, two blocks down", 9, 256.5f, 12.5f, 256.5f, DOWN, 50, 10.0f, true, TOOL_BLOCK, {256, 10, 256}},
        {"floor below, in reach by height", 9, 256.5f, 14.4f, 256.5f, DOWN, 50, 10.0f, true, TOOL_BLOCK, {256, 10, 256}},
        {"floor below, out of reach by height", 9, 256.5f, 15.0f, 256.5f, DOWN, 50, 10.0f, true, TOOL_BLOCK, {-1}},
        {"the block below the camera", 9, 256.5f, 11.5f, 256.5f, DOWN, 50, 10.0f, true, TOOL_BLOCK, {-1}},
        {"the camera's own block", -1, 251.5f, 20.5f, 256.5f, LEVEL, 50, 10.0f, true, TOOL_BLOCK, {-1}},
        {"height 1 is too low", 0, 256.5f, 4.5f, 256.5f, DOWN, 50, 10.0f, true, TOOL_BLOCK, {-1}},
        {"height 2 is high enough", 1, 256.5f, 5.5f, 256.5f, DOWN, 50, 10.0f, true, TOOL_BLOCK, {256, 2, 256}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
        if(c.floor >= 0)
            floor_layer(c.floor);
        else
            column(250, 256, 0, 40);
        stand(c.x, c.y, c.z, ALONG_MINUS_X, c.rot_y);
        local->held_item = (uint8_t)c.tool;
        local_blocks = (uint8_t)c.blocks;
        local->item_use_time = NOW - c.since_last_use;
        hud_mouse_primary = c.primary;
        sent.clear();
        net_blocks_reset(); // no build of an earlier case waits for its echo
        main_frame(0.0f);
        ASSERT_NEAR(camera_y, c.y, 1e-4f) << camera_x << " " << camera_z << " eye " << local->eye[1] << " pos " << local->pos[1] << " keys " << (int)local->input_keys;
        std::vector<PacketBlockChange> b = builds();
        if(c.placed[0] < 0) {
            EXPECT_TRUE(b.empty());
            EXPECT_EQ(local_blocks, c.blocks);
            continue;
        }
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0].player, 0);
        EXPECT_EQ(b[0].action, 0);
        EXPECT_EQ(b[0].x, c.placed[0]);
        EXPECT_EQ(b[0].y, c.placed[2]);
        EXPECT_EQ(b[0].z, 63 - c.placed[1]);
        EXPECT_EQ(local_blocks, c.blocks - 1);
        EXPECT_EQ(local->item_use_time, NOW);
        // The block itself waits for the server's echo.
        EXPECT_TRUE(map_isair(c.placed[0], c.placed[1], c.placed[2]));
        // The next frame is within the half second.
        sent.clear();
        main_frame(0.0f);
        EXPECT_TRUE(builds().empty());
    }
}

TEST_F(FrameActions, GrenadeHeldTooLongGoesOffInTheHand) {
    const struct {
        float held;
        bool goes_off;
    } cases[] = {{2.5f, false}, {3.0f, false}, {3.01f, true}, {10.0f, true}};
    for(const auto& c : cases) {
        SCOPED_TRACE(c.held);
        memset(grenades, 0, sizeof(grenades));
        stand(256.5f, 30.5f, 256.5f, ALONG_MINUS_X, LEVEL);
        local->held_item = TOOL_GRENADE;
        local_grenades = 3;
        local->primary_down_time = NOW - c.held;
        sent.clear();
        main_frame(0.0f);
        int active = 0;
        const Grenade* g = nullptr;
        for(const Grenade& each : grenades)
            if(each.active)
                active++, g = &each;
        if(!c.goes_off) {
            EXPECT_EQ(sent_count(PACKET_GRENADE), 0);
            EXPECT_EQ(active, 0);
            EXPECT_EQ(local_grenades, 3);
            EXPECT_EQ(local->primary_down_time, NOW - c.held);
            continue;
        }
        ASSERT_EQ(sent_count(PACKET_GRENADE), 1);
        PacketGrenade p;
        ASSERT_TRUE(packet_decode(sent.back().payload.data(), (int)sent.back().payload.size(), &p));
        EXPECT_EQ(p.player, 0);
        EXPECT_EQ(p.fuse, 0.0f);
        EXPECT_FLOAT_EQ(p.x, local->pos[0]);
        EXPECT_FLOAT_EQ(p.y, local->pos[2]);
        EXPECT_FLOAT_EQ(p.z, 63.0f - local->pos[1]);
        EXPECT_EQ(p.vx, 0.0f);
        EXPECT_EQ(p.vy, 0.0f);
        EXPECT_EQ(p.vz, 0.0f);
        EXPECT_EQ(local_grenades, 2);
        EXPECT_EQ(local->primary_down_time, NOW);
        // It exists here at once, with no fuse left.
        ASSERT_EQ(active, 1);
        EXPECT_EQ(g->fuse, 0.0f);
        EXPECT_NEAR(g->pos[0], 256.5f, 1e-4f);
        EXPECT_NEAR(g->pos[2], 256.5f, 1e-4f);
    }
}

// While nothing comes from the server the block would not be built: none
// is spent or sent until the link is back.
TEST_F(FrameActions, NoBlockIsSpentWhileTheLinkIsInterrupted) {
    memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
    column(250, 256, 0, 40);
    stand(253.5f, 20.5f, 256.5f, ALONG_MINUS_X, LEVEL);
    local->item_use_time = NOW - 10.0f;
    net_link_start(NOW - 1.5f, 0);
    main_frame(0.0f);
    EXPECT_TRUE(builds().empty());
    EXPECT_EQ(local_blocks, 50);
    net_link_update(NOW, 1); // a datagram
    main_frame(0.0f);
    EXPECT_EQ(builds().size(), 1u);
    EXPECT_EQ(local_blocks, 49);
    net_link_stop(NOW);
}

TEST_F(FrameActions, BlockCursorOutlinesTheTargetWhiteOrRed) {
    struct Case {
        const char* name;
        float x;       // camera x; the target is block (251, 20, 256)
        int tool;
        int blocks;
        bool sprint;
        const char* lines; // colours of the lines drawn, in order
    };
    // (With no block left the tool changes by itself, so a red single
    // outline is only seen when following someone: see below.)
    const std::string white(12, 'w');
    const Case cases[] = {
        {"blocks left", 253.5f, TOOL_BLOCK, 5, false, white.c_str()},
        {"the last block", 253.5f, TOOL_BLOCK, 1, false, white.c_str()},
        {"out of reach", 256.0f, TOOL_BLOCK, 5, false, ""},
        {"just in reach", 255.9f, TOOL_BLOCK, 5, false, white.c_str()},
        {"sprinting", 253.5f, TOOL_BLOCK, 5, true, ""},
        {"spade held", 253.5f, TOOL_SPADE, 5, false, ""},
    };
    column(250, 256, 0, 40);
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stand(c.x, 20.5f, 256.5f, ALONG_MINUS_X, LEVEL);
        local->held_item = (uint8_t)c.tool;
        local_blocks = (uint8_t)c.blocks;
        hud_mouse_primary = 0;
        window_key_state[BINDING_SPRINT] = c.sprint;
        std::vector<Line> lines = frame_lines();
        ASSERT_NEAR(camera_y, 20.5f, 1e-4f);
        EXPECT_EQ(colours(lines), c.lines);
        // The outline is the target's cube: around the middle of the view.
        float cx = 0, cy = 0;
        for(const Line& l : lines)
            cx += l.x[0] + l.x[1], cy += l.y[0] + l.y[1];
        if(!lines.empty()) {
            EXPECT_NEAR(cx / (2.0f * lines.size()), 400.0f, 60.0f);
            EXPECT_NEAR(cy / (2.0f * lines.size()), 300.0f, 60.0f);
        }
    }
    window_key_state[BINDING_SPRINT] = 0;
    // The floor below the reach: height 1 gets no cursor.
    memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
    floor_layer(0);
    stand(256.5f, 4.5f, 256.5f, ALONG_MINUS_X, DOWN);
    local->held_item = TOOL_BLOCK;
    hud_mouse_primary = 0;
    EXPECT_EQ(colours(frame_lines()), "");
    floor_layer(1);
    stand(256.5f, 5.5f, 256.5f, ALONG_MINUS_X, DOWN);
    local->held_item = TOOL_BLOCK;
    EXPECT_EQ(colours(frame_lines()), white);
    EXPECT_NEAR(camera_y, 5.5f, 1e-4f);
}

TEST_F(FrameActions, FollowedPlayersCursorCountsFiftyBlocks) {
    column(250, 256, 0, 40);
    Player* other = &players[7];
    player_reset(other);
    other->connected = other->alive = 1;
    other->team = 0;
    other->held_item = TOOL_BLOCK;
    other->pos[0] = other->eye[0] = 253.5f;
    other->pos[1] = other->eye[1] = 20.5f - 1.1f;
    other->pos[2] = other->eye[2] = 256.5f;
    other->orientation[0] = other->orientation_smooth[0] = -1.0f;
    local->pos[0] = local->eye[0] = 100.0f;
    local_blocks = 0;
    hud_mouse_primary = 0;
    camera_mode = CAMERA_FREE_FLIGHT;
    camera_movement_x = camera_movement_y = camera_movement_z = 0.0f;
    camera_follow = 1;
    camera_follow_id = 7;
    camera_rot_x = ALONG_MINUS_X;
    camera_rot_y = LEVEL;
    EXPECT_EQ(colours(frame_lines()), std::string(12, 'w'));
    other->input_keys = KEY_SPRINT;
    EXPECT_EQ(colours(frame_lines()), "");
}

TEST_F(FrameActions, DraggedLineIsOutlinedLastBlockFirst) {
    column(250, 256, 0, 40);
    column(250, 257, 0, 40);
    column(250, 258, 0, 40);
    stand(255.4f, 20.5f, 256.5f, ALONG_MINUS_X, LEVEL);
    hud_mouse_primary = 0;
    hud_mouse_secondary = 1;
    hud_drag_build = 1;
    hud_drag_start[0] = 251, hud_drag_start[1] = 20, hud_drag_start[2] = 258;
    const struct {
        int blocks;
        const char* order; // per block of the line, target first
    } cases[] = {{1, "rrw"}, {2, "rww"}, {3, "www"}, {50, "www"}};
    for(const auto& c : cases) {
        SCOPED_TRACE(c.blocks);
        local_blocks = (uint8_t)c.blocks;
        std::vector<Line> lines = frame_lines();
        ASSERT_NEAR(camera_y, 20.5f, 1e-4f);
        ASSERT_NEAR(camera_x, 255.4f, 1e-4f);
        std::string want;
        for(const char* b = c.order; *b; b++)
            want += std::string(12, *b);
        ASSERT_EQ(colours(lines), want);
        // Block by block from the target (the middle of the view) towards
        // the start of the line, all to one side.
        float centre[3];
        for(int b = 0; b < 3; b++) {
            centre[b] = 0;
            for(int i = b * 12; i < b * 12 + 12; i++)
                centre[b] += (lines[i].x[0] + lines[i].x[1]) / 24.0f;
        }
        EXPECT_NEAR(centre[0], 400.0f, 60.0f);
        bool away = (centre[1] - centre[0]) * (centre[2] - centre[1]) > 0.0f &&
                    std::fabs(centre[2] - 400.0f) > std::fabs(centre[1] - 400.0f);
        EXPECT_TRUE(away) << centre[0] << " " << centre[1] << " " << centre[2];
    }
    // Without the secondary button it is the single cursor again.
    hud_mouse_secondary = 0;
    local_blocks = 5;
    EXPECT_EQ(colours(frame_lines()), std::string(12, 'w'));
}

} // namespace
