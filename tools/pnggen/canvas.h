// RGBA canvas with anti-aliased shapes: the drawing layer of the PNG generator.
#pragma once
#include <cstdint>
#include <vector>

// Straight (not premultiplied) alpha, every channel 0..1.
struct Colour {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels; // rows top to bottom
};

// A rectangle in pixel space; pixel (i, j) covers [i, i + 1) x [j, j + 1).
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

enum class Blend { over, set };

enum class ShapeKind { rect, rrect, frame, disc, ellipse, ring, arc, line, poly, crescent };

// Parameters are in pixel space; their meaning depends on the kind:
// rect x y w h | rrect x y w h r | frame x y w h r t | disc cx cy r |
// ellipse cx cy rx ry | ring cx cy r w | arc cx cy r w a0 a1 (degrees clockwise
// from up) | line x0 y0 x1 y1 w | crescent cx cy r cx2 cy2 r2 | poly: pts.
struct Shape {
    ShapeKind kind = ShapeKind::rect;
    float p[8] = {};
    std::vector<float> pts; // x, y pairs (poly only)
};

void canvas_init(Canvas *c, int width, int height);
bool shape_contains(const Shape &s, float x, float y);
Rect shape_bounds(const Shape &s);
// Star polygon with n points (outer radius r, inner radius r * inner), first point up.
Shape shape_star(float cx, float cy, float r, int n, float inner);

bool shape_distance(const Shape &s, float x, float y, float *d);
void canvas_blend(Canvas *c, int x, int y, Colour col, float coverage, Blend mode);
// Paints the part of the shape inside clip, 4 x 4 samples per pixel.
void canvas_paint(Canvas *c, const Shape &s, Colour col, Blend mode, Rect clip);
// Linear gradient over a rectangle, from c0 to c1 top to bottom (or left to right).
void canvas_gradient(Canvas *c, Rect r, Colour c0, Colour c1, bool vertical, Blend mode, Rect clip);
// Colour by distance from (cx, cy): c0 inside r0, c1 beyond r1, linear between.
void canvas_radial(Canvas *c, float cx, float cy, float r0, float r1, Colour c0, Colour c1,
                   Blend mode, Rect clip);
// Deterministic per-pixel brightness jitter of +-amount.
void canvas_noise(Canvas *c, Rect r, float amount, uint32_t seed, Rect clip);
// Puts a band of the given colour, radius pixels wide, behind everything drawn so far.
void canvas_outline(Canvas *c, float radius, Colour col);
// 8-bit RGBA; fully transparent pixels take the colour of a nearby visible one so
// that filtered sampling at edges does not darken them.
std::vector<uint8_t> canvas_rgba8(const Canvas &c);

Colour colour_mix(Colour a, Colour b, float t);
