// demo_play.cpp -- playing a recorded game back through the packet handlers
#include "demo_play.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "camera.h"
#include "demo_state.h"
#include "file.h"
#include "grenade.h"
#include "hud.h"
#include "hud_demo.h"
#include "log.h"
#include "network.h"
#include "network_packets.h"
#include "particle.h"
#include "player.h"
#include "player_interp.h"
#include "sound.h"
#include "tracer.h"
#include "weapon.h"
#include "window.h"

const float demo_play_speeds[DEMO_PLAY_SPEED_COUNT] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};

double demo_play_budget = DEMO_PLAY_BUDGET;
double demo_play_seek_budget = DEMO_PLAY_SEEK_BUDGET;

// The one demo being played; lives from open to close. The file is held
// once, as read; records are read from it in order as they come due (a
// seek back starts over), so no index is kept beside it.
static struct {
    bool open;
    uint8_t* file;   // malloc'd, owned
    size_t size;     // of file
    size_t first;    // offset of the first record
    size_t end;      // offset past the last record played (before damage or a torn record)
    size_t count;    // records up to end
    uint32_t total_ms; // time of the last record
    DemoHeader header;
    std::vector<DemoMarker> markers;
    size_t next;     // records applied so far
    size_t cursor;   // offset of the next record to apply
    uint32_t cursor_previous_ms; // time of the record before the cursor
    double clock_ms; // the demo clock
    bool paused;
    int speed;       // index into demo_play_speeds
    bool finished;   // the state line was logged
    bool skipping;   // a seek is under way
    uint32_t seek_from_ms; // demo time the running seek started from
    float last_frame; // window clock of the previous demo_play_frame, < 0 before the first
    char notice[128]; // where a damaged or cut demo ends, "" for a whole one
    std::string path; // "" for a demo from memory
} play;

bool demo_play_is_demo(const char* path) {
    size_t n = strlen(path);
    if(n >= 5 && !strcmp(path + n - 5, ".demo"))
        return true;
    FILE* f = file_exists(path) ? fopen(path, "rb") : nullptr;
    if(!f)
        return false;
    char magic[sizeof(DEMO_MAGIC)];
    bool is_demo = fread(magic, 1, sizeof(magic), f) == sizeof(magic) && !memcmp(magic, DEMO_MAGIC, sizeof(magic));
    fclose(f);
    return is_demo;
}

void demo_play_close() {
    play.open = false;
    play.path.clear();
    free(play.file);
    play.file = nullptr;
    play.size = 0;
    play.first = play.end = 0;
    play.count = 0;
    play.total_ms = 0;
    play.markers.clear();
    play.markers.shrink_to_fit();
    play.next = 0;
    play.cursor = 0;
    play.cursor_previous_ms = 0;
    play.clock_ms = 0.0;
    play.finished = false;
    play.skipping = false;
}

bool demo_play_active() {
    return play.open;
}

// Kills (not the team or weapon changes the server reports as kills) and
// captures of either mode get a mark on the timeline.
static void demo_play_note_marker(const DemoRecord* r) {
    if(r->direction != DEMO_RECEIVED || r->length < 1)
        return;
    uint8_t id = r->data[0];
    if(id == PACKET_KILL) {
        PacketKill k;
        if(packet_decode(r->data + 1, (int)r->length - 1, &k) && k.kind != KILL_TEAM_CHANGE &&
           k.kind != KILL_WEAPON_CHANGE)
            play.markers.push_back({r->time_ms, DEMO_MARKER_KILL});
    } else if(id == PACKET_INTEL_SCORED || id == PACKET_TERRITORY_TAKEN) {
        play.markers.push_back({r->time_ms, DEMO_MARKER_CAPTURE});
    }
}

