// bench_model.cpp -- KV6 decoding at start-up and the per-frame body-part ray test
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "camera.h"
#include "matrix.h"
#include "model.h"
#include "player.h"
#include "player_render.h"

namespace {

std::vector<uint8_t> read_model(const char* name) {
    std::ifstream in(std::string(GRELMARK_RUN_DIR) + "/kv6/" + name + ".kv6", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The largest shipped model, decoded from memory.
void BM_DecodePlayerDead(benchmark::State& state) {
    std::vector<uint8_t> bytes = read_model("playerdead");
    if(bytes.empty()) {
        state.SkipWithError("models not generated");
        return;
    }
    KV6Model model{};
    for(auto _ : state) {
        kv6_load(&model, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(model.voxels);
    }
    free(model.voxels);
}
BENCHMARK(BM_DecodePlayerDead);

// One player's hit test without drawing: what every shot and the crosshair
// name cost per candidate (camera_hit_masked, player_update).
void BM_PlayerHitTest(benchmark::State& state) {
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(GRELMARK_RUN_DIR);
    if(!std::filesystem::exists("kv6/playerdead.kv6")) {
        state.SkipWithError("models not generated");
        return;
    }
    kv6_init();
    std::filesystem::current_path(old);
    camera_mode = CAMERA_FREE_FLIGHT;
    matrix_select(matrix_model);
    matrix_identity();
    Player p{};
    p.alive = p.connected = 1;
    p.eye[0] = p.pos[0] = 100, p.eye[1] = p.pos[1] = 40, p.eye[2] = p.pos[2] = 100;
    p.orientation[2] = p.orientation_smooth[2] = 1;
    p.velocity[2] = 0.1f;
    Ray ray = {{95, 40.5f, 100}, {1, 0, 0}};
    for(auto _ : state)
        benchmark::DoNotOptimize(player_render(&p, 5, &ray, 0));
}
BENCHMARK(BM_PlayerHitTest);

} // namespace
