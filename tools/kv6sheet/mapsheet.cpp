// mapsheet <map.vxl> <out.png> [<views.png> x,y...]: the map from above at two
// pixels per column, each column in the colour of its top block, shaded by the
// slope towards the light, with the 64-block sectors (A-H across, 1-8 down)
// marked. With a second file name, also close views from the south-east of
// the 96 x 96 column squares centred on the given points.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "canvas.h"
#include "vxl.h"

namespace {

// One square of the map drawn as cubes, seen from above the south-east corner.
void draw_region(Canvas* c, const VxlMap& m, int cx, int cy, int x0, int y0, int w, int h) {
    const int r = 48;
    const float k = w / (2.0f * r * 0.866f * 1.45f);
    canvas_clip(c, x0, y0, x0 + w, y0 + h);
    canvas_rect(c, x0, y0, x0 + w - 1, y0 + h - 1, 0x9AA6B0);
    const float ox = x0 + w * 0.5f, oy = y0 + h * 0.72f;
    auto project = [&](float x, float y, float up, float out[3]) {
        const float dx = x - cx, dy = y - cy;
        out[0] = ox + (dx - dy) * 0.866f * k;
        out[1] = oy + (dx + dy) * 0.5f * k - up * k;
        out[2] = dx + dy + up * 0.01f;
    };
    for (int y = cy - r; y < cy + r; y++)
        for (int x = cx - r; x < cx + r; x++)
            for (int z = 0; z < VXL_DEPTH; z++) {
                if (!vxl_solid(m, x, y, z)) continue;
                const float up = static_cast<float>(VXL_DEPTH - 1 - z);
                const uint32_t col = vxl_get(m, x, y, z);
                // faces towards the viewer: top, +x (east), +y (south)
                struct Face {
                    bool open;
                    float q[4][3];
                    float shade;
                };
                const bool edge_x = x == cx + r - 1, edge_y = y == cy + r - 1;
                Face faces[3] = {
                    {!vxl_solid(m, x, y, z - 1), {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, 1.0f},
                    {edge_x || !vxl_solid(m, x + 1, y, z), {{1, 0, 1}, {1, 1, 1}, {1, 1, 0}, {1, 0, 0}}, 0.8f},
                    {edge_y || !vxl_solid(m, x, y + 1, z), {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}, 0.65f},
                };
                for (const Face& f : faces) {
                    if (!f.open) continue;
                    float p[4][3];
                    for (int i = 0; i < 4; i++) project(x + f.q[i][0], y + f.q[i][1], up + f.q[i][2], p[i]);
                    const uint32_t rgb = rgb_scale(col, f.shade);
                    canvas_triangle(c, p[0], p[1], p[2], rgb);
                    canvas_triangle(c, p[0], p[2], p[3], rgb);
                }
            }
    canvas_clip_reset(c);
    char label[32];
    std::snprintf(label, sizeof label, "%d, %d", cx, cy);
    canvas_text(c, x0 + 6, y0 + 6, label, 0x101010);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mapsheet <map.vxl> <out.png> [<views.png> x,y...]\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "mapsheet: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    VxlMap m;
    // Hidden blocks never show from above; any colour does for them.
    if (!vxl_read(bytes.data(), bytes.size(), 0x705040, &m)) {
        std::fprintf(stderr, "mapsheet: %s is not a well-formed map\n", argv[1]);
        return 1;
    }
    std::vector<int> top(VXL_SIZE * VXL_SIZE, 63);
    std::vector<uint32_t> colour(VXL_SIZE * VXL_SIZE, 0);
    for (int y = 0; y < VXL_SIZE; y++)
        for (int x = 0; x < VXL_SIZE; x++)
            for (int z = 0; z < VXL_DEPTH; z++)
                if (vxl_solid(m, x, y, z)) {
                    top[y * VXL_SIZE + x] = z;
                    colour[y * VXL_SIZE + x] = vxl_get(m, x, y, z);
                    break;
                }
    const int margin = 24, scale = 2;
    Canvas c;
    canvas_init(&c, VXL_SIZE * scale + 2 * margin, VXL_SIZE * scale + 2 * margin, 0x20242A);
    for (int y = 0; y < VXL_SIZE; y++)
        for (int x = 0; x < VXL_SIZE; x++) {
            // light from the north-west: brighter where the ground rises towards it
            const int here = top[y * VXL_SIZE + x];
            const int nw = top[std::max(0, y - 1) * VXL_SIZE + std::max(0, x - 1)];
            const float shade = std::clamp(1.0f + 0.12f * (here - nw), 0.6f, 1.3f);
            const uint32_t rgb = rgb_scale(colour[y * VXL_SIZE + x], shade);
            canvas_rect(&c, margin + x * scale, margin + y * scale, margin + x * scale + scale - 1,
                        margin + y * scale + scale - 1, rgb);
        }
    for (int k = 0; k <= 8; k++) {
        const int p = margin + k * 64 * scale;
        for (int i = 0; i < VXL_SIZE * scale; i += 4) {
            canvas_pixel(&c, p, margin + i, 0xFFFFFF);
            canvas_pixel(&c, margin + i, p, 0xFFFFFF);
        }
        if (k < 8) {
            canvas_text(&c, p + 64 * scale / 2 - 3, 8, std::string(1, static_cast<char>('A' + k)), 0xFFFFFF);
            canvas_text(&c, 8, p + 64 * scale / 2 - 3, std::string(1, static_cast<char>('1' + k)), 0xFFFFFF);
        }
    }
    if (!canvas_save_png(c, argv[2])) return 1;
    if (argc >= 5) {
        const int count = argc - 4, cols = 3, cell = 520;
        Canvas v;
        canvas_init(&v, cols * cell, ((count + cols - 1) / cols) * (cell * 3 / 4), 0x20242A);
        for (int i = 0; i < count; i++) {
            int x = 0, y = 0;
            if (std::sscanf(argv[4 + i], "%d,%d", &x, &y) != 2) return 2;
            draw_region(&v, m, x, y, (i % cols) * cell + 2, (i / cols) * (cell * 3 / 4) + 2, cell - 4,
                        cell * 3 / 4 - 4);
        }
        if (!canvas_save_png(v, argv[3])) return 1;
    }
    return 0;
}
