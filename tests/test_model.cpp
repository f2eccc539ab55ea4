// test_model.cpp -- KV6 decoding, normals, colour variants, block tinting, the box ray test and drawing
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "file.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "test_gl.h"
#include "test_support.h"

namespace {

// The generated models live in the build's run folder, beside tests/.

const char* const shipped[KV6_MODEL_COUNT] = {
    "playerdead", "playerhead", "playertorso", "playertorsoc", "playerarms", "playerleg",
    "playerlegc", "intel", "cp", "semi", "smg", "shotgun", "spade", "block", "grenade",
    "semitracer", "smgtracer", "shotguntracer", "semicasing", "smgcasing", "shotguncasing",
};

// A voxel as stored in the file: z counts from the top.
struct FileVoxel {
    // fz takes two bytes in the file. x and y are not written with the voxel; they only feed the
    // count tables.
    int x, y, fz;
    uint32_t color;
    // faces is a mask of six bits, one for each visible side, so 0x3F shows them all. normal is an
    // index into the table of 256 directions.
    uint8_t faces, normal;
};

// Low byte first, by shifting, so the bytes come out the same whatever the byte order of the
// machine.
void put_u32(std::string* b, uint32_t v) {
    for(int i = 0; i < 4; i++)
        b->push_back((char)(v >> (8 * i)));
}
void put_f32(std::string* b, float f) {
    uint32_t v;
    // Copies the bit pattern; a cast of v would convert the number instead.
    memcpy(&v, &f, 4);
    put_u32(b, v);
}

// Voxels in column order (x outer, y inner).
std::string kv6_bytes(int xsiz, int ysiz, int zsiz, float xpiv, float ypiv, float zpiv_top,
                      const std::vector<FileVoxel>& voxels) {
    // The header is 32 bytes: magic at 0, sizes at 4, 8 and 12, pivots at 16, 20 and 24, voxel
    // count at 28. The damaged-file cases patch bytes by these offsets.
    std::string b = "Kvxl";
    put_u32(&b, xsiz);
    put_u32(&b, ysiz);
    put_u32(&b, zsiz);
    put_f32(&b, xpiv);
    put_f32(&b, ypiv);
    put_f32(&b, zpiv_top);
    put_u32(&b, (uint32_t)voxels.size());
    std::vector<uint32_t> slices(xsiz, 0);
    std::vector<uint16_t> columns((size_t)xsiz * ysiz, 0);
    // Eight bytes a voxel: colour 4, height 2, faces 1, normal 1. A reader can recover x and y
    // only by walking the column counts, which is why the voxels must arrive in column order.
    for(const FileVoxel& v : voxels) {
        put_u32(&b, v.color);
        b.push_back((char)(v.fz & 255));
        b.push_back((char)(v.fz >> 8));
        b.push_back((char)v.faces);
        b.push_back((char)v.normal);
        slices[v.x]++;
        columns[(size_t)v.x * ysiz + v.y]++;
    }
    // The tables follow the voxels: a 32-bit count for each x, then a 16-bit count for each (x, y)
    // with y running fastest.
    for(uint32_t s : slices)
        put_u32(&b, s);
    for(uint16_t c : columns) {
        b.push_back((char)(c & 255));
        b.push_back((char)(c >> 8));
    }
    return b;
}

// 2 x 2 x 4: a column of two at (0, 1) and one voxel at (1, 0).
std::string small_model() {
    // Comes to 72 bytes: header 32, voxels 24, slice counts 8, column counts 8. The last column,
    // (1, 1), is empty, so the file ends in a zero count.
    return kv6_bytes(2, 2, 4, 1.0f, 1.0f, 3.0f,
                     {{0, 1, 0, 0xFF112233, 0x3F, 7}, {0, 1, 3, 0x00445566, 0x20, 255},
                      {1, 0, 2, 0x00000000, 0x10, 0}});
}

bool load(KV6Model* m, const std::string& bytes) {
    // Exact-size copy, so a read past the end is seen by the sanitizers.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // The copy is gone when this returns, so the model must hold its own voxels and no pointer
    // into the file. The caller frees them.
    return kv6_load(m, copy.data(), copy.size());
}

void expect_empty(const KV6Model& m) {
    EXPECT_EQ(m.voxel_count, 0);
    EXPECT_EQ(m.voxels, nullptr);
    EXPECT_EQ(m.xsiz, 0);
}

TEST(Kv6Load, SmallModelMapsColumnsHeightsAndColours) {
    KV6Model m{};
    ASSERT_TRUE(load(&m, small_model()));
    EXPECT_EQ(m.xsiz, 2);
    EXPECT_EQ(m.ysiz, 2);
    EXPECT_EQ(m.zsiz, 4);
    EXPECT_FLOAT_EQ(m.zpiv, 1.0f); // 4 - 3: from the bottom
    ASSERT_EQ(m.voxel_count, 3);
    // Heights are flipped to count from the bottom, 4 - 1 - fz: file heights 0, 3 and 2 become 3,
    // 0 and 1. The top byte of each colour is replaced by the voxel's normal index, here 7, 255
    // and 0.
    struct { int x, y, z, faces; uint32_t color; } expected[] = {
        {0, 1, 3, 0x3F, 0x07112233}, // top bits of the file colour dropped
        {0, 1, 0, 0x20, 0xFF445566},
        {1, 0, 1, 0x10, 0x00000000},
    };
    for(int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.voxels[i].x, expected[i].x);
        EXPECT_EQ(m.voxels[i].y, expected[i].y);
        EXPECT_EQ(m.voxels[i].z, expected[i].z);
        EXPECT_EQ(m.voxels[i].visfaces, expected[i].faces);
        EXPECT_EQ(m.voxels[i].color, expected[i].color);
    }
    free(m.voxels);
}

