// window.cpp -- the one window, its input events, the clock and the key bindings
#include "window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <lodepng.h>

#include "file.h"
#include "log.h"
#include "settings.h"

// Wraps a single GLFW window: opening and closing it, handing its events to the program, the
// clock, display modes, key bindings and PNG screenshots. GLFW callbacks run while events are
// polled or waited for; they translate some codes, record the pointer position and pass each event
// to the handler installed for it. The handlers must be installed before the window opens, since
// the error handler is registered at that moment. Most functions test the window handle first, so
// they do nothing or give a neutral value while no window exists. The binding rows are a list
// filled from a default table and searched from the front, so row order decides between rows that
// share an id or a key.
list window_bindings;
int window_key_state[BINDING_MAX + 1];

bool window_hidden;

// Null before window_open and again after window_close; the guards throughout this code rely on
// that.
static GLFWwindow* window_handle;
static bool window_library_ready; // the clock runs only after the library started
static bool window_clock_pinned;  // tests hold the clock at a chosen time
static float window_clock_pinned_at;

// Default rows, in list order. Rows without a name cannot be configured;
// the HUD and the camera give them their roles.
static const Binding default_bindings[] = {
    {BINDING_MOVE_FORWARD, 87, 0, "move_forward", "Forward"},
    {BINDING_MOVE_BACKWARD, 83, 0, "move_backward", "Backward"},
    {BINDING_MOVE_LEFT, 65, 0, "move_left", "Left"},
    {BINDING_MOVE_RIGHT, 68, 0, "move_right", "Right"},
    {BINDING_JUMP, 32, 0, "jump", "Jump"},
    {BINDING_SPRINT, 340, 0, "sprint", "Sprint"},
    {BINDING_CUBE_COLOR_UP, 265, 0, "cube_color_up", "Color up"},
    {BINDING_CUBE_COLOR_DOWN, 264, 0, "cube_color_down", "Color down"},
    {BINDING_CUBE_COLOR_LEFT, 263, 0, "cube_color_left", "Color left"},
    {BINDING_CUBE_COLOR_RIGHT, 262, 0, "cube_color_right", "Color right"},
    {BINDING_BACKSPACE, 259, 0, "", ""},
    {BINDING_TOOL1, 49, 0, "", ""},
    {BINDING_TOOL2, 50, 0, "", ""},
    {BINDING_TOOL3, 51, 0, "", ""},
    {BINDING_TOOL4, 52, 0, "", ""},
    {BINDING_VIEW_SCORE, 258, 0, "view_score", "Score"},
    {BINDING_QUIT_GAME, 256, 0, "quit_game", "Quit"},
    {BINDING_VIEW_MAP, 77, 1, "view_map", "Map"},
    {BINDING_CROUCH, 341, 0, "crouch", "Crouch"},
    {BINDING_SNEAK, 86, 0, "sneak", "Sneak"},
    {BINDING_ENTER, 257, 0, "", ""},
    {BINDING_CAMERA1, 290, 0, "", ""},
    {BINDING_CAMERA2, 291, 0, "", ""},
    {BINDING_CAMERA3, 292, 0, "", ""},
    {BINDING_CAMERA4, 293, 0, "", ""},
    {BINDING_YES, 89, 0, "", ""},
    {BINDING_YES, 90, 0, "", ""},
    {BINDING_NO, 78, 0, "", ""},
    {BINDING_VOLUME_UP, 334, 0, "volume_up", "Volume up"},
    {BINDING_VOLUME_DOWN, 333, 0, "volume_down", "Volume down"},
    {BINDING_PASTE, 86, 0, "", ""},
    {BINDING_RELOAD, 82, 0, "reload", "Reload"},
    {BINDING_CHAT_GLOBAL, 84, 0, "chat_global", "Chat"},
    {BINDING_FULLSCREEN, 300, 0, "fullscreen", "Fullscreen"},
    {BINDING_SCREENSHOT, 294, 0, "screenshot", "Screenshot"},
    {BINDING_CHANGE_TEAM, 44, 0, "change_team", "Team select"},
    {BINDING_CHANGE_WEAPON, 46, 0, "change_weapon", "Gun select"},
    {BINDING_CUBE_COLOR_SAMPLE, 69, 0, "cube_color_sample", "Pick color"},
    {BINDING_CHAT_COMMAND, 47, 0, "chat_command", "Command"},
    {BINDING_HIDE_HUD, 295, 1, "hide_hud", "Hide HUD"},
    {BINDING_LAST_TOOL, 81, 0, "last_tool", "Last tool"},
    {BINDING_NETWORK_STATS, 301, 1, "network_stats", "Network stats"},
    {BINDING_DEMO_RECORD, 297, 0, "record_demo", "Record demo"},
    {BINDING_CLIP_MARK, 298, 0, "mark_clip", "Mark clip"},
    {BINDING_EXPORT_VIDEO, 299, 0, "export_video", "Export video"},
};
// Three 4-byte ints plus 24 and 16 characters make 52 bytes with no padding. A changed field stops
// the build here.
static_assert(sizeof(Binding) == 52, "binding rows are 52 bytes");

