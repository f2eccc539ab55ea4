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
    // The top byte is ignored and glColor3ub sets alpha to full, so 0x00FF8000 gives red 0, green
    // 128, blue 255.
    glColor3ub(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// Measures the text at the height it is then drawn at, so its end lands on the given x. The font
// has to be selected before the call.
static void hud_text_right(float right, float top, float height, const char* text) {
    font_render(right - font_length(height, text), top, height, text);
}

// Where the texts stand that share the screen, tops in units of a 600 high
// window (times s, y up), placed so that none covers another: the counters
// along the bottom edge, the respawn countdown on them or just above, the
// menu's labels above that, then the chat; the names of players about the
// crosshair; the kill feed in the upper left, the minimap in the upper right.
constexpr float HUD_MENU_TOP = 128.0f;      // team and weapon menu labels, 18 high
constexpr float HUD_CHAT_BOTTOM = 134.0f;   // lowest edge of the oldest chat row
constexpr float HUD_WEAPON_NAMES_ROOM = 24.0f; // weapon names over the weapon menu's labels
constexpr int HUD_CHAT_ROWS = 6;            // rows of chat and of the kill feed
constexpr float HUD_FPS_TOP = 106.0f;       // frame rate and ping, right-aligned, 20 high
constexpr float HUD_NAME_TOP = 252.0f;      // the player under the crosshair
constexpr float HUD_FOLLOWED_TOP = 375.0f;  // the followed player's name
constexpr float HUD_SWITCH_TOP = 498.0f;    // "Click to switch players"
constexpr float HUD_SCORE_ROWS = 16;        // players listed per scoreboard column

// Height at which text is at most width pixels wide: height, or less for a
// text that would not fit.
static float hud_fit_height(float height, float width, const char* text) {
    float length = font_length(height, text);
    if(length <= width || length <= 0.0f)
        return height;
    return floorf(height * width / length * 0.98f);
}

// Rows of chat text at height, each at most width wide: cut at the last blank
// that fits, or inside a word longer than a row. Returns the rows written
// (at most max_rows), each as its start offset and length.
static int hud_wrap(const char* text, float height, float width, int* starts, int* lengths, int max_rows) {
    int rows = 0, at = 0, total = (int)strlen(text);
    char row[256];
    while(at < total && rows < max_rows) {
        snprintf(row, sizeof(row), "%s", text + at);
        int fit = font_fit(height, row, width);
        int take = fit < 1 ? 1 : fit;
        if(at + take < total) {
            int blank = take;
            while(blank > 0 && row[blank] != ' ')
                blank--;
            if(blank > 0)
                take = blank;
        }
        starts[rows] = at;
        lengths[rows] = take;
        rows++;
        at += take;
        while(at < total && text[at] == ' ')
            at++;
    }
    return rows;
}

// Height of one row of the small font's lines at height (its glyphs are
// baked half as large again) with a pixel of room.
static float hud_row_step(float height, float s) {
    return height * 1.5f + s;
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
    // Below the question, clear of the crosshair.
    int seconds = (int)window_now();
    snprintf(text, sizeof(text), "Playing for %im%is", seconds / 60, seconds % 60);
    font_centered(w / 2.0f, h / 2.0f - 16.0f - 2.0f * s, 27.0f * s, text);
}

// Crosshair or scope, health, the item counter and the palette of the player
// whose eyes the camera uses.
static void hud_draw_viewed(const Player* viewed, bool local, float w, float h, float s) {
    // With local set, ammunition, health and item counts come from the local_ variables. For a
    // followed player they come from the Player entry or from constants.
    float now = window_now();
    glColor3f(1.0f, 1.0f, 1.0f);
    // The scope takes the place of the crosshair only while a living player holds the gun with the
    // secondary button down. hud_draw_tool_row clears that button, which also keeps the scope
    // away.
    if(viewed->held_item == TOOL_GUN && (viewed->input_buttons & BUTTON_SECONDARY) && viewed->alive) {
        const Texture* scope = viewed->weapon == WEAPON_RIFLE     ? &texture_semi
                               : viewed->weapon == WEAPON_SHOTGUN ? &texture_shotgun
                                                                  : &texture_smg;
        float t = now - (local ? local_last_shot_time : viewed->last_shot_time);
        float d = weapon_fire_delay(viewed->weapon);
        // A shot enlarges the scope by a quarter, and it shrinks back linearly over the weapon's
        // fire delay. With a delay of 0.5 s, k is 1.25 at the shot, 1.125 after 0.25 s and 1 from
        // 0.5 s on.
        float k = t < d ? 1.0f + 0.25f * (1.0f - t / d) : 1.0f;
        // Left and top both depend on k, so the enlarged scope stays centred. At k = 1 the top is
        // h and the picture fills the window height; above 1 it runs over the top and bottom
        // equally.
        texture_draw(scope, (w - h * 4.0f / 3.0f * k) / 2.0f, h * (k / 2.0f + 0.5f), h * 4.0f / 3.0f * k,
                     h * k);
    } else {
        // The crosshair is sized in window pixels and not multiplied by s, so it stays 16 pixels
        // at every scale.
        texture_draw(&texture_target, (w - 16.0f) / 2.0f, (h + 16.0f) / 2.0f, 16.0f, 16.0f);
    }

    // Shown for half a second after a hit, and not for a followed player, since damage_time and
    // damage_source are single values rather than fields of a Player.
    if(local && now - damage_time <= 0.5f) {
        // Points from the view direction toward where the damage came from.
        float angle = atan2f(viewed->orientation[2], viewed->orientation[0]) -
                      atan2f(camera_z - damage_source[2], camera_x - damage_source[0]) + 3.1415f;
        texture_draw_rotated(&texture_indicator, w / 2.0f, h / 2.0f, 200.0f, 200.0f, angle);
    }

    // A dead player shows 0 whatever local_health still holds. A living followed player shows a
    // fixed 100.
    int health = local ? (viewed->alive ? local_health : 0) : (viewed->alive ? 100 : 0);
    // 30 is drawn in red, 31 in white. The colour stays set for the health icon as well as the
    // number.
    if(health < 31)
        glColor3f(1.0f, 0.0f, 0.0f);
    else
        glColor3f(1.0f, 1.0f, 1.0f);
    char text[32];
    snprintf(text, sizeof(text), "%i", health);
    hud_text_right(w / 2.0f, 53.0f * s, 53.0f * s, text);
    texture_draw(&texture_health, w / 2.0f, 44.0f * s, 32.0f * s, 32.0f * s);

    // With the block tool in hand, the icon and counter move left by the 64 units that the palette
    // takes up in the corner.
    float o = viewed->held_item == TOOL_BLOCK ? 64.0f * s : 0.0f;
    const Texture* icon = &texture_block;
    // The block icon and yellow are the defaults, which the gun and grenade branches change as
    // needed. Whatever else is held, the spade included, falls through to the block count.
    glColor3f(1.0f, 1.0f, 0.0f);
    if(viewed->held_item == TOOL_GUN) {
        int magazine = local ? local_ammo : viewed->ammo;
        int reserve = local ? local_ammo_reserve : viewed->ammo_reserve;
        snprintf(text, sizeof(text), "%i-%i", magazine, reserve);
        // Red marks an empty magazine even when the reserve still has rounds. Icon and counter
        // both take the colour.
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
        // Packed in the order hud_color_packed uses, red lowest, so that it can be looked up in
        // the palette.
        uint32_t colour = viewed->block_color[0] | (viewed->block_color[1] << 8) |
                          (viewed->block_color[2] << 16);
        int cell = hud_palette_cell(colour);
        if(cell >= 0) {
            // Cells are numbered along rows of eight: cell 19 is column 3, row 2, and its marker
            // starts 41 units from the right edge with its top 49 units up.
            int c = cell % 8, r = cell / 8;
            // Switches between black and white every quarter of a second, so the marker stands out
            // against light and dark colours alike.
            float shade = ((int)floorf(now * 4.0f) % 2) ? 1.0f : 0.0f;
            glColor3f(shade, shade, shade);
            texture_draw_empty(w + (8.0f * c - 65.0f) * s, (65.0f - 8.0f * r) * s, 8.0f * s, 8.0f * s);
        }
        // Back to white, or the blinking shade would tint the palette, which is drawn over the
        // marker.
        glColor3f(1.0f, 1.0f, 1.0f);
        texture_draw(&texture_color_palette, w - 64.0f * s, 64.0f * s, 64.0f * s, 64.0f * s);
    }
}

// Window x of the centre of weapon k's model in the weapon menu, which the
// 3-D layer places at (-1.5 + 1.5 k, -1.25, -3.25) before the eye.
float hud_weapon_choice_x(int k, float w, float h) {
    float aspect = h > 0.0f ? w / h : 1.0f;
    float half = std::tan(camera_fov / 180.0f * 3.14159265f * 0.5f);
    return w * 0.5f * (1.0f + (-1.5f + 1.5f * (float)k) / 3.25f / (half * aspect));
}

// One line of a chat channel, wrapped, from row first downwards; returns the
// next free row.
static int hud_draw_chat_line(const ChatLine* line, float left, float top, float step, int first, float height,
                              float width) {
    int starts[HUD_CHAT_ROWS], lengths[HUD_CHAT_ROWS];
    int rows = hud_wrap(line->text, height, width, starts, lengths, HUD_CHAT_ROWS - first);
    hud_color_packed(line->colour);
    char text[256];
    for(int r = 0; r < rows; r++) {
        snprintf(text, sizeof(text), "%.*s", lengths[r], line->text + starts[r]);
        font_render(left, top - step * (first + r), height, text);
    }
    return first + rows;
}

// Chat being typed, the last chat lines and the kill feed, each line wrapped
// to rows that stay clear of the minimap and of what stands in the middle.
static void hud_draw_chat(float w, float h, float s, bool lines) {
    float now = window_now();
    float height = (float)settings.chat_size * s, step = hud_row_step(height, s);
    float left = 11.0f * s, width = w - 22.0f * s;
    // The weapon menu's names stand over its labels: the chat moves up by a
    // row of them (while a line is typed, the names give way instead).
    float bottom = HUD_CHAT_BOTTOM + (hud_selection_menu == 2 && !hud_text_mode ? HUD_WEAPON_NAMES_ROOM : 0.0f);
    float block_top = bottom * s + HUD_CHAT_ROWS * step;
    font_select(1);
    glColor3f(1.0f, 1.0f, 1.0f);
    if(hud_text_mode) {
        font_render(left, block_top + 2.0f * step, height, hud_text_mode == 2 ? "Team:" : "Global:");
        // The end of a long line, where the typing goes on.
        char typed[260];
        snprintf(typed, sizeof(typed), "%s_", hud_text_input);
        const char* shown = typed;
        while(*shown && shown[1] && font_length(height, shown) > width)
            shown++;
        font_render(left, block_top + step, height, shown);
    }
    int row = 0;
    for(int n = 0; n < 6 && row < HUD_CHAT_ROWS && lines; n++) {
        const ChatLine* line = &chat_lines[0][n];
        if(!line->text[0] || (!hud_text_mode && !chat_line_visible(0, n, now)))
            continue;
        chat_line_drawn(0, n, now);
        row = hud_draw_chat_line(line, left, block_top, step, row, height, width);
    }
    // Kill feed: left of the minimap.
    row = 0;
    for(int n = 0; n < 6 && row < HUD_CHAT_ROWS; n++) {
        const ChatLine* line = &chat_lines[1][n];
        if(!line->text[0] || !chat_line_visible(1, n, now))
            continue;
        chat_line_drawn(1, n, now);
        row = hud_draw_chat_line(line, left, h - 22.0f * s, step, row, height, w - 171.0f * s);
    }
    font_select(0);
}

// The last number hud_countdown_beep was given. 255 at the start differs from the small numbers of
// a countdown, so the first one counts as new.
uint8_t hud_last_countdown = 255;

// Scales the three channels separately and cuts off the fraction, so 255 becomes 239. Working on
// the packed value as a whole would let one channel spill into the next. The top byte of the
// result is 0.
static uint32_t hud_dim_color(uint32_t colour) {
    uint32_t out = 0;
    for(int shift = 0; shift < 24; shift += 8)
        out |= (uint32_t)(((colour >> shift) & 0xFF) * 0.94f) << shift;
    return out;
}

// Traffic of the last 40 seconds: bytes out and in, and the ping.
static void hud_draw_network_graph(float sx, float s) {
    // Only the left margin follows the horizontal scale. Sizes use s in both directions, which
    // keeps the graph square.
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

    // The busiest second sets the scale and reaches the full 160 units. If there was no traffic,
    // most stays 0 and the traffic bars are skipped, which avoids dividing by zero.
    int most = 0;
    for(int i = 0; i < NET_STATS_SECONDS; i++)
        if(net_stats[i].outgoing + net_stats[i].incoming > most)
            most = net_stats[i].outgoing + net_stats[i].incoming;
    for(int i = 0; i < NET_STATS_SECONDS; i++) {
        const NetStats* sample = &net_stats[NET_STATS_SECONDS - 1 - i]; // oldest first
        float x = left + 4.0f * i * s;
        if(most > 0) {
            // The blue bar is the total, and the green incoming bar is drawn over its lower part,
            // so the blue left showing is the outgoing share. With 1000 out, 3000 in and a peak of
            // 8000, the total is 80 units high, green covers 60 and 20 stay blue.
            float total = (float)(sample->outgoing + sample->incoming) / most * 160.0f * s;
            glColor3f(0.0f, 0.0f, 1.0f);
            texture_draw_empty(x, 220.0f * s + total, 4.0f * s, total);
            float in = (float)sample->incoming / most * 160.0f * s;
            glColor3f(0.0f, 1.0f, 0.0f);
            texture_draw_empty(x, 220.0f * s + in, 4.0f * s, in);
        }
        // One unit stands for 25 ms, so 100 ms is 4 units high and 4000 ms or more fills the
        // graph. Being drawn last, ping covers the foot of the traffic bars.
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

// The comparison must stay strict: with >= the insertion in hud_draw_scoreboard would move a
// player ahead of others with the same score and lose the slot order.
static bool hud_score_higher(const Player* a, const Player* b) {
    return a->score > b->score;
}

static void hud_draw_scoreboard(float w, float h, float s) {
    (void)h;
    char text[64];
    if(net_connected && net_joined) {
        // Between the two team scores.
        font_select(1);
        glColor3f(1.0f, 0.0f, 0.0f);
        snprintf(text, sizeof(text), "PING: %ims", net_link_ping_shown(window_now(), net_ping()));
        font_centered(w / 2.0f, 487.0f * s, 8.0f * s, text);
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
    // The widest name, number and score of each column at full height...
    float full = 18.0f * s, name_w[3] = {0, 0, 0}, id_w[3] = {0, 0, 0}, score_w[3] = {0, 0, 0};
    int column_rows[3] = {0, 0, 0};
    for(int n = 0; n < count; n++) {
        const Player* p = &players[order[n]];
        int column = p->team == TEAM_1 ? 0 : p->team == TEAM_2 ? 2 : 1;
        if(column_rows[column]++ >= HUD_SCORE_ROWS)
            continue;
        name_w[column] = fmaxf(name_w[column], font_length(full, p->name));
        snprintf(text, sizeof(text), "#%i", order[n]);
        id_w[column] = fmaxf(id_w[column], font_length(full, text));
        if(column != 1) {
            snprintf(text, sizeof(text), "%i", p->score);
            score_w[column] = fmaxf(score_w[column], font_length(full, text));
        }
    }
    // The scores start after the widest number of their column.
    float score_at[3], right_w[3];
    for(int c = 0; c < 3; c++) {
        score_at[c] = fmaxf(44.1f * s, 8.82f * s + id_w[c]);
        right_w[c] = c == 1 ? 8.82f * s + id_w[c] : score_at[c] + score_w[c];
    }
    // ...then one height for every line at which the columns keep apart,
    // long names or not.
    float k = 1.0f, gap = 8.0f * s;
    int previous = -1;
    for(int c = 0; c < 3; c++) {
        if(!column_rows[c])
            continue;
        if(previous >= 0) {
            float room = w * (c - previous) / 4.0f - gap;
            float used = right_w[previous] + name_w[c];
            if(used > room)
                k = fminf(k, room / used);
        }
        previous = c;
    }
    float height = floorf(full * k);
    column_rows[0] = column_rows[1] = column_rows[2] = 0;
    for(int n = 0; n < count; n++) {
        const Player* p = &players[order[n]];
        int column = p->team == TEAM_1 ? 0 : p->team == TEAM_2 ? 2 : 1;
        if(column_rows[column] >= HUD_SCORE_ROWS)
            continue;
        float cx = w * (column + 1) / 4.0f;
        float top = (427.0f - 18.0f * column_rows[column]++) * s;
        if(order[n] == local_player_id)
            glColor3f(1.0f, 1.0f, 0.0f);
        else if(p->alive)
            glColor3f(1.0f, 1.0f, 1.0f);
        else
            glColor3f(0.6f, 0.6f, 0.6f);
        hud_text_right(cx, top, height, p->name);
        snprintf(text, sizeof(text), "#%i", order[n]);
        font_render(cx + 8.82f * s * k, top, height, text);
        if(column != 1) {
            snprintf(text, sizeof(text), "%i", p->score);
            font_render(cx + score_at[column] * k, top, height, text);
        }
    }
}

// Called each frame with the current number, it returns a sound only when the number changes. The
// calls 4, 3, 3, 2, 1 give nothing, beep2, nothing, beep2, beep1. Numbers above 3 are silent but
// still remembered.
Sound* hud_countdown_beep(int n) {
    if(n == hud_last_countdown)
        return nullptr;
    hud_last_countdown = (uint8_t)n;
    if(n > 3)
        return nullptr;
    return n == 1 ? &sound_beep1 : &sound_beep2;
}

// Followed player's name, the switch hint (not over the scoreboard) and the
// respawn countdown.
static void hud_draw_spectator(float w, float h, float s, bool names) {
    (void)h;
    if(camera_follow_id != local_player_id) {
        const Player* followed = &players[camera_follow_id];
        font_select(1);
        hud_color_packed(net_team_colour(followed->team));
        if(names)
            font_centered(w / 2.0f, HUD_FOLLOWED_TOP * s, 8.0f * s, followed->name);
        font_select(0);
    }
    glColor3f(1.0f, 1.0f, 0.0f);
    if(names)
        font_centered(w / 2.0f, HUD_SWITCH_TOP * s, 18.0f * s, "Click to switch players");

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
    // The loop below runs over 18 rows, so a row added or removed here must change both counts.
    // The key names are fixed text and do not follow the bindings.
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
    // The action ends at the window centre and the key starts one space width to the right of it,
    // so the rows line up whatever their length.
    float blank = font_length(18.0f * s, " ");
    for(int k = 0; k < 18; k++) {
        float top = (393.0f - 18.0f * k) * s;
        hud_text_right(w / 2.0f, top, 18.0f * s, lines[k][0]);
        font_render(w / 2.0f + blank, top, 18.0f * s, lines[k][1]);
    }
}

// Returns true if the bar should be shown, and writes progress only then. A caller has to test the
// result before using the value.
bool hud_capture_bar_progress(float now, float* progress) {
    const ModeTC* tc = &gamemode_data.tc;
    const CaptureProgress* c = &capture_progress;
    int count = tc->territory_count > 16 ? 16 : tc->territory_count;
    // The index check comes before the territory is read below, so an index at or beyond the count
    // never reaches the array.
    if(!c->active || gamemode != GAMEMODE_TC || c->territory >= count)
        return false;
    const Territory* t = &tc->territory[c->territory];
    // A territory the capturing team already owns has nothing left to gain.
    if(t->team == c->team)
        return false;
    const Player* local = &players[local_player_id];
    // A territory's y is its second ground coordinate and pairs with pos[2]. Height is ignored,
    // and the limit is 20 blocks, with exactly 20 already out of reach.
    float dx = t->x - local->pos[0], dz = t->y - local->pos[2];
    if(dx * dx + dz * dz >= 400.0f)
        return false;
    // Carries the last known progress forward by the time since start_time, so the bar moves
    // smoothly between updates. Progress 0.2 at rate 2 is 0.5 after 3 seconds; a negative rate
    // makes it shrink.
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
    // The territory index needs no second check here, because hud_capture_bar_progress returned
    // true.
    const CaptureProgress* c = &capture_progress;
    const Territory* t = &gamemode_data.tc.territory[c->territory];
    float left = w / 2.0f - 220.0f * s;
    // The capturing team's colour grows from the left over the colour of the present owner, and
    // the two parts add up to 440 units.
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

// Map z runs down the window while window y runs up, hence the minus. On the minimap x0 and z0 lie
// 64 blocks before the camera, so the camera lands 64 * s right of left and 64 * s below top, in
// the middle.
static void hud_map_point(const HudMapView* v, float x, float z, float* wx, float* wy) {
    *wx = v->left + (x - v->x0) * v->s;
    *wy = v->top - (z - v->z0) * v->s;
}

// The big map accepts every point. The minimap excludes its edges, so a point moved to the edge by
// hud_map_clamp would fail this test.
static bool hud_map_inside(const HudMapView* v, float x, float z) {
    return !v->minimap || (x - v->x0 > 0.0f && x - v->x0 < 128.0f && z - v->z0 > 0.0f && z - v->z0 < 128.0f);
}

// Used for objectives, which stay on the minimap's edge to show their direction instead of
// vanishing. With x0 at 36, an x of 300 becomes 164. The big map leaves the point alone.
static void hud_map_clamp(const HudMapView* v, float* x, float* z) {
    if(!v->minimap)
        return;
    *x = fminf(fmaxf(*x, v->x0), v->x0 + 128.0f);
    *z = fminf(fmaxf(*z, v->z0), v->z0 + 128.0f);
}

// The icon is centred on the point and 12 blocks wide. It takes the current colour, which the
// caller has to set first.
static void hud_map_icon(const HudMapView* v, const Texture* t, float x, float z, float angle) {
    float wx, wy;
    hud_map_point(v, x, z, &wx, &wy);
    texture_draw_rotated(t, wx, wy, 12.0f * v->s, 12.0f * v->s, angle);
}

// Every flying tracer, pointing along its flight; the minimap shows only
// those strictly inside its window.
static void hud_draw_map_tracers(const HudMapView* v) {
    // Without a tracer array there is nothing to walk.
    if(!tracers)
        return;
    glColor3f(1.0f, 1.0f, 1.0f);
    for(int i = 0; i < TRACERS_MAX; i++) {
        const Tracer* t = &tracers[i];
        if(!t->active || !hud_map_inside(v, t->pos[0], t->pos[2]))
            continue;
        float wx, wy;
        hud_map_point(v, t->pos[0], t->pos[2], &wx, &wy);
        // The angle is negated because z points down the window. Flight toward positive x gives
        // -1.57075, a quarter turn.
        texture_draw_rotated(&texture_tracer, wx, wy, 15.0f * v->s, 15.0f * v->s,
                             -atan2f(t->velocity[2], t->velocity[0]) - 1.57075f);
    }
}

// Tracers, objectives and players on either map.
static void hud_draw_map_markers(const HudMapView* v) {
    // Later markers cover earlier ones: tracers lie lowest, then objectives, then players, with
    // the camera's own marker on top.
    const Player* local = &players[local_player_id];
    hud_draw_map_tracers(v);

    if(gamemode == GAMEMODE_CTF) {
        const ModeCTF* ctf = &gamemode_data.ctf;
        const IntelSlot* intel[2] = {&ctf->team_1_intel, &ctf->team_2_intel};
        for(int team = 0; team < 2; team++) {
            // A set bit means the intel is being carried, so it has no marker of its own on the
            // map.
            if(ctf->intel_flags & (1 << team))
                continue;
            // As with territories, y is the second ground coordinate, so it takes the place of z
            // on the map.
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
            // texture_draw_empty takes a top left corner where hud_map_icon takes a centre, so
            // half of the 12 blocks is taken off. The dimmed square lies under the white icon and
            // shows the team.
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
        // The local player is left out because the camera marker at the end stands for them.
        if(!p->connected || !p->alive || i == local_player_id)
            continue;
        // Team mates are shown in every camera mode. Free flight adds players of both teams, but
        // not spectators of another team.
        bool shown = p->team == local->team ||
                     (camera_mode == CAMERA_FREE_FLIGHT && p->team != TEAM_SPECTATOR);
        if(!shown || !hud_map_inside(v, p->pos[0], p->pos[2]))
            continue;
        hud_color_packed(net_team_colour(p->team));
        hud_map_icon(v, &texture_player, p->pos[0], p->pos[2],
                     -atan2f(p->orientation[2], p->orientation[0]) - 1.57075f);
    }
    // Placed and turned by the camera, not by the local player's body, so while following someone
    // it marks the viewpoint.
    glColor3f(0.0f, 1.0f, 1.0f);
    hud_map_icon(v, &texture_player, camera_x, camera_z, camera_rot_x + 3.1415f);
}

static void hud_draw_big_map(float w, float s) {
    HudMapView v;
    v.s = s;
    v.left = (w - 513.0f * s) / 2.0f;
    // Works out to 556.5 * s. The map is 512 blocks at s pixels per block and starts at map point
    // (0, 0), so markers need no offset.
    v.top = (1.0f + (599.0f - 512.0f) / 2.0f + 512.0f) * s;
    v.x0 = v.z0 = 0.0f;
    v.minimap = false;
    glColor3f(1.0f, 1.0f, 1.0f);
    texture_draw(&texture_minimap, v.left, v.top, 512.0f * s, 512.0f * s);
    font_select(1);
    // Sectors are 64 blocks wide, so the labels sit at their middles: A at 32 blocks, B at 96 and
    // so on to H. Digits run down the left side from 1 to 8.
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
    // Column 3 becomes D; a column of 9 is pulled back to 7 and becomes H. Unclamped, the name
    // could contain characters outside A to H and 1 to 8.
    column = column < 0 ? 0 : column > 7 ? 7 : column;
    row = row < 0 ? 0 : row > 7 ? 7 : row;
    char sector[3] = {(char)('A' + column), (char)('1' + row), 0};
    hud_color_packed(net_team_colour(local->team));
    font_centered(w - 79.0f * s, 456.0f * s, 20.0f * s, sector);

    HudMapView v;
    v.s = s;
    v.left = w - 143.0f * s;
    v.top = 585.0f * s;
    // Half of the 128 blocks lies on either side of the camera, so the map scrolls beneath a fixed
    // centre.
    v.x0 = camera_x - 64.0f;
    v.z0 = camera_z - 64.0f;
    v.minimap = true;
    glColor3f(0.0f, 0.0f, 0.0f);
    // The black square is one unit larger on each side than the map drawn over it, which leaves a
    // thin frame.
    texture_draw_empty(w - 144.0f * s, 586.0f * s, 130.0f * s, 130.0f * s);
    glColor3f(1.0f, 1.0f, 1.0f);
    // Texture coordinates are fractions of the 512-block map, so the 128-block window spans 0.25
    // in both directions.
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
    (void)h;
    font_centered_outlined(w / 2.0f, HUD_NAME_TOP * s, 8.0f * s, text, hud_outline_width(s));
    font_select(0);
}

// A small red "REC 1:23" at the top of the screen while a demo is recorded.
void hud_ingame_draw_recording(float w, float h, float s) {
    uint32_t seconds = demo_record_elapsed_ms() / 1000;
    char text[32];
    snprintf(text, sizeof(text), "REC %u:%02u", seconds / 60, seconds % 60);
    glColor3f(1.0f, 0.0f, 0.0f);
    font_centered(w / 2.0f, h - 4.0f * s, 16.0f * s, text);
}

// The choices of the team or weapon menu, above the counters, at one height
// at which the three labels keep apart whatever the teams are called.
static void hud_draw_menu_labels(float w, float h, float s, bool names) {
    char labels[3][64];
    if(hud_selection_menu == 1) {
        snprintf(labels[0], sizeof(labels[0]), "Press 1 to join %s", teams[0].name);
        snprintf(labels[1], sizeof(labels[1]), "Press 3 to spectate");
        snprintf(labels[2], sizeof(labels[2]), "Press 2 to join %s", teams[1].name);
    } else if(hud_selection_menu == 2) {
        for(int i = 0; i < 3; i++)
            snprintf(labels[i], sizeof(labels[i]), "Press %i to select", i + 1);
    } else {
        return;
    }
    float height = 18.0f * s, gap = 8.0f * s;
    float widths[3];
    for(int i = 0; i < 3; i++)
        widths[i] = font_length(height, labels[i]);
    // Centred a quarter of the width apart.
    float needed = fmaxf(widths[0] + widths[1], widths[1] + widths[2]) / 2.0f;
    float room = w / 4.0f - gap;
    if(needed > room)
        height = floorf(height * room / needed);
    for(int i = 0; i < 3; i++) {
        float x = w * (i + 1) / 4.0f;
        if(hud_selection_menu == 2 && names) {
            // Each weapon's name over its key, both under the weapon's model;
            // the names give way to the scoreboard and to a line being typed.
            x = hud_weapon_choice_x(i, w, h);
            glColor3f(1.0f, 1.0f, 1.0f);
            font_centered(x, HUD_MENU_TOP * s + height + 4.0f * s, height, weapon_name(i));
        }
        glColor3f(1.0f, 0.0f, 0.0f);
        font_centered(x, HUD_MENU_TOP * s, height, labels[i]);
    }
}

bool hud_overview_card = true;

float hud_outline_width(float s) {
    return s > 1.0f ? roundf(s) : 1.0f;
}

static void hud_ingame_draw_2d(float scale_x, float scale_y);

// Every text of the layer outlined: it stands over fog and sky of any colour.
void hud_ingame_render_2d(float scale_x, float scale_y) {
    font_outline(hud_outline_width(scale_y));
    hud_ingame_draw_2d(scale_x, scale_y);
    font_outline(0.0f);
}

// What lies on top of the world, in drawing order.
static void hud_ingame_draw_2d(float scale_x, float scale_y) {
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
        hud_ingame_draw_recording(w, h, s);

    if(net_map_transfer) {
        hud_draw_loading(w, h, s);
        // Escape asks here too, and the question must be seen.
        hud_draw_exit_question(w, h, s);
    } else if(net_connected && !net_map_started()) {
        hud_draw_waiting(w, h, s);
    } else if(window_binding_down(BINDING_HIDE_HUD)) {
        return;
    } else {
        // Overlays that take the middle of the screen, one at a time: the quit
        // question, else the scoreboard (held, or with the team menu over the
        // overview: who plays where), else the controls card of the overview
        // (not under a menu: the weapons to choose from turn there).
        bool asking = hud_exit_question != 0;
        bool held_score = window_binding_down(BINDING_VIEW_SCORE) && !hud_text_mode;
        bool scoreboard = !asking && (held_score || (camera_mode == CAMERA_OVERVIEW && hud_selection_menu == 1));
        bool alert = window_now() - hud_alert.start < hud_alert.duration;
        bool card = hud_overview_card && camera_mode == CAMERA_OVERVIEW && !asking && !scoreboard &&
                    !hud_selection_menu && !alert;
        hud_draw_menu_labels(w, h, s, !scoreboard && !hud_text_mode);
        if(scoreboard)
            hud_draw_scoreboard(w, h, s);
        if(camera_mode == CAMERA_ORBIT || (camera_mode == CAMERA_FREE_FLIGHT && camera_follow))
            hud_draw_spectator(w, h, s, !scoreboard);

        const Player* viewed = nullptr;
        if(camera_mode == CAMERA_FIRST_PERSON)
            viewed = local;
        else if((camera_mode == CAMERA_FREE_FLIGHT || camera_mode == CAMERA_ORBIT) && camera_follow)
            viewed = &players[camera_follow_id];
        if(viewed)
            hud_draw_viewed(viewed, viewed == local, w, h, s);
        if(card)
            hud_draw_help_card(w, s);
        else if(camera_mode != CAMERA_OVERVIEW)
            hud_draw_chat(w, h, s, !scoreboard);

        hud_draw_capture_bar(w, h, s);
        if(camera_mode != CAMERA_OVERVIEW) {
            if(window_binding_down(BINDING_VIEW_MAP))
                hud_draw_big_map(w, s);
            else if(!scoreboard)
                hud_draw_minimap(w, s);
        }
        // The overview has no crosshair.
        if(!scoreboard && camera_mode != CAMERA_OVERVIEW)
            hud_draw_crosshair_name(w, h, s);
        hud_draw_interrupted(w, h, s);

        if(asking) {
            hud_draw_exit_question(w, h, s);
        } else if(!scoreboard && alert) {
            // The question's place; a long text is made smaller to fit.
            hud_color_packed(hud_alert.colour);
            float height = hud_fit_height(53.0f * s, w - 22.0f * s, hud_alert.text);
            font_centered(w / 2.0f, h / 2.0f + 53.0f * s, height, hud_alert.text);
        }
        glColor3f(1.0f, 1.0f, 1.0f);
    }
    if(settings.show_fps) {
        // In the lower right, above the item counter and the palette.
        glColor3f(1.0f, 1.0f, 1.0f);
        char text[32];
        snprintf(text, sizeof(text), "PING: %ims", net_link_ping_shown(window_now(), net_ping()));
        hud_text_right(w - 11.0f * s, HUD_FPS_TOP * s, 20.0f * s, text);
        snprintf(text, sizeof(text), "FPS: %i", fps);
        hud_text_right(w - 11.0f * s, HUD_FPS_TOP * s - 20.0f * s, 20.0f * s, text);
    }
}

// A model drawn about the middle of its voxels.
static void hud_translate_to_centre(const KV6Model* m, float factor) {
    // A model's z is its vertical axis, so it goes into the matrix's y. The call comes after the
    // rotation, which makes the model spin about its own middle rather than its pivot. factor
    // turns voxels into world units.
    matrix_translate((m->xpiv - m->xsiz / 2) * factor, (m->zpiv - m->zsiz / 2) * factor,
                     (m->ypiv - m->ysiz / 2) * factor);
}

// The tools the local player may switch to, spinning in a row.
static void hud_draw_tool_row(Player* local, float now) {
    // Choosing a tool ends aiming: with this bit cleared, hud_draw_viewed shows no scope.
    local->input_buttons &= ~BUTTON_SECONDARY;
    // Indexed by the player's weapon number, so the order has to match the WEAPON_ values. The
    // test for less than 3 below guards the lookup.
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
        // Blocks, gun or grenades that have run out leave a gap, since the position depends on k
        // and the others do not move up. The spade is shown regardless.
        if(!model)
            continue;
        bool held = local->held_item == k;
        matrix_push();
        // The four places are x = -2.25, -0.75, 0.75 and 2.25. The held tool sits lower and is
        // drawn half as large again.
        matrix_translate(-2.25f + 1.5f * k, held ? -2.0f : -1.5f, -6.0f);
        matrix_rotate(now * 57.4f, 0.0f, 1.0f, 0.0f);
        if(held)
            matrix_scale(1.5f);
        hud_translate_to_centre(model, 0.05f);
        matrix_upload();
        // The block model is shared, so its colour is set from the player's block colour just
        // before it is rendered.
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
        // The figure is static and serves both teams, so it is cleared on each pass to keep state
        // from the previous one or the previous frame out.
        memset(&figure, 0, sizeof(figure));
        figure.team = (uint8_t)team;
        figure.alive = 1;
        figure.connected = 1;
        figure.held_item = TOOL_GUN;
        figure.weapon = WEAPON_RIFLE;
        // The direction must not stay zero after the clearing; a unit vector along x gives the
        // figure a facing for the rotation below to turn.
        figure.orientation[0] = figure.orientation_smooth[0] = 1.0f;
        matrix_push();
        matrix_translate(team == 0 ? -1.4f : 1.4f, -2.0f, -3.0f);
        // The angles lie 22.5 degrees either side of -90, so the two figures are turned as mirror
        // images.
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
        matrix_translate(-1.5f + 1.5f * k, -0.7f, -3.25f); // over the labels and names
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
        // Stops at the first territory in reach, which is the lowest numbered one and not
        // necessarily the nearest.
        for(int i = 0; i < count && !model; i++) {
            const Territory* t = &tc->territory[i];
            // Territory z counts downward, so 63 - z turns it into a height to compare with
            // pos[1]. Unlike the capture bar, this distance includes height and accepts exactly 20
            // blocks.
            float dx = t->x - local->pos[0], dy = 63.0f - t->z - local->pos[1], dz = t->y - local->pos[2];
            if(dx * dx + dy * dy + dz * dz <= 400.0f) {
                model = &model_cp;
                team = t->team > 2 ? 2 : t->team;
            }
        }
    } else if(gamemode == GAMEMODE_CTF && (local->team == TEAM_1 || local->team == TEAM_2)) {
        const ModeCTF* ctf = &gamemode_data.ctf;
        // Gives the other team because the two teams are numbered 0 and 1; the check above keeps
        // spectators out.
        int enemy = 1 - local->team;
        const IntelSlot* intel = enemy == 0 ? &ctf->team_1_intel : &ctf->team_2_intel;
        // The carrier is compared only when the flag says the intel is held, so a leftover carrier
        // number cannot match.
        if((ctf->intel_flags & (1 << enemy)) && intel->carrier == local_player_id) {
            model = &model_intel;
            team = enemy;
        }
    }
    if(!model)
        return;
    matrix_push();
    // Shifts the model vertically so that its middle, not its pivot, lies on the line of sight.
    matrix_translate(0.0f, -(model->zsiz * 0.5f + model->zpiv) * model->scale, -10.0f);
    matrix_rotate(now * 90.0f, 0.0f, 1.0f, 0.0f);
    matrix_upload();
    // The model is drawn in the middle of a shifted viewport, which puts it at 0.1 of the width
    // and 0.7 of the height without the slant of an off-centre perspective. The full viewport must
    // be restored, or later drawing would be shifted too.
    glViewport((int)(-0.4f * w), (int)(0.2f * h), (int)w, (int)h);
    kv6_render(model, team);
    glViewport(0, 0, (int)w, (int)h);
    matrix_pop();
}

void hud_ingame_render_3d() {
    float w = (float)settings.xres, h = (float)settings.yres;
    float now = window_now();
    // Squeezes these models into the nearest twentieth of the depth range, so the world drawn at
    // ordinary depths does not cut into them while they still hide their own far sides. The full
    // range is restored at the end.
    glDepthRange(0.0, 0.05);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_perspective(camera_fov, w / h, 0.1f, settings.render_distance + 64.0f + 128.0f);
    matrix_upload_p();
    // With an identity view, positions are relative to the eye: a z of -6 is 6 units straight
    // ahead, wherever the camera looks.
    matrix_select(matrix_view);
    matrix_identity();
    // The model matrix must be the selected one from here on, because the helpers push, change and
    // pop whichever matrix is current.
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload();
    // During a map download the matrices are still set up, but no models are drawn.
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
