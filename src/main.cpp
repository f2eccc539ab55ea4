// main.cpp -- program entry, the main loop, the frame and the input handlers
#include "main.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <strings.h>
#include <ctime>

#include "cache.h"
#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "demo_play.h"
#include "demo_record.h"
#include "file.h"
#include "font.h"
#include "gl_helpers.h"
#include "grenade.h"
#include "hud.h"
#include "hud_connecting.h"
#include "log.h"
#include "map.h"
#include "map_physics.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "network_link.h"
#include "network_blocks.h"
#include "network_packets.h"
#include "ping.h"
#include "particle.h"
#include "player.h"
#include "player_render.h"
#include "sound.h"
#include "texture.h"
#include "tracer.h"
#include "video_export.h"
#include "weapon.h"
#include "window.h"

int fps;
float main_frame_view_height;

static volatile sig_atomic_t stop_requested; // SIGINT or SIGTERM arrived
static float previous_frame_time; // window clock at the end of the last frame
static int screenshots_requested; // presses of the screenshot key wait for the next frame
static float input_time; // window clock of the last input event

static void main_note_input() {
    input_time = window_now();
}

float main_since_input() {
    return window_now() - input_time;
}

void main_glfw_error(int code, const char* description) {
    // Logged and returned from: waiting for a key here would freeze the game.
    log_fatal("Major error occured: [%i] %s", code, description ? description : "");
}

int main_frame_cap(int vsync, int refresh) {
    if(vsync > 1)
        return vsync;
    if(vsync < 0)
        return 0;
    return refresh > 0 ? refresh : 60;
}

struct timespec main_pacing_sleep(int vsync, float elapsed, int refresh) {
    struct timespec sleep_for = {0, 0};
    int cap = main_frame_cap(vsync, refresh);
    if(cap <= 0)
        return sleep_for;
    float target = 1.0f / (float)cap;
    if(target > elapsed) {
        float remaining = target - elapsed;
        sleep_for.tv_sec = (time_t)remaining;
        sleep_for.tv_nsec = (long)((remaining - (float)sleep_for.tv_sec) * 1000000000.0f);
    }
    return sleep_for;
}

float main_idle_wait(int vsync, float elapsed, float since_input) {
    // A calm menu costs half: the software renderer spends most of a frame
    // on drawing the whole window, however little changed in it.
    bool calm = since_input >= MAIN_CALM_SECONDS;
    float frame = 1.0f / (float)(calm ? MAIN_CALM_FPS : MAIN_IDLE_FPS);
    if(vsync > 1 && 1.0f / (float)vsync > frame)
        frame = 1.0f / (float)vsync;
    return frame > elapsed ? frame - elapsed : 0.0f;
}

void init() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);

    // The block array and its locks wait for the first map: the browser
    // needs none.
    map_minimap_init();

    glx_version();
    font_init();
    player_init();
    particle_init();
    net_start();
    ping_init();
    kv6_init();
    texture_init();
    sound_init();
    tracer_init();
    hud_init();
    video_export_init();
    chunk_init();
    weapon_reset_ammo();
}

void main_shutdown() {
    ping_stop();
    if(settings.show_news)
        file_open_browser(settings.news_page);
    if(net_connected)
        net_disconnect();
    // Sources, context and device go back to the sound library before it
    // cleans up at exit, which would otherwise complain of an open device.
    sound_shutdown();
    window_close();
}