// Puts back the default rows and drops every changed key. The list is initialised on the first
// call only; later calls empty it and fill it again. The rows are added in table order, which the
// lookups depend on.
void bindings_reset() {
    if(!list_is_ready(&window_bindings))
        list_init(&window_bindings, sizeof(Binding));
    else
        list_clear(&window_bindings);
    for(const Binding& row : default_bindings)
        list_add(&window_bindings, &row);
}

// A linear search that returns the first row with the id, or nullptr. BINDING_YES has two default
// rows, keys 89 and 90; this finds the one with 89.
Binding* config_binding_find(int id) {
    for(int i = 0; i < list_count(&window_bindings); i++) {
        Binding* b = (Binding*)list_at(&window_bindings, i);
        if(b->id == id)
            return b;
    }
    return nullptr;
}

// Both directions use the same front-to-back scan. With the default rows, keys 89 and 90 both give
// BINDING_YES (15), while asking for the key of 15 gives 89 only.
int window_key_to_binding(int value, bool to_key) {
    for(int i = 0; i < list_count(&window_bindings); i++) {
        Binding* b = (Binding*)list_at(&window_bindings, i);
        if(to_key && b->id == value)
            return b->key;
        if(!to_key && b->key == value)
            return b->id;
    }
    return -1;
}

// Ids outside 1 to BINDING_MAX read as not held, so -1 from window_key_to_binding can be passed in
// without indexing outside the array.
int window_binding_down(int id) {
    if(id < 1 || id > BINDING_MAX)
        return 0;
    return window_key_state[id];
}

// Switches off what a toggle row left on, such as the map (toggle 1 by default). Rows with toggle
// 0 keep their state, because their key may still be down.
void config_release_toggles() {
    for(int i = 0; i < list_count(&window_bindings); i++) {
        Binding* b = (Binding*)list_at(&window_bindings, i);
        // The range test keeps the write inside window_key_state whatever id a row holds.
        if(b->toggle && b->id >= 1 && b->id <= BINDING_MAX)
            window_key_state[b->id] = 0;
    }
}

// The program's numbers differ from GLFW's: GLFW has press 1 and release 0, the program press 0
// and release 1. Passing a code through unconverted would swap the two. Whatever is neither press
// nor release counts as a repeat, -1.
int window_program_action(int glfw_action) {
    switch(glfw_action) {
        case GLFW_PRESS: return WINDOW_PRESS;
        case GLFW_RELEASE: return WINDOW_RELEASE;
        default: return WINDOW_REPEAT;
    }
}

// The program numbers middle 1 and right 2, whereas GLFW has right 1 and middle 2, so those two
// change places here.
int window_program_button(int glfw_button) {
    switch(glfw_button) {
        case GLFW_MOUSE_BUTTON_MIDDLE: return 1;
        case GLFW_MOUSE_BUTTON_RIGHT: return 2;
        default: return 0; // left, and every extra button acts as the left one
    }
}

// Static storage starts at zero, so every handler is null and its events are dropped until
// window_set_handlers runs.
static WindowHandlers window_handlers;

// Copies the whole struct, so the caller's copy need not outlive the call, and a field left null
// removes that handler. The pointer itself must not be null. A new error handler reaches GLFW only
// through window_open, which registers the pointer directly.
void window_set_handlers(const WindowHandlers* handlers) {
    window_handlers = *handlers;
}

