// hud.cpp -- screens, the shared text line, chat lines and the alert
#include "hud.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <cstring>

#include <cstdlib>

#include "camera.h"
#include "chunk.h"
#include "demo_play.h"
#include "file.h"
#include "hud_connecting.h"
#include "log.h"
#include "map.h"
#include "network.h"
#include "player.h"
#include "window.h"

// Keeps the active screen and the chat, alert and input state around it, and turns a path or
// address from the player into a screen change. A map file must pass hud_map_file_read before
// hud_view_map replaces the world with it, while an address that parses goes to the connecting
// screen. Chat lines enter newest first through chat_add; chat_line_drawn then starts a line's
// showing time and chat_line_visible measures from it, so a line not yet drawn does not expire.
HudScreen* hud_active;
char hud_text_input[256];
int hud_text_mode;
ChatLine chat_lines[CHAT_CHANNELS][CHAT_LINES];
Alert hud_alert;
int hud_mouse_primary;
int hud_mouse_secondary;
int hud_last_tool;

// Writes length_out only on success and why only on failure. The caller owns the returned bytes.
unsigned char* hud_map_file_read(const char* path, size_t* length_out, char* why, size_t why_size) {
    // Never blocks (a FIFO, a socket) and never ends the program; a file
    // larger than any map is refused before it is read.
    char reason[160];
    size_t length = 0;
    unsigned char* data = file_load_regular(path, NET_MAP_RAW_MAX, &length, reason, sizeof(reason));
    if(!data) {
        // An empty reason is taken to mean that the file does not exist; other failures bring
        // their own text.
        if(reason[0])
            snprintf(why, why_size, "Not a map or demo file: %s (%s)", path, reason);
        else
            snprintf(why, why_size, "No such file: %s", path);
        return nullptr;
    }
    size_t broken = 0;
    if(!map_vxl_check(data, length, &broken)) {
        snprintf(why, why_size, "Not a map or demo file: %s (as a map it breaks at byte %zu of %zu)", path,
                 broken, length);
        free(data);
        return nullptr;
    }
    *length_out = length;
    return data;
}

// Runs stat first, so folders and special files are turned away before anything opens them. A map
// is read and checked in full here, then dropped, so viewing it afterwards reads the file again.
int hud_file_kind(const char* path, char* why, size_t why_size) {
    struct stat info;
    if(stat(path, &info) != 0) {
        if(errno == ENOENT || errno == ENOTDIR)
            snprintf(why, why_size, "No such file: %s", path);
        else
            snprintf(why, why_size, "Cannot open %s: %s", path, strerror(errno));
        return HUD_FILE_REFUSED;
    }
    if(!S_ISREG(info.st_mode)) {
        snprintf(why, why_size, "Not a map or demo file: %s (%s)", path,
                 S_ISDIR(info.st_mode) ? "a folder" : "not a regular file");
        return HUD_FILE_REFUSED;
    }
    if(demo_play_is_demo(path))
        return HUD_FILE_DEMO;
    size_t length = 0;
    unsigned char* data = hud_map_file_read(path, &length, why, why_size);
    bool map = data != nullptr;
    free(data);
    return map ? HUD_FILE_MAP : HUD_FILE_REFUSED;
}

// Everything that can fail comes first: on false the current world, title and screen are
// untouched.
bool hud_view_map(const char* path, char* why, size_t why_size) {
    size_t length = 0;
    unsigned char* data = hud_map_file_read(path, &length, why, why_size);
    if(!data)
        return false;
    map_vxl_load(data, length, map_colors);
    free(data);
    chunk_rebuild_all();
    camera_mode = CAMERA_FIRST_PERSON;
    Player* local = &players[local_player_id];
    local->pos[0] = map_size_x / 2.0f;
    local->pos[1] = map_size_y - 1.0f;
    local->pos[2] = map_size_z / 2.0f;
    window_set_title(path);
    hud_change(&hud_ingame);
    return true;
}

void hud_join(const char* address, const char* title) {
    char host[NET_HOST_MAX + 1];
    int port;
    if(!net_parse_address(address, host, &port)) {
        char text[200];
        snprintf(text, sizeof(text), "Not a server address: %.60s, write host:port", address);
        log_warn("Not joining %s: not a server address", address);
        hud_serverlist_notice(text);
        return;
    }
    // Passes false because no connection exists yet, only an address that parsed.
    hud_serverlist_remember(host, port, false);
    window_set_title(title);
    hud_connecting_start(address, HUD_CONNECT_FROM_BROWSER);
}

void hud_init() {
    hud_change(&hud_serverlist);
}

// The screen must not be null, but its init may be. hud_active is set before init runs, so an init
// that itself calls hud_change leaves its own choice active.
void hud_change(HudScreen* screen) {
    config_release_toggles();
    hud_active = screen;
    if(screen->init)
        screen->init();
}

void chat_add(int channel, unsigned int colour, const char* text) {
    if(channel < 0 || channel >= CHAT_CHANNELS)
        return;
    ChatLine* lines = chat_lines[channel];
    // Slot 9 is never filled: a channel keeps at most nine lines.
    memmove(&lines[1], &lines[0], sizeof(ChatLine) * 8);
    snprintf(lines[0].text, sizeof(lines[0].text), "%s", text);
    lines[0].colour = colour;
    lines[0].time = window_now();
    // Negative marks the line as not yet drawn; chat_line_drawn replaces it once.
    lines[0].shown = -1.0f;
    if(channel == 0)
        log_info("%s", lines[0].text);
}

void alert_show(const char* text, float duration, unsigned int colour) {
    snprintf(hud_alert.text, sizeof(hud_alert.text), "%s", text);
    hud_alert.colour = colour;
    hud_alert.start = window_now();
    hud_alert.duration = duration;
}

// Walks from slot n towards newer lines while neighbours are at most CHAT_BURST_GAP apart. For
// example, with lines added and first drawn at 5.0 and 5.4, at 15.2 the older has had 10.2 s, but
// the gap of 0.4 leads on to the newer at 9.8 s, so both stay. An empty slot gives false.
bool chat_line_visible(int channel, int n, float now) {
    if(channel < 0 || channel >= CHAT_CHANNELS || n < 0 || n >= CHAT_LINES)
        return false;
    const ChatLine* lines = chat_lines[channel];
    for(int k = n; k >= 0 && lines[k].text[0]; k--) {
        if(lines[k].shown < 0.0f || now - lines[k].shown < CHAT_SHOW_SECONDS)
            return true;
        // Kept only by a newer line of its own burst.
        if(k == 0 || !lines[k - 1].text[0] || lines[k - 1].time - lines[k].time > CHAT_BURST_GAP)
            break;
    }
    return false;
}

void chat_line_drawn(int channel, int n, float now) {
    if(channel < 0 || channel >= CHAT_CHANNELS || n < 0 || n >= CHAT_LINES)
        return;
    // Later draws must not move the time, or a line redrawn each frame would never expire.
    if(chat_lines[channel][n].shown < 0.0f)
        chat_lines[channel][n].shown = now;
}
