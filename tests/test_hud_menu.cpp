// The menu look: the label hit rule, the tab labels of each menu screen and
// their click test with the widths the real font measures.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config.h"
#include "font.h"
#include "hud.h"
#include "hud_menu.h"
#include "hud_settings.h"
#include "main.h"
#include "test_gl.h"
#include "texture.h"
#include "test_support.h"
#include "window.h"

namespace {

struct HitCase {
    double x, y;
    bool hit;
};

class MenuLabelHit : public ::testing::TestWithParam<HitCase> {};

// Label of width 40 centred on 100, rows [77, 97).
TEST_P(MenuLabelHit, LeftAndTopEdgesInRightAndBottomOut) {
    EXPECT_EQ(hud_menu_label_hit(GetParam().x, GetParam().y, 100.0f, 40.0f, 77.0f, 97.0f),
              GetParam().hit)
        << GetParam().x << ", " << GetParam().y;
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuLabelHit,
                         ::testing::Values(HitCase{80, 80, true}, HitCase{119.9, 96.9, true},
                                           HitCase{120, 80, false}, HitCase{79.9, 80, false},
                                           HitCase{100, 77, true}, HitCase{100, 97, false},
                                           HitCase{100, 76.9, false}));

TEST(MenuTabs, EachMenuOffersTheOtherTwo) {
    struct Expected {
        HudScreen* screen;
        const char* labels[2];
        HudScreen* targets[2];
        float centres[2];
    };
    const Expected table[] = {
        {&hud_serverlist, {"Settings", "Controls"}, {&hud_settings, &hud_controls}, {250, 340}},
        {&hud_settings, {"Controls", "Server list"}, {&hud_controls, &hud_serverlist}, {210, 320}},
        {&hud_controls, {"Server list", "Settings"}, {&hud_serverlist, &hud_settings}, {225, 340}},
    };
    for(const Expected& e : table) {
        ASSERT_EQ(hud_menu_tab_count(e.screen), 2);
        for(int i = 0; i < 2; i++) {
            HudScreen* target = nullptr;
            float centre = 0;
            EXPECT_STREQ(hud_menu_tab_label(e.screen, i, &target, &centre), e.labels[i]);
            EXPECT_EQ(target, e.targets[i]);
            EXPECT_EQ(centre, e.centres[i]);
        }
    }
    EXPECT_EQ(hud_menu_tab_count(&hud_ingame), 0);
    EXPECT_EQ(hud_menu_tab_label(&hud_ingame, 0, nullptr, nullptr), nullptr);
    EXPECT_FALSE(hud_menu_tab_click(&hud_ingame, 0, 0, 1.0f));
}

// A hidden window and the built fonts, so labels have their real widths.
class MenuFont : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::filesystem::path fonts = test_run_dir() / "fonts";
        if(!std::filesystem::exists(fonts / "Fixedsys.ttf"))
            return;
        window_ = test_gl_window(64, 64);
        if(!window_)
            return;
        dir_ = new ScopedTempDir();
        std::filesystem::create_directory_symlink(fonts, "fonts");
        font_init();
    }
    static void TearDownTestSuite() {
        if(window_) {
            font_reset();
            glfwDestroyWindow(window_); // GLFW stays initialised, see test_gl_helpers.cpp
        }
        window_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if(!window_)
            GTEST_SKIP() << "no display or no built fonts";
        font_reset();
        font_select(FONT_FIXEDSYS);
        bindings_reset();
    }
    // Into the suite's folder, where the fonts are found.
    static void load_shipped_config() {
        std::filesystem::remove_all("config.ini");
        write_file("config.ini", read_file(GRELMARK_SOURCE_DIR "/data/config.ini"));
        settings_defaults(&settings);
        config_load();
    }
    static GLFWwindow* window_;
    static ScopedTempDir* dir_;
};
GLFWwindow* MenuFont::window_ = nullptr;
ScopedTempDir* MenuFont::dir_ = nullptr;

// The background at half brightness, and the panel over it: black at alpha
// 0.66, up to 550 of 600 from the bottom. (The background picture is not
// loaded here, so it draws as a plain quad.)
TEST_F(MenuFont, PanelDarkensTheBackground) {
    Scoped<int> width(settings.xres, 64), height(settings.yres, 64);
    Scoped<Texture> background(texture_ui_bg, texture_ui_bg);
    texture_ui_bg = Texture{};
    glViewport(0, 0, 64, 64);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    test_gl_pixel_matrices(64);
    const float s = 64.0f / 600.0f;
    hud_menu_draw(&hud_settings, s, s);
    uint8_t panel[4], above[4];
    glFinish();
    glReadPixels(32, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, panel);
    glReadPixels(32, 62, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, above);
    EXPECT_NEAR(above[0], 128, 2);
    EXPECT_NEAR(above[2], 128, 2);
    EXPECT_NEAR(panel[0], 43, 2); // 0.5 * (1 - 0.66)
    EXPECT_NEAR(panel[2], 43, 2);
}

