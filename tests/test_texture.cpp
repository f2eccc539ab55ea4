// test_texture.cpp -- palette, fog gradient, resampling, PNG loading, the load list, quads and flags
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <lodepng.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "log.h"
#include "map.h"
#include "matrix.h"
#include "test_gl.h"
#include "test_support.h"
#include "texture.h"

namespace {

// Shades the gradient tests and, being declared in this namespace, hides the global array of the
// same name that test_support.h saves and restores. Its channels are picked to expose rounding:
// 0.5 * 255 is 127.5 and 0.9098 * 255 is just under 232, so truncation gives 127 and 231.
const float fog_color[4] = {0.5F, 0.9098F, 1.0F, 1.0F};
constexpr int VIEW_SIZE = 64; // GL tests' window, pixels, square

// One palette cell, column c and row r, with its channels as bytes. Rows choose the hue and
// columns the brightness.
struct PaletteCase {
    int c, r;
    int red, green, blue;
};

const PaletteCase palette_cases[] = {
    {0, 0, 15, 15, 15},    // grey base
    {3, 1, 223, 0, 0},     // brightest of the left half: 31 + 64 * 3
    {7, 1, 255, 223, 223}, // right half lifts the zero channels: 64 * 7 - 225
    {4, 0, 143, 143, 143},
    {4, 6, 31, 31, 255},   // lifted channels start at 64 * 4 - 225 = 31
    {7, 3, 255, 255, 223}, // capped at 255
    {0, 6, 0, 0, 31},
    // The base of every row (column 0) and the lifted end of every row (column 7).
    {0, 1, 31, 0, 0},
    {0, 2, 31, 15, 0},
    {0, 3, 31, 31, 0},
    {0, 4, 0, 31, 0},
    {0, 5, 0, 31, 31},
    {0, 7, 31, 0, 31},
    {7, 0, 239, 239, 239}, // 15 + 32 * 7
    {7, 2, 255, 239, 223},
    {7, 4, 223, 255, 223},
    {7, 5, 223, 255, 255},
    {7, 6, 223, 223, 255},
    {7, 7, 255, 223, 255},
    {3, 7, 223, 0, 223},
    {-1, 0, 0, 0, 0},      // outside the palette
    {0, 8, 0, 0, 0},
};

// Pins the packing as well as the values: red sits in the lowest byte, then green, then blue. Cell
// (3, 1) is therefore 0x0000DF and cell (7, 1) is 0xDFDFFF.
TEST(TextureBlockColor, PaletteCells) {
    for(const PaletteCase& c : palette_cases) {
        uint32_t color = texture_block_color(c.c, c.r);
        EXPECT_EQ(color & 0xFF, (uint32_t)c.red) << c.c << "," << c.r;
        EXPECT_EQ((color >> 8) & 0xFF, (uint32_t)c.green) << c.c << "," << c.r;
        EXPECT_EQ((color >> 16) & 0xFF, (uint32_t)c.blue) << c.c << "," << c.r;
        // The top byte stays zero, so the returned colour carries no alpha, inside the palette or
        // outside it.
        EXPECT_EQ(color >> 24, 0U) << c.c << "," << c.r;
    }
}

// A w x h record whose red channel counts 0, 1, 2, ... times step.
Texture ramp_texture(int w, int h, int step) {
    // Zeroing the record leaves its texture name at 0, so the resampling tests work on pixels
    // alone.
    Texture t{};
    t.width = w;
    t.height = h;
    // The buffer comes from malloc because the tests release whatever t.pixels holds at the end
    // with free.
    t.pixels = (uint8_t*)malloc((size_t)w * h * 4);
    for(int i = 0; i < w * h; i++) {
        // The cast wraps above 255. The size cases don't look at pixel values, and the sampling
        // tests keep their ramps at 200 or less.
        t.pixels[i * 4] = (uint8_t)(i * step);
        t.pixels[i * 4 + 1] = 0;
        t.pixels[i * 4 + 2] = 0;
        t.pixels[i * 4 + 3] = 255;
    }
    return t;
}

// Input size, the two bounds and the non-power-of-two switch, followed by the expected result. The
// effective cap is the larger of limit and max_size: limit 0 leaves max_size in force, while 512
// against 256 gives 512.
struct ResizeCase {
    const char* name;
    int w, h, limit, max_size;
    bool npot;
    int new_w, new_h;
    const char* log; // expected INFO text, nullptr for none
};

// Without npot a side is first rounded up to a power of two and then capped: 300 becomes 512 and
// is cut to 256, while 20 becomes 32. With npot only the cap applies, so 100 x 50 under a cap of
// 64 becomes 64 x 50.
const ResizeCase resize_cases[] = {
    {"RoundsUpWithoutNpot", 100, 50, 0, 16384, false, 128, 64,
     "texture original: 100:50 now: 128:64 limit: 16384"},
    {"NpotKeepsTheSize", 100, 50, 0, 16384, true, 100, 50, nullptr},
    {"PowerOfTwoUnchanged", 64, 1, 0, 16384, false, 64, 1, nullptr},
    {"NpotCapsAtTheDriverMaximum", 100, 50, 0, 64, true, 64, 50,
     "texture original: 100:50 now: 64:50 limit: 64"},
    {"RoundedSideCapped", 300, 20, 0, 256, false, 256, 32,
     "texture original: 300:20 now: 256:32 limit: 256"},
    {"LimitAboveTheDriverRaisesTheCap", 300, 20, 512, 256, false, 512, 32,
     "texture original: 300:20 now: 512:32 limit: 512"},
};

class TextureResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(TextureResize, TargetSizeAndLogLine) {
    const ResizeCase& c = GetParam();
    Texture t = ramp_texture(c.w, c.h, 1);
    // Capturing starts after the ramp is built, so the text read below comes from the resize call
    // alone.
    LogCapture log;
    // The driver's maximum and its npot support are passed in as arguments, which lets these cases
    // run without a window.
    texture_resize_pow2_for(&t, c.limit, c.max_size, c.npot);
    EXPECT_EQ(t.width, c.new_w);
    EXPECT_EQ(t.height, c.new_h);
    std::string text = log.text();
    if(c.log) {
        EXPECT_NE(text.find(c.log), std::string::npos) << text;
        EXPECT_NE(text.find("INFO"), std::string::npos) << text;
    } else {
        // A size that needs no change must stay silent, hence the comparison with the empty string
        // rather than a search.
        EXPECT_EQ(text, "");
    }
    // The resize may have put another buffer in the record, so the pointer to free is read from
    // the record afterwards.
    free(t.pixels);
}

// The name field becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TextureResize, ::testing::ValuesIn(resize_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextureResizeBilinear, SamplesRunOnAcrossRowsAndStopAtTheLastPixel) {
    // 3 x 2, red 0 10 20 / 30 40 50 -> 4 x 2: fx = x' * 3 / 4, fy = y'.
    Texture t = ramp_texture(3, 2, 10);
    // Results are truncated, not rounded: x' = 1 gives fx = 0.75, so 0.25 * 0 + 0.75 * 10 = 7.5 is
    // stored as 7.
    texture_resize_pow2_for(&t, 0, 1024, false);
    // Asserted, not just expected, because the loops below index the buffer as 4 x 2 and would
    // read past the end of a smaller one.
    ASSERT_EQ(t.width, 4);
    ASSERT_EQ(t.height, 2);
    const int expected[2][4] = {
        {0, 7, 15, 22},   // x' = 3: 0.75 * 20 + 0.25 * 30, the next row's first pixel
        {30, 37, 45, 50}, // x' = 3: the neighbour past the end is the last pixel
    };
    for(int y = 0; y < 2; y++)
        for(int x = 0; x < 4; x++) {
            EXPECT_EQ(t.pixels[(y * 4 + x) * 4], expected[y][x]) << x << "," << y;
            // Alpha is 255 in each source pixel, so a mix whose weights add up to 1 has to give
            // 255 again.
            EXPECT_EQ(t.pixels[(y * 4 + x) * 4 + 3], 255) << x << "," << y;
        }
    free(t.pixels);
}

