// Recipe parser. Voice keys:
//   at=S dur=S gain=G            start, length (required), level
//   freq=F[:F2] glide=S          pitch (required for tones), sweep end, fall time
//   attack=S hold=S decay=S release=S   envelope (decay: exponential time constant)
//   lp=F[:F2] hp=F[:F2] bp=F[:F2] q=Q   filters, cut-offs may sweep
//   drive=D                      soft saturation
//   am=RATE:DEPTH vib=RATE:DEPTH tremolo, vibrato (depth as a fraction of pitch)
//   pan=P duty=D seed=N          stereo place, square duty, noise seed
//   repeat=N:INTERVAL jitter=J   copies in a row, with random spread of time and level
#include <charconv>
#include <cmath>
#include <set>

#include "synth.h"

namespace {

// Caps the voice times, the length header and the total duration, which in turn bounds the buffer
// the renderer allocates. Two error messages spell out "10 seconds" as text, so they must change
// along with it.
constexpr float MAX_SECONDS = 10;

// Carries the error target and the current line number through the parsing functions. err belongs
// to the caller and must not be null, since fail writes through it unchecked.
struct Parser {
    RecipeError *err;
    int line = 0;
    // Always returns false, so a check can report and leave in one statement. The reported line is
    // whatever the field holds at that moment, so it must be set beforehand.
    bool fail(const std::string &msg)
    {
        err->line = line;
        err->message = msg;
        return false;
    }
};

// Accepts a string only when the whole of it is one finite number. "1.5x" fails because parsing
// stops before the end, "1e99" because it overflows a float, and "inf" or "nan" at the finite
// test. from_chars ignores the locale and takes no leading plus sign or space.
bool number(const std::string &s, float *v)
{
    const char *end = s.data() + s.size();
    auto res = std::from_chars(s.data(), end, *v);
    return !s.empty() && res.ec == std::errc() && res.ptr == end && std::isfinite(*v);
}

// Splits on runs of spaces, tabs and carriage returns, so text with CRLF line ends parses the
// same. A blank line gives an empty vector.
std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r'))
            i++;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r')
            j++;
        // j equals i only when trailing blanks ran to the end of the string; the test keeps an
        // empty word out.
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// "A" or "A:B", each within [lo, hi].
bool pair_value(Parser *p, const std::string &key, const std::string &v, float lo, float hi,
                Sweep *out, bool allow_pair = true)
{
    size_t colon = v.find(':');
    std::string a = v.substr(0, colon);
    // Without a colon both ends get the same value, so "800" becomes a sweep that stands still. In
    // "1:2:3" the second part is "2:3", which number rejects.
    std::string b = colon == std::string::npos ? a : v.substr(colon + 1);
    if (colon != std::string::npos && !allow_pair)
        return p->fail(key + " takes a single value");
    if (!number(a, &out->from) || !number(b, &out->to))
        return p->fail(key + "=" + v + " is not a number" + (allow_pair ? " or a pair A:B" : ""));
    // Both bounds are inclusive, and from may lie above to for a falling sweep. Callers that need
    // more than the lower bound test for that themselves.
    if (out->from < lo || out->from > hi || out->to < lo || out->to > hi)
        return p->fail(key + " must lie between " + std::to_string(lo) + " and " + std::to_string(hi));
    out->set = true;
    return true;
}

// Writes the result only on success, so the field's default survives a refused value.
bool single(Parser *p, const std::string &key, const std::string &v, float lo, float hi, float *out)
{
    Sweep s;
    if (!pair_value(p, key, v, lo, hi, &s, false))
        return false;
    *out = s.from;
    return true;
}

// Applies the limits that need no other key or line. Rules between keys wait for voice_line, and
// those that depend on the rate or channel count wait for recipe_parse.
bool voice_key(Parser *p, Voice *vc, const std::string &key, const std::string &v)
{
    Sweep s;
    if (key == "at")
        return single(p, key, v, 0, MAX_SECONDS, &vc->at);
    if (key == "dur") {
        if (!single(p, key, v, 0, MAX_SECONDS, &vc->dur))
            return false;
        return vc->dur > 0 ? true : p->fail("dur must be greater than 0");
    }
    if (key == "gain")
        return single(p, key, v, 0, 10, &vc->gain);
    if (key == "freq") {
        if (!pair_value(p, key, v, 0, 1e6f, &vc->freq))
            return false;
        // pair_value lets 0 through, but sweep_at divides by the start value and raises the ratio
        // to a power, so both ends must be positive.
        return vc->freq.from > 0 && vc->freq.to > 0 ? true : p->fail("freq must be greater than 0");
    }
    if (key == "glide")
        return single(p, key, v, 0.0001f, MAX_SECONDS, &vc->glide);
    if (key == "attack")
        return single(p, key, v, 0, MAX_SECONDS, &vc->attack);
    if (key == "hold")
        return single(p, key, v, 0, MAX_SECONDS, &vc->hold);
    if (key == "decay")
        return single(p, key, v, 0, MAX_SECONDS, &vc->decay);
    if (key == "release")
        return single(p, key, v, 0, MAX_SECONDS, &vc->release);
    if (key == "lp")
        return pair_value(p, key, v, 10, 1e6f, &vc->lp);
    if (key == "hp")
        return pair_value(p, key, v, 10, 1e6f, &vc->hp);
    if (key == "bp")
        return pair_value(p, key, v, 10, 1e6f, &vc->bp);
    // The lower bound keeps q away from zero, because Biquad::tune divides by it.
    if (key == "q")
        return single(p, key, v, 0.1f, 30, &vc->q);
    if (key == "drive")
        return single(p, key, v, 0, 50, &vc->drive);
    // The flag is needed because an explicit pan=0 looks the same as the default. recipe_parse
    // uses it to refuse pan in mono.
    if (key == "pan") {
        vc->pan_set = true;
        return single(p, key, v, -1, 1, &vc->pan);
    }
    if (key == "duty") {
        vc->duty_set = true;
        return single(p, key, v, 0.05f, 0.95f, &vc->duty);
    }
    if (key == "jitter")
        return single(p, key, v, 0, 1, &vc->jitter);
    if (key == "am" || key == "vib") {
        // pair_value would read a lone "5" as 5:5, a depth of 5, so the colon is demanded first.
        if (v.find(':') == std::string::npos)
            return p->fail(key + " takes RATE:DEPTH");
        if (!pair_value(p, key, v, 0, 1000, &s))
            return false;
        // The shared 0..1000 range suits the rate, so depth gets its own cap: 1 lets tremolo dip
        // to silence, 0.5 keeps vibrato between half and one and a half times the pitch.
        float depth_max = key == "am" ? 1 : 0.5f;
        if (s.to > depth_max)
            return p->fail(key + " depth must be at most " + std::to_string(depth_max));
        (key == "am" ? vc->am_rate : vc->vib_rate) = s.from;
        (key == "am" ? vc->am_depth : vc->vib_depth) = s.to;
        return true;
    }
    if (key == "repeat") {
        if (v.find(':') == std::string::npos)
            return p->fail("repeat takes COUNT:INTERVAL");
        if (!pair_value(p, key, v, 0, 64, &s))
            return false;
        // Count and interval went through one range check, so the interval is capped at 64 as
        // well. "3:0.25" gives three copies 0.25 s apart, while "2.5:0.25" fails the floor test.
        if (s.from < 1 || s.from != std::floor(s.from))
            return p->fail("repeat count must be a whole number from 1 to 64");
        if (s.to <= 0)
            return p->fail("repeat interval must be greater than 0");
        vc->repeat = (int)s.from;
        vc->interval = s.to;
        return true;
    }
    if (key == "seed") {
        float f;
        if (!single(p, key, v, 0, 1e9f, &f))
            return false;
        if (f != std::floor(f))
            return p->fail("seed must be a whole number");
        vc->seed = (uint32_t)f;
        return true;
    }
    return p->fail("unknown key '" + key + "'");
}

// Builds one voice from the words of a line; w must hold at least the kind. The voice is appended
// only after every check here has passed.
bool voice_line(Parser *p, const std::vector<std::string> &w, Recipe *r)
{
    static const struct {
        const char *name;
        Wave wave;
    } kinds[] = {{"sine", Wave::sine}, {"square", Wave::square}, {"saw", Wave::saw},
                 {"triangle", Wave::triangle}, {"noise", Wave::noise}};
    Voice vc;
    vc.line = p->line;
    bool known = false;
    for (const auto &k : kinds)
        if (w[0] == k.name) {
            vc.wave = k.wave;
            known = true;
        }
    if (!known)
        return p->fail("unknown line kind '" + w[0] + "'");
    std::set<std::string> seen;
    for (size_t i = 1; i < w.size(); i++) {
        size_t eq = w[i].find('=');
        // The first "=" splits the word, so "freq" and "=5" fail here, while "gain=1=2" goes on
        // with the value "1=2" and fails as a number.
        if (eq == std::string::npos || eq == 0)
            return p->fail("expected key=value, got '" + w[i] + "'");
        std::string key = w[i].substr(0, eq);
        if (!seen.insert(key).second)
            return p->fail("key '" + key + "' given twice");
        if (!voice_key(p, &vc, key, w[i].substr(eq + 1)))
            return false;
    }
    // voice_key refuses dur=0, so a zero here means the key was absent.
    if (!vc.dur)
        return p->fail("voice needs dur=");
    if (vc.wave != Wave::noise && !vc.freq.set)
        return p->fail(w[0] + " needs freq=");
    if (vc.wave == Wave::noise && vc.freq.set)
        return p->fail("noise has no freq");
    if (vc.duty_set && vc.wave != Wave::square)
        return p->fail("duty applies to square only");
    // glide has a positive minimum, so a value above zero means it was given. Noise cannot have
    // freq=, so glide on a noise voice is refused here too.
    if (vc.glide > 0 && !vc.freq.set)
        return p->fail("glide needs freq=");
    r->voices.push_back(vc);
    return true;
}

// The return value says whether parsing may go on, and handled whether the line was a header. An
// unknown first word gives true with handled false, which sends the line on to voice_line.
bool header_line(Parser *p, const std::vector<std::string> &w, Recipe *r, bool *handled)
{
    *handled = true;
    const std::string &k = w[0];
    float v[3];
    // Only the first want entries of v get filled; the echo branch alone reads v[1] and v[2].
    size_t want = k == "echo" ? 3 : 1;
    if (k != "rate" && k != "channels" && k != "length" && k != "peak" && k != "fade" && k != "echo") {
        *handled = false;
        return true;
    }
    if (w.size() != want + 1)
        return p->fail("'" + k + "' takes " + std::to_string(want) + " value(s)");
    for (size_t i = 0; i < want; i++)
        if (!number(w[i + 1], &v[i]))
            return p->fail("'" + w[i + 1] + "' is not a number");
    // Nothing tracks earlier headers, so a repeated one replaces the previous value.
    if (k == "rate") {
        if (v[0] != std::floor(v[0]) || v[0] < 8000 || v[0] > 96000)
            return p->fail("rate must be a whole number from 8000 to 96000");
        r->rate = (int)v[0];
    } else if (k == "channels") {
        if (v[0] != 1 && v[0] != 2)
            return p->fail("channels must be 1 or 2");
        r->channels = (int)v[0];
    } else if (k == "length") {
        if (v[0] <= 0 || v[0] > MAX_SECONDS)
            return p->fail("length must be above 0 and at most 10 seconds");
        r->length = v[0];
    } else if (k == "peak") {
        if (v[0] < 0.1f || v[0] > 0.98f)
            return p->fail("peak must lie between 0.1 and 0.98 (below full scale)");
        r->peak = v[0];
    } else if (k == "fade") {
        if (v[0] < 0.001f || v[0] > 0.1f)
            return p->fail("fade must lie between 0.001 and 0.1 seconds");
        r->fade = v[0];
    } else {
        if (v[0] < 0.001f || v[0] > 1 || v[1] < 0 || v[1] > 0.95f || v[2] < 1 || v[2] > 16 ||
            v[2] != std::floor(v[2]))
            return p->fail("echo takes DELAY (0.001..1 s) GAIN (0..0.95) COUNT (1..16)");
        r->echo_delay = v[0];
        r->echo_gain = v[1];
        r->echo_count = (int)v[2];
    }
    return true;
}

} // namespace