// A 512-wide picture whose red is half the column, height rows high, drawn
// without filtering.
GLuint red_ramp_texture(int height) {
    std::vector<uint8_t> ramp((size_t)512 * height * 4, 0);
    for(int y = 0; y < height; y++)
        for(int x = 0; x < 512; x++) {
            ramp[(y * 512 + x) * 4] = (uint8_t)(x / 2);
            ramp[(y * 512 + x) * 4 + 3] = 255;
        }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, ramp.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// The background picture drifts by one repeat every 32 seconds: after 16 s
// its left edge shows the middle of the picture. (Here a picture whose red
// is half the column.)
TEST_F(MenuFont, BackgroundDriftsOneRepeatIn32Seconds) {
    Scoped<int> width(settings.xres, 64), height(settings.yres, 64);
    Scoped<Texture> background(texture_ui_bg, texture_ui_bg);
    GLuint name = red_ramp_texture(512);
    texture_ui_bg = Texture{};
    texture_ui_bg.width = texture_ui_bg.height = 512;
    texture_ui_bg.texture = name;
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    test_gl_pixel_matrices(64);
    window_clock_pin(16.0f);
    hud_menu_draw(&hud_settings, 64.0f / 800.0f, 64.0f / 600.0f);
    window_clock_unpin();
    uint8_t left[4], middle[4];
    glFinish();
    glReadPixels(0, 62, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);     // above the panel
    glReadPixels(32, 62, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, middle);
    EXPECT_NEAR(left[0], 64, 2);   // column 256 at half brightness
    EXPECT_NEAR(middle[0], 72, 2); // column 288
    glDeleteTextures(1, &name);
}

// A text box: caps 8 wide from the picture's first and last quarter, the
// middle half of the picture stretched between them. (Red is half the column
// of the 512-wide picture.)
TEST_F(MenuFont, TextBoxIsThreeSlicesOfItsPicture) {
    Texture saved_input = texture_ui_input;
    GLuint name = red_ramp_texture(4);
    texture_ui_input = Texture{};
    texture_ui_input.width = 512;
    texture_ui_input.height = 4;
    texture_ui_input.texture = name;
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    test_gl_pixel_matrices(64);
    hud_menu_textbox(0.0f, 10.0f, 64.0f, 1.0f); // rows 10 to 42
    std::vector<uint8_t> row(64 * 4);
    glFinish();
    glReadPixels(0, 26, 64, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    EXPECT_NEAR(row[4 * 4], 36, 3);   // left cap: u = 0.25 * 4.5 / 8
    EXPECT_NEAR(row[32 * 4], 129, 3); // middle: u = 0.25 + 0.5 * 24.5 / 48
    EXPECT_NEAR(row[60 * 4], 228, 3); // right cap: u = 0.75 + 0.25 * 4.5 / 8
    glDeleteTextures(1, &name);
    texture_ui_input = saved_input;
}

// The title is drawn 36 high and the tab labels 20 high (at scale 1).
TEST_F(MenuFont, TitleAndTabsUseTheirGlyphHeights) {
    LogCapture log;
    hud_menu_draw(&hud_controls, 1.0f, 1.0f);
    std::string text = log.text();
    EXPECT_EQ(count_of(text, "[size 36.000000] type: 0"), 1) << text;
    EXPECT_EQ(count_of(text, "[size 20.000000] type: 0"), 1) << text;
    EXPECT_EQ(count_of(text, "font texsize: "), 2) << text;
}

TEST_F(MenuFont, TypedTextShowsItsEndWhenTooLong) {
    const float h = 24.0f;
    std::string text = "oxa://" + std::string(74, 'a') + "_";
    // Room for 20 glyphs of the monospaced font, not 21.
    float width = (font_length(h, std::string(20, 'a').c_str()) + font_length(h, std::string(21, 'a').c_str())) / 2;
    ASSERT_GT(width, 0.0f);
    const char* tail = hud_menu_text_tail(text.c_str(), h, width);
    EXPECT_EQ(std::string(tail), std::string(19, 'a') + "_"); // the end, with the cursor
    EXPECT_LE(font_length(h, tail), width);
    EXPECT_EQ(hud_menu_text_fit(text.c_str(), h, width), 20u);
    // Text that fits is kept whole; no room keeps nothing.
    EXPECT_EQ(hud_menu_text_tail("abc_", h, width), std::string("abc_"));
    EXPECT_EQ(hud_menu_text_fit("abc", h, width), 3u);
    EXPECT_STREQ(hud_menu_text_tail("abc", h, 0.0f), "");
    EXPECT_EQ(hud_menu_text_fit("abc", h, 0.0f), 0u);
}

struct WindowSize {
    int w, h;
};

class MenuTabClick : public MenuFont, public ::testing::WithParamInterface<WindowSize> {};

TEST_P(MenuTabClick, EdgesOfEveryTabLabel) {
    settings.xres = GetParam().w;
    settings.yres = GetParam().h;
    float s = settings.yres / 600.0f;
    float x0 = (settings.xres - 600.0f * s) / 2.0f;
    EXPECT_FLOAT_EQ(hud_menu_origin(s), x0);
    for(HudScreen* screen : {&hud_serverlist, &hud_settings, &hud_controls}) {
        for(int i = 0; i < 2; i++) {
            HudScreen* target = nullptr;
            float centre = 0;
            const char* label = hud_menu_tab_label(screen, i, &target, &centre);
            float width = font_length(20.0f * s, label);
            ASSERT_GT(width, 0.0f);
            float left = x0 + centre * s - width / 2.0f;
            float right = x0 + centre * s + width / 2.0f;
            double middle_row = 87.0 * s;

            hud_change(screen);
            EXPECT_FALSE(hud_menu_tab_click(screen, right, middle_row, s)) << label;
            EXPECT_FALSE(hud_menu_tab_click(screen, x0 + centre * s, 97.0 * s, s)) << label;
            EXPECT_FALSE(hud_menu_tab_click(screen, x0 + centre * s, 76.5 * s, s)) << label;
            EXPECT_EQ(hud_active, screen);
            EXPECT_TRUE(hud_menu_tab_click(screen, left, 77.0 * s, s)) << label;
            EXPECT_EQ(hud_active, target) << label;
            hud_change(screen);
            EXPECT_TRUE(hud_menu_tab_click(screen, x0 + centre * s, 96.9 * s, s)) << label;
            EXPECT_EQ(hud_active, target) << label;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MenuTabClick,
                         ::testing::Values(WindowSize{800, 600}, WindowSize{1280, 720},
                                           WindowSize{1000, 900}));

// The screens' own click handlers reach the tabs too, before anything else.
TEST_F(MenuFont, ScreenClicksSwitchByTabLabel) {
    load_shipped_config();
    settings.xres = 800;
    settings.yres = 600;
    hud_change(&hud_settings);
    hud_settings.on_mouse_click(100 + 210, 87, 0, WINDOW_PRESS, 0); // "Controls"
    EXPECT_EQ(hud_active, &hud_controls);
    hud_controls.on_mouse_click(100 + 340, 87, 1, WINDOW_PRESS, 0); // "Settings"
    EXPECT_EQ(hud_active, &hud_settings);
    hud_settings.on_mouse_click(100 + 320, 87, 0, WINDOW_PRESS, 0); // "Server list"
    EXPECT_EQ(hud_active, &hud_serverlist);
}

TEST_F(MenuFont, ApplySavesAndAFailedSaveIsKeptForTheScreen) {
    load_shipped_config();
    settings.xres = 800;
    settings.yres = 600;
    hud_change(&hud_settings);
    settings_edit.show_fps = 1;
    float width = font_length(30.0f, "Apply");
    ASSERT_GT(width, 0.0f);
    // "Apply": centred on 100 + 174, height above the bottom [40, 70).
    hud_settings.on_mouse_click(274 + width / 2, 545, 0, WINDOW_PRESS, 0); // right edge
    hud_settings.on_mouse_click(274, 560, 0, WINDOW_PRESS, 0);             // height 40 is in
    EXPECT_EQ(settings.show_fps, 1);
    EXPECT_NE(read_file("config.ini").find("show_fps                       = 1\r\n"),
              std::string::npos);
    EXPECT_STREQ(config_last_error(), "");

    settings_edit.show_fps = 0;
    hud_settings.on_mouse_click(274, 530, 0, WINDOW_PRESS, 0); // height 70 is out
    EXPECT_EQ(settings.show_fps, 1);

    std::filesystem::remove("config.ini");
    std::filesystem::create_directory("config.ini"); // the save's rename must fail
    hud_settings.on_mouse_click(274 - width / 2, 545, 0, WINDOW_PRESS, 0); // left edge
    EXPECT_EQ(settings.show_fps, 0); // applied, though not saved
    EXPECT_NE(std::string(config_last_error()).find("Could not save config.ini"),
              std::string::npos);
}

} // namespace
