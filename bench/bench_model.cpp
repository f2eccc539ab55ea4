// bench_model.cpp -- KV6 decoding at start-up and the per-frame body-part ray test
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "camera.h"
#include "font.h"
#include "gl_helpers.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "player.h"
#include "player_render.h"

namespace {

// Times KV6 model work at four points: decoding one file from memory, a single player's ray test
// with nothing drawn, rebuilding model geometry, and drawing a crowd. The first two run without a
// window, while the last two go through gl_ready, which sets up a hidden GL context and the models
// on first use. Matrices, camera mode, settings and models are process-wide, so a benchmark sets
// the ones it relies on before its timed loop. The model files come from the kv6 folder under
// GRELMARK_RUN_DIR, and a benchmark that can't find them reports an error instead of a time.
std::vector<uint8_t> read_model(const char* name) {
    std::ifstream in(std::string(GRELMARK_RUN_DIR) + "/kv6/" + name + ".kv6", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The largest shipped model, decoded from memory.
void BM_DecodePlayerDead(benchmark::State& state) {
    std::vector<uint8_t> bytes = read_model("playerdead");
    // A file that can't be opened reads as zero bytes, so an empty vector is how a missing model
    // shows up.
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
    // Same starting state as in camera_hit_masked, where body parts are placed from an identity
    // model matrix.
    matrix_select(matrix_model);
    matrix_identity();
    Player p{};
    p.alive = p.connected = 1;
    p.eye[0] = p.pos[0] = 100, p.eye[1] = p.pos[1] = 40, p.eye[2] = p.pos[2] = 100;
    p.orientation[2] = p.orientation_smooth[2] = 1;
    p.velocity[2] = 0.1f;
    // Starts 5 blocks from the player and runs straight along x at it, half a block above its
    // position. The player faces z, so the ray comes from the side.
    Ray ray = {{95, 40.5f, 100}, {1, 0, 0}};
    for(auto _ : state)
        benchmark::DoNotOptimize(player_render(&p, 5, &ray, 0));
}
BENCHMARK(BM_PlayerHitTest);

} // namespace

namespace {

GLFWwindow* bench_window;

// A hidden 800 x 600 window with the models loaded; false without a display.
bool gl_ready() {
    // -1 is not tried yet, 0 is unavailable, 1 is ready. It becomes 0 before the first attempt, so
    // an early return is remembered and later calls fail at once instead of retrying.
    static int state = -1;
    if(state < 0) {
        state = 0;
        if(!glfwInit())
            return false;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        bench_window = glfwCreateWindow(800, 600, "bench", nullptr, nullptr);
        if(!bench_window)
            return false;
        // glewInit looks up the GL functions through the current context, so this has to come
        // first.
        glfwMakeContextCurrent(bench_window);
        glewInit();
        settings_defaults(&settings);
        map_init(); // the model light reads the map
        glx_version();
        std::filesystem::path old = std::filesystem::current_path();
        // The working folder belongs to the whole process. It is switched only for the check and
        // the loading, and goes back whether or not the models were found.
        std::filesystem::current_path(GRELMARK_RUN_DIR);
        bool have = std::filesystem::exists("kv6/playerdead.kv6");
        if(have) {
            kv6_init();
            font_init(); // name tags
        }
        std::filesystem::current_path(old);
        state = have;
    }
    return state == 1;
}

KV6Model* const every_model[] = {
    &model_playerdead, &model_playerhead, &model_playertorso, &model_playertorsoc,
    &model_playerarms, &model_playerleg,  &model_playerlegc,  &model_intel,
    &model_cp,         &model_semi,       &model_smg,         &model_shotgun,
    &model_spade,      &model_block,      &model_grenade,     &model_semitracer,
    &model_smgtracer,  &model_shotguntracer, &model_semicasing, &model_smgcasing,
    &model_shotguncasing,
};

// Geometry of every model rebuilt (all team variants), as after a settings
// change: range 0 cubes, 1 points.
void BM_BuildAllGeometry(benchmark::State& state) {
    if(!gl_ready()) {
        state.SkipWithError("no display or no models");
        return;
    }
    settings.voxlap_models = (int)state.range(0);
    matrix_select(matrix_model);
    matrix_identity();
    for(auto _ : state) {
        kv6_rebuild_all();
        // 21 models with 3 team values make 63 kv6_render calls per iteration.
        for(KV6Model* m : every_model)
            for(int team = 0; team < 3; team++)
                kv6_render(m, team);
        // GL only queues the work. Waiting here makes the time cover its completion.
        glFinish();
    }
}
BENCHMARK(BM_BuildAllGeometry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 32 living players drawn in one frame, seen from free flight.
void BM_Draw32Players(benchmark::State& state) {
    if(!gl_ready()) {
        state.SkipWithError("no display or no models");
        return;
    }
    settings.voxlap_models = (int)state.range(0);
    kv6_rebuild_all();
    camera_mode = CAMERA_FREE_FLIGHT;
    // The camera globals and the view matrix are set separately, so both must name the same point,
    // 256, 40, 230.
    camera_x = 256, camera_y = 40, camera_z = 230;
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(70.0f, 800.0f / 600.0f, 0.1f, 320.0f);
    matrix_upload_p();
    matrix_select(matrix_view);
    matrix_identity();
    matrix_lookAt(256, 40, 230, 256, 38, 260, 0, 1, 0);
    matrix_select(matrix_model);
    matrix_identity();
    std::vector<Player> crowd(32);
    for(int i = 0; i < 32; i++) {
        Player& p = crowd[i];
        p = Player{};
        p.alive = p.connected = 1;
        p.team = (uint8_t)(i % 2);
        p.held_item = TOOL_GUN;
        p.weapon = (uint8_t)(i % 3);
        // Four rows of eight. Player 13 is column 5, row 1, so it stands at x 260, z 255.
        p.eye[0] = p.pos[0] = 240.0f + (float)(i % 8) * 4.0f;
        p.eye[1] = p.pos[1] = 38.0f;
        p.eye[2] = p.pos[2] = 250.0f + (float)(i / 8) * 5.0f;
        p.orientation[0] = p.orientation_smooth[0] = 1.0f;
    }
    glEnable(GL_DEPTH_TEST);
    for(auto _ : state) {
        // The frames are identical, and the default depth test rejects equal depths. Without the
        // clear, later frames would draw almost nothing.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for(int i = 0; i < 32; i++)
            player_render(&crowd[i], 100 + i, nullptr, 1);
        glFinish();
    }
}
BENCHMARK(BM_Draw32Players)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
