// wavgen RECIPE OUTPUT: renders one sound recipe to a 16-bit PCM WAV file.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sndfile.h>

#include "synth.h"

// Renders a text recipe to samples in memory, converts them to 16-bit and writes the WAV. Parsing
// and rendering finish before the output is opened, so a bad recipe leaves an existing file
// untouched. The exit code is 2 for wrong usage and 1 for other failures.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wavgen RECIPE.txt OUTPUT.wav\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();

    Recipe recipe;
    RecipeError err;
    std::vector<float> samples;
    // Rendering runs only if parsing succeeded, so err holds the message of whichever step failed.
    if (!recipe_parse(text.str(), &recipe, &err) || !recipe_render(recipe, &samples, &err)) {
        std::fprintf(stderr, "%s:%d: %s\n", argv[1], err.line, err.message.c_str());
        return 1;
    }
    std::vector<short> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); i++)
        pcm[i] = (short)std::lround(samples[i] * 32767.0f);

    // The run directory may have been removed since the build was configured.
    std::error_code ec;
    // An error is ignored here because sf_open then fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(argv[2]).parent_path(), ec);
    SF_INFO info{};
    info.samplerate = recipe.rate;
    info.channels = recipe.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(argv[2], SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(nullptr));
        return 1;
    }
    // A frame holds one sample per channel, so 2000 stereo samples are 1000 frames.
    sf_count_t frames = (sf_count_t)(pcm.size() / recipe.channels);
    bool ok = sf_writef_short(f, pcm.data(), frames) == frames;
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(f));
    if (sf_close(f) != 0)
        ok = false;
    return ok ? 0 : 1;
}
