// hud_menu.cpp -- the look shared by the server browser, settings and controls screens
#include "hud_menu.h"

#include <GL/glew.h>
#include <cmath>
#include <cstring>
#include <string>

#include "font.h"
#include "hud.h"
#include "settings.h"
#include "texture.h"
#include "window.h"

// Each menu screen: its title and the tab labels leading to the other two.
struct MenuTab {
    const char* label;
    HudScreen* target;
    float centre; // relative to the column origin, reference units
};
struct MenuScreen {
    const HudScreen* screen;
    const char* title;
    MenuTab tabs[2];
};

// Looked up by the address in the first column, so the order of the rows does not matter. Each row
// leads to the two screens other than its own.
static const MenuScreen menu_screens[] = {
    {&hud_serverlist, "Server list", {{"Settings", &hud_settings, 250}, {"Controls", &hud_controls, 340}}},
    {&hud_settings, "Settings", {{"Controls", &hud_controls, 210}, {"Server list", &hud_serverlist, 320}}},
    {&hud_controls, "Controls", {{"Server list", &hud_serverlist, 225}, {"Settings", &hud_settings, 340}}},
};

static const float MENU_TAB_HEIGHT = 20.0f; // glyph height of the tab labels
// Top edge, counted up from the bottom of a 600-high window. From the top that is 600 - 523 = 77,
// and the glyphs end at 77 + 20 = 97: the band hud_menu_tab_click tests, so move both together.
static const float MENU_TAB_TOP = 523.0f;

const Texture hud_menu_plain = {};

// The result points into the static table, so it stays valid for the whole run.
static const MenuScreen* menu_find(const HudScreen* screen) {
    for(const MenuScreen& m : menu_screens)
        if(m.screen == screen)
            return &m;
    return nullptr;
}

int hud_menu_tab_count(const HudScreen* screen) {
    // Must agree with the size of MenuScreen::tabs and the index check in hud_menu_tab_label.
    return menu_find(screen) ? 2 : 0;
}

const char* hud_menu_tab_label(const HudScreen* screen, int i, HudScreen** target, float* centre) {
    const MenuScreen* m = menu_find(screen);
    // On this path target and centre are left as the caller set them.
    if(!m || i < 0 || i > 1)
        return nullptr;
    if(target)
        *target = m->tabs[i].target;
    if(centre)
        *centre = m->tabs[i].centre;
    return m->tabs[i].label;
}

// At 1920 x 1080, s is 1.8 and the column starts at (1920 - 1080) / 2 = 420. In a window narrower
// than 600 * s the result is negative.
float hud_menu_origin(float scale_y) {
    return ((float)settings.xres - 600.0f * scale_y) / 2.0f;
}

void hud_menu_text_colour(int edited) {
    if(edited)
        glColor3f(1.0f, 0.0f, 0.0f);
    else
        glColor3f(1.0f, 1.0f, 1.0f);
}

bool hud_menu_label_hit(double x, double y, float centre_x, float width, float y_low,
                        float y_high) {
    float left = centre_x - width / 2.0f;
    float right = centre_x + width / 2.0f;
    return x >= left && x < right && y >= y_low && y < y_high;
}

void hud_menu_draw(const HudScreen* screen, float scale_x, float scale_y) {
    float s = scale_y;
    float w = 800.0f * scale_x, h = 600.0f * scale_y;

    // One texture repeat drifts by diagonally every 32 seconds; only the
    // fraction matters, which keeps the coordinates small on long runs.
    float drift = fmodf(window_now() / 32.0f, 1.0f);
    glColor3f(0.5f, 0.5f, 0.5f);
    // One repeat covers 512 pixels, so a larger window shows more of the pattern instead of
    // stretching it: 800 x 600 spans about 1.56 by 1.17 repeats.
    texture_draw_sector(&texture_ui_bg, 0.0f, h, w, h, drift, drift, w / 512.0f, h / 512.0f);

    glColor4f(0.0f, 0.0f, 0.0f, 0.66f);
    // 20 units wider than the text column on either side; with its top at 550 and a height of 600
    // it runs past the bottom edge of the window.
    texture_draw(&hud_menu_plain, w / 2.0f - 320.0f * s, 550.0f * s, 640.0f * s, 600.0f * s);

    const MenuScreen* m = menu_find(screen);
    if(m) {
        float x0 = hud_menu_origin(s);
        glColor3f(1.0f, 1.0f, 0.0f);
        font_render(x0, 535.0f * s, 36.0f * s, m->title);
        glColor3f(0.5f, 0.5f, 0.5f);
        for(const MenuTab& tab : m->tabs)
            font_centered(x0 + tab.centre * s, MENU_TAB_TOP * s, MENU_TAB_HEIGHT * s, tab.label);
    }
    glColor3f(1.0f, 1.0f, 1.0f);
}

