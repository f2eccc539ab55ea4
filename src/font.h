// font.h -- TrueType fonts baked into alpha textures per size, text measuring and drawing
#pragma once

#include <cstdint>
#include <stb/stb_truetype.h>

enum { FONT_FIXEDSYS = 0, FONT_TERMINAL = 1 }; // "fonts/Fixedsys.ttf", "fonts/Terminal.ttf"

constexpr int FONT_FIRST_CHAR = 31;   // glyph 0 is character 31
constexpr int FONT_GLYPH_COUNT = 224; // characters 31 to 254
// One draw holds this many glyphs: two scratch arrays of 8192 bytes, 12
// 16-bit values (6 corners) per glyph. Longer text is cut.
constexpr int FONT_GLYPHS_MAX = 8192 / (12 * 2);
constexpr int FONT_COORD_SCALE = 8192; // texture coordinates are stored times this

// One baked font, a row of the cache.
struct FontBaked {
    stbtt_bakedchar* glyphs; // FONT_GLYPH_COUNT records (malloc); zero for glyphs that did not fit
    int type;                // FONT_FIXEDSYS or FONT_TERMINAL
    uint32_t texture;        // OpenGL name of the alpha bitmap
    int32_t width, height;   // bitmap, pixels
    float size;              // pixel height baked at (1.5 times the asked height for type 1)
};

// Once at start-up, before any text is measured or drawn: the scratch arrays
// and the empty cache. Allocation failure is fatal.
void font_init();
// Current type for every later call; 0 or 1 (any other type finds no font).
void font_select(int type);

// The current type's font at a pixel height, baked on first use (needs a
// current GL context). Returns nullptr for a type other than 0 or 1, a height
// that is not positive, before font_init, or for a file stb_truetype cannot
// read (logged at WARN). A missing file ends the program (file_load).
// The pointer is valid until the next bake or font_reset.
const FontBaked* font_find(float height);
// Width in pixels of text at height; 0 without a font.
float font_length(float height, const char* text);
// How many leading bytes of text fit within width pixels at height (at least
// 0, at most the text's length); the whole text without a font.
int font_fit(float height, const char* text, float width);
// Draws text with its top-left corner at (x, y) (2-D pass, y up) in the
// current colour; at most FONT_GLYPHS_MAX glyphs.
void font_render(float x, float y, float height, const char* text);
// font_render centred on x.
void font_centered(float x, float y, float height, const char* text);
// font_centered over an outline of width pixels (font_outline's), so that it
// reads also on a background of its own colour. The current colour is kept.
void font_centered_outlined(float x, float y, float height, const char* text, float width);
// Outline for every later font_render until set to 0: the text is first drawn
// shifted by width pixels to its four sides, black behind light text and
// white behind dark text, so that it reads on any background (the in-game
// screen sets it for its whole 2-D layer).
void font_outline(float width);
float font_outline_width();

// Told of every text font_render draws: the box its glyphs cover (window
// pixels, y up, without the outline) and the text. Empty normally; tests of
// the layout set it.
using FontDrawTap = void (*)(float x0, float y0, float x1, float y1, const char* text);
extern FontDrawTap font_draw_tap;

// The glyph quads font_render draws: 12 positions and 12 texture coordinates
// (times FONT_COORD_SCALE) per glyph, as triangles. Bytes of 31 or less and of
// 128 and above leave a gap of 0.49 * height. Returns the glyphs written, at
// most FONT_GLYPHS_MAX; each array needs room for 12 values each.
int font_layout(const FontBaked* f, float x, float y, float height, const char* text,
                int16_t* positions, int16_t* coords);

// Drops every baked font (the window-resize handler calls it, so fonts are
// baked again at the new sizes).
void font_reset();