// Reads the file's records through once: their count, the length and the
// marks. A damaged record ends the demo there: what comes before it still
// plays, the player is told where it ends; so is he of a file cut short.
static bool demo_play_scan(char* reason, size_t reason_size) {
    size_t offset = 0;
    play.notice[0] = 0;
    if(!demo_read_header(play.file, play.size, &play.header, &offset, reason, reason_size))
        return false;
    play.first = offset;
    uint32_t previous = 0;
    while(true) {
        DemoRecord r;
        size_t at = offset;
        DemoReadResult result = demo_read_record(play.file, play.size, &offset, previous, &r);
        if(result == DEMO_READ_END)
            break;
        if(result == DEMO_READ_TORN) {
            log_warn("Demo cut short at byte %zu of %zu: playing the %zu records before it", at, play.size,
                     play.count);
            if(play.count > 0) {
                uint32_t seconds = play.total_ms / 1000;
                snprintf(play.notice, sizeof(play.notice), "The demo ends early: the file is cut short after %u:%02u",
                         seconds / 60, seconds % 60);
            }
            break;
        }
        if(result == DEMO_READ_CORRUPT) {
            log_warn("Demo damaged at byte %zu: playing the %zu records before it", at, play.count);
            if(play.count == 0) {
                snprintf(reason, reason_size, "Demo damaged: its first record is unreadable");
                return false;
            }
            snprintf(play.notice, sizeof(play.notice), "Demo damaged after %u s: the rest is missing",
                     play.total_ms / 1000);
            break;
        }
        play.count++;
        play.total_ms = r.time_ms;
        play.end = offset;
        demo_play_note_marker(&r);
        previous = r.time_ms;
    }
    if(play.count == 0) {
        snprintf(reason, reason_size, "Demo holds no recorded packets");
        return false;
    }
    return true;
}

static unsigned demos_opened;

unsigned demo_play_opened() {
    return demos_opened;
}

static bool demo_play_take(char* reason, size_t reason_size) {
    demos_opened++;
    play.markers.clear();
    play.count = 0;
    play.total_ms = 0;
    play.open = demo_play_scan(reason, reason_size);
    if(!play.open) {
        demo_play_close();
        return false;
    }
    play.paused = false;
    play.speed = DEMO_PLAY_SPEED_NORMAL;
    play.last_frame = -1.0f;
    play.next = 0;
    play.cursor = play.first;
    play.cursor_previous_ms = 0;
    play.clock_ms = 0.0;
    play.finished = false;
    play.skipping = false;
    return true;
}

bool demo_play_open_memory(const uint8_t* data, size_t size, char* reason, size_t reason_size) {
    demo_play_close();
    if(size > DEMO_PLAY_FILE_MAX) {
        snprintf(reason, reason_size, "Demo too large (over %i MiB)", DEMO_PLAY_FILE_MAX >> 20);
        return false;
    }
    play.file = (uint8_t*)malloc(size ? size : 1);
    CHECK_ALLOCATION(play.file, "demo_play_open_memory");
    if(size)
        memcpy(play.file, data, size);
    play.size = size;
    return demo_play_take(reason, reason_size);
}

bool demo_play_open(const char* path, char* reason, size_t reason_size) {
    demo_play_close();
    size_t size = 0;
    char why[128] = "";
    unsigned char* data = file_load_regular(path, DEMO_PLAY_FILE_MAX, &size, why, sizeof(why));
    if(!data) {
        if(why[0])
            snprintf(reason, reason_size, "Cannot open demo: %s", why);
        else
            snprintf(reason, reason_size, "Demo file not found");
        return false;
    }
    // Played from the buffer it was read into: a demo is in memory once.
    play.file = data;
    play.size = size;
    play.path = path;
    return demo_play_take(reason, reason_size);
}

// Everything a game leaves behind, so that a demo played again from the
// start rebuilds the same state; the map itself comes with the demo.
static void demo_play_reset_world() {
    net_map_abort();
    player_init();
    for(Player& p : players) {
        p.connected = 0;
        p.alive = 0;
    }
    memset(chat_lines, 0, sizeof(chat_lines));
    hud_alert.duration = 0.0f;
    memset(teams, 0, sizeof(teams));
    gamemode = 0;
    memset(&gamemode_data, 0, sizeof(gamemode_data));
    capture_progress.active = false;
    local_player_id = play.header.local_player == DEMO_PLAYER_UNKNOWN ? 0 : play.header.local_player;
    memset(grenades, 0, sizeof(grenades));
    particle_init();
    tracer_init();
    hud_selection_menu = 0;
}

