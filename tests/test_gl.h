// test_gl.h -- a hidden window with a current GL context for drawing tests
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "matrix.h"

// A hidden window of a fixed size with its context current and GLEW loaded,
// optionally asking for the 1.1 context the client itself asks for; nullptr
// without a display or when any step fails. GLFW stays initialised:
// terminating it unloads the GL driver, whose own leaks could then no longer
// be told apart from ours.
inline GLFWwindow* test_gl_window(int width, int height, bool context_1_1 = false) {
    const char* display = getenv("DISPLAY");
    if(!display || !*display || !glfwInit())
        return nullptr;
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    if(context_1_1) {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    }
    GLFWwindow* window = glfwCreateWindow(width, height, "test", nullptr, nullptr);
    if(!window)
        return nullptr;
    glfwMakeContextCurrent(window);
    if(glewInit() != GLEW_OK) {
        glfwDestroyWindow(window);
        return nullptr;
    }
    return window;
}

// Matrices for drawing in pixels of a size x size view: identity view and
// model, an orthographic projection with (0, 0) at the lower left, uploaded.
inline void test_gl_pixel_matrices(int size) {
    for(float* m : {matrix_projection, matrix_view, matrix_model}) {
        matrix_select(m);
        matrix_identity();
    }
    matrix_select(matrix_projection);
    matrix_ortho(0, (float)size, 0, (float)size, -1, 1);
    matrix_select(matrix_model);
    matrix_upload_p();
    matrix_upload();
}

// One primitive GL handed back in feedback mode: its vertex count, the
// window position of its first vertex and the colour it was drawn in (the
// current or per-vertex colour, before any texture).
struct TestGlPrimitive {
    int vertices;
    float x, y;
    float r, g, b, a;
    bool is(float red, float green, float blue) const {
        return std::fabs(r - red) < 0.01f && std::fabs(g - green) < 0.01f && std::fabs(b - blue) < 0.01f;
    }
};

// Runs draw in feedback mode (nothing reaches the framebuffer) and returns
// every point, line and polygon left after clipping, in drawing order: what
// a draw call was given, whatever the texts or textures look like.
template <typename Draw>
inline std::vector<TestGlPrimitive> test_gl_feedback(Draw draw, int capacity = 1 << 21) {
    std::vector<GLfloat> buffer((size_t)capacity);
    glFeedbackBuffer(capacity, GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    int used = glRenderMode(GL_RENDER);
    std::vector<TestGlPrimitive> out;
    if(used < 0)
        return out; // overflow: the caller sees nothing rather than half
    const int vertex = 7; // x, y, z, r, g, b, a
    for(int i = 0; i < used;) {
        int token = (int)buffer[(size_t)i++];
        int n = 0;
        if(token == GL_POLYGON_TOKEN)
            n = (int)buffer[(size_t)i++];
        else if(token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN)
            n = 2;
        else if(token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                token == GL_COPY_PIXEL_TOKEN)
            n = 1;
        else if(token == GL_PASS_THROUGH_TOKEN) {
            i++;
            continue;
        } else
            break;
        const GLfloat* v = &buffer[(size_t)i];
        out.push_back({n, v[0], v[1], v[3], v[4], v[5], v[6]});
        i += n * vertex;
    }
    return out;
}
