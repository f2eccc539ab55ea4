// bench_physics.cpp -- finding and cutting loose a floating slab, against the
// step-by-step search that scans its list
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../tests/physics_reference.h"
#include "chunk.h"
#include "map.h"
#include "map_physics.h"

namespace {

// A slab two blocks thick floating at height 30, about `blocks` blocks.
struct Slab {
    int x0, z0, width, depth;
};

Slab slab_for(int blocks) {
    int area = blocks / 2;
    int width = std::min(500, (int)std::ceil(std::sqrt((double)area)));
    int depth = (area + width - 1) / width;
    return {6, 6, width, depth};
}

void slab_place(const Slab& s) {
    for(int y = 30; y <= 31; y++)
        for(int z = s.z0; z < s.z0 + s.depth; z++)
            for(int x = s.x0; x < s.x0 + s.width; x++)
                map_colors[(size_t)x + 512u * ((size_t)z + 512u * (size_t)y)] = 0x808080;
}

void world_reset() {
    map_init();
    memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
    for(size_t i = 0; i < (size_t)512 * 512; i++)
        map_colors[i] = 0x404040; // the bottom layer
    while(chunk_queue_take_nearest(0.0f, 0.0f) >= 0) {
    }
}

void records_free() {
    for(CollapsingStructure& s : map_collapsing_structures)
        if(s.active)
            map_collapsing_free(&s);
}

// What one removal beside the slab costs: the search finds the whole slab
// and the collapse cuts it out of the map into one debris record.
void BM_SlabFoundAndCollapsed(benchmark::State& state) {
    world_reset();
    Slab s = slab_for((int)state.range(0));
    for(auto _ : state) {
        state.PauseTiming();
        slab_place(s);
        state.ResumeTiming();
        map_update_physics(s.x0 - 1, 30, s.z0); // already air, beside the slab
        state.PauseTiming();
        if(map_collapsing_structures[0].count != s.width * s.depth * 2)
            state.SkipWithError("the slab did not fall as one piece");
        records_free();
        while(chunk_queue_take_nearest(0.0f, 0.0f) >= 0) {
        }
        state.ResumeTiming();
    }
    state.counters["blocks"] = s.width * s.depth * 2;
}
BENCHMARK(BM_SlabFoundAndCollapsed)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The search alone, fast form.
void BM_SlabSearchFast(benchmark::State& state) {
    world_reset();
    Slab s = slab_for((int)state.range(0));
    slab_place(s);
    for(auto _ : state)
        benchmark::DoNotOptimize(map_physics_search(s.x0, 30, s.z0));
    state.counters["blocks"] = s.width * s.depth * 2;
}
BENCHMARK(BM_SlabSearchFast)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The search as its rule reads, list scans and all; quadratic.
void BM_SlabSearchReference(benchmark::State& state) {
    world_reset();
    Slab s = slab_for((int)state.range(0));
    slab_place(s);
    for(auto _ : state) {
        ReferenceSearch r = reference_search(s.x0, 30, s.z0);
        if(!r.unsupported)
            state.SkipWithError("the slab was not found floating");
        benchmark::DoNotOptimize(r.list.data());
    }
    state.counters["blocks"] = s.width * s.depth * 2;
}
BENCHMARK(BM_SlabSearchReference)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
// Half a minute or so: the quadratic cost at full size.
BENCHMARK(BM_SlabSearchReference)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The debris mesh the first frame after the collapse builds (without the
// upload): outer faces only, found through the search bitmap.
void BM_DebrisMesh(benchmark::State& state) {
    world_reset();
    Slab s = slab_for((int)state.range(0));
    slab_place(s);
    map_update_physics(s.x0 - 1, 30, s.z0);
    const CollapsingStructure* debris = &map_collapsing_structures[0];
    std::vector<float> positions((size_t)debris->count * 6 * 4 * 3);
    std::vector<uint8_t> colours((size_t)debris->count * 6 * 4 * 4);
    for(auto _ : state)
        benchmark::DoNotOptimize(map_collapsing_mesh(debris, positions.data(), colours.data()));
    state.counters["faces"] = map_collapsing_mesh(debris, positions.data(), colours.data()) / 4;
    records_free();
}
BENCHMARK(BM_DebrisMesh)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
