// test_hud_ingame_render.cpp -- the in-game screen's 2-D layer: where its texts
// stand (no two cover each other, whatever is on screen at once) and that they
// read over fog of any colour.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera.h"
#include "font.h"
#include "hud.h"
#include "main.h"
#include "network.h"
#include "player.h"
#include "test_gl.h"
#include "test_support.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

namespace {

const char* const SYSTEM_FONTS[2] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                                     "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};

// A box drawn in one frame: a text, or a panel that texts must keep off.
struct Drawn {
    float x0, y0, x1, y1;
    std::string what;
};
std::vector<Drawn> drawn;

void record_text(float x0, float y0, float x1, float y1, const char* text) {
    drawn.push_back({x0, y0, x1, y1, text});
}

void record_quad(const Texture* t, float x0, float y0, float x1, float y1) {
    // The panels and icons that stand beside texts (not the backdrops that
    // texts are drawn on, such as the overview's logo or the scope).
    const char* name = t == &texture_minimap         ? "[minimap]"
                       : t == &texture_color_palette ? "[palette]"
                       : t == &texture_health        ? "[health icon]"
                       : t == &texture_semiammo || t == &texture_smgammo || t == &texture_shotgunammo ||
                               t == &texture_block || t == &texture_grenade
                           ? "[item icon]"
                           : nullptr;
    if(name)
        drawn.push_back({x0, y0, x1, y1, name});
}

// Everything the in-game screen can show at once.
struct Scene {
    int camera;   // CAMERA_*; free flight always follows a player here
    int menu;     // 0 none, 1 team, 2 weapon
    bool asking;  // "EXIT GAME? Y/N"
    bool score;   // the scoreboard key held
    bool typing;  // a chat line being typed
    int tool;     // what the viewed player holds
    int spectators;
    bool alert;   // a centred alert (a capture, a server's big message)