TEST(Kv6Load, DamagedFilesLeaveTheModelEmpty) {
    std::string good = small_model();
    const size_t voxels_end = 32 + 3 * 8;
    std::string many_columns = good;
    many_columns[good.size() - 2] = 9; // last column claims 9 voxels, 3 stored
    std::string huge_count = good;
    // The count must be checked without wrapping: in 32 bits, 32 + 8 * 0xFFFFFFFF comes out as 24,
    // which would seem to fit in the 72 bytes.
    memcpy(&huge_count[28], "\xff\xff\xff\xff", 4);
    std::string below_bottom = good;
    // The low byte of the first voxel's height. The largest valid value is 3, and flipping 4 would
    // give -1.
    below_bottom[32 + 4] = 4; // file z 4 in a model 4 high
    // A well-formed file except for its width: cut to 16 bits, 70000 would turn into 4464 and no
    // longer match the tables.
    std::string wide = kv6_bytes(70000, 1, 1, 0, 0, 0, {});
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header cut", good.substr(0, 31)},
        {"voxels cut", good.substr(0, voxels_end - 3)},
        {"column table cut", good.substr(0, good.size() - 1)},
        {"wrong magic", "Kvxm" + good.substr(4)},
        {"voxel count past the end", huge_count},
        {"column counts exceed voxels", many_columns},
        {"voxel below the bottom", below_bottom},
        {"size beyond 16 bits", wide},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV6Model m{};
        // The model is filled first, so the failed load that follows must also clear what was
        // there before, not merely leave a fresh model untouched.
        ASSERT_TRUE(load(&m, small_model()));
        EXPECT_FALSE(load(&m, c.bytes));
        expect_empty(m);
        // The null ray shows that an empty model is turned away before the ray is read.
        EXPECT_EQ(kv6_intersect(&m, nullptr), 0);
    }
}

TEST(Kv6Load, EveryShippedModelDecodesWithItsCounts) {
    for(const char* name : shipped) {
        SCOPED_TRACE(name);
        // An empty result counts as a model that was not generated and skips the rest of the test,
        // later names included.
        std::string bytes = read_file((test_run_dir() / "kv6" / (std::string(name) + ".kv6")).string());
        if(bytes.empty())
            GTEST_SKIP() << "models not generated in " << test_run_dir();
        KV6Model m{};
        ASSERT_TRUE(load(&m, bytes));
        const uint8_t* d = (const uint8_t*)bytes.data();
        EXPECT_EQ(m.xsiz, file_u32(d, 4));
        EXPECT_EQ(m.ysiz, file_u32(d, 8));
        EXPECT_EQ(m.zsiz, file_u32(d, 12));
        // The file measures the pivot from the top and the model from the bottom, hence the
        // subtraction from the height.
        EXPECT_FLOAT_EQ(m.zpiv, m.zsiz - file_f32(d, 24));
        EXPECT_EQ((uint32_t)m.voxel_count, file_u32(d, 28));
        EXPECT_GT(m.voxel_count, 0);
        for(int i = 0; i < m.voxel_count; i++) {
            const KV6Voxel& v = m.voxels[i];
            ASSERT_TRUE(v.x < m.xsiz && v.y < m.ysiz && v.z < m.zsiz) << "voxel " << i;
            // Only the low six bits stand for faces. A voxel with none of them set could never be
            // seen and has no place in a shipped file.
            ASSERT_NE(v.visfaces & 0x3F, 0) << "voxel " << i;
        }
        free(m.voxels);
    }
}