void demo_play_restart() {
    if(!play.open)
        return;
    demo_play_reset_world();
    play.next = 0;
    play.cursor = play.first;
    play.cursor_previous_ms = 0;
    play.clock_ms = 0.0;
    play.finished = false;
    play.skipping = false;
}

// The recording player's own packets move him the way the server's packets
// move everybody else. Block changes the server answers (and the answer is
// recorded), so they are not applied twice; the grenade the client made at
// once when throwing it is made again here.
static void demo_play_apply_sent(const uint8_t* data, uint32_t length) {
    if(length < 1)
        return;
    const uint8_t* payload = data + 1;
    int n = (int)length - 1;
    Player* p = &players[local_player_id];
    switch(data[0]) {
        case PACKET_POSITION: {
            PacketPosition q;
            if(packet_decode(payload, n, &q))
                packet_point_to_map(q.x, q.y, q.z, p->pos);
            break;
        }
        case PACKET_ORIENTATION: {
            PacketOrientation q;
            if(packet_decode(payload, n, &q))
                packet_direction_to_map(q.x, q.y, q.z, p->orientation);
            break;
        }
        case PACKET_MOVE_INPUT: {
            PacketMoveInput q;
            if(packet_decode(payload, n, &q)) {
                p->input_keys = q.keys;
                p->jump = (q.keys & KEY_JUMP) ? 1 : 0;
            }
            break;
        }
        case PACKET_FIRE_INPUT: {
            PacketFireInput q;
            if(packet_decode(payload, n, &q)) {
                const uint8_t mask = BUTTON_PRIMARY | BUTTON_SECONDARY;
                p->input_buttons = (uint8_t)((p->input_buttons & ~mask) | (q.buttons & mask));
                if(q.buttons & BUTTON_PRIMARY)
                    p->primary_down_time = window_now();
                if(q.buttons & BUTTON_SECONDARY)
                    p->secondary_down_time = window_now();
            }
            break;
        }
        case PACKET_TOOL: {
            PacketTool q;
            if(packet_decode(payload, n, &q) && q.tool <= TOOL_GRENADE)
                p->held_item = q.tool;
            break;
        }
        case PACKET_BLOCK_COLOR: {
            PacketBlockColor q;
            if(packet_decode(payload, n, &q)) {
                p->block_color[0] = q.red;
                p->block_color[1] = q.green;
                p->block_color[2] = q.blue;
            }
            break;
        }
        case PACKET_RELOAD:
            p->ammo = (uint8_t)weapon_magazine(p->weapon);
            break;
        case PACKET_GRENADE:
            read_PacketGrenade(payload, n);
            break;
        default: break;
    }
}

static void demo_play_apply(const DemoRecord* e) {
    const uint8_t* data = e->data;
    if(e->direction == DEMO_SENT) {
        demo_play_apply_sent(data, e->length);
        return;
    }
    if(e->length < 1)
        return;
    uint8_t id = data[0];
    if(packet_handlers[id]) {
        // A copy of exactly the payload, as the network hands over: a handler
        // never sees the next record's bytes.
        size_t n = e->length - 1;
        std::unique_ptr<uint8_t[]> payload(new uint8_t[n ? n : 1]);
        memcpy(payload.get(), data + 1, n);
        packet_handlers[id](payload.get(), (int)n);
    } else
        log_debug("Demo: packet id %i has no handler", id);
    // The live client left the team menu by choosing; the viewer never sees it.
    hud_selection_menu = 0;
    // A game would leave a server whose map is unusable; the demo goes on
    // with the map it has, and says so.
    if(id == PACKET_STATE_DATA && net_map_failure()[0]) {
        log_error("The demo's map cannot be used: %s", net_map_failure());
        alert_show(net_map_failure(), 5.0f, 0xFF);
    }
}

