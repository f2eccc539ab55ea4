// hud_demo.cpp -- the demo screen: cameras, the controls, the help line and the timeline
#include "hud_demo.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cmath>
#include <cstdio>

#include "camera.h"
#include "demo_play.h"
#include "font.h"
#include "log.h"
#include "matrix.h"
#include "network.h"
#include "player.h"
#include "player_render.h"
#include "settings.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

int hud_demo_view = DEMO_VIEW_OWN;
bool (*hud_demo_key_hook)(int binding_id, int action, int key);
bool (*hud_demo_busy)();
void (*hud_demo_bar_overlay)(const HudDemoBar* bar, uint32_t total_ms, float scale);
bool hud_demo_controls_hidden;

// The followed player is remembered while the overview, free flight or the own view is shown, so a
// later orbit or click starts from him.
static struct {
    int followed; // the player of DEMO_VIEW_EYES and DEMO_VIEW_ORBIT
    double previous_x, previous_y;
} demo_screen;

// A dead player still counts as watchable, since hud_demo_frame shows him from outside.
static bool hud_demo_watchable(int id) {
    const Player* p = &players[id];
    return p->connected && p->team != TEAM_SPECTATOR;
}

// Adding PLAYERS_MAX before the remainder lets a step of -1 wrap from id 0 to the last id. The
// last of the PLAYERS_MAX steps lands on the starting player again, so the search ends even when
// nobody qualifies.
void hud_demo_follow_step(int direction) {
    int id = demo_screen.followed;
    for(int i = 0; i < PLAYERS_MAX; i++) {
        id = (id + direction + PLAYERS_MAX) % PLAYERS_MAX;
        if(hud_demo_watchable(id)) {
            demo_screen.followed = id;
            break;
        }
    }
    camera_distance = 0.0f;
}

void hud_demo_follow(int id) {
    if(id >= 0 && id < PLAYERS_MAX && hud_demo_watchable(id)) {
        demo_screen.followed = id;
        camera_distance = 0.0f;
    }
}

// The smoothing comes first because the spectator's camera below is computed from the smoothed
// direction.
void hud_demo_frame(float dt) {
    // Space pauses here; free flight must not also take it as "up".
    window_key_state[BINDING_JUMP] = 0;

    // The recording player's view turns as smoothly as anybody else's.
    Player* local = &players[local_player_id];
    // The factors are scaled to 60 frames a second: with dt = 1/60 the old direction keeps 0.9 and
    // the new one adds 0.1. At other rates they do not add up to 1, so the vector's length varies
    // and its readers divide by that length.
    float keep = std::pow(0.9f, 60.0f * dt), take = std::pow(0.1f, 60.0f * dt);
    for(int i = 0; i < 3; i++)
        local->orientation_smooth[i] = local->orientation_smooth[i] * keep + local->orientation[i] * take;

    // A copy, because a death below replaces the view for this frame without touching the viewer's
    // choice. Once the player lives again, the eyes view comes back by itself.
    int view = hud_demo_view;
    int followed = view == DEMO_VIEW_OWN ? local_player_id : demo_screen.followed;
    if(view == DEMO_VIEW_OWN && local->team == TEAM_SPECTATOR) {
        // A spectator has no eyes to look through: his camera goes where his
        // recorded position and view went.
        camera_mode = CAMERA_FREE_FLIGHT;
        // Position and angles are written here on each call, so following is off and leftover
        // flight speed is cleared.
        camera_follow = 0;
        camera_movement_x = camera_movement_y = camera_movement_z = 0.0f;
        camera_x = local->pos[0];
        camera_y = local->pos[1];
        camera_z = local->pos[2];
        const float* d = local->orientation_smooth;
        float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // A zero vector has no direction and would divide by zero, so the last angles stay.
        // Otherwise (0, 0, 1) gives rotation 0 and pi/2, a level view, and (0, 1, 0) gives 0 for
        // the second angle, straight up.
        if(len > 0.0f) {
            camera_rot_x = std::atan2(d[0], d[2]);
            camera_rot_y = std::acos(d[1] / len);
            camera_clamp_angles();
        }
        return;
    }
    // A dead player is watched from outside, as the game shows a death.
    if((view == DEMO_VIEW_OWN || view == DEMO_VIEW_EYES) && !players[followed].alive)
        view = DEMO_VIEW_ORBIT;
    // Works on the copy, after a dead player's view has become an orbit.
    switch(view) {
        case DEMO_VIEW_OVERVIEW: camera_mode = CAMERA_OVERVIEW; break;
        case DEMO_VIEW_FREE:
            camera_mode = CAMERA_FREE_FLIGHT;
            camera_follow = 0;
            break;
        case DEMO_VIEW_ORBIT:
            camera_mode = CAMERA_ORBIT;
            camera_follow = 0;
            camera_follow_id = followed;
            break;
        // The own view and the eyes view share this case. They differ in the player chosen above.
        default:
            camera_mode = CAMERA_FREE_FLIGHT;
            camera_follow = 1;
            camera_follow_id = followed;
            break;
    }
}

