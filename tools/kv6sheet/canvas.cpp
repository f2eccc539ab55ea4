/*
 * Draws into an RGB byte image, with a parallel depth buffer that takes part only in filled
 * triangles. Rectangles, lines, frames and text all end in the single-pixel write, which enforces
 * the clip rectangle; triangles limit their scan to that rectangle first and test depth before
 * using the same write. The clip rectangle is shared state kept inside the image, so a caller that
 * narrows it must reset it before drawing elsewhere. A canvas has to be initialised before
 * anything is drawn, since its buffers start empty, and saving encodes the bytes as they stand.
 */
#include "canvas.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include <lodepng.h>

void canvas_init(Canvas* c, int w, int h, uint32_t rgb) {
    c->w = w;
    c->h = h;
    c->rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    // Larger depth is nearer, so minus infinity lets the first triangle to reach a pixel win
    // there.
    c->depth.assign(static_cast<size_t>(w) * h, -std::numeric_limits<float>::infinity());
    // The clip must be widened before the fill below, because a fresh canvas has an empty clip
    // rectangle and would reject every pixel.
    canvas_clip_reset(c);
    canvas_rect(c, 0, 0, w - 1, h - 1, rgb);
}

// Bounds are cut to the image, and the other functions rely on that instead of checking the image
// size themselves. The upper bounds are exclusive; if they do not exceed the lower ones, nothing
// is drawn until the next change.
void canvas_clip(Canvas* c, int x0, int y0, int x1, int y1) {
    c->clip_x0 = std::max(0, x0);
    c->clip_y0 = std::max(0, y0);
    c->clip_x1 = std::min(c->w, x1);
    c->clip_y1 = std::min(c->h, y1);
}

void canvas_clip_reset(Canvas* c) { canvas_clip(c, 0, 0, c->w, c->h); }

void canvas_pixel(Canvas* c, int x, int y, uint32_t rgb) {
    if (x < c->clip_x0 || y < c->clip_y0 || x >= c->clip_x1 || y >= c->clip_y1) return;
    // Three bytes per pixel, row by row: in an image 10 wide, pixel (2, 1) starts at byte (1 * 10
    // + 2) * 3 = 36.
    uint8_t* p = &c->rgb[(static_cast<size_t>(y) * c->w + x) * 3];
    p[0] = static_cast<uint8_t>(rgb >> 16);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb);
}

// Both ends are included, so x0 == x1 gives one column and x1 < x0 gives nothing. Depth is left
// alone: triangles drawn later over the rectangle still compete with depths stored earlier.
void canvas_rect(Canvas* c, int x0, int y0, int x1, int y1, uint32_t rgb) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) canvas_pixel(c, x, y, rgb);
}

void canvas_frame(Canvas* c, int x0, int y0, int x1, int y1, uint32_t rgb) {
    canvas_rect(c, x0, y0, x1, y0, rgb);
    canvas_rect(c, x0, y1, x1, y1, rgb);
    canvas_rect(c, x0, y0, x0, y1, rgb);
    canvas_rect(c, x1, y0, x1, y1, rgb);
}

static void line(Canvas* c, float x0, float y0, float x1, float y1, uint32_t rgb, bool dashed) {
    float dx = x1 - x0, dy = y1 - y0;
    // One step more than the longer side keeps successive samples less than a pixel apart, so the
    // line has no gaps. It also makes n at least 1, so a zero-length line does not divide by zero.
    int n = static_cast<int>(std::max(std::fabs(dx), std::fabs(dy))) + 1;
    for (int i = 0; i <= n; i++) {
        // Samples 0 to 3 are drawn, 4 to 7 skipped, and so on.
        if (dashed && (i / 4) % 2) continue;
        float t = static_cast<float>(i) / n;
        canvas_pixel(c, static_cast<int>(std::lround(x0 + dx * t)),
                     static_cast<int>(std::lround(y0 + dy * t)), rgb);
    }
}

void canvas_line(Canvas* c, float x0, float y0, float x1, float y1, uint32_t rgb) {
    line(c, x0, y0, x1, y1, rgb, false);
}

void canvas_dashed_line(Canvas* c, float x0, float y0, float x1, float y1, uint32_t rgb) {
    line(c, x0, y0, x1, y1, rgb, true);
}

void canvas_triangle(Canvas* c, const float a[3], const float b[3], const float d[3], uint32_t rgb) {
    // Twice the signed area. Dividing the weights below by it cancels the sign, so both windings
    // are filled; triangles seen edge-on are dropped before that division.
    float area = (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]);
    if (std::fabs(area) < 1e-6f) return;
    // The bounding box is cut to the clip rectangle, which keeps the depth index below within the
    // buffer.
    int x0 = std::max(c->clip_x0, static_cast<int>(std::floor(std::min({a[0], b[0], d[0]}))));
    int x1 = std::min(c->clip_x1 - 1, static_cast<int>(std::ceil(std::max({a[0], b[0], d[0]}))));
    int y0 = std::max(c->clip_y0, static_cast<int>(std::floor(std::min({a[1], b[1], d[1]}))));
    int y1 = std::min(c->clip_y1 - 1, static_cast<int>(std::ceil(std::max({a[1], b[1], d[1]}))));
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            // Sample at the pixel centre; a shared edge belongs to one side only.
            float px = x + 0.5f, py = y + 0.5f;
            // Each weight is the share of one corner, and all three are non-negative inside. For
            // corners (0, 0), (4, 0), (0, 4) the area is 16, and the centre (0.5, 0.5) gives w0 =
            // 12 / 16 = 0.75 and w1 = w2 = 0.125.
            float w0 = ((b[0] - px) * (d[1] - py) - (b[1] - py) * (d[0] - px)) / area;
            float w1 = ((d[0] - px) * (a[1] - py) - (d[1] - py) * (a[0] - px)) / area;
            float w2 = 1 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            float z = w0 * a[2] + w1 * b[2] + w2 * d[2];
            float& zb = c->depth[static_cast<size_t>(y) * c->w + x];
            // At equal depth the earlier triangle stays, so drawing order decides between coplanar
            // faces.
            if (z <= zb) continue;
            zb = z;
            canvas_pixel(c, x, y, rgb);
        }
}