TEST(TextureResizeBilinear, VerticalMixUsesTheRowBelow) {
    // 1 x 3, red 0 100 200 -> 1 x 4: fy = 0, 0.75, 1.5, 2.25.
    Texture t = ramp_texture(1, 3, 100);
    // Row 1 mixes 0.25 * 0 + 0.75 * 100 = 75 and row 2 gives 0.5 * 100 + 0.5 * 200 = 150. Row 3
    // has no row below it, so the last pixel stands in for the neighbour and the result stays 200.
    texture_resize_pow2_for(&t, 0, 1024, false);
    ASSERT_EQ(t.height, 4);
    const int expected[4] = {0, 75, 150, 200};
    for(int y = 0; y < 4; y++)
        EXPECT_EQ(t.pixels[y * 4], expected[y]) << y;
    free(t.pixels);
}

// The size of 100 x 50 would be rounded up if there were pixels, so an unchanged width and an
// empty log show that the null buffer ended the call early.
TEST(TextureResizeBilinear, NoPixelsNothingHappens) {
    Texture t{};
    t.width = 100;
    t.height = 50;
    LogCapture log;
    texture_resize_pow2_for(&t, 0, 16384, false);
    texture_resize_pow2(&t, 0); // no GL call without pixels either
    EXPECT_EQ(t.width, 100);
    EXPECT_EQ(t.pixels, nullptr);
    EXPECT_EQ(log.text(), "");
}

