// The PNG generator: its drawing language, the flag atlas layout, and the
// textures it produced in the run directory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <lodepng.h>

#include "canvas.h"
#include "flags.h"
#include "script.h"

namespace {

// Four bytes per pixel, R, G, B, A, in rows from the top. Check error, which is 0 on success,
// before calling at(): it does no bounds check.
struct Png {
    unsigned w = 0, h = 0, error = 0;
    std::vector<unsigned char> px;
    const unsigned char *at(unsigned x, unsigned y) const { return &px[((size_t)y * w + x) * 4]; }
    unsigned alpha(unsigned x, unsigned y) const { return at(x, y)[3]; }
};

// lodepng converts to 8-bit RGBA by default, whatever colour type the file has. A failure is left
// in error for the caller.
Png load(const std::string &rel)
{
    Png p;
    p.error = lodepng::decode(p.px, p.w, p.h, std::string(GRELMARK_RUN_DIR) + "/" + rel);
    return p;
}

// Uses EXPECT because ASSERT cannot compile in a function that returns a value; after a failed
// script the caller goes on with whatever canvas results.
Canvas run_ok(const std::string &src)
{
    Canvas c;
    ScriptError err;
    EXPECT_TRUE(script_run(src, &c, &err)) << err.line << ": " << err.message;
    return c;
}

// ---------------------------------------------------------------- output files

enum class Shape { exact, four_by_three, square };
struct Expected {
    const char *path;
    Shape shape;
    unsigned w, h; // for exact
};

// The client's texture list, with what the way it is drawn asks of each image.
const Expected textures[] = {
    {"png/splash.png", Shape::four_by_three, 0, 0},
    {"png/health.png", Shape::square, 0, 0},
    {"png/block.png", Shape::square, 0, 0},
    {"png/grenade.png", Shape::square, 0, 0},
    {"png/semiammo.png", Shape::square, 0, 0},
    {"png/smgammo.png", Shape::square, 0, 0},
    {"png/shotgunammo.png", Shape::square, 0, 0},
    {"png/semi.png", Shape::four_by_three, 0, 0},
    {"png/smg.png", Shape::four_by_three, 0, 0},
    {"png/shotgun.png", Shape::four_by_three, 0, 0},
    {"png/white.png", Shape::square, 0, 0},
    {"png/target.png", Shape::exact, 16, 16}, // drawn 1:1 in window pixels
    {"png/indicator.png", Shape::square, 0, 0},
    {"png/player.png", Shape::square, 0, 0},
    {"png/medical.png", Shape::square, 0, 0},
    {"png/intel.png", Shape::square, 0, 0},
    {"png/command.png", Shape::square, 0, 0},
    {"png/tracer.png", Shape::square, 0, 0},
    {"png/ui/wait.png", Shape::square, 0, 0},
    {"png/ui/join.png", Shape::square, 0, 0},
    {"png/ui/reload.png", Shape::square, 0, 0},
    {"png/ui/bg.png", Shape::square, 0, 0},
    {"png/ui/input.png", Shape::square, 0, 0},
    {"png/ui/box_empty.png", Shape::square, 0, 0},
    {"png/ui/box_check.png", Shape::square, 0, 0},
    {"png/ui/arrow.png", Shape::square, 0, 0},
    {"png/ui/arrow2.png", Shape::square, 0, 0},
    {"png/ui/flags.png", Shape::exact, 256, 256},
    {"png/ui/alert.png", Shape::square, 0, 0},
};

TEST(Output, EveryTextureDecodesWithTheShapeItIsDrawnAt)
{
    for (const Expected &e : textures) {
        SCOPED_TRACE(e.path);
        Png p = load(e.path);
        // ASSERT leaves the whole test, so one undecodable texture hides the results of those
        // after it; the EXPECTs on shape below let the loop go on.
        ASSERT_EQ(p.error, 0u) << lodepng_error_text(p.error);
        // Two zero sides would satisfy both ratio checks below.
        ASSERT_GT(p.w, 0u);
        switch (e.shape) {
        case Shape::exact:
            EXPECT_EQ(p.w, e.w);
            EXPECT_EQ(p.h, e.h);
            break;
        case Shape::four_by_three:
            EXPECT_EQ(p.w * 3, p.h * 4);
            break;
        case Shape::square:
            EXPECT_EQ(p.w, p.h);
            break;
        }
    }
}

TEST(Output, ScopesAreOpaqueAroundAClearCentre)
{
    for (const char *path : {"png/semi.png", "png/smg.png", "png/shotgun.png"}) {
        SCOPED_TRACE(path);
        Png p = load(path);
        ASSERT_EQ(p.error, 0u);
        unsigned w = p.w, h = p.h;
        for (unsigned x : {0u, w - 1})
            for (unsigned y : {0u, h / 2, h - 1})
                EXPECT_EQ(p.alpha(x, y), 255u) << x << "," << y;
        // Off the reticle lines, in all four quarters of the view.
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                // An 800 x 600 image is sampled at x 280 or 520 and y 240 or 360. The sum is
                // unsigned: a negative offset wraps round and still lands left of or above the
                // centre.
                unsigned x = (unsigned)(w / 2 + sx * (int)(w * 0.15)), y = (unsigned)(h / 2 + sy * (int)(h * 0.1));
                EXPECT_EQ(p.alpha(x, y), 0u) << x << "," << y;
            }
    }
}

