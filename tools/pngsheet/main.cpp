// pngsheet SHEET.png FLAGS.png FONT.ttf ATLAS.png IMAGE.png...
// Review sheets of the generated textures: SHEET shows every image scaled into
// a labelled cell on a checkerboard (alpha shows through), then the flag atlas
// at 2x; FLAGS shows each flag of the atlas at 4x under its country code.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <lodepng.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include "flags.h"

namespace {

// Builds two PNG sheets in memory from decoded RGBA images and writes them out. All blended
// drawing goes through put, which clips and mixes over what is already there, so a checkerboard
// must be drawn before the picture that covers it. main sizes the first sheet from the image count
// and the atlas height, fills the grid, adds the atlas and saves, then builds the second sheet
// from the same atlas. A font that fails to load only drops the labels, while a failed decode or
// save ends the run with exit code 1.
struct Image {
    unsigned w = 0, h = 0;
    std::vector<unsigned char> px; // RGBA
};

struct Font {
    std::vector<unsigned char> bitmap;
    stbtt_bakedchar chars[96];
    bool ok = false;
};

constexpr int FONT_TEX = 256;

void image_init(Image *im, unsigned w, unsigned h, unsigned char grey)
{
    im->w = w;
    im->h = h;
    im->px.assign((size_t)w * h * 4, grey);
    // Alpha is set to opaque here once; put leaves it alone, so a sheet stays opaque however much
    // is drawn on it.
    for (size_t i = 3; i < im->px.size(); i += 4)
        im->px[i] = 255;
}

// Blends a straight-alpha pixel over an opaque one and ignores coordinates outside dst. White at
// alpha 128 over grey 48 gives 128 + 23.9, stored as 152.
void put(Image *dst, int x, int y, const unsigned char *rgba, float alpha_scale = 1)
{
    if (x < 0 || y < 0 || x >= (int)dst->w || y >= (int)dst->h)
        return;
    unsigned char *d = &dst->px[((size_t)y * dst->w + x) * 4];
    float a = rgba[3] / 255.0f * alpha_scale;
    for (int k = 0; k < 3; k++)
        d[k] = (unsigned char)std::lround(rgba[k] * a + d[k] * (1 - a));
}

void checker(Image *dst, int x0, int y0, int w, int h)
{
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Squares are 8 pixels wide and counted from the cell's own corner, so every cell
            // starts with the lighter grey.
            unsigned char g = ((x / 8 + y / 8) % 2) ? 0x5a : 0x7a;
            unsigned char c[4] = {g, g, g, 255};
            put(dst, x0 + x, y0 + y, c);
        }
}

// Draws src scaled by s at (x0, y0): nearest for s >= 1, box average below.
void blit_scaled(Image *dst, const Image &src, int x0, int y0, float s)
{
    // The minimum of 1 keeps very thin images visible: 1000x2 at 0.16 would otherwise round to
    // zero rows.
    int w = std::max(1, (int)std::lround(src.w * s)), h = std::max(1, (int)std::lround(src.h * s));
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            unsigned char c[4];
            if (s >= 1) {
                // Stays inside src for whole factors, which main ensures: at s = 2 the last
                // column, 2w - 1, reads source column w - 1.
                const unsigned char *p = &src.px[((size_t)(int)(y / s) * src.w + (int)(x / s)) * 4];
                std::memcpy(c, p, 4);
            } else {
                // Each box ends where the next begins, so no source pixel is skipped. At s = 0.75,
                // columns 0, 1 and 2 cover source columns 0, 1 and 2-3.
                int sx0 = (int)(x / s), sx1 = std::max(sx0 + 1, (int)((x + 1) / s));
                int sy0 = (int)(y / s), sy1 = std::max(sy0 + 1, (int)((y + 1) / s));
                double acc[4] = {0, 0, 0, 0};
                int n = 0;
                for (int yy = sy0; yy < sy1 && yy < (int)src.h; yy++)
                    for (int xx = sx0; xx < sx1 && xx < (int)src.w; xx++) {
                        const unsigned char *p = &src.px[((size_t)yy * src.w + xx) * 4];
                        double a = p[3] / 255.0;
                        // Colour is weighted by alpha so that hidden colours of transparent pixels
                        // don't darken edges.
                        for (int k = 0; k < 3; k++)
                            acc[k] += p[k] * a;
                        acc[3] += p[3];
                        n++;
                    }
                double alpha = acc[3] / std::max(n, 1);
                for (int k = 0; k < 3; k++)
                    c[k] = (unsigned char)(alpha > 0 ? std::min(255.0, acc[k] * 255 / (alpha * n)) : 0);
                c[3] = (unsigned char)alpha;
            }
            put(dst, x0 + x, y0 + y, c);
        }
    }
}

bool font_load(Font *f, const char *path)
{
    FILE *fp = std::fopen(path, "rb");
    if (!fp)
        return false;
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(fp);
    f->bitmap.assign(FONT_TEX * FONT_TEX, 0);
    // Bakes 96 glyphs from code 32 at 14 pixels. The result is positive only if all of them fit
    // the bitmap, so a partial set counts as failure.
    f->ok = stbtt_BakeFontBitmap(data.data(), 0, 14, f->bitmap.data(), FONT_TEX, FONT_TEX, 32, 96,
                                 f->chars) > 0;
    return f->ok;
}

