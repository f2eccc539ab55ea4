// hud_ingame.cpp -- the in-game screen: its input callbacks
#include <cctype>
#include <cstdio>
#include <cstring>

#include "camera.h"
#include "hud.h"
#include "log.h"
#include "main.h"
#include "network.h"
#include "player.h"
#include "weapon.h"
#include "window.h"

// In-game screen state; lives as long as the program.
static struct {
    int exit_question; // 1 while "EXIT GAME? Y/N" is shown
    double previous_x, previous_y; // last cursor position given to the look handler
} ingame;

// Score of a candidate against the typed word: 2 per equal character, 1 per
// letter equal but for case or per '*' typed, and 0 at the first other one.
static int chat_complete_score(const char* typed, const char* candidate) {
    int score = 0;
    for(int i = 0; typed[i] && candidate[i]; i++) {
        char a = typed[i], b = candidate[i];
        if(a == b)
            score += 2;
        else if(a == '*' || (isalpha((unsigned char)a) && tolower((unsigned char)a) == tolower((unsigned char)b)))
            score += 1;
        else
            return 0;
    }
    return score;
}

const char* chat_complete(const char* word) {
    static const char* const commands[] = {
        "/help",  "/medkit", "/squad", "/votekick", "/login", "/airstrike",
        "/streak", "/ratio", "/intel", "/time",    "/admin", "/ping",
    };
    static char candidates[PLAYERS_MAX * 2 + 2 + 12][32];
    int count = 0;
    for(int i = 0; i < PLAYERS_MAX; i++) {
        if(!players[i].connected)
            continue;
        snprintf(candidates[count++], sizeof(candidates[0]), "%.31s", players[i].name);
        snprintf(candidates[count++], sizeof(candidates[0]), "#%i", i);
    }
    for(const Team& t : teams)
        snprintf(candidates[count++], sizeof(candidates[0]), "%.31s", t.name);
    for(const char* c : commands)
        snprintf(candidates[count++], sizeof(candidates[0]), "%.31s", c);

    // The best score wins; among equal scores the first candidate is kept.
    int best = -1, best_score = 0;
    for(int i = 0; i < count; i++) {
        int score = chat_complete_score(word, candidates[i]);
        if(score > best_score) {
            best_score = score;
            best = i;
        }
    }
    if(best < 0 || !candidates[best][0])
        return nullptr;
    return candidates[best];
}

int hud_wheel_tool(int held, double offset, int blocks, int grenades, int gun_rounds) {
    bool up = offset > 0;
    switch(held) {
        case TOOL_SPADE:
            if(up)
                return grenades > 0 ? TOOL_GRENADE : TOOL_GUN;
            if(blocks > 0)
                return TOOL_BLOCK;
            if(gun_rounds > 0)
                return TOOL_GUN;
            return grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_BLOCK:
            if(up)
                return TOOL_SPADE;
            if(gun_rounds > 0)
                return TOOL_GUN;
            return grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_GUN:
            if(up)
                return blocks > 0 ? TOOL_BLOCK : TOOL_SPADE;
            return grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_GRENADE:
            if(up)
                return gun_rounds > 0 ? TOOL_GUN : TOOL_BLOCK;
            return TOOL_SPADE;
        default:
            return held;
    }
}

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

static void hud_ingame_render_2d(float scale_x, float scale_y) {
    (void)scale_x;
    (void)scale_y;
    // The held item shows for team players; the selection menus come later.
    hud_ingame.render_local_player = players[local_player_id].team != TEAM_SPECTATOR;
}

static void hud_ingame_scroll(double offset) {
    if(camera_mode != CAMERA_FIRST_PERSON || offset == 0.0)
        return;
    Player* local = &players[local_player_id];
    if(!local->items_show)
        hud_last_tool = local->held_item;
    local->held_item = (uint8_t)hud_wheel_tool(local->held_item, offset, local_blocks, local_grenades,
                                               local_ammo + local_ammo_reserve);
    float now = window_now();
    local->item_disabled_time = now;
    local->items_show_time = now;
    local->items_show = 1;
}

HudScreen hud_ingame = {hud_ingame_init, nullptr, hud_ingame_render_2d, hud_ingame_keyboard,
                        hud_ingame_mouse_position, hud_ingame_mouse_click, hud_ingame_scroll,
                        nullptr, 1, 0};
