// hud.h -- screens, the shared text line, chat lines and the alert
#pragma once

#include <cstddef>
#include <cstdint>

// A screen: callbacks (any may be empty) plus two flags read by the frame.
struct HudScreen {
    void (*init)();
    void (*render_3d)();
    void (*render_2d)(float scale_x, float scale_y);
    void (*on_keyboard)(int binding_id, int action, int mods, int key); // raw window action
    void (*on_mouse_position)(double x, double y);
    void (*on_mouse_click)(double x, double y, int button, int action, int modifier);
    void (*on_scroll)(double y_offset);
    unsigned char render_world;        // 1: the world is drawn behind the screen
    unsigned char render_local_player; // 1: the held item is drawn in first person
};

extern HudScreen hud_ingame;
extern HudScreen hud_serverlist;
extern HudScreen hud_settings;
extern HudScreen hud_controls;
extern HudScreen hud_connecting; // while a game server connection is made
extern HudScreen* hud_active; // never empty after start-up

enum { HUD_TEXT_MAX = 128 };
extern char hud_text_input[256]; // NUL-terminated, at most HUD_TEXT_MAX characters
extern int hud_text_mode;        // 0 off, 1 global chat or plain entry, 2 team chat

enum { CHAT_CHANNELS = 2, CHAT_LINES = 10 };
struct ChatLine {
    char text[256];
    unsigned int colour; // red | green << 8 | blue << 16
    float time;          // window clock when added
    float shown;         // window clock when first drawn, negative before
};
extern ChatLine chat_lines[CHAT_CHANNELS][CHAT_LINES]; // slot 0 newest

// A line stays on screen CHAT_SHOW_SECONDS after it was first drawn. Lines
// that came within CHAT_BURST_GAP seconds of each other (a server's answer of
// several lines) form a burst, which stays until its newest line has been
// shown that long.
constexpr float CHAT_SHOW_SECONDS = 10.0f;
constexpr float CHAT_BURST_GAP = 1.0f;
// Whether slot n of a channel is to be drawn at time now.
bool chat_line_visible(int channel, int n, float now);
// Slot n was drawn at time now: its showing time starts, if it had not.
void chat_line_drawn(int channel, int n, float now);

struct Alert {
    char text[256];
    unsigned int colour;
    float start;    // window clock
    float duration; // seconds
};
extern Alert hud_alert;

// Start-up: releases the toggles and makes the server browser active.
void hud_init();
void hud_change(HudScreen* screen);
// Connects to a server address (net_parse_address) behind the connecting
// screen. Anything else is refused with a notice in the browser: a join
// never opens a file, whatever the address names on this machine.
void hud_join(const char* address, const char* title);
// Views a map file without a server, in first person from the middle. The
// file is read as a regular file of at most NET_MAP_RAW_MAX bytes and must
// hold a whole map; otherwise false, with the reason for the player in why.
bool hud_view_map(const char* path, char* why, size_t why_size);
// The checked read of hud_view_map: the file's bytes (free() them) or
// nullptr with why filled ("No such file: ...", or why it is no map).
unsigned char* hud_map_file_read(const char* path, size_t* length_out, char* why, size_t why_size);
// What a path the player gave holds: a demo (by its name or its first
// bytes), a map (hud_map_file_read accepts it), or neither, with why. Only a
// regular file is ever opened, so a FIFO or a socket cannot block or end
// the program.
enum { HUD_FILE_REFUSED = 0, HUD_FILE_DEMO, HUD_FILE_MAP };
int hud_file_kind(const char* path, char* why, size_t why_size);
// A line the server browser shows until the player acts (a key or a click):
// why a join failed or a connection was lost. Logged at INFO.
void hud_serverlist_notice(const char* text);
// The address the browser's field offers from now on; joined (a connection
// made) also keeps it across restarts as the last server (last_server in
// section client of config.ini). A host of nullptr forgets this run's one.
void hud_serverlist_remember(const char* host, int port, bool joined);
// Channel 0 (chat and system lines, also logged at INFO) or 1 (kill feed).
void chat_add(int channel, unsigned int colour, const char* text);
void alert_show(const char* text, float duration, unsigned int colour);

// In-game input state shared with the frame and the weapons.
extern int hud_mouse_primary;   // 1 while the left button is down
extern int hud_mouse_secondary; // 1 while the right button is down
extern int hud_last_tool;       // tool held before the latest tool change
extern int hud_drag_build;      // 1 while a block line is dragged with the right button
extern int hud_drag_start[3];   // its first block, map coordinates
extern int hud_exit_question;   // 1 while "EXIT GAME? Y/N" is shown
extern int hud_selection_menu;  // 0 none, 1 team menu, 2 weapon menu
extern int hud_chosen_team;     // picked in the team menu, for the join request

// Best completion of a typed word among the connected players' names and
// ids, the team names and the chat commands; nullptr when none scores.
// The result stays valid until the next call.
const char* chat_complete(const char* word);
// Tool the mouse wheel selects from held: a positive offset goes to the
// previous tool, a negative one to the next, skipping empty ones.
int hud_wheel_tool(int held, double offset, int blocks, int grenades, int gun_rounds);

// The in-game screen's drawing, over the world and into it.
void hud_ingame_render_2d(float scale_x, float scale_y);
// The "REC m:ss" mark of a demo being recorded; render_2d draws it while one is.
void hud_ingame_draw_recording(float w, float h, float s);
// Whether the overview camera shows the controls card (the demo screen's
// overview shows the map instead); true but while the demo screen draws.
extern bool hud_overview_card;
// Outline of the in-game texts, pixels, for the 2-D layer's scale s.
float hud_outline_width(float s);
void hud_ingame_render_3d();
// Window x of the centre of weapon k's model (0 rifle, 1 SMG, 2 shotgun) in
// the weapon menu of a w x h window: its name and key are drawn under it.
float hud_weapon_choice_x(int k, float w, float h);
// Whether the territory capture bar shows at clock time now (a capture under
// way near the local player), and its filled part, 0..1.
bool hud_capture_bar_progress(float now, float* progress);
// A block colour (red | green << 8 | blue << 16) as it looks with damage
// 0..100: each channel times ((100 - damage) / 100) * 0.75 + 0.25.
uint32_t hud_damaged_colour(uint32_t colour, int damage);
// Cell (row * 8 + column) of the block palette holding a colour, or -1.
int hud_palette_cell(uint32_t colour);
// Number last shown by the respawn countdown; 255 after a death of the local player.
extern uint8_t hud_last_countdown;
struct Sound;
// Beep for the countdown showing n: only when n changed, and only from 3 down.
Sound* hud_countdown_beep(int n);