// The model table: each model's voxel size, and the block model alone
// recoloured at every draw.
TEST(Kv6Init, TableGivesEachModelItsScale) {
    if(!test_models_ready())
        GTEST_SKIP() << "models not generated";
    const struct {
        const KV6Model* model;
        float scale;
    } rows[] = {
        {&model_playerdead, 0.1f}, {&model_playerhead, 0.1f},   {&model_playertorso, 0.1f},
        {&model_playertorsoc, 0.1f}, {&model_playerarms, 0.1f}, {&model_playerleg, 0.1f},
        {&model_playerlegc, 0.1f},  {&model_intel, 0.2f},       {&model_cp, 0.278f},
        {&model_semi, 0.05f},       {&model_smg, 0.05f},        {&model_shotgun, 0.05f},
        {&model_spade, 0.05f},      {&model_block, 0.05f},      {&model_grenade, 0.05f},
        {&model_semitracer, 0.05f}, {&model_smgtracer, 0.05f},  {&model_shotguntracer, 0.05f},
        {&model_semicasing, 0.0125f}, {&model_smgcasing, 0.0125f}, {&model_shotguncasing, 0.0125f},
    };
    for(size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++) {
        EXPECT_FLOAT_EQ(rows[i].model->scale, rows[i].scale) << "row " << i;
        // The index in the message is the position in rows, counted from 0.
        EXPECT_EQ(rows[i].model->colorize, rows[i].model == &model_block ? 1 : 0) << "row " << i;
        EXPECT_GT(rows[i].model->voxel_count, 0) << "row " << i;
    }
}

TEST(Kv6Normals, TableFollowsTheSpiral) {
    kv6_normals_init();
    for(int i : {0, 1, 100, 127, 254}) {
        // Heights rise in steps of 2 / 255 from -254 / 255 to 254 / 255; i = 127 gives 0, the
        // widest ring with r = 1. The formula stops at 254: for 255 it would give 256 / 255 and
        // the root of a negative number.
        double nz = (2.0 * i - 254) / 255.0, r = std::sqrt(1 - nz * nz);
        // Each entry turns on by the golden angle, pi * (3 - sqrt(5)), about 137.5 degrees.
        double a = i * 3.14159265358979 * (3 - std::sqrt(5.0));
        EXPECT_NEAR(kv6_normals[i][0], r * std::cos(a), 1e-5) << i;
        EXPECT_NEAR(kv6_normals[i][1], r * std::sin(a), 1e-5) << i;
        EXPECT_NEAR(kv6_normals[i][2], nz, 1e-6) << i;
    }
    for(int i = 0; i < 256; i++) {
        const float* n = kv6_normals[i];
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-5) << i;
    }
    // The last entry is set apart from the spiral and points straight along z. With the unit
    // length checked above, x and y can only be about 0.
    EXPECT_EQ(kv6_normals[255][2], 1.0f);
}

TEST(Kv6Normals, BytesSwapToModelAxes) {
    int8_t b[3];
    kv6_normal_bytes(255, b); // file z down is model y up
    EXPECT_EQ(b[0], 0);
    // A signed byte reaches -128 downwards but only 127 upwards, so the two opposite directions do
    // not mirror exactly.
    EXPECT_EQ(b[1], -128);
    EXPECT_EQ(b[2], 0);
    kv6_normal_bytes(0, b); // nz = -254/255: pointing up
    EXPECT_EQ(b[1], 127);
}

TEST(Kv6Variant, ChosenByTeamNumber) {
    // These numbers follow the remainder by 3, except 255: 255 % 3 is 0, yet it must give 2, the
    // variant of neither team.
    struct { int team, variant; } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 1}, {255, 2}, {254, 2}};
    for(const auto& c : cases)
        EXPECT_EQ(kv6_variant(c.team), c.variant) << c.team;
}

