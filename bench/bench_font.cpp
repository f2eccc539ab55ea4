// bench_font.cpp -- cost of measuring and drawing one HUD string, and of baking a size
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cstdlib>
#include <unistd.h>

#include "font.h"
#include "log.h"
#include "matrix.h"

namespace {

// A chat line's worth of text.
const char* const LINE = "Deuce killed Spade (Headshot)\tscore 12:9  Blue team leads";

// Hidden window in the run directory (the fonts are there); false without a display.
bool open_context() {
    static int state = -1;
    if(state >= 0)
        return state == 1;
    state = 0;
    if(!getenv("DISPLAY") || !glfwInit() || chdir(GRELMARK_RUN_DIR) != 0)
        return false;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(800, 600, "bench", nullptr, nullptr);
    if(!window)
        return false;
    glfwMakeContextCurrent(window);
    if(glewInit() != GLEW_OK)
        return false;
    log_set_level(LOG_WARN); // no bake lines between the figures
    font_init();
    for(float* m : {matrix_projection, matrix_view, matrix_model}) {
        matrix_select(m);
        matrix_identity();
    }
    matrix_select(matrix_projection);
    matrix_ortho(0, 800, 0, 600, -1, 1);
    matrix_select(matrix_model);
    matrix_upload_p();
    matrix_upload();
    state = 1;
    return true;
}

void BM_FontLength(benchmark::State& state) {
    if(!open_context())
        return state.SkipWithError("no display");
    font_select(FONT_FIXEDSYS);
    for(auto _ : state)
        benchmark::DoNotOptimize(font_length(16, LINE));
}
BENCHMARK(BM_FontLength);

void BM_FontLayout(benchmark::State& state) {
    if(!open_context())
        return state.SkipWithError("no display");
    font_select(FONT_FIXEDSYS);
    const FontBaked* f = font_find(16);
    static int16_t positions[FONT_GLYPHS_MAX * 12], coords[FONT_GLYPHS_MAX * 12];
    for(auto _ : state)
        benchmark::DoNotOptimize(font_layout(f, 10, 300, 16, LINE, positions, coords));
}
BENCHMARK(BM_FontLayout);

// One string through the driver; glFinish every 64 strings keeps the queue
// bounded. The argument is the outline's width in pixels (0: none; the
// in-game screen draws its texts with 1 at 800 x 600).
void BM_FontRender(benchmark::State& state) {
    if(!open_context())
        return state.SkipWithError("no display");
    font_select(FONT_FIXEDSYS);
    font_outline((float)state.range(0));
    int n = 0;
    for(auto _ : state) {
        font_render(10, 300, 16, LINE);
        if(++n % 64 == 0)
            glFinish();
    }
    glFinish();
    font_outline(0.0f);
}
BENCHMARK(BM_FontRender)->Arg(0)->Arg(1);

// What a window resize costs the first frame after it, per size.
void BM_FontBake(benchmark::State& state) {
    if(!open_context())
        return state.SkipWithError("no display");
    font_select(FONT_FIXEDSYS);
    for(auto _ : state) {
        font_reset();
        benchmark::DoNotOptimize(font_find((float)state.range(0)));
    }
}
BENCHMARK(BM_FontBake)->Arg(12)->Arg(32)->Arg(96)->Unit(benchmark::kMillisecond);

} // namespace
