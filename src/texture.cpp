// texture.cpp -- texture records, PNG loading and resampling, generated textures and 2-D quads
#include "texture.h"

#include <GL/glew.h>
#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "file.h"
#include "log.h"
#include "map.h"
#include "network.h"

// Turns PNG files and computed pixels into OpenGL textures held in global records, and draws them
// as quads of two triangles. Pixels go from decoding or generation through texture_resize_pow2,
// which may replace the buffer and change the size, and only then to texture_upload. A record
// keeps its malloc'd pixels after the upload, so that texture_create_buffer can free them when new
// ones replace them. texture_init needs a current GL context and the map's size and overview image
// in place, because it copies that image. The drawing functions share one corner order, and the
// textured ones leave texturing and blending switched off.
Texture texture_splash;
Texture texture_health;
Texture texture_block;
Texture texture_grenade;
Texture texture_semiammo;
Texture texture_smgammo;
Texture texture_shotgunammo;
Texture texture_semi;
Texture texture_smg;
Texture texture_shotgun;
Texture texture_white;
Texture texture_target;
Texture texture_indicator;
Texture texture_player;
Texture texture_medical;
Texture texture_intel;
Texture texture_command;
Texture texture_tracer;
Texture texture_ui_wait;
Texture texture_ui_join;
Texture texture_ui_reload;
Texture texture_ui_bg;
Texture texture_ui_input;
Texture texture_ui_box_empty;
Texture texture_ui_box_check;
Texture texture_ui_arrow;
Texture texture_ui_arrow2;
Texture texture_ui_flags;
Texture texture_ui_alert;

Texture texture_color_palette;
Texture texture_minimap;
Texture texture_gradient;

// One row of the load list: texture_init fills the record behind the pointer from the file, then
// applies the filter choice.
struct TextureFile {
    Texture* texture;
    const char* path;
    int linear; // 1: linear filtering instead of nearest
};

// Load order of texture_init.
static const TextureFile texture_files[] = {
    {&texture_splash, "png/splash.png", 0},
    {&texture_health, "png/health.png", 0},
    {&texture_block, "png/block.png", 0},
    {&texture_grenade, "png/grenade.png", 0},
    {&texture_semiammo, "png/semiammo.png", 0},
    {&texture_smgammo, "png/smgammo.png", 0},
    {&texture_shotgunammo, "png/shotgunammo.png", 0},
    {&texture_semi, "png/semi.png", 0},
    {&texture_smg, "png/smg.png", 0},
    {&texture_shotgun, "png/shotgun.png", 0},
    {&texture_white, "png/white.png", 0},
    {&texture_target, "png/target.png", 0},
    {&texture_indicator, "png/indicator.png", 0},
    {&texture_player, "png/player.png", 0},
    {&texture_medical, "png/medical.png", 0},
    {&texture_intel, "png/intel.png", 0},
    {&texture_command, "png/command.png", 0},
    {&texture_tracer, "png/tracer.png", 0},
    {&texture_ui_wait, "png/ui/wait.png", 1},
    {&texture_ui_join, "png/ui/join.png", 0},
    {&texture_ui_reload, "png/ui/reload.png", 0},
    {&texture_ui_bg, "png/ui/bg.png", 0},
    {&texture_ui_input, "png/ui/input.png", 0},
    {&texture_ui_box_empty, "png/ui/box_empty.png", 0},
    {&texture_ui_box_check, "png/ui/box_check.png", 0},
    {&texture_ui_arrow, "png/ui/arrow.png", 0},
    {&texture_ui_arrow2, "png/ui/arrow2.png", 0},
    {&texture_ui_flags, "png/ui/flags.png", 1},
    {&texture_ui_alert, "png/ui/alert.png", 1},
};

// Row 20 of the atlas: 20 * 0.046875 = 0.9375.
constexpr float TEXTURE_FLAG_UNKNOWN_V = 0.9375F; // blank cell below the flags

// ---- loading and resampling