    std::string describe(int w, int h) const {
        char text[160];
        snprintf(text, sizeof(text),
                 "%dx%d camera %d menu %d asking %d score %d typing %d tool %d spectators %d alert %d", w, h, camera,
                 menu, asking, score, typing, tool, spectators, alert);
        return text;
    }
};

class HudLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for(const char* path : SYSTEM_FONTS)
            if(!std::filesystem::exists(path))
                return;
        window_ = test_gl_window(800, 600);
        if(!window_)
            return;
        dir_ = new ScopedTempDir();
        std::filesystem::create_directory("fonts");
        std::filesystem::copy_file(SYSTEM_FONTS[0], "fonts/Fixedsys.ttf");
        std::filesystem::copy_file(SYSTEM_FONTS[1], "fonts/Terminal.ttf");
        font_init();
    }
    static void TearDownTestSuite() {
        if(window_) {
            font_reset();
            glfwDestroyWindow(window_);
        }
        window_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if(!window_)
            GTEST_SKIP() << "no display or no DejaVu fonts";
        font_reset();
        saved_settings_ = settings;
        settings.chat_size = 8; // the shipped text size
        saved_local_ = local_player_id;
        memcpy(saved_teams_, teams, sizeof(teams));
    }
    void TearDown() override {
        if(!window_)
            return;
        font_draw_tap = nullptr;
        texture_draw_tap = nullptr;
        settings = saved_settings_;
        local_player_id = saved_local_;
        memcpy(teams, saved_teams_, sizeof(teams));
        memset(players, 0, sizeof(players));
        memset(chat_lines, 0, sizeof(chat_lines));
        memset(window_key_state, 0, sizeof(window_key_state));
        memset(&hud_alert, 0, sizeof(hud_alert));
        hud_text_mode = 0;
        hud_text_input[0] = 0;
        hud_selection_menu = 0;
        hud_exit_question = 0;
        camera_mode = CAMERA_FREE_FLIGHT;
        camera_follow = 0;
        camera_hit_player = -1;
        camera_hit_part = -1;
        net_connected = net_joined = false;
        death_time = -100.0f;
    }

    // The longest names there can be, on a full server.
    void populate(int spectators) {
        memset(players, 0, sizeof(players));
        snprintf(teams[0].name, sizeof(teams[0].name), "Blue Team!");
        snprintf(teams[1].name, sizeof(teams[1].name), "Red Team!!");
        int per_team = (32 - spectators) / 2;
        for(int i = 0; i < 32; i++) {
            Player* p = &players[200 + i];
            p->connected = 1;
            p->alive = i % 3 != 0;
            p->team = i < per_team ? TEAM_1 : i < 2 * per_team ? TEAM_2 : TEAM_SPECTATOR;
            p->score = 100 + i;
            snprintf(p->name, sizeof(p->name), "Longest_Name_%06d", i); // 19 characters
            p->held_item = TOOL_GUN;
            p->weapon = WEAPON_SHOTGUN;
        }
        local_player_id = 200;
    }

    void set_scene(const Scene& scene) {
        Player* local = &players[local_player_id];
        local->team = TEAM_1;
        local->held_item = (uint8_t)scene.tool;
        local->alive = scene.camera == CAMERA_FIRST_PERSON;
        camera_mode = (uint8_t)scene.camera;
        camera_follow = scene.camera == CAMERA_FREE_FLIGHT;
        camera_follow_id = local_player_id + 1;
        camera_x = camera_z = 256.0f;
        camera_hit_player = local_player_id + 2;
        camera_hit_part = 1;
        // Dead with the countdown running, a few seconds to go.
        death_time = scene.camera == CAMERA_FIRST_PERSON ? -100.0f : window_now();
        respawn_delay = 8;
        hud_selection_menu = scene.menu;
        hud_exit_question = scene.asking;
        memset(window_key_state, 0, sizeof(window_key_state));
        window_key_state[BINDING_VIEW_SCORE] = scene.score;
        hud_text_mode = scene.typing ? 1 : 0;
        memset(hud_text_input, 'w', 128);
        hud_text_input[128] = 0;
        memset(chat_lines, 0, sizeof(chat_lines));
        std::string long_line;
        for(int i = 0; i < 30; i++)
            long_line += "words of a long line ";
        for(int i = 0; i < 6; i++) {
            chat_add(0, 0xFF, (std::string(players[200 + i].name) + ": " + long_line).c_str());
            chat_add(1, 0xFF,
                     (std::string(players[200 + i].name) + " killed " + players[210 + i].name + " (Headshot)").c_str());
        }
        memset(&hud_alert, 0, sizeof(hud_alert));
        if(scene.alert)
            alert_show("Longest_Name_000001 of the Blue Team! captured the Red Team!! intel", 5.0f, 0xFF);
        net_connected = net_joined = true;
        net_map_mark_started();
        settings.show_fps = 1;
    }

    // Draws the scene at a window size and returns what covers what.
    std::vector<std::string> overlaps(const Scene& scene, int w, int h) {
        settings.xres = w;
        settings.yres = h;
        set_scene(scene);
        drawn.clear();
        font_draw_tap = record_text;
        texture_draw_tap = record_quad;
        hud_ingame_render_2d(w / 800.0f, h / 600.0f);
        hud_ingame_draw_recording((float)w, (float)h, h / 600.0f);
        font_draw_tap = nullptr;
        texture_draw_tap = nullptr;
        std::vector<std::string> found;
        for(size_t i = 0; i < drawn.size(); i++) {
            const Drawn& a = drawn[i];
            if(a.x0 < -0.5f || a.y0 < -0.5f || a.x1 > w + 0.5f || a.y1 > h + 0.5f)
                found.push_back("off the screen: \"" + a.what + "\"");
            for(size_t j = i + 1; j < drawn.size(); j++) {
                const Drawn& b = drawn[j];
                if(a.what[0] == '[' && b.what[0] == '[')
                    continue; // panels and icons are placed against each other
                float across = std::fmin(a.x1, b.x1) - std::fmax(a.x0, b.x0);
                float up = std::fmin(a.y1, b.y1) - std::fmax(a.y0, b.y0);
                if(across > 0.5f && up > 0.5f)
                    found.push_back("\"" + a.what.substr(0, 40) + "\" over \"" + b.what.substr(0, 40) + "\"");
            }
        }
        return found;
    }

    static GLFWwindow* window_;
    static ScopedTempDir* dir_;
    LogCapture log_; // the chat lines go to the log
    Settings saved_settings_;
    int saved_local_ = 0;
    Team saved_teams_[2];
};
GLFWwindow* HudLayout::window_ = nullptr;
ScopedTempDir* HudLayout::dir_ = nullptr;

// Every combination of what can be on screen together, at three window
// sizes, with names as long as they come.
TEST_F(HudLayout, NoTwoTextsCoverEachOther) {
    const int sizes[3][2] = {{800, 600}, {1280, 720}, {1920, 1080}};
    int frames = 0, failures = 0;
    std::vector<Scene> scenes;
    for(int spectators : {0, 8})
        for(int camera : {CAMERA_FIRST_PERSON, CAMERA_ORBIT, CAMERA_FREE_FLIGHT, CAMERA_OVERVIEW})
            for(int menu = 0; menu < 3; menu++)
                for(int flags = 0; flags < 16; flags++)
                    for(int tool : {TOOL_GUN, TOOL_BLOCK})
                        scenes.push_back({camera, menu, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, tool,
                                          spectators, (flags & 8) != 0});
    for(const Scene& scene : scenes) {
        populate(scene.spectators);
        for(const auto& size : sizes) {
            frames++;
            std::vector<std::string> found = overlaps(scene, size[0], size[1]);
            if(found.empty() || failures >= 20)
                continue;
            failures++;
            std::string all;
            for(const std::string& f : found)
                all += "\n  " + f;
            ADD_FAILURE() << scene.describe(size[0], size[1]) << all;
        }
    }
    EXPECT_EQ(frames, 2 * 4 * 3 * 2 * 2 * 2 * 2 * 2 * 3);
}

