// The sound synthesizer: recipe errors, what the voices render to, and the
// WAV files it produced in the run directory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <sndfile.h>

#include "synth.h"

namespace {

// Exercises the synthesizer through text recipes: recipe_parse fills a Recipe, recipe_render turns
// it into float samples, and this helper chains the two for tests that expect both to succeed.
// Those tests judge the samples by zero crossings, a measure of pitch and brightness, and by RMS
// level over chosen time windows. The error tests call the two steps directly, since they want a
// failure and its message. The output test uses no recipe: it reads WAV files through libsndfile,
// so these must exist before it runs.
std::vector<float> render(const std::string &text, Recipe *recipe = nullptr)
{
    Recipe r;
    RecipeError err;
    std::vector<float> out;
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions only work in functions
    // returning void. After a failed parse the helper therefore carries on, and the test sees
    // whatever ended up in out.
    EXPECT_TRUE(recipe_parse(text, &r, &err)) << err.line << ": " << err.message;
    EXPECT_TRUE(recipe_render(r, &out, &err)) << err.message;
    if (recipe)
        *recipe = r;
    return out;
}

// Counts sign changes between samples that lie step apart, with zero counted as positive. A sine
// crosses twice per cycle, so 441 Hz for one second gives about 882. In interleaved stereo, step 2
// with offset 1 follows the right channel alone.
int zero_crossings(const std::vector<float> &s, size_t begin, size_t end, int step = 1, int offset = 0)
{
    int n = 0;
    for (size_t i = begin + step + offset; i < end; i += step)
        n += (s[i - step] < 0) != (s[i] < 0);
    return n;
}

// Takes every step-th sample from begin + offset up to, but not including, end. A range without
// samples returns 0 instead of dividing by zero.
double rms(const std::vector<float> &s, size_t begin, size_t end, int step = 1, int offset = 0)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = begin + offset; i < end; i += step, n++)
        sum += (double)s[i] * s[i];
    return n ? std::sqrt(sum / n) : 0;
}

// ---------------------------------------------------------------- output files

const char *const sounds[] = {
    "footstep1", "footstep2", "footstep3", "footstep4", "wade1", "wade2", "wade3", "wade4",
    "jump", "land", "waterjump", "waterland", "explode", "waterexplode", "grenadebounce", "pin",
    "fallhurt", "pickup", "horn", "semishoot", "semireload", "smgshoot", "smgreload",
    "shotgunshoot", "shotgunreload", "cock", "hitground", "hitplayer", "build", "woosh", "whack",
    "death", "beep1", "beep2", "switch", "empty", "intro", "debris", "bounce", "impact",
};

TEST(Output, EverySoundIsCleanSixteenBitPcm)
{
    int stereo = 0;
    for (const char *name : sounds) {
        SCOPED_TRACE(name);
        std::string path = std::string(GRELMARK_RUN_DIR) + "/wav/" + name + ".wav";
        SF_INFO info{};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        // A failed ASSERT leaves the whole test, so the first file that cannot be opened also
        // stops the names after it from being checked.
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        std::vector<short> pcm((size_t)info.frames * info.channels);
        sf_count_t got = sf_readf_short(f, pcm.data(), info.frames);
        // Closed before the frame count is asserted, so a short read does not leak the handle.
        sf_close(f);
        ASSERT_EQ(got, info.frames);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_TRUE(info.channels == 1 || info.channels == 2);
        stereo += info.channels == 2;
        double seconds = (double)info.frames / info.samplerate;
        EXPECT_GE(seconds, 0.05);
        EXPECT_LE(seconds, 3.0);

        int peak = 0;
        double sum = 0;
        for (short s : pcm) {
            peak = std::max(peak, std::abs((int)s));
            sum += (double)s * s;
        }
        // In integers the limits are 31128 here and 6553 on the next line; the peak must lie
        // strictly between them.
        EXPECT_LT(peak, 32767 * 95 / 100); // headroom, never clipped
        EXPECT_GT(peak, 32767 / 5);        // levelled for the mix, never faint
        EXPECT_GT(std::sqrt(sum / pcm.size()), 32767 * 0.01); // more than a click in silence
        // Samples are interleaved, so the last frame starts at size minus channels. Both ends must
        // sit close to zero, because a sudden start or stop at a high level is heard as a click.
        for (int c = 0; c < info.channels; c++) {
            EXPECT_LE(std::abs(pcm[c]), 64) << "first sample";
            EXPECT_LE(std::abs(pcm[pcm.size() - info.channels + c]), 64) << "last sample";
        }
    }
    // The client mixes stereo down to mono; at least one file exercises that.
    EXPECT_GE(stereo, 1);
}

// ---------------------------------------------------------------- recipe errors

