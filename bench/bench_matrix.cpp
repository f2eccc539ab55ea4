// bench_matrix.cpp -- per-frame cost of the frustum tests and per-object transforms
#include <benchmark/benchmark.h>

#include "matrix.h"

namespace {

// A frame's camera: 70 degree field of view, far plane 320, looking across the map.
void set_camera() {
    for(float* m : {matrix_projection, matrix_view, matrix_model}) {
        matrix_select(m);
        matrix_identity();
    }
    matrix_select(matrix_projection);
    matrix_perspective(70, 16.0F / 9.0F, 0.1F, 320);
    matrix_select(matrix_view);
    matrix_lookAt(256, 40, 256, 300, 35, 200, 0, 1, 0);
    matrix_select(matrix_model);
    camera_frustum_extract();
}

// The chunk pass at its limit: 2500 chunk boxes (50 x 50 chunks) per frame.
void BM_ChunkBoxesPerFrame(benchmark::State& state) {
    set_camera();
    for(auto _ : state) {
        int visible = 0;
        for(int i = -9; i < 41; i++)
            for(int j = -9; j < 41; j++)
                visible += camera_cube_in_frustum(i * 16 + 8, 0, j * 16 + 8, 8, 40) != 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * 2500);
}
BENCHMARK(BM_ChunkBoxesPerFrame);

void BM_FrustumExtract(benchmark::State& state) {
    set_camera();
    for(auto _ : state) {
        camera_frustum_extract();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrustumExtract);

// One drawn object without the GL upload: push, place, turn, scale, pop.
void BM_ObjectTransform(benchmark::State& state) {
    set_camera();
    float angle = 0;
    for(auto _ : state) {
        matrix_push();
        matrix_translate(100, 30, 200);
        matrix_pointAt(0.3F, 0.1F, 0.9F);
        matrix_rotate(angle, 0, 1, 0);
        matrix_scale(0.1F);
        benchmark::DoNotOptimize(matrix_model[12]);
        matrix_pop();
        angle += 1;
    }
}
BENCHMARK(BM_ObjectTransform);

} // namespace