// The data is a std::string so that it can hold zero bytes and be cut or altered by position.
struct DamagedPng {
    const char* name;
    std::string data;
};

// Encodes a 2 x 2 image of red, green, blue and (1, 2, 3, 4) in memory. The odd last pixel lets a
// test tell whether alpha and row order survive decoding.
std::string small_png() {
    unsigned char* png = nullptr;
    size_t size = 0;
    const unsigned char rgba[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 1, 2, 3, 4};
    lodepng_encode32(&png, &size, rgba, 2, 2);
    // The length is given explicitly because PNG data contains zero bytes, which would end a plain
    // C string copy.
    std::string out((const char*)png, size);
    free(png);
    return out;
}

TEST(TextureCreate, DamagedPngWarnsAndLeavesNoTexture) {
    std::string good = small_png();
    std::string bad_crc = good;
    // XOR with a nonzero value is certain to change the byte, whatever the encoder wrote there.
    bad_crc[good.size() / 2] ^= 0x55;
    // The truncated case keeps 40 bytes: the 8-byte signature, the 25-byte header chunk and 7
    // bytes of the next chunk, so the file starts out valid and then breaks off.
    const DamagedPng cases[] = {
        {"empty", ""},
        {"not a PNG", "GIF89a this is no png at all"},
        {"truncated", good.substr(0, 40)},
        {"corrupted chunk", bad_crc},
    };
    ScopedTempDir dir;
    for(const DamagedPng& c : cases) {
        write_file("damaged.png", c.data);
        Texture t{};
        // A fresh capture for each case keeps one file's warning from satisfying the check for the
        // next.
        LogCapture log;
        texture_create(&t, "damaged.png");
        std::string text = log.text();
        // No window is opened in this test, so a failed load has to give up before it makes any GL
        // call.
        EXPECT_EQ(t.texture, 0U) << c.name;
        EXPECT_EQ(t.pixels, nullptr) << c.name;
        EXPECT_NE(text.find("WARN"), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find("Could not load texture ("), std::string::npos) << c.name << ": " << text;
    }
}

// A country code and the texture coordinates of its cell's corner in the flag sheet.
struct FlagCase {
    const char* code;
    float u, v;
};