void texture_resize_pow2_for(Texture* t, int limit, int max_size, bool non_power_of_two) {
    int w = t->width, h = t->height;
    if(!t->pixels || w <= 0 || h <= 0)
        return;
    // With limit 0 the driver's maximum decides alone. texture_create_buffer passes its longer
    // side, so its images are not shrunk.
    int cap = std::max(max_size, limit);
    int new_w, new_h;
    if(non_power_of_two) {
        new_w = std::min(w, cap);
        new_h = std::min(h, cap);
    } else {
        // Doubling stops at the first power of two that is not below the side: 300 becomes 512,
        // while 256 stays 256.
        new_w = 1;
        while(new_w < w)
            new_w *= 2;
        new_h = 1;
        while(new_h < h)
            new_h *= 2;
        new_w = std::min(new_w, cap);
        new_h = std::min(new_h, cap);
    }
    // An unchanged size keeps the same buffer, so t->pixels stays valid for whoever holds that
    // pointer.
    if(new_w == w && new_h == h)
        return;
    log_info("texture original: %i:%i now: %i:%i limit: %i", w, h, new_w, new_h, cap);

    // The cast makes the whole product size_t, so large sizes do not overflow int.
    uint8_t* out = (uint8_t*)malloc((size_t)new_w * new_h * 4);
    CHECK_ALLOCATION(out, "texture_resize_pow2");
    const uint8_t* in = t->pixels;
    // Index of the last source pixel. Neighbours beyond it are clamped to it, which keeps the
    // bottom row from reading past the buffer.
    size_t last = (size_t)w * h - 1;
    for(int y = 0; y < new_h; y++)
        for(int x = 0; x < new_w; x++) {
            // Maps the target pixel back into the source. Going from width 2 to 4, x = 3 gives fx
            // = 1.5, so ix = 1 and dx = 0.5: an even mix of pixel 1 and its right neighbour.
            float fx = (float)x / (float)new_w * (float)w;
            float fy = (float)y / (float)new_h * (float)h;
            int ix = (int)fx, iy = (int)fy;
            float dx = fx - (float)ix, dy = fy - (float)iy;
            // Rows run on into each other: the right neighbour of the last
            // column is the next row's first pixel; past the end, the last.
            size_t i = (size_t)iy * w + ix;
            size_t samples[4] = {i, i + 1, i + w, i + w + 1};
            // Same order as samples: this pixel, right, below, below right. The weights add up to
            // 1, so a plain area keeps its colour.
            float weights[4] = {(1 - dx) * (1 - dy), dx * (1 - dy), (1 - dx) * dy, dx * dy};
            uint8_t* p = &out[((size_t)y * new_w + x) * 4];
            for(int c = 0; c < 4; c++) {
                float sum = 0;
                for(int s = 0; s < 4; s++)
                    sum += weights[s] * in[std::min(samples[s], last) * 4 + c];
                // Rounding in the float sum could end just above 255, which a uint8_t cannot hold.
                // The cast drops the fraction.
                p[c] = (uint8_t)std::min(sum, 255.0F);
            }
        }
    // Freed only now because the loop above reads from it. Pointers to the old pixels are invalid
    // from here on.
    free(t->pixels);
    t->pixels = out;
    t->width = new_w;
    t->height = new_h;
}

void texture_resize_pow2(Texture* t, int limit) {
    if(!t->pixels)
        return;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // A null string counts as no support, and the sides are then rounded up to powers of two.
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    bool npot = extensions && strstr(extensions, "ARB_texture_non_power_of_two");
    texture_resize_pow2_for(t, limit, max_size, npot);
}

