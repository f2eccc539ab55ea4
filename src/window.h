// window.h -- the one window, its input events, the clock and the key bindings
#pragma once

#include "list.h"

// Binding ids of the program's actions.
enum {
    BINDING_MOVE_FORWARD = 1,
    BINDING_MOVE_BACKWARD = 2,
    BINDING_MOVE_LEFT = 3,
    BINDING_MOVE_RIGHT = 4,
    BINDING_SNEAK = 5,
    BINDING_CROUCH = 6,
    BINDING_SPRINT = 7,
    BINDING_JUMP = 8,
    BINDING_CUBE_COLOR_UP = 9,
    BINDING_CUBE_COLOR_DOWN = 10,
    BINDING_CUBE_COLOR_LEFT = 11,
    BINDING_CUBE_COLOR_RIGHT = 12,
    BINDING_VIEW_SCORE = 13,
    BINDING_QUIT_GAME = 14,
    BINDING_YES = 15, // also team chat
    BINDING_NO = 16,
    BINDING_RELOAD = 17,
    BINDING_TOOL1 = 18,
    BINDING_TOOL2 = 19,
    BINDING_TOOL3 = 20,
    BINDING_TOOL4 = 21,
    BINDING_CUBE_COLOR_SAMPLE = 22,
    BINDING_CHAT_GLOBAL = 23,
    BINDING_CAMERA1 = 24,
    BINDING_CAMERA2 = 25,
    BINDING_CAMERA3 = 26,
    BINDING_CAMERA4 = 27,
    BINDING_CHANGE_TEAM = 28,
    BINDING_CHANGE_WEAPON = 29,
    BINDING_ENTER = 30,
    BINDING_BACKSPACE = 31,
    BINDING_VIEW_MAP = 32,
    BINDING_VOLUME_UP = 33,
    BINDING_VOLUME_DOWN = 34,
    BINDING_PASTE = 35,
    BINDING_FULLSCREEN = 36,
    BINDING_SCREENSHOT = 37,
    BINDING_CHAT_COMMAND = 38,
    BINDING_HIDE_HUD = 39,
    BINDING_LAST_TOOL = 40,
    BINDING_NETWORK_STATS = 41,
    BINDING_DEMO_RECORD = 42,
    BINDING_CLIP_MARK = 43,    // demo screen: start, then end of the stretch to export
    BINDING_EXPORT_VIDEO = 44, // demo screen: export the stretch (or the whole demo)
    BINDING_MAX = 44,
};

// Program input codes.
enum { WINDOW_PRESS = 0, WINDOW_RELEASE = 1, WINDOW_REPEAT = -1 };
enum { WINDOW_CURSOR_CAPTURED = 0, WINDOW_CURSOR_NORMAL = 1 };

// One row of the key-binding table (52 bytes, stored by value in the list).
struct Binding {
    int id;         // action id
    int key;        // window-library key code currently bound
    int toggle;     // 1 = a press flips the action, 0 = held while down
    char name[24];  // "controls" key in config.ini; empty = not configurable
    char label[16]; // text of the controls screen
};

// The binding rows, in table order; translation takes the first row that matches.
extern list window_bindings;
// 1 while a binding is held (or toggled on), indexed by binding id; index 0 unused.
// Written only by keys() and config_release_toggles().
extern int window_key_state[BINDING_MAX + 1];

// Set before window_open: the window is never shown (a video exported from
// the command line draws off-screen only).
extern bool window_hidden;
// Where the window hands its events: the program installs these at start-up,
// before window_open. An event whose handler is null is dropped.
struct WindowHandlers {
    void (*key)(int key, int scancode, int action, int mods);      // window-library codes
    void (*character)(unsigned int codepoint);
    void (*mouse_button)(int button, int action, int modifier);    // program codes
    void (*mouse_moved)(double x, double y);
    void (*mouse_scrolled)(double x_offset, double y_offset);
    void (*framebuffer_resized)(int w, int h);
    void (*error)(int code, const char* description);              // window-library errors
};
void window_set_handlers(const WindowHandlers* handlers);

// Opens the window from the settings; a failure logs FATAL and exits with status 1.
void window_open();
float window_now(); // seconds since the window library started
// Holds window_now at seconds until unpinned, so timed rules can be stepped
// through exactly (tests).
void window_clock_pin(float seconds);
void window_clock_unpin();
void window_present(); // swap, then poll: every input callback runs inside
void window_swap();
// Runs the input callbacks of what arrives within seconds, returning at the
// first event (0 or less: only what is there already).
void window_wait_events(float seconds);
bool window_should_close();
void window_request_close();
void window_close();
void window_set_swap_interval(int interval);
// Swap interval that a vsync setting means: 1 for 1, otherwise 0 (a frame
// cap above 1 and no pacing below 0 do without the swap's wait).
int window_swap_interval_for(int vsync);
// Refresh rate of the screen the game draws on, as the window library last
// reported it when the window opened or its settings were applied; 0 when
// unknown (no monitor, or the display does not say).
int window_refresh_rate();
void window_apply_settings();
// nullptr or "" gives the plain title.
void window_set_title(const char* suffix);
// Fills out (at least 127 bytes) with the title window_set_title would set.
void window_format_title(char* out, int out_size, const char* suffix);
void window_set_cursor_mode(int mode);
// Where the pointer was at the last pointer event handled.
void window_cursor_position(double* x_out, double* y_out);
void window_toggle_fullscreen();
// Reads the framebuffer and writes it as a PNG under screenshots/. Returns
// false on failure (nothing left behind; reason_out says why); name_out gets
// the file name.
bool window_screenshot(char* name_out, int name_size, char* reason_out, int reason_size);
// Picks "screenshots/<seconds>.png", or "<seconds>-2.png" and so on when a
// file of that name exists already, so no screenshot overwrites another.
void window_screenshot_name(long seconds, char* name_out, int name_size);
// The framebuffer's rows come bottom first; the file wants the top row first
// and every pixel opaque. Forces alpha in the source too.
void window_flip_opaque(unsigned char* bottom_first, unsigned char* top_first_out, int w, int h);
// Short readable name of a key ("Space", "L Shift", "F5", "W"), "?" for a
// code that is no key. Valid until the next call.
const char* window_key_label(int key);
const char* window_clipboard_text();   // owned by the window library; may be ""

int window_binding_down(int id);
void bindings_reset();
Binding* config_binding_find(int id);
// to_key true: the key of the first row with id = value; false: the id of the
// first row with key = value. -1 when no row matches.
int window_key_to_binding(int value, bool to_key);
void config_release_toggles();

// Converts window-library codes to program codes.
int window_program_action(int glfw_action);
int window_program_button(int glfw_button);