TEST(Recipe, BadLinesGiveTheLineAndAReason)
{
    // Lines count from 1, blank ones included; 0 marks a fault of the recipe as a whole. The
    // message only has to contain the given text. The frequency ceilings are 0.45 of the sample
    // rate: 19845 Hz at 44100, 3600 Hz at 8000. In the last case a 6 second voice starting at 5
    // ends at 11, past the limit of 10.
    struct {
        const char *text;
        int line;
        const char *message;
    } cases[] = {
        {"", 0, "no voices"},
        {"# only a comment\n", 0, "no voices"},
        {"boing dur=1", 1, "unknown line kind 'boing'"},
        {"sine freq=440", 1, "needs dur="},
        {"sine dur=0.1", 1, "needs freq="},
        {"noise dur=0.1 freq=100", 1, "noise has no freq"},
        {"sine dur=0.1 freq=abc", 1, "freq=abc is not a number"},
        {"sine dur=0.1 freq=440 bogus=1", 1, "unknown key 'bogus'"},
        {"sine dur=0.1 freq=440 gain=1 gain=2", 1, "given twice"},
        {"sine dur 0.1", 1, "expected key=value"},
        {"sine dur=-1 freq=440", 1, "must lie between"},
        {"sine dur=0 freq=440", 1, "greater than 0"},
        {"sine dur=0.1 freq=0", 1, "greater than 0"},
        {"\nsine dur=0.1 freq=30000", 2, "above 19845 Hz"},
        {"sine dur=0.1 freq=440\nrate 8000\nsine dur=0.1 freq=4000", 3, "above 3600 Hz"},
        {"noise dur=0.1 lp=50000", 1, "cut-off above"},
        {"sine dur=0.1 freq=440 pan=0.5", 1, "pan needs channels 2"},
        {"sine dur=0.1 freq=440 duty=0.3", 1, "square only"},
        {"sine dur=0.1 freq=440 am=5", 1, "RATE:DEPTH"},
        {"sine dur=0.1 freq=440 vib=5:0.9", 1, "depth must be at most"},
        {"noise dur=0.1 repeat=0:0.1", 1, "repeat count"},
        {"noise dur=0.1 repeat=3", 1, "COUNT:INTERVAL"},
        {"noise dur=0.1 seed=1.5", 1, "whole number"},
        {"noise dur=0.1 gain=1:2", 1, "single value"},
        {"channels 3\nnoise dur=0.1", 1, "channels must be 1 or 2"},
        {"rate 100\nnoise dur=0.1", 1, "rate must be"},
        {"peak 1\nnoise dur=0.1", 1, "below full scale"},
        {"fade 0\nnoise dur=0.1", 1, "fade must"},
        {"length\nnoise dur=0.1", 1, "takes 1 value"},
        {"echo 0.1 0.5\nnoise dur=0.1", 1, "takes 3 value"},
        {"noise dur=6 at=5", 0, "longer than 10 seconds"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        Recipe r;
        RecipeError err;
        EXPECT_FALSE(recipe_parse(c.text, &r, &err));
        EXPECT_EQ(err.line, c.line);
        EXPECT_NE(err.message.find(c.message), std::string::npos) << err.message;
    }
}

// A gain of 0 is valid syntax, so parsing must succeed; the missing sound only comes to light when
// rendering.
TEST(Recipe, SilenceIsAnErrorNotAQuietFile)
{
    Recipe r;
    RecipeError err;
    std::vector<float> out;
    ASSERT_TRUE(recipe_parse("sine dur=0.1 freq=440 gain=0", &r, &err));
    EXPECT_FALSE(recipe_render(r, &out, &err));
    EXPECT_NE(err.message.find("silence"), std::string::npos);
}

// ---------------------------------------------------------------- rendering

TEST(Synth, NormalisesToThePeakAndFadesBothEnds)
{
    Recipe r;
    // The gain of 3 must leave no trace: scaling brings the loudest sample to 0.8 whatever the
    // voice's own level.
    std::vector<float> s = render("peak 0.8\nsaw dur=0.5 freq=220 gain=3", &r);
    ASSERT_EQ(s.size(), (size_t)(0.5 * 44100));
    float peak = 0;
    for (float v : s)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.8f, 1e-5f);
    EXPECT_EQ(s.front(), 0.0f);
    EXPECT_EQ(s.back(), 0.0f);
    // The fade is gentle: no jump between neighbouring samples at the ends.
    for (size_t i = 1; i < 64; i++)
        EXPECT_LT(std::fabs(s[i] - s[i - 1]), 0.2f) << i;
}

