// hud.cpp -- screens, the shared text line, chat lines and the alert
#include "hud.h"

#include <cstdio>
#include <cstring>

#include <cstdlib>

#include "camera.h"
#include "chunk.h"
#include "file.h"
#include "hud_connecting.h"
#include "log.h"
#include "map.h"
#include "network.h"
#include "player.h"
#include "window.h"

HudScreen* hud_active;
char hud_text_input[256];
int hud_text_mode;
ChatLine chat_lines[CHAT_CHANNELS][CHAT_LINES];
Alert hud_alert;
int hud_mouse_primary;
int hud_mouse_secondary;
int hud_last_tool;

void hud_join(const char* target, const char* title) {
    if(file_exists(target) && !file_dir_exists(target)) {
        size_t length = 0;
        unsigned char* data = file_load(target, &length);
        map_vxl_load(data, length, map_colors);
        free(data);
        chunk_rebuild_all();
        camera_mode = CAMERA_FIRST_PERSON;
        Player* local = &players[local_player_id];
        local->pos[0] = map_size_x / 2.0f;
        local->pos[1] = map_size_y - 1.0f;
        local->pos[2] = map_size_z / 2.0f;
        window_set_title(target);
        hud_change(&hud_ingame);
        return;
    }
    window_set_title(title);
    hud_connecting_start(target, HUD_CONNECT_FROM_BROWSER);
}

void hud_init() {
    hud_change(&hud_serverlist);
}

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
    if(chat_lines[channel][n].shown < 0.0f)
        chat_lines[channel][n].shown = now;
}