TEST(Kv6Variant, BlackTakesThreeQuartersOfTheTeamColour) {
    Team saved[2];
    // teams is global and read by other tests, so it is put back at the end. The checks between
    // are EXPECTs, which do not leave the test early.
    memcpy(saved, teams, sizeof saved);
    teams[0].red = 200, teams[0].green = 101, teams[0].blue = 3;
    teams[1].red = 0, teams[1].green = 255, teams[1].blue = 40;
    // The 0x55 in the top byte is the normal index; a voxel counts as black by its lower three
    // bytes alone.
    KV6Voxel black{0, 0, 0, 0, 0x55000000}, grey{0, 0, 0, 0, 0x55808080};
    // Fractions are cut off, not rounded: 101 * 3 / 4 is 75.75 and gives 75.
    EXPECT_EQ(kv6_voxel_rgb(&black, 0), 0x964B02u); // 150, 75, 2
    EXPECT_EQ(kv6_voxel_rgb(&black, 1), 0x00BF1Eu); // 0, 191, 30
    // Variant 2 has no team, so black stays black.
    EXPECT_EQ(kv6_voxel_rgb(&black, 2), 0u);
    for(int v = 0; v < 3; v++)
        EXPECT_EQ(kv6_voxel_rgb(&grey, v), 0x808080u);
    memcpy(teams, saved, sizeof saved);
}

TEST(Kv6Colorize, ChannelDividesByTheStoredGrey) {
    // The results fit a multiplier of about 2.3 with rounding: 111 gives 255, 66 gives 152, and
    // 111 at half strength 128. A kept value of 255 would reach about 586 and is held at 255
    // instead of wrapping round in a byte.
    struct { int kept; float factor; int out; } cases[] = {
        {111, 1.0f, 255}, {111, 0.5f, 128}, {66, 1.0f, 152}, {111, 0.0f, 0}, {255, 1.0f, 255}, {0, 1.0f, 0},
    };
    for(const auto& c : cases)
        EXPECT_EQ(kv6_colorize_channel((uint8_t)c.kept, c.factor), c.out) << c.kept << " x " << c.factor;
}

class Kv6Intersect : public ::testing::Test {
protected:
    void SetUp() override {
        // Only one corner voxel is filled, but the test is against the whole box: the ray starting
        // at (0.5, 0.5, 0) never meets that voxel and still counts as a hit.
        ASSERT_TRUE(load(&box_, kv6_bytes(2, 2, 2, 1, 1, 1, {{0, 0, 0, 1, 0x3F, 0}})));
        box_.scale = 1.0f; // box -1..1 on every axis
        // kv6_intersect works through the model matrix, so a matrix left by another test would
        // move the box.
        matrix_select(matrix_model);
        matrix_identity();
    }
    void TearDown() override { free(box_.voxels); }
    KV6Model box_{};
};

TEST_F(Kv6Intersect, RaysAgainstTheBox) {
    struct {
        const char* name;
        Ray ray;
        int hit;
    } cases[] = {
        {"towards", {{-5, 0, 0}, {1, 0, 0}}, 1},
        {"from inside", {{0.5f, 0.5f, 0}, {0, 0, -1}}, 1},
        {"away, box behind", {{5, 0, 0}, {1, 0, 0}}, 0},
        {"passing beside", {{-5, 1.5f, 0}, {1, 0, 0}}, 0},
    };
    for(const auto& c : cases)
        EXPECT_EQ(kv6_intersect(&box_, &c.ray), c.hit) << c.name;
}

TEST_F(Kv6Intersect, FollowsTheModelMatrix) {
    Ray ray = {{-5, 0, 10}, {1, 0, 0}};
    EXPECT_EQ(kv6_intersect(&box_, &ray), 0);
    // The stack is shared by all tests, so this push is paired with the pop at the end.
    matrix_push();
    matrix_translate(0, 0, 10);
    EXPECT_EQ(kv6_intersect(&box_, &ray), 1);
    // Scaling after the translation shrinks the box in place: it now spans -0.1 to 0.1 around (0,
    // 0, 10), so a ray at y 0.5 that would have hit before passes over it.
    matrix_scale(0.1f);
    Ray high = {{-5, 0.5f, 10}, {1, 0, 0}};
    EXPECT_EQ(kv6_intersect(&box_, &high), 0);
    matrix_pop();
}

