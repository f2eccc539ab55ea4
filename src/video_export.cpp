// video_export.cpp -- a stretch of a demo drawn off-screen, frame by frame, into an MP4
#include "video_export.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "demo_play.h"
#include "file.h"
#include "font.h"
#include "hud.h"
#include "hud_demo.h"
#include "log.h"
#include "main.h"
#include "matrix.h"
#include "network.h"
#include "particle.h"
#include "ping.h"
#include "player.h"
#include "sound.h"
#include "texture.h"
#include "video_encode.h"
#include "window.h"

// The window clock of a command-line export's first frame: the same for
// every run, so that effects timed on it come out the same.
static const double VIDEO_EXPORT_CLOCK_BASE = 1000.0;
// The seed of rand() at the start of every export (particles, footsteps).
enum { VIDEO_EXPORT_SEED = 20240 };
// The window shows the progress this often during an export from the demo screen.
static const double VIDEO_EXPORT_SHOW_EVERY = 0.1;
// The demo time played unrecorded before the stretch.
enum { VIDEO_EXPORT_PREROLL_MS = 1000 };

// One export, from its start to its end; the marks live on between.
static struct {
    bool requested; // the export key was pressed; starts at the next step
    bool running;
    bool cancel;      // Escape: stop and remove the file
    bool interactive; // from the demo screen (progress in the window)
    bool progress;    // command line: progress on standard output
    VideoExportOptions options;
    char path[1024];  // the file being made
    char temp[1100];  // what is written until it is complete
    uint32_t from_ms, to_ms;
    long frame, frames;
    double clock_base; // window clock of frame 0
    int follow_id;     // player to follow once he is in the game, -1 when followed or none
    bool prerolled;    // frames before the stretch were played
    float free_at[3], free_rot[2]; // where free flight starts: position, camera_rot_x and _y
    int saved_xres, saved_yres; // the window's size while a frame is drawn off-screen
    GLuint fbo, colour, depth;
    std::vector<int16_t> sound;
    bool was_paused;
    double started, last_shown, last_printed;
    double draw, read_back;
    // Clip marks of the demo screen, -1 when unset, and the demo they belong to.
    long mark_start, mark_end;
    std::string marks_demo;
} ex = {};

static double video_export_clock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static void video_export_clock_text(long ms, char* out, size_t size) {
    long s = ms / 1000;
    snprintf(out, size, "%ld:%02ld", s / 60, s % 60);
}

// ---- the command line

bool video_export_wanted(int argc, char** argv) {
    for(int i = 1; i < argc; i++) {
        if(argv[i] && !strcmp(argv[i], "--export"))
            return true;
    }
    return false;
}

long video_export_parse_time(const char* text) {
    if(!text || !*text)
        return -1;
    const char* p = text;
    long minutes = 0, seconds = 0;
    int digits = 0;
    while(*p >= '0' && *p <= '9' && digits < 6) {
        seconds = seconds * 10 + (*p++ - '0');
        digits++;
    }
    if(digits == 0)
        return -1;
    if(*p == ':') {
        minutes = seconds;
        p++;
        if(!(p[0] >= '0' && p[0] <= '5' && p[1] >= '0' && p[1] <= '9'))
            return -1;
        seconds = (p[0] - '0') * 10 + (p[1] - '0');
        p += 2;
    } else if(*p >= '0' && *p <= '9') {
        return -1; // too many digits
    }
    long ms = 0;
    if(*p == '.') {
        p++;
        int places = 0;
        while(*p >= '0' && *p <= '9') {
            if(places < 3)
                ms = ms * 10 + (*p - '0');
            places++;
            p++;
        }
        if(places == 0)
            return -1;
        for(int i = places; i < 3; i++)
            ms *= 10;
    }
    if(*p)
        return -1;
    return (minutes * 60 + seconds) * 1000 + ms;
}

