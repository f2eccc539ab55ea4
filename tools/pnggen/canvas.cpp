/*
 * Rasterises shapes, gradients and effects onto a grid of floating-point pixels and converts the
 * result to 8-bit RGBA. A painted shape is cut down to the pixels its bounds share with the clip,
 * given a coverage per pixel, and handed to canvas_blend, which the gradients use as well. Noise
 * and outline rewrite the stored pixels directly, so their result depends on what was drawn before
 * them. The containment, bounds and distance functions read the same parameter slots and must
 * agree for each shape kind, or painting would cut off or wrongly skip parts of a shape.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PI = 3.14159265358979f;
constexpr int SAMPLES = 4; // per axis

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

float rrect_distance(float x, float y, float bx, float by, float bw, float bh, float r)
{
    // Signed distance to a rounded box; negative inside.
    float hw = bw * 0.5f, hh = bh * 0.5f;
    // A radius above half the shorter side would make the corners overlap, so a 10 x 4 box with r
    // = 5 is treated as r = 2.
    r = std::min(r, std::min(hw, hh));
    float qx = std::fabs(x - (bx + hw)) - (hw - r);
    float qy = std::fabs(y - (by + hh)) - (hh - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    // The square root measures points beyond a corner or side, the min term those inside. At the
    // centre of that 10 x 4 box, qx = -3 and qy = 0, so the result is 0 + 0 - 2 = -2, the distance
    // to the long sides.
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Even-odd test: each edge crossed by a ray running towards larger x flips the answer. The last
// point joins the first, and with no points the loop does not run.
bool in_poly(const std::vector<float> &pts, float x, float y)
{
    bool inside = false;
    size_t n = pts.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        float xi = pts[2 * i], yi = pts[2 * i + 1];
        float xj = pts[2 * j], yj = pts[2 * j + 1];
        // Comparing with > at both ends counts a vertex shared by two edges consistently. It also
        // rejects horizontal edges, so yj - yi is not zero in the division.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

float segment_distance(float x, float y, float x0, float y0, float x1, float y1)
{
    float dx = x1 - x0, dy = y1 - y0;
    float len2 = dx * dx + dy * dy;
    // Clamping the projection makes points past an end measure to that end, which gives lines
    // round caps. A segment of no length is treated as its start point.
    float t = len2 > 0 ? clamp01(((x - x0) * dx + (y - y0) * dy) / len2) : 0;
    float ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Rectangles that don't overlap give x1 < x0 or y1 < y0, which the pixel loops treat as empty.
Rect intersect(Rect a, Rect b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Unsigned arithmetic wraps in a defined way, so the same input mixes to the same value on every
// platform.
uint32_t hash32(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Integer pixel range covered by a pixel-space rectangle, limited to the canvas.
void pixel_range(const Canvas *c, Rect r, int *x0, int *y0, int *x1, int *y1)
{
    *x0 = std::max(0, (int)std::floor(r.x0));
    *y0 = std::max(0, (int)std::floor(r.y0));
    *x1 = std::min(c->width, (int)std::ceil(r.x1));
    *y1 = std::min(c->height, (int)std::ceil(r.y1));
}

} // namespace

Colour colour_mix(Colour a, Colour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

void canvas_init(Canvas *c, int width, int height)
{
    c->width = width;
    c->height = height;
    c->pixels.assign((size_t)width * height, Colour{});
}

bool shape_contains(const Shape &s, float x, float y)
{
    const float *p = s.p;
    switch (s.kind) {
    case ShapeKind::rect:
        // Left and top edges belong to the rectangle, right and bottom ones do not, so a point on
        // a shared edge lies in just one of two adjoining rectangles.
        return x >= p[0] && x < p[0] + p[2] && y >= p[1] && y < p[1] + p[3];
    case ShapeKind::rrect:
        return rrect_distance(x, y, p[0], p[1], p[2], p[3], p[4]) <= 0;
    case ShapeKind::frame:
        // Inside the outer box but not in the box inset by the thickness p[5]. The inner radius
        // shrinks by the same amount, which keeps the band evenly wide round the corners.
        return rrect_distance(x, y, p[0], p[1], p[2], p[3], p[4]) <= 0 &&
               rrect_distance(x, y, p[0] + p[5], p[1] + p[5], p[2] - 2 * p[5], p[3] - 2 * p[5],
                              std::max(p[4] - p[5], 0.0f)) > 0;
    case ShapeKind::disc: {
        float dx = x - p[0], dy = y - p[1];
        return dx * dx + dy * dy <= p[2] * p[2];
    }
    case ShapeKind::ellipse: {
        float dx = (x - p[0]) / p[2], dy = (y - p[1]) / p[3];
        return dx * dx + dy * dy <= 1;
    }
    case ShapeKind::ring: {
        float d = std::hypot(x - p[0], y - p[1]);
        return std::fabs(d - p[2]) <= p[3] * 0.5f;
    }
    case ShapeKind::arc: {
        float dx = x - p[0], dy = y - p[1];
        float d = std::hypot(dx, dy);
        if (std::fabs(d - p[2]) > p[3] * 0.5f)
            return false;
        float angle = std::atan2(dx, -dy) * 180.0f / PI; // 0 up, 90 right
        // Angles are measured from the start angle and wrapped into 0..360, so an arc may pass
        // through the top. For an arc from 350 to 380, a point at 10 gives -340, then 20, which is
        // within the sweep of 30.
        float rel = std::fmod(angle - p[4], 360.0f);
        if (rel < 0)
            rel += 360.0f;
        return rel <= p[5] - p[4];
    }
    case ShapeKind::line:
        return segment_distance(x, y, p[0], p[1], p[2], p[3]) <= p[4] * 0.5f;
    case ShapeKind::poly:
        return in_poly(s.pts, x, y);
    case ShapeKind::crescent: {
        float dx = x - p[0], dy = y - p[1];
        float ex = x - p[3], ey = y - p[4];
        return dx * dx + dy * dy <= p[2] * p[2] && ex * ex + ey * ey > p[5] * p[5];
    }
    }
    return false;
}

Rect shape_bounds(const Shape &s)
{
    const float *p = s.p;
    switch (s.kind) {
    case ShapeKind::rect:
    case ShapeKind::rrect:
    case ShapeKind::frame:
        return {p[0], p[1], p[0] + p[2], p[1] + p[3]};
    case ShapeKind::disc:
    // The second disc of a crescent only takes area away, so the first disc bounds it.
    case ShapeKind::crescent:
        return {p[0] - p[2], p[1] - p[2], p[0] + p[2], p[1] + p[2]};
    case ShapeKind::ellipse:
        return {p[0] - p[2], p[1] - p[3], p[0] + p[2], p[1] + p[3]};
    case ShapeKind::ring:
    // An arc gets the box of its full ring; containment removes the part outside the sweep.
    case ShapeKind::arc: {
        float r = p[2] + p[3] * 0.5f;
        return {p[0] - r, p[1] - r, p[0] + r, p[1] + r};
    }
    case ShapeKind::line: {
        float h = p[4] * 0.5f;
        return {std::min(p[0], p[2]) - h, std::min(p[1], p[3]) - h, std::max(p[0], p[2]) + h,
                std::max(p[1], p[3]) + h};
    }
    case ShapeKind::poly: {
        Rect r{1e30f, 1e30f, -1e30f, -1e30f};
        for (size_t i = 0; i + 1 < s.pts.size(); i += 2) {
            r.x0 = std::min(r.x0, s.pts[i]);
            r.x1 = std::max(r.x1, s.pts[i]);
            r.y0 = std::min(r.y0, s.pts[i + 1]);
            r.y1 = std::max(r.y1, s.pts[i + 1]);
        }
        return r;
    }
    }
    return {};
}

Shape shape_star(float cx, float cy, float r, int n, float inner)
{
    Shape s;
    s.kind = ShapeKind::poly;
    for (int i = 0; i < 2 * n; i++) {
        // Vertices alternate between the outer and inner radius at steps of 180 / n degrees. Five
        // points give ten vertices 36 degrees apart, starting at -90, which is up because y grows
        // downwards.
        float a = -PI / 2 + PI * i / n;
        float rr = (i % 2) ? r * inner : r;
        s.pts.push_back(cx + rr * std::cos(a));
        s.pts.push_back(cy + rr * std::sin(a));
    }
    return s;
}

void canvas_blend(Canvas *c, int x, int y, Colour col, float coverage, Blend mode)
{
    // Callers may pass pixels off the canvas. Zero coverage leaves the pixel alone in both modes.
    if (x < 0 || y < 0 || x >= c->width || y >= c->height || coverage <= 0)
        return;
    Colour &d = c->pixels[(size_t)y * c->width + x];
    // Set mode moves all four channels towards the colour, alpha included, so painting a
    // transparent colour erases. Over mode could not do that, as alpha 0 adds nothing there.
    if (mode == Blend::set) {
        d = colour_mix(d, col, coverage);
        return;
    }
    float sa = col.a * coverage;
    // Colours are stored unmultiplied, so each is weighted by its alpha and the sum divided by the
    // combined alpha. Half-transparent paint on an opaque pixel gives sa = 0.5, da = 0.5 and oa =
    // 1; on an empty pixel da = 0 and the paint keeps its own colour.
    float oa = sa + d.a * (1 - sa);
    if (oa <= 0) {
        d = Colour{};
        return;
    }
    float da = d.a * (1 - sa);
    d.r = (col.r * sa + d.r * da) / oa;
    d.g = (col.g * sa + d.g * da) / oa;
    d.b = (col.b * sa + d.b * da) / oa;
    d.a = oa;
}

// Signed distance to the shape's edge (negative inside), or a value of smaller
// magnitude than the true one; false for kinds that have none.
bool shape_distance(const Shape &s, float x, float y, float *d)
{
    // The painter uses the result only to skip sampling. Too small a magnitude costs some extra
    // samples, while too large a one would fill or drop pixels that the edge crosses.
    const float *p = s.p;
    switch (s.kind) {
    case ShapeKind::rrect:
        *d = rrect_distance(x, y, p[0], p[1], p[2], p[3], p[4]);
        return true;
    // The larger of the distance to the outer box and the negated distance to the inner one is
    // negative only between the two.
    case ShapeKind::frame:
        *d = std::max(rrect_distance(x, y, p[0], p[1], p[2], p[3], p[4]),
                      -rrect_distance(x, y, p[0] + p[5], p[1] + p[5], p[2] - 2 * p[5],
                                      p[3] - 2 * p[5], std::max(p[4] - p[5], 0.0f)));
        return true;
    case ShapeKind::disc:
        *d = std::hypot(x - p[0], y - p[1]) - p[2];
        return true;
    case ShapeKind::ring:
        *d = std::fabs(std::hypot(x - p[0], y - p[1]) - p[2]) - p[3] * 0.5f;
        return true;
    case ShapeKind::line:
        *d = segment_distance(x, y, p[0], p[1], p[2], p[3]) - p[4] * 0.5f;
        return true;
    case ShapeKind::crescent:
        *d = std::max(std::hypot(x - p[0], y - p[1]) - p[2], p[5] - std::hypot(x - p[3], y - p[4]));
        return true;
    // The nearest side gives the magnitude and the even-odd test the sign, so the cost per pixel
    // grows with the number of points.
    case ShapeKind::poly: {
        float best = 1e30f;
        size_t n = s.pts.size() / 2;
        for (size_t i = 0, j = n - 1; i < n; j = i++)
            best = std::min(best, segment_distance(x, y, s.pts[2 * j], s.pts[2 * j + 1],
                                                   s.pts[2 * i], s.pts[2 * i + 1]));
        *d = in_poly(s.pts, x, y) ? -best : best;
        return true;
    }
    // The remaining kinds depend on sampling, apart from rect, which the painter handles before it
    // gets here.
    default:
        return false;
    }
}

void canvas_paint(Canvas *c, const Shape &s, Colour col, Blend mode, Rect clip)
{
    Rect area = intersect(shape_bounds(s), clip);
    int x0, y0, x1, y1;
    pixel_range(c, area, &x0, &y0, &x1, &y1);
    if (s.kind == ShapeKind::rect) {
        // Exact area coverage; also keeps large fills cheap.
        for (int y = y0; y < y1; y++) {
            // Overlap of the pixel row with the area. Across, a left edge at 1.25 gives pixel 1 a
            // width of 2 - 1.25 = 0.75; the product of both overlaps is the coverage.
            float cy = std::max(0.0f, std::min((float)y + 1, area.y1) - std::max((float)y, area.y0));
            for (int x = x0; x < x1; x++) {
                float cx = std::max(0.0f, std::min((float)x + 1, area.x1) - std::max((float)x, area.x0));
                canvas_blend(c, x, y, col, cx * cy, mode);
            }
        }
        return;
    }
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            // Pixels well inside or outside need no samples (0.75 > half diagonal).
            float d;
            // The shortcut also needs the whole pixel inside the clip, since a pixel cut by the
            // clip edge must receive only part of its coverage.
            if (shape_distance(s, x + 0.5f, y + 0.5f, &d) && std::fabs(d) > 0.75f &&
                x >= clip.x0 && x + 1 <= clip.x1 && y >= clip.y0 && y + 1 <= clip.y1) {
                if (d < 0)
                    canvas_blend(c, x, y, col, 1, mode);
                continue;
            }
            int hits = 0;
            for (int j = 0; j < SAMPLES; j++) {
                // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel, so coverage comes in
                // steps of 1/16.
                float sy = y + (j + 0.5f) / SAMPLES;
                if (sy < clip.y0 || sy >= clip.y1)
                    continue;
                for (int i = 0; i < SAMPLES; i++) {
                    float sx = x + (i + 0.5f) / SAMPLES;
                    if (sx >= clip.x0 && sx < clip.x1 && shape_contains(s, sx, sy))
                        hits++;
                }
            }
            canvas_blend(c, x, y, col, (float)hits / (SAMPLES * SAMPLES), mode);
        }
    }
}

void canvas_gradient(Canvas *c, Rect r, Colour c0, Colour c1, bool vertical, Blend mode, Rect clip)
{
    Rect area = intersect(r, clip);
    int x0, y0, x1, y1;
    pixel_range(c, area, &x0, &y0, &x1, &y1);
    // The span comes from the full rectangle, not the clipped area, so a clip hides part of the
    // gradient without squeezing it.
    float span = vertical ? r.y1 - r.y0 : r.x1 - r.x0;
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            // Measured at pixel centres: a rectangle 4 pixels high starting on a pixel edge gets t
            // = 0.125, 0.375, 0.625 and 0.875. Pixels the rectangle only partly covers are still
            // blended at full coverage.
            float pos = vertical ? (y + 0.5f - r.y0) : (x + 0.5f - r.x0);
            float t = span > 0 ? clamp01(pos / span) : 0;
            canvas_blend(c, x, y, colour_mix(c0, c1, t), 1, mode);
        }
    }
}

void canvas_radial(Canvas *c, float cx, float cy, float r0, float r1, Colour c0, Colour c1,
                   Blend mode, Rect clip)
{
    int x0, y0, x1, y1;
    pixel_range(c, clip, &x0, &y0, &x1, &y1);
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            // With r1 not above r0 there is no room for a ramp, so the colour switches sharply at
            // r0 and the division is avoided.
            float t = r1 > r0 ? clamp01((d - r0) / (r1 - r0)) : (d > r0 ? 1.0f : 0.0f);
            canvas_blend(c, x, y, colour_mix(c0, c1, t), 1, mode);
        }
    }
}

void canvas_noise(Canvas *c, Rect r, float amount, uint32_t seed, Rect clip)
{
    int x0, y0, x1, y1;
    pixel_range(c, intersect(r, clip), &x0, &y0, &x1, &y1);
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            // The value depends only on the pixel's canvas position and the seed, so neither loop
            // order nor clip changes the pattern.
            uint32_t h = hash32((uint32_t)x * 73856093U ^ (uint32_t)y * 19349663U ^ hash32(seed));
            // The low 16 bits map to -1..1, so amount 0.1 scales brightness by 0.9 to 1.1. One
            // factor serves all three channels and alpha is untouched.
            float f = 1 + amount * ((h & 0xFFFF) / 32767.5f - 1);
            Colour &p = c->pixels[(size_t)y * c->width + x];
            p.r = clamp01(p.r * f);
            p.g = clamp01(p.g * f);
            p.b = clamp01(p.b * f);
        }
    }
}

void canvas_outline(Canvas *c, float radius, Colour col)
{
    int reach = (int)std::ceil(radius + 0.5f);
    // The band is collected apart from the canvas because the search reads the alpha of
    // neighbouring pixels, which must still be the drawn ones.
    std::vector<float> band((size_t)c->width * c->height, 0.0f);
    for (int y = 0; y < c->height; y++) {
        for (int x = 0; x < c->width; x++) {
            float best = 0;
            for (int dy = -reach; dy <= reach; dy++) {
                int yy = y + dy;
                if (yy < 0 || yy >= c->height)
                    continue;
                for (int dx = -reach; dx <= reach; dx++) {
                    int xx = x + dx;
                    if (xx < 0 || xx >= c->width)
                        continue;
                    float a = c->pixels[(size_t)yy * c->width + xx].a;
                    // The weight is at most 1, so a pixel whose alpha does not exceed the best so
                    // far cannot improve it.
                    if (a <= best)
                        continue;
                    // Full strength near the source with a one-pixel soft edge: radius 2 gives 1
                    // at distance 1, 0.5 at distance 2 and 0 at distance 3.
                    float w = clamp01(radius + 0.5f - std::sqrt((float)(dx * dx + dy * dy)));
                    best = std::max(best, a * w);
                }
            }
            band[(size_t)y * c->width + x] = best;
        }
    }
    for (size_t i = 0; i < band.size(); i++) {
        Colour top = c->pixels[i];
        Colour under = col;
        // The band lies beneath the drawing, so it shows only where the drawing is not opaque.
        under.a *= band[i];
        // top over under
        float oa = top.a + under.a * (1 - top.a);
        if (oa <= 0) {
            c->pixels[i] = Colour{};
            continue;
        }
        float ua = under.a * (1 - top.a);
        c->pixels[i] = {(top.r * top.a + under.r * ua) / oa, (top.g * top.a + under.g * ua) / oa,
                        (top.b * top.a + under.b * ua) / oa, oa};
    }
}

std::vector<uint8_t> canvas_rgba8(const Canvas &c)
{
    size_t n = (size_t)c.width * c.height;
    std::vector<uint8_t> out(n * 4);
    std::vector<uint8_t> known(n);
    for (size_t i = 0; i < n; i++) {
        const Colour &p = c.pixels[i];
        out[4 * i + 0] = (uint8_t)std::lround(clamp01(p.r) * 255);
        out[4 * i + 1] = (uint8_t)std::lround(clamp01(p.g) * 255);
        out[4 * i + 2] = (uint8_t)std::lround(clamp01(p.b) * 255);
        out[4 * i + 3] = (uint8_t)std::lround(clamp01(p.a) * 255);
        // Decided on the rounded byte, so an alpha below 1/510 counts as transparent and its
        // colour is dropped.
        known[i] = out[4 * i + 3] != 0;
        if (!known[i])
            out[4 * i + 0] = out[4 * i + 1] = out[4 * i + 2] = 0;
    }
    // Spread visible colours a few pixels into the transparent surroundings.
    for (int pass = 0; pass < 4; pass++) {
        // Pixels filled in this pass become sources only in the next one. Colour therefore spreads
        // one pixel per pass, four in all, whatever the scan direction.
        std::vector<uint8_t> next = known;
        for (int y = 0; y < c.height; y++) {
            for (int x = 0; x < c.width; x++) {
                size_t i = (size_t)y * c.width + x;
                if (known[i])
                    continue;
                int sum[3] = {0, 0, 0}, count = 0;
                for (int dy = -1; dy <= 1; dy++) {
                    for (int dx = -1; dx <= 1; dx++) {
                        int xx = x + dx, yy = y + dy;
                        if (xx < 0 || yy < 0 || xx >= c.width || yy >= c.height)
                            continue;
                        size_t j = (size_t)yy * c.width + xx;
                        if (!known[j])
                            continue;
                        for (int k = 0; k < 3; k++)
                            sum[k] += out[4 * j + k];
                        count++;
                    }
                }
                if (count) {
                    // Average rounded to nearest: 10 and 11 give (21 + 1) / 2 = 11. Alpha stays 0,
                    // so the filled pixels remain invisible.
                    for (int k = 0; k < 3; k++)
                        out[4 * i + k] = (uint8_t)((sum[k] + count / 2) / count);
                    next[i] = 1;
                }
            }
        }
        known.swap(next);
    }
    return out;
}