// Icons are shapes drawn over the world or the menus: a clear part of the
// square must stay see-through, and the shape itself mostly opaque.
TEST(Output, IconsAreShapesOnTransparency)
{
    for (const char *path :
         {"png/health.png", "png/block.png", "png/grenade.png", "png/semiammo.png", "png/smgammo.png",
          "png/shotgunammo.png", "png/target.png", "png/indicator.png", "png/player.png",
          "png/medical.png", "png/intel.png", "png/command.png", "png/tracer.png", "png/ui/wait.png",
          "png/ui/join.png", "png/ui/reload.png", "png/ui/box_empty.png", "png/ui/box_check.png",
          "png/ui/arrow.png", "png/ui/arrow2.png", "png/ui/alert.png"}) {
        SCOPED_TRACE(path);
        Png p = load(path);
        ASSERT_EQ(p.error, 0u);
        int clear = 0, solid = 0, n = (int)(p.w * p.h);
        for (int i = 0; i < n; i++) {
            clear += p.px[4 * i + 3] == 0;
            solid += p.px[4 * i + 3] >= 192;
        }
        // Scaled integer comparisons: at least a tenth clear and a hundredth solid. For 64 x 64, n
        // is 4096, so 410 clear and 41 solid pixels are enough.
        EXPECT_GE(clear * 10, n);
        EXPECT_GE(solid * 100, n);
    }
}

// The HUD multiplies these by team or counter colours, so any hue of their own
// would shift the tint.
TEST(Output, TintedIconsAreGrey)
{
    for (const char *path : {"png/health.png", "png/block.png", "png/grenade.png", "png/semiammo.png",
                             "png/smgammo.png", "png/shotgunammo.png", "png/player.png",
                             "png/medical.png", "png/intel.png", "png/command.png"}) {
        SCOPED_TRACE(path);
        Png p = load(path);
        ASSERT_EQ(p.error, 0u);
        int visible = 0;
        for (unsigned y = 0; y < p.h; y++)
            for (unsigned x = 0; x < p.w; x++) {
                const unsigned char *c = p.at(x, y);
                // A fully transparent pixel is skipped, so its stored colour is free; faint edge
                // pixels still have to be exact grey.
                if (!c[3])
                    continue;
                visible++;
                ASSERT_EQ(c[0], c[1]) << x << "," << y;
                ASSERT_EQ(c[1], c[2]) << x << "," << y;
            }
        // Without this an empty image would pass, as the loop would have nothing to compare. A 64
        // x 64 icon needs more than 512 visible pixels.
        EXPECT_GT(visible, (int)(p.w * p.h / 8));
    }
}

// The middle half of the text box is stretched to any width.
TEST(Output, TextBoxMiddleSliceRepeatsOneColumn)
{
    Png p = load("png/ui/input.png");
    ASSERT_EQ(p.error, 0u);
    // The quarter borders must fall on whole pixels. With a width of 64, columns 16 to 47 are
    // compared with column 16, alpha included.
    ASSERT_EQ(p.w % 4, 0u);
    for (unsigned y = 0; y < p.h; y++)
        for (unsigned x = p.w / 4; x < p.w * 3 / 4; x++)
            ASSERT_EQ(std::memcmp(p.at(x, y), p.at(p.w / 4, y), 4), 0) << x << "," << y;
}

TEST(Output, WhiteIsOpaqueWhite)
{
    Png p = load("png/white.png");
    ASSERT_EQ(p.error, 0u);
    for (size_t i = 0; i < p.px.size(); i++)
        ASSERT_EQ(p.px[i], 255) << i;
}

