// gl_helpers.cpp -- one mesh record over display lists or buffer objects, shaders, distance fog
#include "gl_helpers.h"

#include <GL/glew.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "map.h"
#include "matrix.h"
#include "settings.h"
#include "texture.h"

bool glx_vbo = false;
int glx_fog = 0;

// Fixed by glx_version for the whole run, so that every record is created,
// updated, drawn and destroyed in the same mode even when the setting changes.
static bool glx_buffer_mode = false;

// Which fog method the last glx_enable_sphericalfog switched on, so that the
// matching one is switched off; -1 before the first.
static int glx_fog_smooth = -1;

// Indexed by GLX_TYPE_*; change both together.
struct GlxLayout {
    GLenum position_type;
    int position_bytes; // per vertex, 3 components
    int color_bytes;    // per vertex, unsigned bytes (texture coordinates: their bytes)
    GLenum primitive;
    bool texcoords;     // the second array holds 2 float texture coordinates, not colours
};
static const GlxLayout glx_layouts[] = {
    {GL_SHORT, 6, 3, GL_QUADS, false},  // GLX_TYPE_CHUNK
    {GL_FLOAT, 12, 4, GL_QUADS, false}, // GLX_TYPE_QUADS
    {GL_FLOAT, 12, 4, GL_POINTS, false}, // GLX_TYPE_POINTS
    {GL_SHORT, 6, 8, GL_QUADS, true},   // GLX_TYPE_CHUNK_TEXTURED
};
enum { GLX_TYPES = sizeof(glx_layouts) / sizeof(glx_layouts[0]) };
enum { GLX_NORMAL_BYTES = 3 };

static const GlxLayout* glx_layout(int type) {
    return type >= 0 && type < GLX_TYPES ? &glx_layouts[type] : nullptr;
}

bool glx_version_allows_vbo(const char* version) {
    return version && strtol(version, nullptr, 10) > 1;
}

bool glx_version() {
    glx_vbo = glx_version_allows_vbo((const char*)glGetString(GL_VERSION));
    glx_buffer_mode = glx_vbo && !settings.force_displaylist;
    return glx_vbo;
}

void glx_displaylist_create(glx_displaylist* x) {
    if(glx_buffer_mode)
        glGenBuffers(3, x->buffers);
    else
        x->legacy = glGenLists(1);
    x->size = 0;
    x->has_normal = 0;
}

void glx_displaylist_destroy(glx_displaylist* x) {
    if(glx_buffer_mode) {
        glDeleteBuffers(3, x->buffers);
        x->buffers[0] = x->buffers[1] = x->buffers[2] = 0;
    } else {
        glDeleteLists(x->legacy, 1);
        x->legacy = 0;
    }
    x->size = 0;
    x->has_normal = 0;
}

static void glx_arrays_enable(bool normals, bool texcoords = false) {
    glEnableClientState(texcoords ? GL_TEXTURE_COORD_ARRAY : GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    if(normals)
        glEnableClientState(GL_NORMAL_ARRAY);
}

static void glx_arrays_disable() {
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The second array of a layout: colours or texture coordinates.
static void glx_second_pointer(const GlxLayout* layout, const void* data) {
    if(layout->texcoords)
        glTexCoordPointer(2, GL_FLOAT, 0, data);
    else
        glColorPointer(layout->color_bytes, GL_UNSIGNED_BYTE, 0, data);
}

static void glx_buffer_upload(unsigned buffer, size_t bytes, const void* data) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, data, GL_DYNAMIC_DRAW);
}