// Key and action go on as GLFW's own codes, unlike mouse buttons: a handler that wants program
// codes calls window_program_action itself.
static void on_glfw_key(GLFWwindow*, int key, int scancode, int action, int mods) {
    if(window_handlers.key)
        window_handlers.key(key, scancode, action, mods);
}

static void on_glfw_char(GLFWwindow*, unsigned int codepoint) {
    if(window_handlers.character)
        window_handlers.character(codepoint);
}

// Button and action are converted to program codes, and the modifier bits shrink to 1 for any
// modifier held or 0 for none, so a handler cannot tell Shift from Ctrl.
static void on_glfw_mouse_button(GLFWwindow*, int button, int action, int mods) {
    if(window_handlers.mouse_button)
        window_handlers.mouse_button(window_program_button(button), window_program_action(action),
                                     mods != 0 ? 1 : 0);
}

// The pointer as the events seen so far place it. A click or a wheel turn
// applies where the pointer was when it happened, not where the pointer has
// gone since: after a slow frame the events of several moves and clicks are
// handled in one go.
static bool pointer_known;
// Meaningful only while pointer_known is true.
static double pointer_x, pointer_y;

// The position is stored before the handler runs, so a handler that calls window_cursor_position
// already gets the new place.
static void on_glfw_cursor(GLFWwindow*, double x, double y) {
    pointer_known = true;
    pointer_x = x;
    pointer_y = y;
    if(window_handlers.mouse_moved)
        window_handlers.mouse_moved(x, y);
}

// Outside the window no events come: the library's reading is the fresh one.
static void on_glfw_cursor_enter(GLFWwindow*, int entered) {
    if(!entered)
        pointer_known = false;
}

static void on_glfw_scroll(GLFWwindow*, double x, double y) {
    if(window_handlers.mouse_scrolled)
        window_handlers.mouse_scrolled(x, y);
}

// The size is in framebuffer pixels, which can differ from the window size on scaled displays.
static void on_glfw_framebuffer(GLFWwindow*, int w, int h) {
    if(window_handlers.framebuffer_resized)
        window_handlers.framebuffer_resized(w, h);
}

// The primary monitor's refresh rate when last asked (the window opens and
// goes fullscreen there); asking each frame would cost a round trip.
static int window_refresh;

int window_refresh_rate() {
    return window_refresh;
}

// Gives the primary monitor's current mode, or the configured size at 60 Hz when there is no
// monitor or mode. It also updates window_refresh, which becomes 0 in that case: callers get a
// usable rate here, while window_refresh_rate reports that the real one is unknown.
static void primary_mode_size(int* w, int* h, int* refresh) {
    *w = settings.xres;
    *h = settings.yres;
    *refresh = 60;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if(mode) {
        *w = mode->width;
        *h = mode->height;
        *refresh = mode->refreshRate;
    }
    window_refresh = mode ? mode->refreshRate : 0;
}

// A null or empty suffix leaves out the dash. The text is built in 127 bytes first, so a long
// suffix is cut at 126 characters in total, and then cut again if out_size is smaller.
void window_format_title(char* out, int out_size, const char* suffix) {
    char title[127];
    if(!suffix || !*suffix)
        snprintf(title, sizeof(title), "Grelmark %s", GRELMARK_VERSION);
    else
        snprintf(title, sizeof(title), "Grelmark %s - %s", GRELMARK_VERSION, suffix);
    snprintf(out, (size_t)out_size, "%s", title);
}