// 5 x 7 glyphs, one string of 35 cells per character, rows from the top.
struct Glyph {
    char ch;
    const char* rows;
};
static const Glyph kFont[] = {
    {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...#####.#...##...##...#####."},
    {'C', ".###.#...##....#....#....#...#.###."}, {'D', "####.#...##...##...##...##...#####."},
    {'E', "######....####.#....#....#....#####"}, {'F', "######....####.#....#....#....#...."},
    {'G', ".###.#...##....#.####...##...#.####"}, {'H', "#...##...#######...##...##...##...#"},
    {'I', ".###...#....#....#....#....#...###."}, {'J', "..###...#....#....#....#.#..#..##.."},
    {'K', "#...##..#.#.#..##...#.#..#..#.#...#"}, {'L', "#....#....#....#....#....#....#####"},
    {'M', "#...###.###.#.##.#.##...##...##...#"}, {'N', "#...###..##.#.##..###...##...##...#"},
    {'O', ".###.#...##...##...##...##...#.###."}, {'P', "####.#...##...#####.#....#....#...."},
    {'Q', ".###.#...##...##...##.#.##..#..##.#"}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
    {'S', ".####.....#.....###.....#....#####."}, {'T', "#####..#....#....#....#....#....#.."},
    {'U', "#...##...##...##...##...##...#.###."}, {'V', "#...##...##...##...##...#.#.#...#.."},
    {'W', "#...##...##...##.#.##.#.##.#..#.#.."}, {'X', "#...##...#.#.#...#...#.#.#...##...#"},
    {'Y', "#...##...#.#.#...#....#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
    {'0', ".###.#...##..###.#.###..##...#.###."}, {'1', "..#...##....#....#....#....#...###."},
    {'2', ".###.#...#....#...#...#...#...#####"}, {'3', "#####...#...#.....#.....##...#.###."},
    {'4', "...#...##..#.#.#..#.#####...#....#."}, {'5', "#####.....####.....#....##...#.###."},
    {'6', "..##..#...#....####.#...##...#.###."}, {'7', "#####....#...#...#...#....#....#..."},
    {'8', ".###.#...##...#.###.#...##...#.###."}, {'9', ".###.#...##...#.####....#...#..##.."},
    {'.', "..............................##..."}, {',', ".....................##....#...#..."},
    {':', ".....##...##.........##...##......."}, {'-', "...............###................."},
    {'_', "..............................#####"}, {'/', ".....#...#...#...#...#............."},
    {'(', "...#...#...#....#....#.....#.....#."}, {')', ".#.....#.....#....#....#...#...#..."},
    {'=', "..........#####.....#####.........."}, {'+', ".......#....#..#####..#....#......."},
    {'x', "..........#...#.#.#...#...#.#.#...#"}, {'[', ".###..#....#....#....#....#....###."},
    {']', ".###....#....#....#....#....#..###."}, {'#', ".#.#..#.#.#####.#.#.#####.#.#..#.#."},
    {'*', ".......#..#.#.#.###.#.#.#..#......."}, {'\'', "..#....#...#......................."},
};

static const char* glyph_rows(char ch) {
    // Small x has a glyph of its own and keeps its case. The cast matters because toupper is
    // undefined for negative char values.
    if (ch != 'x') ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const Glyph& g : kFont)
        if (g.ch == ch) return g.rows;
    // Characters without a glyph, the space among them, give null, which the text loop turns into
    // a blank cell.
    return nullptr;
}

void canvas_text(Canvas* c, int x, int y, const std::string& text, uint32_t rgb, int scale) {
    for (char ch : text) {
        const char* rows = glyph_rows(ch);
        if (rows)
            for (int r = 0; r < 7; r++)
                for (int k = 0; k < 5; k++)
                    if (rows[r * 5 + k] == '#')
                        canvas_rect(c, x + k * scale, y + r * scale, x + k * scale + scale - 1,
                                    y + r * scale + scale - 1, rgb);
        // Five columns of glyph and one of gap, also for characters that drew nothing.
        x += 6 * scale;
    }
}

// Counts the gap after the last character too: two characters at scale 2 give 24, though the last
// glyph cell ends at 22.
int canvas_text_width(const std::string& text, int scale) {
    return static_cast<int>(text.size()) * 6 * scale;
}

bool canvas_save_png(const Canvas& c, const std::string& path) {
    return lodepng::encode(path, c.rgb, static_cast<unsigned>(c.w), static_cast<unsigned>(c.h),
                           LCT_RGB, 8) == 0;
}

uint32_t rgb_scale(uint32_t rgb, float f) {
    auto ch = [&](int shift) {
        // Clamping stops a bright channel from spilling into its neighbour: 200 * 1.5 = 300
        // becomes 255. Fractions are cut off, and bits above the low 24 are dropped.
        float v = ((rgb >> shift) & 0xFF) * f;
        return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f));
    };
    return (ch(16) << 16) | (ch(8) << 8) | ch(0);
}