void glx_displaylist_update(glx_displaylist* x, int size, int type, const void* colors,
                            const void* positions, const int8_t* normals) {
    const GlxLayout* layout = glx_layout(type);
    if(!layout || size < 0 || !colors || !positions)
        size = 0;
    if(size == 0)
        normals = nullptr;
    x->size = size;
    x->has_normal = normals != nullptr;

    if(glx_buffer_mode) {
        if(size > 0) {
            glx_buffer_upload(x->buffers[0], (size_t)size * layout->position_bytes, positions);
            glx_buffer_upload(x->buffers[1], (size_t)size * layout->color_bytes, colors);
            if(normals)
                glx_buffer_upload(x->buffers[2], (size_t)size * GLX_NORMAL_BYTES, normals);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }

    // Client pointers are read at compile time, so the list keeps its own copy.
    if(glx_vbo)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    glx_arrays_enable(normals != nullptr, layout && layout->texcoords);
    glNewList(x->legacy, GL_COMPILE);
    if(size > 0) {
        glx_second_pointer(layout, colors);
        glVertexPointer(3, layout->position_type, 0, positions);
        if(normals)
            glNormalPointer(GL_BYTE, 0, normals);
        glDrawArrays(layout->primitive, 0, size);
    }
    glEndList();
    glx_arrays_disable();
}


// Points the enabled client arrays at the list's buffers.
static void glx_point_arrays(const glx_displaylist* x, const GlxLayout* layout) {
    glBindBuffer(GL_ARRAY_BUFFER, x->buffers[0]);
    glVertexPointer(3, layout->position_type, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, x->buffers[1]);
    glx_second_pointer(layout, nullptr);
    if(x->has_normal) {
        glBindBuffer(GL_ARRAY_BUFFER, x->buffers[2]);
        glNormalPointer(GL_BYTE, 0, nullptr);
    }
}

void glx_displaylist_draw(glx_displaylist* x, int type) {
    if(!glx_buffer_mode) {
        glCallList(x->legacy);
        return;
    }
    const GlxLayout* layout = glx_layout(type);
    if(!layout || x->size <= 0)
        return;
    glx_arrays_enable(x->has_normal, layout->texcoords);
    glx_point_arrays(x, layout);
    glDrawArrays(layout->primitive, 0, x->size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glx_arrays_disable();
}

// Inside a batch the client arrays stay on between the draws; the second
// one is the texture coordinates' while glx_batch_texcoords is set.
static bool glx_batch, glx_batch_texcoords;

void glx_draw_batch_begin() {
    if(glx_buffer_mode)
        glx_arrays_enable(false);
    glx_batch = true;
    glx_batch_texcoords = false;
}

void glx_draw_batch_end() {
    glx_batch = false;
    if(!glx_buffer_mode)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glx_arrays_disable();
}

void glx_displaylist_draw_ranges(glx_displaylist* x, int type, const int* first, const int* count, int n) {
    if(!glx_buffer_mode) {
        glCallList(x->legacy);
        return;
    }
    const GlxLayout* layout = glx_layout(type);
    if(!layout || x->size <= 0 || n <= 0)
        return;
    bool batch = glx_batch && !x->has_normal;
    if(!batch) {
        glx_arrays_enable(x->has_normal, layout->texcoords);
    } else if(layout->texcoords != glx_batch_texcoords) {
        glDisableClientState(glx_batch_texcoords ? GL_TEXTURE_COORD_ARRAY : GL_COLOR_ARRAY);
        glEnableClientState(layout->texcoords ? GL_TEXTURE_COORD_ARRAY : GL_COLOR_ARRAY);
        glx_batch_texcoords = layout->texcoords;
    }
    glx_point_arrays(x, layout);
    glMultiDrawArrays(layout->primitive, first, count, n);
    if(batch)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glx_arrays_disable();
}

static GLuint glx_shader_stage(GLenum stage, const char* source) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

unsigned glx_shader(const char* vertex, const char* fragment) {
    GLuint program = glCreateProgram();
    if(vertex)
        glAttachShader(program, glx_shader_stage(GL_VERTEX_SHADER, vertex));
    if(fragment)
        glAttachShader(program, glx_shader_stage(GL_FRAGMENT_SHADER, fragment));
    glLinkProgram(program);
    return program;
}

// A spot light straight above the camera: its negative ambient cancels the
// global ambient (the fog colour) under the cone, so colours fade outward.
static void glx_fog_lighting_enable(float camera_x, float camera_z, const float fog_color[4]) {
    float rd = settings.render_distance;
    // Light positions are taken in world coordinates.
    matrix_select(matrix_model);
    matrix_push();
    matrix_identity();
    matrix_upload();
    matrix_pop();

    // The ambient material must be white so that outside the cone exactly the
    // fog colour remains; it would otherwise keep whatever colour was current.
    const float white[4] = {1.0F, 1.0F, 1.0F, 1.0F};
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT1);
    glEnable(GL_COLOR_MATERIAL);

    const float ambient[4] = {fog_color[0], fog_color[1], fog_color[2], 1.0F};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);

    const float position[4] = {camera_x, map_size_y * rd * 0.0625F, camera_z, 1.0F};
    const float direction[3] = {0.0F, -1.0F, 0.0F};
    const float diffuse[4] = {1.0F, 1.0F, 1.0F, 1.0F};
    const float light_ambient[4] = {-fog_color[0], -fog_color[1], -fog_color[2], 1.0F};
    glLightfv(GL_LIGHT1, GL_POSITION, position);
    glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT1, GL_AMBIENT, light_ambient);
    // tan, not atan: about 14.63 degrees for a 64-high map.
    glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, tanf(16.0F / map_size_y) / 3.1415F * 180.0F);
    glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 128.0F);

    // Chunk meshes carry no normals: every vertex faces up.
    glNormal3f(0.0F, 1.0F, 0.0F);
}