// Brings up GLFW, the window, its context and the callbacks, in that order. Any failure ends the
// process, so code after this call can count on a window and a current context.
void window_open() {
    // GLFW allows this before glfwInit, and it has to come first for the handler to hear about a
    // failed start.
    glfwSetErrorCallback(window_handlers.error);
    if(!glfwInit()) {
        log_fatal("GLFW3 init failed");
        exit(1);
    }
    // From here on window_now may ask GLFW for the time.
    window_library_ready = true;
    // Created hidden so that a windowed start can be centred before it appears, and so that
    // window_hidden can keep it from being shown.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // Asks for OpenGL 1.1 as a minimum; the driver may give a newer compatible context.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    if(settings.multisamples)
        glfwWindowHint(GLFW_SAMPLES, settings.multisamples);

    char title[127];
    window_format_title(title, sizeof(title), nullptr);
    // Passing a monitor makes the window fullscreen on it; nullptr makes a normal window.
    window_handle = glfwCreateWindow(settings.xres, settings.yres, title,
                                     settings.fullscreen ? glfwGetPrimaryMonitor() : nullptr,
                                     nullptr);
    if(!window_handle) {
        log_fatal("Could not open window");
        glfwTerminate();
        exit(1);
    }

    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    window_refresh = mode ? mode->refreshRate : 0;
    // Centres the window on the primary monitor: an 800 x 600 window on a 1920 x 1080 screen goes
    // to (560, 240). A fullscreen window has no position to set.
    if(mode && !settings.fullscreen)
        glfwSetWindowPos(window_handle, (int)((mode->width - settings.xres) * 0.5),
                         (int)((mode->height - settings.yres) * 0.5));
    if(!window_hidden)
        glfwShowWindow(window_handle);
    // The OpenGL calls and the swap interval act on the context current on the calling thread, so
    // they must come after this and on this thread.
    glfwMakeContextCurrent(window_handle);

    glfwSetFramebufferSizeCallback(window_handle, on_glfw_framebuffer);
    glfwSetCursorPosCallback(window_handle, on_glfw_cursor);
    glfwSetCursorEnterCallback(window_handle, on_glfw_cursor_enter);
    glfwSetKeyCallback(window_handle, on_glfw_key);
    glfwSetMouseButtonCallback(window_handle, on_glfw_mouse_button);
    glfwSetScrollCallback(window_handle, on_glfw_scroll);
    glfwSetCharCallback(window_handle, on_glfw_char);

    // Raw motion, where supported, skips the desktop's pointer acceleration. GLFW applies it only
    // while the cursor is captured, so menus keep the normal pointer feel.
    if(glfwRawMouseMotionSupported())
        glfwSetInputMode(window_handle, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
}

// A pinned time wins even before the library has started. Otherwise the clock reads 0 before
// window_open and again after window_close.
float window_now() {
    if(window_clock_pinned)
        return window_clock_pinned_at;
    return window_library_ready ? (float)glfwGetTime() : 0.0f;
}

// Calling it again while pinned moves the clock to the new time, forwards or backwards.
void window_clock_pin(float seconds) {
    window_clock_pinned = true;
    window_clock_pinned_at = seconds;
}

// The clock jumps straight back to GLFW's running time, which went on while it was pinned.
void window_clock_unpin() {
    window_clock_pinned = false;
}

void window_present() {
    if(!window_handle)
        return;
    glfwSwapBuffers(window_handle);
    glfwPollEvents();
}

// Swaps without polling, so no input handler runs from here; events wait for window_present or
// window_wait_events.
void window_swap() {
    if(window_handle)
        glfwSwapBuffers(window_handle);
}

void window_wait_events(float seconds) {
    if(!window_handle)
        return;
    // The timeout is an upper limit: an event ends the wait early. Zero or less must not block,
    // hence the plain poll.
    if(seconds > 0.0f)
        glfwWaitEventsTimeout(seconds);
    else
        glfwPollEvents();
}

bool window_should_close() {
    if(!window_handle)
        return false;
    return glfwWindowShouldClose(window_handle);
}

// Only sets the flag that window_should_close reads; the window stays open until window_close.
void window_request_close() {
    if(window_handle)
        glfwSetWindowShouldClose(window_handle, GLFW_TRUE);
}

// The handle is cleared so that later calls find no window, and the flag is cleared so that
// window_now no longer asks a library that has ended.
void window_close() {
    if(window_handle) {
        glfwDestroyWindow(window_handle);
        window_handle = nullptr;
    }
    glfwTerminate();
    window_library_ready = false;
}

// GLFW applies the interval to the current context and has no effect without one, so call it after
// window_open. There is no window test here.
void window_set_swap_interval(int interval) {
    glfwSwapInterval(interval);
}

int window_swap_interval_for(int vsync) {
    return vsync == 1 ? 1 : 0;
}

// Brings the open window in line with the settings without creating it anew, so its OpenGL context
// and callbacks stay.
void window_apply_settings() {
    if(!window_handle)
        return;
    glfwWindowHint(GLFW_SAMPLES, settings.multisamples);
    glfwSetWindowSize(window_handle, settings.xres, settings.yres);
    window_set_swap_interval(window_swap_interval_for(settings.vsync));
    int mw, mh, refresh;
    // Fetched for both branches: fullscreen needs the refresh rate, a normal window needs the
    // screen size to be centred.
    primary_mode_size(&mw, &mh, &refresh);
    pointer_known = false; // the window moves under the pointer
    if(settings.fullscreen) {
        // Fullscreen uses the configured resolution, not the monitor's; window_toggle_fullscreen
        // does the opposite.
        glfwSetWindowMonitor(window_handle, glfwGetPrimaryMonitor(), 0, 0, settings.xres,
                             settings.yres, refresh);
    } else {
        // With no monitor given, GLFW ignores the refresh rate and uses the position: 1024 x 768
        // on a 1920 x 1080 screen lands at (448, 156).
        glfwSetWindowMonitor(window_handle, nullptr, (mw - settings.xres) / 2,
                             (mh - settings.yres) / 2, settings.xres, settings.yres,
                             GLFW_DONT_CARE);
    }
}

// Switches at once and records the new state in settings.fullscreen, which also selects the branch
// of the next call. The configured xres and yres are not written here.
void window_toggle_fullscreen() {
    if(!window_handle)
        return;
    int mw, mh, refresh;
    primary_mode_size(&mw, &mh, &refresh);
    pointer_known = false; // the window moves under the pointer
    if(settings.fullscreen) {
        // Leaving fullscreen always restores the plain 800 x 600 window.
        glfwSetWindowMonitor(window_handle, nullptr, (mw - 800) / 2, (mh - 600) / 2, 800, 600,
                             GLFW_DONT_CARE);
        settings.fullscreen = 0;
    } else {
        // Takes over the monitor's current mode, so the picture fills the screen at that size and
        // rate.
        glfwSetWindowMonitor(window_handle, glfwGetPrimaryMonitor(), 0, 0, mw, mh, refresh);
        settings.fullscreen = 1;
    }
}

void window_set_title(const char* suffix) {
    if(!window_handle)
        return;
    char title[127];
    window_format_title(title, sizeof(title), suffix);
    glfwSetWindowTitle(window_handle, title);
}

// Acts only on a change between captured and normal; asking for the mode already set leaves the
// pointer and its recorded position alone.
void window_set_cursor_mode(int mode) {
    if(!window_handle)
        return;
    int current = glfwGetInputMode(window_handle, GLFW_CURSOR);
    if(current == GLFW_CURSOR_DISABLED && mode == WINDOW_CURSOR_NORMAL) {
        glfwSetInputMode(window_handle, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
        pointer_known = false; // the library moves the pointer itself
    } else if(current == GLFW_CURSOR_NORMAL && mode == WINDOW_CURSOR_CAPTURED) {
        // A disabled cursor is hidden and held by the window, and GLFW then reports unbounded
        // virtual positions, so the last recorded place no longer applies.
        glfwSetInputMode(window_handle, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
        pointer_known = false;
    }
}

// Prefers the position from the events handled so far. After the pointer left, the cursor mode
// changed or the window moved, it asks GLFW until the next move event arrives. Without a window
// both values are 0.
void window_cursor_position(double* x_out, double* y_out) {
    *x_out = *y_out = 0.0;
    if(!window_handle)
        return;
    if(pointer_known) {
        *x_out = pointer_x;
        *y_out = pointer_y;
        return;
    }
    glfwGetCursorPos(window_handle, x_out, y_out);
}

// Names of the keys that have no printed character. Printable keys are
// named by the window library, which knows the keyboard layout.
static const struct {
    int key;
    const char* name;
} key_names[] = {
    {GLFW_KEY_SPACE, "Space"},
    {GLFW_KEY_ESCAPE, "Esc"},
    {GLFW_KEY_ENTER, "Enter"},
    {GLFW_KEY_TAB, "Tab"},
    {GLFW_KEY_BACKSPACE, "Backspace"},
    {GLFW_KEY_INSERT, "Insert"},
    {GLFW_KEY_DELETE, "Delete"},
    {GLFW_KEY_RIGHT, "Right"},
    {GLFW_KEY_LEFT, "Left"},
    {GLFW_KEY_DOWN, "Down"},
    {GLFW_KEY_UP, "Up"},
    {GLFW_KEY_PAGE_UP, "Page Up"},
    {GLFW_KEY_PAGE_DOWN, "Page Down"},
    {GLFW_KEY_HOME, "Home"},
    {GLFW_KEY_END, "End"},
    {GLFW_KEY_CAPS_LOCK, "Caps Lock"},
    {GLFW_KEY_SCROLL_LOCK, "Scroll Lock"},
    {GLFW_KEY_NUM_LOCK, "Num Lock"},
    {GLFW_KEY_PRINT_SCREEN, "Print"},
    {GLFW_KEY_PAUSE, "Pause"},
    {GLFW_KEY_F1, "F1"},
    {GLFW_KEY_F2, "F2"},
    {GLFW_KEY_F3, "F3"},
    {GLFW_KEY_F4, "F4"},
    {GLFW_KEY_F5, "F5"},
    {GLFW_KEY_F6, "F6"},
    {GLFW_KEY_F7, "F7"},
    {GLFW_KEY_F8, "F8"},
    {GLFW_KEY_F9, "F9"},
    {GLFW_KEY_F10, "F10"},
    {GLFW_KEY_F11, "F11"},
    {GLFW_KEY_F12, "F12"},
    {GLFW_KEY_F13, "F13"},
    {GLFW_KEY_F14, "F14"},
    {GLFW_KEY_F15, "F15"},
    {GLFW_KEY_F16, "F16"},
    {GLFW_KEY_F17, "F17"},
    {GLFW_KEY_F18, "F18"},
    {GLFW_KEY_F19, "F19"},
    {GLFW_KEY_F20, "F20"},
    {GLFW_KEY_F21, "F21"},
    {GLFW_KEY_F22, "F22"},
    {GLFW_KEY_F23, "F23"},
    {GLFW_KEY_F24, "F24"},
    {GLFW_KEY_F25, "F25"},
    {GLFW_KEY_KP_0, "Keypad 0"},
    {GLFW_KEY_KP_1, "Keypad 1"},
    {GLFW_KEY_KP_2, "Keypad 2"},
    {GLFW_KEY_KP_3, "Keypad 3"},
    {GLFW_KEY_KP_4, "Keypad 4"},
    {GLFW_KEY_KP_5, "Keypad 5"},
    {GLFW_KEY_KP_6, "Keypad 6"},
    {GLFW_KEY_KP_7, "Keypad 7"},
    {GLFW_KEY_KP_8, "Keypad 8"},
    {GLFW_KEY_KP_9, "Keypad 9"},
    {GLFW_KEY_KP_DECIMAL, "Keypad ."},
    {GLFW_KEY_KP_DIVIDE, "Keypad /"},
    {GLFW_KEY_KP_MULTIPLY, "Keypad *"},
    {GLFW_KEY_KP_SUBTRACT, "Keypad -"},
    {GLFW_KEY_KP_ADD, "Keypad +"},
    {GLFW_KEY_KP_ENTER, "Keypad Enter"},
    {GLFW_KEY_KP_EQUAL, "Keypad ="},
    {GLFW_KEY_LEFT_SHIFT, "L Shift"},
    {GLFW_KEY_LEFT_CONTROL, "L Ctrl"},
    {GLFW_KEY_LEFT_ALT, "L Alt"},
    {GLFW_KEY_LEFT_SUPER, "L Super"},
    {GLFW_KEY_RIGHT_SHIFT, "R Shift"},
    {GLFW_KEY_RIGHT_CONTROL, "R Ctrl"},
    {GLFW_KEY_RIGHT_ALT, "R Alt"},
    {GLFW_KEY_RIGHT_SUPER, "R Super"},
    {GLFW_KEY_MENU, "Menu"},
    {GLFW_KEY_WORLD_1, "World 1"},
    {GLFW_KEY_WORLD_2, "World 2"},
};

// Looks in the table first, then treats codes 39 to 96 as printable keys; anything else gives "?".
// Space (32) lies outside that range and is found in the table. Only printable keys use the shared
// static buffer, so copy such a label before asking for another.
const char* window_key_label(int key) {
    for(const auto& row : key_names)
        if(row.key == key)
            return row.name;
    if(key < GLFW_KEY_APOSTROPHE || key > GLFW_KEY_GRAVE_ACCENT)
        return "?";
    // Printable keys: the character the layout puts there, letters as on
    // the keycap. Before the library runs, the US character is the code.
    static char printed[16];
    // With a real key code GLFW ignores the scancode, so 0 will do. It may return null for a key
    // without a name, and the code itself is then used as the character: 87 prints as W.
    const char* name = window_library_ready ? glfwGetKeyName(key, 0) : nullptr;
    if(!name || !*name) {
        printed[0] = (char)key;
        printed[1] = 0;
    } else {
        snprintf(printed, sizeof(printed), "%s", name);
        // Raises a lone a to z only: "w" becomes "W", while longer names and letters outside ASCII
        // stay as the layout gives them.
        if(printed[0] >= 'a' && printed[0] <= 'z' && !printed[1])
            printed[0] = (char)(printed[0] - 'a' + 'A');
    }
    return printed;
}

// GLFW returns null when the clipboard is empty or holds no text; turning that into "" spares
// callers a null test.
const char* window_clipboard_text() {
    if(!window_handle)
        return "";
    const char* text = glfwGetClipboardString(window_handle);
    return text ? text : "";
}

void window_screenshot_name(long seconds, char* name_out, int name_size) {
    snprintf(name_out, (size_t)name_size, "screenshots/%ld.png", seconds);
    // Numbering starts at 2 because the plain name counts as the first. If 100.png and 100-2.png
    // exist, the result is 100-3.png. The limit on n keeps the search from running without end.
    for(int n = 2; file_exists(name_out) && n < 1000; n++)
        snprintf(name_out, (size_t)name_size, "screenshots/%ld-%d.png", seconds, n);
}

// Both buffers hold w * h * 4 bytes and must not overlap, since rows are copied with memcpy. With
// h = 3, output row 0 comes from source row 2, row 1 from row 1 and row 2 from row 0.
void window_flip_opaque(unsigned char* bottom_first, unsigned char* top_first_out, int w, int h) {
    size_t row = (size_t)w * 4;
    for(int k = 0; k < h; k++) {
        unsigned char* src = bottom_first + (size_t)(h - 1 - k) * row;
        // Alpha is the fourth byte of each pixel. What blending left there would otherwise make
        // parts of the PNG see-through.
        for(int x = 0; x < w; x++)
            src[x * 4 + 3] = 255;
        memcpy(top_first_out + (size_t)k * row, src, row);
    }
}

// Reads the frame, flips it, encodes it in memory and only then writes the file, so an encoding
// failure never touches the disk.
bool window_screenshot(char* name_out, int name_size, char* reason_out, int reason_size) {
    // Set beforehand so that the early return for an empty size already has a reason; name_out is
    // not filled in that case.
    snprintf(reason_out, (size_t)reason_size, "no picture");
    int w = settings.xres, h = settings.yres;
    if(w <= 0 || h <= 0)
        return false;
    window_screenshot_name((long)time(nullptr), name_out, name_size);

    // One block holds two RGBA images, the raw one and the flipped one: at 800 x 600 that is
    // 1,920,000 bytes each, 3,840,000 together. The cast comes first so that the product is
    // computed as size_t and not as int.
    unsigned char* pixels = (unsigned char*)malloc((size_t)w * h * 8);
    CHECK_ALLOCATION(pixels, "keys");
    unsigned char* flipped = pixels + (size_t)w * h * 4;
    // Rows follow each other without padding, the layout window_flip_opaque counts on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    window_flip_opaque(pixels, flipped, w, h);
    unsigned char* png = nullptr;
    size_t png_size = 0;
    unsigned error = lodepng_encode32(&png, &png_size, flipped, (unsigned)w, (unsigned)h);
    // Frees both images at once, as flipped points into the same block; the encoder has finished
    // with it by now.
    free(pixels);
    if(error) {
        snprintf(reason_out, (size_t)reason_size, "%s", lodepng_error_text(error));
        log_error("Could not write %s: %s", name_out, reason_out);
        free(png);
        return false;
    }
    // Every write is checked: a full disk must not leave an empty or cut
    // file behind a "saved" message.
    bool written = file_write_atomic(name_out, png, png_size, reason_out, (size_t)reason_size, false);
    free(png);
    if(!written)
        log_error("Could not write %s: %s", name_out, reason_out);
    return written;
}
