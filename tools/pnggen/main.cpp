// pnggen SOURCE OUTPUT: draws one image source and writes it as a PNG.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <lodepng.h>

#include "script.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: pnggen SOURCE.txt OUTPUT.png\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();

    Canvas canvas;
    ScriptError err;
    if (!script_run(text.str(), &canvas, &err)) {
        std::fprintf(stderr, "%s:%d: %s\n", argv[1], err.line, err.message.c_str());
        return 1;
    }
    // The run directory may have been removed since the build was configured.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(argv[2]).parent_path(), ec);
    std::vector<uint8_t> rgba = canvas_rgba8(canvas);
    unsigned char *png = nullptr;
    size_t size = 0;
    unsigned e = lodepng_encode32(&png, &size, rgba.data(), (unsigned)canvas.width,
                                  (unsigned)canvas.height);
    if (!e)
        e = lodepng_save_file(png, size, argv[2]);
    std::free(png);
    if (e) {
        std::fprintf(stderr, "%s: %s\n", argv[2], lodepng_error_text(e));
        return 1;
    }
    return 0;
}
