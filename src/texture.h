// texture.h -- texture records, their creation and upload, and the generated textures
#pragma once

#include <cstdint>

constexpr int TEXTURE_GRADIENT_SIZE = 512; // fog gradient, square

struct Texture {
    int32_t width;   // pixels, after any resampling
    int32_t height;
    uint32_t texture; // OpenGL name, 0 when there is none
    uint8_t* pixels;  // RGBA, rows top to bottom, kept after upload (malloc)
};

// Distance fog of the texture method: the fog colour with alpha growing from
// the centre.
extern Texture texture_gradient;

// Takes ownership of pixels (malloc'd, w * h RGBA; pixels the record held
// before are freed), creates a texture name when create_name is non-zero,
// and uploads with nearest filtering and repeat wrapping. Needs a current
// GL context.
void texture_create_buffer(Texture* t, int w, int h, uint8_t* pixels, int create_name);

// Fills TEXTURE_GRADIENT_SIZE squared RGBA pixels: fog_color (0..1) in every
// pixel, alpha 0 at the centre rising to 255 at 256 pixels from it.
void texture_gradient_fog(uint8_t* pixels, const float fog_color[4]);
// Rebuilds and uploads texture_gradient for a fog colour (at start-up and
// whenever the fog colour changes). Allocation failure is fatal.
void texture_gradient_update(const float fog_color[4]);
