// Sound recipes: a small text format of layered voices (oscillators or noise
// with envelope, pitch sweep, filters, drive, modulation, repeats) and the
// synthesizer that renders it.
//
// A recipe is a list of lines; "#" starts a comment. Header lines set up the
// file: "rate HZ", "channels 1|2", "length S", "peak P" (normalised peak, below
// full scale), "fade S" (fade at both ends), "echo DELAY GAIN COUNT". Every
// other line is a voice, "KIND key=value ...", KIND one of sine square saw
// triangle noise; see synth.cpp for the keys.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class Wave { sine, square, saw, triangle, noise };

// A value that may move from one end of a voice to the other ("A" or "A:B").
struct Sweep {
    float from = 0, to = 0;
    bool set = false;
};

struct Voice {
    int line = 0;
    Wave wave = Wave::sine;
    float at = 0, dur = 0, gain = 1;
    Sweep freq;
    float glide = 0; // > 0: frequency falls exponentially towards "to" with this time constant
    float attack = 0.002f, hold = 0, decay = 0, release = 0.01f;
    Sweep lp, hp, bp;
    float q = 0.707f;
    float drive = 0;
    float am_rate = 0, am_depth = 0;
    float vib_rate = 0, vib_depth = 0;
    float pan = 0;
    bool pan_set = false;
    float duty = 0.5f;
    bool duty_set = false;
    int repeat = 1;
    float interval = 0, jitter = 0;
    uint32_t seed = 1;
};

struct Recipe {
    int rate = 44100;
    int channels = 1;
    float length = 0; // 0: up to the end of the last voice and echo
    float peak = 0.89f;
    float fade = 0.004f;
    float echo_delay = 0, echo_gain = 0;
    int echo_count = 0;
    std::vector<Voice> voices;
};

struct RecipeError {
    int line = 0; // 1-based, 0 for the recipe as a whole
    std::string message;
};

bool recipe_parse(const std::string &text, Recipe *out, RecipeError *err);
// Interleaved samples in -1..1, normalised to the recipe's peak, with fades.
bool recipe_render(const Recipe &r, std::vector<float> *samples, RecipeError *err);
// Length in seconds the recipe renders to.
float recipe_duration(const Recipe &r);