// Sizes are given for a window 600 high and scaled by its height. At 800 x 600 the bar starts at x
// = 20, is 760 wide, and reaches from 2 up to its top edge at 8.
HudDemoBar hud_demo_bar(float screen_w, float screen_h) {
    float s = screen_h / 600.0f;
    HudDemoBar bar;
    bar.x = 20.0f * s;
    bar.w = screen_w - 40.0f * s;
    // Along the bottom edge, under the health and ammunition figures.
    bar.h = 6.0f * s;
    bar.y = 2.0f * s + bar.h;
    return bar;
}

// Points outside are refused before the division, so a bar without width cannot divide by zero,
// and the result lies between 0 and total_ms. -1 means a miss, because 0 is a valid time.
long hud_demo_time_at(float screen_w, float screen_h, double x, double y, uint32_t total_ms) {
    HudDemoBar bar = hud_demo_bar(screen_w, screen_h);
    double up = screen_h - y;
    // A little room above and below, so the thin bar is easy to hit.
    double slack = bar.h;
    // At 800 x 600 this accepts heights from -4 to 14 above the bottom edge, although the drawn
    // bar covers 2 to 8.
    if(x < bar.x || x > bar.x + bar.w || up > bar.y + slack || up < bar.y - bar.h - slack || bar.w <= 0.0f)
        return -1;
    // At 800 x 600 a click at x = 400 gives 380 / 760 = 0.5, so a demo of 60000 ms yields 30000.
    // The added 0.5 in the next line rounds to the nearest millisecond.
    double f = (x - bar.x) / bar.w;
    return (long)(f * (double)total_ms + 0.5);
}

// Parts of a second are dropped and minutes do not roll over into hours: 125999 ms reads "2:05"
// and 3600000 ms reads "60:00".
void hud_demo_clock_text(uint32_t ms, char* out, int size) {
    uint32_t seconds = ms / 1000;
    snprintf(out, (size_t)size, "%u:%02u", seconds / 60, seconds % 60);
}

void hud_demo_merge_marks(const DemoMarker* markers, int count, uint32_t total_ms, HudDemoBar bar, float scale,
                          std::vector<HudDemoMark>* out) {
    out->clear();
    int columns = bar.w >= 1.0f ? (int)bar.w : 1;
    // Per kind and column, the leftmost and rightmost mark's place: a lone
    // mark is drawn exactly at its time, a run of columns as one quad.
    std::vector<float> lo[2], hi[2];
    for(int k = 0; k < 2; k++) {
        lo[k].assign((size_t)columns, -1.0f);
        hi[k].assign((size_t)columns, -1.0f);
    }
    for(int i = 0; i < count; i++) {
        float f = total_ms > 0 ? (float)((double)markers[i].time_ms / (double)total_ms) : 0.0f;
        f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
        int c = (int)(f * (float)columns);
        c = c >= columns ? columns - 1 : c;
        int k = markers[i].kind == DEMO_MARKER_KILL ? 0 : 1;
        float x = bar.w * f;
        if(lo[k][(size_t)c] < 0.0f || x < lo[k][(size_t)c])
            lo[k][(size_t)c] = x;
        if(x > hi[k][(size_t)c])
            hi[k][(size_t)c] = x;
    }
    float mw = std::fmax(2.0f, 2.0f * scale);
    const unsigned colours[2] = {HUD_DEMO_KILL_COLOUR, HUD_DEMO_CAPTURE_COLOUR};
    for(int k = 0; k < 2; k++) {
        for(int c = 0; c < columns; c++) {
            if(lo[k][(size_t)c] < 0.0f)
                continue;
            int last = c;
            while(last + 1 < columns && lo[k][(size_t)last + 1] >= 0.0f)
                last++;
            float left = bar.x + lo[k][(size_t)c] - mw / 2.0f;
            float right = bar.x + hi[k][(size_t)last] + mw / 2.0f;
            out->push_back({left, right - left, colours[k]});
            c = last;
        }
    }
}

