/*
 * Interprets a line-based drawing script and paints the result on a canvas. The text is split into
 * lines; run_range strips comments, cuts a line at semicolons and passes each piece to command,
 * which checks the arguments and calls the canvas functions. One Runner holds the shared state, in
 * which the current Frame maps local coordinates to pixels and limits where drawing lands. Macros
 * are kept as line ranges and replayed through run_range under a changed Frame. An error is
 * recorded with its line, and the false result passes up through the callers and ends the run.
 */
#include "script.h"

#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include "flags.h"

namespace {

constexpr int MAX_SIZE = 4096;
constexpr int MAX_DEPTH = 16;

// Placement of everything drawn: local coordinates map to ox + x * sc.
struct Frame {
    float ox = 0, oy = 0, sc = 1;
    Rect clip;  // where drawing may land
    Rect outer; // what "clip" and "unclip" may not exceed
    Blend blend = Blend::over;
    bool flat = false; // grids ignore "bevel" (a macro called "flat", e.g. for a shadow)
};

// State of one script run. Colours, palette and macros are shared by the whole script, while Frame
// is saved and restored around macro calls.
struct Runner {
    std::vector<std::string> lines;
    Canvas *canvas = nullptr;
    bool sized = false;
    std::map<std::string, Colour> colours;
    Colour palette[128];
    // Needed beside palette because an entry may be set to a transparent colour, which looks the
    // same as one that was not set.
    bool has_palette[128] = {};
    // Indices into lines, the first included and the last not. The body is read again on each
    // call, so it sees the colours and palette in force at that time.
    std::map<std::string, std::pair<size_t, size_t>> macros; // body line range
    Frame f;
    // Above zero while a macro body runs; it limits nesting and bars the flag command there.
    int depth = 0;
    std::vector<bool> flag_done = std::vector<bool>(FLAG_COUNT, false);
    bool unknown_done = false;
    bool any_flag = false;
    ScriptError *err = nullptr;
    // Counted from 1; 0 marks an error that concerns the script as a whole.
    int line = 0;

    // Returns false so that a caller can report and leave in one statement.
    bool fail(const std::string &msg)
    {
        err->line = line;
        err->message = msg;
        return false;
    }
};

std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Empty pieces are kept: "a;;b" gives three. For the script text this means an index in lines plus
// 1 is the line number.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t pos = s.find(sep, start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            break;
        start = pos + 1;
    }
    return out;
}