float recipe_duration(const Recipe &r)
{
    // A given length wins over the voices: the renderer cuts off later sound or leaves silence
    // after an earlier end.
    if (r.length > 0)
        return r.length;
    float end = 0;
    for (const Voice &v : r.voices)
        end = std::max(end, v.at + (v.repeat - 1) * v.interval +
                                (v.repeat > 1 ? 0.5f * v.jitter * v.interval : 0) + v.dur);
    return end + r.echo_delay * r.echo_count;
}

// Resets the recipe first, then fills it line by line. On failure it keeps what was parsed so far,
// so it is usable only when the result is true.
bool recipe_parse(const std::string &text, Recipe *out, RecipeError *err)
{
    Parser p{err};
    *out = Recipe{};
    size_t start = 0;
    // A start equal to the size is still valid for find and substr, so empty text, or the part
    // after a final newline, passes as one more blank line.
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        p.line++;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::vector<std::string> w = words(line);
        if (!w.empty()) {
            bool handled;
            if (!header_line(&p, w, out, &handled))
                return false;
            if (!handled && !voice_line(&p, w, out))
                return false;
        }
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    // Checks that need the whole recipe (the rate may come after the voices).
    float nyquist = out->rate * 0.45f;
    // The limit sits a little below half the sample rate: 19845 Hz at 44100.
    for (const Voice &v : out->voices) {
        // The line counter stands at the end of the text by now, so errors are pointed back at the
        // voice's own line.
        p.line = v.line;
        if (v.freq.set && std::max(v.freq.from, v.freq.to) > nyquist)
            return p.fail("freq above " + std::to_string((int)nyquist) + " Hz at this rate");
        for (const Sweep *s : {&v.lp, &v.hp, &v.bp})
            if (s->set && std::max(s->from, s->to) > nyquist)
                return p.fail("filter cut-off above " + std::to_string((int)nyquist) + " Hz at this rate");
        if (v.pan_set && out->channels != 2)
            return p.fail("pan needs channels 2");
    }
    p.line = 0;
    if (out->voices.empty())
        return p.fail("recipe has no voices");
    if (recipe_duration(*out) > MAX_SECONDS)
        return p.fail("recipe lasts longer than 10 seconds");
    return true;
}