// The sheet has 14 flags to a row, so index n lies in column n % 14 and row n / 14: 232 = 16 * 14
// + 8 puts US in column 8 of row 16. The blank cell at v = 0.9375 is row 20, below the last code's
// row 17.
const FlagCase flag_cases[] = {
    {"AD", 0, 0},                                 // first code
    {"AE", 0.0703125F, 0},
    {"DE", 0, 4 * 0.046875F},                     // index 56: first of row 4
    {"LAN", 0, 9 * 0.046875F},                    // index 126, local servers
    {"US", 8 * 0.0703125F, 16 * 0.046875F},       // index 232
    {"ZW", 12 * 0.0703125F, 17 * 0.046875F},      // last code, 250
    {"XX", 0, 0.9375F},                           // unknown: blank cell
    {"LA", 13 * 0.0703125F, 8 * 0.046875F},       // index 125, prefix of LAN
    {"LANX", 0, 0.9375F},
    {"de", 0, 0.9375F},                           // exact comparison
    {"", 0, 0.9375F},
    {nullptr, 0, 0.9375F},
};

TEST(TextureFlagOffset, BisectsTheCodeTable) {
    for(const FlagCase& c : flag_cases) {
        // Starting from -1, which no cell uses, makes an output that was never written fail the
        // comparison.
        float u = -1, v = -1;
        texture_flag_offset(c.code, &u, &v);
        // The null code is printed as a word so that no null pointer is streamed as a string.
        EXPECT_FLOAT_EQ(u, c.u) << (c.code ? c.code : "null");
        EXPECT_FLOAT_EQ(v, c.v) << (c.code ? c.code : "null");
    }
}

// Offsets are signed and measured from the centre pixel, which is at row 256, column 256 of the
// image.
struct GradientCase {
    int i, j; // row and column offsets from the centre, -256..255
    int alpha;
};

// alpha = sqrt(i^2 + j^2) / 512 * 2 * 255, truncated, at most 255.
const GradientCase gradient_cases[] = {
    {0, 0, 0},        // centre
    {3, 4, 4},        // 4.98
    {-128, 0, 127},   // half way: 127.5
    {0, 255, 254},    // last column: 254.0
    {-256, 0, 255},   // first row: exactly 256 pixels out
    {-181, -181, 254}, // 255.97 pixels out on the diagonal: 254.97
    {-182, -182, 255}, // 257.4 pixels out
    {-256, -256, 255}, // corners
    {-256, 255, 255},
    {255, -256, 255},
    {255, 255, 255},
};

class TextureGradient : public ::testing::TestWithParam<GradientCase> {};

TEST_P(TextureGradient, AlphaGrowsWithDistanceFromTheCentre) {
    std::vector<uint8_t> pixels(TEXTURE_GRADIENT_SIZE * TEXTURE_GRADIENT_SIZE * 4);
    texture_gradient_fog(pixels.data(), fog_color);
    const GradientCase& c = GetParam();
    // Adding 256 turns centre offsets into indexes: (-256, -256) is the first pixel of the buffer
    // and (255, 255) the last.
    const uint8_t* p = &pixels[((c.i + 256) * TEXTURE_GRADIENT_SIZE + c.j + 256) * 4];
    EXPECT_EQ(p[0], 127); // channels truncated
    EXPECT_EQ(p[1], 231);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], c.alpha);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextureGradient, ::testing::ValuesIn(gradient_cases));

// The parameterised cases sample a few pixels, while this one walks the whole image with a colour
// whose bytes, 200 and 1, must survive the trip through float. Alpha is left out because it varies
// with distance.
TEST(TextureGradientFog, EveryPixelHasTheFogColour) {
    const float color[4] = {200 / 255.0F, 0, 1 / 255.0F, 1};
    std::vector<uint8_t> pixels(TEXTURE_GRADIENT_SIZE * TEXTURE_GRADIENT_SIZE * 4);
    texture_gradient_fog(pixels.data(), color);
    for(size_t k = 0; k < pixels.size(); k += 4) {
        // Stops at the first wrong pixel; carrying on could print a failure for each pixel of the
        // image. The printed k / 4 is the pixel's index.
        ASSERT_EQ(pixels[k], 200) << k / 4;
        ASSERT_EQ(pixels[k + 1], 0) << k / 4;
        ASSERT_EQ(pixels[k + 2], 1) << k / 4;
    }
}

