/*
 * Turns a line-based text description of a voxel model into a solid grid, and converts such a grid
 * to KV6 bytes. kvt_load reads a source and kvt_parse runs parse_text over it, with one Parser
 * carrying the grid, palette, nesting depth and first error from command to command. An include
 * re-enters parse_text with the same Parser, while an insert parses into a separate grid and
 * copies the solid cells over. kv6_encode then walks the finished grid, using the face and
 * direction helpers for each voxel, and kv6_decode reads the bytes back while checking their
 * counts.
 */
#include "kv6_model.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// ---------------------------------------------------------------------------
// Grid

void vox_init(VoxModel* m, int xsiz, int ysiz, int zsiz) {
    m->xsiz = xsiz;
    m->ysiz = ysiz;
    m->zsiz = zsiz;
    // The cast makes the whole product a size_t. The pivots are left as they were, so the caller
    // sets them.
    m->cells.assign(static_cast<size_t>(xsiz) * ysiz * zsiz, VOX_EMPTY);
}

bool vox_inside(const VoxModel& m, int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < m.xsiz && y < m.ysiz && z < m.zsiz;
}

uint32_t vox_get(const VoxModel& m, int x, int y, int z) {
    // Answering empty outside the grid lets the neighbour tests below step over the border without
    // bounds checks of their own.
    return vox_inside(m, x, y, z) ? m.cells[vox_index(m, x, y, z)] : VOX_EMPTY;
}

void vox_set(VoxModel* m, int x, int y, int z, uint32_t color) {
    // A write outside the grid is dropped silently, so callers that want an error must test
    // vox_inside first, as paint_cell and do_insert do.
    if (vox_inside(*m, x, y, z)) m->cells[vox_index(*m, x, y, z)] = color;
}

static bool solid(const VoxModel& m, int x, int y, int z) {
    // Colour 0 counts as solid, because only the VOX_EMPTY marker means an empty cell.
    return vox_get(m, x, y, z) != VOX_EMPTY;
}

uint8_t vox_visible_faces(const VoxModel& m, int x, int y, int z) {
    // An empty cell gives 0 just like a fully buried voxel, so kv6_encode can skip both with one
    // test.
    if (!solid(m, x, y, z)) return 0;
    uint8_t f = 0;
    if (!solid(m, x - 1, y, z)) f |= KV6_FACE_LOW_X;
    if (!solid(m, x + 1, y, z)) f |= KV6_FACE_HIGH_X;
    if (!solid(m, x, y - 1, z)) f |= KV6_FACE_LOW_Y;
    if (!solid(m, x, y + 1, z)) f |= KV6_FACE_HIGH_Y;
    if (!solid(m, x, y, z + 1)) f |= KV6_FACE_TOP;
    if (!solid(m, x, y, z - 1)) f |= KV6_FACE_BOTTOM;
    return f;
}

void vox_outward(const VoxModel& m, int x, int y, int z, float out[3]) {
    // Sum of the offsets to every empty cell within a small sphere: the
    // direction in which open space lies. Cells outside the grid are empty.
    constexpr int R = 3;
    float sx = 0, sy = 0, sz = 0;
    for (int dx = -R; dx <= R; dx++)
        for (int dy = -R; dy <= R; dy++)
            for (int dz = -R; dz <= R; dz++) {
                int d2 = dx * dx + dy * dy + dz * dz;
                // The limit is 10, so offset (3, 1, 0) with d2 = 10 still counts while (2, 2, 2)
                // with d2 = 12 does not.
                if (d2 == 0 || d2 > R * R + 1) continue;
                // Solid cells add nothing. On a wide flat floor the sideways offsets cancel and
                // only those pointing up remain, so the sum points straight up.
                if (solid(m, x + dx, y + dy, z + dz)) continue;
                sx += dx;
                sy += dy;
                sz += dz;
            }
    float len = std::sqrt(sx * sx + sy * sy + sz * sz);
    // This also keeps the division at the end away from a zero length.
    if (len < 1e-3f) {
        // Symmetric surroundings (a thin rod, a lone voxel): fall back to the
        // open faces, then to straight up.
        uint8_t f = vox_visible_faces(m, x, y, z);
        // Open faces on opposite sides cancel: a voxel open only at high x gives 1, one open on
        // both sides gives 0.
        sx = ((f & KV6_FACE_HIGH_X) ? 1.f : 0.f) - ((f & KV6_FACE_LOW_X) ? 1.f : 0.f);
        sy = ((f & KV6_FACE_HIGH_Y) ? 1.f : 0.f) - ((f & KV6_FACE_LOW_Y) ? 1.f : 0.f);
        sz = ((f & KV6_FACE_TOP) ? 1.f : 0.f) - ((f & KV6_FACE_BOTTOM) ? 1.f : 0.f);
        len = std::sqrt(sx * sx + sy * sy + sz * sz);
        // A lone voxel has all six faces open and ends here; length 1 makes the division below
        // yield exactly (0, 0, 1).
        if (len < 1e-3f) {
            sx = sy = 0;
            sz = len = 1;
        }
    }
    out[0] = sx / len;
    out[1] = sy / len;
    out[2] = sz / len;
}

