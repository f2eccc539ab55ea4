// hud_ingame.cpp -- the in-game screen: its input callbacks
#include <cstring>

#include "camera.h"
#include "hud.h"
#include "log.h"
#include "main.h"
#include "network.h"
#include "player.h"
#include "window.h"

// In-game screen state; lives as long as the program.
static struct {
    int exit_question; // 1 while "EXIT GAME? Y/N" is shown
    double previous_x, previous_y; // last cursor position given to the look handler
} ingame;

static void hud_ingame_init() {
    hud_text_mode = 0;
    ingame.exit_question = 0;
    window_set_cursor_mode(WINDOW_CURSOR_CAPTURED);
}

static void hud_ingame_keyboard(int binding_id, int action, int mods, int key) {
    (void)mods;
    (void)key;
    if(hud_text_mode != 0 || action != 0) // game keys act on release
        return;
    if(!net_connected) {
        Player* local = &players[local_player_id];
        if(binding_id >= BINDING_CAMERA1 && binding_id <= BINDING_CAMERA4) {
            camera_mode = (uint8_t)(binding_id - BINDING_CAMERA1);
            if(camera_mode == CAMERA_ORBIT)
                camera_distance = 0.0f;
        } else if(binding_id == BINDING_SNEAK) {
            log_debug("%f,%f,%f,%f,%f", camera_x, camera_y, camera_z, camera_rot_x, camera_rot_y);
            local->pos[0] = 256.0f;
            local->pos[1] = 63.0f;
            local->pos[2] = 256.0f;
        } else if(binding_id == BINDING_CROUCH) {
            local->alive = !local->alive;
        }
    }
    if(binding_id == BINDING_YES && ingame.exit_question) {
        hud_change(&hud_serverlist);
        return;
    }
    if(binding_id == BINDING_NO && ingame.exit_question) {
        ingame.exit_question = 0;
        window_set_cursor_mode(WINDOW_CURSOR_CAPTURED);
        return;
    }
    if(binding_id == BINDING_QUIT_GAME) {
        ingame.exit_question = !ingame.exit_question;
        window_set_cursor_mode(ingame.exit_question ? WINDOW_CURSOR_NORMAL : WINDOW_CURSOR_CAPTURED);
    }
}

static void hud_ingame_mouse_position(double x, double y) {
    float dx = (float)(x - ingame.previous_x);
    float dy = (float)(y - ingame.previous_y);
    ingame.previous_x = x;
    ingame.previous_y = y;
    if(ingame.exit_question)
        return;
    Player* local = &players[local_player_id];
    float k = 1.0f;
    if(camera_mode == CAMERA_FIRST_PERSON && local->held_item == TOOL_GUN &&
       (local->input_buttons & BUTTON_SECONDARY))
        k = 0.5f;
    if(settings.inverty)
        dy = -dy;
    camera_rot_x -= k * dx * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera_rot_y += k * dy * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera_clamp_angles();
}

static void hud_ingame_mouse_click(double x, double y, int button, int action, int modifier) {
    (void)x;
    (void)y;
    (void)modifier;
    bool press = action == WINDOW_PRESS;
    float now = window_now();
    Player* local = &players[local_player_id];
    if(button == 0) {
        hud_mouse_primary = press;
        if(press)
            local->primary_down_time = now;
    } else if(button == 2) {
        hud_mouse_secondary = press;
        if(press)
            local->secondary_down_time = now;
    }
}

HudScreen hud_ingame = {hud_ingame_init, nullptr, nullptr, hud_ingame_keyboard,
                        hud_ingame_mouse_position, hud_ingame_mouse_click, nullptr, nullptr, 1, 0};