// ---------------------------------------------------------------- flag atlas

TEST(Flags, CodeTableIsSortedAndFindsItsCodes)
{
    // Strict byte order, which also rules out duplicates; a prefix sorts first, so LA comes before
    // LAN.
    for (int i = 1; i < FLAG_COUNT; i++)
        ASSERT_LT(std::strcmp(flag_codes[i - 1], flag_codes[i]), 0) << flag_codes[i];
    // Lookup needs the whole code in the same case and gives -1 otherwise: LA and LAN are
    // different entries, and ADX must not match AD by its first two letters.
    struct {
        const char *code;
        int index;
    } cases[] = {{"AD", 0}, {"AE", 1}, {"LAN", 126}, {"US", 232}, {"ZW", 250},
                 {"LA", 125}, {"XX", -1}, {"", -1}, {"lan", -1}, {"ADX", -1}};
    for (auto &c : cases)
        EXPECT_EQ(flag_index(c.code), c.index) << c.code;
}

TEST(Flags, CellsMatchTheClientsTextureCoordinates)
{
    struct {
        const char *code;
        int x, y;
    } cases[] = {{"AD", 0, 0}, {"AX", 18, 12}, {"LAN", 0, 108}, {"ZW", 216, 204}, {"??", 0, 240}};
    for (auto &c : cases) {
        int x, y;
        flag_cell(flag_index(c.code), &x, &y);
        EXPECT_EQ(x, c.x) << c.code;
        EXPECT_EQ(y, c.y) << c.code;
    }
    for (int i = 0; i < FLAG_COUNT; i++) {
        int x, y;
        flag_cell(i, &x, &y);
        // The factors are 18 / 256 and 12 / 256. Like the quotients on the left they are exact in
        // binary, so doubles can be compared for equality here.
        ASSERT_EQ(x / 256.0, (i % 14) * 0.0703125) << flag_codes[i];
        ASSERT_EQ(y / 256.0, (i / 14) * 0.046875) << flag_codes[i];
    }
}

// Mean alpha of the cell at x0, y0, from 0 to 1. It sums whole numbers, so a clear cell gives
// exactly 0 and EXPECT_EQ can test it.
double cell_alpha(const Png &p, int x0, int y0)
{
    double sum = 0;
    for (int y = 0; y < FLAG_HEIGHT; y++)
        for (int x = 0; x < FLAG_WIDTH; x++)
            sum += p.alpha(x0 + x, y0 + y);
    return sum / (FLAG_WIDTH * FLAG_HEIGHT * 255.0);
}

TEST(Flags, AtlasHasAFlagInEveryCellAndNothingElse)
{
    Png p = load("png/ui/flags.png");
    ASSERT_EQ(p.error, 0u);
    // Starts at -1 to take in the unknown flag; i >= 0 below must therefore be tested before
    // flag_codes[i] is read.
    for (int i = -1; i < FLAG_COUNT; i++) {
        int x, y;
        flag_cell(i, &x, &y);
        // Nepal's pennants are the one flag that is not a rectangle.
        double minimum = i >= 0 && std::string(flag_codes[i]) == "NP" ? 0.3 : 0.99;
        EXPECT_GE(cell_alpha(p, x, y), minimum) << (i < 0 ? "unknown" : flag_codes[i]);
    }
    // The rest of row 17 and rows 18 and 19 stay empty.
    EXPECT_EQ(cell_alpha(p, 13 * FLAG_WIDTH, 17 * FLAG_HEIGHT), 0);
    for (int col = 0; col < FLAGS_PER_ROW; col++) {
        EXPECT_EQ(cell_alpha(p, col * FLAG_WIDTH, 18 * FLAG_HEIGHT), 0);
        EXPECT_EQ(cell_alpha(p, col * FLAG_WIDTH, 19 * FLAG_HEIGHT), 0);
    }
}

