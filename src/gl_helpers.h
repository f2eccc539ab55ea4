// gl_helpers.h -- GL capability probe, the mesh record, shaders and distance fog
#pragma once

#include <cstdint>

// Mesh layouts, given to glx_displaylist_update and glx_displaylist_draw.
enum {
    GLX_TYPE_CHUNK = 0,  // int16 x 3 positions, RGB bytes, quads
    GLX_TYPE_QUADS = 1,  // float x 3 positions, RGBA bytes, quads
    GLX_TYPE_POINTS = 2, // float x 3 positions, RGBA bytes, points
    GLX_TYPE_CHUNK_TEXTURED = 3, // int16 x 3 positions, float x 2 texture coordinates (in place of colours), quads
};

// One drawable mesh; created once, then updated in place at every re-mesh.
struct glx_displaylist {
    unsigned legacy;     // display list name (display-list mode)
    unsigned buffers[3]; // positions, colours, normals (buffer mode)
    int size;            // vertices last uploaded
    int has_normal;      // 1 when normals (3 signed bytes each) were uploaded
};

// True when GL_VERSION's major number is above 1: buffer objects and shaders.
extern bool glx_vbo;
// 1 between glx_enable_sphericalfog and glx_disable_sphericalfog.
extern int glx_fog;

// Whether a GL_VERSION text allows buffer objects (major number above 1);
// false for none.
bool glx_version_allows_vbo(const char* version);
// Once at start-up with a current context, before any mesh is created: sets
// glx_vbo and fixes the mesh mode for the whole run (buffers when glx_vbo
// and settings.force_displaylist is 0). Returns glx_vbo.
bool glx_version();

void glx_displaylist_create(glx_displaylist* x);
// colors and positions in the type's layout, normals may be null; the arrays
// may be reused or freed as soon as the call returns. An unknown type or a
// negative size uploads nothing and leaves the mesh empty.
void glx_displaylist_update(glx_displaylist* x, int size, int type, const void* colors,
                            const void* positions, const int8_t* normals);
void glx_displaylist_draw(glx_displaylist* x, int type);
// Draws only the given vertex ranges (n of them) in buffer mode; a display
// list can only be drawn whole, so there it draws everything.
void glx_displaylist_draw_ranges(glx_displaylist* x, int type, const int* first, const int* count, int n);
// Many draws of meshes without normals in a row: the vertex arrays are
// switched on once for all of them. Only those draws may come in between.
void glx_draw_batch_begin();
void glx_draw_batch_end();
void glx_displaylist_destroy(glx_displaylist* x);

// Compiles the given stages (either may be null) and links them. Returns the
// program name; compile and link errors are not detected.
unsigned glx_shader(const char* vertex, const char* fragment);

// Around the world pass, with the view uploaded and an identity model matrix
// (the eye planes of the texture method are taken then). The method follows
// settings.smooth_fog, the distance settings.render_distance; camera_x and
// camera_z are the camera's horizontal position, fog_color RGBA in 0..1.
void glx_enable_sphericalfog(float camera_x, float camera_z, const float fog_color[4]);
// Undoes the method the last enable used.
void glx_disable_sphericalfog();

// Around draws of GLX_TYPE_CHUNK_TEXTURED meshes, with the model-view as it
// was when the fog was switched on: their colour comes from texture unit 0
// (bound by glx_chunk_texture_bind), and the texture method's fog moves to
// unit 1 so that it blends the same way over the texel as over a vertex
// colour. Under the lighting method the texel is modulated by the light.
void glx_chunk_textures_begin();
void glx_chunk_texture_bind(unsigned texture);
void glx_chunk_textures_end();