// Shares one window, and so one GL context, among the tests of a suite. TextureQuad derives from
// it, and since the suite hooks run once per suite, each of the two opens and destroys its own
// window.
class TextureUpload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        window_ = test_gl_window(VIEW_SIZE, VIEW_SIZE);
    }
    static void TearDownTestSuite() {
        if(window_)
            glfwDestroyWindow(window_);
        window_ = nullptr; // GLFW stays initialised, see test_gl_helpers.cpp
    }
    void SetUp() override {
        // Skipping here keeps the test body from running, so the tests can use GL without checking
        // for a window themselves.
        if(!window_)
            GTEST_SKIP() << "no display";
        // texture_gradient_update keeps a nonzero name, so a stale one would be used in a context
        // that never created it.
        texture_gradient.texture = 0; // any earlier name belonged to another context
    }
    // Static because the suite hooks run without a fixture object.
    static GLFWwindow* window_;
};
GLFWwindow* TextureUpload::window_ = nullptr;

// The first update creates the name and the second has to reuse it, so the texture is checked both
// in the record and as GL holds it.
TEST_F(TextureUpload, NewFogColourReplacesTheGradientInPlace) {
    texture_gradient_update(fog_color);
    unsigned name = texture_gradient.texture;
    ASSERT_NE(name, 0U);

    const float red[4] = {1, 0, 0, 1};
    texture_gradient_update(red);
    EXPECT_EQ(texture_gradient.texture, name);
    EXPECT_EQ(texture_gradient.width, TEXTURE_GRADIENT_SIZE);
    EXPECT_EQ(texture_gradient.height, TEXTURE_GRADIENT_SIZE);
    ASSERT_NE(texture_gradient.pixels, nullptr);
    EXPECT_EQ(texture_gradient.pixels[0], 255);
    EXPECT_EQ(texture_gradient.pixels[1], 0);

    // Reads the image back from GL, since the record's own pixels would look right even if the
    // second upload had not happened.
    std::vector<uint8_t> uploaded(TEXTURE_GRADIENT_SIZE * TEXTURE_GRADIENT_SIZE * 4);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, uploaded.data());
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(filter, GL_NEAREST);
    // The centre has alpha 0, while byte 3 of the buffer, the alpha of the corner pixel, is past
    // the fade and capped at 255.
    const uint8_t* centre = &uploaded[(256 * TEXTURE_GRADIENT_SIZE + 256) * 4];
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[3], 0);
    EXPECT_EQ(uploaded[3], 255);
}

// The last argument of texture_create_buffer decides about the name: 1 generates a new one, 0
// uploads into the one the record already has.
TEST_F(TextureUpload, BufferIsOwnedAndNamedOnlyWhenAsked) {
    Texture t{};
    // Heap memory is required: the record takes over the pointer and a later call frees it, so
    // first must not be touched after the second call.
    uint8_t* first = (uint8_t*)calloc(4 * 4, 4);
    texture_create_buffer(&t, 4, 4, first, 1);
    EXPECT_NE(t.texture, 0U);
    EXPECT_EQ(t.pixels, first);

    unsigned name = t.texture;
    uint8_t* second = (uint8_t*)calloc(2 * 2, 4);
    texture_create_buffer(&t, 2, 2, second, 0); // frees the first buffer
    EXPECT_EQ(t.texture, name);
    EXPECT_EQ(t.pixels, second);
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // The record does not clean up after itself, so the test deletes the name and frees the buffer
    // it still holds.
    glDeleteTextures(1, &t.texture);
    free(t.pixels);
}

// Both sides are already powers of two, so the size must stay 2 x 2 whether or not the driver
// needs rounding.
TEST_F(TextureUpload, PngIsDecodedAndUploaded) {
    ScopedTempDir dir;
    write_file("small.png", small_png());
    Texture t{};
    texture_create(&t, "small.png");
    ASSERT_NE(t.texture, 0U);
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 2);
    ASSERT_NE(t.pixels, nullptr);
    EXPECT_EQ(t.pixels[4 * 3 + 3], 4); // last pixel's alpha, rows top to bottom

    uint8_t uploaded[16];
    GLint wrap = 0;
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, uploaded);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(wrap, GL_REPEAT);
    // Bytes 4 and 5 are the red and green of the second pixel, which is pure green, so swapped
    // channels or pixels would show.
    EXPECT_EQ(uploaded[4], 0);
    EXPECT_EQ(uploaded[5], 255);
    glDeleteTextures(1, &t.texture);
    free(t.pixels);
}

