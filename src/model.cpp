// model.cpp -- KV6 voxel models: decoding, the model table, geometry in both modes, drawing, ray test
#include "model.h"

#include <GL/glew.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera.h"
#include "file.h"
#include "log.h"
#include "map.h"
#include "matrix.h"
#include "network.h"
#include "settings.h"

// Turns voxel model files into drawable geometry and draws it either as shaded cube faces or as
// one point per voxel. Loading decodes a file into a voxel list and touches no geometry beyond
// dropping the old; the first draw after a load or release builds vertex data from that list.
// Geometry therefore has its own lifetime: releasing it keeps the voxels, and the next draw
// rebuilds it with the team colours and drawing mode then in force. Block-coloured models keep
// their arrays in client memory and are tinted at each draw, while the others hold one display
// list per colour variant. Drawing and the ray test rely on the matrices the caller has set up
// beforehand.
float kv6_normals[256][3];

KV6Model model_playerdead, model_playerhead, model_playertorso, model_playertorsoc,
    model_playerarms, model_playerleg, model_playerlegc, model_intel, model_cp;
KV6Model model_semi, model_smg, model_shotgun, model_spade, model_block, model_grenade;
KV6Model model_semitracer, model_smgtracer, model_shotguntracer;
KV6Model model_semicasing, model_smgcasing, model_shotguncasing;

// Load order; the team rows are the ones rebuilt when team colours change.
struct Kv6Row {
    KV6Model* model;
    const char* path;
    // Edge length of one voxel in model space; it multiplies every vertex position and the point
    // size.
    float scale;
    bool team;
};
// The loops below dereference the model pointer of each row, so KV6_MODEL_COUNT must equal the
// number of rows: a surplus element would hold a null model.
static const Kv6Row kv6_table[KV6_MODEL_COUNT] = {
    {&model_playerdead, "kv6/playerdead.kv6", 0.1f, true},
    {&model_playerhead, "kv6/playerhead.kv6", 0.1f, true},
    {&model_playertorso, "kv6/playertorso.kv6", 0.1f, true},
    {&model_playertorsoc, "kv6/playertorsoc.kv6", 0.1f, true},
    {&model_playerarms, "kv6/playerarms.kv6", 0.1f, true},
    {&model_playerleg, "kv6/playerleg.kv6", 0.1f, true},
    {&model_playerlegc, "kv6/playerlegc.kv6", 0.1f, true},
    {&model_intel, "kv6/intel.kv6", 0.2f, true},
    {&model_cp, "kv6/cp.kv6", 0.278f, true},
    {&model_semi, "kv6/semi.kv6", 0.05f, false},
    {&model_smg, "kv6/smg.kv6", 0.05f, false},
    {&model_shotgun, "kv6/shotgun.kv6", 0.05f, false},
    {&model_spade, "kv6/spade.kv6", 0.05f, false},
    {&model_block, "kv6/block.kv6", 0.05f, false},
    {&model_grenade, "kv6/grenade.kv6", 0.05f, false},
    {&model_semitracer, "kv6/semitracer.kv6", 0.05f, false},
    {&model_smgtracer, "kv6/smgtracer.kv6", 0.05f, false},
    {&model_shotguntracer, "kv6/shotguntracer.kv6", 0.05f, false},
    {&model_semicasing, "kv6/semicasing.kv6", 0.0125f, false},
    {&model_smgcasing, "kv6/smgcasing.kv6", 0.0125f, false},
    {&model_shotguncasing, "kv6/shotguncasing.kv6", 0.0125f, false},
};

