// The floor of the client's start-up: a window of the same size and kind
// (hidden until made, an OpenGL 1.1 context) that clears itself to the
// browser's title yellow and shows it, then waits until it is closed.
// bench_startup times both to the first frame that shows the yellow.
#include <GL/gl.h>
#include <GLFW/glfw3.h>

int main() {
    if(!glfwInit())
        return 1;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    GLFWwindow* window = glfwCreateWindow(800, 600, "bare window", nullptr, nullptr);
    if(!window)
        return 1;
    glfwShowWindow(window);
    glfwMakeContextCurrent(window);
    while(!glfwWindowShouldClose(window)) {
        glClearColor(1.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(window);
        glfwWaitEventsTimeout(0.1);
    }
    glfwTerminate();
    return 0;
}
