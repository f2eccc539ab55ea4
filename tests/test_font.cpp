// test_font.cpp -- font baking and its cache, measuring, glyph layout and drawing
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "font.h"
#include "log.h"
#include "matrix.h"
#include "test_gl.h"
#include "test_support.h"

namespace {

constexpr int VIEW_SIZE = 128; // pixels, square

// The build copies these to fonts/Fixedsys.ttf and fonts/Terminal.ttf.
const char* const SYSTEM_FONTS[2] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                                     "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};

// One hidden window and a folder with the two fonts per suite; every test
// starts with an empty cache and font type 0.
class Font : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for(const char* path : SYSTEM_FONTS)
            if(!std::filesystem::exists(path))
                return;
        window_ = test_gl_window(VIEW_SIZE, VIEW_SIZE);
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
        window_ = nullptr; // GLFW stays initialised, see test_gl_helpers.cpp
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if(!window_)
            GTEST_SKIP() << "no display or no DejaVu fonts";
        font_reset();
        font_select(FONT_FIXEDSYS);
    }
    static GLFWwindow* window_;
    static ScopedTempDir* dir_;
};
GLFWwindow* Font::window_ = nullptr;
ScopedTempDir* Font::dir_ = nullptr;

TEST_F(Font, SameHeightBakesOnceAndTypeOneBakesLarger) {
    LogCapture log;
    const FontBaked* first = font_find(20);
    ASSERT_NE(first, nullptr);
    unsigned name = first->texture;
    EXPECT_EQ(first->type, FONT_FIXEDSYS);
    EXPECT_EQ(first->size, 20.0F);
    const FontBaked* again = font_find(20);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->texture, name);

    font_select(FONT_TERMINAL);
    const FontBaked* small = font_find(20);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->type, FONT_TERMINAL);
    EXPECT_EQ(small->size, 30.0F);
    EXPECT_NE(small->texture, name);

    std::string text = log.text();
    EXPECT_EQ(count_of(text, "font texsize: "), 2) << text;
    EXPECT_EQ(count_of(text, "[size 20.000000] type: 0"), 1) << text;
    EXPECT_EQ(count_of(text, "[size 30.000000] type: 1"), 1) << text;
}

// A cached font of the other type at the same baked size is not taken.
TEST_F(Font, CacheIsKeyedByTypeAndSize) {
    font_select(FONT_TERMINAL);
    const FontBaked* small = font_find(20); // baked at 30
    ASSERT_NE(small, nullptr);
    unsigned small_name = small->texture;
    font_select(FONT_FIXEDSYS);
    const FontBaked* big = font_find(30);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big->texture, small_name);
    EXPECT_EQ(big->type, FONT_FIXEDSYS);
    EXPECT_EQ(big->size, 30.0F);
    font_select(FONT_TERMINAL);
    small = font_find(20);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->texture, small_name);
    font_select(FONT_FIXEDSYS);
}

TEST_F(Font, BitmapGrowsUntilEveryGlyphFits) {
    // At 150 the widest glyphs are wider than the early 64-pixel-wide bitmaps,
    // which the baker cannot take: those sizes are grown past, not baked.
    const float heights[] = {4, 8, 24, 60, 150};
    int last_area = 0;
    for(float height : heights) {
        LogCapture log;
        const FontBaked* f = font_find(height);
        ASSERT_NE(f, nullptr) << height;
        // 64 x 64, 64 x 128, 128 x 128, 128 x 256, ...: square or twice as high.
        EXPECT_TRUE(f->height == f->width || f->height == 2 * f->width) << f->width << "x" << f->height;
        EXPECT_GE(f->width * f->height, last_area);
        last_area = f->width * f->height;
        char line[96];
        snprintf(line, sizeof(line), "font texsize: %i:%ipx [size %f] type: 0", f->width, f->height,
                 height);
        EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
        // The last glyph (254) was placed: a box and an advance.
        const stbtt_bakedchar& last = f->glyphs[FONT_GLYPH_COUNT - 1];
        EXPECT_GT(last.x1, last.x0) << height;
        EXPECT_GT(last.xadvance, 0) << height;
    }
    EXPECT_EQ(font_find(4)->width, 64); // the smallest start fits
    EXPECT_GT(last_area, 64 * 64);
}

