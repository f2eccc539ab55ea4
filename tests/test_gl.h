// test_gl.h -- a hidden window with a current GL context for drawing tests
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdlib>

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
