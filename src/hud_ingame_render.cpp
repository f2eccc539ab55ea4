// hud_ingame_render.cpp -- the in-game screen: what it draws over and into the world
#include <GL/glew.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera.h"
#include "demo_record.h"
#include "font.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "player_render.h"
#include "sound.h"
#include "network.h"
#include "network_link.h"
#include "player.h"
#include "texture.h"
#include "tracer.h"
#include "weapon.h"
#include "window.h"

// Colour packed red | green << 8 | blue << 16.
static void hud_color_packed(uint32_t colour) {
    glColor3ub(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

static void hud_text_right(float right, float top, float height, const char* text) {
    font_render(right - font_length(height, text), top, height, text);
}

// Map download: splash, progress bar and the received size.
static void hud_draw_loading(float w, float h, float s) {
    glColor3f(1.0f, 1.0f, 1.0f);
    float splash_h = 0.7f * h, splash_w = splash_h * 4.0f / 3.0f;
    texture_draw(&texture_splash, (w - splash_w) / 2.0f, 560.0f * s, splash_w, splash_h);
    float f = net_map_progress();
    float left = w / 2.0f - 220.0f * s;
    glColor3ub(255, 255, 50);
    texture_draw(&texture_white, left, 0.25f * h, f * 440.0f * s, 20.0f * s);
    glColor3ub(68, 68, 68);
    texture_draw(&texture_white, left + f * 440.0f * s, 0.25f * h, (1.0f - f) * 440.0f * s, 20.0f * s);
    char text[64];
    net_map_progress_text(text, sizeof(text));
    glColor3ub(69, 69, 69);
    font_centered(w / 2.0f, 130.0f * s, 27.0f * s, text);
    // A download that has stopped says so, rather than a frozen figure.
    float now = window_now();
    if(net_link_interrupted(now)) {
        snprintf(text, sizeof(text), "Connection interrupted: %i s", (int)net_link_silence(now));
        glColor3f(1.0f, 0.25f, 0.25f);
        font_centered(w / 2.0f, 100.0f * s, 20.0f * s, text);
    }
    font_select(1);
    glColor3f(1.0f, 1.0f, 0.0f);
    font_render(0.0f, 8.0f * s, 8.0f * s, "Grelmark " GRELMARK_VERSION " - a game client of our own");
    font_select(0);
}

// Nothing has come from the server for a second or more: the world on
// screen is frozen, and what the player does waits for the link.
static void hud_draw_interrupted(float w, float h, float s) {
    float now = window_now();
    if(!net_connected || !net_link_interrupted(now))
        return;
    char text[64];
    // On a dark panel: it must be read over whatever is behind it.
    glColor4f(0.0f, 0.0f, 0.0f, 0.66f);
    texture_draw(&texture_white, w / 2.0f - 260.0f * s, 0.75f * h + 6.0f * s, 520.0f * s, 62.0f * s);
    glColor3f(1.0f, 0.25f, 0.25f);
    font_centered(w / 2.0f, 0.75f * h, 27.0f * s, "Connection interrupted");
    snprintf(text, sizeof(text), "%i s since the last packet from the server", (int)net_link_silence(now));
    glColor3f(1.0f, 1.0f, 1.0f);
    font_centered(w / 2.0f, 0.75f * h - 30.0f * s, 18.0f * s, text);
}

// Connected, but the server has not started a map yet.
static void hud_draw_waiting(float w, float h, float s) {
    glColor4f(0.0f, 0.0f, 0.0f, 0.66f);
    texture_draw(&texture_white, w / 2.0f - 300.0f * s, h / 2.0f + 80.0f * s, 600.0f * s, 130.0f * s);
    glColor3f(1.0f, 1.0f, 0.0f);
    font_centered(w / 2.0f, h / 2.0f + 60.0f * s, 27.0f * s, "Waiting for the server to send the map");
    char text[64];
    snprintf(text, sizeof(text), "%i s", (int)net_connection_age());
    glColor3f(1.0f, 1.0f, 1.0f);
    font_centered(w / 2.0f, h / 2.0f + 20.0f * s, 20.0f * s, text);
    glColor3f(0.75f, 0.75f, 0.75f);
    font_centered(w / 2.0f, h / 2.0f - 20.0f * s, 18.0f * s, "Press Escape to leave");
}

// "EXIT GAME? Y/N" and the time played, while the quit key's question is open.
static void hud_draw_exit_question(float w, float h, float s) {
    if(!hud_exit_question)
        return;
    char text[64];
    glColor3f(1.0f, 0.0f, 0.0f);
    font_centered(w / 2.0f, h / 2.0f + 53.0f * s, 53.0f * s, "EXIT GAME? Y/N");
    int seconds = (int)window_now();
    snprintf(text, sizeof(text), "Playing for %im%is", seconds / 60, seconds % 60);
    hud_text_right(w, h, 27.0f * s, text);
}

// Crosshair or scope, health, the item counter and the palette of the player
// whose eyes the camera uses.
static void hud_draw_viewed(const Player* viewed, bool local, float w, float h, float s) {
    float now = window_now();
    glColor3f(1.0f, 1.0f, 1.0f);
    if(viewed->held_item == TOOL_GUN && (viewed->input_buttons & BUTTON_SECONDARY) && viewed->alive) {
        const Texture* scope = viewed->weapon == WEAPON_RIFLE     ? &texture_semi
                               : viewed->weapon == WEAPON_SHOTGUN ? &texture_shotgun
                                                                  : &texture_smg;
        float t = now - (local ? local_last_shot_time : viewed->last_shot_time);
        float d = weapon_fire_delay(viewed->weapon);
        float k = t < d ? 1.0f + 0.25f * (1.0f - t / d) : 1.0f;
        texture_draw(scope, (w - h * 4.0f / 3.0f * k) / 2.0f, h * (k / 2.0f + 0.5f), h * 4.0f / 3.0f * k,
                     h * k);
    } else {
        texture_draw(&texture_target, (w - 16.0f) / 2.0f, (h + 16.0f) / 2.0f, 16.0f, 16.0f);
    }

    if(local && now - damage_time <= 0.5f) {
        // Points from the view direction toward where the damage came from.
        float angle = atan2f(viewed->orientation[2], viewed->orientation[0]) -
                      atan2f(camera_z - damage_source[2], camera_x - damage_source[0]) + 3.1415f;
        texture_draw_rotated(&texture_indicator, w / 2.0f, h / 2.0f, 200.0f, 200.0f, angle);
    }

    int health = local ? (viewed->alive ? local_health : 0) : (viewed->alive ? 100 : 0);
    if(health < 31)
        glColor3f(1.0f, 0.0f, 0.0f);
    else
        glColor3f(1.0f, 1.0f, 1.0f);
    char text[32];
    snprintf(text, sizeof(text), "%i", health);
    hud_text_right(w / 2.0f, 53.0f * s, 53.0f * s, text);
    texture_draw(&texture_health, w / 2.0f, 44.0f * s, 32.0f * s, 32.0f * s);

    float o = viewed->held_item == TOOL_BLOCK ? 64.0f * s : 0.0f;
    const Texture* icon = &texture_block;
    glColor3f(1.0f, 1.0f, 0.0f);
    if(viewed->held_item == TOOL_GUN) {
        int magazine = local ? local_ammo : viewed->ammo;
        int reserve = local ? local_ammo_reserve : viewed->ammo_reserve;
        snprintf(text, sizeof(text), "%i-%i", magazine, reserve);
        if(magazine == 0)
            glColor3f(1.0f, 0.0f, 0.0f);
        icon = viewed->weapon == WEAPON_RIFLE     ? &texture_semiammo
               : viewed->weapon == WEAPON_SHOTGUN ? &texture_shotgunammo
                                                  : &texture_smgammo;
    } else if(viewed->held_item == TOOL_GRENADE) {
        snprintf(text, sizeof(text), "%i", local ? local_grenades : 3);
        icon = &texture_grenade;
    } else {
        snprintf(text, sizeof(text), "%i", local ? local_blocks : 50);
    }
    texture_draw(icon, w - 44.0f * s - o, 44.0f * s, 32.0f * s, 32.0f * s);
    hud_text_right(w - 44.0f * s - o, 53.0f * s, 53.0f * s, text);

    if(viewed->held_item == TOOL_BLOCK) {
        uint32_t colour = viewed->block_color[0] | (viewed->block_color[1] << 8) |
                          (viewed->block_color[2] << 16);
        int cell = hud_palette_cell(colour);
        if(cell >= 0) {
            int c = cell % 8, r = cell / 8;
            float shade = ((int)floorf(now * 4.0f) % 2) ? 1.0f : 0.0f;
            glColor3f(shade, shade, shade);
            texture_draw_empty(w + (8.0f * c - 65.0f) * s, (65.0f - 8.0f * r) * s, 8.0f * s, 8.0f * s);
        }
        glColor3f(1.0f, 1.0f, 1.0f);
        texture_draw(&texture_color_palette, w - 64.0f * s, 64.0f * s, 64.0f * s, 64.0f * s);
    }
}

// Chat being typed, the last chat lines and the kill feed.
static void hud_draw_chat(float h, float s) {
    float now = window_now();
    font_select(1);
    glColor3f(1.0f, 1.0f, 1.0f);
    if(hud_text_mode) {
        font_render(11.0f * s, 0.15f * h + 20.0f * s, 8.0f * s, hud_text_mode == 2 ? "Team:" : "Global:");
        char typed[260];
        snprintf(typed, sizeof(typed), "%s_", hud_text_input);
        font_render(11.0f * s, 0.15f * h + 10.0f * s, 8.0f * s, typed);
    }
    for(int n = 0; n < 6; n++) {
        const ChatLine* line = &chat_lines[0][n];
        if(!line->text[0] || (!hud_text_mode && now - line->time >= 10.0f))
            continue;
        hud_color_packed(line->colour);
        font_render(11.0f * s, 0.15f * h - 10.0f * n * s, 8.0f * s, line->text);
    }
    for(int n = 0; n < 6; n++) {
        const ChatLine* line = &chat_lines[1][n];
        if(!line->text[0] || now - line->time >= 10.0f)
            continue;
        hud_color_packed(line->colour);
        font_render(11.0f * s, h - (22.0f + 10.0f * n) * s, 8.0f * s, line->text);
    }
    font_select(0);
}

uint8_t hud_last_countdown = 255;

static uint32_t hud_dim_color(uint32_t colour) {
    uint32_t out = 0;
    for(int shift = 0; shift < 24; shift += 8)
        out |= (uint32_t)(((colour >> shift) & 0xFF) * 0.94f) << shift;
    return out;
}

// Traffic of the last 40 seconds: bytes out and in, and the ping.
static void hud_draw_network_graph(float sx, float s) {
    float left = 8.0f * sx;
    // Outline: four strips around the 160 square.
    if(net_map_transfer)
        glColor3f(1.0f, 1.0f, 1.0f);
    else
        glColor3f(0.0f, 0.0f, 0.0f);
    texture_draw_empty(left - s, 381.0f * s, 162.0f * s, s);
    texture_draw_empty(left - s, 220.0f * s, 162.0f * s, s);
    texture_draw_empty(left - s, 380.0f * s, s, 160.0f * s);
    texture_draw_empty(left + 160.0f * s, 380.0f * s, s, 160.0f * s);

    int most = 0;
    for(int i = 0; i < NET_STATS_SECONDS; i++)
        if(net_stats[i].outgoing + net_stats[i].incoming > most)
            most = net_stats[i].outgoing + net_stats[i].incoming;
    for(int i = 0; i < NET_STATS_SECONDS; i++) {
        const NetStats* sample = &net_stats[NET_STATS_SECONDS - 1 - i]; // oldest first
        float x = left + 4.0f * i * s;
        if(most > 0) {
            float total = (float)(sample->outgoing + sample->incoming) / most * 160.0f * s;
            glColor3f(0.0f, 0.0f, 1.0f);
            texture_draw_empty(x, 220.0f * s + total, 4.0f * s, total);
            float in = (float)sample->incoming / most * 160.0f * s;
            glColor3f(0.0f, 1.0f, 0.0f);
            texture_draw_empty(x, 220.0f * s + in, 4.0f * s, in);
        }
        float ping = fminf(sample->ping / 25.0f, 160.0f) * s;
        glColor3f(1.0f, 0.0f, 0.0f);
        texture_draw_empty(x, 220.0f * s + ping, 4.0f * s, ping);
    }

    // The newest sample is the second still being counted.
    const NetStats* last = &net_stats[1];
    char text[48];
    font_select(1);
    glColor3f(0.0f, 0.0f, 1.0f);
    snprintf(text, sizeof(text), "out: %i b/s", last->outgoing);
    font_render(left + 80.0f * s, 212.0f * s, 8.0f * s, text);
    glColor3f(0.0f, 1.0f, 0.0f);
    snprintf(text, sizeof(text), "in: %i b/s", last->incoming);
    font_render(left, 212.0f * s, 8.0f * s, text);
    glColor3f(1.0f, 0.0f, 0.0f);
    snprintf(text, sizeof(text), "ping: %i", last->ping);
    font_render(left, 202.0f * s, 8.0f * s, text);
    font_select(0);
}

static bool hud_score_higher(const Player* a, const Player* b) {
    return a->score > b->score;
}

static void hud_draw_scoreboard(float w, float h, float s) {
    char text[64];
    if(net_connected && net_joined) {
        font_select(1);
        glColor3f(1.0f, 0.0f, 0.0f);
        snprintf(text, sizeof(text), "PING: %ims", net_link_ping_shown(window_now(), net_ping()));
        font_centered(w / 2.0f, 0.92f * h, 8.0f * s, text);
        font_select(0);
    }

    for(int team = 0; team < 2; team++) {
        int score = 0, limit = 0;
        if(gamemode == GAMEMODE_CTF) {
            score = team == 0 ? gamemode_data.ctf.team_1_score : gamemode_data.ctf.team_2_score;
            limit = gamemode_data.ctf.capture_limit;
        } else if(gamemode == GAMEMODE_TC) {
            limit = gamemode_data.tc.territory_count > 16 ? 16 : gamemode_data.tc.territory_count;
            for(int i = 0; i < limit; i++)
                if(gamemode_data.tc.territory[i].team == team)
                    score++;
        }
        snprintf(text, sizeof(text), "%i-%i", score, limit);
        hud_color_packed(net_team_colour(team));
        font_centered(team == 0 ? w / 4.0f : 3.0f * w / 4.0f, 487.0f * s, 53.0f * s, text);
    }

    // Stable sort by score, highest first; equal scores keep the slot order.
    int order[PLAYERS_MAX], count = 0;
    for(int i = 0; i < PLAYERS_MAX; i++) {
        if(!players[i].connected)
            continue;
        int k = count++;
        while(k > 0 && hud_score_higher(&players[i], &players[order[k - 1]])) {
            order[k] = order[k - 1];
            k--;
        }
        order[k] = i;
    }
    int column_rows[3] = {0, 0, 0};
    for(int n = 0; n < count; n++) {
        const Player* p = &players[order[n]];
        int column = p->team == TEAM_1 ? 0 : p->team == TEAM_2 ? 2 : 1;
        float cx = w * (column + 1) / 4.0f;
        float top = (427.0f - 18.0f * column_rows[column]++) * s;
        if(order[n] == local_player_id)
            glColor3f(1.0f, 1.0f, 0.0f);
        else if(p->alive)
            glColor3f(1.0f, 1.0f, 1.0f);
        else
            glColor3f(0.6f, 0.6f, 0.6f);
        hud_text_right(cx, top, 18.0f * s, p->name);
        snprintf(text, sizeof(text), "#%i", order[n]);
        font_render(cx + 8.82f * s, top, 18.0f * s, text);
        if(column != 1) {
            snprintf(text, sizeof(text), "%i", p->score);
            font_render(cx + 44.1f * s, top, 18.0f * s, text);
        }
    }
}

Sound* hud_countdown_beep(int n) {
    if(n == hud_last_countdown)
        return nullptr;
    hud_last_countdown = (uint8_t)n;
    if(n > 3)
        return nullptr;
    return n == 1 ? &sound_beep1 : &sound_beep2;
}

// Followed player's name, the switch hint and the respawn countdown.
static void hud_draw_spectator(float w, float h, float s) {
    if(camera_follow_id != local_player_id) {
        const Player* followed = &players[camera_follow_id];
        font_select(1);
        hud_color_packed(net_team_colour(followed->team));
        font_centered(w / 2.0f, 0.25f * h, 8.0f * s, followed->name);
        font_select(0);
    }
    glColor3f(1.0f, 1.0f, 0.0f);
    font_centered(w / 2.0f, h, 18.0f * s, "Click to switch players");

    float since = window_now() - death_time;
    if(since <= respawn_delay) {
        int n = respawn_delay - (int)since;
        char text[32];
        snprintf(text, sizeof(text), "INSERT COIN:%i", n);
        glColor3f(1.0f, 0.0f, 0.0f);
        font_centered(w / 2.0f, (camera_follow ? 106.0f : 53.0f) * s, 53.0f * s, text);
        Sound* beep = hud_countdown_beep(n);
        if(beep)
            sound_create(nullptr, SOUND_LOCAL, beep, 0.0f, 0.0f, 0.0f);
    }
}

// Overview camera: the controls card instead of the viewed player's display.
static void hud_draw_help_card(float w, float s) {
    static const char* const lines[18][2] = {
        {"Movement", "W S A D"}, {"Fire", "L. Mouse"},        {"Gunsight", "R. Mouse"},
        {"Weapons", "1-4/Wheel"}, {"Reload", "R"},           {"Jump", "Space"},
        {"Crouch", "CTRL"},       {"Sneak", "V"},            {"Sprint", "SHIFT"},
        {"View Score", "TAB"},    {"Map", "M"},              {"Change Team", ","},
        {"Change Weapon", "."},   {"Global Chat", "T"},      {"Team Chat", "Y"},
        {"Color Select", "Arrow Keys"}, {"Grab Color", "E"}, {"Quit", "ESC"},
    };
    glColor3f(1.0f, 1.0f, 1.0f);
    texture_draw(&texture_splash, w / 2.0f - 120.0f * s, 599.0f * s, 240.0f * s, 180.0f * s);
    glColor3f(1.0f, 1.0f, 0.0f);
    font_centered(w / 2.0f, 420.0f * s, 27.0f * s, "CONTROLS");
    glColor3f(1.0f, 1.0f, 1.0f);
    float blank = font_length(18.0f * s, " ");
    for(int k = 0; k < 18; k++) {
        float top = (393.0f - 18.0f * k) * s;
        hud_text_right(w / 2.0f, top, 18.0f * s, lines[k][0]);
        font_render(w / 2.0f + blank, top, 18.0f * s, lines[k][1]);
    }
}

bool hud_capture_bar_progress(float now, float* progress) {
    const ModeTC* tc = &gamemode_data.tc;
    const CaptureProgress* c = &capture_progress;
    int count = tc->territory_count > 16 ? 16 : tc->territory_count;
    if(!c->active || gamemode != GAMEMODE_TC || c->territory >= count)
        return false;
    const Territory* t = &tc->territory[c->territory];
    if(t->team == c->team)
        return false;
    const Player* local = &players[local_player_id];
    float dx = t->x - local->pos[0], dz = t->y - local->pos[2];
    if(dx * dx + dz * dz >= 400.0f)
        return false;
    float p = c->progress + (now - c->start_time) * c->rate * 0.05f;
    p = p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p;
    // Nothing gained and nothing gaining: the capture has come to nothing.
    if(p <= 0.0f && c->rate <= 0.0f)
        return false;
    *progress = p;
    return true;
}

// Territory capture under way near the local player.
static void hud_draw_capture_bar(float w, float h, float s) {
    float p = 0.0f;
    if(!hud_capture_bar_progress(window_now(), &p))
        return;
    const CaptureProgress* c = &capture_progress;
    const Territory* t = &gamemode_data.tc.territory[c->territory];
    float left = w / 2.0f - 220.0f * s;
    hud_color_packed(net_team_colour(c->team));
    texture_draw(&texture_white, left, 0.25f * h, p * 440.0f * s, 20.0f * s);
    hud_color_packed(net_team_colour(t->team));
    texture_draw(&texture_white, left + p * 440.0f * s, 0.25f * h, (1.0f - p) * 440.0f * s, 20.0f * s);
}

// Where map points land on the big map or the minimap, and which part of
// the map a marker may occupy.
struct HudMapView {
    float left, top;   // window position of map point (x0, z0)
    float x0, z0;      // map point at (left, top)
    float s;           // window pixels per block
    bool minimap;      // markers are clamped into or cut to the 128 window
};

static void hud_map_point(const HudMapView* v, float x, float z, float* wx, float* wy) {
    *wx = v->left + (x - v->x0) * v->s;
    *wy = v->top - (z - v->z0) * v->s;
}

static bool hud_map_inside(const HudMapView* v, float x, float z) {
    return !v->minimap || (x - v->x0 > 0.0f && x - v->x0 < 128.0f && z - v->z0 > 0.0f && z - v->z0 < 128.0f);
}

static void hud_map_clamp(const HudMapView* v, float* x, float* z) {
    if(!v->minimap)
        return;
    *x = fminf(fmaxf(*x, v->x0), v->x0 + 128.0f);
    *z = fminf(fmaxf(*z, v->z0), v->z0 + 128.0f);
}

static void hud_map_icon(const HudMapView* v, const Texture* t, float x, float z, float angle) {
    float wx, wy;
    hud_map_point(v, x, z, &wx, &wy);
    texture_draw_rotated(t, wx, wy, 12.0f * v->s, 12.0f * v->s, angle);
}

// Every flying tracer, pointing along its flight; the minimap shows only
// those strictly inside its window.
static void hud_draw_map_tracers(const HudMapView* v) {
    if(!tracers)
        return;
    glColor3f(1.0f, 1.0f, 1.0f);
    for(int i = 0; i < TRACERS_MAX; i++) {
        const Tracer* t = &tracers[i];
        if(!t->active || !hud_map_inside(v, t->pos[0], t->pos[2]))
            continue;
        float wx, wy;
        hud_map_point(v, t->pos[0], t->pos[2], &wx, &wy);
        texture_draw_rotated(&texture_tracer, wx, wy, 15.0f * v->s, 15.0f * v->s,
                             -atan2f(t->velocity[2], t->velocity[0]) - 1.57075f);
    }
}

// Tracers, objectives and players on either map.
static void hud_draw_map_markers(const HudMapView* v) {
    const Player* local = &players[local_player_id];
    hud_draw_map_tracers(v);

    if(gamemode == GAMEMODE_CTF) {
        const ModeCTF* ctf = &gamemode_data.ctf;
        const IntelSlot* intel[2] = {&ctf->team_1_intel, &ctf->team_2_intel};
        for(int team = 0; team < 2; team++) {
            if(ctf->intel_flags & (1 << team))
                continue;
            float x = intel[team]->pos.x, z = intel[team]->pos.y;
            hud_map_clamp(v, &x, &z);
            hud_color_packed(net_team_colour(team));
            hud_map_icon(v, &texture_intel, x, z, 0.0f);
        }
        const float* base[2] = {&ctf->team_1_base.x, &ctf->team_2_base.x};
        for(int team = 0; team < 2; team++) {
            if(!map_object_visible(base[team][0], base[team][1], base[team][2]))
                continue;
            float x = base[team][0], z = base[team][1];
            hud_map_clamp(v, &x, &z);
            hud_color_packed(hud_dim_color(net_team_colour(team)));
            float wx, wy;
            hud_map_point(v, x, z, &wx, &wy);
            texture_draw_empty(wx - 6.0f * v->s, wy + 6.0f * v->s, 12.0f * v->s, 12.0f * v->s);
            glColor3f(1.0f, 1.0f, 1.0f);
            hud_map_icon(v, &texture_medical, x, z, 0.0f);
        }
    } else if(gamemode == GAMEMODE_TC) {
        const ModeTC* tc = &gamemode_data.tc;
        int count = tc->territory_count > 16 ? 16 : tc->territory_count;
        for(int i = 0; i < count; i++) {
            float x = tc->territory[i].x, z = tc->territory[i].y;
            hud_map_clamp(v, &x, &z);
            hud_color_packed(hud_dim_color(net_team_colour(tc->territory[i].team)));
            hud_map_icon(v, &texture_command, x, z, 0.0f);
        }
    }

    for(int i = 0; i < PLAYERS_MAX; i++) {
        const Player* p = &players[i];
        if(!p->connected || !p->alive || i == local_player_id)
            continue;
        bool shown = p->team == local->team ||
                     (camera_mode == CAMERA_FREE_FLIGHT && p->team != TEAM_SPECTATOR);
        if(!shown || !hud_map_inside(v, p->pos[0], p->pos[2]))
            continue;
        hud_color_packed(net_team_colour(p->team));
        hud_map_icon(v, &texture_player, p->pos[0], p->pos[2],
                     -atan2f(p->orientation[2], p->orientation[0]) - 1.57075f);
    }
    glColor3f(0.0f, 1.0f, 1.0f);
    hud_map_icon(v, &texture_player, camera_x, camera_z, camera_rot_x + 3.1415f);
}

static void hud_draw_big_map(float w, float s) {
    HudMapView v;
    v.s = s;
    v.left = (w - 513.0f * s) / 2.0f;
    v.top = (1.0f + (599.0f - 512.0f) / 2.0f + 512.0f) * s;
    v.x0 = v.z0 = 0.0f;
    v.minimap = false;
    glColor3f(1.0f, 1.0f, 1.0f);
    texture_draw(&texture_minimap, v.left, v.top, 512.0f * s, 512.0f * s);
    font_select(1);
    for(int k = 0; k < 8; k++) {
        char letter[2] = {(char)('A' + k), 0}, digit[2] = {(char)('1' + k), 0};
        font_centered(v.left + (32.0f + 64.0f * k) * s, v.top + 8.0f * s, 8.0f * s, letter);
        font_centered(v.left - 8.0f * s, v.top - (28.0f + 64.0f * k) * s, 8.0f * s, digit);
    }
    font_select(0);
    hud_draw_map_markers(&v);
}

static void hud_draw_minimap(float w, float s) {
    const Player* local = &players[local_player_id];
    // The sector of the nearest map column: a camera far outside the map
    // (a followed player placed there by the server) names an edge sector.
    int column = map_block_of(floorf(camera_x / 64.0f)), row = map_block_of(floorf(camera_z / 64.0f));
    column = column < 0 ? 0 : column > 7 ? 7 : column;
    row = row < 0 ? 0 : row > 7 ? 7 : row;
    char sector[3] = {(char)('A' + column), (char)('1' + row), 0};
    hud_color_packed(net_team_colour(local->team));
    font_centered(w - 79.0f * s, 456.0f * s, 20.0f * s, sector);

    HudMapView v;
    v.s = s;
    v.left = w - 143.0f * s;
    v.top = 585.0f * s;
    v.x0 = camera_x - 64.0f;
    v.z0 = camera_z - 64.0f;
    v.minimap = true;
    glColor3f(0.0f, 0.0f, 0.0f);
    texture_draw_empty(w - 144.0f * s, 586.0f * s, 130.0f * s, 130.0f * s);
    glColor3f(1.0f, 1.0f, 1.0f);
    texture_draw_sector(&texture_minimap, v.left, v.top, 128.0f * s, 128.0f * s, v.x0 / 512.0f,
                        v.z0 / 512.0f, 0.25f, 0.25f);
    hud_draw_map_markers(&v);
}

// Name and body part of a team mate (or anyone, for spectators) under the crosshair.
static void hud_draw_crosshair_name(float w, float h, float s) {
    static const char* const parts[4] = {"torso", "head", "arms", "legs"};
    if(camera_hit_part < 0 || camera_hit_part > 3 || camera_hit_player < 0 || camera_hit_player >= PLAYERS_MAX)
        return;
    const Player* local = &players[local_player_id];
    const Player* hit = &players[camera_hit_player];
    if(local->team != TEAM_SPECTATOR && hit->team != local->team)
        return;
    char text[64];
    snprintf(text, sizeof(text), "%s's %s", hit->name, parts[camera_hit_part]);
    font_select(1);
    if(hit->team == TEAM_SPECTATOR)
        glColor3f(1.0f, 1.0f, 1.0f);
    else
        hud_color_packed(net_team_colour(hit->team));
    // Outlined: the name often stands over the mate's own team-coloured model.
    font_centered_outlined(w / 2.0f, 0.2f * h, 8.0f * s, text, s > 1.0f ? roundf(s) : 1.0f);
    font_select(0);
}

// A small red "REC 1:23" at the top of the screen while a demo is recorded.
static void hud_draw_recording(float w, float h, float s) {
    uint32_t seconds = demo_record_elapsed_ms() / 1000;
    char text[32];
    snprintf(text, sizeof(text), "REC %u:%02u", seconds / 60, seconds % 60);
    glColor3f(1.0f, 0.0f, 0.0f);
    font_centered(w / 2.0f, h - 4.0f * s, 16.0f * s, text);
}

// What lies on top of the world, in drawing order.
void hud_ingame_render_2d(float scale_x, float scale_y) {
    float s = scale_y;
    float w = (float)settings.xres, h = (float)settings.yres;
    const Player* local = &players[local_player_id];
    hud_ingame.render_local_player =
        local->team != TEAM_SPECTATOR && (!hud_selection_menu || camera_mode != CAMERA_FIRST_PERSON);
    font_select(0);

    if(window_binding_down(BINDING_NETWORK_STATS))
        hud_draw_network_graph(scale_x, s);
    // Even with the HUD hidden: the player should always know a demo runs.
    if(demo_record_active())
        hud_draw_recording(w, h, s);

    if(net_map_transfer) {
        hud_draw_loading(w, h, s);
        // Escape asks here too, and the question must be seen.
        hud_draw_exit_question(w, h, s);
    } else if(net_connected && !net_map_started()) {
        hud_draw_waiting(w, h, s);
    } else if(window_binding_down(BINDING_HIDE_HUD)) {
        return;
    } else {
        glColor3f(1.0f, 0.0f, 0.0f);
        char text[64];
        if(hud_selection_menu == 1) {
            snprintf(text, sizeof(text), "Press 1 to join %s", teams[0].name);
            font_centered(w / 4.0f, 61.0f * s, 18.0f * s, text);
            snprintf(text, sizeof(text), "Press 2 to join %s", teams[1].name);
            font_centered(3.0f * w / 4.0f, 61.0f * s, 18.0f * s, text);
            font_centered(w / 2.0f, 61.0f * s, 18.0f * s, "Press 3 to spectate");
        } else if(hud_selection_menu == 2) {
            font_centered(w / 4.0f, 61.0f * s, 18.0f * s, "Press 1 to select");
            font_centered(w / 2.0f, 61.0f * s, 18.0f * s, "Press 2 to select");
            font_centered(3.0f * w / 4.0f, 61.0f * s, 18.0f * s, "Press 3 to select");
        }

        if(window_binding_down(BINDING_VIEW_SCORE) || camera_mode == CAMERA_OVERVIEW)
            hud_draw_scoreboard(w, h, s);
        if(camera_mode == CAMERA_ORBIT || (camera_mode == CAMERA_FREE_FLIGHT && camera_follow))
            hud_draw_spectator(w, h, s);

        const Player* viewed = nullptr;
        if(camera_mode == CAMERA_FIRST_PERSON)
            viewed = local;
        else if((camera_mode == CAMERA_FREE_FLIGHT || camera_mode == CAMERA_ORBIT) && camera_follow)
            viewed = &players[camera_follow_id];
        if(viewed)
            hud_draw_viewed(viewed, viewed == local, w, h, s);
        if(camera_mode == CAMERA_OVERVIEW) {
            // The weapons to choose from turn where the card's lines stand.
            if(hud_selection_menu != 2)
                hud_draw_help_card(w, s);
        } else {
            hud_draw_chat(h, s);
        }

        hud_draw_capture_bar(w, h, s);
        if(camera_mode != CAMERA_OVERVIEW) {
            if(window_binding_down(BINDING_VIEW_MAP))
                hud_draw_big_map(w, s);
            else
                hud_draw_minimap(w, s);
        }
        hud_draw_crosshair_name(w, h, s);
        hud_draw_interrupted(w, h, s);
        hud_draw_exit_question(w, h, s);
        if(window_now() - hud_alert.start < hud_alert.duration) {
            hud_color_packed(hud_alert.colour);
            font_centered(w / 2.0f, h / 2.0f + 53.0f * s, 53.0f * s, hud_alert.text);
        }
        glColor3f(1.0f, 1.0f, 1.0f);
    }
    if(settings.show_fps) {
        glColor3f(1.0f, 1.0f, 1.0f);
        char text[32];
        snprintf(text, sizeof(text), "PING: %ims", net_link_ping_shown(window_now(), net_ping()));
        font_render(11.0f * s, 0.33f * h, 20.0f * s, text);
        snprintf(text, sizeof(text), "FPS: %i", fps);
        font_render(11.0f * s, 0.33f * h - 20.0f * s, 20.0f * s, text);
    }
}

// A model drawn about the middle of its voxels.
static void hud_translate_to_centre(const KV6Model* m, float factor) {
    matrix_translate((m->xpiv - m->xsiz / 2) * factor, (m->zpiv - m->zsiz / 2) * factor,
                     (m->ypiv - m->ysiz / 2) * factor);
}

// The tools the local player may switch to, spinning in a row.
static void hud_draw_tool_row(Player* local, float now) {
    local->input_buttons &= ~BUTTON_SECONDARY;
    KV6Model* guns[3] = {&model_semi, &model_smg, &model_shotgun};
    for(int k = 0; k < 4; k++) {
        KV6Model* model = nullptr;
        if(k == TOOL_SPADE)
            model = &model_spade;
        else if(k == TOOL_BLOCK && local_blocks > 0)
            model = &model_block;
        else if(k == TOOL_GUN && local_ammo + local_ammo_reserve > 0 && local->weapon < 3)
            model = guns[local->weapon];
        else if(k == TOOL_GRENADE && local_grenades > 0)
            model = &model_grenade;
        if(!model)
            continue;
        bool held = local->held_item == k;
        matrix_push();
        matrix_translate(-2.25f + 1.5f * k, held ? -2.0f : -1.5f, -6.0f);
        matrix_rotate(now * 57.4f, 0.0f, 1.0f, 0.0f);
        if(held)
            matrix_scale(1.5f);
        hud_translate_to_centre(model, 0.05f);
        matrix_upload();
        if(model == &model_block) {
            model_block.red = local->block_color[0] / 255.0f;
            model_block.green = local->block_color[1] / 255.0f;
            model_block.blue = local->block_color[2] / 255.0f;
        }
        kv6_render(model, local->team);
        matrix_pop();
    }
}

// One standing figure per team to choose from.
static void hud_draw_team_choice() {
    static Player figure;
    for(int team = 0; team < 2; team++) {
        memset(&figure, 0, sizeof(figure));
        figure.team = (uint8_t)team;
        figure.alive = 1;
        figure.connected = 1;
        figure.held_item = TOOL_GUN;
        figure.weapon = WEAPON_RIFLE;
        figure.orientation[0] = figure.orientation_smooth[0] = 1.0f;
        matrix_push();
        matrix_translate(team == 0 ? -1.4f : 1.4f, -2.0f, -3.0f);
        matrix_rotate(team == 0 ? -67.5f : -112.5f, 0.0f, 1.0f, 0.0f);
        matrix_upload();
        player_render(&figure, -1, nullptr, 1);
        matrix_pop();
    }
}

static void hud_draw_weapon_choice(float now) {
    KV6Model* guns[3] = {&model_semi, &model_smg, &model_shotgun};
    for(int k = 0; k < 3; k++) {
        KV6Model* m = guns[k];
        matrix_push();
        matrix_translate(-1.5f + 1.5f * k, -1.25f, -3.25f);
        matrix_rotate(now * 90.0f, 0.0f, 1.0f, 0.0f);
        matrix_translate(m->scale * (m->xpiv - m->xsiz * 0.5f), m->scale * (m->zpiv - m->zsiz * 0.5f),
                         m->scale * (m->ypiv - m->ysiz * 0.5f));
        matrix_upload();
        kv6_render(m, TEAM_SPECTATOR);
        matrix_pop();
    }
}

// The territory in reach, or the enemy intel the local player carries,
// turning in the upper left of the window.
static void hud_draw_objective(const Player* local, float now, float w, float h) {
    KV6Model* model = nullptr;
    int team = TEAM_SPECTATOR;
    if(gamemode == GAMEMODE_TC) {
        const ModeTC* tc = &gamemode_data.tc;
        int count = tc->territory_count > 16 ? 16 : tc->territory_count;
        for(int i = 0; i < count && !model; i++) {
            const Territory* t = &tc->territory[i];
            float dx = t->x - local->pos[0], dy = 63.0f - t->z - local->pos[1], dz = t->y - local->pos[2];
            if(dx * dx + dy * dy + dz * dz <= 400.0f) {
                model = &model_cp;
                team = t->team > 2 ? 2 : t->team;
            }
        }
    } else if(gamemode == GAMEMODE_CTF && (local->team == TEAM_1 || local->team == TEAM_2)) {
        const ModeCTF* ctf = &gamemode_data.ctf;
        int enemy = 1 - local->team;
        const IntelSlot* intel = enemy == 0 ? &ctf->team_1_intel : &ctf->team_2_intel;
        if((ctf->intel_flags & (1 << enemy)) && intel->carrier == local_player_id) {
            model = &model_intel;
            team = enemy;
        }
    }
    if(!model)
        return;
    matrix_push();
    matrix_translate(0.0f, -(model->zsiz * 0.5f + model->zpiv) * model->scale, -10.0f);
    matrix_rotate(now * 90.0f, 0.0f, 1.0f, 0.0f);
    matrix_upload();
    glViewport((int)(-0.4f * w), (int)(0.2f * h), (int)w, (int)h);
    kv6_render(model, team);
    glViewport(0, 0, (int)w, (int)h);
    matrix_pop();
}

void hud_ingame_render_3d() {
    float w = (float)settings.xres, h = (float)settings.yres;
    float now = window_now();
    glDepthRange(0.0, 0.05);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(camera_fov, w / h, 0.1f, settings.render_distance + 64.0f + 128.0f);
    matrix_upload_p();
    matrix_select(matrix_view);
    matrix_identity();
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    if(!net_map_transfer) {
        Player* local = &players[local_player_id];
        kv6_set_light(-1, -1, -1);
        if(camera_mode == CAMERA_FIRST_PERSON && local->items_show)
            hud_draw_tool_row(local, now);
        if(hud_selection_menu == 1)
            hud_draw_team_choice();
        else if(hud_selection_menu == 2)
            hud_draw_weapon_choice(now);
        hud_draw_objective(local, now, w, h);
    }
    glDepthRange(0.0, 1.0);
}