// One quad per visible face, in this order; corners are offsets of the
// voxel's low corner in units of its edge, in model axes.
struct Kv6Face {
    uint8_t bit;
    // Baked into the vertex colours in cube mode only, because all faces of a voxel share one
    // normal and lighting alone could not tell them apart.
    float shade;
    uint8_t corner[4][3];
};
// The corners are in model axes, where the second axis is height and the third is the file's y.
// That is why the LOW_Y face has 0 in its third component rather than its second.
static const Kv6Face kv6_faces[6] = {
    {KV6_FACE_TOP, 1.0f, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
    {KV6_FACE_BOTTOM, 0.6f, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
    {KV6_FACE_LOW_Y, 0.95f, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
    {KV6_FACE_HIGH_Y, 0.9f, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
    {KV6_FACE_LOW_X, 0.85f, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},
    {KV6_FACE_HIGH_X, 0.8f, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
};

// The point program; built with the first point-mode geometry.
static struct {
    // Set once a program was made; kv6_point_program still asks GL whether the name is valid
    // before reusing it.
    bool built;
    unsigned program;
    int size, fog, camera, model, dist_factor; // uniform locations
} kv6_points;

// Brightness runs from 0.5 to 1: a normal whose dot product with the fixed direction is 0.6 gets
// 0.6 * 0.5 + 0.5 = 0.8. Fog depends on horizontal distance only, and the normal is transformed
// with w = 0 so that translation does not affect it. Dividing the size by gl_Position.w, the view
// depth under a perspective projection, shrinks points with distance.
static const char* kv6_point_vertex =
    "#version 120\n"
    "uniform float size;\n"
    "uniform vec3 fog;\n"
    "uniform vec3 camera;\n"
    "uniform mat4 model;\n"
    "uniform float dist_factor;\n"
    "void main() {\n"
    "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "    vec4 world = model * gl_Vertex;\n"
    "    float dist = length(world.xz - camera.xz) * dist_factor;\n"
    "    vec3 n = normalize((model * vec4(gl_Normal, 0.0)).xyz);\n"
    "    vec3 l = normalize(vec3(0.0, -1.0, 1.0));\n"
    "    float d = clamp(dot(n, l), 0.0, 1.0) * 0.5 + 0.5;\n"
    "    gl_FrontColor = mix(vec4(d, d, d, 1.0) * gl_Color, vec4(fog, 1.0), min(dist, 1.0));\n"
    "    gl_PointSize = size / gl_Position.w;\n"
    "}\n";
static const char* kv6_point_fragment =
    "#version 120\n"
    "void main() {\n"
    "    gl_FragColor = gl_Color;\n"
    "}\n";

// Spreads 255 directions over the unit sphere in a spiral: height rises in equal steps while the
// angle advances by the golden angle. The last entry is set separately.
void kv6_normals_init() {
    static bool ready = false;
    if(ready)
        return;
    const double golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
    for(int i = 0; i < 255; i++) {
        // Runs from -254/255 at i = 0 through 0 at i = 127 to 254/255 at i = 254, so the square
        // root below always has a positive argument.
        double nz = (2.0 * i - 254.0) / 255.0;
        double r = std::sqrt(1.0 - nz * nz);
        double angle = i * golden;
        kv6_normals[i][0] = (float)(r * std::cos(angle));
        kv6_normals[i][1] = (float)(r * std::sin(angle));
        kv6_normals[i][2] = (float)nz;
    }
    kv6_normals[255][0] = 0.0f;
    kv6_normals[255][1] = 0.0f;
    kv6_normals[255][2] = 1.0f;
    ready = true;
}

// Scales to the signed byte range that GL_BYTE normals use. 1.0 would give 128, which does not fit
// and becomes 127; -1.0 gives -128 exactly.
static int8_t kv6_normal_byte(float v) {
    int b = (int)(v * 128.0f);
    return (int8_t)(b > 127 ? 127 : b < -128 ? -128 : b);
}

// Converts from file axes, where z points down, to model axes, where y points up: (x, y, z)
// becomes (x, -z, y). Entry 255, (0, 0, 1), thus comes out as (0, -128, 0).
void kv6_normal_bytes(int index, int8_t out[3]) {
    kv6_normals_init();
    const float* n = kv6_normals[index & 255];
    out[0] = kv6_normal_byte(n[0]);
    out[1] = kv6_normal_byte(-n[2]);
    out[2] = kv6_normal_byte(n[1]);
}

// Leaves scale, colorize and any geometry alone, so geometry has to be released separately. The
// voxel pointer must be null or come from malloc.
static void kv6_empty(KV6Model* model) {
    free(model->voxels);
    model->voxels = nullptr;
    model->voxel_count = 0;
    model->xsiz = model->ysiz = model->zsiz = 0;
    model->xpiv = model->ypiv = model->zpiv = 0.0f;
}

static bool kv6_reject(KV6Model* model, const char* reason) {
    log_warn("KV6 model not loaded: %s", reason);
    kv6_empty(model);
    return false;
}

// Decodes into a local array and fills in the model only after every check has passed. Any failure
// leaves an empty model, which kv6_render and kv6_intersect skip. Nothing keeps a pointer into
// data, so the caller may free it afterwards.
bool kv6_load(KV6Model* model, const uint8_t* data, size_t size) {
    // Must come before the voxels go: geometry built from the previous contents would otherwise
    // still be drawn, since has_display_list would stay set.
    kv6_release(model);
    kv6_empty(model);
    if(!data || size < 32 || memcmp(data, "Kvxl", 4) != 0)
        return kv6_reject(model, "not a KV6 file");
    uint32_t xsiz = file_u32(data, 4), ysiz = file_u32(data, 8), zsiz = file_u32(data, 12);
    if(xsiz > 0xFFFF || ysiz > 0xFFFF || zsiz > 0xFFFF)
        return kv6_reject(model, "size larger than 65535");
    uint32_t numvoxs = file_u32(data, 28);
    // 64-bit sums: none of these can wrap, whatever the counts say.
    uint64_t slices = 32 + 8ull * numvoxs;
    // The 4-byte entries per x slice are stepped over, not read; the 2-byte column counts behind
    // them are enough to place every voxel.
    uint64_t columns = slices + 4ull * xsiz;
    uint64_t end = columns + 2ull * xsiz * ysiz;
    if(end > size)
        return kv6_reject(model, "counts reach past the end of the file");

    // Summing first gives the exact allocation and bounds the record reads below. With numvoxs =
    // 100, a sum of 100 makes the last record start at 32 + 8 * 99, just inside the voxel block.
    uint64_t total = 0;
    for(uint64_t c = 0; c < (uint64_t)xsiz * ysiz; c++)
        total += file_u16(data, columns + 2 * c);
    if(total > numvoxs)
        return kv6_reject(model, "column counts exceed the voxel count");

    KV6Voxel* voxels = nullptr;
    if(total > 0) {
        voxels = (KV6Voxel*)malloc(total * sizeof(KV6Voxel));
        CHECK_ALLOCATION(voxels, "kv6_load");
    }
    // Records carry no x or y of their own. They are consumed in sequence, x outermost and y
    // inside it, with each column count saying how many belong to the current column.
    size_t k = 0;
    for(uint32_t x = 0; x < xsiz; x++) {
        for(uint32_t y = 0; y < ysiz; y++) {
            unsigned n = file_u16(data, columns + 2 * ((uint64_t)x * ysiz + y));
            for(unsigned i = 0; i < n; i++, k++) {
                size_t record = 32 + 8 * k;
                unsigned fz = file_u16(data, record + 4);
                if(fz >= zsiz) {
                    free(voxels);
                    return kv6_reject(model, "voxel height outside the model");
                }
                KV6Voxel* v = &voxels[k];
                v->x = (uint16_t)x;
                v->y = (uint16_t)y;
                // Flips height so that it grows upward: with zsiz = 10, file height 3 becomes 6.
                // The check above keeps the result within 0 to zsiz - 1.
                v->z = (uint16_t)(zsiz - fz - 1);
                v->visfaces = file_u8(data, record + 6);
                // The top byte holds the normal index for kv6_normal_bytes, the low 24 bits the
                // colour; the fourth byte of the record's colour word is dropped.
                v->color = ((uint32_t)file_u8(data, record + 7) << 24) | (file_u32(data, record) & 0xFFFFFF);
            }
        }
    }

    model->xsiz = (uint16_t)xsiz;
    model->ysiz = (uint16_t)ysiz;
    model->zsiz = (uint16_t)zsiz;
    model->xpiv = file_f32(data, 16);
    model->ypiv = file_f32(data, 20);
    // Flipped without the extra 1 because the pivot is a position, not a cell. With zsiz = 10, a
    // pivot at 4 becomes 6, the low edge of the voxel that was at file height 3, so the two stay
    // aligned.
    model->zpiv = (float)zsiz - file_f32(data, 24);
    model->voxels = voxels;
    model->voxel_count = (int32_t)total;
    return true;
}

void kv6_init() {
    kv6_normals_init();
    for(const Kv6Row& row : kv6_table) {
        size_t size = 0;
        unsigned char* data = file_load(row.path, &size);
        row.model->scale = row.scale;
        // Decoding drops any geometry first, while colorize still says what it is.
        if(!kv6_load(row.model, data, size))
            log_warn("'%s' draws nothing", row.path);
        free(data);
        // The block model is the one tinted at draw time. This flag selects both how geometry is
        // built and how it is released, so it must not change while geometry exists.
        row.model->colorize = row.model == &model_block;
    }
}

// Team 255 has no colour of its own; other numbers wrap into three variants, so 4 gives 1.
int kv6_variant(int team) {
    return team == 255 ? KV6_VARIANT_NEUTRAL : team % 3;
}

// Pure black marks the voxels that take the team colour, at three quarters brightness: a team red
// of 200 gives 150. In the neutral variant they stay black. The result ends up in the built
// geometry, so a change in teams shows only after kv6_rebuild_team.
uint32_t kv6_voxel_rgb(const KV6Voxel* voxel, int variant) {
    uint32_t rgb = voxel->color & 0xFFFFFF;
    if(rgb != 0 || variant < KV6_VARIANT_TEAM_1 || variant > KV6_VARIANT_TEAM_2)
        return rgb;
    const Team* t = &teams[variant];
    uint32_t r = (uint32_t)(t->red * 0.75f), g = (uint32_t)(t->green * 0.75f), b = (uint32_t)(t->blue * 0.75f);
    return (r << 16) | (g << 8) | b;
}

// A kept value equal to KV6_BLOCK_GREY comes out as the factor itself, with lighter and darker
// voxels in proportion. The cap stops bright voxels from overflowing the byte.
uint8_t kv6_colorize_channel(uint8_t kept, float factor) {
    float c = kept * factor / KV6_BLOCK_GREY;
    return (uint8_t)(c >= 255.0f ? 255.0f : c);
}

// Vertex arrays of one colour variant; colorize models get room for the kept
// copy of the colours behind the first half.
struct Kv6Arrays {
    // Four bytes per vertex, red first; vertices and normals have three components each.
    uint8_t* colors;
    float* vertices;
    int8_t* normals;
    int size;
};

// Must count exactly what kv6_fill writes, since kv6_fill does not check for room. A voxel with
// three visible faces needs 12 vertices as cubes but one as a point.
static int kv6_vertex_count(const KV6Model* model, bool points) {
    if(points)
        return model->voxel_count;
    int n = 0;
    for(int i = 0; i < model->voxel_count; i++)
        n += 4 * __builtin_popcount(model->voxels[i].visfaces & 0x3F);
    return n;
}

static void kv6_fill(const KV6Model* model, int variant, bool points, Kv6Arrays* a) {
    float s = model->scale;
    int n = 0;
    for(int i = 0; i < model->voxel_count; i++) {
        const KV6Voxel* v = &model->voxels[i];
        // The file's y and z swap places here, making height the second axis. At scale 0.1 with
        // the pivot at 10, a voxel at x = 12 starts at 0.2.
        float corner[3] = {s * (v->x - model->xpiv), s * (v->z - model->zpiv), s * (v->y - model->ypiv)};
        uint32_t rgb = kv6_voxel_rgb(v, variant);
        uint8_t red = (uint8_t)(rgb >> 16), green = (uint8_t)(rgb >> 8), blue = (uint8_t)rgb;
        int8_t normal[3];
        kv6_normal_bytes((int)(v->color >> 24), normal);
        if(points) {
            float* p = &a->vertices[3 * n];
            // A point is drawn around its position, so it goes in the middle of the voxel, half an
            // edge from the low corner.
            for(int c = 0; c < 3; c++)
                p[c] = corner[c] + s * 0.5f;
            uint8_t* col = &a->colors[4 * n];
            col[0] = red, col[1] = green, col[2] = blue, col[3] = 255;
            memcpy(&a->normals[3 * n], normal, 3);
            n++;
            continue;
        }
        for(const Kv6Face& face : kv6_faces) {
            if(!(v->visfaces & face.bit))
                continue;
            for(int k = 0; k < 4; k++, n++) {
                float* p = &a->vertices[3 * n];
                for(int c = 0; c < 3; c++)
                    p[c] = corner[c] + s * face.corner[k][c];
                uint8_t* col = &a->colors[4 * n];
                col[0] = (uint8_t)(red * face.shade);
                col[1] = (uint8_t)(green * face.shade);
                col[2] = (uint8_t)(blue * face.shade);
                col[3] = 255;
                memcpy(&a->normals[3 * n], normal, 3);
            }
        }
    }
}

static void kv6_point_program() {
    // A program belongs to the context it was made in; another context
    // needs its own.
    if(!glx_vbo || (kv6_points.built && glIsProgram(kv6_points.program)))
        return;
    // Uniform locations belong to one program, so they are all looked up again whenever it is
    // rebuilt.
    kv6_points.built = true;
    kv6_points.program = glx_shader(kv6_point_vertex, kv6_point_fragment);
    kv6_points.size = glGetUniformLocation(kv6_points.program, "size");
    kv6_points.fog = glGetUniformLocation(kv6_points.program, "fog");
    kv6_points.camera = glGetUniformLocation(kv6_points.program, "camera");
    kv6_points.model = glGetUniformLocation(kv6_points.program, "model");
    kv6_points.dist_factor = glGetUniformLocation(kv6_points.program, "dist_factor");
}

static void kv6_build(KV6Model* model) {
    bool points = settings.voxlap_models != 0;
    if(points)
        kv6_point_program();
    int n = kv6_vertex_count(model, points);
    int copies = model->colorize ? 2 : 1;
    Kv6Arrays a;
    a.size = n;
    // The extra byte keeps the request above zero when no face is visible; malloc(0) may return
    // null, which would look like a failed allocation.
    a.colors = (uint8_t*)malloc((size_t)n * 4 * copies + 1);
    a.vertices = (float*)malloc((size_t)n * 3 * sizeof(float) + 1);
    a.normals = (int8_t*)malloc((size_t)n * 3 + 1);
    CHECK_ALLOCATION(a.colors, "kv6_render");
    CHECK_ALLOCATION(a.vertices, "kv6_render");
    CHECK_ALLOCATION(a.normals, "kv6_render");
    int type = points ? GLX_TYPE_POINTS : GLX_TYPE_QUADS;

    if(model->colorize) {
        // Only the neutral variant is ever drawn; its colours are kept twice.
        kv6_fill(model, KV6_VARIANT_NEUTRAL, points, &a);
        memcpy(a.colors + (size_t)n * 4, a.colors, (size_t)n * 4);
        // The model now owns these arrays, and kv6_release frees them.
        model->colors = a.colors;
        model->vertices = a.vertices;
        model->normals = a.normals;
        model->size = n;
    } else {
        // The same arrays are refilled for each variant; only the colours differ between passes.
        for(int v = 0; v < KV6_VARIANTS; v++) {
            kv6_fill(model, v, points, &a);
            glx_displaylist_create(&model->display_list[v]);
            glx_displaylist_update(&model->display_list[v], n, type, a.colors, a.vertices, a.normals);
        }
        free(a.colors);
        free(a.vertices);
        free(a.normals);
    }
    // Remembers the mode used for building, so a later change of the setting cannot make existing
    // geometry be drawn as the wrong primitive; it takes effect after a release.
    model->points = points;
    model->has_display_list = 1;
}

// Ambient and diffuse each get half, so a surface facing the light reaches the full map_sunblock
// value. Negative coordinates skip the map lookup and count as fully lit. The point shader does
// not read this light.
void kv6_set_light(int x, int y, int z) {
    float s = (x < 0 || y < 0 || z < 0) ? 0.5f : 0.5f * map_sunblock(x, y, z);
    const float light[4] = {s, s, s, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, light);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light);
}

static void kv6_lighting(bool on) {
    if(on) {
        // Chosen before GL_COLOR_MATERIAL is enabled, because enabling it copies the current
        // colour into whichever material properties are selected at that moment.
        glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_COLOR_MATERIAL);
        // Undoes a uniform scale in the model-view matrix, which would otherwise change the length
        // of the normals and so the brightness.
        glEnable(GL_RESCALE_NORMAL);
    } else {
        glDisable(GL_RESCALE_NORMAL);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
    }
}

// Pixels per voxel at distance 1, so that points cover what cubes would.
float kv6_point_size(const KV6Model* model) {
    // At 90 degrees and yres 600, one unit at distance 1 spans 600 / 2 = 300 pixels. Times 1.414
    // and a scale of 0.1 that is about 42 pixels, or about 4 at distance 10 once the draw divides
    // by distance.
    float fov = camera_current_fov(local_player_id) / 180.0f * 3.1415927f;
    float columns = 0.0f;
    // The length of each of the first three matrix columns is the scale along that axis; their
    // average stands in for the model's overall scale.
    for(int c = 0; c < 3; c++) {
        const float* m = &matrix_model[4 * c];
        columns += std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    }
    return settings.yres / (2.0f * std::tan(fov * 0.5f)) * 1.414f * model->scale * columns / 3.0f;
}

static void kv6_draw_kept(const KV6Model* model) {
    // Tints from the untouched second half into the first, so repeated draws never compound. Alpha
    // keeps the 255 that kv6_fill wrote.
    for(int i = 0; i < model->size * 4; i++) {
        int channel = i & 3;
        if(channel == 3)
            continue;
        float factor = channel == 0 ? model->red : channel == 1 ? model->green : model->blue;
        model->colors[i] = kv6_colorize_channel(model->colors[model->size * 4 + i], factor);
    }
    // With a buffer bound, GL would read the pointers below as offsets into it instead of client
    // memory.
    if(glx_vbo)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, model->vertices);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, model->colors);
    glNormalPointer(GL_BYTE, 0, model->normals);
    glDrawArrays(model->points ? GL_POINTS : GL_QUADS, 0, model->size);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// A colorize model exists only in the neutral variant, so the variant is ignored for it.
static void kv6_draw(KV6Model* model, int variant) {
    if(model->colorize)
        kv6_draw_kept(model);
    else
        glx_displaylist_draw(&model->display_list[variant], model->points ? GLX_TYPE_POINTS : GLX_TYPE_QUADS);
}

// Needs a current GL context, with matrix_model set and already uploaded: positions come from GL's
// matrices, while point size and fog read matrix_model directly.
void kv6_render(KV6Model* model, int team) {
    if(model->voxel_count == 0)
        return;
    if(!model->has_display_list)
        kv6_build(model);
    int variant = kv6_variant(team);

    if(!model->points) {
        kv6_lighting(true);
        kv6_draw(model, variant);
        kv6_lighting(false);
        return;
    }

    float size = kv6_point_size(model);
    // With multisampling on, GL rasterises points as discs, which leave gaps at the corners; it is
    // switched back on after the draw.
    if(settings.multisamples)
        glDisable(GL_MULTISAMPLE);
    if(!glx_vbo) {
        // GL divides the size by the square root of 0 + 0 * d + 1 * d * d, that is by the distance
        // d, as the shader does with w.
        const float attenuation[3] = {0.0f, 0.0f, 1.0f};
        if(glPointParameterfv)
            glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
        glPointSize(size);
        kv6_lighting(true);
        kv6_draw(model, variant);
        kv6_lighting(false);
    } else {
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glUseProgram(kv6_points.program);
        // Makes fog complete at the render distance: with 128, a voxel 64 away is half fog. Zero
        // turns the blend off.
        glUniform1f(kv6_points.dist_factor, glx_fog ? 1.0f / settings.render_distance : 0.0f);
        glUniform1f(kv6_points.size, size);
        glUniform3f(kv6_points.fog, fog_color[0], fog_color[1], fog_color[2]);
        glUniform3f(kv6_points.camera, camera_x, camera_y, camera_z);
        glUniformMatrix4fv(kv6_points.model, 1, GL_FALSE, matrix_model);
        kv6_draw(model, variant);
        glUseProgram(0);
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    }
    if(settings.multisamples)
        glEnable(GL_MULTISAMPLE);
}

// Tests the box around the whole model, not its voxels, so a ray through an empty corner still
// counts as a hit. The corners go through the currently selected matrix, which the caller must
// have set to the model's placement.
int kv6_intersect(const KV6Model* model, const Ray* ray) {
    if(model->voxel_count == 0)
        return 0;
    // Starts inside out so that the first corner replaces both limits.
    AABB box = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    float s = model->scale;
    for(int i = 0; i < 8; i++) {
        // Each bit of i picks the low or high side of one axis: i = 5 is the high x and high file
        // y corner at the bottom. The result is axis-aligned again after rotation, so it can be
        // larger than the model.
        float v[4] = {s * ((i & 1 ? model->xsiz : 0) - model->xpiv),
                      s * ((i & 2 ? model->zsiz : 0) - model->zpiv),
                      s * ((i & 4 ? model->ysiz : 0) - model->ypiv), 1.0f};
        matrix_vector(v);
        box.min_x = std::fmin(box.min_x, v[0]), box.max_x = std::fmax(box.max_x, v[0]);
        box.min_y = std::fmin(box.min_y, v[1]), box.max_y = std::fmax(box.max_y, v[1]);
        box.min_z = std::fmin(box.min_z, v[2]), box.max_z = std::fmax(box.max_z, v[2]);
    }
    return aabb_intersection_ray(&box, ray) ? 1 : 0;
}

// Does nothing without geometry, so models never drawn need no GL context here. The voxels stay,
// ready for kv6_build.
void kv6_release(KV6Model* model) {
    if(!model->has_display_list)
        return;
    if(model->colorize) {
        free(model->colors);
        free(model->vertices);
        free(model->normals);
        model->colors = nullptr;
        model->vertices = nullptr;
        model->normals = nullptr;
        model->size = 0;
    } else {
        for(glx_displaylist& mesh : model->display_list)
            glx_displaylist_destroy(&mesh);
    }
    model->has_display_list = 0;
}

// Only drops the geometry; each model is rebuilt from the current team colours when it is next
// drawn.
void kv6_rebuild_team() {
    for(const Kv6Row& row : kv6_table)
        if(row.team)
            kv6_release(row.model);
}

// Also what a change of settings.voxlap_models needs, since the drawing mode is fixed when
// geometry is built.
void kv6_rebuild_all() {
    for(const Kv6Row& row : kv6_table)
        kv6_release(row.model);
}
