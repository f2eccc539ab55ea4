/*
 * Turns a parsed recipe into interleaved samples. recipe_render sizes the buffer from
 * recipe_duration, then has render_voice add each copy of each voice, so voices mix by summing.
 * Echo, DC removal, fades and peak scaling then run over the whole mix in that order, and the last
 * step relies on nothing changing the level after it. Random numbers come from seeds in the
 * recipe, so the same recipe renders the same way again. Ranges are not checked here; the code
 * counts on the limits recipe_parse enforces.
 */
#include <cmath>

#include "synth.h"

namespace {

constexpr double TAU = 6.283185307179586;

struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed * 2654435761U + 0x9E3779B9U) { next(); }
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Keeps the top 24 bits, which a float holds exactly, so the result can be 0 but never 1.
    float uniform() { return (next() >> 8) * (1.0f / 16777216.0f); } // 0..1
};

// RBJ biquad, transposed direct form II.
struct Biquad {
    // The default coefficients pass the input through unchanged. z1 and z2 hold the filter's
    // memory, which tune leaves alone so that a sweep continues without a restart.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    enum Kind { low, high, band } kind = low;

    void tune(double freq, double q, double rate)
    {
        double w = TAU * freq / rate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
        double a0 = 1 + alpha;
        switch (kind) {
        case low:
            b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = (1 - cw) / 2;
            break;
        case high:
            b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = (1 + cw) / 2;
            break;
        case band: // 0 dB peak gain
            b0 = alpha; b1 = 0; b2 = -alpha;
            break;
        }
        b0 /= a0; b1 /= a0; b2 /= a0;
        a1 = -2 * cw / a0;
        a2 = (1 - alpha) / a0;
    }
    double run(double x)
    {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Moves by equal ratios in equal times: 200:800 is at 400 halfway. The start must not be zero.
double sweep_at(const Sweep &s, double progress)
{
    return s.from * std::pow((double)s.to / s.from, progress);
}

// Band-limiting correction at a waveform step (polyBLEP).
double blep(double t, double dt)
{
    // t is the position in the cycle after the step and dt the cycle fraction per sample. With dt
    // = 0.1, t = 0.05 gives -0.25 and t = 0.95 gives +0.25; further from the step it is 0.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

// The stages multiply, so they may overlap in a short voice, and a zero time skips its stage. With
// attack=0.01 hold=0.05 decay=0.1, t = 0.16 lies 0.1 s past the hold, giving exp(-1), about 0.37.
double envelope(const Voice &v, double t)
{
    double e = 1;
    if (v.attack > 0 && t < v.attack)
        e = t / v.attack;
    double after = t - v.attack - v.hold;
    if (v.decay > 0 && after > 0)
        e *= std::exp(-after / v.decay);
    double left = v.dur - t;
    if (v.release > 0 && left < v.release)
        e *= std::max(0.0, left / v.release);
    return e;
}

// Adds one copy of a voice into the interleaved buffer.
void render_voice(const Voice &v, int rate, int channels, double start, double gain,
                  double pitch, uint32_t seed, std::vector<float> *out)
{
    int frames = (int)(out->size() / channels);
    int first = (int)std::lround(start * rate);
    int count = (int)std::lround(v.dur * rate);
    Rng noise(seed);
    Biquad lp, hp, bp;
    lp.kind = Biquad::low;
    hp.kind = Biquad::high;
    bp.kind = Biquad::band;
    double phase = 0;
    // pan=-1 gives gains of 1.41 left and 0 right, pan=0 gives 1 on both, and pan=1 mirrors the
    // first.
    double theta = (v.pan + 1) * TAU / 8; // equal power, centre at 45 degrees
    double gl = channels == 2 ? std::cos(theta) * std::sqrt(2.0) : 1;
    double gr = channels == 2 ? std::sin(theta) * std::sqrt(2.0) : 1;
    // Dividing by this keeps an input of 1 at 1. With drive=2, 0.5 becomes 0.76 / 0.96, about
    // 0.79.
    double norm = v.drive > 0 ? std::tanh(v.drive) : 1;
    // Only the upper end of the buffer is tested, so start must not be negative. A count of 0
    // skips the loop, and with it the division by count.
    for (int i = 0; i < count && first + i < frames; i++) {
        double t = (double)i / rate, progress = (double)i / count;
        // Also true for i = 0, so the filters are tuned before their first sample.
        if (i % 16 == 0) {
            // Filters sweep too slowly to need new coefficients every sample.
            if (v.lp.set)
                lp.tune(sweep_at(v.lp, progress), v.q, rate);
            if (v.hp.set)
                hp.tune(sweep_at(v.hp, progress), v.q, rate);
            if (v.bp.set)
                bp.tune(sweep_at(v.bp, progress), v.q, rate);
        }
        double x;
        if (v.wave == Wave::noise) {
            x = noise.uniform() * 2 - 1;
        } else {
            // With glide, 880:220 and glide=0.1 reach about 463 Hz after 0.1 s, whatever the
            // duration; without it, the sweep is spread over the whole voice.
            double f = v.glide > 0 ? v.freq.to + (v.freq.from - v.freq.to) * std::exp(-t / v.glide)
                                   : sweep_at(v.freq, progress);
            f *= pitch;
            if (v.vib_depth > 0)
                f *= 1 + v.vib_depth * std::sin(TAU * v.vib_rate * t);
            double dt = f / rate;
            switch (v.wave) {
            case Wave::sine:
                x = std::sin(TAU * phase);
                break;
            case Wave::square: {
                x = phase < v.duty ? 1 : -1;
                x += blep(phase, dt);
                // Position after the falling edge, wrapped into 0..1 so blep can use it. With
                // duty=0.25, phase 0.3 gives 0.05 and phase 0.1 gives 0.85.
                double shifted = phase - v.duty + (phase < v.duty ? 1 : 0);
                x -= blep(shifted, dt);
                break;
            }
            case Wave::saw:
                x = 2 * phase - 1 - blep(phase, dt);
                break;
            default: // triangle
                // A triangle has corners but no jumps, so it gets no step correction.
                x = 1 - 4 * std::fabs(phase - 0.5);
                break;
            }
            // Phase is accumulated instead of computed from t, so a changing frequency causes no
            // jump in the wave.
            phase += dt;
            phase -= std::floor(phase);
        }
        if (v.hp.set)
            x = hp.run(x);
        if (v.lp.set)
            x = lp.run(x);
        if (v.bp.set)
            x = bp.run(x);
        // Saturation comes before the envelope, so its character stays the same while the voice
        // fades.
        if (v.drive > 0)
            x = std::tanh(v.drive * x) / norm;
        double e = envelope(v, t) * gain;
        // The factor starts at 1 and dips to 1 - depth half a cycle later, so a depth of 0.6
        // swings between 1 and 0.4.
        if (v.am_depth > 0)
            e *= 1 - v.am_depth * 0.5 * (1 - std::cos(TAU * v.am_rate * t));
        x *= e;
        size_t at = (size_t)(first + i) * channels;
        if (channels == 2) {
            (*out)[at] += (float)(x * gl);
            (*out)[at + 1] += (float)(x * gr);
        } else {
            (*out)[at] += (float)x;
        }
    }
}

} // namespace

bool recipe_render(const Recipe &r, std::vector<float> *samples, RecipeError *err)
{
    int frames = std::max(1, (int)std::lround(recipe_duration(r) * r.rate));
    int ch = r.channels;
    std::vector<float> &out = *samples;
    out.assign((size_t)frames * ch, 0.0f);

    for (size_t k = 0; k < r.voices.size(); k++) {
        const Voice &v = r.voices[k];
        Rng spread(v.seed * 31 + (uint32_t)k);
        for (int n = 0; n < v.repeat; n++) {
            double start = v.at + n * v.interval, gain = v.gain, pitch = 1;
            // The first copy stays exact. At jitter=1 later copies shift by up to half an
            // interval, 50% in level and 10% in pitch. The draws share one generator, so their
            // order affects the result.
            if (v.jitter > 0 && n > 0) {
                start += v.interval * v.jitter * (spread.uniform() - 0.5);
                gain *= 1 + v.jitter * (spread.uniform() - 0.5);
                pitch *= 1 + 0.2 * v.jitter * (spread.uniform() - 0.5);
            }
            render_voice(v, r.rate, ch, std::max(0.0, start), gain, pitch,
                         v.seed * 7919 + (uint32_t)(k * 104729 + n), &out);
        }
    }

    if (r.echo_count > 0) {
        // Feed-forward taps, each duller than the one before (reflections lose
        // their highs); in stereo they alternate sides.
        std::vector<float> dry = out;
        int delay = (int)std::lround(r.echo_delay * r.rate);
        double k = 1 - std::exp(-TAU * 2500.0 / r.rate);
        for (int e = 1; e <= r.echo_count; e++) {
            for (int c = 0; c < ch; c++) {
                double y = 0;
                for (int f = 0; f < frames; f++) {
                    // Filters dry in place, so tap 3 has been through the low-pass three times.
                    y += k * (dry[(size_t)f * ch + c] - y);
                    dry[(size_t)f * ch + c] = (float)y;
                }
            }
            float g = std::pow(r.echo_gain, (float)e);
            size_t shift = (size_t)delay * e;
            for (size_t f = 0; f + shift < (size_t)frames; f++)
                for (int c = 0; c < ch; c++) {
                    // Odd taps swap left and right in stereo; mono keeps its only channel.
                    int src = (ch == 2 && e % 2) ? 1 - c : c;
                    out[(f + shift) * ch + c] += g * dry[f * ch + src];
                }
        }
    }

    // Remove any DC and sub-sonic drift (one-pole high-pass near 15 Hz).
    double pole = std::exp(-TAU * 15.0 / r.rate);
    for (int c = 0; c < ch; c++) {
        double prev_x = 0, prev_y = 0;
        for (int f = 0; f < frames; f++) {
            double x = out[(size_t)f * ch + c];
            double y = x - prev_x + pole * prev_y;
            prev_x = x;
            prev_y = y;
            out[(size_t)f * ch + c] = (float)y;
        }
    }

    // Fades first, then the level: the final peak is exactly the recipe's.
    int fade = std::max(1, std::min(frames / 2, (int)std::lround(r.fade * r.rate)));
    // Both fades reach zero at the outermost samples. The fade length is at least 1, so the
    // divisions hold even for tiny buffers.
    for (int f = 0; f < frames; f++) {
        double w = 1;
        if (f < fade)
            w = 0.5 - 0.5 * std::cos(M_PI * f / fade);
        int from_end = frames - 1 - f;
        if (from_end < fade)
            w = std::min(w, 0.5 - 0.5 * std::cos(M_PI * from_end / fade));
        for (int c = 0; c < ch; c++)
            out[(size_t)f * ch + c] *= (float)w;
    }
    float peak = 0;
    for (float s : out)
        peak = std::max(peak, std::fabs(s));
    // Stops before a division by a near-zero peak, which would blow up leftover rounding noise.
    if (peak < 1e-6f) {
        err->line = 0;
        err->message = "recipe renders silence";
        return false;
    }
    // Scales up as well as down, so voice gains matter only relative to each other.
    float scale = r.peak / peak;
    for (float &s : out)
        s *= scale;
    return true;
}
