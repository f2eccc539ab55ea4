// font.cpp -- TrueType fonts baked into alpha textures per size, text measuring and drawing
#define STB_TRUETYPE_IMPLEMENTATION
#include "font.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "file.h"
#include "list.h"
#include "log.h"

// Indexed by font type, so the order must follow FONT_FIXEDSYS = 0 and FONT_TERMINAL = 1.
static const char* const font_files[2] = {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"};

// Copies of the outline around a text: moved by its width to the four sides.
// (The corners add little at these widths and cost as much again to fill on
// a software renderer.)
constexpr int FONT_EDGE_COPIES = 4;

// Set by font_init, kept for the whole run; the cache is emptied by font_reset.
static struct {
    list cache;        // FontBaked rows
    int16_t* positions; // scratch quads of one draw, FONT_GLYPHS_MAX * 12 values
    int16_t* coords;
    int16_t* edge_positions; // the outline's copies of them, drawn at once
    int16_t* edge_coords;
    int type;           // current font type, font_select
    float outline;      // pixels, 0 for none: font_outline
} font;

FontDrawTap font_draw_tap;

void font_init() {
    if(!font.positions) {
        font.positions = (int16_t*)malloc(FONT_GLYPHS_MAX * 12 * sizeof(int16_t));
        CHECK_ALLOCATION(font.positions, "font_init");
        font.coords = (int16_t*)malloc(FONT_GLYPHS_MAX * 12 * sizeof(int16_t));
        CHECK_ALLOCATION(font.coords, "font_init");
        font.edge_positions = (int16_t*)malloc(FONT_EDGE_COPIES * FONT_GLYPHS_MAX * 12 * sizeof(int16_t));
        CHECK_ALLOCATION(font.edge_positions, "font_init");
        font.edge_coords = (int16_t*)malloc(FONT_EDGE_COPIES * FONT_GLYPHS_MAX * 12 * sizeof(int16_t));
        CHECK_ALLOCATION(font.edge_coords, "font_init");
    }
    if(!list_is_ready(&font.cache))
        list_init(&font.cache, sizeof(FontBaked));
}

void font_select(int type) {
    font.type = type;
}

// The baker cannot place a glyph wider than its bitmap (it would write past
// the row), so the widest glyph of the set decides the smallest usable width.
static int font_widest_glyph(const stbtt_fontinfo* info, float scale) {
    int widest = 0;
    for(int i = 0; i < FONT_GLYPH_COUNT; i++) {
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBox(info, FONT_FIRST_CHAR + i, scale, scale, &x0, &y0, &x1, &y1);
        widest = std::max(widest, x1 - x0);
    }
    return widest;
}

// Does not check its arguments: font_find has already made sure that type is a valid index and
// height is positive and finite.
static const FontBaked* font_bake(float height, int type) {
    size_t size = 0;
    unsigned char* data = file_load(font_files[type], &size);
    stbtt_fontinfo info;
    int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if(offset < 0 || !stbtt_InitFont(&info, data, offset)) {
        log_warn("Could not read font %s", font_files[type]);
        free(data);
        return nullptr;
    }
    int widest = font_widest_glyph(&info, stbtt_ScaleForPixelHeight(&info, height));

    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // The search starts at 64 x 64, so the limit must not lie below that, even if the query leaves
    // max_size at 0.
    max_size = std::max(max_size, 64);

    stbtt_bakedchar* glyphs = (stbtt_bakedchar*)malloc(FONT_GLYPH_COUNT * sizeof(stbtt_bakedchar));
    CHECK_ALLOCATION(glyphs, "font_find");
    unsigned char* bitmap = nullptr;
    int w = 64, h = 64;
    for(;;) {
        // The first pass has a null bitmap, for which realloc acts as malloc. Old contents need
        // not survive, since each pass clears or rebakes the whole bitmap.
        unsigned char* grown = (unsigned char*)realloc(bitmap, (size_t)w * h);
        CHECK_ALLOCATION(grown, "font_find");
        bitmap = grown;
        // Glyphs that do not fit stay zero: no quad, no advance.
        memset(glyphs, 0, FONT_GLYPH_COUNT * sizeof(stbtt_bakedchar));
        int result = 0; // positive: everything fits
        // The baker starts a row at x = 1 and needs the glyph to end before the row does. A widest
        // glyph of 70 pixels therefore skips both 64-wide sizes and is first baked at 128 x 128.
        if(widest + 1 < w)
            result = stbtt_BakeFontBitmap(data, offset, height, bitmap, w, h, FONT_FIRST_CHAR,
                                          FONT_GLYPH_COUNT, glyphs);
        else
            memset(bitmap, 0, (size_t)w * h);
        // Zero or a negative result means that some glyphs were left out, so a larger bitmap is
        // tried. At the largest size the partial bake is kept.
        if(result > 0)
            break;
        // 64 x 64, 64 x 128, 128 x 128, 128 x 256, ... up to the driver's square.
        if(w >= h && h < max_size)
            h *= 2;
        else if(w < max_size)
            w *= 2;
        else
            break;
    }
    log_info("font texsize: %i:%ipx [size %f] type: %i", w, h, height, type);

    FontBaked baked = {glyphs, type, 0, w, h, height};
    glGenTextures(1, &baked.texture);
    glBindTexture(GL_TEXTURE_2D, baked.texture);
    // The bitmap's rows are packed bytes without padding. The setting is global, so GL's default
    // of 4 is put back after the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, bitmap);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Only level 0 exists, and GL's default minifying filter wants mipmaps; without this the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    // GL has its own copy by now and the glyph records no longer need the file. The records
    // themselves stay with the cache row until font_reset.
    free(bitmap);
    free(data);
    return (const FontBaked*)list_add(&font.cache, &baked);
}

const FontBaked* font_find(float height) {
    if(!list_is_ready(&font.cache))
        return nullptr;
    // The small font is baked larger for the same nominal height.
    if(font.type == FONT_TERMINAL)
        height *= 1.5F;
    // Compares the scaled height, which is what the row stores: Terminal text asked for at 16
    // looks for size 24. The type must match too, as Fixedsys may also be baked at 24.
    for(int i = 0; i < list_count(&font.cache); i++) {
        const FontBaked* f = (const FontBaked*)list_at(&font.cache, i);
        if(f->size == height && f->type == font.type)
            return f;
    }
    if(font.type != FONT_FIXEDSYS && font.type != FONT_TERMINAL)
        return nullptr;
    // A minimised window can ask for 0; the baker has no answer for that.
    if(!(height > 0.0F) || !std::isfinite(height))
        return nullptr;
    return font_bake(height, font.type);
}

float font_length(float height, const char* text) {
    const FontBaked* f = font_find(height);
    if(!f || !text)
        return 0.0F;
    // Only x matters for the width; y is there because the quad call advances a pen position.
    float x = 0.0F, y = height * 0.75F;
    for(const char* p = text; *p; p++) {
        // As signed values, bytes of 128 and above turn negative and fail the test below, so the
        // glyph index stays within 0 to 96.
        signed char ch = (signed char)*p;
        if(ch > 30) {
            stbtt_aligned_quad q;
            stbtt_GetBakedQuad(f->glyphs, f->width, f->height, ch - FONT_FIRST_CHAR, &x, &y, &q, 1);
        }
    }
    // An eighth of the height is added as a margin, so at height 16 an empty string measures 2,
    // not 0.
    return x + height * 0.125F;
}

int font_fit(float height, const char* text, float width) {
    if(!text)
        return 0;
    int length = (int)strlen(text);
    const FontBaked* f = font_find(height);
    if(!f)
        return length;
    // As font_length measures: the pen's advance plus an eighth of the height.
    float x = 0.0F, y = height * 0.75F, room = width - height * 0.125F;
    for(int i = 0; i < length; i++) {
        signed char ch = (signed char)text[i];
        float before = x;
        if(ch > 30) {
            stbtt_aligned_quad q;
            stbtt_GetBakedQuad(f->glyphs, f->width, f->height, ch - FONT_FIRST_CHAR, &x, &y, &q, 1);
        }
        if(x > room && x > before)
            return i;
    }
    return length;
}

static int16_t font_short(float v) {
    // Converting a float outside the 16-bit range would be undefined, so 40000 becomes 32767
    // first.
    return (int16_t)std::clamp(v, -32768.0F, 32767.0F);
}

int font_layout(const FontBaked* f, float x, float y, float height, const char* text,
                int16_t* positions, int16_t* coords) {
    if(!text)
        return 0;
    // The pen runs along a baseline three quarters of the height below the top edge, in y-down
    // coordinates.
    float pen_x = x, pen_y = height * 0.75F;
    int count = 0;
    for(const char* p = text; *p && count < FONT_GLYPHS_MAX; p++) {
        signed char ch = (signed char)*p;
        if(ch <= 31) {
            // A gap moves the pen without using up one of the glyph slots; at height 16 it is 7.84
            // pixels.
            pen_x += height * 0.49F;
            continue;
        }
        stbtt_aligned_quad q;
        stbtt_GetBakedQuad(f->glyphs, f->width, f->height, ch - FONT_FIRST_CHAR, &pen_x, &pen_y, &q,
                           1);
        // The glyph library counts y downwards from the top.
        int16_t x0 = font_short(q.x0), x1 = font_short(q.x1);
        // Subtracting from y flips the axis: with y = 100, a quad from y0 = 2 to y1 = 14 gets its
        // top at 98 and its bottom at 86.
        int16_t bottom = font_short(y - q.y1), top = font_short(y - q.y0);
        // Two triangles sharing the diagonal from bottom left to top right. The texels below must
        // keep the same corner order.
        const int16_t corners[12] = {x0, bottom, x1, bottom, x1, top, x0, bottom, x1, top, x0, top};
        int16_t s0 = (int16_t)(q.s0 * FONT_COORD_SCALE), s1 = (int16_t)(q.s1 * FONT_COORD_SCALE);
        int16_t t0 = (int16_t)(q.t0 * FONT_COORD_SCALE), t1 = (int16_t)(q.t1 * FONT_COORD_SCALE);
        const int16_t texels[12] = {s0, t1, s1, t1, s1, t0, s0, t1, s1, t0, s0, t0};
        memcpy(&positions[count * 12], corners, sizeof(corners));
        memcpy(&coords[count * 12], texels, sizeof(texels));
        count++;
    }
    return count;
}

// Glyph quads, count glyphs, in the current colour.
static void font_draw_quads(const FontBaked* f, const int16_t* positions, const int16_t* coords, int count) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, f->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glScalef(1.0F / FONT_COORD_SCALE, 1.0F / FONT_COORD_SCALE, 1.0F);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_SHORT, 0, positions);
    glTexCoordPointer(2, GL_SHORT, 0, coords);
    glDrawArrays(GL_TRIANGLES, 0, count * 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);

    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

