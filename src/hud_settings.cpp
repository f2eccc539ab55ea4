// hud_settings.cpp -- the settings screen: edits settings_edit, "Apply" applies and saves it
#include "hud_settings.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "font.h"
#include "hud.h"
#include "hud_menu.h"
#include "settings.h"
#include "window.h"

int settings_editing = -1;
// The value's text when editing began: a commit of the same text leaves the
// value as it was.
static char settings_edit_start[sizeof(hud_text_input)];
// The shown value is still untouched: the first character typed replaces it.
static bool settings_edit_fresh;
// settings_edit as the screen last took it from settings: edits differ from
// it until "Apply" or "Cancel", also while another tab is shown.
static Settings settings_edit_base;

static const float APPLY_CENTRE = 174.0f; // relative to the column origin
static const float CANCEL_CENTRE = 420.0f;
static const float PENDING_CENTRE = 297.0f; // between the two
static const float APPLY_TOP = 70.0f;
static const float APPLY_HEIGHT = 30.0f;

// Gives null before the registry is set up or for an index outside it. Commit and step accept that
// null, but hud_settings_format does not.
static ConfigSetting* settings_entry(int j) {
    if(!list_is_ready(&config_settings) || j < 0 || j >= list_count(&config_settings))
        return nullptr;
    return (ConfigSetting*)list_at(&config_settings, j);
}

// An integer with maximum 1 is shown as a checkbox and toggled by a click, so it never reaches the
// arrows or text editing.
static bool settings_is_switch(const ConfigSetting* s) {
    return s->type == CONFIG_INT && s->max == 1;
}

// Entry 0 has row 0 to itself; after that odd entries go left and even ones right. Entries 1 and 2
// share row 1, entries 3 and 4 share row 2.
float hud_settings_column(int j) {
    return (j > 0 && j % 2 == 0) ? 314.0f : 0.0f;
}

int hud_settings_row(int j) {
    return (j + 1) / 2;
}

static bool settings_all_digits(const char* text) {
    if(!*text)
        return false;
    for(const char* p = text; *p; p++)
        if(*p < '0' || *p > '9')
            return false;
    return true;
}

// Digits, or digits and '.' and digits (either side may be empty).
static bool settings_float_form(const char* text) {
    const char* dot = strchr(text, '.');
    if(!dot)
        return settings_all_digits(text);
    // Only the first '.' is let through, so "1.2.3" fails at its second one. No sign or exponent
    // passes either, which is why the commit needs no lower clamp.
    for(const char* p = text; *p; p++)
        if(p != dot && (*p < '0' || *p > '9'))
            return false;
    return true;
}

// Bounds of a number setting: 0 or its minimum up to its maximum, never crossed.
static int settings_upper(const ConfigSetting* s) {
    return s->max > 0 ? s->max : 0;
}

static int settings_lower(const ConfigSetting* s) {
    int lower = s->min > 0 ? s->min : 0;
    int upper = settings_upper(s);
    return lower < upper ? lower : upper;
}

bool hud_settings_commit(ConfigSetting* s, const char* text) {
    if(!s || !text || !*text)
        return false;
    int upper = settings_upper(s);
    int lower = settings_lower(s);
    switch(s->type) {
    case CONFIG_INT: {
        if(!settings_all_digits(text))
            return false;
        // Accumulated with a ceiling, so a long row of digits clamps instead
        // of overflowing.
        long long v = 0;
        for(const char* p = text; *p; p++) {
            v = v * 10 + (*p - '0');
            if(v > INT_MAX)
                v = INT_MAX;
        }
        *(int*)s->value = v > upper ? upper : (v < lower ? lower : (int)v);
        return true;
    }
    case CONFIG_FLOAT: {
        if(!settings_float_form(text))
            return false;
        double v = strtod(text, nullptr);
        *(float*)s->value = v > (double)upper ? (float)upper : (v < (double)lower ? (float)lower : (float)v);
        return true;
    }
    case CONFIG_TEXT:
        snprintf((char*)s->value, (size_t)upper + 1, "%s", text);
        return true;
    }
    return false;
}

