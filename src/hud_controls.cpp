// hud_controls.cpp -- the controls screen: every labelled binding, rebound to the next key
#include "hud_controls.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "config.h"
#include "font.h"
#include "hud.h"
#include "hud_menu.h"
#include "settings.h"
#include "window.h"

int controls_selected = -1;

enum { CONTROLS_ROWS = 11 }; // bindings per column

int hud_controls_labelled(int k) {
    if(k < 0 || !list_is_ready(&window_bindings))
        return -1;
    for(int i = 0; i < list_count(&window_bindings); i++) {
        const Binding* b = (const Binding*)list_at(&window_bindings, i);
        if(b->label[0] && k-- == 0)
            return i;
    }
    return -1;
}

static void hud_controls_render(float scale_x, float scale_y) {
    float s = scale_y;
    hud_menu_draw(&hud_controls, scale_x, scale_y);
    float x0 = hud_menu_origin(s);
    for(int k = 0;; k++) {
        int i = hud_controls_labelled(k);
        if(i < 0)
            break;
        const Binding* b = (const Binding*)list_at(&window_bindings, i);
        float left = x0 + 200.0f * (float)(k / CONTROLS_ROWS) * s;
        int r = k % CONTROLS_ROWS;
        float top = (460.0f - 40.0f * r) * s;
        glColor3f(1.0f, 1.0f, 1.0f);
        font_render(left, top, 16.0f * s, b->label);
        hud_menu_textbox(left + 110.0f * s, (434.0f - 40.0f * r) * s, 80.0f * s, s);
        hud_menu_text_colour(controls_selected == i);
        // Long key names ("Keypad Enter") shrink to fit their box, on the same middle line.
        const char* key_name = window_key_label(b->key);
        float height = 20.0f * s, room = 74.0f * s;
        float width = font_length(height, key_name);
        if(width > room)
            height *= room / width;
        font_centered(left + 150.0f * s, top - (20.0f * s - height) / 2.0f, height, key_name);
    }
    // A failed save stays on screen until a save succeeds.
    const char* error = config_last_error();
    if(error[0]) {
        glColor3f(1.0f, 0.0f, 0.0f);
        font_centered(x0 + 300.0f * s, 26.0f * s, 16.0f * s, error);
    }
    glColor3f(1.0f, 1.0f, 1.0f);
}

static void hud_controls_click(double x, double y, int button, int action, int modifier) {
    (void)button;
    (void)modifier;
    if(action != WINDOW_PRESS)
        return;
    controls_selected = -1;
    float s = (float)settings.yres / 600.0f;
    if(hud_menu_tab_click(&hud_controls, x, y, s))
        return;
    float x0 = hud_menu_origin(s);
    double above_bottom = settings.yres - y;
    for(int k = 0;; k++) {
        int i = hud_controls_labelled(k);
        if(i < 0)
            break;
        int r = k % CONTROLS_ROWS;
        float left = x0 + 200.0f * (float)(k / CONTROLS_ROWS) * s;
        int box_left = (int)(left + 110.0f * s);
        int box_right = (int)(left + 190.0f * s);
        int box_low = (int)((434.0f - 40.0f * r) * s);
        int box_high = (int)((466.0f - 40.0f * r) * s);
        if(x >= box_left && x < box_right && above_bottom >= box_low && above_bottom < box_high) {
            controls_selected = i;
            return;
        }
    }
}

static void hud_controls_keyboard(int binding_id, int action, int mods, int key) {
    (void)binding_id;
    (void)action;
    (void)mods;
    // Keys the window library cannot name all arrive as one code; bound to
    // it, the action would answer to every such key. Wait for a real one.
    if(controls_selected < 0 || key == GLFW_KEY_UNKNOWN)
        return;
    if(controls_selected < list_count(&window_bindings)) {
        Binding* b = (Binding*)list_at(&window_bindings, controls_selected);
        b->key = key;
    }
    controls_selected = -1;
    // A failed save is logged and stays on screen (config_last_error).
    config_save();
}

HudScreen hud_controls = {nullptr, nullptr, hud_controls_render, hud_controls_keyboard,
                          nullptr, hud_controls_click, nullptr, 0, 0};