// Outline of one block (map coordinates) as the 12 edges of its unit cube.
static void main_draw_block_outline(int x, int y, int z) {
    const int16_t corners[8][3] = {
        {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1},
    };
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    int16_t vertices[24 * 3];
    for(int e = 0; e < 12; e++) {
        for(int end = 0; end < 2; end++) {
            const int16_t* c = corners[edges[e][end]];
            int16_t* v = &vertices[(e * 2 + end) * 3];
            v[0] = (int16_t)(x + c[0]);
            v[1] = (int16_t)(y + c[1]);
            v[2] = (int16_t)(z + c[2]);
        }
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_SHORT, 0, vertices);
    glDrawArrays(GL_LINES, 0, 24);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// One game-mode object at a wire position (the model stands on the block).
// An object still at the origin has not been placed and is skipped.
static void main_draw_mode_object(KV6Model* model, int team, float x, float y, float z,
                                  bool only_when_placed) {
    float wx = x, wy = 63.0f - z + 1.0f, wz = y;
    if(only_when_placed && !map_object_visible(wx, wy, wz))
        return;
    matrix_push();
    matrix_translate(wx, wy, wz);
    kv6_set_light(map_block_of(wx), map_block_of(wy), map_block_of(wz));
    matrix_upload();
    kv6_render(model, team);
    matrix_pop();
}

void main_draw_world_objects() {
    glShadeModel(GL_FLAT);
    matrix_upload();
    chunk_render_all();
    if(settings.smooth_fog) {
        glFogi(GL_FOG_MODE, GL_EXP2);
        glFogf(GL_FOG_DENSITY, 0.015f);
        glFogfv(GL_FOG_COLOR, fog_color);
        glEnable(GL_FOG);
    }
    glShadeModel(GL_FLAT);
    kv6_set_light(-1, -1, -1);
    matrix_upload();
    particle_render();
    tracer_render();
    map_damaged_voxels_render();
    matrix_upload();

    if(gamemode == GAMEMODE_CTF) {
        const ModeCTF* ctf = &gamemode_data.ctf;
        if(!(ctf->intel_flags & 1))
            main_draw_mode_object(&model_intel, 0, ctf->team_1_intel.pos.x, ctf->team_1_intel.pos.y,
                                  ctf->team_1_intel.pos.z, true);
        if(!(ctf->intel_flags & 2))
            main_draw_mode_object(&model_intel, 1, ctf->team_2_intel.pos.x, ctf->team_2_intel.pos.y,
                                  ctf->team_2_intel.pos.z, true);
        main_draw_mode_object(&model_cp, 0, ctf->team_1_base.x, ctf->team_1_base.y, ctf->team_1_base.z,
                              true);
        main_draw_mode_object(&model_cp, 1, ctf->team_2_base.x, ctf->team_2_base.y, ctf->team_2_base.z,
                              true);
    } else if(gamemode == GAMEMODE_TC) {
        const ModeTC* tc = &gamemode_data.tc;
        for(int i = 0; i < tc->territory_count && i < 16; i++) {
            const Territory* t = &tc->territory[i];
            main_draw_mode_object(&model_cp, t->team > 2 ? 2 : t->team, t->x, t->y, t->z, false);
        }
    }
}

// Step 12 of the frame: block placement, the block cursor and the tool-switch
// grace period of the local player.
static void main_local_actions(float view_height) {
    Player* local = &players[local_player_id];
    float now = window_now();
    if(local->items_show && now - local->items_show_time >= 0.5f)
        local->items_show = 0;

    bool first_person = camera_mode == CAMERA_FIRST_PERSON;
    if(first_person)
        weapon_update();
    if(first_person && (local->input_buttons & BUTTON_PRIMARY) && local->held_item == TOOL_BLOCK &&
       now - local->item_use_time >= 0.5f && local_blocks > 0 && !net_link_interrupted(now)) {
        const CameraBlock* target = camera_raycast_view(CAMERA_RAY_PLACE);
        int cx = map_block_of(camera_x), cy = map_block_of(camera_y), cz = map_block_of(camera_z);
        if(target && target->y > 1) {
            float dx = camera_x - target->x, dy = camera_y - target->y, dz = camera_z - target->z;
            bool own_block = target->x == cx && target->z == cz &&
                             (target->y == cy || target->y == cy - 1);
            // A block still waiting for the server's answer is not asked again.
            if(dx * dx + dy * dy + dz * dz < 25.0f && !own_block &&
               net_block_request(BLOCK_ACTION_BUILD, target->x, target->y, target->z, -1))
                local->item_use_time = now;
        }
    }

    // A grenade held too long goes off in the hand (the sender also makes it
    // exist locally at once).
    if(first_person && (local->input_buttons & BUTTON_PRIMARY) && local->held_item == TOOL_GRENADE &&
       now - local->primary_down_time > 3.0f) {
        const float still[3] = {0.0f, 0.0f, 0.0f};
        net_send_grenade(0.0f, local->pos, still);
        local_grenades = local_grenades > 0 ? local_grenades - 1 : 0;
        local->primary_down_time = now;
    }

    // Block cursor of the viewing player.
    int viewer = -1;
    if(first_person)
        viewer = local_player_id;
    else if((camera_mode == CAMERA_FREE_FLIGHT || camera_mode == CAMERA_ORBIT) && camera_follow)
        viewer = camera_follow_id;
    if(viewer >= 0 && players[viewer].held_item == TOOL_BLOCK &&
       !(players[viewer].input_keys & KEY_SPRINT)) {
        bool local_viewer = first_person || viewer == local_player_id;
        const CameraBlock* target;
        if(first_person) {
            target = camera_raycast_view(CAMERA_RAY_PLACE);
        } else {
            const float* o = players[viewer].orientation_smooth;
            target = camera_raycast(CAMERA_RAY_PLACE, camera_x, camera_y, camera_z, o[0], o[1], o[2]);
        }
        if(target && target->y > 1) {
            float dx = camera_x - target->x, dy = camera_y - target->y, dz = camera_z - target->z;
            if(dx * dx + dy * dy + dz * dz < 25.0f) {
                int limit = local_viewer ? local_blocks : 50;
                glLineWidth(1.0f);
                glDisable(GL_DEPTH_TEST);
                glDepthMask(GL_FALSE);
                if(local_viewer && hud_drag_build && (players[viewer].input_buttons & BUTTON_SECONDARY)) {
                    // The dragged line, last block first; blocks beyond those
                    // carried are red. Lines are walked in wire coordinates.
                    int line[64 * 3];
                    int n = map_cube_line(hud_drag_start[0], hud_drag_start[2],
                                          map_wire_z_from_y(hud_drag_start[1]), target->x, target->z,
                                          map_wire_z_from_y(target->y), line);
                    for(int i = n - 1; i >= 0; i--) {
                        if(i + 1 <= local_blocks)
                            glColor3f(1.0f, 1.0f, 1.0f);
                        else
                            glColor3f(1.0f, 0.0f, 0.0f);
                        main_draw_block_outline(line[i * 3], map_y_from_wire_z(line[i * 3 + 2]),
                                                line[i * 3 + 1]);
                    }
                } else {
                    if(limit >= 1)
                        glColor3f(1.0f, 1.0f, 1.0f);
                    else
                        glColor3f(1.0f, 0.0f, 0.0f);
                    main_draw_block_outline(target->x, target->y, target->z);
                }
                glDepthMask(GL_TRUE);
                glEnable(GL_DEPTH_TEST);
            }
        }
    }

    if(now - local->item_disabled_time < 0.3f) {
        local->item_use_time = now;
        if(local->input_buttons & BUTTON_PRIMARY)
            local->primary_down_time = now;
        local->input_buttons &= ~BUTTON_SECONDARY;
    } else if(hud_active->render_local_player) {
        // The held item, drawn from this frame's view height and never hidden
        // by the world in first person.
        float kept_eye_y = local->eye[1];
        local->eye[1] = view_height;
        main_frame_view_height = view_height;
        player_render_view_model(local, local_player_id, camera_mode == CAMERA_FIRST_PERSON);
        local->eye[1] = kept_eye_y;
    }
}

void main_frame(float dt) {
    if(net_map_transfer)
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    else
        glClearColor(fog_color[0], fog_color[1], fog_color[2], fog_color[3]);

    if(hud_active->render_world) {
        glEnable(GL_DEPTH_TEST);
        glDepthRange(0.0, 1.0);
        chunk_update_all();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        Player* local = &players[local_player_id];
        player_move(local, dt, local_player_id);
        if(camera_mode == CAMERA_FIRST_PERSON && hud_text_mode == 0 &&
           !(local->input_keys & KEY_CROUCH) && window_binding_down(BINDING_CROUCH) &&
           !local->airborne) {
            local->pos[1] -= 0.9f;
            local->eye[1] -= 0.9f;
        }

        matrix_select(matrix_projection);
        matrix_identity();
        // A minimised window reports a height of 0.
        float aspect = settings.yres > 0 ? (float)settings.xres / (float)settings.yres : 1.0f;
        matrix_perspective(camera_current_fov(local_player_id), aspect, 0.1f,
                           settings.render_distance + 64.0f + 128.0f);
        matrix_upload_p();
        matrix_select(matrix_view);
        matrix_identity();
        CameraLocal camera_local = {};
        camera_local.player_id = demo_play_camera_viewer(local_player_id);
        camera_local.ammo = local_ammo;
        camera_local.ammo_reserve = local_ammo_reserve;
        camera_local.blocks = local_blocks;
        camera_local.grenades = local_grenades;
        camera_local.primary_held = hud_mouse_primary;
        camera_local.secondary_held = hud_mouse_secondary;
        camera_local.last_tool = hud_last_tool;
        camera_apply(dt, &camera_local);
        hud_last_tool = camera_local.last_tool;
        // Taken once the camera has read the keys: standing up raises the
        // body there, and the held item must rise in the same frame.
        float view_height = local->eye[1] - 0.4f * local->velocity[1];
        matrix_select(matrix_model);
        matrix_identity();
        matrix_upload();
        const float light_position[4] = {0.0f, -1.0f, 1.0f, 0.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, light_position);
        camera_frustum_extract();

        if(!net_map_transfer) {
            glx_enable_sphericalfog(camera_x, camera_z, fog_color);
            main_draw_world_objects();
            grenade_update(dt);
            tracer_update(dt);
            main_local_actions(view_height);
            matrix_upload_p();
            matrix_upload();
            player_update(dt, local_player_id);
            matrix_upload();
            map_collapsing_render(dt);
            matrix_upload();
            if(!map_isair(map_block_of(camera_x), map_block_of(camera_y), map_block_of(camera_z)))
                glClear(GL_COLOR_BUFFER_BIT);
            glx_disable_sphericalfog();
            if(settings.smooth_fog)
                glDisable(GL_FOG);
        }
    } else {
        // Menu screens get only the clear colour behind their own layers.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    if(hud_active->render_3d)
        hud_active->render_3d();

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_ortho(0.0f, (float)settings.xres, 0.0f, (float)settings.yres, -1.0f, 1.0f);
    matrix_select(matrix_view);
    matrix_identity();
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload_p();
    matrix_upload();
    if(hud_active->render_2d)
        hud_active->render_2d(settings.xres / 800.0f, settings.yres / 600.0f);
    if(settings.multisamples)
        glEnable(GL_MULTISAMPLE);

    // Read from the frame just drawn, before the swap: after it the back
    // buffer holds nothing defined, and this frame already shows every
    // input handled before the key.
    for(; screenshots_requested > 0; screenshots_requested--) {
        char name[64], reason[128], line[256];
        if(window_screenshot(name, sizeof(name), reason, sizeof(reason)))
            snprintf(line, sizeof(line), "Saved screenshot as %s", name);
        else
            snprintf(line, sizeof(line), "Screenshot failed: %s", reason);
        chat_add(0, 0xFF, line);
    }
}

// A press and its release often arrive in the same batch of events (a
// touchpad tap, a quick click or key stroke): the frame would never see the
// button down and the press would do nothing. So a release waits until a
// frame has seen its press, and a press until a frame has seen the release
// before it; events behind a waiting one wait too, to keep their order.
enum { INPUT_BUTTONS = 3, INPUT_QUEUE_MAX = 64 };
struct QueuedClick {
    int button, action, modifier;
    double x, y; // where the pointer was when it happened
};
static struct {
    bool press_unseen[INPUT_BUTTONS];   // cleared by each frame
    bool release_unseen[INPUT_BUTTONS];
    QueuedClick queue[INPUT_QUEUE_MAX];
    int queued;
    bool key_press_unseen[BINDING_MAX + 1];
    bool key_release_waiting[BINDING_MAX + 1];
} input_latch;

static bool main_click_must_wait(const QueuedClick* c) {
    if(c->button < 0 || c->button >= INPUT_BUTTONS)
        return false;
    return c->action == WINDOW_PRESS ? input_latch.release_unseen[c->button]
                                     : input_latch.press_unseen[c->button];
}

static void main_click_deliver(const QueuedClick* c) {
    if(c->button >= 0 && c->button < INPUT_BUTTONS) {
        if(c->action == WINDOW_PRESS)
            input_latch.press_unseen[c->button] = true;
        else
            input_latch.release_unseen[c->button] = true;
    }
    if(hud_active && hud_active->on_mouse_click)
        hud_active->on_mouse_click(c->x, c->y, c->button, c->action, c->modifier);
}

void main_input_frame_done() {
    memset(input_latch.press_unseen, 0, sizeof(input_latch.press_unseen));
    memset(input_latch.release_unseen, 0, sizeof(input_latch.release_unseen));
    int delivered = 0;
    while(delivered < input_latch.queued && !main_click_must_wait(&input_latch.queue[delivered]))
        main_click_deliver(&input_latch.queue[delivered++]);
    input_latch.queued -= delivered;
    memmove(input_latch.queue, input_latch.queue + delivered, sizeof(QueuedClick) * (size_t)input_latch.queued);

    memset(input_latch.key_press_unseen, 0, sizeof(input_latch.key_press_unseen));
    for(int id = 1; id <= BINDING_MAX; id++) {
        if(input_latch.key_release_waiting[id])
            window_key_state[id] = 0;
        input_latch.key_release_waiting[id] = false;
    }
}

void main_input_reset() {
    memset(&input_latch, 0, sizeof(input_latch));
}

// A letter typed in the same batch of events as the Enter that sends the
// line would otherwise wait for a frame to see it down, and that frame is
// the first one of the game again: "d" would step the player aside.
void main_input_drop_typed_keys() {
    for(int id = 1; id <= BINDING_MAX; id++) {
        if(!input_latch.key_release_waiting[id])
            continue;
        window_key_state[id] = 0;
        input_latch.key_release_waiting[id] = false;
        input_latch.key_press_unseen[id] = false;
    }
}

void keys(int binding_id, int scancode, int action, int modifier) {
    (void)scancode;
    (void)modifier;
    if(binding_id < 1 || binding_id > BINDING_MAX)
        return;
    Binding* binding = config_binding_find(binding_id);
    bool toggle = binding && binding->toggle;
    if(action == WINDOW_PRESS) {
        if(!toggle) {
            window_key_state[binding_id] = 1;
            input_latch.key_press_unseen[binding_id] = true;
            input_latch.key_release_waiting[binding_id] = false;
        } else if(hud_text_mode == 0) {
            window_key_state[binding_id] = !window_key_state[binding_id];
        }

        if(binding_id == BINDING_FULLSCREEN)
            window_toggle_fullscreen();
        if(binding_id == BINDING_SCREENSHOT)
            screenshots_requested++;
        if(binding_id == BINDING_DEMO_RECORD && hud_text_mode == 0)
            demo_record_toggle();
    } else if(action == WINDOW_RELEASE) {
        if(toggle)
            return;
        if(input_latch.key_press_unseen[binding_id])
            input_latch.key_release_waiting[binding_id] = true;
        else
            window_key_state[binding_id] = 0;
    }
}

void main_key_event(int key, int scancode, int action, int mods) {
    main_note_input();
    int binding_id = window_key_to_binding(key, false);
    if(binding_id > 0)
        keys(binding_id, scancode, window_program_action(action), mods != 0 ? 1 : 0);
    if(hud_active && hud_active->on_keyboard)
        hud_active->on_keyboard(binding_id > 0 ? binding_id : 0, action, mods, key);
}

void main_char_typed(unsigned int codepoint) {
    main_note_input();
    size_t length = strlen(hud_text_input);
    if(hud_text_mode != 0 && length < HUD_TEXT_MAX) {
        hud_text_input[length] = (char)(codepoint & 0xFF);
        hud_text_input[length + 1] = 0;
    }
}

void main_mouse_button(int button, int action, int modifier) {
    main_note_input();
    QueuedClick click = {button, action, modifier, 0.0, 0.0};
    window_cursor_position(&click.x, &click.y);
    if(input_latch.queued == 0 && !main_click_must_wait(&click)) {
        main_click_deliver(&click);
        return;
    }
    if(input_latch.queued < INPUT_QUEUE_MAX) {
        input_latch.queue[input_latch.queued++] = click;
        return;
    }
    // A flood of clicks faster than frames: no more waiting, in order.
    for(int i = 0; i < input_latch.queued; i++)
        main_click_deliver(&input_latch.queue[i]);
    input_latch.queued = 0;
    main_click_deliver(&click);
}

void main_mouse_moved(double x, double y) {
    main_note_input();
    if(hud_active && hud_active->on_mouse_position)
        hud_active->on_mouse_position(x, y);
}

void main_mouse_scrolled(double x_offset, double y_offset) {
    main_note_input();
    (void)x_offset;
    if(hud_active && hud_active->on_scroll)
        hud_active->on_scroll(y_offset);
}

void main_framebuffer_resized(int w, int h) {
    main_note_input();
    font_reset();
    glViewport(0, 0, w, h);
    settings.xres = w;
    settings.yres = h;
    window_set_swap_interval(window_swap_interval_for(settings.vsync));
}

// Ctrl+C or a polite kill ends the game like closing its window, so the
// shut-down path still runs.
static void main_on_stop_signal(int) {
    stop_requested = 1;
}

static void main_loop() {
    while(!window_should_close() && !stop_requested) {
        if(video_export_busy()) {
            // A video's frames run on a clock of their own, unpaced.
            video_export_step();
            previous_frame_time = window_now();
            continue;
        }
        float dt = window_now() - previous_frame_time;
        previous_frame_time = window_now();

        demo_play_frame();
        main_frame(dt);
        demo_record_frame();
        main_input_frame_done();
        particle_update(dt);
        sound_update();
        if(net_connect_pending())
            net_connect_update();
        else if(net_connected)
            net_service();
        else
            net_close_update();
        if(!hud_active->render_world) {
            // Menus: no more than 60 frames a second whatever vsync says,
            // but input ends the wait at once.
            window_swap();
            window_wait_events(main_idle_wait(settings.vsync, window_now() - previous_frame_time, main_since_input()));
        } else {
            window_present();
            struct timespec pause = main_pacing_sleep(settings.vsync, window_now() - previous_frame_time, window_refresh_rate());
            while(pause.tv_sec > 0 || pause.tv_nsec > 0) {
                if(nanosleep(&pause, &pause) == 0 || errno != EINTR)
                    break;
            }
        }
        float frame_time = window_now() - previous_frame_time;
        fps = frame_time > 0.0f ? (int)(1.0f / frame_time) : 0;
    }
}

void main_usage() {
    log_info("Usage: grelmark                         [server browser]");
    log_info("       grelmark -oxa://<host>:<port>    [join a server; also oxa://<host>:<port>]");
    log_info("       grelmark <map>.vxl               [view a map without a server]");
    log_info("       grelmark <file>.demo             [play a demo]");
    log_info("       grelmark --export <file>.demo [--from m:ss] [--to m:ss] [--size 1280x720] [--fps 60]");
    log_info("                [--camera eyes|free|orbit|overview] [--player NAME] [-o FILE.mp4]  [demo to MP4]");
    log_info("       grelmark --help                  [these lines]");
}

int main_read_argument(const char* text, MainArgument* out, char* why, size_t why_size) {
    why[0] = 0;
    out->kind = MAIN_ARGUMENT_NONE;
    out->text = text;
    if(!strcmp(text, "--help")) {
        out->kind = MAIN_ARGUMENT_HELP;
        return 0;
    }
    // An address is a link as a browser hands it over, or the link behind
    // one leading character ("-oxa://host:port"); the scheme in any case.
    const char* scheme = !strncasecmp(text, "oxa://", 6)                ? text
                         : text[0] && !strncasecmp(text + 1, "oxa://", 6) ? text + 1
                                                                        : nullptr;
    if(scheme) {
        out->kind = MAIN_ARGUMENT_ADDRESS;
        out->text = scheme;
        return -1;
    }
    if(text[0] == '-') {
        snprintf(why, why_size, "unknown option: %s", text);
        return 2;
    }
    switch(hud_file_kind(text, why, why_size)) {
        case HUD_FILE_DEMO: out->kind = MAIN_ARGUMENT_DEMO; return -1;
        case HUD_FILE_MAP: out->kind = MAIN_ARGUMENT_MAP; return -1;
        default: break;
    }
    // "1.2.3.4" or "host:port" was most likely meant as a server.
    char link[300], host[NET_HOST_MAX + 1];
    int port;
    snprintf(link, sizeof(link), "oxa://%s", text);
    if(!strncmp(why, "No such file", 12) && !strchr(text, '/') && net_parse_address(link, host, &port)) {
        size_t n = strlen(why);
        snprintf(why + n, why_size - n, " (a server address is written -oxa://%s:%i)", host, port);
    }
    return 1;
}

// Every input event of the window comes here; the window knows no more of
// this module than these.
static const WindowHandlers main_window_handlers = {
    main_key_event, main_char_typed, main_mouse_button, main_mouse_moved,
    main_mouse_scrolled, main_framebuffer_resized, main_glfw_error,
};

int main_entry(int argc, char** argv) {
    signal(SIGINT, main_on_stop_signal);
    signal(SIGTERM, main_on_stop_signal);
    window_set_handlers(&main_window_handlers);
    settings_defaults(&settings);

    file_dir_create("logs");
    file_dir_create("cache");
    file_dir_create("screenshots");
    file_dir_create("demos");

    log_set_level(LOG_INFO);
    char log_name[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(log_name, sizeof(log_name), "logs/%m-%d-%Y.log", &local);
    log_set_file(fopen(log_name, "a"));
    srand((unsigned)now);

    log_info("Game started!");

    // Exporting a video needs no visible window and no browser.
    if(video_export_wanted(argc, argv))
        return video_export_main(argc, argv);

    // The command line is read before anything else starts: usage and
    // mistakes need no window, so they work without a display (over SSH, in
    // a container).
    MainArgument argument = {};
    if(argc > 1) {
        char why[512];
        int status = main_read_argument(argv[1], &argument, why, sizeof(why));
        if(status >= 0) {
            if(why[0])
                log_error("%s", why);
            if(status == 2 || argument.kind == MAIN_ARGUMENT_HELP)
                main_usage();
            return status;
        }
    }
    // A client killed while writing leaves its temporaries behind.
    file_remove_stale_temporaries(".");
    file_remove_stale_temporaries("cache");

    bindings_reset();
    config_load();

    window_open();
    GLenum glew = glewInit();
    if(glew != GLEW_OK)
        log_error("Could not load extended OpenGL functions!");

    log_info("Vendor: %s", (const char*)glGetString(GL_VENDOR));
    log_info("Renderer: %s", (const char*)glGetString(GL_RENDERER));
    log_info("Version: %s", (const char*)glGetString(GL_VERSION));

    if(settings.multisamples) {
        glEnable(GL_MULTISAMPLE);
        log_info("MSAAx%i on", settings.multisamples);
    }
    while(glGetError() != GL_NO_ERROR) {
    }

    init();
    atexit(main_shutdown);
    window_set_swap_interval(window_swap_interval_for(settings.vsync));

    char why[512];
    switch(argument.kind) {
        case MAIN_ARGUMENT_ADDRESS:
            // The frame loop runs while connecting; a failure leaves the
            // player in the browser with the reason.
            hud_connecting_start(argument.text, HUD_CONNECT_FROM_COMMAND_LINE);
            break;
        case MAIN_ARGUMENT_DEMO:
            // A demo plays without a server; one that cannot is reported in the browser.
            demo_play_start(argument.text);
            break;
        case MAIN_ARGUMENT_MAP:
            // Checked at start, read again now: one changed meanwhile is
            // reported in the browser.
            if(!hud_view_map(argument.text, why, sizeof(why))) {
                log_error("%s", why);
                hud_serverlist_notice(why);
            }
            break;
        default: break;
    }

    main_loop();
    return 0;
}