// ---------------------------------------------------------------------------
// Normals

void kv6_normal_table(float table[256][3]) {
    // This is the golden angle, about 2.4 radians. Turning by it at each step while nz climbs
    // evenly spreads the points over the sphere in a spiral.
    const double golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < 255; i++) {
        // nz runs from -254/255 at i = 0 through 0 at i = 127 to 254/255 at i = 254, so the square
        // root below never sees a negative number.
        double nz = (2.0 * i - 254.0) / 255.0;
        double r = std::sqrt(1.0 - nz * nz);
        double a = i * golden;
        table[i][0] = static_cast<float>(r * std::cos(a));
        table[i][1] = static_cast<float>(r * std::sin(a));
        table[i][2] = static_cast<float>(nz);
    }
    // The last entry is set by hand to the exact pole, which the spiral does not reach.
    table[255][0] = 0;
    table[255][1] = 0;
    table[255][2] = 1;
}

// For a unit direction the dot product is the cosine of the angle to an entry, so the largest one
// marks the closest normal. The table is built on the first call and kept for later ones.
int kv6_normal_index(const float dir[3]) {
    static float table[256][3];
    static bool ready = false;
    if (!ready) {
        kv6_normal_table(table);
        ready = true;
    }
    int best = 0;
    // Lower than any dot product of two unit vectors, so the first entry is always taken as a
    // start.
    float best_dot = -2;
    for (int i = 0; i < 256; i++) {
        float d = table[i][0] * dir[0] + table[i][1] * dir[1] + table[i][2] * dir[2];
        // The strict comparison keeps the lowest index when two entries tie.
        if (d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Source parser

namespace {

// Indexed by the character's unsigned value. A colour entry has meaning only where its set flag is
// true, which is why only the flags are cleared before parsing.
struct Palette {
    std::array<uint32_t, 256> color;
    std::array<bool, 256> set;
};

// State shared by a source and everything it includes, so an included file can define colours or
// draw for its includer. The model is borrowed, not owned.
struct Parser {
    std::string source_dir;
    VoxModel* model;
    Palette palette;
    // Becomes true once the grid is allocated; drawing commands are refused before that and a
    // second size after it.
    bool sized = false;
    std::string error;
    // Counts includes and inserts together; the limit of 8 ends a source that names itself.
    int depth = 0;
};

// Always returns false, so a caller can record the error and leave in one statement.
bool fail(Parser* p, const std::string& file, int line, const std::string& msg) {
    p->error = file + ":" + std::to_string(line) + ": " + msg;
    return false;
}

// The words are views into the given text, so that text must outlive them. A carriage return
// counts as a blank; an empty or blank line gives no words.
std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> w;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) i++;
        if (i >= s.size()) break;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r') j++;
        w.push_back(s.substr(i, j - i));
        i = j;
    }
    return w;
}

bool parse_int(std::string_view s, int* out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
    // Both tests are needed: "12x" converts without error but stops before the x, while an empty
    // or overflowing word sets the error code. On false, *out may already have been changed.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parse_float(std::string_view s, float* out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
    // from_chars accepts "inf" and "nan", so these are turned away here.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(*out);
}

// A grid cell or drawing colour: '-' clears, '.' and ' ' leave the cell alone.
enum class Paint { Skip, Clear, Color };

// Fails only for a character without a palette entry. The colour is written only for Paint::Color,
// so callers must look at the kind first.
bool colour_of(Parser* p, char c, Paint* kind, uint32_t* color) {
    if (c == '.' || c == ' ') {
        *kind = Paint::Skip;
        return true;
    }
    if (c == '-') {
        *kind = Paint::Clear;
        return true;
    }
    // Without the cast, characters above 127 could become negative indexes where char is signed.
    unsigned char u = static_cast<unsigned char>(c);
    if (!p->palette.set[u]) return false;
    *kind = Paint::Color;
    *color = p->palette.color[u];
    return true;
}

// Shapes and pictures write their cells through here, which gives them the same palette and bounds
// errors. Cells painted before a failure stay in the grid.
bool paint_cell(Parser* p, const std::string& file, int line, int x, int y, int z, char c) {
    Paint kind;
    uint32_t color = 0;
    if (!colour_of(p, c, &kind, &color))
        return fail(p, file, line, std::string("colour '") + c + "' is not in the palette");
    // Leaving before the bounds test lets skipped cells lie outside the model.
    if (kind == Paint::Skip) return true;
    if (!vox_inside(*p->model, x, y, z))
        return fail(p, file, line,
                    "cell (" + std::to_string(x) + " " + std::to_string(y) + " " +
                        std::to_string(z) + ") lies outside the model");
    vox_set(p->model, x, y, z, kind == Paint::Clear ? VOX_EMPTY : color);
    return true;
}

// Declared early because do_insert and parse_text call each other.
bool parse_text(Parser* p, std::string_view text, const std::string& file);

bool load_named(Parser* p, const std::string& name, std::string* text, std::string* path) {
    // Without a source directory, include and insert cannot find anything and fail as unreadable.
    if (p->source_dir.empty()) return false;
    *path = p->source_dir + "/" + name + ".kvt";
    return kvt_read_file(*path, text);
}

// Axis word of insert: which source axis (0 x, 1 y, 2 z) feeds a destination
// axis, and whether it runs backwards.
bool parse_axis(std::string_view s, int* axis, bool* flip) {
    *flip = false;
    // Only one minus is removed and the rest must be exactly one letter, so "-x" gives axis 0
    // reversed and "--x" is refused.
    if (!s.empty() && s[0] == '-') {
        *flip = true;
        s.remove_prefix(1);
    }
    if (s == "x") *axis = 0;
    else if (s == "y") *axis = 1;
    else if (s == "z") *axis = 2;
    else return false;
    return true;
}

// The inserted source is parsed on its own, so it needs its own size and colours, and neither its
// palette nor its pivot reaches the outer model.
bool do_insert(Parser* p, const std::string& file, int line,
               const std::vector<std::string_view>& w) {
    // The count includes the command word itself: five words without axes, eight with them.
    if (w.size() != 5 && w.size() != 8)
        return fail(p, file, line, "insert needs: name dx dy dz [axis axis axis]");
    int off[3];
    for (int i = 0; i < 3; i++)
        if (!parse_int(w[2 + i], &off[i])) return fail(p, file, line, "bad insert offset");
    int axis[3] = {0, 1, 2};
    bool flip[3] = {false, false, false};
    if (w.size() == 8) {
        bool used[3] = {false, false, false};
        for (int i = 0; i < 3; i++) {
            // parse_axis must succeed before used is read, as only then is the index valid. Three
            // different axes mean that no two cells of the part land on the same spot.
            if (!parse_axis(w[5 + i], &axis[i], &flip[i]) || used[axis[i]])
                return fail(p, file, line, "insert axes must name x, y and z once each");
            used[axis[i]] = true;
        }
    }
    if (p->depth >= 8) return fail(p, file, line, "inserts nested too deeply");
    std::string name(w[1]), text, path;
    if (!load_named(p, name, &text, &path)) return fail(p, file, line, "cannot read " + name);
    VoxModel part;
    Parser sub;
    sub.source_dir = p->source_dir;
    sub.model = &part;
    sub.palette.set.fill(false);
    sub.depth = p->depth + 1;
    if (!parse_text(&sub, text, name + ".kvt")) {
        // The inner message already names the part's own file and line, so it is passed on
        // unchanged.
        p->error = sub.error;
        return false;
    }
    int size[3] = {part.xsiz, part.ysiz, part.zsiz};
    for (int x = 0; x < part.xsiz; x++)
        for (int y = 0; y < part.ysiz; y++)
            for (int z = 0; z < part.zsiz; z++) {
                uint32_t c = vox_get(part, x, y, z);
                // Empty cells are not copied, so the part never erases what it overlaps, and its
                // empty margin may hang outside the model.
                if (c == VOX_EMPTY) continue;
                int src[3] = {x, y, z}, dst[3];
                for (int i = 0; i < 3; i++) {
                    int v = src[axis[i]];
                    // With a source axis of size 4, a flipped 0 becomes 3; an offset of 2 then
                    // places it at 5.
                    if (flip[i]) v = size[axis[i]] - 1 - v;
                    dst[i] = off[i] + v;
                }
                if (!vox_inside(*p->model, dst[0], dst[1], dst[2]))
                    return fail(p, file, line, "inserted " + name + " does not fit the model");
                vox_set(p->model, dst[0], dst[1], dst[2], c);
            }
    return true;
}

// Reads words 1 to 6 without checking that they exist, so the caller tests the word count first.
// The result is inclusive at both ends, with the low corner in b[0..2].
bool parse_box(Parser* p, const std::string& file, int line, const std::vector<std::string_view>& w,
               int b[6]) {
    for (int i = 0; i < 6; i++)
        if (!parse_int(w[1 + i], &b[i])) return fail(p, file, line, "bad box coordinate");
    for (int i = 0; i < 3; i++) {
        if (b[i] > b[i + 3]) std::swap(b[i], b[i + 3]);
    }
    const VoxModel& m = *p->model;
    // Once the corners are ordered, these two being inside means every cell between them is too.
    if (!vox_inside(m, b[0], b[1], b[2]) || !vox_inside(m, b[3], b[4], b[5]))
        return fail(p, file, line, "box reaches outside the model");
    return true;
}

bool one_char(std::string_view s) { return s.size() == 1; }

// Runs one source from top to bottom and stops at the first error. Line numbers are local to each
// call, so an included file reports its own.
bool parse_text(Parser* p, std::string_view text, const std::string& file) {
    int line = 0;
    size_t pos = 0;
    // Shared by the command loop and the picture reader, so both move through the same position. A
    // last line without a newline is still returned.
    auto next_line = [&](std::string_view* out) {
        if (pos >= text.size()) return false;
        size_t e = text.find('\n', pos);
        if (e == std::string_view::npos) e = text.size();
        *out = text.substr(pos, e - pos);
        // Picture rows are read character by character, so a leftover carriage return would be
        // looked up as a colour.
        if (!out->empty() && out->back() == '\r') out->remove_suffix(1);
        pos = e + 1;
        line++;
        return true;
    };
    std::string_view raw;
    while (next_line(&raw)) {
        std::string_view s = raw;
        size_t hash = s.find('#');
        if (hash != std::string_view::npos) s = s.substr(0, hash);
        std::vector<std::string_view> w = split_words(s);
        if (w.empty()) continue;
        std::string_view cmd = w[0];
        // These three may precede the size, which lets a shared palette be included first. A pivot
        // may not, since size sets the pivot itself.
        const bool drawing = cmd != "include" && cmd != "colour" && cmd != "size";
        if (drawing && !p->sized) return fail(p, file, line, "'size' must come first");

        if (cmd == "include") {
            if (w.size() != 2) return fail(p, file, line, "include needs a name");
            if (p->depth >= 8) return fail(p, file, line, "includes nested too deeply");
            std::string name(w[1]), inc, path;
            if (!load_named(p, name, &inc, &path))
                return fail(p, file, line, "cannot read " + name);
            // The depth is lowered again even on failure, so it counts nesting and not the total
            // number of includes.
            p->depth++;
            bool ok = parse_text(p, inc, name + ".kvt");
            p->depth--;
            if (!ok) return false;
        } else if (cmd == "size") {
            int s3[3];
            if (w.size() != 4 || !parse_int(w[1], &s3[0]) || !parse_int(w[2], &s3[1]) ||
                !parse_int(w[3], &s3[2]))
                return fail(p, file, line, "size needs three whole numbers");
            // Also reached when an included file gives a size and its includer has one already.
            if (p->sized) return fail(p, file, line, "size given twice");
            for (int v : s3)
                if (v < 1 || v > 256) return fail(p, file, line, "sizes must be 1 to 256");
            vox_init(p->model, s3[0], s3[1], s3[2]);
            // The pivot defaults to the centre, such as 2.5 for a size of 5, until a pivot command
            // replaces it.
            p->model->xpiv = s3[0] * 0.5f;
            p->model->ypiv = s3[1] * 0.5f;
            p->model->zpiv = s3[2] * 0.5f;
            p->sized = true;
        } else if (cmd == "pivot") {
            float v[3];
            if (w.size() != 4 || !parse_float(w[1], &v[0]) || !parse_float(w[2], &v[1]) ||
                !parse_float(w[3], &v[2]))
                return fail(p, file, line, "pivot needs three numbers");
            p->model->xpiv = v[0];
            p->model->ypiv = v[1];
            p->model->zpiv = v[2];
        } else if (cmd == "colour") {
            if (w.size() != 3 || !one_char(w[1]))
                return fail(p, file, line, "colour needs a character and RRGGBB or team");
            char c = w[1][0];
            // These characters already mean skip, clear and comment.
            if (c == '.' || c == '-' || c == '#')
                return fail(p, file, line, "'.', '-' and '#' cannot name colours");
            uint32_t value;
            if (w[2] == "team") {
                value = 0;
            } else {
                unsigned parsed = 0;
                auto r = std::from_chars(w[2].data(), w[2].data() + w[2].size(), parsed, 16);
                // The length test refuses short forms such as "FFF", which would parse without
                // error, and comes first so that the pointer at offset 6 is valid.
                if (w[2].size() != 6 || r.ec != std::errc() || r.ptr != w[2].data() + 6)
                    return fail(p, file, line, "colours are six hex digits RRGGBB");
                // Pure black is what the game recolours in team colours; say
                // so explicitly instead of getting it by accident.
                if (parsed == 0) return fail(p, file, line, "write 'team' for pure black");
                value = parsed;
            }
            unsigned char u = static_cast<unsigned char>(c);
            // A later definition of the same character replaces this one, but cells already
            // painted keep their colour because the grid stores values, not characters.
            p->palette.color[u] = value;
            p->palette.set[u] = true;
        } else if (cmd == "box" || cmd == "clear" || cmd == "recolour") {
            const bool needs_colour = cmd != "clear";
            if (w.size() != (needs_colour ? 8u : 7u) || (needs_colour && !one_char(w[7])))
                return fail(p, file, line, std::string(cmd) + ": x0 y0 z0 x1 y1 z1" +
                                               (needs_colour ? " colour" : ""));
            int b[6];
            if (!parse_box(p, file, line, w, b)) return false;
            // Clearing is a box painted with the clear character.
            char c = needs_colour ? w[7][0] : '-';
            for (int x = b[0]; x <= b[3]; x++)
                for (int y = b[1]; y <= b[4]; y++)
                    for (int z = b[2]; z <= b[5]; z++) {
                        // Empty cells are passed over, so recolour adds no voxels.
                        if (cmd == "recolour" && !solid(*p->model, x, y, z)) continue;
                        if (!paint_cell(p, file, line, x, y, z, c)) return false;
                    }
        } else if (cmd == "ellipsoid") {
            float v[6];
            if (w.size() != 8 || !one_char(w[7]))
                return fail(p, file, line, "ellipsoid: cx cy cz rx ry rz colour");
            for (int i = 0; i < 6; i++)
                if (!parse_float(w[1 + i], &v[i])) return fail(p, file, line, "bad number");
            // The radii are divisors below.
            if (v[3] <= 0 || v[4] <= 0 || v[5] <= 0)
                return fail(p, file, line, "radii must be positive");
            const VoxModel& m = *p->model;
            for (int x = 0; x < m.xsiz; x++)
                for (int y = 0; y < m.ysiz; y++)
                    for (int z = 0; z < m.zsiz; z++) {
                        // Cell centres are tested, hence the half. With centre 2 and radius 2,
                        // cells 0 to 3 lie within 0.75 and cell 4 gives 1.25, so the shape is four
                        // cells wide. Parts beyond the grid are cut off without an error.
                        float dx = (x + 0.5f - v[0]) / v[3];
                        float dy = (y + 0.5f - v[1]) / v[4];
                        float dz = (z + 0.5f - v[2]) / v[5];
                        if (dx * dx + dy * dy + dz * dz > 1.0f) continue;
                        if (!paint_cell(p, file, line, x, y, z, w[7][0])) return false;
                    }
        } else if (cmd == "cylinder") {
            // cylinder <axis> <a> <b> <radius> <from> <to> <colour>: a circle
            // centred on (a, b) in the other two axes, in x-y-z order.
            int axis;
            bool flip;
            float a, b, r;
            int from, to;
            if (w.size() != 8 || !parse_axis(w[1], &axis, &flip) || flip || !parse_float(w[2], &a) ||
                !parse_float(w[3], &b) || !parse_float(w[4], &r) || !parse_int(w[5], &from) ||
                !parse_int(w[6], &to) || !one_char(w[7]) || r <= 0)
                return fail(p, file, line, "cylinder: x|y|z a b radius from to colour");
            if (from > to) std::swap(from, to);
            const VoxModel& m = *p->model;
            const int size[3] = {m.xsiz, m.ysiz, m.zsiz};
            // Picks the two remaining axes in order: y and z for x, x and z for y, x and y for z.
            const int ua = axis == 0 ? 1 : 0, ub = axis == 2 ? 1 : 2;
            // Only the length must fit; the circle is clipped by the loops over the grid.
            if (from < 0 || to >= size[axis])
                return fail(p, file, line, "cylinder reaches outside the model");
            for (int t = from; t <= to; t++)
                for (int i = 0; i < size[ua]; i++)
                    for (int j = 0; j < size[ub]; j++) {
                        float da = i + 0.5f - a, db = j + 0.5f - b;
                        if (da * da + db * db > r * r) continue;
                        int c3[3];
                        c3[axis] = t;
                        c3[ua] = i;
                        c3[ub] = j;
                        if (!paint_cell(p, file, line, c3[0], c3[1], c3[2], w[7][0])) return false;
                    }
        } else if (cmd == "mirror") {
            if (w.size() != 2 || w[1] != "x")
                return fail(p, file, line, "only 'mirror x' is supported");
            VoxModel* m = p->model;
            // The low half overwrites the high half, empty cells included. With a size of 5,
            // columns 0 and 1 go to 4 and 3 and the middle column 2 stays.
            for (int x = 0; x < m->xsiz / 2; x++)
                for (int y = 0; y < m->ysiz; y++)
                    for (int z = 0; z < m->zsiz; z++)
                        vox_set(m, m->xsiz - 1 - x, y, z, vox_get(*m, x, y, z));
        } else if (cmd == "side" || cmd == "front" || cmd == "top") {
            // A picture extruded through a range of the third axis:
            //   side  x0 x1 [y0 z0]: columns are y, rows z from the top down
            //   front y0 y1 [x0 z0]: columns are x, rows z from the top down
            //   top   z0 z1 [x0 y0]: columns are x, rows y from the back forward
            if (w.size() != 3 && w.size() != 5)
                return fail(p, file, line, std::string(cmd) + " needs a range and an optional origin");
            int r0, r1, o0 = 0, o1 = 0;
            if (!parse_int(w[1], &r0) || !parse_int(w[2], &r1) ||
                (w.size() == 5 && (!parse_int(w[3], &o0) || !parse_int(w[4], &o1))))
                return fail(p, file, line, "bad number");
            if (r0 > r1) std::swap(r0, r1);
            // Reading the rows advances line, so the command's own line is kept for messages.
            const int start_line = line;
            std::vector<std::string_view> rows;
            bool closed = false;
            while (next_line(&raw)) {
                std::vector<std::string_view> t = split_words(raw);
                // A line holding only the word "end" closes the picture, whatever blanks surround
                // it.
                if (t.size() == 1 && t[0] == "end") {
                    closed = true;
                    break;
                }
                // The raw line is kept, since leading blanks count as columns and '#' starts no
                // comment here. Blank lines count as rows too.
                rows.push_back(raw);
            }
            if (!closed) return fail(p, file, start_line, std::string(cmd) + " has no 'end'");
            // All rows are collected before painting because the height of the first one depends
            // on how many follow.
            const int n = static_cast<int>(rows.size());
            for (int ri = 0; ri < n; ri++) {
                const int row_line = start_line + 1 + ri;
                for (int ci = 0; ci < static_cast<int>(rows[ri].size()); ci++) {
                    char c = rows[ri][ci];
                    if (c == '.' || c == ' ') continue;
                    for (int k = r0; k <= r1; k++) {
                        int x, y, z;
                        if (cmd == "side") {
                            // The last row sits at the origin height: with three rows and o1 = 0
                            // the first lands at z = 2 and the last at z = 0.
                            x = k, y = o0 + ci, z = o1 + (n - 1 - ri);
                        } else if (cmd == "front") {
                            y = k, x = o0 + ci, z = o1 + (n - 1 - ri);
                        } else {
                            z = k, x = o0 + ci, y = o1 + ri;
                        }
                        if (!paint_cell(p, file, row_line, x, y, z, c)) return false;
                    }
                }
            }
        } else if (cmd == "insert") {
            if (!do_insert(p, file, line, w)) return false;
        } else {
            return fail(p, file, line, "unknown command '" + std::string(cmd) + "'");
        }
    }
    return true;
}

}  // namespace