// ---- drawing, in a hidden window

constexpr int VIEW = 64;

class Kv6Draw : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One window serves the whole suite. Where there is no display it stays null, and each
        // test skips itself.
        window_ = test_gl_window(VIEW, VIEW);
        if(!window_)
            return;
        glx_version();
    }
    static void TearDownTestSuite() {
        if(!window_)
            return;
        // Drops what the models built in this window's context while that context still exists.
        kv6_rebuild_all();
        glfwDestroyWindow(window_);
        window_ = nullptr;
    }
    void SetUp() override {
        if(!window_)
            GTEST_SKIP() << "no display";
        saved_settings_ = settings;
        memcpy(saved_teams_, teams, sizeof saved_teams_);
        settings.yres = VIEW;
        settings.multisamples = 0;
        glViewport(0, 0, VIEW, VIEW);
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glEnable(GL_DEPTH_TEST);
        // Looking down -z at a box of -1..1; the light comes from the viewer.
        matrix_select(matrix_projection);
        matrix_identity();
        // With the other two matrices at identity, model units map straight to the view: -1 to 1
        // across its 64 pixels.
        matrix_ortho(-1, 1, -1, 1, -10, 10);
        matrix_upload_p();
        matrix_select(matrix_view);
        matrix_identity();
        matrix_select(matrix_model);
        matrix_identity();
        matrix_upload();
        // The last component 0 makes this a direction, not a place. OpenGL transforms it by the
        // modelview matrix of the moment, so the identity has to be uploaded first.
        const float light[4] = {0, 0, 1, 0};
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        // A position outside the map gives plain half light, so the drawing tests need no map.
        kv6_set_light(-1, -1, -1);
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped. Going on would copy settings and teams that were
        // never saved over the real ones.
        if(!window_)
            return;
        kv6_release(&cube_);
        free(cube_.voxels);
        settings = saved_settings_;
        memcpy(teams, saved_teams_, sizeof saved_teams_);
    }
    // One black voxel filling the view, normal towards the viewer.
    void load_black_cube() {
        ASSERT_TRUE(load(&cube_, kv6_bytes(1, 1, 1, 0.5f, 0.5f, 0.5f, {{0, 0, 0, 0, 0x3F, 0}})));
        // Spans -0.9 to 0.9, so the centre pixel is covered while a rim of background remains.
        cube_.scale = 1.8f;
    }
    std::array<int, 3> centre() {
        unsigned char rgba[4];
        // Waits for the drawing to finish before the pixel is read.
        glFinish();
        glReadPixels(VIEW / 2, VIEW / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    static GLFWwindow* window_;
    Settings saved_settings_;
    Team saved_teams_[2];
    KV6Model cube_{};
};
GLFWwindow* Kv6Draw::window_ = nullptr;

TEST_F(Kv6Draw, TeamNumberPicksTheColourOfBlackVoxels) {
    teams[0] = {"A", 200, 0, 0};
    teams[1] = {"B", 0, 0, 200};
    for(int points = 0; points <= 1; points++) {
        settings.voxlap_models = points;
        // A built model keeps the form it was built in, so it is released to be built anew as
        // points or cubes.
        kv6_release(&cube_);
        load_black_cube();
        struct { int team; bool red, blue; } cases[] = {
            {0, true, false}, {1, false, true}, {3, true, false}, {2, false, false}, {255, false, false},
        };
        for(const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.team) + (points ? " points" : " cubes"));
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            kv6_render(&cube_, c.team);
            std::array<int, 3> px = centre();
            // A threshold, since lighting scales the colour: team red 200 becomes 150 on a black
            // voxel before any light is applied.
            EXPECT_EQ(px[0] > 30, c.red);
            EXPECT_EQ(px[2] > 30, c.blue);
            EXPECT_EQ(px[1], 0); // drawn, not the grey background
        }
        EXPECT_EQ(cube_.points, points);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Kv6Draw, LightFollowsTheSunAtTheBlock) {
    map_init();
    // The sun's diagonals above both test blocks, kept aside and emptied.
    std::vector<std::array<int, 4>> kept;
    // The sun's path climbs one cell in y for each cell up, and up is toward smaller z. For z 10
    // these are (10, 21, 9) to (10, 29, 1).
    for(int z : {10, 20})
        for(int k = 1; k <= 9; k++) {
            // Saved before the cell is cleared, so the restore at the end brings back the original
            // map and also removes the test block.
            kept.push_back({10, 20 + k, z - k, (int)map_get(10, 20 + k, z - k)});
            map_set(10, 20 + k, z - k, MAP_AIR);
        }
    map_set(10, 21, 9, 0x808080); // one block right on the diagonal above (10, 20, 10)
    struct { int x, y, z; float s; } cases[] = {
        {10, 20, 10, 0.5f * (127 - 18) / 127.0f},
        {10, 20, 20, 0.5f},
        {-1, 20, 10, 0.5f}, // outside the map: plain half light
    };
    for(const auto& c : cases) {
        kv6_set_light(c.x, c.y, c.z);
        float ambient[4], diffuse[4];
        glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        EXPECT_NEAR(ambient[0], c.s, 1e-5) << c.x << " " << c.z;
        EXPECT_NEAR(diffuse[2], c.s, 1e-5) << c.x << " " << c.z;
        EXPECT_EQ(diffuse[3], 1.0f);
    }
    for(const auto& cell : kept)
        map_set(cell[0], cell[1], cell[2], (uint32_t)cell[3]);
}