TEST_F(Font, NoFontGivesNothing) {
    EXPECT_EQ(font_find(0), nullptr);
    EXPECT_EQ(font_find(-12), nullptr);
    EXPECT_EQ(font_find(NAN), nullptr);
    font_select(2);
    EXPECT_EQ(font_find(20), nullptr);
    EXPECT_EQ(font_length(20, "text"), 0.0F);
    font_render(0, 100, 20, "text"); // draws nothing, no GL error
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Font, LengthSkipsControlAndHighBytes) {
    const float h = 20;
    const FontBaked* f = font_find(h);
    ASSERT_NE(f, nullptr);
    float advance = f->glyphs['A' - FONT_FIRST_CHAR].xadvance; // monospace
    struct {
        const char* text;
        float glyphs; // advances counted
    } cases[] = {
        {"", 0},          {"A", 1},           {"AB", 2},
        {"A\tB", 2},      {"A\nB\x01", 2},    {"A\xc3\xa9" "B", 2}, // UTF-8 bytes are negative
        {"\x7f", 1},      {"\x1f", 1},        // 31 has a glyph when measured
    };
    for(const auto& c : cases)
        EXPECT_NEAR(font_length(h, c.text), c.glyphs * advance + h * 0.125F, 0.01F)
            << "\"" << c.text << "\"";
}

TEST_F(Font, LayoutLeavesGapsAndCutsLongText) {
    const float h = 100;
    const FontBaked* f = font_find(h);
    ASSERT_NE(f, nullptr);
    std::vector<int16_t> positions(FONT_GLYPHS_MAX * 12), coords(FONT_GLYPHS_MAX * 12);
    struct {
        const char* name;
        std::string text;
        int glyphs;
        int gaps_before_last; // gaps of 0.49 * h before the last glyph
    } cases[] = {
        {"plain", "AB", 2, 0},
        {"tab", "A\tB", 2, 1},
        {"high bytes", "A\xc3\xa9" "B", 2, 2},
        {"character 31", "A\x1f" "B", 2, 1},
        {"only gaps", "\t\t\n", 0, 0},
        {"400 letters", std::string(400, 'A'), FONT_GLYPHS_MAX, 0},
        {"cut before a gap", std::string(FONT_GLYPHS_MAX, 'A') + "\tA", FONT_GLYPHS_MAX, 0},
    };
    int16_t plain_last_x = 0;
    for(const auto& c : cases) {
        int n = font_layout(f, 0, 0, h, c.text.c_str(), positions.data(), coords.data());
        ASSERT_EQ(n, c.glyphs) << c.name;
        if(n == 2) {
            int16_t last_x = positions[12]; // x0 of the second glyph
            if(c.gaps_before_last == 0)
                plain_last_x = last_x;
            EXPECT_NEAR(last_x - plain_last_x, c.gaps_before_last * 0.49F * h, 1.0F) << c.name;
        }
    }
}

TEST_F(Font, GlyphQuadsHangBelowTheTopAndUseScaledCoordinates) {
    const float h = 40;
    const FontBaked* f = font_find(h);
    ASSERT_NE(f, nullptr);
    int16_t positions[12], coords[12];
    ASSERT_EQ(font_layout(f, 10, 100, h, "M", positions, coords), 1);
    stbtt_aligned_quad q;
    float x = 10, y = h * 0.75F;
    stbtt_GetBakedQuad(f->glyphs, f->width, f->height, 'M' - FONT_FIRST_CHAR, &x, &y, &q, 1);
    auto s = [](float v) { return (int16_t)(v * FONT_COORD_SCALE); };
    const int16_t expect_positions[12] = {
        (int16_t)q.x0, (int16_t)(100 - q.y1), (int16_t)q.x1, (int16_t)(100 - q.y1),
        (int16_t)q.x1, (int16_t)(100 - q.y0), (int16_t)q.x0, (int16_t)(100 - q.y1),
        (int16_t)q.x1, (int16_t)(100 - q.y0), (int16_t)q.x0, (int16_t)(100 - q.y0)};
    const int16_t expect_coords[12] = {s(q.s0), s(q.t1), s(q.s1), s(q.t1), s(q.s1), s(q.t0),
                                       s(q.s0), s(q.t1), s(q.s1), s(q.t0), s(q.s0), s(q.t0)};
    for(int i = 0; i < 12; i++) {
        EXPECT_EQ(positions[i], expect_positions[i]) << i;
        EXPECT_EQ(coords[i], expect_coords[i]) << i;
    }
    // Capital letters sit between the top and the baseline at 0.75 * h below it.
    EXPECT_LE(positions[5], 100);
    EXPECT_GE(positions[1], 100 - (int)(0.75F * h) - 1);
}

