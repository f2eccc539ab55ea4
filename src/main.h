// main.h -- program entry, the settings record, the main loop and the input handlers
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// The one settings record every module reads; settings_edit is the copy the
// settings screen edits until "Apply".
struct Settings {
    char name[16];           // player name, at most 15 characters
    float render_distance;   // blocks; far plane, fog and culling
    int xres;                // window width in pixels, follows every resize
    int yres;                // window height in pixels
    int multisamples;        // MSAA samples 0-16, 0 = off
    int fullscreen;          // stored inverted as "windowed"
    int greedy_meshing;
    int vsync;               // 0 off, 1 swap interval 1, above 1 a frame cap in fps
    float mouse_sensitivity;
    int show_news;           // open news_page at exit
    int show_fps;
    int volume;              // 0-10, listener gain volume / 10
    int voxlap_models;
    int force_displaylist;
    int inverty;
    int smooth_fog;
    int record_demos;        // record every game into demos/ from its connection on
    int fov;                 // vertical field of view of the world, degrees
    int chat_size;           // height of chat text, pixels at 800 x 600
    int map_cache_mib;       // the map cache's total size in MiB; 0 keeps no map
    int network_timeout;     // seconds without a packet from the server before leaving it

    // Endpoints and identity; kept in "config.ini" only when the player sets
    // them there. An empty address requests or opens nothing.
    char serverlist_url[256];
    char version_url[256];
    char news_url[256];
    char news_page[256];
    char download_page[256];
    char lan_broadcast[64];  // address of the local discovery datagrams
    char client_letter;      // identifies this program to servers
    char last_server[64];    // "host:port" of the last server joined; the browser's field offers it
};

extern Settings settings;
extern Settings settings_edit;
extern int fps; // frames per second of the last frame
// World height the held item was last drawn from: the local eye, less 0.4
// of the vertical speed.
extern float main_frame_view_height;

void settings_defaults(Settings* s);

// 15-bit generator shared by the map's dirt colours and weapon spread.
int main_random();
void main_random_seed(int seed); // the generator starts at seed 1
int main_random_state();          // what main_random_seed would restore
// The generator's state after that many draws from state, without drawing.
uint32_t main_random_advance(uint32_t state, uint64_t draws);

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