// In point mode each voxel is one vertex at the centre of its cube, in its
// own colour.
TEST_F(Kv6Draw, PointsSitAtTheVoxelCentres) {
    KV6Model block{};
    std::string bytes = read_file((test_run_dir() / "kv6" / "block.kv6").string());
    if(bytes.empty())
        GTEST_SKIP() << "models not generated";
    block.colorize = 1;
    block.scale = 0.05f;
    ASSERT_TRUE(load(&block, bytes));
    settings.voxlap_models = 1;
    block.red = block.green = block.blue = KV6_BLOCK_GREY;
    kv6_render(&block, 0);
    ASSERT_EQ(block.size, block.voxel_count);
    const float s = block.scale;
    for(int i = 0; i < block.size; i++) {
        const KV6Voxel& v = block.voxels[i];
        // Axes are swapped on the way: the voxel's z becomes the vertex's y, its y the vertex's z.
        // Half a voxel, 0.025 here, moves the point from the cube's corner to its centre.
        EXPECT_NEAR(block.vertices[3 * i + 0], s * (v.x - block.xpiv) + s / 2, 1e-5f) << i;
        EXPECT_NEAR(block.vertices[3 * i + 1], s * (v.z - block.zpiv) + s / 2, 1e-5f) << i;
        EXPECT_NEAR(block.vertices[3 * i + 2], s * (v.y - block.ypiv) + s / 2, 1e-5f) << i;
        // colors holds two runs of 4 * size bytes: first the colours that are drawn, then the kept
        // ones that tinting starts from. This reads the kept red.
        EXPECT_EQ(block.colors[4 * (block.size + i)], (v.color >> 16) & 0xFF) << i; // unshaded
    }
    kv6_release(&block);
    free(block.voxels);
}

TEST_F(Kv6Draw, BlockTintKeepsTheFaceShading) {
    KV6Model block{};
    std::string bytes = read_file((test_run_dir() / "kv6" / "block.kv6").string());
    if(bytes.empty())
        GTEST_SKIP() << "models not generated";
    block.colorize = 1;
    block.scale = 0.05f;
    ASSERT_TRUE(load(&block, bytes));
    block.red = 1, block.green = 0, block.blue = 0;
    kv6_render(&block, 0);
    // Without a vertex the loop below would check nothing.
    ASSERT_GT(block.size, 0);
    std::set<int> reds, kept;
    for(int i = 0; i < block.size; i++) {
        const uint8_t* c = &block.colors[4 * i];
        reds.insert(c[0]);
        kept.insert(block.colors[4 * (block.size + i)]);
        EXPECT_EQ(c[1], 0);
        EXPECT_EQ(c[2], 0);
        EXPECT_EQ(c[3], 255);
    }
    // 111 shaded by 1.0, 0.95, 0.9, 0.85, 0.8, 0.6, then divided by the grey.
    EXPECT_EQ(kept, (std::set<int>{111, 105, 99, 94, 88, 66}));
    EXPECT_EQ(reds, (std::set<int>{255, 242, 228, 216, 202, 152}));
    // Drawing again recolours from the kept copy, not from the last result.
    block.red = 0.5f;
    kv6_render(&block, 0);
    // With the new tint 0.5 the result must be worked out from the kept byte; tinting the drawn
    // byte again would change the colour further at every draw.
    EXPECT_EQ(block.colors[0], kv6_colorize_channel(block.colors[4 * block.size], 0.5f));
    kv6_release(&block);
    // Releasing clears the built arrays and the list but not the voxels, which are freed
    // separately.
    EXPECT_EQ(block.colors, nullptr);
    EXPECT_EQ(block.has_display_list, 0);
    free(block.voxels);
}