// The next point of the grid of multiples of step above (or below) v: a
// value typed between two points moves to the nearer one on that side, and
// every stepped value is a whole multiple (5 after steps of 0.1, not
// 4.999997).
static double settings_grid_next(double v, double step, int increase) {
    double k = v / step;
    k = increase ? std::floor(k + 1e-4) + 1.0 : std::ceil(k - 1e-4) - 1.0;
    return k * step;
}

void hud_settings_step(ConfigSetting* s, int increase) {
    if(!s)
        return;
    int upper = settings_upper(s);
    int lower = settings_lower(s);
    if(s->type == CONFIG_FLOAT) {
        float* v = (float*)s->value;
        // The step as the decimal it was written as, not its float neighbour.
        double step = s->step > 0.0f ? std::round((double)s->step * 1e6) / 1e6 : 0.1;
        double next = settings_grid_next((double)*v, step, increase);
        if(next > (double)upper)
            next = upper;
        if(next < (double)lower)
            next = lower;
        *v = (float)next;
        return;
    }
    if(s->type != CONFIG_INT)
        return;
    int* v = (int*)s->value;
    int next = *v;
    if(s->defaults_length > 0) {
        bool found = false;
        for(int i = 0; i < s->defaults_length; i++) {
            int p = s->defaults[i];
            bool beyond = increase ? p > *v : p < *v;
            bool closer = !found || (increase ? p < next : p > next);
            if(beyond && closer) {
                next = p;
                found = true;
            }
        }
    } else {
        int step = s->step >= 1.0f ? (int)s->step : 1;
        double grid = settings_grid_next((double)*v, (double)step, increase);
        next = grid >= (double)upper ? upper : (grid <= (double)lower ? lower : (int)grid);
    }
    if(next > upper)
        next = upper;
    if(next < lower)
        next = lower;
    *v = next;
}

void hud_settings_format(const ConfigSetting* s, char* out, int out_size) {
    switch(s->type) {
    case CONFIG_INT:
        snprintf(out, (size_t)out_size, "%i", *(const int*)s->value);
        break;
    case CONFIG_FLOAT: {
        // The fewest decimals that read back as the same float: committing
        // the shown text must not change the value (0.002 is not "0.00").
        float v = *(const float*)s->value;
        // For 0.5 the text "0" reads back as 0 and is rejected, then "0.5" matches and ends the
        // loop. If nothing matches, the text with 12 decimals stays.
        for(int decimals = 0; decimals <= 12; decimals++) {
            snprintf(out, (size_t)out_size, "%.*f", decimals, (double)v);
            if(strtof(out, nullptr) == v)
                break;
        }
        break;
    }
    default:
        snprintf(out, (size_t)out_size, "%s", (const char*)s->value);
        break;
    }
}

bool hud_settings_pending() {
    return memcmp(&settings_edit, &settings_edit_base, sizeof(Settings)) != 0;
}

// settings_edit starts again from settings.
static void settings_take_settings() {
    memcpy(&settings_edit, &settings, sizeof(Settings));
    memcpy(&settings_edit_base, &settings, sizeof(Settings));
}

void hud_settings_apply() {
    // A failed save stays on screen (config_last_error) and in the log.
    config_apply();
    memcpy(&settings_edit_base, &settings_edit, sizeof(Settings));
}

void hud_settings_cancel() {
    settings_editing = -1;
    settings_take_settings();
}

// Edits not applied stay when another tab was shown in between.
static void hud_settings_init() {
    if(!hud_settings_pending())
        settings_take_settings();
    hud_text_mode = 1;
    hud_text_input[0] = 0;
}

// The last failed save stays on screen until a save succeeds.
static void settings_draw_save_error(float x0, float s) {
    const char* error = config_last_error();
    if(!error[0])
        return;
    glColor3f(1.0f, 0.0f, 0.0f);
    font_centered(x0 + 300.0f * s, 30.0f * s, 16.0f * s, error);
}