// The merged marks of the demo that plays, made again only when the demo or
// the bar changes.
static const std::vector<HudDemoMark>& hud_demo_marks(HudDemoBar bar, float scale) {
    static struct {
        unsigned demo = 0;
        float x = -1.0f, w = -1.0f, scale = -1.0f;
        std::vector<HudDemoMark> marks;
    } cache;
    unsigned demo = demo_play_opened();
    if(cache.demo != demo || cache.x != bar.x || cache.w != bar.w || cache.scale != scale) {
        hud_demo_merge_marks(demo_play_markers(), demo_play_marker_count(), demo_play_total_ms(), bar, scale,
                             &cache.marks);
        cache.demo = demo;
        cache.x = bar.x;
        cache.w = bar.w;
        cache.scale = scale;
    }
    return cache.marks;
}

// Red is the lowest byte: 0x00C8FF becomes 255, 200, 0.
static void hud_demo_colour(unsigned colour) {
    glColor3ub((GLubyte)(colour & 0xFF), (GLubyte)((colour >> 8) & 0xFF), (GLubyte)((colour >> 16) & 0xFF));
}

// The recording player: through his own eyes his held item as he saw it in
// the game, else his whole figure.
static void hud_demo_draw_recording_player(Player* local, bool own_eyes) {
    if(own_eyes && local->alive)
        player_render_view_model(local, local_player_id, true);
    else
        player_render(local, local_player_id, nullptr, 1);
}

static void hud_demo_render_3d() {
    // The recording player is no remote player to the frame: he is drawn and
    // his shots are shown here, from his recorded packets.
    Player* local = &players[local_player_id];
    if(!net_map_transfer && local->connected) {
        matrix_upload_p();
        matrix_upload();
        bool own_eyes = (camera_mode == CAMERA_FREE_FLIGHT || camera_mode == CAMERA_ORBIT) && camera_follow &&
                        camera_follow_id == local_player_id;
        if(local->team != TEAM_SPECTATOR)
            hud_demo_draw_recording_player(local, own_eyes);
        if(local->alive && local->held_item == TOOL_GUN && (local->input_buttons & BUTTON_PRIMARY))
            weapon_simulate_shot(local, local_player_id, !own_eyes);
    }
    hud_ingame_render_3d();
}

// While a seek replays the skipped part over several frames: where it goes
// and how far it is, as the map download shows its progress.
static void hud_demo_render_seek(float w, float h, float s) {
    float progress = demo_play_seek_progress();
    if(progress < 0.0f)
        return;
    char at[16], text[48];
    hud_demo_clock_text(demo_play_time_ms(), at, sizeof(at));
    snprintf(text, sizeof(text), "Seeking to %s", at);
    float bw = 440.0f * s, bh = 20.0f * s, bx = (w - bw) / 2.0f, by = 0.25f * h;
    glColor3ub(68, 68, 68);
    texture_draw_empty(bx, by, bw, bh);
    glColor3ub(255, 255, 50);
    texture_draw_empty(bx, by, bw * progress, bh);
    glColor3f(1.0f, 1.0f, 1.0f);
    font_select(0);
    font_centered_outlined(w / 2.0f, by + 30.0f * s, 18.0f * s, text, 1.0f);
}