// The boxes the test compares are what the frame shows: the team menu's
// labels and the counters, at the size players saw them run together.
TEST_F(HudLayout, TheCheckSeesTheTextsOfAFrame) {
    populate(0);
    Scene scene{CAMERA_FIRST_PERSON, 1, false, false, false, TOOL_GUN, 0, true};
    overlaps(scene, 800, 600);
    auto find = [](const std::string& prefix) {
        for(const Drawn& d : drawn)
            if(d.what.rfind(prefix, 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(find("Press 1 to join Blue Team!"));
    EXPECT_TRUE(find("Press 3 to spectate"));
    EXPECT_TRUE(find("Press 2 to join Red Team!!"));
    EXPECT_TRUE(find("[health icon]"));
    EXPECT_TRUE(find("[minimap]"));
    EXPECT_TRUE(find("Longest_Name_000005: words")); // the newest line
    EXPECT_TRUE(find("Longest_Name_000002's head"));
}

struct FogCase {
    unsigned char fog[3]; // the background the line stands on
    unsigned colour;      // the line's, red | green << 8 | blue << 16
    bool light_edge;      // a white outline (dark text) rather than a black one
};

class HudReadable : public HudLayout, public ::testing::WithParamInterface<FogCase> {};

// A chat line over fog of its own colour (a server's red line after
// "/fog 200 60 60") stands on an outline of the other end of the scale.
TEST_P(HudReadable, ChatLineHasAnOutlineOverFog) {
    const FogCase& c = GetParam();
    populate(0);
    Scene scene{CAMERA_FIRST_PERSON, 0, false, false, false, TOOL_GUN, 0, false};
    settings.xres = 800;
    settings.yres = 600;
    set_scene(scene);
    memset(chat_lines, 0, sizeof(chat_lines));
    memset(&hud_alert, 0, sizeof(hud_alert));
    chat_add(0, c.colour, "Welcome to the server, type /help");
    camera_hit_part = -1;
    settings.show_fps = 0;
    net_connected = false;

    glViewport(0, 0, 800, 600);
    glDisable(GL_DEPTH_TEST);
    glClearColor(c.fog[0] / 255.0f, c.fog[1] / 255.0f, c.fog[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    for(float* m : {matrix_projection, matrix_view, matrix_model}) {
        matrix_select(m);
        matrix_identity();
    }
    matrix_select(matrix_projection);
    matrix_ortho(0, 800, 0, 600, -1, 1);
    matrix_select(matrix_model);
    matrix_upload_p();
    matrix_upload();
    hud_ingame_render_2d(1.0f, 1.0f);
    glFinish();

    if(getenv("HUD_DUMP")) {
        std::vector<unsigned char> all(800 * 600 * 3);
        glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, all.data());
        FILE* f = fopen(getenv("HUD_DUMP"), "wb");
        fprintf(f, "P6 800 600 255\n");
        for(int y = 599; y >= 0; y--)
            fwrite(&all[(size_t)y * 800 * 3], 1, 800 * 3, f);
        fclose(f);
    }
    // The newest line's row, in the lower left.
    const int x0 = 0, y0 = 190, w = 300, h = 30;
    std::vector<unsigned char> pixels((size_t)w * h * 4);
    glReadPixels(x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    auto at = [&](int x, int y) { return &pixels[((size_t)y * w + x) * 4]; };
    auto distance = [](const unsigned char* p, const unsigned char* q) {
        return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
    };
    auto near = [&](const unsigned char* p, const unsigned char* q) { return distance(p, q) < 90; };
    unsigned char text[3] = {(unsigned char)(c.colour & 0xFF), (unsigned char)((c.colour >> 8) & 0xFF),
                             (unsigned char)((c.colour >> 16) & 0xFF)};
    unsigned char edge[3] = {0, 0, 0};
    if(c.light_edge)
        edge[0] = edge[1] = edge[2] = 255;
    // Letter pixels with an outline pixel beside them.
    int letters = 0, edged = 0;
    for(int y = 1; y < h - 1; y++)
        for(int x = 1; x < w - 1; x++) {
            // Nearer the letters' colour than the fog's (the small font's
            // letters blend into their edge).
            if(!near(at(x, y), text) || distance(at(x, y), text) >= distance(at(x, y), c.fog))
                continue;
            letters++;
            const unsigned char* around[4] = {at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1)};
            for(const unsigned char* q : around)
                if(near(q, edge)) {
                    edged++;
                    break;
                }
        }
    EXPECT_GT(letters, 15);
    EXPECT_GT(edged, letters / 2) << letters << " letter pixels";
}

INSTANTIATE_TEST_SUITE_P(Fogs, HudReadable,
                         ::testing::Values(FogCase{{200, 60, 60}, 0xFF, false},       // red on red fog
                                           FogCase{{128, 232, 255}, 0xFFFFFF, false}, // white on the sky
                                           FogCase{{30, 30, 40}, 0x000000, true}));   // black on a dark night

} // namespace
