// test_gl_helpers.cpp -- mesh record in both modes, shaders and distance fog, read back from GL
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_helpers.h"
#include "main.h"
#include "matrix.h"
#include "texture.h"
#include "test_gl.h"

namespace {

// Checks the mesh, shader, fog and matrix helpers against a real GL driver: a test clears a small
// hidden view, draws into it and compares single pixels or GL state read back. Each suite that
// draws opens its own window first and destroys it at the end, so no GL object or state carries
// over to the next suite. Before a test, SetUp skips it when there is no window, then resets the
// view through begin_2d(). The helpers depend on the global settings, so fixtures that change them
// put a value back in TearDown.
constexpr int VIEW_SIZE = 64; // pixels, square

// One hidden window per suite; tests skip without a display.
class GlTest {
public:
    static void open() {
        // A null window is kept as it is: available() then turns the suite's tests into skips
        // instead of failures.
        window_ = test_gl_window(VIEW_SIZE, VIEW_SIZE);
    }
    static void close() {
        if(window_)
            glfwDestroyWindow(window_);
        // The pointer is shared by all suites here, so it must not outlive its window; available()
        // is false again until the next open().
        window_ = nullptr;
    }
    static bool available() { return window_ != nullptr; }

private:
    static GLFWwindow* window_;
};
GLFWwindow* GlTest::window_ = nullptr;

// Pixel coordinates equal GL units; black background, no leftovers.
void begin_2d() {
    glViewport(0, 0, VIEW_SIZE, VIEW_SIZE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 1);
    // Only colour is cleared. The depth test is off at this point, so old depth values cannot hide
    // anything and later shapes cover earlier ones.
    glClear(GL_COLOR_BUFFER_BIT);
    test_gl_pixel_matrices(VIEW_SIZE);
}

// Reads one pixel, counted from the lower left as in begin_2d(). The tests never swap buffers, so
// what was drawn is still in the buffer that is read. Alpha is dropped.
std::array<int, 3> pixel_at(int x, int y) {
    unsigned char rgba[4];
    glFinish();
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

// The tolerance is in steps of 0 to 255 per channel: with the default of 1, an expected 200
// accepts 199 to 201, which leaves room for driver rounding.
void expect_pixel(int x, int y, std::array<int, 3> expected, int tolerance = 1) {
    std::array<int, 3> actual = pixel_at(x, y);
    for(int i = 0; i < 3; i++)
        EXPECT_NEAR(actual[i], expected[i], tolerance)
            << "pixel (" << x << ", " << y << ") channel " << i;
}

// The whole number before the first dot decides, not its first digit: "1.4" gives false, "2.1" and
// "10.0" give true. Text that does not begin with a number, empty text and null all count as no
// buffers.
TEST(GlxVersion, MajorNumberAboveOneAllowsBuffers) {
    struct {
        const char* version;
        bool vbo;
    } cases[] = {
        {"1.4 Mesa 7.0", false}, {"1.1.0", false},  {"2.1 Mesa 20.0", true},
        {"4.6.0 NVIDIA 535", true}, {"10.0", true}, {"", false},
        {"OpenGL ES 3.2", false}, {nullptr, false},
    };
    for(const auto& c : cases)
        EXPECT_EQ(glx_version_allows_vbo(c.version), c.vbo) << (c.version ? c.version : "none");
}

// Layouts drawn on the left half (x < 32) of the view, or as one point at (10, 10).
struct MeshCase {
    const char* name;
    // Also decides the raw formats: chunk positions are 16-bit integers with three colour bytes
    // per vertex, the other two types use floats with four colour bytes.
    int type;
    std::vector<unsigned char> colors;
    std::vector<unsigned char> positions; // raw bytes of the layout's positions
    // Number of vertices, not bytes: 12 coordinates make 4 vertices.
    int size;
    // A pixel the shape must cover.
    int inside_x, inside_y;
    std::array<int, 3> color;
};

// Copies the values' memory byte for byte, so that layouts of different element types fit one
// field: 12 int16_t become 24 bytes, 12 floats 48. Only meant for plain number types.
template <typename T> std::vector<unsigned char> bytes_of(std::vector<T> values) {
    const unsigned char* p = (const unsigned char*)values.data();
    return std::vector<unsigned char>(p, p + values.size() * sizeof(T));
}

// Both quads span x 0 to 32 and y 0 to 64, so (16, 32) is inside and (48, 32) outside. The point
// sits at 10.5, the centre of pixel 10, so rounding cannot move it to a neighbour. The list is
// built anew on each call, which lets a test overwrite its arrays.
std::vector<MeshCase> mesh_cases() {
    return {
        {"ChunkQuad", GLX_TYPE_CHUNK, {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0},
         bytes_of<int16_t>({0, 0, 0, 32, 0, 0, 32, 64, 0, 0, 64, 0}), 4, 16, 32, {255, 0, 0}},
        {"FloatQuad", GLX_TYPE_QUADS,
         {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255},
         bytes_of<float>({0, 0, 0, 32, 0, 0, 32, 64, 0, 0, 64, 0}), 4, 16, 32, {0, 255, 0}},
        {"FloatPoint", GLX_TYPE_POINTS, {0, 0, 255, 255}, bytes_of<float>({10.5F, 10.5F, 0}), 1,
         10, 10, {0, 0, 255}},
    };
}

// Parameter: settings.force_displaylist (0 buffer mode on this driver, 1 lists).
class GlxMesh : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { GlTest::open(); }
    static void TearDownTestSuite() { GlTest::close(); }
    void SetUp() override {
        if(!GlTest::available())
            GTEST_SKIP() << "no display";
        // The mode has to be set before glx_version() and before a test creates its mesh, so that
        // both run under the parameter.
        settings.force_displaylist = GetParam();
        ASSERT_TRUE(glx_version());
        begin_2d();
    }
    void TearDown() override { settings.force_displaylist = 0; }
};

TEST_P(GlxMesh, CreateUsesTheSelectedMode) {
    // Zeroed first, because the checks below expect the names of the mode that is not in use to
    // read 0. GL never hands out 0 as the name of a list or buffer.
    glx_displaylist mesh{};
    glx_displaylist_create(&mesh);
    if(GetParam()) {
        EXPECT_NE(mesh.legacy, 0U);
        EXPECT_EQ(mesh.buffers[0], 0U);
    } else {
        EXPECT_EQ(mesh.legacy, 0U);
        for(unsigned buffer : mesh.buffers)
            EXPECT_NE(buffer, 0U);
    }
    glx_displaylist_destroy(&mesh);
    // GL keeps an error until it is asked for, so this one check covers the create and destroy
    // calls above as well.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_P(GlxMesh, EveryLayoutDrawsWhatWasUploaded) {
    for(MeshCase c : mesh_cases()) {
        SCOPED_TRACE(c.name);
        begin_2d();
        glx_displaylist mesh{};
        glx_displaylist_create(&mesh);
        glx_displaylist_update(&mesh, c.size, c.type, c.colors.data(), c.positions.data(), nullptr);
        // The caller may reuse its arrays at once.
        std::fill(c.colors.begin(), c.colors.end(), 0);
        // With the arrays zeroed, a draw that still read from them would give a black shape
        // collapsed into one point and fail the colour check.
        std::fill(c.positions.begin(), c.positions.end(), 0);
        EXPECT_EQ(mesh.size, c.size);
        EXPECT_EQ(mesh.has_normal, 0);

        glx_displaylist_draw(&mesh, c.type);
        expect_pixel(c.inside_x, c.inside_y, c.color);
        // Right of the quads and far from the point, so it must still be background.
        expect_pixel(48, 32, {0, 0, 0});
        // Inside both quads, but diagonally next to the point: this catches a point drawn larger
        // than one pixel.
        expect_pixel(11, 11, c.type == GLX_TYPE_POINTS ? std::array<int, 3>{0, 0, 0} : c.color);
        glx_displaylist_destroy(&mesh);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

// The mesh is filled with 4 vertices first, so the update to 0 has to replace real contents; a
// helper that ignored empty updates would still draw the red quad.
TEST_P(GlxMesh, EmptyUpdateDrawsNothing) {
    MeshCase c = mesh_cases()[0];
    glx_displaylist mesh{};
    glx_displaylist_create(&mesh);
    glx_displaylist_update(&mesh, c.size, c.type, c.colors.data(), c.positions.data(), nullptr);
    glx_displaylist_update(&mesh, 0, c.type, c.colors.data(), c.positions.data(), nullptr);
    EXPECT_EQ(mesh.size, 0);
    glx_displaylist_draw(&mesh, c.type);
    expect_pixel(c.inside_x, c.inside_y, {0, 0, 0});
    glx_displaylist_destroy(&mesh);
}

TEST_P(GlxMesh, NormalsReachTheLighting) {
    // Two quads lit from +z: the one whose normals face the light keeps its
    // colour, the one facing away turns black.
    const float light_position[4] = {0, 0, 1, 0};
    const float white[4] = {1, 1, 1, 1};
    const float none[4] = {0, 0, 0, 1};
    // GL transforms a light position by the modelview matrix current at this call. begin_2d() left
    // it at identity, so the direction stays +z; the last component 0 makes it a direction rather
    // than a place.
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    // GL's default scene ambient is 0.2, which would leave the dark quad at 0.2 * 200 = 40 instead
    // of black.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);

    const unsigned char colors[16] = {0, 200, 0, 255, 0, 200, 0, 255, 0, 200, 0, 255, 0, 200, 0, 255};
    const float left[12] = {0, 0, 0, 32, 0, 0, 32, 64, 0, 0, 64, 0};
    const float right[12] = {32, 0, 0, 64, 0, 0, 64, 64, 0, 32, 64, 0};
    // 127 is the full length of a signed byte normal. Facing the light, the diffuse factor is 1
    // and green stays 200; facing away, the product is negative and GL clamps it to 0.
    const int8_t toward[12] = {0, 0, 127, 0, 0, 127, 0, 0, 127, 0, 0, 127};
    const int8_t away[12] = {0, 0, -127, 0, 0, -127, 0, 0, -127, 0, 0, -127};
    glx_displaylist lit{}, dark{};
    glx_displaylist_create(&lit);
    glx_displaylist_create(&dark);
    glx_displaylist_update(&lit, 4, GLX_TYPE_QUADS, colors, left, toward);
    glx_displaylist_update(&dark, 4, GLX_TYPE_QUADS, colors, right, away);
    EXPECT_EQ(lit.has_normal, 1);
    glx_displaylist_draw(&lit, GLX_TYPE_QUADS);
    glx_displaylist_draw(&dark, GLX_TYPE_QUADS);

    glDisable(GL_LIGHTING);
    // begin_2d() switches off lighting as a whole but neither this light nor the colour tracking,
    // so the test clears both itself.
    glDisable(GL_LIGHT0);
    glDisable(GL_COLOR_MATERIAL);
    expect_pixel(16, 32, {0, 200, 0}, 2);
    expect_pixel(48, 32, {0, 0, 0}, 2);
    glx_displaylist_destroy(&lit);
    glx_displaylist_destroy(&dark);
}

// Each test runs once per mode, and the name replaces the bare number in the test's full name.
INSTANTIATE_TEST_SUITE_P(Modes, GlxMesh, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "DisplayList" : "Buffers"; });

struct ShaderCase {
    const char* name;
    // Null leaves the vertex stage to the fixed pipeline, which applies the uploaded matrices
    // itself.
    const char* vertex;
    const char* fragment;
};

const ShaderCase shader_cases[] = {
    {"BothStages", "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }",
     "void main() { gl_FragColor = vec4(0.0, 1.0, 1.0, 1.0); }"},
    {"FragmentOnly", nullptr, "void main() { gl_FragColor = vec4(0.0, 1.0, 1.0, 1.0); }"},
};

class GlxShader : public ::testing::TestWithParam<ShaderCase> {
protected:
    static void SetUpTestSuite() { GlTest::open(); }
    static void TearDownTestSuite() { GlTest::close(); }
    void SetUp() override {
        if(!GlTest::available())
            GTEST_SKIP() << "no display";
        begin_2d();
    }
};

TEST_P(GlxShader, LinkedProgramDraws) {
    unsigned program = glx_shader(GetParam().vertex, GetParam().fragment);
    ASSERT_NE(program, 0U);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    glUseProgram(program);
    // Red is what the fixed pipeline would draw, so cyan at (16, 32) proves that the program's
    // fragment stage ran.
    glColor3f(1, 0, 0);
    glRectf(0, 0, 32, 64);
    glUseProgram(0);
    expect_pixel(16, 32, {0, 255, 255});
    expect_pixel(48, 32, {0, 0, 0});
    glDeleteProgram(program);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlxShader, ::testing::ValuesIn(shader_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A top-down view over a camera at (200, ?, 300) with render distance 128:
// 8 world units per pixel, pixel (32, 32) centred on the camera, screen x
// along world x and screen y along world -z.
constexpr float CAMERA_X = 200, CAMERA_Z = 300;
const float fog_color[4] = {0.5F, 0.9098F, 1.0F, 1.0F};
// fog_color times 255 with the fraction cut: 0.5 gives 127.5 and so 127, 0.9098 gives 231.999 and
// so 231. The tolerance of 2 in the checks also accepts drivers that round up.
constexpr int FOG_R = 127, FOG_G = 231, FOG_B = 255;

class GlxFog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GlTest::open(); }
    static void TearDownTestSuite() { GlTest::close(); }
    void SetUp() override {
        if(!GlTest::available())
            GTEST_SKIP() << "no display";
        // Saved before the first change, since TearDown writes the whole record back.
        saved_ = settings;
        settings.render_distance = 128;
        texture_gradient.texture = 0; // its context ended with the last suite
        texture_gradient_update(fog_color);
        begin_2d();
        matrix_select(matrix_projection);
        matrix_identity();
        // 512 units over 64 pixels make 8 per pixel. The range is shifted by 4 so that the centre
        // of pixel 32 falls on the camera: 32.5 * 8 - 260 = 0.
        matrix_ortho(-260, 252, -260, 252, 1, 200);
        matrix_select(matrix_view);
        // Looking straight down, the up vector cannot be the y axis, so -z is used. The ground
        // lies 100 below the eye, within the depth range of 1 to 200.
        matrix_lookAt(CAMERA_X, 100, CAMERA_Z, CAMERA_X, 0, CAMERA_Z, 0, 0, -1);
        matrix_select(matrix_model);
        matrix_upload_p();
        matrix_upload();
    }
    void TearDown() override { settings = saved_; }

    // Ground square at y = 0 around the camera, offsets in world units.
    static void ground(float x0, float z0, float x1, float z1, std::array<int, 3> color) {
        glColor3ub(color[0], color[1], color[2]);
        glBegin(GL_QUADS);
        glVertex3f(CAMERA_X + x0, 0, CAMERA_Z + z0);
        glVertex3f(CAMERA_X + x0, 0, CAMERA_Z + z1);
        glVertex3f(CAMERA_X + x1, 0, CAMERA_Z + z1);
        glVertex3f(CAMERA_X + x1, 0, CAMERA_Z + z0);
        glEnd();
    }

    Settings saved_ = settings; // a skipped test gives back what it found
};

TEST_F(GlxFog, TextureMethodFogsByHorizontalDistance) {
    settings.smooth_fog = 0;
    glx_enable_sphericalfog(CAMERA_X, CAMERA_Z, fog_color);
    EXPECT_EQ(glx_fog, 1);
    // 300 exceeds the view's largest offset of 260, so the ground fills every pixel.
    ground(-300, -300, 300, 300, {255, 0, 0});
    glx_disable_sphericalfog();
    EXPECT_EQ(glx_fog, 0);

    struct {
        // Offsets from the camera are (x - 32) * 8 and (32 - y) * 8: (48, 32) is 128 units along
        // x, exactly the render distance, (60, 32) is 224, and (0, 0) is 256 on both axes, about
        // 362 away.
        int x, y;
        std::array<int, 3> color;
        int tolerance;
    } cases[] = {
        {32, 32, {255, 0, 0}, 1},           // at the camera
        {48, 32, {FOG_R, FOG_G, FOG_B}, 2}, // rd along +x
        {32, 16, {FOG_R, FOG_G, FOG_B}, 2}, // rd along +z
        {60, 32, {FOG_R, FOG_G, FOG_B}, 2}, // beyond rd
        {0, 0, {FOG_R, FOG_G, FOG_B}, 2},   // far corner
    };
    for(const auto& c : cases)
        expect_pixel(c.x, c.y, c.color, c.tolerance);

    // Switched off, the same ground is plain again.
    ground(-300, -300, 300, 300, {255, 0, 0});
    expect_pixel(0, 0, {255, 0, 0});
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    GLint mode = 0;
    // Modulate is GL's default; a mode left over from the fog would change how later textured
    // drawing mixes its colours.
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_MODULATE);
}

TEST_F(GlxFog, LightingMethodShowsOwnColourUnderTheCameraOnly) {
    settings.smooth_fog = 1;
    glColor3f(1, 0, 0); // a colour left current must not tint the fog
    glx_enable_sphericalfog(CAMERA_X, CAMERA_Z, fog_color);
    EXPECT_EQ(glx_fog, 1);
    // Fixed-function lighting is worked out at the vertices, so the square is kept small enough
    // for all four corners to be under the light. It is narrower than a pixel but covers the
    // centre of pixel (32, 32).
    ground(-1, -1, 1, 1, {200, 100, 50});
    ground(192, -8, 208, 8, {200, 100, 50}); // outside the light cone
    glx_disable_sphericalfog();
    EXPECT_EQ(glx_fog, 0);

    expect_pixel(32, 32, {200, 100, 50}, 1);
    // The centre of pixel 57 is 57.5 * 8 - 260 = 200 units from the camera, the middle of the
    // second square.
    expect_pixel(57, 32, {FOG_R, FOG_G, FOG_B}, 2);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    float ambient[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // 0.2 is GL's default, so the fog's own ambient value has not stayed behind.
    EXPECT_FLOAT_EQ(ambient[0], 0.2F);
}

// The spot light's cone: tan(16 / 64) / 3.1415 * 180 = 14.630 degrees (an
// arc tangent would give 14.037), sharpened by exponent 128, with the
// negative fog colour as its ambient part.
TEST_F(GlxFog, LightingMethodConeAndAmbient) {
    settings.smooth_fog = 1;
    glx_enable_sphericalfog(CAMERA_X, CAMERA_Z, fog_color);
    float cutoff = 0, exponent = 0, ambient[4] = {};
    glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, &cutoff);
    glGetLightfv(GL_LIGHT1, GL_SPOT_EXPONENT, &exponent);
    glGetLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
    glx_disable_sphericalfog();
    EXPECT_NEAR(cutoff, 14.630F, 0.002F);
    EXPECT_FLOAT_EQ(exponent, 128.0F);
    // GL does not clamp light colours when they are set, so the negative values read back
    // unchanged.
    EXPECT_FLOAT_EQ(ambient[0], -fog_color[0]);
    EXPECT_FLOAT_EQ(ambient[1], -fog_color[1]);
    EXPECT_FLOAT_EQ(ambient[2], -fog_color[2]);
}

// The fog's view, in its own suite.
class MatrixUpload : public GlxFog {};

TEST_F(MatrixUpload, LoadsViewTimesModelAndProjection) {
    matrix_translate(1, 2, 3);
    matrix_upload();
    float expected[16];
    // Builds view times model on its own in a pushed copy; the pop brings the selected model
    // matrix back.
    matrix_push();
    matrix_load(matrix_view);
    matrix_translate(1, 2, 3);
    for(int i = 0; i < 16; i++)
        expected[i] = matrix_current[i];
    matrix_pop();
    float modelview[16], projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for(int i = 0; i < 16; i++) {
        // The product may differ in its last digits, with translations in the hundreds. The
        // projection is uploaded as it stands and has to match closely.
        EXPECT_NEAR(modelview[i], expected[i], 1e-4F) << i;
        EXPECT_FLOAT_EQ(projection[i], matrix_projection[i]) << i;
    }
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    // Matrix calls made directly to GL after an upload therefore act on the modelview matrix.
    EXPECT_EQ(mode, GL_MODELVIEW);
}

} // namespace
