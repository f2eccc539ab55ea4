// A small RGB image with a depth buffer, for the contact sheets: flat-shaded
// triangles, lines, rectangles and a built-in 5 x 7 pixel font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Canvas {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    std::vector<float> depth;           // larger is nearer
    int clip_x0 = 0, clip_y0 = 0, clip_x1 = 0, clip_y1 = 0;  // exclusive upper bounds
};

void canvas_init(Canvas* c, int w, int h, uint32_t rgb);
void canvas_clip(Canvas* c, int x0, int y0, int x1, int y1);
void canvas_clip_reset(Canvas* c);
void canvas_pixel(Canvas* c, int x, int y, uint32_t rgb);
void canvas_rect(Canvas* c, int x0, int y0, int x1, int y1, uint32_t rgb);  // inclusive
void canvas_frame(Canvas* c, int x0, int y0, int x1, int y1, uint32_t rgb);
void canvas_line(Canvas* c, float x0, float y0, float x1, float y1, uint32_t rgb);
void canvas_dashed_line(Canvas* c, float x0, float y0, float x1, float y1, uint32_t rgb);
// Triangle in screen coordinates with per-vertex depth.
void canvas_triangle(Canvas* c, const float a[3], const float b[3], const float d[3], uint32_t rgb);
// Text with its top-left corner at (x, y); lower case is drawn as upper case.
void canvas_text(Canvas* c, int x, int y, const std::string& text, uint32_t rgb, int scale = 1);
int canvas_text_width(const std::string& text, int scale = 1);
bool canvas_save_png(const Canvas& c, const std::string& path);

uint32_t rgb_scale(uint32_t rgb, float f);