TEST(Synth, PitchAndSweepsGiveTheRightNumberOfCycles)
{
    std::vector<float> tone = render("sine dur=1 freq=441");
    EXPECT_NEAR(zero_crossings(tone, 0, tone.size()), 882, 4);

    std::vector<float> sweep = render("sine dur=1 freq=200:800");
    size_t tenth = sweep.size() / 10;
    int early = zero_crossings(sweep, 0, tenth), late = zero_crossings(sweep, sweep.size() - tenth, sweep.size());
    // The expected sweep is geometric, 200 * 4^t, evaluated at the middle of each window. At t =
    // 0.05 that is about 214 Hz, so 0.1 s holds about 43 crossings; at t = 0.95 it is about 746
    // Hz, or 149 crossings.
    EXPECT_NEAR(early, 2 * 0.1 * 200 * std::pow(4.0, 0.05), 6);
    EXPECT_NEAR(late, 2 * 0.1 * 200 * std::pow(4.0, 0.95), 12);
}

TEST(Synth, LowPassDullsNoise)
{
    // All three share a seed, so the filter is the only difference between the recipes.
    std::vector<float> raw = render("noise dur=0.5 seed=3");
    std::vector<float> dull = render("noise dur=0.5 seed=3 lp=500");
    std::vector<float> bright = render("noise dur=0.5 seed=3 hp=5000");
    int zr = zero_crossings(raw, 0, raw.size()), zd = zero_crossings(dull, 0, dull.size()),
        zb = zero_crossings(bright, 0, bright.size());
    EXPECT_LT(zd * 5, zr);
    EXPECT_GT(zb, zd * 5);
}

TEST(Synth, DecayFollowsItsTimeConstant)
{
    std::vector<float> s = render("sine dur=1 freq=1000 attack=0 decay=0.1");
    // Integer division gives 44, not 44.1. By 120 ms the windows are about 12 samples early,
    // little against their length of 440.
    size_t ms = 44100 / 1000;
    // The windows lie 100 ms apart, one time constant, so the level should drop to 1/e, about
    // 0.37. Taking the ratio cancels the peak scaling.
    double start = rms(s, 10 * ms, 20 * ms), later = rms(s, 110 * ms, 120 * ms);
    EXPECT_NEAR(later / start, std::exp(-1.0), 0.03);
}

TEST(Synth, RepeatsAndEchoesLandWhereAsked)
{
    std::vector<float> s = render("length 1\nnoise dur=0.05 repeat=3:0.3 seed=9");
    size_t ms = 44100 / 1000;
    // Bursts of 50 ms start at 0, 300 and 600 ms. For k = 2 the loud window is 610 to 640 ms, well
    // inside its burst, and the quiet one 720 to 880 ms.
    for (int k = 0; k < 3; k++) {
        EXPECT_GT(rms(s, (300 * k + 10) * ms, (300 * k + 40) * ms), 0.05) << k;
        EXPECT_LT(rms(s, (300 * k + 120) * ms, (300 * k + 280) * ms), 0.002) << k;
    }
    std::vector<float> e = render("length 0.6\necho 0.25 0.5 1\nnoise dur=0.05 seed=9");
    // The wet window is the dry one moved by the 250 ms delay. The silence required between them
    // tells a separate echo from a long tail.
    double dry = rms(e, 10 * ms, 40 * ms), wet = rms(e, 260 * ms, 290 * ms);
    EXPECT_GT(wet, dry * 0.1);
    EXPECT_LT(wet, dry * 0.5);
    EXPECT_LT(rms(e, 100 * ms, 240 * ms), 0.002);
}

TEST(Synth, PanPlacesAVoiceInStereo)
{
    std::vector<float> s = render("channels 2\nsine dur=0.2 freq=300 pan=-1\nsine at=0.2 dur=0.2 freq=300 pan=1");
    // The midpoint must be even for offset 0 to stay on the left channel: 0.4 s is 17640 frames or
    // 35280 samples, so half is 17640.
    size_t half = s.size() / 2; // frames are interleaved left, right
    double left_first = rms(s, 0, half, 2, 0), right_first = rms(s, 0, half, 2, 1);
    double left_second = rms(s, half, s.size(), 2, 0), right_second = rms(s, half, s.size(), 2, 1);
    EXPECT_GT(left_first, right_first * 100);
    EXPECT_GT(right_second, left_second * 100);
}

TEST(Synth, SameRecipeSameSamplesAndSeedsMatter)
{
    // Noise and jitter both involve chance, and the comparison is exact, so no generator state may
    // carry over from one render to the next.
    const char *text = "noise dur=0.2 seed=5 lp=2000\nsquare dur=0.2 freq=330 duty=0.3 repeat=3:0.05 jitter=0.5";
    EXPECT_EQ(render(text), render(text));
    EXPECT_NE(render("noise dur=0.2 seed=5"), render("noise dur=0.2 seed=6"));
}

} // namespace
