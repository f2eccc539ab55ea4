// main.h -- program entry, the main loop, the frame and the input handlers
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "random.h"
#include "settings.h"

extern int fps; // frames per second of the last frame
// World height the held item was last drawn from: the local eye, less 0.4
// of the vertical speed.
extern float main_frame_view_height;

// The command line's first argument, as main_read_argument reads it.
enum {
    MAIN_ARGUMENT_NONE = 0,
    MAIN_ARGUMENT_HELP,    // "--help"
    MAIN_ARGUMENT_ADDRESS, // text: the address from its "oxa://" on
    MAIN_ARGUMENT_MAP,     // text: the map file (checked, hud_file_kind)
    MAIN_ARGUMENT_DEMO,    // text: the demo file
};
struct MainArgument {
    int kind;
    const char* text;
};
// Reads the argument. Returns -1 when the program goes on with out, or the
// exit status: 0 for the usage, 2 for an unknown option, 1 for a path that is
// missing or holds neither a map nor a demo; why then says so for the log.
// Files are looked at, never blocked on (hud_file_kind).
int main_read_argument(const char* text, MainArgument* out, char* why, size_t why_size);
// The usage lines, logged: every form the command line takes.
void main_usage();
// Program entry (argc, argv as given to main); returns the exit status.
int main_entry(int argc, char** argv);
void init();
void main_shutdown();
void main_glfw_error(int code, const char* description);

// Frames a second a game frame is held to: the vsync setting above 1 is a
// cap of the player's own; 0 and 1 keep to the screen's refresh rate
// (refresh, 60 where unknown), so that no frame is drawn that the screen
// cannot show; a negative value turns pacing off (0: no cap).
int main_frame_cap(int vsync, int refresh);
// Frame pacing: how long to sleep after a frame that took elapsed seconds
// under the cap of main_frame_cap. {0, 0} means do not sleep.
struct timespec main_pacing_sleep(int vsync, float elapsed, int refresh);
// Screens without the world (browser, settings, controls, connecting) draw at
// most this often: an idle client stays idle. Once no input has come for
// MAIN_CALM_SECONDS they draw at MAIN_CALM_FPS, enough for what moves on
// them by itself (the drifting background, the waiting sign, answers from
// servers); the next input is handled and drawn at once again.
enum { MAIN_IDLE_FPS = 60, MAIN_CALM_FPS = 30 };
static const float MAIN_CALM_SECONDS = 1.0f;
// Seconds a menu frame waits for input after elapsed seconds of work, the
// last input since_input seconds ago: the rest of a 60th of a second (a 30th
// when calm), or of the vsync frame cap when that is lower.
float main_idle_wait(int vsync, float elapsed, float since_input = 0.0f);
// Seconds since the last key, character, mouse or window-size event.
float main_since_input();

void main_frame(float dt);
// Chunks, fog, effects and the game-mode objects of one frame.
void main_draw_world_objects();

// Input handlers called from the window callbacks (see window.cpp).
void main_key_event(int key, int scancode, int action, int mods);
void keys(int binding_id, int scancode, int action, int modifier);
void main_char_typed(unsigned int codepoint);
void main_mouse_button(int button, int action, int modifier);
// Called once a frame has read the buttons and keys: releases (and presses)
// that waited for it go through now. Every press is seen down by at least
// one frame, even when it was released within the same batch of events.
void main_input_frame_done();
void main_input_reset(); // forgets waiting input (tests)
// The chat closed: keys let go while typing are up now, not held for the
// next frame of the game.
void main_input_drop_typed_keys();
void main_mouse_moved(double x, double y);
void main_mouse_scrolled(double x_offset, double y_offset);
void main_framebuffer_resized(int w, int h);