// The lit columns of a text drawn with glyph height h at x; first and last.
std::pair<int, int> lit_columns(void (*draw)(float x, float y, float h, const char* text), float x, float h,
                                const char* text) {
    glViewport(0, 0, VIEW_SIZE, VIEW_SIZE);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    test_gl_pixel_matrices(VIEW_SIZE);
    glColor4f(1, 1, 1, 1);
    draw(x, 100, h, text);
    std::vector<uint8_t> rgba(VIEW_SIZE * VIEW_SIZE * 4);
    glFinish();
    glReadPixels(0, 0, VIEW_SIZE, VIEW_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    int first = VIEW_SIZE, last = -1;
    for(int y = 0; y < VIEW_SIZE; y++)
        for(int c = 0; c < VIEW_SIZE; c++)
            if(rgba[(y * VIEW_SIZE + c) * 4] >= 128) {
                first = std::min(first, c);
                last = std::max(last, c);
            }
    return {first, last};
}

// Centred text is the text drawn half its measured length to the left.
TEST_F(Font, CentredTextStartsHalfItsLengthLeft) {
    const float h = 24;
    const float centre = VIEW_SIZE / 2.0F;
    std::pair<int, int> centred = lit_columns(font_centered, centre, h, "HMH");
    std::pair<int, int> moved = lit_columns(font_render, centre - font_length(h, "HMH") / 2.0F, h, "HMH");
    ASSERT_GE(moved.second, 0);
    EXPECT_EQ(centred, moved);
    EXPECT_LT(centred.first, centre);
    EXPECT_GT(centred.second, centre);
}

// Lit pixels of a text drawn at (8, 100) lie below y = 100 and right of x = 8.
TEST_F(Font, RenderDrawsInsideTheTextBox) {
    glViewport(0, 0, VIEW_SIZE, VIEW_SIZE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    test_gl_pixel_matrices(VIEW_SIZE);
    glColor4f(1, 1, 0, 1);
    const float h = 32;
    font_render(8, 100, h, "HM\tH");
    glColor4f(1, 1, 1, 1);
    glDisable(GL_CULL_FACE);

    std::vector<uint8_t> rgba(VIEW_SIZE * VIEW_SIZE * 4);
    glFinish();
    glReadPixels(0, 0, VIEW_SIZE, VIEW_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    int lit = 0, outside = 0, blue = 0, right = 0;
    float width = font_length(h, "HM") + 0.49F * h + font_length(h, "H");
    for(int y = 0; y < VIEW_SIZE; y++)
        for(int x = 0; x < VIEW_SIZE; x++) {
            const uint8_t* p = &rgba[(y * VIEW_SIZE + x) * 4];
            if(p[0] < 128)
                continue;
            lit++;
            blue += p[2] > 8;
            outside += y > 100 || y < 100 - h || x < 8 || x > 8 + width;
            right = std::max(right, x);
        }
    EXPECT_GT(lit, 100);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(blue, 0); // drawn in the current colour
    EXPECT_GT(right, 8 + font_length(h, "HM") + 0.49F * h - 2); // the H after the gap
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Text in the colour of its background still shows: black surrounds the
// letters, which keep the current colour, and the colour stays set.
TEST_F(Font, OutlinedTextHasDarkPixelsAroundItsLetters) {
    glViewport(0, 0, VIEW_SIZE, VIEW_SIZE);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0.6f, 0, 1); // a team colour, a little darker than the text
    test_gl_pixel_matrices(VIEW_SIZE);
    const float h = 24;
    struct Count {
        int dark, outside, letters;
    };
    auto draw = [&](bool outlined) {
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(0, 1, 0, 1);
        if(outlined)
            font_centered_outlined(64, 90, h, "HI", 1.0f);
        else
            font_centered(64, 90, h, "HI");
        std::vector<uint8_t> rgba(VIEW_SIZE * VIEW_SIZE * 4);
        glFinish();
        glReadPixels(0, 0, VIEW_SIZE, VIEW_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        float left = 64 - font_length(h, "HI") / 2, right = 64 + font_length(h, "HI") / 2;
        Count c = {0, 0, 0};
        for(int y = 0; y < VIEW_SIZE; y++)
            for(int x = 0; x < VIEW_SIZE; x++) {
                const uint8_t* p = &rgba[(y * VIEW_SIZE + x) * 4];
                c.letters += p[1] > 240;
                if(p[1] < 60) {
                    c.dark++;
                    c.outside += y > 92 || y < 90 - h - 2 || x < left - 2 || x > right + 2;
                }
            }
        return c;
    };
    Count plain = draw(false);
    EXPECT_EQ(plain.dark, 0);
    Count outlined = draw(true);
    EXPECT_GT(outlined.dark, 50);
    EXPECT_EQ(outlined.outside, 0); // a thin outline, right at the letters
    EXPECT_GT(outlined.letters, plain.letters / 2); // the letters on top, in their colour
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.0f);
    EXPECT_FLOAT_EQ(colour[1], 1.0f);
    glColor4f(1, 1, 1, 1);
}

TEST_F(Font, ResetDropsTheBakedFonts) {
    const FontBaked* f = font_find(20);
    ASSERT_NE(f, nullptr);
    unsigned name = f->texture;
    font_reset();
    EXPECT_FALSE(glIsTexture(name));
    LogCapture log;
    ASSERT_NE(font_find(20), nullptr);
    EXPECT_EQ(count_of(log.text(), "font texsize: "), 1);
}

} // namespace