void text(Image *dst, const Font &f, int x, int y, const std::string &s)
{
    if (!f.ok)
        return;
    // Glyph quads are placed relative to the baseline, while y is the top of the label; 11 pixels
    // lead from one to the other.
    float px = (float)x, py = (float)y + 11;
    for (char ch : s) {
        // The glyph table starts at code 32, so a control character would give a negative index.
        if (ch < 32 || ch == 127)
            continue;
        stbtt_aligned_quad q;
        // Also advances px to the next glyph, which is what moves the label along.
        stbtt_GetBakedQuad(f.chars, FONT_TEX, FONT_TEX, ch - 32, &px, &py, &q, 1);
        // Texture coordinates are fractions of the bitmap, turned back into pixels here: 0.15625 *
        // 256 is column 40.
        int gx0 = (int)std::lround(q.s0 * FONT_TEX), gy0 = (int)std::lround(q.t0 * FONT_TEX);
        int gw = (int)std::lround((q.s1 - q.s0) * FONT_TEX), gh = (int)std::lround((q.t1 - q.t0) * FONT_TEX);
        for (int yy = 0; yy < gh; yy++)
            for (int xx = 0; xx < gw; xx++) {
                // Glyph coverage serves as the alpha of a white pixel, which keeps the edges
                // smooth.
                unsigned char c[4] = {255, 255, 255, f.bitmap[(size_t)(gy0 + yy) * FONT_TEX + gx0 + xx]};
                put(dst, (int)q.x0 + xx, (int)q.y0 + yy, c);
            }
    }
}

bool load(const char *path, Image *im)
{
    // lodepng converts to 8-bit RGBA by default, and the four-byte pixel indexing elsewhere
    // depends on that.
    unsigned e = lodepng::decode(im->px, im->w, im->h, path);
    if (e)
        std::fprintf(stderr, "%s: %s\n", path, lodepng_error_text(e));
    return !e;
}

// Cuts everything through the last "/png/", so "out/png/ui/a.png" becomes "ui/a.png"; other paths
// stay whole.
std::string label_of(const std::string &path)
{
    size_t at = path.rfind("/png/");
    return at == std::string::npos ? path : path.substr(at + 5);
}

bool save(const Image &im, const char *path)
{
    unsigned e = lodepng::encode(path, im.px, im.w, im.h);
    if (e)
        std::fprintf(stderr, "%s: %s\n", path, lodepng_error_text(e));
    return !e;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: pngsheet SHEET.png FLAGS.png FONT.ttf ATLAS.png IMAGE.png...\n");
        return 2;
    }
    Font font;
    if (!font_load(&font, argv[3]))
        std::fprintf(stderr, "%s: no labels (font did not load)\n", argv[3]);
    Image atlas;
    if (!load(argv[4], &atlas))
        return 1;

    const int cell = 160, label = 20, pad = 8, cols = 7;
    int count = argc - 5;
    // Rounds up: 8 images need 2 rows, which makes grid_h 2 * 188 + 8 = 384.
    int rows = (count + cols - 1) / cols;
    int grid_h = rows * (cell + label + pad) + pad;
    Image sheet;
    image_init(&sheet, cols * (cell + pad) + pad, grid_h + 2 * atlas.h + 2 * pad + label, 0x30);
    for (int i = 0; i < count; i++) {
        Image im;
        if (!load(argv[5 + i], &im))
            return 1;
        int cx = pad + (i % cols) * (cell + pad), cy = pad + (i / cols) * (cell + label + pad);
        checker(&sheet, cx, cy, cell, cell);
        float s = std::min((float)cell / im.w, (float)cell / im.h);
        // Enlarging uses whole factors so that pixels stay even: a 64-pixel square could grow 2.5
        // times but is drawn at 2, centred with 16 pixels around it. Reductions keep their
        // fraction.
        if (s >= 1)
            s = std::floor(s);
        int w = (int)std::lround(im.w * s), h = (int)std::lround(im.h * s);
        blit_scaled(&sheet, im, cx + (cell - w) / 2, cy + (cell - h) / 2, s);
        text(&sheet, font, cx, cy + cell + 2,
             label_of(argv[5 + i]) + " " + std::to_string(im.w) + "x" + std::to_string(im.h));
    }
    text(&sheet, font, pad, grid_h, "ui/flags.png at 2x");
    checker(&sheet, pad, grid_h + label, 2 * atlas.w, 2 * atlas.h);
    blit_scaled(&sheet, atlas, pad, grid_h + label, 2);
    if (!save(sheet, argv[1]))
        return 1;

    // Every flag at 4x, labelled, the unknown-code cell last.
    const int fw = FLAG_WIDTH * 4, fh = FLAG_HEIGHT * 4, fcell_w = fw + 8, fcell_h = fh + 20;
    // The extra 1 makes room for the unknown-code cell before rounding up to full rows.
    int frows = (FLAG_COUNT + 1 + FLAGS_PER_ROW - 1) / FLAGS_PER_ROW;
    Image flags;
    image_init(&flags, FLAGS_PER_ROW * fcell_w + 8, frows * fcell_h + 8, 0x30);
    for (int i = 0; i <= FLAG_COUNT; i++) {
        // The last pass uses -1, which selects the unknown cell and must not reach flag_codes.
        int index = i < FLAG_COUNT ? i : -1;
        int ax, ay;
        flag_cell(index, &ax, &ay);
        int x0 = 8 + (i % FLAGS_PER_ROW) * fcell_w, y0 = 8 + (i / FLAGS_PER_ROW) * fcell_h;
        checker(&flags, x0, y0, fw, fh);
        for (int y = 0; y < fh; y++)
            for (int x = 0; x < fw; x++)
                put(&flags, x0 + x, y0 + y, &atlas.px[((size_t)(ay + y / 4) * atlas.w + ax + x / 4) * 4]);
        text(&flags, font, x0, y0 + fh + 2, index < 0 ? "unknown" : flag_codes[index]);
    }
    return save(flags, argv[2]) ? 0 : 1;
}