static void hud_demo_render_2d(float scale_x, float scale_y) {
    // The overview shows the map: the game's controls card would cover it.
    hud_overview_card = false;
    hud_ingame_render_2d(scale_x, scale_y);
    hud_overview_card = true;
    if(hud_demo_controls_hidden)
        return;
    float w = (float)settings.xres, h = (float)settings.yres;
    float s = scale_y;
    char text[160];
    font_outline(hud_outline_width(s));

    // Below the spectator's line at the top, between the kill feed on the
    // left and the minimap on the right.
    glColor3f(1.0f, 1.0f, 1.0f);
    font_select(0);
    font_render(300.0f * s, h - 28.0f * s, 10.0f * s, "Space pause  Left/Right 10 s  Up/Down speed");
    font_render(300.0f * s, h - 40.0f * s, 10.0f * s, "Home restart  F1-F4 camera  Clicks: player  Esc leave");

    uint32_t total = demo_play_total_ms(), now = demo_play_time_ms();
    HudDemoBar bar = hud_demo_bar(w, h);
    hud_demo_colour(HUD_DEMO_BAR_COLOUR);
    texture_draw_empty(bar.x, bar.y, bar.w, bar.h);
    float played = total > 0 ? bar.w * (float)now / (float)total : bar.w;
    hud_demo_colour(HUD_DEMO_PLAYED_COLOUR);
    texture_draw_empty(bar.x, bar.y, played, bar.h);
    for(const HudDemoMark& mark : hud_demo_marks(bar, s)) {
        hud_demo_colour(mark.colour);
        texture_draw_empty(mark.x, bar.y + 3.0f * s, mark.w, bar.h + 6.0f * s);
    }
    if(hud_demo_bar_overlay)
        hud_demo_bar_overlay(&bar, total, s);

    char elapsed[16], length[16];
    hud_demo_clock_text(now, elapsed, sizeof(elapsed));
    hud_demo_clock_text(total, length, sizeof(length));
    snprintf(text, sizeof(text), "%s / %s  %gx%s", elapsed, length, (double)demo_play_speed(),
             demo_play_paused() ? "  PAUSED" : demo_play_finished() ? "  END" : "");
    glColor3f(1.0f, 1.0f, 1.0f);
    font_render(bar.x, bar.y + 16.0f * s, 12.0f * s, text);
    // Where a damaged or cut file ends, for as long as it plays: under the
    // help lines.
    if(demo_play_notice()[0]) {
        glColor3f(1.0f, 0.35f, 0.35f);
        font_render(300.0f * s, h - 52.0f * s, 10.0f * s, demo_play_notice());
    }
    hud_demo_render_seek(w, h, s);
    glColor3f(1.0f, 1.0f, 1.0f);
    font_outline(0.0f);
}

static void hud_demo_init() {
    hud_text_mode = 0;
    hud_exit_question = 0;
    hud_demo_view = DEMO_VIEW_OWN;
    hud_selection_menu = 0; // a menu left open in a game is no part of the demo
    demo_screen.followed = local_player_id;
    // The pointer stays free: the timeline is clicked.
    window_set_cursor_mode(WINDOW_CURSOR_NORMAL);
}

// Where a seek landed, for the player's log and the tests.
static void hud_demo_log_position() {
    char at[16], total[16];
    hud_demo_clock_text(demo_play_time_ms(), at, sizeof(at));
    hud_demo_clock_text(demo_play_total_ms(), total, sizeof(total));
    log_info("Demo at %s of %s (%u ms)", at, total, demo_play_time_ms());
}

static void hud_demo_log_view() {
    // Indexed by hud_demo_view, so the order must match the DEMO_VIEW values.
    static const char* const names[] = {"overview", "own view", "free flight", "orbit", "eyes"};
    int followed = hud_demo_view == DEMO_VIEW_OWN ? local_player_id : demo_screen.followed;
    log_info("Demo view: %s of %s", names[hud_demo_view], players[followed].name);
}

// Free flight starts behind the player last watched (the recording player
// unless another one was), a step back and up out of his figure, looking
// his way: wherever the camera was before (the overview's is above the map's
// middle).
static void hud_demo_free_flight_start() {
    int id = hud_demo_view == DEMO_VIEW_OWN || !hud_demo_watchable(demo_screen.followed) ? local_player_id
                                                                                          : demo_screen.followed;
    const Player* p = &players[id];
    const float* d = p->orientation_smooth;
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float eye = p->eye[1] + player_eye_height(p);
    camera_x = p->eye[0];
    camera_y = eye;
    camera_z = p->eye[2];
    if(len > 0.0f) {
        camera_rot_x = std::atan2(d[0], d[2]);
        camera_rot_y = std::acos(d[1] / len);
        camera_clamp_angles();
        camera_x -= 4.0f * d[0] / len;
        camera_z -= 4.0f * d[2] / len;
    }
    camera_y += 1.5f;
    camera_movement_x = camera_movement_y = camera_movement_z = 0.0f;
}