// The texture method's eye planes (s, t), for moving the fog to another unit.
static float glx_fog_planes[2][4];

// The gradient spans a square of side 2 rd centred on the camera; s follows
// world z and t world x.
static void glx_fog_texture_enable(float camera_x, float camera_z) {
    float span = 2.0F * settings.render_distance;
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glBindTexture(GL_TEXTURE_2D, texture_gradient.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    const float t_plane[4] = {1.0F / span, 0.0F, 0.0F, -camera_x / span + 0.5F};
    const float s_plane[4] = {0.0F, 0.0F, 1.0F / span, -camera_z / span + 0.5F};
    memcpy(glx_fog_planes[0], s_plane, sizeof(s_plane));
    memcpy(glx_fog_planes[1], t_plane, sizeof(t_plane));
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
    glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
}

void glx_enable_sphericalfog(float camera_x, float camera_z, const float fog_color[4]) {
    glx_fog_smooth = settings.smooth_fog ? 1 : 0;
    if(glx_fog_smooth)
        glx_fog_lighting_enable(camera_x, camera_z, fog_color);
    else
        glx_fog_texture_enable(camera_x, camera_z);
    glx_fog = 1;
}

void glx_disable_sphericalfog() {
    bool smooth = glx_fog_smooth >= 0 ? glx_fog_smooth == 1 : settings.smooth_fog != 0;
    if(smooth) {
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHT1);
        glDisable(GL_LIGHTING);
        const float ambient[4] = {0.2F, 0.2F, 0.2F, 1.0F};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT, GL_AMBIENT, ambient); // OpenGL's default again
    } else {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_TEXTURE_2D);
    }
    glx_fog = 0;
}

// The fog's decal on unit 1 blends the fog colour over what unit 0 gives
// (the texel), as it blends it over the vertex colour on unit 0 otherwise.
void glx_chunk_textures_begin() {
    bool texture_fog = glx_fog && glx_fog_smooth == 0;
    if(texture_fog) {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        glBindTexture(GL_TEXTURE_2D, texture_gradient.texture);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGenfv(GL_S, GL_EYE_PLANE, glx_fog_planes[0]);
        glTexGenfv(GL_T, GL_EYE_PLANE, glx_fog_planes[1]);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glActiveTexture(GL_TEXTURE0);
    }
    glEnable(GL_TEXTURE_2D);
    bool lighting_fog = glx_fog && glx_fog_smooth == 1;
    if(lighting_fog) // the light of a white face, times the texel
        glColor4f(1.0F, 1.0F, 1.0F, 1.0F);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, lighting_fog ? GL_MODULATE : GL_REPLACE);
}

void glx_chunk_texture_bind(unsigned texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
}

void glx_chunk_textures_end() {
    bool texture_fog = glx_fog && glx_fog_smooth == 0;
    if(texture_fog) {
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        // Unit 0 as the fog left it.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        glBindTexture(GL_TEXTURE_2D, texture_gradient.texture);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        return;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
}