TEST_F(Kv6Draw, PointSizeFollowsWindowHeightAndModelScale) {
    load_black_cube();
    float base = kv6_point_size(&cube_);
    // The expected size is about 116.3: 64 / (2 * tan 35) is 45.7, times 1.414 is 64.6, times the
    // scale 1.8.
    EXPECT_NEAR(base, VIEW / (2 * std::tan(35.0f / 180 * 3.1415927f)) * 1.414f * 1.8f, 0.01f);
    settings.yres = 2 * VIEW;
    EXPECT_NEAR(kv6_point_size(&cube_), 2 * base, 0.01f);
    settings.yres = VIEW;
    matrix_push();
    // A scale in the model matrix counts as well as the model's own, so nearby or enlarged models
    // keep their points closed.
    matrix_scale(3.0f);
    EXPECT_NEAR(kv6_point_size(&cube_), 3 * base, 0.01f);
    matrix_pop();
}

// New team colours rebuild the nine figures, the intel and the command post,
// and nothing else.
TEST_F(Kv6Draw, RebuildTeamDropsEveryTeamColouredRow) {
    load_black_cube();
    const struct {
        KV6Model* model;
        bool team;
    } rows[] = {
        {&model_playerdead, true},   {&model_playerhead, true},    {&model_playertorso, true},
        {&model_playertorsoc, true}, {&model_playerarms, true},    {&model_playerleg, true},
        {&model_playerlegc, true},   {&model_intel, true},         {&model_cp, true},
        {&model_semi, false},        {&model_smg, false},          {&model_shotgun, false},
        {&model_spade, false},       {&model_grenade, false},      {&model_semitracer, false},
        {&model_smgtracer, false},   {&model_shotguntracer, false}, {&model_semicasing, false},
        {&model_smgcasing, false},   {&model_shotguncasing, false},
    };
    std::vector<KV6Model> saved;
    for(const auto& r : rows) {
        // A plain copy of the struct, pointers included, so that the row can get its own voxels
        // and buffers back later.
        saved.push_back(*r.model);
        *r.model = cube_; // borrowed, built below
        // cube_ itself has not been drawn, so each row builds buffers of its own and shares only
        // the voxels.
        kv6_render(r.model, 0);
    }
    kv6_rebuild_team();
    for(size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++)
        EXPECT_EQ(rows[i].model->has_display_list, rows[i].team ? 0 : 1) << "row " << i;
    // Has to come before the restore: overwriting the rows first would lose the pointers to what
    // they built. The rows must also stop using the borrowed voxels before TearDown frees them.
    kv6_rebuild_all();
    for(size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++)
        *rows[i].model = saved[i];
}

TEST_F(Kv6Draw, RebuildTeamDropsOnlyTheTeamModels) {
    load_black_cube();
    // The same borrowing as above, with one model from each side: the head takes team colours, the
    // semi does not.
    KV6Model saved_head = model_playerhead, saved_semi = model_semi;
    // Borrow two table rows for the black cube.
    model_playerhead = cube_;
    model_semi = cube_;
    kv6_render(&model_playerhead, 0);
    kv6_render(&model_semi, 0);
    kv6_rebuild_team();
    EXPECT_EQ(model_playerhead.has_display_list, 0);
    EXPECT_EQ(model_semi.has_display_list, 1);
    // Drops the list that the team rebuild left in place, before the saved rows come back.
    kv6_rebuild_all();
    EXPECT_EQ(model_semi.has_display_list, 0);
    model_playerhead = saved_head;
    model_semi = saved_semi;
}

} // namespace