bool hud_menu_tab_click(const HudScreen* screen, double x, double y, float scale_y) {
    const MenuScreen* m = menu_find(screen);
    if(!m)
        return false;
    float s = scale_y;
    float x0 = hud_menu_origin(s);
    for(const MenuTab& tab : m->tabs) {
        // Measured at the height hud_menu_draw uses, so the press area matches the visible label.
        float width = font_length(MENU_TAB_HEIGHT * s, tab.label);
        if(hud_menu_label_hit(x, y, x0 + tab.centre * s, width, 77.0f * s, 97.0f * s)) {
            hud_change(tab.target);
            return true;
        }
    }
    return false;
}

void hud_menu_hint(float x, float y, float scale_y, const char* text) {
    float s = scale_y;
    // The 10 extra units are a margin of 5 on either side: the box starts at x + 5, the text at x
    // + 10.
    float width = font_length(16.0f * s, text) + 10.0f * s;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    texture_draw(&hud_menu_plain, x + 5.0f * s, y + 5.0f * s, width, 26.0f * s);
    glColor3f(0.0f, 0.0f, 0.0f);
    font_render(x + 10.0f * s, y, 16.0f * s, text);
}

const char* hud_menu_text_tail(const char* text, float height, float width) {
    const char* tail = text;
    // Drops characters from the front until the rest fits; if nothing fits, the result is the
    // empty string at the end of text. It points into text, so it must not outlive it.
    while(*tail && font_length(height, tail) > width)
        tail++;
    return tail;
}

size_t hud_menu_text_fit(const char* text, float height, float width) {
    // A copy, because measuring a shorter head needs a terminator at its end. The result can be 0
    // for text that is not empty, so a caller looping over lines has to force progress itself.
    std::string head = text;
    while(!head.empty() && font_length(height, head.c_str()) > width)
        head.pop_back();
    return head.size();
}

void hud_menu_textbox(float x, float y, float w, float scale_y) {
    float cap = 8.0f * scale_y, h = 32.0f * scale_y;
    float top = y + h;
    float middle = w - 2.0f * cap;
    // A box narrower than its two caps (w below 16 * s) gets no middle, and the caps then reach
    // past w.
    if(middle < 0.0f)
        middle = 0.0f;
    glColor3f(1.0f, 1.0f, 1.0f);
    texture_draw_sector(&texture_ui_input, x, top, cap, h, 0.0f, 0.0f, 0.25f, 1.0f);
    texture_draw_sector(&texture_ui_input, x + cap, top, middle, h, 0.25f, 0.0f, 0.5f, 1.0f);
    texture_draw_sector(&texture_ui_input, x + cap + middle, top, cap, h, 0.75f, 0.0f, 0.25f, 1.0f);
}

void hud_menu_checkbox(float x, float y, int value, float scale_y) {
    float size = 32.0f * scale_y;
    const Texture* t = value ? &texture_ui_box_check : &texture_ui_box_empty;
    glColor3f(1.0f, 1.0f, 1.0f);
    // texture_draw takes the upper left corner, hence the half-size shift from the centre.
    texture_draw(t, x - size / 2.0f, y + size / 2.0f, size, size);
}

void hud_menu_arrow(float x, float y, int increase, float scale_y) {
    float size = 32.0f * scale_y;
    glColor3f(1.0f, 1.0f, 1.0f);
    // Takes the centre itself, so no shift here; 3.1415 radians is half a turn, which makes the
    // right-pointing picture point left.
    texture_draw_rotated(&texture_ui_arrow, x, y, size, size, increase ? 0.0f : 3.1415f);
}
