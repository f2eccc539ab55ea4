// texture.cpp -- texture records, their upload, and the generated fog gradient
#include "texture.h"

#include <GL/glew.h>
#include <cmath>
#include <cstdlib>

#include "log.h"

Texture texture_gradient;

void texture_create_buffer(Texture* t, int w, int h, uint8_t* pixels, int create_name) {
    if(create_name)
        glGenTextures(1, &t->texture);
    if(t->pixels != pixels)
        free(t->pixels);
    t->pixels = pixels;
    t->width = w;
    t->height = h;

    glBindTexture(GL_TEXTURE_2D, t->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void texture_gradient_fog(uint8_t* pixels, const float fog_color[4]) {
    const int half = TEXTURE_GRADIENT_SIZE / 2;
    uint8_t red = (uint8_t)(fog_color[0] * 255.0F);
    uint8_t green = (uint8_t)(fog_color[1] * 255.0F);
    uint8_t blue = (uint8_t)(fog_color[2] * 255.0F);
    uint8_t* p = pixels;
    for(int i = -half; i < half; i++)
        for(int j = -half; j < half; j++) {
            float a = sqrtf((float)(i * i + j * j)) / TEXTURE_GRADIENT_SIZE * 2.0F * 255.0F;
            p[0] = red;
            p[1] = green;
            p[2] = blue;
            p[3] = a < 255.0F ? (uint8_t)a : 255;
            p += 4;
        }
}

void texture_gradient_update(const float fog_color[4]) {
    uint8_t* pixels = (uint8_t*)malloc((size_t)TEXTURE_GRADIENT_SIZE * TEXTURE_GRADIENT_SIZE * 4);
    CHECK_ALLOCATION(pixels, "texture_gradient_update");
    texture_gradient_fog(pixels, fog_color);
    texture_create_buffer(&texture_gradient, TEXTURE_GRADIENT_SIZE, TEXTURE_GRADIENT_SIZE, pixels,
                          texture_gradient.texture == 0);
}