// Time of the next record to apply; false when every record is applied.
static bool demo_play_next_time(uint32_t* time_ms) {
    if(play.next >= play.count)
        return false;
    *time_ms = file_u32(play.file, play.cursor + 1);
    return true;
}

// The processor time of this thread: the budget counts the work of a frame,
// not the time the system gave to others.
static double demo_play_seconds() {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Applies the records due by the demo clock, for at most budget seconds (at
// least one record; a negative budget has no limit); logs the state once all
// are. True when none that is due is left over.
static bool demo_play_apply_due(double budget) {
    double give_up = budget < 0.0 ? 0.0 : demo_play_seconds() + budget;
    bool first = true;
    uint32_t time_ms = 0;
    while(demo_play_next_time(&time_ms) && time_ms <= play.clock_ms) {
        if(!first && budget >= 0.0 && demo_play_seconds() >= give_up)
            return false;
        first = false;
        DemoRecord r;
        // The records up to play.end were read whole when the file was opened.
        if(demo_read_record(play.file, play.end, &play.cursor, play.cursor_previous_ms, &r) != DEMO_READ_RECORD) {
            play.next = play.count;
            break;
        }
        play.cursor_previous_ms = r.time_ms;
        play.next++;
        demo_play_apply(&r);
    }
    if(play.next == play.count && !play.finished) {
        play.finished = true;
        log_info("Demo state: %s", demo_state_summary().c_str());
    }
    return true;
}

// Moves the demo clock by seconds of window time times the speed, within
// the demo.
static void demo_play_clock_on(float seconds) {
    double total = (double)demo_play_total_ms();
    play.clock_ms += (double)seconds * 1000.0 * (double)demo_play_speeds[play.speed];
    if(play.clock_ms > total)
        play.clock_ms = total;
}

void demo_play_advance(float seconds) {
    if(!play.open || play.paused || seconds <= 0.0f || play.skipping)
        return;
    demo_play_clock_on(seconds);
    demo_play_apply_due(-1.0);
}

// Skipped records make no sound, and the short-lived effects they threw
// (particles, tracers, grenades) are cleared once the seek is done: a seek
// would otherwise show minutes of them at once.
static bool demo_play_seek_work(double budget) {
    int sound_was = sound_enabled;
    sound_enabled = 0;
    bool done = demo_play_apply_due(budget);
    sound_enabled = sound_was;
    if(!done)
        return false;
    // Players stand at their newest update, not somewhere on a stale track.
    player_interp_settle_all();
    play.skipping = false;
    memset(grenades, 0, sizeof(grenades));
    particle_init();
    tracer_init();
    return true;
}

void demo_play_seek_start(uint32_t target_ms) {
    if(!play.open)
        return;
    uint32_t total = demo_play_total_ms();
    if(target_ms > total)
        target_ms = total;
    // Back means from the start. While a seek is on its way the clock shows
    // its target; back is then before the last record it applied.
    uint32_t applied_ms = play.next > 0 ? play.cursor_previous_ms : 0;
    if(play.skipping ? target_ms < applied_ms : (double)target_ms < play.clock_ms)
        demo_play_restart();
    if(!play.skipping)
        play.seek_from_ms = (uint32_t)play.clock_ms;
    if(play.next == 0)
        play.seek_from_ms = 0;
    play.skipping = true;
    play.clock_ms = (double)target_ms;
}

void demo_play_seek(uint32_t target_ms) {
    if(!play.open)
        return;
    demo_play_seek_start(target_ms);
    demo_play_seek_work(-1.0);
}

float demo_play_seek_progress() {
    if(!play.open || !play.skipping)
        return -1.0f;
    uint32_t target = (uint32_t)play.clock_ms;
    uint32_t applied = play.next > 0 ? play.cursor_previous_ms : 0;
    if(target <= play.seek_from_ms || applied <= play.seek_from_ms)
        return 0.0f;
    float f = (float)(applied - play.seek_from_ms) / (float)(target - play.seek_from_ms);
    return f > 1.0f ? 1.0f : f;
}

void demo_play_step(float seconds) {
    if(!play.open)
        return;
    if(play.skipping) {
        demo_play_seek_work(demo_play_seek_budget);
        return;
    }
    if(play.paused || seconds <= 0.0f)
        return;
    demo_play_clock_on(seconds);
    // What the budget leaves over comes in the next frames; the clock waits
    // at the first record left, so the game slows down instead of jumping.
    uint32_t time_ms = 0;
    if(!demo_play_apply_due(demo_play_budget) && demo_play_next_time(&time_ms))
        play.clock_ms = (double)time_ms;
}

void demo_play_seek_by(int delta_ms) {
    double target = play.clock_ms + (double)delta_ms;
    demo_play_seek(target <= 0.0 ? 0u : (uint32_t)target);
}

void demo_play_seek_by_start(int delta_ms) {
    double target = play.clock_ms + (double)delta_ms;
    demo_play_seek_start(target <= 0.0 ? 0u : (uint32_t)target);
}

void demo_play_set_paused(bool paused) {
    play.paused = paused;
}

bool demo_play_paused() {
    return play.paused;
}

void demo_play_speed_step(int direction) {
    int s = play.speed + (direction > 0 ? 1 : direction < 0 ? -1 : 0);
    play.speed = s < 0 ? 0 : s >= DEMO_PLAY_SPEED_COUNT ? DEMO_PLAY_SPEED_COUNT - 1 : s;
}

float demo_play_speed() {
    return demo_play_speeds[play.speed];
}

uint32_t demo_play_time_ms() {
    return (uint32_t)play.clock_ms;
}

uint32_t demo_play_total_ms() {
    return play.total_ms;
}

size_t demo_play_record_count() {
    return play.count;
}

const char* demo_play_notice() {
    return play.notice;
}

size_t demo_play_records_applied() {
    return play.next;
}

bool demo_play_finished() {
    return play.finished;
}

bool demo_play_skipping() {
    return play.skipping;
}

int demo_play_marker_count() {
    return (int)play.markers.size();
}

const DemoMarker* demo_play_markers() {
    return play.markers.data();
}

// The alert of the last demo that could not be played.
static Alert failure_alert;

const char* demo_play_alert_heading() {
    bool same = hud_alert.start == failure_alert.start && !strcmp(hud_alert.text, failure_alert.text);
    return same && failure_alert.duration > 0.0f ? "Cannot play the demo" : nullptr;
}

bool demo_play_start(const char* path) {
    char reason[256];
    if(net_connected)
        net_disconnect();
    if(!demo_play_open(path, reason, sizeof(reason))) {
        log_error("Cannot play demo %s: %s", path, reason);
        hud_change(&hud_serverlist);
        alert_show(reason, 10.0f, 0xFF);
        failure_alert = hud_alert;
        return false;
    }
    log_info("Playing demo %s (%zu records, %u s, recorded from %s by %s)", path, play.count,
             demo_play_total_ms() / 1000, play.header.address, play.header.client_version);
    demo_play_restart();
    window_set_title(path);
    hud_change(&hud_demo);
    if(play.notice[0])
        alert_show(play.notice, 5.0f, 0xFF);
    return true;
}

const char* demo_play_path() {
    return play.path.c_str();
}

void demo_play_resync() {
    play.last_frame = -1.0f;
}

int demo_play_camera_viewer(int local_id) {
    return play.open ? camera_follow_id : local_id;
}

void demo_play_leave() {
    log_info("Left the demo at %u ms", demo_play_time_ms());
    demo_play_close();
    hud_change(&hud_serverlist);
}

void demo_play_frame() {
    if(!play.open)
        return;
    if(hud_active != &hud_demo) {
        // Something else took the screen (a new game): the demo is over.
        demo_play_close();
        return;
    }
    float now = window_now();
    float dt = play.last_frame < 0.0f ? 0.0f : now - play.last_frame;
    play.last_frame = now;
    demo_play_step(dt);
    hud_demo_frame(dt);
}