TEST(Flags, KnownFlagsShowTheirColours)
{
    Png p = load("png/ui/flags.png");
    ASSERT_EQ(p.error, 0u);
    // x and y count from the cell's corner. A code missing from the table would read the unknown
    // flag's cell instead of failing.
    auto pixel = [&](const char *code, int x, int y) {
        int cx, cy;
        flag_cell(flag_index(code), &cx, &cy);
        return p.at(cx + x, cy + y);
    };
    const unsigned char *ad_left = pixel("AD", 1, 6), *ad_right = pixel("AD", 16, 6);
    EXPECT_GT(ad_left[2], ad_left[0] + 100);   // blue hoist
    EXPECT_GT(ad_right[0], ad_right[2] + 100); // red fly
    const unsigned char *jp_centre = pixel("JP", 9, 6), *jp_corner = pixel("JP", 0, 0);
    EXPECT_GT(jp_centre[0], 150);
    EXPECT_LT(jp_centre[1], 60);
    EXPECT_EQ(jp_corner[0] & jp_corner[1] & jp_corner[2], 255);
    // The LAN symbol is not the neutral unknown flag.
    int lx, ly, ux, uy, differing = 0;
    flag_cell(flag_index("LAN"), &lx, &ly);
    flag_cell(-1, &ux, &uy);
    for (int y = 0; y < FLAG_HEIGHT; y++)
        for (int x = 0; x < FLAG_WIDTH; x++)
            differing += std::memcmp(p.at(lx + x, ly + y), p.at(ux + x, uy + y), 4) != 0;
    EXPECT_GT(differing, FLAG_WIDTH * FLAG_HEIGHT / 2);
}

// ---------------------------------------------------------------- the drawing language

TEST(Script, BadSourcesGiveTheLineAndAReason)
{
    struct {
        const char *src;
        int line;
        const char *message;
    } cases[] = {
        {"", 0, "no size"},
        {"fill ffffff", 1, "before size"},
        {"size 0 4", 1, "whole numbers"},
        {"size 5000 5", 1, "whole numbers"},
        {"size 4 4\nsize 4 4", 2, "twice"},
        {"size 4 4\nfrob 1", 2, "unknown command 'frob'"},
        {"size 4 4\nrect 1 1 2", 2, "takes 5"},
        {"size 4 4\nrect 0 0 2 x ffffff", 2, "'x' is not a number"},
        {"size 4 4\nrect 0 0 2 2 nocolour", 2, "neither a colour name"},
        {"size 4 4\ncolour 00ff00 ffffff", 2, "not a usable colour name"},
        {"size 4 4\npoly ffffff 0 0 1 1", 2, "at least 3"},
        {"size 4 4\nstar 1 1 1 ffffff 2", 2, "3 to 64 points"},
        {"size 4 4\ngrid 0 0 1\nab\nabc\nend", 4, "characters"},
        {"size 4 4\ngrid 0 0 1\nxy\nend", 3, "no palette entry"},
        {"size 4 4\ngrid 0 0 1\n..", 2, "grid without end"},
        {"size 4 4\ngrid 0 0 1; fill ffffff\n..\nend", 2, "nothing may follow"},
        {"size 4 4\nend", 2, "without a block"},
        {"size 4 4\ncall nothing 0 0 1", 2, "no macro named 'nothing'"},
        {"size 4 4\ndefine loop\ncall loop 0 0 1\nenddef\ncall loop 0 0 1", 3, "nested deeper"},
        {"size 4 4\ndefine open\nfill ffffff", 2, "without enddef"},
        {"size 4 4\nflag AD", 2, "256 x 256"},
        {"size 256 256\nflag QQ", 2, "not in the country code table"},
        {"size 256 256\nflag AD\nflag AD", 3, "drawn twice"},
        {"size 256 256\nflag AD; fill ffffff", 0, "no flag drawn for 251 code(s): AE AF"},
        {"size 4 4\noutline 40 000000", 2, "radius above 16"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.src);
        Canvas canvas;
        ScriptError err;
        EXPECT_FALSE(script_run(c.src, &canvas, &err));
        EXPECT_EQ(err.line, c.line);
        EXPECT_NE(err.message.find(c.message), std::string::npos) << err.message;
    }
}

// Measures drawn area in pixels: an opaque pixel adds 1, a partly covered edge pixel its fraction.
float alpha_sum(const Canvas &c)
{
    float sum = 0;
    for (const Colour &p : c.pixels)
        sum += p.a;
    return sum;
}