static void settings_draw_help(float s) {
    double cx, cy;
    window_cursor_position(&cx, &cy);
    float x0 = hud_menu_origin(s);
    double above_bottom = settings.yres - cy;
    for(int j = 0; j < list_count(&config_settings); j++) {
        const ConfigSetting* e = settings_entry(j);
        float left = x0 + hud_settings_column(j) * s;
        float low = (435.0f - 40.0f * hud_settings_row(j)) * s;
        if(cx < left || cx >= left + 300.0f * s || above_bottom < low || above_bottom >= low + 32.0f * s)
            continue;
        if(!e->help[0])
            return;
        // Long help beside the right column stays inside the window.
        float width = font_length(16.0f * s, e->help) + 20.0f * s; // box and a margin
        float x = (float)cx;
        if(x + width > (float)settings.xres)
            x = (float)settings.xres - width;
        hud_menu_hint(x < 0.0f ? 0.0f : x, (float)above_bottom, s, e->help);
        return;
    }
}

static void hud_settings_render(float scale_x, float scale_y) {
    float s = scale_y;
    hud_menu_draw(&hud_settings, scale_x, scale_y);
    float x0 = hud_menu_origin(s);

    glColor3f(1.0f, 1.0f, 0.0f);
    font_centered(x0 + APPLY_CENTRE * s, APPLY_TOP * s, APPLY_HEIGHT * s, "Apply");
    font_centered(x0 + CANCEL_CENTRE * s, APPLY_TOP * s, APPLY_HEIGHT * s, "Cancel");
    if(hud_settings_pending()) {
        glColor3f(1.0f, 0.6f, 0.2f);
        font_centered(x0 + PENDING_CENTRE * s, (APPLY_TOP - 7.0f) * s, 16.0f * s, "Not applied yet");
    }

    char value[64];
    for(int j = 0; j < list_count(&config_settings); j++) {
        const ConfigSetting* e = settings_entry(j);
        float left = x0 + hud_settings_column(j) * s;
        int r = hud_settings_row(j);
        float row_top = (460.0f - 40.0f * r) * s;
        float row_centre = (450.0f - 40.0f * r) * s;
        bool edited = settings_editing == j;

        glColor3f(1.0f, 1.0f, 1.0f);
        font_render(left, row_top, 16.0f * s, e->name);
        if(settings_is_switch(e)) {
            hud_menu_checkbox(left + 220.0f * s, row_centre, *(const int*)e->value, s);
        } else if(e->type == CONFIG_INT || e->type == CONFIG_FLOAT) {
            hud_menu_arrow(left + 270.0f * s, row_centre, 1, s);
            hud_menu_arrow(left + 170.0f * s, row_centre, 0, s);
            hud_settings_format(e, value, sizeof(value));
            hud_menu_text_colour(edited);
            font_centered(left + 220.0f * s, row_top, 20.0f * s, edited ? hud_text_input : value);
        } else {
            hud_menu_textbox(left + 154.0f * s, (434.0f - 40.0f * r) * s, 216.0f * s, s);
            hud_menu_text_colour(edited);
            font_render(left + 162.0f * s, row_top, 20.0f * s,
                        edited ? hud_text_input : (const char*)e->value);
        }
    }
    settings_draw_save_error(x0, s);
    settings_draw_help(s);
    glColor3f(1.0f, 1.0f, 1.0f);
}

// Half-open, so a point on the border of two adjoining areas belongs to just one of them.
static bool settings_within(double v, float centre, float half) {
    return v >= centre - half && v < centre + half;
}

static void settings_start_editing(int j) {
    settings_editing = j;
    settings_edit_fresh = true;
    hud_settings_format(settings_entry(j), hud_text_input, HUD_TEXT_MAX + 1);
    snprintf(settings_edit_start, sizeof(settings_edit_start), "%s", hud_text_input);
}