// Every file of the load list present as a (k + 1) x 2 PNG, k its place.
const char* const load_list[] = {
    "png/splash.png",      "png/health.png",       "png/block.png",
    "png/grenade.png",     "png/semiammo.png",     "png/smgammo.png",
    "png/shotgunammo.png", "png/semi.png",         "png/smg.png",
    "png/shotgun.png",     "png/white.png",        "png/target.png",
    "png/indicator.png",   "png/player.png",       "png/medical.png",
    "png/intel.png",       "png/command.png",      "png/tracer.png",
    "png/ui/wait.png",     "png/ui/join.png",      "png/ui/reload.png",
    "png/ui/bg.png",       "png/ui/input.png",     "png/ui/box_empty.png",
    "png/ui/box_check.png", "png/ui/arrow.png",    "png/ui/arrow2.png",
    "png/ui/flags.png",    "png/ui/alert.png",
};
// Runs parallel to load_list: entry k is the record that file k must end up in. A new texture has
// to be added to both at the same place, and the count of 29 in the loops below raised.
Texture* const load_records[] = {
    &texture_splash,      &texture_health,       &texture_block,        &texture_grenade,
    &texture_semiammo,    &texture_smgammo,      &texture_shotgunammo,  &texture_semi,
    &texture_smg,         &texture_shotgun,      &texture_white,        &texture_target,
    &texture_indicator,   &texture_player,       &texture_medical,      &texture_intel,
    &texture_command,     &texture_tracer,       &texture_ui_wait,      &texture_ui_join,
    &texture_ui_reload,   &texture_ui_bg,        &texture_ui_input,     &texture_ui_box_empty,
    &texture_ui_box_check, &texture_ui_arrow,    &texture_ui_arrow2,    &texture_ui_flags,
    &texture_ui_alert,
};

// Binds the texture just long enough to ask for its filter and then unbinds it, so the calling
// test's GL state is not left changed.
GLint mag_filter(unsigned name) {
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    return filter;
}