static bool video_export_parse_int(const char* text, long low, long high, long* out) {
    if(!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if(errno || *end || v < low || v > high)
        return false;
    *out = v;
    return true;
}

static const char* const video_camera_names[] = {"eyes", "free", "orbit", "overview"};

bool video_export_parse_args(int argc, char** argv, VideoExportOptions* out, char* reason, size_t reason_size) {
    memset(out, 0, sizeof(*out));
    out->from_ms = 0;
    out->to_ms = -1;
    out->width = VIDEO_EXPORT_WIDTH;
    out->height = VIDEO_EXPORT_HEIGHT;
    out->fps = VIDEO_EXPORT_FPS;
    out->camera = VIDEO_CAMERA_CURRENT;
    for(int i = 1; i < argc; i++) {
        const char* option = argv[i];
        bool known = !strcmp(option, "--export") || !strcmp(option, "--from") || !strcmp(option, "--to") ||
                     !strcmp(option, "--size") || !strcmp(option, "--fps") || !strcmp(option, "--camera") ||
                     !strcmp(option, "--player") || !strcmp(option, "-o");
        if(!known) {
            snprintf(reason, reason_size, "Unknown option for --export: %s", option);
            return false;
        }
        if(i + 1 >= argc || !argv[i + 1][0]) {
            snprintf(reason, reason_size, "%s needs a value", option);
            return false;
        }
        const char* value = argv[++i];
        if(!strcmp(option, "--export") || !strcmp(option, "-o") || !strcmp(option, "--player")) {
            char* field = !strcmp(option, "--export") ? out->demo : !strcmp(option, "-o") ? out->output : out->player;
            size_t size = !strcmp(option, "--player") ? sizeof(out->player) : sizeof(out->demo);
            if(strlen(value) >= size) {
                snprintf(reason, reason_size, "%s: too long", option);
                return false;
            }
            snprintf(field, size, "%s", value);
        } else if(!strcmp(option, "--from") || !strcmp(option, "--to")) {
            long ms = video_export_parse_time(value);
            if(ms < 0) {
                snprintf(reason, reason_size, "%s wants a time as m:ss (or seconds), not \"%s\"", option, value);
                return false;
            }
            (!strcmp(option, "--from") ? out->from_ms : out->to_ms) = ms;
        } else if(!strcmp(option, "--size")) {
            int w = 0, h = 0;
            char tail = 0;
            if(sscanf(value, "%dx%d%c", &w, &h, &tail) != 2 || w < VIDEO_EXPORT_SIZE_MIN || h < VIDEO_EXPORT_SIZE_MIN ||
               w > VIDEO_EXPORT_SIZE_MAX || h > VIDEO_EXPORT_SIZE_MAX || w % 2 || h % 2) {
                snprintf(reason, reason_size, "--size wants an even width and height from %i to %i, as 1280x720, not \"%s\"",
                         VIDEO_EXPORT_SIZE_MIN, VIDEO_EXPORT_SIZE_MAX, value);
                return false;
            }
            out->width = w;
            out->height = h;
        } else if(!strcmp(option, "--fps")) {
            long fps = 0;
            if(!video_export_parse_int(value, VIDEO_EXPORT_FPS_MIN, VIDEO_EXPORT_FPS_MAX, &fps)) {
                snprintf(reason, reason_size, "--fps wants a whole number from %i to %i, not \"%s\"",
                         VIDEO_EXPORT_FPS_MIN, VIDEO_EXPORT_FPS_MAX, value);
                return false;
            }
            out->fps = (int)fps;
        } else {
            out->camera = VIDEO_CAMERA_CURRENT;
            for(int c = 0; c < 4; c++) {
                if(!strcmp(value, video_camera_names[c]))
                    out->camera = c;
            }
            if(out->camera == VIDEO_CAMERA_CURRENT) {
                snprintf(reason, reason_size, "Unknown camera \"%s\": eyes, free, orbit or overview", value);
                return false;
            }
        }
    }
    if(!out->demo[0]) {
        snprintf(reason, reason_size, "--export needs a demo file");
        return false;
    }
    if(out->to_ms >= 0 && out->from_ms >= out->to_ms) {
        char from[32], to[32];
        video_export_clock_text(out->from_ms, from, sizeof(from));
        video_export_clock_text(out->to_ms, to, sizeof(to));
        snprintf(reason, reason_size, "--from %s is not before --to %s", from, to);
        return false;
    }
    return true;
}

void video_export_default_name(const char* demo_path, long from_ms, long to_ms, bool stretch_given, char* out,
                               size_t out_size) {
    const char* slash = strrchr(demo_path, '/');
    std::string name = slash ? slash + 1 : demo_path;
    if(name.size() > 5 && name.compare(name.size() - 5, 5, ".demo") == 0)
        name.resize(name.size() - 5);
    if(name.empty())
        name = "demo";
    if(name.size() > 200)
        name.resize(200);
    char stretch[64] = "";
    if(stretch_given) {
        long a = from_ms / 1000, b = (to_ms + 999) / 1000;
        snprintf(stretch, sizeof(stretch), "_%ldm%02lds-%ldm%02lds", a / 60, a % 60, b / 60, b % 60);
    }
    out[0] = 0;
    for(int n = 1; n < 1000; n++) {
        char suffix[32] = "";
        if(n > 1)
            snprintf(suffix, sizeof(suffix), "-%d", n);
        snprintf(out, out_size, "videos/%s%s%s.mp4", name.c_str(), stretch, suffix);
        if(!file_exists(out))
            return;
    }
    out[0] = 0;
}

// ---- the frames

static bool video_export_make_fbo(int w, int h, char* reason, size_t reason_size) {
    if(!GLEW_VERSION_3_0 && !GLEW_ARB_framebuffer_object) {
        snprintf(reason, reason_size, "This OpenGL cannot draw off-screen (no framebuffer objects)");
        return false;
    }
    glGenFramebuffers(1, &ex.fbo);
    glGenRenderbuffers(1, &ex.colour);
    glGenRenderbuffers(1, &ex.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, ex.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, ex.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, ex.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ex.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ex.depth);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if(status != GL_FRAMEBUFFER_COMPLETE) {
        snprintf(reason, reason_size, "Cannot draw off-screen at %i x %i (framebuffer status 0x%x)", w, h, status);
        return false;
    }
    return true;
}

static void video_export_free_fbo() {
    if(ex.fbo)
        glDeleteFramebuffers(1, &ex.fbo);
    if(ex.colour)
        glDeleteRenderbuffers(1, &ex.colour);
    if(ex.depth)
        glDeleteRenderbuffers(1, &ex.depth);
    ex.fbo = ex.colour = ex.depth = 0;
}

static int video_export_find_player(const char* name) {
    for(int pass = 0; pass < 2; pass++) {
        for(int id = 0; id < PLAYERS_MAX; id++) {
            const Player* p = &players[id];
            if(p->connected && (pass == 0 ? !strcmp(p->name, name) : !strcasecmp(p->name, name)))
                return id;
        }
    }
    return -1;
}

static bool video_export_watchable(int id) {
    return id >= 0 && players[id].connected && players[id].team != TEAM_SPECTATOR;
}

// Follows the player asked for from the frame he is in the game.
static void video_export_follow_when_there() {
    if(ex.follow_id >= 0 && video_export_watchable(ex.follow_id)) {
        hud_demo_follow(ex.follow_id);
        ex.follow_id = -1;
    }
}

// The player of the options, looked up at the stretch's start (where the
// demo stands) or, for one who joins only during it, at its end; he is
// followed from when he comes. Free flight's start is taken here too: a step
// behind his eyes at the stretch's start, looking his way, as F3 does.
static bool video_export_find_watched(const VideoExportOptions* o, char* reason, size_t reason_size) {
    int id = local_player_id;
    ex.follow_id = -1;
    if(o->player[0]) {
        id = video_export_find_player(o->player);
        if(!video_export_watchable(id)) {
            demo_play_seek(ex.to_ms);
            id = video_export_find_player(o->player);
            if(!video_export_watchable(id)) {
                char a[32], b[32];
                video_export_clock_text(ex.from_ms, a, sizeof(a));
                video_export_clock_text(ex.to_ms, b, sizeof(b));
                snprintf(reason, reason_size, "No player \"%s\" to watch in the demo from %s to %s", o->player, a, b);
                return false;
            }
        }
        ex.follow_id = id;
    }
    const Player* p = &players[id];
    const float* d = p->orientation;
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float back[3] = {0.0f, 0.0f, 0.0f};
    ex.free_rot[0] = camera_rot_x;
    ex.free_rot[1] = camera_rot_y;
    if(len > 0.0f) {
        ex.free_rot[0] = std::atan2(d[0], d[2]);
        ex.free_rot[1] = std::acos(std::fmax(-1.0f, std::fmin(1.0f, d[1] / len)));
        back[0] = 4.0f * d[0] / len;
        back[2] = 4.0f * d[2] / len;
    }
    ex.free_at[0] = p->pos[0] - back[0];
    ex.free_at[1] = p->pos[1] + player_eye_height(p) + 1.5f;
    ex.free_at[2] = p->pos[2] - back[2];
    return true;
}

// The camera of the options on the demo screen, once the demo stands where
// the frames begin (replayed records move the camera too).
static void video_export_set_camera(const VideoExportOptions* o) {
    video_export_follow_when_there();
    switch(o->camera) {
        case VIDEO_CAMERA_EYES: hud_demo_view = o->player[0] ? DEMO_VIEW_EYES : DEMO_VIEW_OWN; break;
        case VIDEO_CAMERA_ORBIT: hud_demo_view = DEMO_VIEW_ORBIT; break;
        case VIDEO_CAMERA_OVERVIEW: hud_demo_view = DEMO_VIEW_OVERVIEW; break;
        case VIDEO_CAMERA_FREE:
            hud_demo_view = DEMO_VIEW_FREE;
            camera_follow = 0;
            camera_x = ex.free_at[0];
            camera_y = ex.free_at[1];
            camera_z = ex.free_at[2];
            camera_rot_x = ex.free_rot[0];
            camera_rot_y = ex.free_rot[1];
            camera_clamp_angles();
            camera_movement_x = camera_movement_y = camera_movement_z = 0.0f;
            camera_distance = 0.0f;
            break;
        default:
            if(o->player[0] && hud_demo_view == DEMO_VIEW_OWN)
                hud_demo_view = DEMO_VIEW_EYES;
            break;
    }
}

// Meshes wait for nobody in a game; a video frame waits for all of them,
// so that what it shows never depends on how fast the workers were.
static void video_export_wait_meshed() {
    while(!chunk_all_meshed()) {
        chunk_update_all();
        if(!chunk_all_meshed())
            usleep(200);
    }
}

// Views turn smoothly towards the recorded direction; a seek applies the
// directions at once, and the first frames would show the view still
// swinging round from where the last one left it. Played up to here the
// turn is long done.
static void video_export_settle_views() {
    for(Player& p : players)
        memcpy(p.orientation_smooth, p.orientation, sizeof(p.orientation_smooth));
}

// One frame of the demo screen into the off-screen buffer, the window
// clock at now, after the demo clock moved by advance seconds of window
// time (times the speed). The buffer stays bound for the read-back.
static void video_export_draw(double now, float dt, float advance) {
    const VideoExportOptions* o = &ex.options;
    window_clock_pin((float)now);
    if(advance > 0.0f)
        demo_play_advance(advance);
    // Nothing the player holds or moves steers the video.
    memset(window_key_state, 0, sizeof(window_key_state));
    video_export_follow_when_there();
    hud_demo_frame(dt);
    video_export_wait_meshed();
    ex.saved_xres = settings.xres;
    ex.saved_yres = settings.yres;
    glBindFramebuffer(GL_FRAMEBUFFER, ex.fbo);
    glViewport(0, 0, o->width, o->height);
    settings.xres = o->width;
    settings.yres = o->height;
    hud_demo_controls_hidden = true;
    main_frame(dt);
    hud_demo_controls_hidden = false;
    // The renderer draws when it is asked for the pixels: finished here, the
    // drawing is counted as drawing and the read-back as copying.
    glFinish();
}

// The rest of the main loop's frame after drawing, and the frame's sound
// (samples of it) mixed into ex.sound.
static void video_export_draw_done(float dt, int samples) {
    settings.xres = ex.saved_xres;
    settings.yres = ex.saved_yres;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, settings.xres, settings.yres);
    main_input_frame_done();
    particle_update(dt);
    sound_update();
    ex.sound.resize((size_t)samples * VIDEO_ENCODE_AUDIO_CHANNELS);
    sound_loopback_render(ex.sound.data(), samples);
}

