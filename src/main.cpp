// main.cpp -- program entry, settings, the main loop, the frame and the input handlers
#include "main.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>

#include "config.h"
#include "file.h"
#include "hud.h"
#include "log.h"
#include "network.h"
#include "window.h"

Settings settings;
Settings settings_edit;
int fps;

static int random_seed = 1;
static volatile sig_atomic_t stop_requested; // SIGINT or SIGTERM arrived
static float previous_frame_time; // window clock at the end of the last frame

void settings_defaults(Settings* s) {
    memset(s, 0, sizeof(*s));
    snprintf(s->name, sizeof(s->name), "DEV_CLIENT");
    s->render_distance = 128.0f;
    s->xres = 800;
    s->yres = 600;
    s->multisamples = 0;
    s->fullscreen = 0;
    s->greedy_meshing = 0;
    s->vsync = 0;
    s->mouse_sensitivity = 0.002f;
    s->show_news = 1;
    s->show_fps = 0;
    s->volume = 10;
    s->voxlap_models = 0;
    s->force_displaylist = 0;
    s->inverty = 0;
    s->smooth_fog = 0;
    snprintf(s->lan_broadcast, sizeof(s->lan_broadcast), "255.255.255.255");
    s->client_letter = 'G';
}

int main_random() {
    random_seed = (int)((unsigned)random_seed * 214013u + 2531011u);
    return (random_seed >> 16) & 0x7fff;
}

void main_random_seed(int seed) {
    random_seed = seed;
}

void main_glfw_error(int code, const char* description) {
    // Logged and returned from: waiting for a key here would freeze the game.
    log_fatal("Major error occured: [%i] %s", code, description ? description : "");
}

struct timespec main_pacing_sleep(int vsync, float elapsed) {
    struct timespec sleep_for = {0, 0};
    if(vsync <= 1)
        return sleep_for;
    float target = 1.0f / (float)vsync;
    if(target > elapsed) {
        float remaining = target - elapsed;
        sleep_for.tv_sec = (time_t)remaining;
        sleep_for.tv_nsec = (long)((remaining - (float)sleep_for.tv_sec) * 1000000000.0f);
    }
    return sleep_for;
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

    net_start();
    hud_init();
}

void main_shutdown() {
    if(settings.show_news)
        file_open_browser(settings.news_page);
    if(net_connected)
        net_disconnect();
    window_close();
}

void main_frame(float dt) {
    (void)dt;
    if(net_map_transfer)
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    else
        glClearColor(fog_color[0], fog_color[1], fog_color[2], fog_color[3]);

    if(hud_active->render_world) {
        glEnable(GL_DEPTH_TEST);
        glDepthRange(0.0, 1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        // Menu screens get only the clear colour behind their own layers.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    if(hud_active->render_3d)
        hud_active->render_3d();

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, settings.xres, 0.0, settings.yres, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if(hud_active->render_2d)
        hud_active->render_2d(settings.xres / 800.0f, settings.yres / 600.0f);
    if(settings.multisamples)
        glEnable(GL_MULTISAMPLE);
}

void keys(int binding_id, int scancode, int action, int modifier) {
    (void)scancode;
    (void)modifier;
    if(binding_id < 1 || binding_id > BINDING_MAX)
        return;
    Binding* binding = config_binding_find(binding_id);
    bool toggle = binding && binding->toggle;
    if(action == WINDOW_PRESS) {
        if(!toggle)
            window_key_state[binding_id] = 1;
        else if(hud_text_mode == 0)
            window_key_state[binding_id] = !window_key_state[binding_id];

        if(binding_id == BINDING_FULLSCREEN)
            window_toggle_fullscreen();
        if(binding_id == BINDING_SCREENSHOT) {
            char name[64];
            if(window_screenshot(name, sizeof(name))) {
                char line[96];
                snprintf(line, sizeof(line), "Saved screenshot as %s", name);
                chat_add(0, 0xFF, line);
            }
        }
    } else if(action == WINDOW_RELEASE) {
        if(!toggle)
            window_key_state[binding_id] = 0;
    }
}

void main_key_event(int key, int scancode, int action, int mods) {
    int binding_id = window_key_to_binding(key, false);
    if(binding_id > 0)
        keys(binding_id, scancode, window_program_action(action), mods != 0 ? 1 : 0);
    if(hud_active && hud_active->on_keyboard)
        hud_active->on_keyboard(binding_id > 0 ? binding_id : 0, action, mods, key);
}

void main_char_typed(unsigned int codepoint) {
    size_t length = strlen(hud_text_input);
    if(hud_text_mode != 0 && length < HUD_TEXT_MAX) {
        hud_text_input[length] = (char)(codepoint & 0xFF);
        hud_text_input[length + 1] = 0;
    }
}

void main_mouse_button(int button, int action, int modifier) {
    double x, y;
    window_cursor_position(&x, &y);
    if(hud_active && hud_active->on_mouse_click)
        hud_active->on_mouse_click(x, y, button, action, modifier);
}

void main_mouse_moved(double x, double y) {
    if(hud_active && hud_active->on_mouse_position)
        hud_active->on_mouse_position(x, y);
}

void main_mouse_scrolled(double x_offset, double y_offset) {
    (void)x_offset;
    if(hud_active && hud_active->on_scroll)
        hud_active->on_scroll(y_offset);
}

void main_framebuffer_resized(int w, int h) {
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
        float dt = window_now() - previous_frame_time;
        previous_frame_time = window_now();

        main_frame(dt);
        if(net_connected)
            net_service();
        window_present();

        struct timespec pause = main_pacing_sleep(settings.vsync, window_now() - previous_frame_time);
        while(pause.tv_sec > 0 || pause.tv_nsec > 0) {
            if(nanosleep(&pause, &pause) == 0 || errno != EINTR)
                break;
        }
        float frame_time = window_now() - previous_frame_time;
        fps = frame_time > 0.0f ? (int)(1.0f / frame_time) : 0;
    }
}

// An argument that names a file opens it for viewing without a server.
static void main_open_offline(const char* path) {
    log_info("Opening %s for offline viewing", path);
    window_set_title(path);
    hud_change(&hud_ingame);
}

int main_entry(int argc, char** argv) {
    signal(SIGINT, main_on_stop_signal);
    signal(SIGTERM, main_on_stop_signal);
    settings_defaults(&settings);

    file_dir_create("logs");
    file_dir_create("cache");
    file_dir_create("screenshots");

    log_set_level(LOG_INFO);
    char log_name[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(log_name, sizeof(log_name), "logs/%m-%d-%Y.log", &local);
    log_set_file(fopen(log_name, "a"));
    srand((unsigned)now);

    log_info("Game started!");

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

    if(argc > 1) {
        const char* argument = argv[1];
        if(!strcmp(argument, "--help")) {
            log_info("Usage: client                     [server browser]");
            log_info("       client -oxa://<ip>:<port>  [custom address]");
            exit(0);
        }
        // The first character stands in front of the address and is skipped.
        const char* address = argument[0] ? argument + 1 : argument;
        if(file_exists(argument) && !file_dir_exists(argument)) {
            main_open_offline(argument);
        } else if(!net_connect(address)) {
            log_error("Error: Connection failed (use --help for instructions)");
            exit(1);
        } else {
            log_info("Connection to %s successful", address);
            hud_change(&hud_ingame);
        }
    }

    main_loop();
    return 0;
}