TEST(Script, ShapesCoverTheirArea)
{
    // The ring's width is centred on its radius, so radius 20 and width 4 span 18 to 22. The line
    // has round ends, which together add a disc of radius 2. The frame's border lies inside its 40
    // x 40 box, leaving a 32 x 32 hole.
    struct {
        const char *src;
        float area;
    } cases[] = {
        {"size 64 64\ndisc 32 32 20 ffffff", 3.14159265f * 400},
        {"size 64 64\nring 32 32 20 4 ffffff", 3.14159265f * (22 * 22 - 18 * 18)},
        {"size 64 64\nrect 10.5 10.25 20 10 ffffff", 200},
        {"size 64 64\npoly ffffff 0 0 40 0 0 40", 800},
        {"size 64 64\nline 10 32 50 32 4 ffffff", 40 * 4 + 3.14159265f * 4},
        {"size 64 64\nframe 8 8 40 40 0 4 ffffff", 40 * 40 - 32 * 32},
        {"size 64 64\nfill ffffff80", 64 * 64 * 128 / 255.0f},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.src);
        EXPECT_NEAR(alpha_sum(run_ok(c.src)), c.area, c.area * 0.01f);
    }
}

TEST(Script, SetBlendPunchesAHoleAndOverBlendsOnTop)
{
    // Under over, a fully transparent disc would change nothing; set replaces the pixels, alpha
    // included, and so cuts the hole. The mode lasts, hence the switch back before the rect.
    Canvas c = run_ok("size 16 16\nfill 000000\nblend set\ndisc 8 8 4 00000000\n"
                      "blend over\nrect 0 0 1 1 ff000080");
    EXPECT_EQ(c.pixels[8 * 16 + 8].a, 0);
    EXPECT_EQ(c.pixels[15 * 16 + 15].a, 1);
    Colour corner = c.pixels[0];
    EXPECT_FLOAT_EQ(corner.a, 1);
    // Half-transparent red over opaque black: 0x80 is 128, so red ends at 128 / 255, about 0.502,
    // while alpha stays 1.
    EXPECT_NEAR(corner.r, 128 / 255.0f, 1e-3f);
}

TEST(Script, GridsMacrosAndClipsPlacePixels)
{
    // At scale 2 a grid cell becomes 2 x 2 pixels: r fills x 2..3 and g x 4..5, both on rows 3 and
    // 4. The last rect lies outside the clip and would be lost without unclip.
    Canvas c = run_ok("size 8 8\n"
                      "palette r ff0000\npalette g 00ff00\n"
                      "define pair\ngrid 0 0 1\nrg\nend\nenddef\n"
                      "call pair 2 3 2\n"           // 2x scale at (2, 3)
                      "clip 6 0 2 1; fill 0000ff\n" // only x 6..7 of row 0
                      "unclip; rect 0 7 1 1 ffffff");
    auto px = [&](int x, int y) { return c.pixels[y * 8 + x]; };
    EXPECT_EQ(px(2, 3).r, 1);
    EXPECT_EQ(px(3, 4).r, 1);
    EXPECT_EQ(px(4, 3).g, 1);
    EXPECT_EQ(px(5, 4).g, 1);
    EXPECT_EQ(px(6, 3).a, 0);
    EXPECT_EQ(px(6, 0).b, 1);
    EXPECT_EQ(px(5, 0).a, 0);
    EXPECT_EQ(px(0, 7).a, 1);
}

TEST(Script, OutlineGoesBehindTheDrawing)
{
    // The outline reaches 2 pixels from the dot at 4, 4. Its right neighbour turns red, the corner
    // about 5.7 pixels away stays clear, and the centre keeps green at 1, which red painted on top
    // would turn to 0.
    Canvas c = run_ok("size 9 9\nrect 4 4 1 1 ffffff\noutline 2 ff0000");
    Colour centre = c.pixels[4 * 9 + 4], near = c.pixels[4 * 9 + 5], far = c.pixels[0];
    EXPECT_EQ(centre.r, 1);
    EXPECT_EQ(centre.g, 1);
    EXPECT_EQ(near.r, 1);
    EXPECT_EQ(near.g, 0);
    EXPECT_GT(near.a, 0.9f);
    EXPECT_EQ(far.a, 0);
}

TEST(Script, ExportKeepsAlphaAndFillsHiddenColour)
{
    Canvas c = run_ok("size 4 1\nrect 0 0 1 1 ff8000");
    // Four bytes per pixel, so offset 4 begins the second, undrawn pixel. It keeps alpha 0 but
    // takes its visible neighbour's colour: ff and 80 come out as 255 and 128.
    std::vector<uint8_t> out = canvas_rgba8(c);
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[4 + 3], 0);
    // Filtered sampling next to the visible pixel must not pull in black.
    EXPECT_EQ(out[4 + 0], 255);
    EXPECT_EQ(out[4 + 1], 128);
}

} // namespace
