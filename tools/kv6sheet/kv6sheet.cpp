// kv6sheet <kv6 dir> <out.png> [model...]: draws every generated KV6 model
// from the front, the right, above and at an angle, the way the game builds
// them (cube faces with the game's face shading and the stored normals), plus
// a view coloured by the normals, and above them soldiers assembled with the
// game's placement arithmetic. With model names only those models are drawn,
// larger. "soldiers" instead of model names draws only the soldiers, large;
// "soldier <n>" only the n-th of them (0 to 4).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "canvas.h"
#include "kv6_model.h"

namespace {

// The name is both the file name without its extension and the key for lookups.
struct ModelRow {
    const char* name;
    float scale;
};

// The game's model table: file names and world size of one voxel.
const ModelRow kModels[] = {
    {"playerdead", 0.1f},     {"playerhead", 0.1f},    {"playertorso", 0.1f},
    {"playertorsoc", 0.1f},   {"playerarms", 0.1f},    {"playerleg", 0.1f},
    {"playerlegc", 0.1f},     {"intel", 0.2f},         {"cp", 0.278f},
    {"semi", 0.05f},          {"smg", 0.05f},          {"shotgun", 0.05f},
    {"spade", 0.05f},         {"block", 0.05f},        {"grenade", 0.05f},
    {"semitracer", 0.05f},    {"smgtracer", 0.05f},    {"shotguntracer", 0.05f},
    {"semicasing", 0.0125f},  {"smgcasing", 0.0125f},  {"shotguncasing", 0.0125f},
};

constexpr uint32_t kTeamColour = 0x3050C8;  // what the sheet shows for team voxels
constexpr uint32_t kBackground = 0x20242A;
constexpr uint32_t kCellBackground = 0x9AA6B0;

struct Model {
    std::string name;
    float scale = 1;
    Kv6File file;
    float zpiv = 0;  // from the bottom, as the game keeps it
    bool loaded = false;
};

// ---------------------------------------------------------------------------
// Geometry: quads in world space with a colour and a normal.

struct Mat {
    // Element (row, column) is m[column * 4 + row], so the translation sits in m[12] to m[14].
    float m[16];  // column-major, as OpenGL
};

Mat mat_identity() {
    Mat r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

// In the product a * b, b acts on a point first. The helpers below multiply on the right, so each
// further call works in the local frame built so far, and the last call in a chain is the first to
// touch a vertex.
Mat mat_mul(const Mat& a, const Mat& b) {
    Mat r{};
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float s = 0;
            for (int k = 0; k < 4; k++) s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

Mat mat_translate(const Mat& k, float x, float y, float z) {
    Mat t = mat_identity();
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return mat_mul(k, t);
}

Mat mat_scale(const Mat& k, float s) {
    Mat t = mat_identity();
    t.m[0] = t.m[5] = t.m[10] = s;
    return mat_mul(k, t);
}

// Turns by deg degrees about the given axis, counter-clockwise when the axis points at the viewer.
// The axis is normalised first; a zero axis returns k unchanged rather than dividing by zero.
Mat mat_rotate(const Mat& k, float deg, float x, float y, float z) {
    float len = std::sqrt(x * x + y * y + z * z);
    if (len == 0) return k;
    x /= len, y /= len, z /= len;
    float a = deg * 3.1415927f / 180.0f, c = std::cos(a), s = std::sin(a), t = 1 - c;
    Mat r = mat_identity();
    r.m[0] = x * x * t + c, r.m[4] = x * y * t - z * s, r.m[8] = x * z * t + y * s;
    r.m[1] = y * x * t + z * s, r.m[5] = y * y * t + c, r.m[9] = y * z * t - x * s;
    r.m[2] = x * z * t - y * s, r.m[6] = y * z * t + x * s, r.m[10] = z * z * t + c;
    return mat_mul(k, r);
}

// Aims the local +x axis along (dx, dy, dz) with a turn about y and then a tilt about z. For (0,
// 0, 1) atan2 gives 90 degrees, and the turn by -90 takes +x to +z. The vector is normalised
// because asin needs dy within -1 to 1; a zero vector leaves the orientation as it was.
Mat mat_point_at(const Mat& k, float dx, float dy, float dz) {
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (len > 0) dx /= len, dy /= len, dz /= len;
    Mat r = mat_rotate(k, -std::atan2(dz, dx) * 180.0f / 3.1415927f, 0, 1, 0);
    if (dy != 0) r = mat_rotate(r, std::asin(dy) * 180.0f / 3.1415927f, 0, 0, 1);
    return r;
}

// Pass w = 1 for points and w = 0 for directions, which must not pick up the translation.
void mat_apply(const Mat& k, const float in[3], float w, float out[3]) {
    for (int r = 0; r < 3; r++)
        out[r] = k.m[r] * in[0] + k.m[4 + r] * in[1] + k.m[8 + r] * in[2] + k.m[12 + r] * w;
}

struct Quad {
    float p[4][3];
    float normal[3];  // the voxel's table normal, in world space
    uint32_t rgb;     // face-shaded colour
    uint32_t normal_rgb;
};

// Filled by main before any model is turned into quads; voxels index it by their stored normal
// number.
float g_normals[256][3];

// Adds the cube faces of a model the way the game meshes it, under matrix k.
void add_model(std::vector<Quad>* out, const Model& md, const Mat& k) {
    const Kv6File& f = md.file;
    const float s = md.scale;
    // The shades, the face bits and the corner lists below share one face order: top, bottom, low
    // y, high y, low x, high x. Changing one means changing all three.
    static const float kShade[6] = {1.0f, 0.6f, 0.95f, 0.9f, 0.85f, 0.8f};
    static const uint8_t kBit[6] = {KV6_FACE_TOP,    KV6_FACE_BOTTOM, KV6_FACE_LOW_Y,
                                    KV6_FACE_HIGH_Y, KV6_FACE_LOW_X,  KV6_FACE_HIGH_X};
    for (const Kv6Voxel& v : f.voxels) {
        // File z becomes world y (up) and file y becomes world z, each measured from the pivot.
        // With scale 0.1, v.x = 3 and a pivot of 4.5, the cube starts at A = -0.15.
        const float A = s * (v.x - f.xpiv), B = s * (v.z - md.zpiv), C = s * (v.y - f.ypiv);
        const float corners[6][4][3] = {
            {{A, B + s, C}, {A, B + s, C + s}, {A + s, B + s, C + s}, {A + s, B + s, C}},
            {{A, B, C}, {A + s, B, C}, {A + s, B, C + s}, {A, B, C + s}},
            {{A, B, C}, {A, B + s, C}, {A + s, B + s, C}, {A + s, B, C}},
            {{A, B, C + s}, {A + s, B, C + s}, {A + s, B + s, C + s}, {A, B + s, C + s}},
            {{A, B, C}, {A, B, C + s}, {A, B + s, C + s}, {A, B + s, C}},
            {{A + s, B, C}, {A + s, B + s, C}, {A + s, B + s, C + s}, {A + s, B, C + s}},
        };
        // Voxels stored as pure black stand for the team colour, shown at three quarters: 0x3050C8
        // becomes 0x243C96 before the face shade is applied.
        const uint32_t base = (v.color & 0xFFFFFF) == 0 ? rgb_scale(kTeamColour, 0.75f) : v.color;
        const float* tn = g_normals[v.normal];
        // The same swap of axes as for the positions, with the table's third component negated
        // because it runs opposite to world up.
        const float gl_normal[3] = {tn[0], -tn[2], tn[1]};
        float wn[3];
        mat_apply(k, gl_normal, 0, wn);
        // The matrix may scale, as it does for the carried intel, so the length is brought back to
        // 1 before lighting. A zero normal stays zero.
        float len = std::sqrt(wn[0] * wn[0] + wn[1] * wn[1] + wn[2] * wn[2]);
        for (float& c : wn) c /= (len > 0 ? len : 1);
        for (int face = 0; face < 6; face++) {
            // Only faces flagged in the voxel become quads, so the cost follows the visible
            // surface.
            if (!(v.faces & kBit[face])) continue;
            Quad q;
            for (int i = 0; i < 4; i++) mat_apply(k, corners[face][i], 1, q.p[i]);
            for (int i = 0; i < 3; i++) q.normal[i] = wn[i];
            q.rgb = rgb_scale(base, kShade[face]);
            // Maps each component from -1..1 to 0..255, so 0 gives 127. It uses the normal before
            // the matrix, so the colours belong to the model and do not change with its placement.
            q.normal_rgb = (static_cast<uint32_t>((gl_normal[0] + 1) * 127.5f) << 16) |
                           (static_cast<uint32_t>((gl_normal[1] + 1) * 127.5f) << 8) |
                           static_cast<uint32_t>((gl_normal[2] + 1) * 127.5f);
            out->push_back(q);
        }
    }
}

// ---------------------------------------------------------------------------
// Views: a rotation from world to view axes (right, up, towards the viewer).

struct View {
    // Each row is one view axis in world coordinates. The third points at the viewer, which gives
    // the larger-is-nearer depth the canvas expects.
    float r[3][3];
    const char* label;
};

View view_front() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "front"}; }
// The viewer stands on the -x side, the right-hand side of a model facing +z, so its front points
// to the right of the screen.
View view_right() { return {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, "right"}; }
// Seen from +y with +z down the screen, so a model's front is at the bottom.
View view_top() { return {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, "top"}; }
View view_iso() {
    // Turned so the front and the model's right side show, looked at from above.
    const float yaw = -35 * 3.1415927f / 180, pitch = 28 * 3.1415927f / 180;
    // The negative yaw brings the viewer towards -x and the positive pitch lifts the viewpoint;
    // the axis towards the viewer comes out near (-0.51, 0.47, 0.72).
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    View v{};
    // yaw about the up axis, then pitch about the view's right axis
    const float y0[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    const float p0[3][3] = {{1, 0, 0}, {0, cp, -sp}, {0, sp, cp}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            float s = 0;
            // The yaw is the right-hand factor and so acts first; swapped, the pitch would no
            // longer be about the screen's horizontal axis.
            for (int k = 0; k < 3; k++) s += p0[i][k] * y0[k][j];
            v.r[i][j] = s;
        }
    v.label = "angle";
    return v;
}

void view_apply(const View& v, const float p[3], float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = v.r[i][0] * p[0] + v.r[i][1] * p[1] + v.r[i][2] * p[2];
}

void view_extent(const View& v, const std::vector<Quad>& quads, float lo[2], float hi[2]) {
    // Starts inside out so that the first corner replaces both bounds. With no quads lo stays
    // above hi.
    lo[0] = lo[1] = 1e9f;
    hi[0] = hi[1] = -1e9f;
    for (const Quad& q : quads)
        for (const auto& p : q.p) {
            float o[3];
            view_apply(v, p, o);
            for (int i = 0; i < 2; i++) lo[i] = std::min(lo[i], o[i]), hi[i] = std::max(hi[i], o[i]);
        }
}

// Draws the quads with (cx, cy) the screen position of the world point
// `centre` and k pixels per world unit.
void render(Canvas* c, const std::vector<Quad>& quads, const View& v, float k, float cx, float cy,
            const float centre[3], bool normals) {
    // Fixed in world space and compared with world normals, so a face keeps its brightness in
    // every view.
    float light[3] = {0.35f, 0.8f, 0.5f};
    float ll = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    for (float& l : light) l /= ll;
    float oc[3];
    view_apply(v, centre, oc);
    for (const Quad& q : quads) {
        float s[4][3];
        for (int i = 0; i < 4; i++) {
            float o[3];
            view_apply(v, q.p[i], o);
            s[i][0] = cx + (o[0] - oc[0]) * k;
            // Screen y grows downwards while view y grows upwards, hence the minus.
            s[i][1] = cy - (o[1] - oc[1]) * k;
            // Depth stays in world units and is not taken relative to centre, so separate calls
            // over the same pixels compare on one scale.
            s[i][2] = o[2];
        }
        uint32_t rgb = q.normal_rgb;
        if (!normals) {
            float d = q.normal[0] * light[0] + q.normal[1] * light[1] + q.normal[2] * light[2];
            // Faces turned away from the light keep 0.62 of their colour and those facing it reach
            // 1.07, where rgb_scale clamps any channel that overflows.
            rgb = rgb_scale(q.rgb, 0.62f + 0.45f * std::max(0.0f, d));
        }
        // The quad is split along the diagonal from corner 0 to corner 2, which needs the corners
        // in order around the edge.
        canvas_triangle(c, s[0], s[1], s[2], rgb);
        canvas_triangle(c, s[0], s[2], s[3], rgb);
    }
}

// Must use the same projection as render, or guides and markers would drift off the models they
// belong to.
void world_to_screen(const View& v, const float p[3], float k, float cx, float cy,
                     const float centre[3], float* sx, float* sy) {
    float o[3], oc[3];
    view_apply(v, p, o);
    view_apply(v, centre, oc);
    *sx = cx + (o[0] - oc[0]) * k;
    *sy = cy - (o[1] - oc[1]) * k;
}

// Prints the reason and returns false if the file cannot be read or decoded; loaded is set only at
// the end, after both have worked.
bool load_model(const std::string& dir, const ModelRow& row, Model* out) {
    out->name = row.name;
    out->scale = row.scale;
    std::string bytes, error;
    const std::string path = dir + "/" + row.name + ".kv6";
    if (!kvt_read_file(path, &bytes)) {
        std::fprintf(stderr, "kv6sheet: cannot read %s\n", path.c_str());
        return false;
    }
    if (!kv6_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out->file,
                    &error)) {
        std::fprintf(stderr, "kv6sheet: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    // The file counts the pivot from the top, while the meshing measures height from the bottom: a
    // model 10 high with zpiv_top = 4 gets 6.
    out->zpiv = out->file.zsiz - out->file.zpiv_top;
    out->loaded = true;
    return true;
}

// ---------------------------------------------------------------------------
// Soldiers put together as the game does it (facing +z, standing on y = 0).

struct Models {
    std::vector<Model> all;
    const Model& get(const char* name) const {
        for (const Model& m : all)
            if (m.name == name) return m;
        // An unknown name falls back to the first model, so the list must not be empty. The
        // reference returned lasts only while the list is unchanged.
        return all[0];
    }
};

// The order must match kHeld in add_soldier, which is indexed by these values.
enum class Held { Rifle, Smg, Shotgun, Spade, Block, Grenade };

void add_soldier(std::vector<Quad>* out, const Models& ms, float px, float ground, bool crouch,
                 Held held, bool intel) {
    // The reference point is 2.25 above the ground standing and 1.35 crouched; the models hang
    // from a point G above it, at 3.1 or 2.15 for ground 0.
    const float eye_y = ground + (crouch ? 1.35f : 2.25f);
    const float G = crouch ? 0.8f : 0.85f;
    const float ax = px, ay = eye_y + G, az = 0;
    const float d[3] = {0, 0, 1};
    // Turns a model's own +z towards d. For d = (0, 0, 1) the aiming turn of -90 and the extra 90
    // cancel out. With level set the vertical part of d is ignored, so torso and legs would stay
    // upright if d were tilted while head and arms followed it.
    auto face = [&](Mat k, bool level) {
        k = mat_point_at(k, d[0], level ? 0 : d[1], d[2]);
        return mat_rotate(k, 90, 0, 1, 0);
    };
    const Model& head = ms.get("playerhead");
    const Model& torso = ms.get(crouch ? "playertorsoc" : "playertorso");
    const Model& leg = ms.get(crouch ? "playerlegc" : "playerleg");
    add_model(out, head, face(mat_translate(mat_identity(), ax, ay, az), false));
    add_model(out, torso, face(mat_translate(mat_identity(), ax, ay, az - 0.01f), true));
    if (intel) {
        const Model& I = ms.get("intel");
        const float s = torso.scale, kk = crouch ? 0.125f : 0.25f;
        Mat k = mat_translate(mat_identity(), ax, ay, az);
        // Aims local +x sideways, at world -x here, which leaves local +z pointing backwards. The
        // positive z offset below therefore puts the intel behind the torso.
        k = mat_point_at(k, -d[2], 0, d[0]);
        k = mat_translate(k, s * (static_cast<float>(torso.file.xsiz) - I.file.xsiz) * 0.5f,
                          -s * (torso.zpiv - torso.file.zsiz * 0.5f + I.file.zsiz * kk),
                          s * (torso.file.ypiv + I.file.ypiv));
        // add_model multiplies by the intel's own scale again, so this brings its voxels to the
        // torso's size: 0.1 / 0.2 = 0.5. It follows the translation so that the offsets are not
        // scaled as well.
        k = mat_scale(k, s / I.scale);
        if (crouch) k = mat_rotate(k, -45, 1, 0, 0);
        add_model(out, I, k);
    }
    // The torso's height in world units, negative because the legs hang below; 0.1 is the voxel
    // size of the torso and leg models in the table.
    const float h = -static_cast<float>(torso.file.zsiz) * 0.1f;
    for (int side = -1; side <= 1; side += 2) {
        Mat k = face(mat_translate(mat_identity(), ax, ay, az), true);
        // Half the difference in width to either side: a torso 8 voxels wide with legs 3 wide
        // gives 0.4 - 0.15 = 0.25. Crouched, the legs drop less and move back, as h is negative.
        k = mat_translate(k, side * (torso.file.xsiz * 0.05f - leg.file.xsiz * 0.05f),
                          h * (crouch ? 0.6f : 1.0f), crouch ? h * 0.75f : 0.0f);
        add_model(out, leg, k);
    }
    Mat k = mat_translate(mat_identity(), ax, ay, az);
    // crouch counts as 0 or 1 here, so the arms sit 0.2 lower when standing and 0.1 lower when
    // crouched.
    k = mat_translate(k, 0, 0.1f * crouch - 0.2f, 0);
    k = face(k, false);
    add_model(out, ms.get("playerarms"), k);
    // Continues from the arms' matrix, so the held item follows them: 0.34 to the soldier's right
    // and 1 forward.
    k = mat_translate(k, -0.34f, 0, 1);
    static const char* kHeld[] = {"semi", "smg", "shotgun", "spade", "block", "grenade"};
    add_model(out, ms.get(kHeld[static_cast<int>(held)]), k);
}

void add_dead(std::vector<Quad>* out, const Models& ms, float px, float ground) {
    // The dead body's box is 0.15 high around pos.
    Mat k = mat_translate(mat_identity(), px, ground + 0.075f + 0.25f, 0);
    k = mat_point_at(k, 0, 0, 1);
    k = mat_rotate(k, 90, 0, 1, 0);
    add_model(out, ms.get("playerdead"), k);
}

void draw_soldier_guides(Canvas* c, const View& v, float k, float cx, float cy,
                         const float centre[3], float px, bool crouch) {
    // Collision box: 0.45 above the reference point, 2.25 (1.35 crouched) below.
    const float eye = crouch ? 1.35f : 2.25f;
    const float top = eye + 0.45f;
    const float a[3] = {px - 0.45f, top, -0.45f}, b[3] = {px + 0.45f, 0, 0.45f};
    float box[8][3];
    // The bits of i pick the corner: bit 0 the x side, bit 1 top or ground, bit 2 the z side.
    // Corner 3 is high x, top, low z. The edges below join corners whose numbers differ in a
    // single bit.
    for (int i = 0; i < 8; i++) {
        box[i][0] = (i & 1) ? b[0] : a[0];
        box[i][1] = (i & 2) ? a[1] : b[1];
        box[i][2] = (i & 4) ? b[2] : a[2];
    }
    static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                      {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : kEdges) {
        float x0, y0, x1, y1;
        world_to_screen(v, box[e[0]], k, cx, cy, centre, &x0, &y0);
        world_to_screen(v, box[e[1]], k, cx, cy, centre, &x1, &y1);
        canvas_dashed_line(c, x0, y0, x1, y1, 0xFFE040);
    }
    // reference point (eye) and first-person eye height
    float ref[3] = {px, eye, 0}, view_eye[3] = {px, eye + 1.1f, 0};
    float sx, sy;
    world_to_screen(v, ref, k, cx, cy, centre, &sx, &sy);
    canvas_rect(c, static_cast<int>(sx) - 2, static_cast<int>(sy) - 2, static_cast<int>(sx) + 2,
                static_cast<int>(sy) + 2, 0xFF3030);
    world_to_screen(v, view_eye, k, cx, cy, centre, &sx, &sy);
    canvas_line(c, sx - 6, sy, sx + 6, sy, 0x30FFFF);
}

// Projects one point of the ground and draws it as a level line, which fits only views where the
// ground is seen edge-on; the caller skips it for the angled view.
void draw_ground(Canvas* c, const View& v, float k, float cx, float cy, const float centre[3],
                 int x0, int x1) {
    const float g[3] = {0, 0, 0};
    float sx, sy;
    world_to_screen(v, g, k, cx, cy, centre, &sx, &sy);
    canvas_line(c, static_cast<float>(x0), sy, static_cast<float>(x1), sy, 0x305030);
}

// Soldiers seen from the right (each one shifted along the screen, since they
// would stand behind each other), from the front or at an angle, with their
// collision boxes, reference points (red) and first-person eye heights (cyan),
// k pixels per block, in the rectangle (x0, y0, w, h).
void draw_soldiers(Canvas* c, const Models& ms, int view, int x0, int y0, int w, int h, float k,
                   int only = -1) {
    struct Figure {
        bool crouch;
        Held held;
        bool intel;
    };
    // The position in this list is the number that the only argument selects.
    const Figure figs[] = {{false, Held::Rifle, false}, {false, Held::Spade, true},
                           {true, Held::Rifle, false},  {true, Held::Smg, true},
                           {false, Held::Shotgun, false}};
    const int n = 5;
    const float spacing = 2.2f;
    const float centre[3] = {0, 1.9f, 0};
    const View views[] = {view_right(), view_front(), view_iso()};
    const View& v = views[view];
    // The clip's upper bounds are exclusive and the rectangle's inclusive, hence -4 here and -5
    // below for the same edge.
    canvas_clip(c, x0 + 4, y0 + 4, x0 + w - 4, y0 + h - 4);
    canvas_rect(c, x0 + 4, y0 + 4, x0 + w - 5, y0 + h - 5, kCellBackground);
    const float cy = y0 + h * 0.5f;
    // Every figure stands at x = 0; each is drawn shifted on the screen.
    const float step = spacing * k;
    // The row starts half its width left of the middle, which leaves room at the right end for the
    // dead body. With w = 1800 and k = 110 the step is 242, so figures stand at 295 to 1263 and
    // the body near 1578.
    const float first = only >= 0 ? x0 + w * 0.5f : x0 + w * 0.5f - step * n * 0.5f;
    for (int f = 0; f < n; f++) {
        // A negative value draws all figures; one past the end matches none and leaves just the
        // panel with its label, plus the ground line in the first two views.
        if (only >= 0 && f != only) continue;
        std::vector<Quad> one;
        add_soldier(&one, ms, 0, 0, figs[f].crouch, figs[f].held, figs[f].intel);
        const float fx = only >= 0 ? first : first + step * f;
        render(c, one, v, k, fx, cy, centre, false);
        if (view < 2) draw_soldier_guides(c, v, k, fx, cy, centre, 0, figs[f].crouch);
    }
    if (only < 0) {
        std::vector<Quad> dead;
        add_dead(&dead, ms, 0, 0);
        render(c, dead, v, k, first + step * (n + 0.3f), cy, centre, false);
    }
    if (view < 2) draw_ground(c, v, k, x0, cy, centre, x0, x0 + w);
    canvas_clip_reset(c);
    canvas_text(c, x0 + 10, y0 + 10, std::string("soldiers, ") + v.label, 0x101010, 2);
}

// ---------------------------------------------------------------------------

void draw_panel(Canvas* c, const Model& md, int x0, int y0, int cell, int label_w) {
    std::vector<Quad> quads;
    // A copy is rescaled so that md keeps its real scale for the text below.
    Model unit = md;
    unit.scale = 1;  // voxel units, so every model fills its cells
    add_model(&quads, unit, mat_identity());
    const View views[] = {view_front(), view_right(), view_top(), view_iso(), view_iso()};
    const int n_views = 5;

    float k = 1e9f;
    for (const View& v : views) {
        float lo[2], hi[2];
        view_extent(v, quads, lo, hi);
        // One scale serves all views, taken from the tightest fit with 7 pixels free on each side.
        // In a 150 pixel cell an extent of 16 voxels gives 136 / 16 = 8.5 pixels per voxel.
        k = std::min(k, (cell - 14) / std::max(hi[0] - lo[0], hi[1] - lo[1]));
    }
    // Keeps tiny models from filling the cell: an extent of 4 would ask for 34 pixels per voxel at
    // cell 150 but gets 18.75.
    k = std::min(k, cell / 8.0f);

    char info[4][64];
    std::snprintf(info[0], sizeof info[0], "%d x %d x %d", md.file.xsiz, md.file.ysiz,
                  md.file.zsiz);
    std::snprintf(info[1], sizeof info[1], "piv %.2f %.2f %.2f", md.file.xpiv, md.file.ypiv,
                  md.zpiv);
    std::snprintf(info[2], sizeof info[2], "scale %.4g", md.scale);
    std::snprintf(info[3], sizeof info[3], "%zu voxels", md.file.voxels.size());
    canvas_text(c, x0 + 6, y0 + 8, md.name, 0xFFFFFF, 2);
    for (int i = 0; i < 4; i++) canvas_text(c, x0 + 6, y0 + 34 + 12 * i, info[i], 0xC8D0D8);

    for (int i = 0; i < n_views; i++) {
        const View& v = views[i];
        const int cx0 = x0 + label_w + i * cell;
        canvas_clip(c, cx0 + 2, y0 + 2, cx0 + cell - 2, y0 + cell - 2);
        canvas_rect(c, cx0 + 2, y0 + 2, cx0 + cell - 3, y0 + cell - 3, kCellBackground);
        float lo[2], hi[2];
        view_extent(v, quads, lo, hi);
        // centre the model's box in the cell; the origin is the pivot
        const float mid[2] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f};
        // The screen position of the pivot, chosen so that the middle of the model's box lands in
        // the cell centre. With mid[0] = 3 and k = 8.5 the pivot lies 25.5 pixels left of it.
        const float cx = cx0 + cell * 0.5f - mid[0] * k, cy = y0 + cell * 0.5f + mid[1] * k;
        const float origin[3] = {0, 0, 0};
        // The last view repeats the angled one, coloured by normals instead of lit.
        render(c, quads, v, k, cx, cy, origin, i == 4);
        if (i < 3) {  // pivot marker
            canvas_line(c, cx - 4, cy, cx + 4, cy, 0xFF2020);
            canvas_line(c, cx, cy - 4, cx, cy + 4, 0xFF2020);
        }
        // The clip has to be lifted before the next panel's text, which lies outside this cell.
        canvas_clip_reset(c);
        canvas_text(c, cx0 + 5, y0 + cell - 12, i == 4 ? "normals" : v.label, 0x202020);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kv6sheet <kv6 dir> <out.png> [model...]\n");
        return 2;
    }
    kv6_normal_table(g_normals);
    Models ms;
    bool ok = true;
    for (const ModelRow& row : kModels) {
        Model m;
        // The call stands left of && so that it runs even after a failure, and each model that
        // cannot be loaded gets its own message before the exit below.
        ok = load_model(argv[1], row, &m) && ok;
        ms.all.push_back(m);
    }
    if (!ok) return 1;

    if (argc == 4 && std::string(argv[3]) == "soldiers") {
        Canvas c;
        canvas_init(&c, 1800, 1500, kBackground);
        for (int v = 0; v < 3; v++) draw_soldiers(&c, ms, v, 0, v * 500, 1800, 500, 110);
        return canvas_save_png(c, argv[2]) ? 0 : 1;
    }
    if (argc == 5 && std::string(argv[3]) == "soldier") {
        // one figure, three views, large
        Canvas c;
        canvas_init(&c, 1500, 600, kBackground);
        // The three views stand side by side, 500 pixels each. atoi gives 0 for text that is not a
        // number, which selects the first figure.
        for (int v = 0; v < 3; v++)
            draw_soldiers(&c, ms, v, v * 500, 0, 500, 600, 130, std::atoi(argv[4]));
        return canvas_save_png(c, argv[2]) ? 0 : 1;
    }
    std::vector<const Model*> chosen;
    // Models come out in the order of the arguments, and a repeated name is drawn again. Unknown
    // names are passed over, and if none matches the full sheet is drawn. The pointers stay good
    // because ms.all no longer changes.
    for (int i = 3; i < argc; i++)
        for (const Model& m : ms.all)
            if (m.name == argv[i]) chosen.push_back(&m);
    const bool subset = !chosen.empty();
    if (!subset)
        for (const Model& m : ms.all) chosen.push_back(&m);

    const int cell = subset ? 300 : 150, label_w = 170;
    const int panel_w = label_w + 5 * cell, per_row = subset ? 1 : 2;
    // Rounds up: the 21 models at two per row need 11 rows.
    const int rows = (static_cast<int>(chosen.size()) + per_row - 1) / per_row;
    const int band_h = subset ? 0 : 420;
    Canvas c;
    // For the full sheet a panel is 170 + 5 * 150 = 920 wide, giving 2 * 920 + 8 = 1848 by 420 +
    // 11 * 156 + 8 = 2144 pixels.
    canvas_init(&c, panel_w * per_row + 8, band_h + rows * (cell + 6) + 8, kBackground);
    if (!subset)
        for (int v = 0; v < 3; v++)
            draw_soldiers(&c, ms, v, v * (c.w / 3), 0, c.w / 3, band_h, 40);
    for (size_t i = 0; i < chosen.size(); i++) {
        int col = static_cast<int>(i) % per_row, row = static_cast<int>(i) / per_row;
        draw_panel(&c, *chosen[i], 4 + col * panel_w, band_h + 4 + row * (cell + 6), cell, label_w);
    }
    if (!canvas_save_png(c, argv[2])) {
        std::fprintf(stderr, "kv6sheet: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