static void hud_demo_keyboard(int binding_id, int action, int mods, int key) {
    (void)mods;
    if(hud_demo_key_hook && hud_demo_key_hook(binding_id, action, key))
        return;
    if(hud_exit_question && binding_id == BINDING_YES) {
        // On the release, as the game does: the browser the demo leaves for
        // would take the press's letter into its address field.
        if(action == GLFW_RELEASE)
            demo_play_leave();
        return;
    }
    if(action == GLFW_RELEASE)
        return;
    bool press = action == GLFW_PRESS;
    if(hud_exit_question) {
        if(press && (binding_id == BINDING_NO || binding_id == BINDING_QUIT_GAME))
            hud_exit_question = 0;
        return;
    }
    switch(key) {
        case GLFW_KEY_SPACE:
            if(press) {
                demo_play_set_paused(!demo_play_paused());
                log_info("Demo %s at %u ms", demo_play_paused() ? "paused" : "resumed", demo_play_time_ms());
            }
            return;
        case GLFW_KEY_LEFT:
        case GLFW_KEY_RIGHT:
            demo_play_seek_by_start(key == GLFW_KEY_LEFT ? -DEMO_PLAY_SEEK_STEP_MS : DEMO_PLAY_SEEK_STEP_MS);
            hud_demo_log_position();
            return;
        case GLFW_KEY_UP:
        case GLFW_KEY_EQUAL: // '+' on most layouts, with or without Shift
        case GLFW_KEY_KP_ADD:
        case GLFW_KEY_DOWN:
        case GLFW_KEY_MINUS:
        case GLFW_KEY_KP_SUBTRACT: {
            bool faster = key == GLFW_KEY_UP || key == GLFW_KEY_EQUAL || key == GLFW_KEY_KP_ADD;
            demo_play_speed_step(faster ? 1 : -1);
            log_info("Demo speed %gx", (double)demo_play_speed());
            return;
        }
        case GLFW_KEY_HOME:
            if(press) {
                demo_play_restart();
                demo_play_seek_start(0);
                hud_demo_log_position();
            }
            return;
        default: break;
    }
    if(!press)
        return;
    if(binding_id >= BINDING_CAMERA1 && binding_id <= BINDING_CAMERA4) {
        if(binding_id - BINDING_CAMERA1 == DEMO_VIEW_FREE)
            hud_demo_free_flight_start();
        hud_demo_view = binding_id - BINDING_CAMERA1;
        if(hud_demo_view == DEMO_VIEW_ORBIT || hud_demo_view == DEMO_VIEW_FREE) {
            camera_distance = 0.0f;
            if(!hud_demo_watchable(demo_screen.followed))
                hud_demo_follow_step(1);
        }
        hud_demo_log_view();
    } else if(binding_id == BINDING_QUIT_GAME) {
        hud_exit_question = 1;
    }
}

static void hud_demo_mouse_position(double x, double y) {
    float dx = (float)(x - demo_screen.previous_x), dy = (float)(y - demo_screen.previous_y);
    demo_screen.previous_x = x;
    demo_screen.previous_y = y;
    if(hud_exit_question || (hud_demo_busy && hud_demo_busy()))
        return;
    if(settings.inverty)
        dy = -dy;
    camera_rot_x -= dx * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera_rot_y += dy * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera_clamp_angles();
}

static void hud_demo_mouse_click(double x, double y, int button, int action, int modifier) {
    (void)modifier;
    if(action != WINDOW_PRESS || hud_exit_question || (hud_demo_busy && hud_demo_busy()))
        return;
    long at = hud_demo_time_at((float)settings.xres, (float)settings.yres, x, y, demo_play_total_ms());
    if(button == 0 && at >= 0) {
        demo_play_seek_start((uint32_t)at);
        hud_demo_log_position();
        return;
    }
    // The spectator's buttons: left the previous player, right the next; in
    // free flight or the own view a click looks through the player's eyes.
    if(button != 0 && button != 2)
        return;
    if(hud_demo_view != DEMO_VIEW_ORBIT)
        hud_demo_view = DEMO_VIEW_EYES;
    hud_demo_follow_step(button == 0 ? -1 : 1);
    hud_demo_log_view();
}

HudScreen hud_demo = {hud_demo_init, hud_demo_render_3d, hud_demo_render_2d, hud_demo_keyboard,
                      hud_demo_mouse_position, hud_demo_mouse_click, nullptr, 1, 0};