// The typed text becomes the value, unless it is still the shown one.
static void settings_finish_editing() {
    if(settings_editing < 0)
        return;
    if(strcmp(hud_text_input, settings_edit_start) != 0)
        hud_settings_commit(settings_entry(settings_editing), hud_text_input);
    settings_editing = -1;
}

static void hud_settings_click(double x, double y, int button, int action, int modifier) {
    (void)button;
    (void)modifier;
    if(action != WINDOW_PRESS)
        return;
    settings_finish_editing();

    float s = (float)settings.yres / 600.0f;
    if(hud_menu_tab_click(&hud_settings, x, y, s))
        return;

    float x0 = hud_menu_origin(s);
    double above_bottom = settings.yres - y;
    float apply_width = font_length(APPLY_HEIGHT * s, "Apply");
    if(hud_menu_label_hit(x, above_bottom, x0 + APPLY_CENTRE * s, apply_width, 40.0f * s,
                          APPLY_TOP * s)) {
        hud_settings_apply();
        return;
    }
    float cancel_width = font_length(APPLY_HEIGHT * s, "Cancel");
    if(hud_menu_label_hit(x, above_bottom, x0 + CANCEL_CENTRE * s, cancel_width, 40.0f * s,
                          APPLY_TOP * s)) {
        hud_settings_cancel();
        return;
    }

    for(int j = 0; j < list_count(&config_settings); j++) {
        ConfigSetting* e = settings_entry(j);
        float left = x0 + hud_settings_column(j) * s;
        int r = hud_settings_row(j);
        float row_centre = (450.0f - 40.0f * r) * s;
        float half = 16.0f * s;
        if(e->type == CONFIG_TEXT) {
            // The whole box takes the click, not only its middle.
            if(x >= left + 154.0f * s && x < left + 370.0f * s &&
               settings_within(above_bottom, row_centre, half)) {
                settings_start_editing(j);
                return;
            }
            continue;
        }
        if(settings_is_switch(e)) {
            if(settings_within(x, left + 220.0f * s, half) &&
               settings_within(above_bottom, row_centre, half)) {
                int* v = (int*)e->value;
                *v = *v ? 0 : 1;
                return;
            }
            continue;
        }
        if(!settings_within(above_bottom, row_centre, half))
            continue;
        if(settings_within(x, left + 220.0f * s, 34.0f * s)) {
            settings_start_editing(j);
            return;
        }
        if(settings_within(x, left + 270.0f * s, half)) {
            hud_settings_step(e, 1);
            return;
        }
        if(settings_within(x, left + 170.0f * s, half)) {
            hud_settings_step(e, 0);
            return;
        }
    }
}

// A key that types a character into the value (the character itself comes
// through the shared text line after this key event).
static bool settings_key_types(int key) {
    return (key >= GLFW_KEY_SPACE && key <= GLFW_KEY_GRAVE_ACCENT) ||
           (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_EQUAL);
}

// Typing: the first character replaces the shown value, Backspace (on
// release or repeat) removes the last one, Enter takes the value and
// Escape gives the old one back.
static void hud_settings_keyboard(int binding_id, int action, int mods, int key) {
    (void)mods;
    if(settings_editing < 0)
        return;
    if(action == GLFW_PRESS) {
        if(key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER) {
            settings_finish_editing();
        } else if(key == GLFW_KEY_ESCAPE) {
            settings_editing = -1;
        } else if(settings_edit_fresh && settings_key_types(key)) {
            hud_text_input[0] = 0;
        }
        if(key != GLFW_KEY_LEFT_SHIFT && key != GLFW_KEY_RIGHT_SHIFT)
            settings_edit_fresh = false;
        return;
    }
    if(binding_id != BINDING_BACKSPACE)
        return;
    if(action != GLFW_RELEASE && action != GLFW_REPEAT)
        return;
    size_t length = strlen(hud_text_input);
    if(length > 0)
        hud_text_input[length - 1] = 0;
}

HudScreen hud_settings = {hud_settings_init, nullptr, hud_settings_render, hud_settings_keyboard,
                          nullptr, hud_settings_click, nullptr, 0, 0};