// Runs of blanks separate tokens, so no token is empty and reading its first character is valid.
std::vector<std::string> tokens(const std::string &s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            i++;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t')
            j++;
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

bool parse_number(const std::string &tok, float *out)
{
    const char *end = tok.data() + tok.size();
    auto res = std::from_chars(tok.data(), end, *out);
    // The whole token must be used up, so "12px" fails. The finite check is needed because
    // from_chars accepts "inf" and "nan".
    return res.ec == std::errc() && res.ptr == end && std::isfinite(*out);
}

bool parse_hex(const std::string &tok, Colour *out)
{
    if (tok.size() != 6 && tok.size() != 8)
        return false;
    // Alpha starts at 255, so six digits give an opaque colour: ff8000 becomes 255, 128, 0, 255.
    unsigned v[4] = {0, 0, 0, 255};
    for (size_t k = 0; k < tok.size() / 2; k++) {
        auto res = std::from_chars(tok.data() + 2 * k, tok.data() + 2 * k + 2, v[k], 16);
        // Checking the end pointer makes sure both characters of the pair were digits; a pair such
        // as "1g" would otherwise pass as 1.
        if (res.ec != std::errc() || res.ptr != tok.data() + 2 * k + 2)
            return false;
    }
    *out = {v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f};
    return true;
}

bool valid_name(const std::string &s)
{
    if (s.empty() || !std::isalpha((unsigned char)s[0]))
        return false;
    for (char ch : s)
        if (!std::isalnum((unsigned char)ch) && ch != '_')
            return false;
    return true;
}

Rect intersect(Rect a, Rect b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Reads the arguments of one command by token index, where 0 is the command name. The index is not
// checked here, so the argument count has to be verified first.
struct Args {
    Runner *r;
    const std::vector<std::string> &t;

    bool num(size_t i, float *v)
    {
        if (!parse_number(t[i], v))
            return r->fail("'" + t[i] + "' is not a number");
        return true;
    }
    bool positive(size_t i, float *v)
    {
        if (!num(i, v))
            return false;
        if (*v <= 0)
            return r->fail("'" + t[i] + "' must be greater than 0");
        return true;
    }
    bool colour(size_t i, Colour *c)
    {
        // Names are tried before hex digits. The two cannot clash, because the colour command
        // refuses names that read as hex.
        auto it = r->colours.find(t[i]);
        if (it != r->colours.end()) {
            *c = it->second;
            return true;
        }
        if (parse_hex(t[i], c))
            return true;
        return r->fail("'" + t[i] + "' is neither a colour name nor RRGGBB[AA]");
    }
    // Local point to pixel space.
    float x(float v) const { return r->f.ox + v * r->f.sc; }
    float y(float v) const { return r->f.oy + v * r->f.sc; }
    // Lengths are scaled but not shifted, unlike positions.
    float len(float v) const { return v * r->f.sc; }
};

void paint(Runner *r, const Shape &s, Colour c)
{
    canvas_paint(r->canvas, s, c, r->f.blend, r->f.clip);
}

// Takes at most eight values, the size of p; slots without a value stay 0.
Shape make(ShapeKind kind, std::initializer_list<float> p)
{
    Shape s;
    s.kind = kind;
    int i = 0;
    for (float v : p)
        s.p[i++] = v;
    return s;
}

// Declared ahead because a call command runs a macro body through it, while it runs each command
// in turn.
bool run_range(Runner *r, size_t begin, size_t end);

// Paints grid rows (already checked) at pixel position (x, y) with cell size s.
bool paint_grid(Runner *r, const std::vector<std::pair<int, std::string>> &rows, float x, float y,
                float s, bool bevel)
{
    // The bevel is an eighth of the cell but at least one pixel: 2 for a cell of 16, 1 for a cell
    // of 4.
    float e = std::max(1.0f, s / 8);
    for (size_t j = 0; j < rows.size(); j++) {
        const std::string &row = rows[j].second;
        for (size_t i = 0; i < row.size(); i++) {
            unsigned char ch = (unsigned char)row[i];
            if (ch == '.')
                continue;
            // The range test comes first because the palette tables have 128 entries.
            if (ch >= 128 || !r->has_palette[ch]) {
                // Points the error at the row with the character instead of the line of the grid
                // command.
                r->line = rows[j].first;
                return r->fail(std::string("grid character '") + (char)ch +
                               "' has no palette entry");
            }
            Colour c = r->palette[ch];
            float cx = x + i * s, cy = y + j * s;
            if (!bevel || r->f.flat) {
                paint(r, make(ShapeKind::rect, {cx, cy, s, s}), c);
                continue;
            }
            // Light top and left edges, dark bottom and right ones; the five
            // parts do not overlap, so translucent colours stay even.
            Colour white{1, 1, 1, c.a}, black{0, 0, 0, c.a};
            // White and black carry the cell's own alpha, so mixing changes the colour but not the
            // opacity.
            paint(r, make(ShapeKind::rect, {cx, cy, s, e}), colour_mix(c, white, 0.35f));
            paint(r, make(ShapeKind::rect, {cx, cy + s - e, s, e}), colour_mix(c, black, 0.35f));
            paint(r, make(ShapeKind::rect, {cx, cy + e, e, s - 2 * e}), colour_mix(c, white, 0.2f));
            paint(r, make(ShapeKind::rect, {cx + s - e, cy + e, e, s - 2 * e}),
                  colour_mix(c, black, 0.2f));
            paint(r, make(ShapeKind::rect, {cx + e, cy + e, s - 2 * e, s - 2 * e}), c);
        }
    }
    return true;
}

// A script that draws one flag must draw them all, including the cell for unknown codes; scripts
// without flags pass at once.
bool check_flags(Runner *r)
{
    if (!r->any_flag)
        return true;
    r->line = 0;
    std::string missing;
    int count = 0;
    for (int i = 0; i < FLAG_COUNT; i++) {
        if (r->flag_done[i])
            continue;
        // At most eight codes are named, while the count goes on. Ten missing ones give eight
        // names followed by dots.
        if (count < 8)
            missing += std::string(count ? " " : "") + flag_codes[i];
        count++;
    }
    if (!r->unknown_done) {
        if (count < 8)
            missing += std::string(count ? " " : "") + "?";
        count++;
    }
    if (count)
        return r->fail("no flag drawn for " + std::to_string(count) + " code(s): " + missing +
                       (count > 8 ? " ..." : ""));
    return true;
}

// One command; rows are the lines after it (for grid). *consumed tells how many
// of those lines belonged to it.
bool command(Runner *r, const std::vector<std::string> &t, size_t next, size_t end,
             size_t *consumed)
{
    const std::string &name = t[0];
    // Arguments are t[1] to t[n], as the command name is not counted.
    size_t n = t.size() - 1;
    Args a{r, t};
    // Has to succeed before arguments are read by index, since a missing one would lie past the
    // end of t.
    auto want = [&](size_t lo, size_t hi) {
        if (n < lo || n > hi) {
            std::string count = lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " +
                                                                    std::to_string(hi);
            return r->fail("'" + name + "' takes " + count + " argument(s), got " +
                           std::to_string(n));
        }
        return true;
    };
    if (name == "size") {
        if (!want(2, 2))
            return false;
        if (r->sized)
            return r->fail("size given twice");
        float w, h;
        if (!a.num(1, &w) || !a.num(2, &h))
            return false;
        // Whole numbers in this range convert to int exactly, and the upper limit bounds the
        // memory a script can ask for.
        if (w != std::floor(w) || h != std::floor(h) || w < 1 || h < 1 || w > MAX_SIZE ||
            h > MAX_SIZE)
            return r->fail("size must be whole numbers from 1 to " + std::to_string(MAX_SIZE));
        canvas_init(r->canvas, (int)w, (int)h);
        r->sized = true;
        r->f = Frame{};
        // Clip and outer both start as the full canvas, so unclip at the top level returns to it.
        r->f.clip = r->f.outer = {0, 0, w, h};
        return true;
    }
    if (name == "colour") {
        if (!want(2, 2))
            return false;
        Colour c;
        // A name such as "facade" consists of six hex digits and would be ambiguous as a colour
        // argument, so it is refused.
        if (!valid_name(t[1]) || parse_hex(t[1], &c))
            return r->fail("'" + t[1] + "' is not a usable colour name");
        if (!a.colour(2, &c))
            return false;
        // Stores the resolved value: a colour defined from another name does not follow later
        // changes of that name. Defining a name again replaces it.
        r->colours[t[1]] = c;
        return true;
    }
    if (name == "palette") {
        if (!want(2, 2))
            return false;
        unsigned char ch = (unsigned char)t[1][0];
        // The dot stands for an empty grid cell, while # and ; have a meaning of their own in
        // command lines.
        if (t[1].size() != 1 || ch < 33 || ch > 126 || ch == '.' || ch == '#' || ch == ';')
            return r->fail("palette key must be one printable character other than . # ;");
        Colour c;
        if (!a.colour(2, &c))
            return false;
        r->palette[ch] = c;
        r->has_palette[ch] = true;
        return true;
    }
    if (name == "define") {
        if (!want(1, 1))
            return false;
        if (!valid_name(t[1]))
            return r->fail("'" + t[1] + "' is not a usable macro name");
        size_t i = next;
        // The body is only skipped here, so mistakes in it come to light when the macro is called.
        // The closing word must stand alone on its line.
        while (i < end && trim(r->lines[i]) != "enddef") {
            if (tokens(trim(r->lines[i])).size() && tokens(trim(r->lines[i]))[0] == "define") {
                r->line = (int)i + 1;
                return r->fail("define inside define");
            }
            i++;
        }
        if (i >= end)
            return r->fail("define without enddef");
        // With the body at indices 5 to 7 and enddef at 8, the range is {5, 8} and 8 + 1 - 5 = 4
        // lines are consumed.
        r->macros[t[1]] = {next, i};
        *consumed = i + 1 - next;
        return true;
    }
    // Commands handled above this point may come before size; those below draw or change the frame
    // and need a canvas.
    if (!r->sized)
        return r->fail("'" + name + "' before size");

    Colour c;
    float v[8] = {};
    // The mode is part of the frame, so a change made inside a macro ends with the call.
    if (name == "blend") {
        if (!want(1, 1))
            return false;
        if (t[1] == "over")
            r->f.blend = Blend::over;
        else if (t[1] == "set")
            r->f.blend = Blend::set;
        else
            return r->fail("blend is 'over' or 'set'");
        return true;
    }
    if (name == "fill") {
        if (!want(1, 1) || !a.colour(1, &c))
            return false;
        // The clip is already in pixels, so it goes to the shape without passing through the local
        // mapping.
        Rect k = r->f.clip;
        paint(r, make(ShapeKind::rect, {k.x0, k.y0, k.x1 - k.x0, k.y1 - k.y0}), c);
        return true;
    }
    // Shapes whose arguments are numbers followed by one colour.
    struct Simple {
        const char *name;
        int count;
    };
    // The number beside each name counts the values before the colour. None exceeds six, which
    // fits both v and Shape::p.
    static const Simple simple[] = {{"rect", 4}, {"rrect", 5},    {"frame", 6}, {"disc", 3},
                                    {"ellipse", 4}, {"ring", 4},  {"arc", 6},   {"line", 5},
                                    {"crescent", 6}, {"cross", 3}};
    for (const Simple &s : simple) {
        if (name != s.name)
            continue;
        if (!want(s.count + 1, s.count + 1))
            return false;
        for (int i = 0; i < s.count; i++)
            if (!a.num(i + 1, &v[i]))
                return false;
        if (!a.colour(s.count + 1, &c))
            return false;
        Shape sh;
        if (name == "rect" || name == "rrect" || name == "frame") {
            if (v[2] <= 0 || v[3] <= 0)
                return r->fail("width and height must be greater than 0");
            ShapeKind k = name == "rect" ? ShapeKind::rect
                          : name == "rrect" ? ShapeKind::rrect : ShapeKind::frame;
            // The three kinds share one parameter layout. Values a kind does not take are still 0
            // from the initialisation of v.
            sh = make(k, {a.x(v[0]), a.y(v[1]), a.len(v[2]), a.len(v[3]), a.len(v[4]), a.len(v[5])});
        } else if (name == "disc") {
            sh = make(ShapeKind::disc, {a.x(v[0]), a.y(v[1]), a.len(v[2])});
        } else if (name == "ellipse") {
            if (v[2] <= 0 || v[3] <= 0)
                return r->fail("radii must be greater than 0");
            sh = make(ShapeKind::ellipse, {a.x(v[0]), a.y(v[1]), a.len(v[2]), a.len(v[3])});
        } else if (name == "ring") {
            sh = make(ShapeKind::ring, {a.x(v[0]), a.y(v[1]), a.len(v[2]), a.len(v[3])});
        } else if (name == "arc") {
            // Containment compares with the sweep p[5] - p[4], so a negative sweep would match
            // nothing. Angles are passed on unscaled.
            if (v[5] < v[4])
                return r->fail("arc must end at a larger angle than it starts");
            sh = make(ShapeKind::arc, {a.x(v[0]), a.y(v[1]), a.len(v[2]), a.len(v[3]), v[4], v[5]});
        } else if (name == "line") {
            sh = make(ShapeKind::line, {a.x(v[0]), a.y(v[1]), a.x(v[2]), a.y(v[3]), a.len(v[4])});
        } else if (name == "crescent") {
            // The second centre is given as an offset from the first, so it is added before
            // mapping to pixels.
            sh = make(ShapeKind::crescent, {a.x(v[0]), a.y(v[1]), a.len(v[2]), a.x(v[0] + v[3]),
                                            a.y(v[1] + v[4]), a.len(v[5])});
        } else { // cross: one bar each way through (x, y) across the clip area
            Rect k = r->f.clip;
            // Only the bar width and centre follow the frame's scale; the bar's length comes from
            // the clip. Width 4 at scale 2 gives a half width of 4 pixels.
            float half = a.len(v[2]) / 2;
            paint(r, make(ShapeKind::rect, {k.x0, a.y(v[1]) - half, k.x1 - k.x0, 2 * half}), c);
            sh = make(ShapeKind::rect, {a.x(v[0]) - half, k.y0, 2 * half, k.y1 - k.y0});
        }
        paint(r, sh, c);
        return true;
    }
    if (name == "poly") {
        // One colour plus two numbers per point makes the count odd, and three points make it 7.
        if (n < 7 || n % 2 == 0)
            return r->fail("poly takes a colour and at least 3 x y points");
        if (!a.colour(1, &c))
            return false;
        Shape sh;
        sh.kind = ShapeKind::poly;
        for (size_t i = 2; i <= n; i += 2) {
            if (!a.num(i, &v[0]) || !a.num(i + 1, &v[1]))
                return false;
            sh.pts.push_back(a.x(v[0]));
            sh.pts.push_back(a.y(v[1]));
        }
        paint(r, sh, c);
        return true;
    }
    if (name == "star" || name == "circlestars") {
        bool ring = name == "circlestars";
        // star CX CY R C [N [INNER]] | circlestars CX CY R N SIZE C [A0 A1]
        if (!(ring ? want(6, 8) : want(4, 6)))
            return false;
        if (ring && n == 7)
            return r->fail("circlestars takes both angles or neither");
        // Position of the colour. The arguments before it are the required numbers, those after it
        // are optional.
        size_t ci = ring ? 6 : 4;
        for (size_t i = 1; i < ci; i++)
            if (!a.num(i, &v[i - 1]))
                return false;
        if (!a.colour(ci, &c))
            return false;
        float points = 5, inner = 0.382f;
        if (!ring && n >= 5 && !a.num(5, &points))
            return false;
        if (!ring && n == 6 && !a.num(6, &inner))
            return false;
        // For circlestars the value is still the default 5, which passes.
        if (points < 3 || points > 64 || points != std::floor(points))
            return r->fail("a star has 3 to 64 points");
        if (!ring) {
            paint(r, shape_star(a.x(v[0]), a.y(v[1]), a.len(v[2]), (int)points, inner), c);
            return true;
        }
        int count = (int)v[3];
        if (v[3] != count || count < 1 || count > 64)
            return r->fail("circlestars needs 1 to 64 stars");
        // The default sweep stops one step short of a full turn so that the last star does not
        // land on the first: 12 stars end at 330 and stand 30 degrees apart.
        float a0 = 0, a1 = 360.0f * (count - 1) / count;
        if (n == 8 && (!a.num(7, &a0) || !a.num(8, &a1)))
            return false;
        for (int i = 0; i < count; i++) {
            // Given angles include both ends: four stars from 0 to 90 stand at 0, 30, 60 and 90. A
            // single star uses the start angle, which avoids dividing by count - 1 = 0.
            float ang = (count > 1 ? a0 + (a1 - a0) * i / (count - 1) : a0) * 3.14159265f / 180;
            // Sine for x and minus cosine for y puts 0 at the top and turns clockwise. The points
            // are local and are mapped to pixels afterwards.
            float sx = v[0] + v[2] * std::sin(ang), sy = v[1] - v[2] * std::cos(ang);
            paint(r, shape_star(a.x(sx), a.y(sy), a.len(v[4]), 5, 0.382f), c);
        }
        return true;
    }
    if (name == "hstripes" || name == "vstripes") {
        if (n < 1)
            return r->fail(name + " needs at least one colour");
        // Each stripe runs on to the far edge and the next one covers the rest,
        // so pixels on a boundary end up opaque rather than partly see-through.
        Rect k = r->f.clip;
        for (size_t i = 0; i < n; i++) {
            if (!a.colour(i + 1, &c))
                return false;
            if (name == "hstripes") {
                // Three colours on a clip 12 pixels high start at 0, 4 and 8, with heights 12, 8
                // and 4.
                float y = k.y0 + (k.y1 - k.y0) * i / n;
                paint(r, make(ShapeKind::rect, {k.x0, y, k.x1 - k.x0, k.y1 - y}), c);
            } else {
                float x = k.x0 + (k.x1 - k.x0) * i / n;
                paint(r, make(ShapeKind::rect, {x, k.y0, k.x1 - x, k.y1 - k.y0}), c);
            }
        }
        return true;
    }
    if (name == "vgradient" || name == "hgradient") {
        if (!want(6, 6))
            return false;
        Colour c1;
        for (int i = 0; i < 4; i++)
            if (!a.num(i + 1, &v[i]))
                return false;
        if (!a.colour(5, &c) || !a.colour(6, &c1))
            return false;
        Rect box{a.x(v[0]), a.y(v[1]), a.x(v[0] + v[2]), a.y(v[1] + v[3])};
        canvas_gradient(r->canvas, box, c, c1, name == "vgradient", r->f.blend, r->f.clip);
        return true;
    }
    if (name == "radial") {
        if (!want(6, 6))
            return false;
        Colour c1;
        for (int i = 0; i < 4; i++)
            if (!a.num(i + 1, &v[i]))
                return false;
        if (!a.colour(5, &c) || !a.colour(6, &c1))
            return false;
        // Centre and radii follow the frame, but the whole clip area is painted, with the second
        // colour beyond the outer radius.
        canvas_radial(r->canvas, a.x(v[0]), a.y(v[1]), a.len(v[2]), a.len(v[3]), c, c1,
                      r->f.blend, r->f.clip);
        return true;
    }
    if (name == "noise") {
        if (!want(6, 6))
            return false;
        for (int i = 0; i < 6; i++)
            if (!a.num(i + 1, &v[i]))
                return false;
        Rect box{a.x(v[0]), a.y(v[1]), a.x(v[0] + v[2]), a.y(v[1] + v[3])};
        // Amount and seed are not scaled. The pattern follows canvas pixels, so the same macro
        // called at another place gets different grain.
        canvas_noise(r->canvas, box, v[4], (uint32_t)v[5], r->f.clip);
        return true;
    }
    if (name == "outline") {
        if (!want(2, 2) || !a.positive(1, &v[0]) || !a.colour(2, &c))
            return false;
        if (v[0] > 16)
            return r->fail("outline radius above 16");
        // Works on the whole canvas and ignores the clip, so drawing done earlier elsewhere gets
        // the band too.
        canvas_outline(r->canvas, a.len(v[0]), c);
        return true;
    }
    if (name == "clip") {
        if (!want(4, 4))
            return false;
        for (int i = 0; i < 4; i++)
            if (!a.num(i + 1, &v[i]))
                return false;
        // Intersects with outer and not with the current clip, so a new clip replaces the last
        // one: "clip 0 0 10 10" followed by "clip 5 5 20 20" leaves 5 to 25 each way if outer is
        // that large.
        r->f.clip = intersect(r->f.outer, {a.x(v[0]), a.y(v[1]), a.x(v[0] + v[2]), a.y(v[1] + v[3])});
        return true;
    }
    if (name == "unclip") {
        if (!want(0, 0))
            return false;
        r->f.clip = r->f.outer;
        return true;
    }
    if (name == "grid") {
        if (!want(3, 4))
            return false;
        if (!a.num(1, &v[0]) || !a.num(2, &v[1]) || !a.positive(3, &v[2]))
            return false;
        bool bevel = false;
        if (n == 4) {
            if (t[4] != "bevel")
                return r->fail("grid option must be 'bevel'");
            bevel = true;
        }
        std::vector<std::pair<int, std::string>> rows;
        size_t i = next;
        for (; i < end; i++) {
            // Rows come straight from the stored lines, without the comment and semicolon handling
            // of run_range, so blanks inside a row count as characters.
            std::string row = trim(r->lines[i]);
            if (row == "end")
                break;
            // All rows must be as long as the first. The error names the row's own line.
            if (!rows.empty() && row.size() != rows[0].second.size()) {
                r->line = (int)i + 1;
                return r->fail("grid row has " + std::to_string(row.size()) + " characters, the first had " +
                               std::to_string(rows[0].second.size()));
            }
            if (row.empty()) {
                r->line = (int)i + 1;
                return r->fail("empty grid row");
            }
            rows.push_back({(int)i + 1, row});
        }
        if (i >= end)
            return r->fail("grid without end");
        if (rows.empty())
            return r->fail("grid without rows");
        *consumed = i + 1 - next;
        // Rows are counted as consumed before painting, so run_range resumes after the closing
        // "end".
        return paint_grid(r, rows, a.x(v[0]), a.y(v[1]), a.len(v[2]), bevel);
    }
    if (name == "call") {
        if (!want(4, 5))
            return false;
        if (n == 5 && t[5] != "flat")
            return r->fail("call option must be 'flat'");
        auto it = r->macros.find(t[1]);
        if (it == r->macros.end())
            return r->fail("no macro named '" + t[1] + "'");
        if (!a.num(2, &v[0]) || !a.num(3, &v[1]) || !a.positive(4, &v[2]))
            return false;
        // Names are looked up at call time, so a macro can call itself; this limit ends such a
        // recursion.
        if (r->depth >= MAX_DEPTH)
            return r->fail("macros nested deeper than " + std::to_string(MAX_DEPTH));
        // Restoring this copy undoes whatever the body does to position, scale, clip and blend
        // mode.
        Frame saved = r->f;
        r->f.ox = a.x(v[0]);
        r->f.oy = a.y(v[1]);
        // The origin is mapped with the caller's scale, so the scale must change last. In a frame
        // with ox = 10 and sc = 2, calling at x = 5 with scale 3 gives ox = 20 and sc = 6.
        r->f.sc = saved.sc * v[2];
        // The caller's clip becomes the outer limit, so clip and unclip inside the macro cannot
        // reach beyond it.
        r->f.outer = saved.clip;
        // Once set, flat carries down to all calls nested inside.
        r->f.flat = saved.flat || n == 5;
        r->depth++;
        int line = r->line;
        bool ok = run_range(r, it->second.first, it->second.second);
        r->depth--;
        r->f = saved;
        // On failure the line is left pointing into the macro body, where the error occurred, not
        // at the call.
        if (ok)
            r->line = line;
        return ok;
    }
    if (name == "flag") {
        if (!want(1, 1))
            return false;
        // The command works by replacing the frame for the lines that follow, and the end of a
        // macro call would undo that.
        if (r->depth)
            return r->fail("flag inside a macro");
        if (r->canvas->width != FLAG_ATLAS_SIZE || r->canvas->height != FLAG_ATLAS_SIZE)
            return r->fail("flag needs a " + std::to_string(FLAG_ATLAS_SIZE) + " x " +
                           std::to_string(FLAG_ATLAS_SIZE) + " canvas");
        // The "?" flag keeps index -1, for which flag_cell returns the cell of unknown codes.
        int index = -1;
        if (t[1] != "?") {
            index = flag_index(t[1]);
            if (index < 0)
                return r->fail("'" + t[1] + "' is not in the country code table");
            if (r->flag_done[index])
                return r->fail("flag " + t[1] + " drawn twice");
            r->flag_done[index] = true;
        } else {
            if (r->unknown_done)
                return r->fail("unknown flag drawn twice");
            r->unknown_done = true;
        }
        r->any_flag = true;
        int x, y;
        flag_cell(index, &x, &y);
        Blend blend = r->f.blend;
        // Later commands draw in the flag's own coordinates, 0..18 by 0..12, clipped to its cell
        // until another flag is chosen. Only the blend mode carries over from the previous frame.
        r->f = Frame{};
        r->f.ox = (float)x;
        r->f.oy = (float)y;
        r->f.clip = r->f.outer = {(float)x, (float)y, (float)(x + FLAG_WIDTH), (float)(y + FLAG_HEIGHT)};
        r->f.blend = blend;
        return true;
    }
    return r->fail("unknown command '" + name + "'");
}

// Runs the lines from begin up to but not including end, for both the whole script and a macro
// body. The end is passed on so that a block cannot read past the range.
bool run_range(Runner *r, size_t begin, size_t end)
{
    for (size_t i = begin; i < end; i++) {
        r->line = (int)i + 1;
        std::string text = r->lines[i];
        size_t hash = text.find('#');
        if (hash != std::string::npos)
            text.resize(hash);
        std::vector<std::string> cmds = split(text, ';');
        size_t consumed = 0;
        for (size_t k = 0; k < cmds.size(); k++) {
            std::vector<std::string> t = tokens(cmds[k]);
            if (t.empty())
                continue;
            // The lines below belong to the block as its body, so a further command on the same
            // line would be out of order.
            if (consumed)
                return r->fail("nothing may follow '" + t[0] + "' on a line after a block command");
            // A closing word is consumed along with its block, so one that turns up here has no
            // opening.
            if (t[0] == "end" || t[0] == "enddef")
                return r->fail("'" + t[0] + "' without a block to close");
            if (!command(r, t, i + 1, end, &consumed))
                return false;
            r->line = (int)i + 1;
        }
        // Jumps over the block: a define at index 4 with 4 lines consumed moves i to 8, and the
        // loop goes on at 9.
        i += consumed;
    }
    return true;
}

} // namespace

// The error is filled in only on failure, and by then the canvas may hold part of the drawing.
bool script_run(const std::string &text, Canvas *out, ScriptError *err)
{
    Runner r;
    r.lines = split(text, '\n');
    r.canvas = out;
    r.err = err;
    r.colours["transparent"] = Colour{};
    if (!run_range(&r, 0, r.lines.size()))
        return false;
    // Reached by an empty script or one that only defines colours, palette entries or macros.
    if (!r.sized) {
        r.line = 0;
        return r.fail("no size given");
    }
    // Must come last, since only a finished script shows which flags were left out.
    return check_flags(&r);
}