static void texture_upload(const Texture* t) {
    glBindTexture(GL_TEXTURE_2D, t->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 t->pixels);
    // Only level 0 is uploaded. GL's default minifying filter wants mipmaps and would leave the
    // texture incomplete, so a filter without them has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The record is overwritten with zeros, not released, so it must not own pixels or a texture name
// when it comes in.
void texture_create(Texture* t, const char* path) {
    size_t size = 0;
    unsigned char* data = file_load(path, &size);
    unsigned char* image = nullptr;
    unsigned w = 0, h = 0;
    unsigned error = lodepng_decode32(&image, &w, &h, data, size);
    // The decoder has its own output buffer, so the file's bytes can go before the error check and
    // both paths are covered.
    free(data);
    *t = Texture{};
    if(error) {
        // free accepts null, so it does not matter whether the decoder left a buffer behind.
        free(image);
        log_warn("Could not load texture (%u): %s", error, lodepng_error_text(error));
        return;
    }
    t->width = (int32_t)w;
    t->height = (int32_t)h;
    t->pixels = image;
    // Has to come before the upload, which reads the size and pixels this call may replace.
    texture_resize_pow2(t, 0);
    glGenTextures(1, &t->texture);
    texture_upload(t);
}

// Without create_name the new image is uploaded under the name the record already has, so that
// name must exist.
void texture_create_buffer(Texture* t, int w, int h, uint8_t* pixels, int create_name) {
    if(create_name)
        glGenTextures(1, &t->texture);
    // Passing the record's own buffer again is allowed; freeing it here would leave the record
    // with a dangling pointer.
    if(t->pixels != pixels)
        free(t->pixels);
    t->pixels = pixels;
    t->width = w;
    t->height = h;
    texture_resize_pow2(t, std::max(w, h));
    texture_upload(t);
}

// ---- generated textures

uint32_t texture_block_color(int c, int r) {
    // Column 0 of the palette, one list per channel and one entry per row. A zero marks a channel
    // the row's hue lacks.
    static const int base[3][8] = {
        {15, 31, 31, 31, 0, 0, 0, 31}, // red
        {15, 0, 15, 31, 31, 31, 0, 0}, // green
        {15, 0, 0, 0, 0, 31, 31, 31},  // blue
    };
    // Outside the palette the result is 0, the same value as black, and the table is not read.
    if(c < 0 || c > 7 || r < 0 || r > 7)
        return 0;
    uint32_t color = 0;
    for(int k = 0; k < 3; k++) {
        // Row 1 has red 31 only. Column 3 gives 31 + 64 * 3 = 223 with green and blue 0; column 4
        // gives 287, cut to 255, and lifts green and blue to 64 * 4 - 225 = 31.
        int v = base[k][r];
        // The right half also lifts the empty channels, towards white.
        int out = v > 0 ? v + (2 * v + 2) * c : (c < 4 ? 0 : 64 * c - 225);
        // Without the cut to 255 a bright channel would spill into the next channel's byte.
        color |= (uint32_t)std::min(out, 255) << (8 * k);
    }
    return color;
}

static void texture_palette_make() {
    const int size = TEXTURE_PALETTE_SIZE;
    // Zeroed memory is transparent black, so the gaps between the cells need no writing.
    uint8_t* pixels = (uint8_t*)calloc((size_t)size * size, 4);
    CHECK_ALLOCATION(pixels, "texture_init");
    for(int r = 0; r < 8; r++)
        for(int c = 0; c < 8; c++) {
            // Column 3, row 1 covers x 24 to 29 and y 8 to 13.
            uint32_t color = texture_block_color(c, r);
            // 6 x 6 coloured, the last two rows and columns stay transparent.
            for(int y = 8 * r; y < 8 * r + 6; y++)
                for(int x = 8 * c; x < 8 * c + 6; x++) {
                    uint8_t* p = &pixels[(y * size + x) * 4];
                    p[0] = (uint8_t)color;
                    p[1] = (uint8_t)(color >> 8);
                    p[2] = (uint8_t)(color >> 16);
                    p[3] = 255;
                }
        }
    texture_create_buffer(&texture_color_palette, size, size, pixels, 1);
}

// A copy: the overview image stays the map module's, the copy the record's.
static void texture_minimap_make() {
    // map_minimap must hold at least this many bytes, four for each column of the map.
    size_t bytes = (size_t)map_size_x * map_size_z * 4;
    uint8_t* pixels = (uint8_t*)malloc(bytes);
    CHECK_ALLOCATION(pixels, "texture_init");
    // Without an overview image the texture starts out transparent black.
    if(map_minimap)
        memcpy(pixels, map_minimap, bytes);
    else
        memset(pixels, 0, bytes);
    texture_create_buffer(&texture_minimap, map_size_x, map_size_z, pixels, 1);
}

void texture_gradient_fog(uint8_t* pixels, const float fog_color[4]) {
    const int half = TEXTURE_GRADIENT_SIZE / 2;
    // The components must lie in 0..1. The cast drops the fraction, so 0.5 gives 127.
    uint8_t red = (uint8_t)(fog_color[0] * 255.0F);
    uint8_t green = (uint8_t)(fog_color[1] * 255.0F);
    uint8_t blue = (uint8_t)(fog_color[2] * 255.0F);
    uint8_t* p = pixels;
    for(int i = -half; i < half; i++)
        for(int j = -half; j < half; j++) {
            // Distance from the centre, scaled so that 256 pixels give 255: 128 pixels away is
            // 127.5, stored as 127. The corners reach about 360 and are cut to 255 below.
            float a = sqrtf((float)(i * i + j * j)) / TEXTURE_GRADIENT_SIZE * 2.0F * 255.0F;
            p[0] = red;
            p[1] = green;
            p[2] = blue;
            p[3] = a < 255.0F ? (uint8_t)a : 255;
            p += 4;
        }
}

void texture_gradient_update(const float fog_color[4]) {
    uint8_t* pixels = (uint8_t*)malloc((size_t)TEXTURE_GRADIENT_SIZE * TEXTURE_GRADIENT_SIZE * 4);
    CHECK_ALLOCATION(pixels, "texture_gradient_update");
    texture_gradient_fog(pixels, fog_color);
    // The name is created on the first call only. Later calls keep it, and the previous pixels are
    // freed through the record.
    texture_create_buffer(&texture_gradient, TEXTURE_GRADIENT_SIZE, TEXTURE_GRADIENT_SIZE, pixels,
                          texture_gradient.texture == 0);
}

void texture_init() {
    for(const TextureFile& f : texture_files) {
        texture_create(f.texture, f.path);
        // texture_create has already set nearest filtering, so this must follow it. A rejected PNG
        // leaves name 0, and setting the filter then would change texture 0.
        if(f.linear && f.texture->texture) {
            glBindTexture(GL_TEXTURE_2D, f.texture->texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    texture_palette_make();
    texture_minimap_make();
    texture_gradient_update(fog_color);
}

// ---- 2-D quads

// Two triangles from client arrays, 2-D positions and texture coordinates.
static void texture_quad_submit(const float positions[12], const float coords[12]) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // glDrawArrays reads both arrays before it returns, so the callers can pass local ones.
    glVertexPointer(2, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Corner order shared by every quad: top-left, bottom-left, bottom-right, then
// top-left, bottom-right, top-right (counter-clockwise with y up).
static void texture_quad_coords(float u, float v, float us, float vs, float out[12]) {
    // v grows downwards because the image rows run top to bottom, while y grows upwards; the
    // bottom corners therefore get v + vs.
    const float c[12] = {u, v, u, v + vs, u + us, v + vs, u, v, u + us, v + vs, u + us, v};
    memcpy(out, c, sizeof(c));
}

static void texture_quad_draw(float x, float y, float w, float h, float u, float v, float us,
                              float vs) {
    const float positions[12] = {x, y, x, y - h, x + w, y - h, x, y, x + w, y - h, x + w, y};
    float coords[12];
    texture_quad_coords(u, v, us, vs, coords);
    texture_quad_submit(positions, coords);
}

static void texture_quad_draw_rotated(float x, float y, float w, float h, float angle) {
    // The corners lie around the origin so that the quad turns about its centre; here x and y mean
    // that centre, not the top-left corner.
    const float corners[12] = {-w / 2, h / 2,  -w / 2, -h / 2, w / 2, -h / 2,
                               -w / 2, h / 2,  w / 2,  -h / 2, w / 2, h / 2};
    float s = sinf(angle), c = cosf(angle);
    float positions[12];
    for(int k = 0; k < 12; k += 2) {
        // Rotates first, then moves to (x, y). A quarter turn takes the corner (w / 2, h / 2) to
        // (-h / 2, w / 2).
        positions[k] = x + corners[k] * c - corners[k + 1] * s;
        positions[k + 1] = y + corners[k] * s + corners[k + 1] * c;
    }
    float coords[12];
    texture_quad_coords(0, 0, 1, 1, coords);
    texture_quad_submit(positions, coords);
}

// A record without a name draws untextured rather than with whatever
// texture 0 holds.
static void texture_state_begin(const Texture* t) {
    // Texturing is not switched off here, so the untextured case relies on it being off already,
    // as texture_state_end leaves it.
    if(t->texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t->texture);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

static void texture_state_end() {
    // Sets fixed values instead of restoring earlier ones: a caller that had blending or texturing
    // on must enable it again.
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void texture_draw(const Texture* t, float x, float y, float w, float h) {
    texture_draw_sector(t, x, y, w, h, 0, 0, 1, 1);
}

TextureDrawTap texture_draw_tap;

void texture_draw_sector(const Texture* t, float x, float y, float w, float h, float u, float v,
                         float us, float vs) {
    // The box goes out as lower-left and upper-right corner: x 10, y 100, w 20, h 30 is reported
    // as (10, 70) to (30, 100).
    if(texture_draw_tap)
        texture_draw_tap(t, x, y - h, x + w, y);
    texture_state_begin(t);
    texture_quad_draw(x, y, w, h, u, v, us, vs);
    texture_state_end();
}

void texture_draw_empty(float x, float y, float w, float h) {
    texture_quad_draw(x, y, w, h, 0, 0, 1, 1);
}

void texture_draw_rotated(const Texture* t, float x, float y, float w, float h, float angle) {
    texture_state_begin(t);
    texture_quad_draw_rotated(x, y, w, h, angle);
    texture_state_end();
}

void texture_draw_empty_rotated(float x, float y, float w, float h, float angle) {
    texture_quad_draw_rotated(x, y, w, h, angle);
}

// ---- country flags

void texture_flag_offset(const char* country, float* u_out, float* v_out) {
    // Binary search, so TEXTURE_FLAG_CODES must stay in strcmp order. The index found is also the
    // cell number, counted row by row, so the atlas has to follow the table's order. A null
    // country skips the loop and ends at the blank cell.
    int low = 0, high = TEXTURE_FLAG_COUNT - 1;
    while(country && low <= high) {
        int mid = (low + high) / 2;
        int order = strcmp(country, TEXTURE_FLAG_CODES[mid]);
        if(order == 0) {
            *u_out = (float)(mid % TEXTURE_FLAGS_PER_ROW) * TEXTURE_FLAG_U_SIZE;
            *v_out = (float)(mid / TEXTURE_FLAGS_PER_ROW) * TEXTURE_FLAG_V_SIZE;
            return;
        }
        if(order < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    *u_out = 0;
    *v_out = TEXTURE_FLAG_UNKNOWN_V;
}