// Draws, reads back and queues frame ex.frame with its sound.
static bool video_export_frame(char* reason, size_t reason_size) {
    const VideoExportOptions* o = &ex.options;
    float dt = 1.0f / (float)o->fps;
    double start = video_export_clock();
    // Frame 0 shows the stretch's start itself unless frames before it
    // were played; every other frame is one step on.
    video_export_draw(ex.clock_base + (double)ex.frame / o->fps, dt, ex.frame > 0 || ex.prerolled ? dt : 0.0f);
    double drawn = video_export_clock();
    uint8_t* pixels = video_encode_frame_buffer();
    double got_buffer = video_export_clock();
    if(pixels)
        glReadPixels(0, 0, o->width, o->height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    double read = video_export_clock();
    ex.draw += drawn - start;
    ex.read_back += read - got_buffer;
    // Each frame's share of the samples, so that the sound never drifts
    // from the picture when the rate is no multiple of the fps.
    long long rate = VIDEO_ENCODE_AUDIO_RATE;
    int samples = (int)(rate * (ex.frame + 1) / o->fps - rate * ex.frame / o->fps);
    video_export_draw_done(dt, samples);
    if(!pixels || !video_encode_push(ex.sound.data(), samples, reason, reason_size)) {
        if(!pixels)
            snprintf(reason, reason_size, "The encoder stopped");
        return false;
    }
    ex.frame++;
    return true;
}

// Plays the second before the stretch as the video would, unrecorded: a
// seek leaves out what only playing makes (players fallen to where they
// stand, views turned, shots and smoke in the air, sounds still ringing).
// Ends one frame before the stretch's start.
static void video_export_preroll_seek() {
    uint32_t start = ex.from_ms > VIDEO_EXPORT_PREROLL_MS ? ex.from_ms - VIDEO_EXPORT_PREROLL_MS : 0;
    demo_play_restart();
    demo_play_seek(start);
    video_export_settle_views();
}

static void video_export_preroll() {
    const VideoExportOptions* o = &ex.options;
    uint32_t start = ex.from_ms > VIDEO_EXPORT_PREROLL_MS ? ex.from_ms - VIDEO_EXPORT_PREROLL_MS : 0;
    double speed = demo_play_speed();
    double step_ms = 1000.0 * speed / o->fps;
    long frames = (long)((double)(ex.from_ms - start) / step_ms);
    ex.prerolled = frames > 0;
    // What does not fill a frame goes first, undrawn; a hair more, so that
    // records stamped with the start itself are due on arrival.
    double rest_ms = (double)(ex.from_ms - start) - (double)frames * step_ms + 0.0005;
    demo_play_advance((float)(rest_ms / 1000.0 / speed));
    float dt = 1.0f / (float)o->fps;
    for(long j = 0; j < frames; j++) {
        video_export_draw(ex.clock_base - (double)(frames - j) / o->fps, dt, j > 0 ? dt : 0.0f);
        video_export_draw_done(dt, VIDEO_ENCODE_AUDIO_RATE / o->fps);
    }
}

// Starts an export of the open demo on the demo screen.
static bool video_export_begin(const VideoExportOptions* o, bool stretch_given, char* reason, size_t reason_size) {
    ex.options = *o;
    uint32_t total = demo_play_total_ms();
    char at[32], end[32];
    video_export_clock_text(total, end, sizeof(end));
    if(o->from_ms > (long)total) {
        video_export_clock_text(o->from_ms, at, sizeof(at));
        snprintf(reason, reason_size, "--from %s is past the end of the demo (%s)", at, end);
        return false;
    }
    if(o->to_ms > (long)total) {
        video_export_clock_text(o->to_ms, at, sizeof(at));
        snprintf(reason, reason_size, "--to %s is past the end of the demo (%s)", at, end);
        return false;
    }
    ex.from_ms = (uint32_t)o->from_ms;
    ex.to_ms = o->to_ms < 0 ? total : (uint32_t)o->to_ms;
    if(ex.to_ms <= ex.from_ms) {
        snprintf(reason, reason_size, "The stretch to export is empty");
        return false;
    }
    double speed = demo_play_speed();
    ex.frames = std::lround((double)(ex.to_ms - ex.from_ms) / 1000.0 * o->fps / speed);
    if(ex.frames < 1)
        ex.frames = 1;

    if(o->output[0]) {
        snprintf(ex.path, sizeof(ex.path), "%s", o->output);
        if(file_exists(ex.path)) {
            snprintf(reason, reason_size, "%s exists already: give another name with -o", ex.path);
            return false;
        }
    } else {
        file_dir_create("videos");
        video_export_default_name(o->demo[0] ? o->demo : "demo", ex.from_ms, ex.to_ms, stretch_given, ex.path,
                                  sizeof(ex.path));
        if(!ex.path[0]) {
            snprintf(reason, reason_size, "No free file name in videos/");
            return false;
        }
    }
    snprintf(ex.temp, sizeof(ex.temp), "%s.tmp-%d", ex.path, (int)getpid());

    if(!video_export_make_fbo(o->width, o->height, reason, reason_size)) {
        video_export_free_fbo();
        return false;
    }
    // A file size limit (a full quota) fails the write instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);
    VideoEncodeSettings es = {o->width, o->height, o->fps, true};
    if(!video_encode_open(ex.temp, &es, reason, reason_size)) {
        // Named as the player knows it, not by its temporary name.
        std::string why = reason;
        size_t at_temp = why.find(ex.temp);
        if(at_temp != std::string::npos)
            why.replace(at_temp, strlen(ex.temp), ex.path);
        snprintf(reason, reason_size, "%s", why.c_str());
        video_export_free_fbo();
        return false;
    }
    sound_loopback_open(VIDEO_ENCODE_AUDIO_RATE);

    ex.was_paused = demo_play_paused();
    demo_play_set_paused(false);
    window_clock_pin((float)ex.clock_base);
    srand(VIDEO_EXPORT_SEED);
    main_random_seed(1);
    demo_play_restart();
    demo_play_seek(ex.from_ms);
    video_export_settle_views();
    if(!video_export_find_watched(o, reason, reason_size)) {
        video_encode_abort();
        sound_loopback_close();
        video_export_free_fbo();
        window_clock_unpin();
        demo_play_set_paused(ex.was_paused);
        return false;
    }
    ex.frame = 0;
    ex.draw = ex.read_back = 0.0;
    ex.started = video_export_clock();
    video_export_preroll_seek();
    video_export_set_camera(o);
    video_export_preroll();
    ex.last_shown = ex.last_printed = 0.0;
    ex.cancel = false;
    ex.running = true;
    char from[32], to[32];
    video_export_clock_text(ex.from_ms, from, sizeof(from));
    video_export_clock_text(ex.to_ms, to, sizeof(to));
    log_info("Exporting %s to %s to %s: %ld frames at %i fps, %i x %i, speed %gx", from, to, ex.path, ex.frames,
             o->fps, o->width, o->height, speed);
    return true;
}

// Ends the export: the file complete under its name, or nothing left.
static bool video_export_end(bool complete, char* reason, size_t reason_size, VideoExportFigures* figures) {
    VideoEncodeTimes times = {};
    bool ok = false;
    if(complete) {
        ok = video_encode_finish(reason, reason_size, &times);
        if(ok) {
            // link refuses to replace a file that came meanwhile; rename would not.
            if(link(ex.temp, ex.path) != 0) {
                int error = errno;
                if(error == EEXIST) {
                    snprintf(reason, reason_size, "%s exists already", ex.path);
                    ok = false;
                } else if(!file_exists(ex.path) && rename(ex.temp, ex.path) == 0) {
                    ok = true;
                } else {
                    snprintf(reason, reason_size, "Cannot name the video %s: %s", ex.path, strerror(error));
                    ok = false;
                }
            }
            unlink(ex.temp);
        }
    } else {
        video_encode_abort();
    }
    unlink(ex.temp);
    if(figures) {
        figures->frames = ex.frame;
        figures->seconds = video_export_clock() - ex.started;
        figures->draw = ex.draw;
        figures->read_back = ex.read_back;
        figures->convert = times.convert;
        figures->encode = times.encode;
    }
    sound_loopback_close();
    video_export_free_fbo();
    window_clock_unpin();
    demo_play_resync();
    demo_play_set_paused(ex.was_paused);
    signal(SIGXFSZ, SIG_DFL);
    ex.running = false;
    return ok;
}

static void video_export_print_progress(bool last) {
    double now = video_export_clock();
    if(!last && now - ex.last_printed < 0.25)
        return;
    ex.last_printed = now;
    double elapsed = now - ex.started;
    double video_seconds = (double)ex.frame / ex.options.fps;
    double left = ex.frame > 0 ? elapsed / ex.frame * (double)(ex.frames - ex.frame) : 0.0;
    printf("\rExporting %s: frame %ld of %ld (%3.0f%%), %.2fx real time, %.0f s left   ", ex.path, ex.frame,
           ex.frames, 100.0 * (double)ex.frame / (double)ex.frames, elapsed > 0.0 ? video_seconds / elapsed : 0.0,
           left);
    if(last)
        printf("\n");
    fflush(stdout);
}

bool video_export_run(const VideoExportOptions* options, char* path_out, size_t path_size, char* reason,
                      size_t reason_size, VideoExportFigures* figures) {
    if(!demo_play_active()) {
        snprintf(reason, reason_size, "No demo is open");
        return false;
    }
    ex.interactive = false;
    ex.clock_base = VIDEO_EXPORT_CLOCK_BASE;
    bool stretch_given = options->from_ms > 0 || options->to_ms >= 0;
    if(!video_export_begin(options, stretch_given, reason, reason_size))
        return false;
    bool ok = true;
    while(ex.frame < ex.frames && ok) {
        ok = video_export_frame(reason, reason_size);
        if(ex.progress)
            video_export_print_progress(false);
    }
    if(ex.progress)
        video_export_print_progress(true);
    ok = video_export_end(ok, reason, reason_size, figures);
    if(ok && path_out)
        snprintf(path_out, path_size, "%s", ex.path);
    if(ok)
        log_info("Exported %s", ex.path);
    else
        log_error("Video export failed: %s", reason);
    return ok;
}

int video_export_main(int argc, char** argv) {
    VideoExportOptions o;
    char reason[512];
    if(!video_export_parse_args(argc, argv, &o, reason, sizeof(reason))) {
        fprintf(stderr, "grelmark: %s\n", reason);
        return 2;
    }
    file_remove_stale_temporaries(".");
    file_remove_stale_temporaries("videos");
    bindings_reset();
    config_load();
    // Nothing is fetched, opened or shown: the browser never appears.
    settings.serverlist_url[0] = settings.version_url[0] = settings.news_url[0] = 0;
    settings.show_news = 0;
    settings.fullscreen = 0;
    settings.multisamples = 0;
    settings.xres = 320;
    settings.yres = 240;
    window_hidden = true;
    window_open();
    if(glewInit() != GLEW_OK) {
        fprintf(stderr, "grelmark: Could not load extended OpenGL functions\n");
        window_close();
        return 1;
    }
    init();
    window_set_swap_interval(0);
    window_clock_pin((float)VIDEO_EXPORT_CLOCK_BASE);
    int status = 0;
    if(!demo_play_open(o.demo, reason, sizeof(reason))) {
        fprintf(stderr, "grelmark: Cannot export %s: %s\n", o.demo, reason);
        status = 1;
    } else {
        demo_play_restart();
        hud_change(&hud_demo);
        char path[1024];
        ex.progress = true;
        if(video_export_run(&o, path, sizeof(path), reason, sizeof(reason))) {
            printf("%s\n", path);
        } else {
            fprintf(stderr, "grelmark: Export failed: %s\n", reason);
            status = 1;
        }
        ex.progress = false;
        demo_play_close();
    }
    window_clock_unpin();
    // What main_shutdown does, less the news page and the network.
    ping_stop();
    sound_shutdown();
    window_close();
    fflush(stdout);
    return status;
}

// ---- the demo screen

long video_export_mark_start() {
    return ex.mark_start;
}

long video_export_mark_end() {
    return ex.mark_end;
}

void video_export_clear_marks() {
    ex.mark_start = ex.mark_end = -1;
}

void video_export_mark(uint32_t now_ms) {
    if(ex.mark_start < 0 || ex.mark_end >= 0) {
        ex.mark_start = now_ms;
        ex.mark_end = -1;
    } else if((long)now_ms >= ex.mark_start) {
        ex.mark_end = now_ms;
    } else {
        ex.mark_end = ex.mark_start;
        ex.mark_start = now_ms;
    }
}

// Marks belong to the demo they were set in.
static void video_export_marks_for_demo() {
    std::string demo = demo_play_path();
    if(demo != ex.marks_demo) {
        ex.marks_demo = demo;
        video_export_clear_marks();
    }
}

static bool video_export_busy_now() {
    return ex.requested || ex.running;
}

bool video_export_busy() {
    return video_export_busy_now();
}

static void video_export_log_marks() {
    char a[32] = "-", b[32] = "-";
    if(ex.mark_start >= 0)
        video_export_clock_text(ex.mark_start, a, sizeof(a));
    if(ex.mark_end >= 0)
        video_export_clock_text(ex.mark_end, b, sizeof(b));
    if(ex.mark_end >= 0)
        log_info("Clip marks: %s to %s (%ld to %ld ms)", a, b, ex.mark_start, ex.mark_end);
    else if(ex.mark_start >= 0)
        log_info("Clip marks: %s to - (%ld ms)", a, ex.mark_start);
    else
        log_info("Clip marks: - to -");
}

static bool video_export_key(int binding_id, int action, int key) {
    if(video_export_busy_now()) {
        if(action == GLFW_PRESS && key == GLFW_KEY_ESCAPE)
            ex.cancel = true;
        return true; // nothing else happens while a video is made
    }
    if(action != GLFW_PRESS)
        return false;
    video_export_marks_for_demo();
    if(binding_id == BINDING_CLIP_MARK) {
        video_export_mark(demo_play_time_ms());
        video_export_log_marks();
        return true;
    }
    if(key == GLFW_KEY_BACKSPACE) {
        video_export_clear_marks();
        video_export_log_marks();
        return true;
    }
    if(binding_id == BINDING_EXPORT_VIDEO) {
        ex.requested = true;
        return true;
    }
    return false;
}

static void video_export_bar(const HudDemoBar* bar, uint32_t total, float s) {
    video_export_marks_for_demo();
    // Under the demo screen's own help lines, with the keys as bound.
    char help[160], mark_key[32];
    snprintf(mark_key, sizeof(mark_key), "%s", window_key_label(window_key_to_binding(BINDING_CLIP_MARK, true)));
    snprintf(help, sizeof(help), "%s clip start/end  Backspace clear  %s export video", mark_key,
             window_key_label(window_key_to_binding(BINDING_EXPORT_VIDEO, true)));
    glColor3f(1.0f, 1.0f, 1.0f);
    font_select(0);
    font_render(300.0f * s, (float)settings.yres - 52.0f * s, 10.0f * s, help);
    if(total == 0 || ex.mark_start < 0)
        return;
    float a = bar->x + bar->w * (float)ex.mark_start / (float)total;
    float mw = std::fmax(2.0f, 2.0f * s);
    glColor3f(1.0f, 1.0f, 1.0f);
    // Both marks stand above the bar, the stretch between them joins them.
    texture_draw_empty(a - mw / 2.0f, bar->y + 6.0f * s, mw, bar->h + 12.0f * s);
    if(ex.mark_end >= 0) {
        float b = bar->x + bar->w * (float)ex.mark_end / (float)total;
        texture_draw_empty(b - mw / 2.0f, bar->y + 6.0f * s, mw, bar->h + 12.0f * s);
        texture_draw_empty(a, bar->y + 6.0f * s, b - a, mw);
    }
}

// The last frame, fitted into the window, and the progress bar under it.
static void video_export_show() {
    int w = settings.xres, h = settings.yres;
    const VideoExportOptions* o = &ex.options;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    float fit = std::fmin((float)w / (float)o->width, (float)(h - 60) / (float)o->height);
    if(fit > 0.0f) {
        int dw = (int)((float)o->width * fit), dh = (int)((float)o->height * fit);
        int dx = (w - dw) / 2, dy = 60 + (h - 60 - dh) / 2;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, ex.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, o->width, o->height, dx, dy, dx + dw, dy + dh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    glDisable(GL_DEPTH_TEST);
    matrix_select(matrix_projection);
    matrix_identity();
    matrix_ortho(0.0f, (float)w, 0.0f, (float)h, -1.0f, 1.0f);
    matrix_select(matrix_view);
    matrix_identity();
    matrix_select(matrix_model);
    matrix_identity();
    matrix_upload_p();
    matrix_upload();
    float s = (float)h / 600.0f;
    float done = ex.frames > 0 ? (float)ex.frame / (float)ex.frames : 0.0f;
    float bx = 20.0f * s, bw = (float)w - 40.0f * s, bh = 10.0f * s, by = 16.0f * s + bh;
    glColor3ub(0x40, 0x40, 0x40);
    texture_draw_empty(bx, by, bw, bh);
    glColor3ub(0xFF, 0xC8, 0x00);
    texture_draw_empty(bx, by, bw * done, bh);
    double elapsed = video_export_clock() - ex.started;
    double left = ex.frame > 0 ? elapsed / ex.frame * (double)(ex.frames - ex.frame) : 0.0;
    char left_text[32], text[1200];
    video_export_clock_text((long)(left * 1000.0), left_text, sizeof(left_text));
    snprintf(text, sizeof(text), "Exporting %s  %.0f%%  %s left  Esc cancels", ex.path, 100.0 * done, left_text);
    glColor3f(1.0f, 1.0f, 1.0f);
    font_select(0);
    font_render(bx, by + 22.0f * s, 14.0f * s, text);
}

static void video_export_finish_interactive(bool complete) {
    char reason[512] = "", line[1600];
    bool ok = video_export_end(complete, reason, sizeof(reason), nullptr);
    if(ok)
        snprintf(line, sizeof(line), "Saved video as %s", ex.path);
    else if(!complete && ex.cancel)
        snprintf(line, sizeof(line), "Video export cancelled");
    else
        snprintf(line, sizeof(line), "Video export failed: %s", reason);
    if(ok)
        log_info("%s", line);
    else
        log_warn("%s", line);
    chat_add(0, ok ? 0xFF : 0x0000FF, line);
    alert_show(line, 5.0f, ok ? 0xFF : 0x0000FF);
    ex.cancel = false;
}

void video_export_step() {
    if(ex.requested) {
        ex.requested = false;
        if(hud_active != &hud_demo || !demo_play_active())
            return;
        video_export_marks_for_demo();
        VideoExportOptions o = {};
        snprintf(o.demo, sizeof(o.demo), "%s", demo_play_path());
        o.from_ms = ex.mark_start >= 0 ? ex.mark_start : 0;
        o.to_ms = ex.mark_end >= 0 ? ex.mark_end : -1;
        o.width = VIDEO_EXPORT_WIDTH;
        o.height = VIDEO_EXPORT_HEIGHT;
        o.fps = VIDEO_EXPORT_FPS;
        o.camera = VIDEO_CAMERA_CURRENT;
        ex.interactive = true;
        ex.clock_base = window_now();
        char reason[512];
        if(!video_export_begin(&o, ex.mark_start >= 0, reason, sizeof(reason))) {
            char line[1600];
            snprintf(line, sizeof(line), "Video export failed: %s", reason);
            log_warn("%s", line);
            alert_show(line, 5.0f, 0x0000FF);
            return;
        }
        return;
    }
    if(!ex.running)
        return;
    if(ex.cancel || hud_active != &hud_demo) {
        video_export_finish_interactive(false);
        return;
    }
    char reason[512];
    if(!video_export_frame(reason, sizeof(reason))) {
        ex.cancel = false;
        video_export_end(false, reason, sizeof(reason), nullptr);
        char line[1600];
        snprintf(line, sizeof(line), "Video export failed: %s", reason);
        log_warn("%s", line);
        alert_show(line, 5.0f, 0x0000FF);
        return;
    }
    if(ex.frame >= ex.frames) {
        video_export_finish_interactive(true);
        return;
    }
    double now = video_export_clock();
    if(now - ex.last_shown >= VIDEO_EXPORT_SHOW_EVERY) {
        ex.last_shown = now;
        video_export_show();
        window_present();
    } else {
        window_wait_events(0.0f);
    }
}

// A program ended in the middle of an export leaves no partial file.
static void video_export_at_exit() {
    if(ex.running) {
        video_encode_abort();
        unlink(ex.temp);
        ex.running = false;
    }
}

void video_export_init() {
    ex.mark_start = ex.mark_end = -1;
    hud_demo_key_hook = video_export_key;
    hud_demo_busy = video_export_busy_now;
    hud_demo_bar_overlay = video_export_bar;
    file_remove_stale_temporaries("videos");
    static bool registered = false;
    if(!registered)
        atexit(video_export_at_exit);
    registered = true;
}