// The count glyphs of the scratch arrays into the outline's, once for each
// side the outline reaches out to.
static void font_edge_copies(int count, int width) {
    static const int steps[FONT_EDGE_COPIES][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    int values = count * 12;
    for(int k = 0; k < FONT_EDGE_COPIES; k++) {
        int16_t* to = &font.edge_positions[k * values];
        for(int i = 0; i < values; i += 2) {
            to[i] = (int16_t)(font.positions[i] + steps[k][0] * width);
            to[i + 1] = (int16_t)(font.positions[i + 1] + steps[k][1] * width);
        }
        memcpy(&font.edge_coords[k * values], font.coords, (size_t)values * sizeof(int16_t));
    }
}

void font_render(float x, float y, float height, const char* text) {
    const FontBaked* f = font_find(height);
    if(!f)
        return;
    int count = font_layout(f, x, y, height, text, font.positions, font.coords);
    if(count == 0)
        return;
    if(font_draw_tap) {
        int16_t x0 = INT16_MAX, y0 = INT16_MAX, x1 = INT16_MIN, y1 = INT16_MIN;
        for(int i = 0; i < count * 12; i += 2) {
            x0 = std::min(x0, font.positions[i]);
            x1 = std::max(x1, font.positions[i]);
            y0 = std::min(y0, font.positions[i + 1]);
            y1 = std::max(y1, font.positions[i + 1]);
        }
        font_draw_tap(x0, y0, x1, y1, text);
    }
    int width = (int)lroundf(font.outline);
    if(width > 0) {
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        // Text in a colour gets a black edge, dark text (a spectator's black) a white one.
        float brightest = std::max(colour[0], std::max(colour[1], colour[2]));
        float edge = brightest < 0.35F ? 1.0F : 0.0F;
        glColor4f(edge, edge, edge, colour[3]);
        font_edge_copies(count, width);
        font_draw_quads(f, font.edge_positions, font.edge_coords, count * FONT_EDGE_COPIES);
        glColor4fv(colour);
    }
    font_draw_quads(f, font.positions, font.coords, count);
}

void font_outline(float width) {
    font.outline = width > 0.0F ? width : 0.0F;
}

float font_outline_width() {
    return font.outline;
}

void font_centered(float x, float y, float height, const char* text) {
    font_render(x - font_length(height, text) / 2.0F, y, height, text);
}

void font_centered_outlined(float x, float y, float height, const char* text, float width) {
    float kept = font.outline;
    font.outline = width;
    font_centered(x, y, height, text);
    font.outline = kept;
}

void font_reset() {
    if(!list_is_ready(&font.cache))
        return;
    for(int i = 0; i < list_count(&font.cache); i++) {
        FontBaked* f = (FontBaked*)list_at(&font.cache, i);
        // Needs the GL context current. Texture and records are released before the rows that name
        // them are cleared.
        glDeleteTextures(1, &f->texture);
        free(f->glyphs);
    }
    list_clear(&font.cache);
}
