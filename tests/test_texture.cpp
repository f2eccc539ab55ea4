// test_texture.cpp -- the fog gradient and the texture upload it goes through
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "texture.h"

namespace {

const float fog_color[4] = {0.5F, 0.9098F, 1.0F, 1.0F};

struct GradientCase {
    int i, j; // row and column offsets from the centre, -256..255
    int alpha;
};

// alpha = sqrt(i^2 + j^2) / 512 * 2 * 255, truncated, at most 255.
const GradientCase gradient_cases[] = {
    {0, 0, 0},        // centre
    {3, 4, 4},        // 4.98
    {-128, 0, 127},   // half way: 127.5
    {0, 255, 254},    // last column: 254.0
    {-256, 0, 255},   // first row: exactly 256 pixels out
    {-181, -181, 254}, // 255.97 pixels out on the diagonal: 254.97
    {-182, -182, 255}, // 257.4 pixels out
    {-256, -256, 255}, // corners
    {-256, 255, 255},
    {255, -256, 255},
    {255, 255, 255},
};

class TextureGradient : public ::testing::TestWithParam<GradientCase> {};

TEST_P(TextureGradient, AlphaGrowsWithDistanceFromTheCentre) {
    std::vector<uint8_t> pixels(TEXTURE_GRADIENT_SIZE * TEXTURE_GRADIENT_SIZE * 4);
    texture_gradient_fog(pixels.data(), fog_color);
    const GradientCase& c = GetParam();
    const uint8_t* p = &pixels[((c.i + 256) * TEXTURE_GRADIENT_SIZE + c.j + 256) * 4];
    EXPECT_EQ(p[0], 127); // channels truncated
    EXPECT_EQ(p[1], 231);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], c.alpha);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextureGradient, ::testing::ValuesIn(gradient_cases));

TEST(TextureGradientFog, EveryPixelHasTheFogColour) {
    const float color[4] = {200 / 255.0F, 0, 1 / 255.0F, 1};
    std::vector<uint8_t> pixels(TEXTURE_GRADIENT_SIZE * TEXTURE_GRADIENT_SIZE * 4);
    texture_gradient_fog(pixels.data(), color);
    for(size_t k = 0; k < pixels.size(); k += 4) {
        ASSERT_EQ(pixels[k], 200) << k / 4;
        ASSERT_EQ(pixels[k + 1], 0) << k / 4;
        ASSERT_EQ(pixels[k + 2], 1) << k / 4;
    }
}

class TextureUpload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if(!getenv("DISPLAY") || !glfwInit())
            return;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window_ = glfwCreateWindow(16, 16, "test", nullptr, nullptr);
        if(window_) {
            glfwMakeContextCurrent(window_);
            if(glewInit() != GLEW_OK) {
                glfwDestroyWindow(window_);
                window_ = nullptr;
            }
        }
    }
    static void TearDownTestSuite() {
        if(window_)
            glfwDestroyWindow(window_);
        window_ = nullptr; // GLFW stays initialised, see test_gl_helpers.cpp
    }
    void SetUp() override {
        if(!window_)
            GTEST_SKIP() << "no display";
        texture_gradient.texture = 0; // any earlier name belonged to another context
    }
    static GLFWwindow* window_;
};
GLFWwindow* TextureUpload::window_ = nullptr;

TEST_F(TextureUpload, NewFogColourReplacesTheGradientInPlace) {
    texture_gradient_update(fog_color);
    unsigned name = texture_gradient.texture;
    ASSERT_NE(name, 0U);

    const float red[4] = {1, 0, 0, 1};
    texture_gradient_update(red);
    EXPECT_EQ(texture_gradient.texture, name);
    EXPECT_EQ(texture_gradient.width, TEXTURE_GRADIENT_SIZE);
    EXPECT_EQ(texture_gradient.height, TEXTURE_GRADIENT_SIZE);
    ASSERT_NE(texture_gradient.pixels, nullptr);
    EXPECT_EQ(texture_gradient.pixels[0], 255);
    EXPECT_EQ(texture_gradient.pixels[1], 0);

    std::vector<uint8_t> uploaded(TEXTURE_GRADIENT_SIZE * TEXTURE_GRADIENT_SIZE * 4);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, uploaded.data());
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(filter, GL_NEAREST);
    const uint8_t* centre = &uploaded[(256 * TEXTURE_GRADIENT_SIZE + 256) * 4];
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[3], 0);
    EXPECT_EQ(uploaded[3], 255);
}

TEST_F(TextureUpload, BufferIsOwnedAndNamedOnlyWhenAsked) {
    Texture t{};
    uint8_t* first = (uint8_t*)calloc(4 * 4, 4);
    texture_create_buffer(&t, 4, 4, first, 1);
    EXPECT_NE(t.texture, 0U);
    EXPECT_EQ(t.pixels, first);

    unsigned name = t.texture;
    uint8_t* second = (uint8_t*)calloc(2 * 2, 4);
    texture_create_buffer(&t, 2, 2, second, 0); // frees the first buffer
    EXPECT_EQ(t.texture, name);
    EXPECT_EQ(t.pixels, second);
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    glDeleteTextures(1, &t.texture);
    free(t.pixels);
}

} // namespace
