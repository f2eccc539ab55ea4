// texture.h -- texture records, PNG loading, resampling, the generated textures and 2-D quads
#pragma once

#include <cstdint>

#include "texture_flags.h"

constexpr int TEXTURE_GRADIENT_SIZE = 512; // fog gradient, square
constexpr int TEXTURE_PALETTE_SIZE = 64;   // block-colour palette, square: 8 x 8 cells of 8 pixels

// One cell of the country-flag atlas (texture_flags.h).
constexpr float TEXTURE_FLAG_U_SIZE = 0.0703125F; // one flag in texture coordinates
constexpr float TEXTURE_FLAG_V_SIZE = 0.046875F;

struct Texture {
    int32_t width;   // pixels, after any resampling
    int32_t height;
    uint32_t texture; // OpenGL name, 0 when there is none
    uint8_t* pixels;  // RGBA, rows top to bottom, kept after upload (malloc)
};

// Loaded by texture_init, kept until exit.
extern Texture texture_splash;
extern Texture texture_health;
extern Texture texture_block;
extern Texture texture_grenade;
extern Texture texture_semiammo;
extern Texture texture_smgammo;
extern Texture texture_shotgunammo;
extern Texture texture_semi;
extern Texture texture_smg;
extern Texture texture_shotgun;
extern Texture texture_white;
extern Texture texture_target;
extern Texture texture_indicator;
extern Texture texture_player;
extern Texture texture_medical;
extern Texture texture_intel;
extern Texture texture_command;
extern Texture texture_tracer;
extern Texture texture_ui_wait;
extern Texture texture_ui_join;
extern Texture texture_ui_reload;
extern Texture texture_ui_bg;
extern Texture texture_ui_input;
extern Texture texture_ui_box_empty;
extern Texture texture_ui_box_check;
extern Texture texture_ui_arrow;
extern Texture texture_ui_arrow2;
extern Texture texture_ui_flags;
extern Texture texture_ui_alert;

// Made by texture_init. The 8 x 8 block-colour palette.
extern Texture texture_color_palette;
// The map overview (map_size_x x map_size_z, from map_minimap); the chunk
// module copies finished chunks' columns into it with sub-image uploads.
extern Texture texture_minimap;
// Distance fog of the texture method: the fog colour with alpha growing from
// the centre.
extern Texture texture_gradient;

// Once at start-up with a current context, after map_init: loads the PNG list
// in order, then makes the palette, the overview and the fog gradient. A
// missing file ends the program (file_load); allocation failure is fatal.
void texture_init();

// Loads a PNG into a fresh (zeroed) record: decoded to RGBA, resampled with
// limit 0, uploaded with nearest filtering and repeat wrapping. A file LodePNG
// rejects logs WARN "Could not load texture (%u): %s" and leaves the record
// empty (name 0, no pixels); a missing file ends the program (file_load).
void texture_create(Texture* t, const char* path);

// Takes ownership of pixels (malloc'd, w * h RGBA; pixels the record held
// before are freed), creates a texture name when create_name is non-zero,
// resamples with limit max(w, h) and uploads with nearest filtering and repeat
// wrapping. Needs a current GL context.
void texture_create_buffer(Texture* t, int w, int h, uint8_t* pixels, int create_name);

// Resamples the record's pixels (bilinear) to a size the driver takes: the
// driver's maximum or limit, whichever is larger, caps each side; without
// non-power-of-two support each side is also rounded up to a power of two.
// Logs INFO "texture original: %i:%i now: %i:%i limit: %i" when the size
// changes. Only the pixels change; uploading is the caller's. A record without
// pixels is left alone.
void texture_resize_pow2(Texture* t, int limit);
// The same with the driver's answers given: its maximum texture size and
// whether it has non-power-of-two textures.
void texture_resize_pow2_for(Texture* t, int limit, int max_size, bool non_power_of_two);

// Quads in the 2-D pass's pixel coordinates (y up), given by their top-left
// corner. The textured ones enable texturing and alpha blending for the call
// only; a texture without a name draws an untextured quad.
void texture_draw(const Texture* t, float x, float y, float w, float h);
// Texture coordinates u .. u + us and v .. v + vs, v at the top edge.
void texture_draw_sector(const Texture* t, float x, float y, float w, float h, float u, float v,
                         float us, float vs);
// Told of every quad texture_draw and texture_draw_sector draw: the texture
// and the box (2-D pass pixels, y up). Empty normally; tests of the layout set it.
using TextureDrawTap = void (*)(const Texture* t, float x0, float y0, float x1, float y1);
extern TextureDrawTap texture_draw_tap;
// Coordinates 0 .. 1 with whatever texture and blend state the caller set.
void texture_draw_empty(float x, float y, float w, float h);
// Centred on (x, y), rotated by angle (radians, counter-clockwise).
void texture_draw_rotated(const Texture* t, float x, float y, float w, float h, float angle);
void texture_draw_empty_rotated(float x, float y, float w, float h, float angle);

// Palette cell (column c, row r), both 0..7: red | green << 8 | blue << 16.
uint32_t texture_block_color(int c, int r);

// Fills TEXTURE_GRADIENT_SIZE squared RGBA pixels: fog_color (0..1) in every
// pixel, alpha 0 at the centre rising to 255 at 256 pixels from it.
void texture_gradient_fog(uint8_t* pixels, const float fog_color[4]);
// Rebuilds and uploads texture_gradient for a fog colour (at start-up and
// whenever the fog colour changes). Allocation failure is fatal.
void texture_gradient_update(const float fog_color[4]);

// Top-left texture coordinates of a country code's cell in texture_ui_flags
// (exact match in the sorted code table, "LAN" included); an unknown or null
// code gives the blank cell (0, 0.9375).
void texture_flag_offset(const char* country, float* u_out, float* v_out);