TEST_F(TextureUpload, InitLoadsTheListAndMakesTheGeneratedTextures) {
    ScopedTempDir dir;
    std::filesystem::create_directories("png/ui");
    for(int k = 0; k < 29; k++) {
        // Width k + 1 and the fill value k both identify the file, so two records loaded from each
        // other's files would fail on size and content.
        std::vector<uint8_t> rgba((size_t)(k + 1) * 2 * 4, (uint8_t)k);
        ASSERT_EQ(lodepng_encode32_file(load_list[k], rgba.data(), k + 1, 2), 0U);
    }
    std::vector<uint32_t> overview((size_t)map_size_x * map_size_z);
    // Multiplying by an odd number keeps the low 24 bits different for each index, so a shifted or
    // swapped row can't go unnoticed. The OR makes each pixel opaque.
    for(size_t i = 0; i < overview.size(); i++)
        overview[i] = (uint32_t)i * 2654435761U | 0xFF000000U;
    uint32_t* saved_minimap = map_minimap;
    map_minimap = overview.data();
    // Blank records make sure that the names and buffers checked below come from this call to
    // texture_init.
    texture_color_palette = Texture{};
    texture_minimap = Texture{};

    texture_init();
    // Restored before the first assertion that could leave the test early, because overview is a
    // local vector and the global must not keep pointing into it.
    map_minimap = saved_minimap;

    for(int k = 0; k < 29; k++) {
        const Texture* t = load_records[k];
        ASSERT_NE(t->texture, 0U) << load_list[k];
        // Widths such as 3 or 5 have to come through unchanged, so loading must not round them up
        // in this context.
        EXPECT_EQ(t->width, k + 1) << load_list[k];
        EXPECT_EQ(t->pixels[0], k) << load_list[k];
        bool linear = k == 18 || k == 27 || k == 28; // wait, flags, alert
        EXPECT_EQ(mag_filter(t->texture), linear ? GL_LINEAR : GL_NEAREST) << load_list[k];
    }

    // Palette: cell (3, 1) is 6 x 6 of (223, 0, 0) from pixel (24, 8); the rest of its 8 x 8 clear.
    ASSERT_EQ(texture_color_palette.width, TEXTURE_PALETTE_SIZE);
    std::vector<uint8_t> palette(TEXTURE_PALETTE_SIZE * TEXTURE_PALETTE_SIZE * 4);
    glBindTexture(GL_TEXTURE_2D, texture_color_palette.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, palette.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Returns ints rather than bytes so that a failed comparison prints numbers and not
    // characters.
    auto at = [&](int x, int y) {
        const uint8_t* p = &palette[(y * TEXTURE_PALETTE_SIZE + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(24, 8), (std::array<int, 4>{223, 0, 0, 255}));
    EXPECT_EQ(at(29, 13), (std::array<int, 4>{223, 0, 0, 255}));
    // Columns 30 and 31 and rows 14 and 15 are the gap after the cell. The later probe at (56, 8)
    // is the first pixel of cell (7, 1), as 7 * 8 = 56.
    EXPECT_EQ(at(30, 8), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(at(24, 14), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(at(56, 8), (std::array<int, 4>{255, 223, 223, 255}));

    // The overview is a copy of the map's image.
    ASSERT_NE(texture_minimap.texture, 0U);
    EXPECT_EQ(texture_minimap.width, map_size_x);
    EXPECT_EQ(texture_minimap.height, map_size_z);
    // The record must own a separate buffer: sharing the map's pointer would let a later free or
    // edit on one side break the other.
    ASSERT_NE((void*)texture_minimap.pixels, (void*)overview.data());
    std::vector<uint32_t> uploaded(overview.size());
    glBindTexture(GL_TEXTURE_2D, texture_minimap.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, uploaded.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(uploaded, overview);

    EXPECT_NE(texture_gradient.texture, 0U);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// 2 x 2 image: red, green / blue, transparent white. Nearest filtering.
const std::array<int, 3> RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255},
                         BLACK = {0, 0, 0}, WHITE = {255, 255, 255};

struct QuadProbe {
    int x, y; // window pixel, y up
    std::array<int, 3> color;
};

// The draw member is a plain function pointer, so the lambdas in the table can't capture anything.
// Four probes lie inside the quad, one per quarter, and the fifth lies outside it, where the
// background must remain.
struct QuadCase {
    const char* name;
    void (*draw)(const Texture* t);
    QuadProbe probes[5];
};

// Quads cover 16..48 in both axes (top-left given as (16, 48)) unless rotated.
const QuadCase quad_cases[] = {
    {"Draw", [](const Texture* t) { texture_draw(t, 16, 48, 32, 32); },
     {{20, 44, RED}, {44, 44, GREEN}, {20, 20, BLUE}, {44, 20, BLACK}, {8, 8, BLACK}}},
    {"SectorTopRight", [](const Texture* t) { texture_draw_sector(t, 16, 48, 32, 32, 0.5F, 0, 0.5F, 0.5F); },
     {{20, 44, GREEN}, {44, 44, GREEN}, {20, 20, GREEN}, {44, 20, GREEN}, {50, 50, BLACK}}},
    {"SectorBottomRow", [](const Texture* t) { texture_draw_sector(t, 16, 48, 32, 32, 0, 0.5F, 1, 0.5F); },
     {{20, 44, BLUE}, {44, 44, BLACK}, {20, 20, BLUE}, {44, 20, BLACK}, {8, 8, BLACK}}},
    {"Empty",
     [](const Texture* t) {
         // texture_draw_empty emits only the quad, so texturing and the binding are set up here,
         // and both are undone because the test checks that neither is left on.
         glEnable(GL_TEXTURE_2D);
         glBindTexture(GL_TEXTURE_2D, t->texture);
         texture_draw_empty(16, 48, 32, 32);
         glBindTexture(GL_TEXTURE_2D, 0);
         glDisable(GL_TEXTURE_2D);
     },
     {{20, 44, RED}, {44, 44, GREEN}, {20, 20, BLUE}, {44, 20, WHITE}, {8, 8, BLACK}}}, // no blending
    {"RotatedQuarterTurn", [](const Texture* t) { texture_draw_rotated(t, 32, 32, 32, 32, (float)M_PI / 2); },
     {{20, 20, RED}, {20, 44, GREEN}, {44, 20, BLUE}, {44, 44, BLACK}, {8, 8, BLACK}}},
    {"RotatedWide",
     [](const Texture* t) {
         glEnable(GL_TEXTURE_2D);
         glBindTexture(GL_TEXTURE_2D, t->texture);
         // The turn is counter-clockwise with y up, taking an offset (x, y) from the centre to
         // (-y, x). The red top-left corner at (-20, 4) lands at (-4, -20), the bottom left of an
         // area spanning 28..36 by 12..52.
         texture_draw_empty_rotated(32, 32, 40, 8, (float)M_PI / 2); // now 8 wide, 40 high
         glBindTexture(GL_TEXTURE_2D, 0);
         glDisable(GL_TEXTURE_2D);
     },
     {{30, 14, RED}, {30, 50, GREEN}, {34, 14, BLUE}, {34, 50, WHITE}, {40, 32, BLACK}}},
    {"NoNameDrawsUntextured",
     [](const Texture*) {
         // With name 0 the quad is filled with the current colour, so green should cover it
         // entirely.
         Texture none{};
         glColor4f(0, 1, 0, 1);
         texture_draw(&none, 16, 48, 32, 32);
         // The current colour is GL state that outlives the draw and would tint textured quads
         // drawn later.
         glColor4f(1, 1, 1, 1);
     },
     {{20, 44, GREEN}, {44, 44, GREEN}, {20, 20, GREEN}, {44, 20, GREEN}, {8, 8, BLACK}}},
};

// Takes the window and the skip from TextureUpload and adds only the parameter interface, because
// TestWithParam would bring in a second Test base.
class TextureQuad : public TextureUpload, public ::testing::WithParamInterface<QuadCase> {};

// Face culling is on as in the game, so a quad wound the wrong way vanishes.
TEST_P(TextureQuad, CornersAndTextureCoordinates) {
    Texture t{};
    const uint8_t image[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
    // The image is copied to the heap because the record takes ownership of the buffer and it is
    // freed at the end.
    uint8_t* pixels = (uint8_t*)malloc(sizeof(image));
    memcpy(pixels, image, sizeof(image));
    texture_create_buffer(&t, 2, 2, pixels, 1);

    glViewport(0, 0, VIEW_SIZE, VIEW_SIZE);
    glDisable(GL_DEPTH_TEST);
    // The test sets culling, winding and the clear colour itself, since the context is shared and
    // an earlier case may have left other values.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    // Quads are given in window pixels, so the matrices must map one unit to one pixel for the
    // probe positions to match.
    test_gl_pixel_matrices(VIEW_SIZE);

    const QuadCase& c = GetParam();
    c.draw(&t);
    glFinish();
    for(const QuadProbe& p : c.probes) {
        unsigned char rgba[4];
        glReadPixels(p.x, p.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        // Alpha is not compared, and a difference of 1 is allowed for rounding in the driver.
        for(int i = 0; i < 3; i++)
            EXPECT_NEAR(rgba[i], p.color[i], 1) << "pixel (" << p.x << ", " << p.y << ") channel " << i;
    }
    // Each draw has to leave no texture bound and both blending and texturing off. Starting from
    // -1 makes a query that writes nothing fail as well.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glDisable(GL_CULL_FACE);
    glDeleteTextures(1, &t.texture);
    free(t.pixels);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextureQuad, ::testing::ValuesIn(quad_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