// The output is reset before parsing and filled in place, so after a failure it may hold a partly
// drawn model. The error pointer may be null.
bool kvt_parse(std::string_view text, const std::string& file_label, const std::string& source_dir,
               VoxModel* out, std::string* error) {
    Parser p;
    p.source_dir = source_dir;
    p.model = out;
    p.palette.set.fill(false);
    *out = VoxModel();
    bool ok = parse_text(&p, text, file_label);
    // A source with only comments, colours or includes can parse without ever allocating a grid,
    // which is caught here.
    if (ok && !p.sized) ok = fail(&p, file_label, 1, "the source has no 'size'");
    if (!ok && error) *error = p.error;
    return ok;
}

bool kvt_load(const std::string& source_dir, const std::string& name, VoxModel* out,
              std::string* error) {
    std::string text;
    std::string path = source_dir + "/" + name + ".kvt";
    if (!kvt_read_file(path, &text)) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    return kvt_parse(text, name + ".kvt", source_dir, out, error);
}

// ---------------------------------------------------------------------------
// KV6 encoding

namespace {

void put_u32(std::vector<uint8_t>* b, uint32_t v) {
    // Shifting writes the low byte first whatever the host's byte order: 0x11223344 becomes 44 33
    // 22 11.
    for (int i = 0; i < 4; i++) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>* b, uint16_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
void put_f32(std::vector<uint8_t>* b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put_u32(b, v);
}
uint32_t get_u32(const uint8_t* p) {
    // The top byte is widened to unsigned first, because shifting it as an int could run into the
    // sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
float get_f32(const uint8_t* p) {
    uint32_t v = get_u32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

}  // namespace

// Voxel records are gathered before the header is written, since the header holds their count.
// Each record takes eight bytes: four of colour, two of z, one of faces and one of normal.
std::vector<uint8_t> kv6_encode(const VoxModel& m) {
    std::vector<uint8_t> voxels;
    std::vector<uint32_t> slice(m.xsiz, 0);
    std::vector<uint16_t> column(static_cast<size_t>(m.xsiz) * m.ysiz, 0);
    for (int x = 0; x < m.xsiz; x++)
        for (int y = 0; y < m.ysiz; y++)
            for (int fz = 0; fz < m.zsiz; fz++) {
                const int z = m.zsiz - 1 - fz;  // file z runs down from the top
                uint8_t faces = vox_visible_faces(m, x, y, z);
                if (faces == 0) continue;
                float out[3];
                vox_outward(m, x, y, z, out);
                // Up in the model is negative z in the file, and the normal table uses file axes.
                const float file_dir[3] = {out[0], out[1], -out[2]};
                put_u32(&voxels, vox_get(m, x, y, z) & 0xFFFFFFu);
                put_u16(&voxels, static_cast<uint16_t>(fz));
                voxels.push_back(faces);
                voxels.push_back(static_cast<uint8_t>(kv6_normal_index(file_dir)));
                slice[x]++;
                // The index x * ysiz + y matches the order in which voxels are written, and
                // kv6_decode relies on it to hand records to columns.
                column[static_cast<size_t>(x) * m.ysiz + y]++;
            }
    std::vector<uint8_t> b = {'K', 'v', 'x', 'l'};
    // The 32 bytes are the four-byte mark and seven four-byte fields.
    b.reserve(32 + voxels.size() + 4 * slice.size() + 2 * column.size());
    put_u32(&b, m.xsiz);
    put_u32(&b, m.ysiz);
    put_u32(&b, m.zsiz);
    put_f32(&b, m.xpiv);
    put_f32(&b, m.ypiv);
    // With a height of 10, a pivot 3 above the bottom is stored as 7 from the top.
    put_f32(&b, m.zsiz - m.zpiv);
    put_u32(&b, static_cast<uint32_t>(voxels.size() / 8));
    b.insert(b.end(), voxels.begin(), voxels.end());
    for (uint32_t s : slice) put_u32(&b, s);
    for (uint16_t c : column) put_u16(&b, c);
    return b;
}

bool kv6_decode(const uint8_t* data, size_t size, Kv6File* out, std::string* error) {
    auto bad = [&](const char* msg) {
        if (error) *error = msg;
        return false;
    };
    if (size < 32 || std::memcmp(data, "Kvxl", 4) != 0) return bad("not a KV6 file");
    // Filled locally and moved out at the end, so a rejected file leaves *out untouched.
    Kv6File f;
    f.xsiz = get_u32(data + 4);
    f.ysiz = get_u32(data + 8);
    f.zsiz = get_u32(data + 12);
    f.xpiv = get_f32(data + 16);
    f.ypiv = get_f32(data + 20);
    f.zpiv_top = get_f32(data + 24);
    const uint32_t n = get_u32(data + 28);
    if (f.xsiz == 0 || f.ysiz == 0 || f.zsiz == 0 || f.xsiz > 1024 || f.ysiz > 1024 ||
        f.zsiz > 1024)
        return bad("implausible model size");
    const size_t need = 32 + 8ull * n + 4ull * f.xsiz + 2ull * f.xsiz * f.ysiz;
    // Must pass before the count tables are read. Extra bytes after them are accepted.
    if (need > size) return bad("file shorter than its counts");
    const uint8_t* slices = data + 32 + 8ull * n;
    const uint8_t* columns = slices + 4ull * f.xsiz;
    // Runs on across all columns, because records carry no x or y and get them from the column
    // they fall in.
    size_t k = 0;
    for (uint32_t x = 0; x < f.xsiz; x++) {
        uint32_t in_slice = 0;
        for (uint32_t y = 0; y < f.ysiz; y++) {
            uint16_t c = get_u16(columns + 2ull * (x * f.ysiz + y));
            in_slice += c;
            for (uint16_t i = 0; i < c; i++, k++) {
                // Stops column counts that add up to too much from reading count tables as voxels.
                if (k >= n) return bad("column counts exceed the voxel count");
                const uint8_t* v = data + 32 + 8 * k;
                uint16_t fz = get_u16(v + 4);
                // Also keeps the height below from going under zero: with zsiz 10, a file z of 0
                // becomes 9 and 9 becomes 0.
                if (fz >= f.zsiz) return bad("voxel z outside the model");
                Kv6Voxel vox;
                vox.x = static_cast<uint16_t>(x);
                vox.y = static_cast<uint16_t>(y);
                vox.z = static_cast<uint16_t>(f.zsiz - fz - 1);
                vox.color = get_u32(v) & 0xFFFFFFu;
                vox.faces = v[6];
                vox.normal = v[7];
                f.voxels.push_back(vox);
            }
        }
        if (get_u32(slices + 4ull * x) != in_slice) return bad("slice count disagrees");
    }
    // Records left over here would belong to no column.
    if (k != n) return bad("column counts fall short of the voxel count");
    *out = std::move(f);
    return true;
}

bool kvt_read_file(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool kvt_write_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The file is closed even after a short write, and a failing close counts as failure because
    // buffered data may only be written then.
    return std::fclose(f) == 0 && ok;
}
