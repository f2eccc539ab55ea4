// demo_play.h -- playing a recorded game back through the packet handlers
//
// A demo is read whole, its records counted once, and then applied at their
// recorded times on a clock of its own: the window clock times the speed,
// stopped while paused. Received records go through packet_handlers as in a
// game; the client's own sent records move the recording player. Nothing is
// ever sent: the network stays closed while a demo plays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "demo_file.h"

// A demo larger than this is refused (a 30-minute game is a few MiB).
enum { DEMO_PLAY_FILE_MAX = 256 << 20 };
// Left/Right seek by this much.
enum { DEMO_PLAY_SEEK_STEP_MS = 10000 };
enum { DEMO_PLAY_SPEED_COUNT = 6, DEMO_PLAY_SPEED_NORMAL = 2 };
// Seconds of record handling one frame may spend while playing, and while a
// seek replays the skipped part (the frames go on being drawn, with a
// progress bar); at least one record is applied per frame either way.
static const double DEMO_PLAY_BUDGET = 0.004;
static const double DEMO_PLAY_SEEK_BUDGET = 0.020;
extern double demo_play_budget;      // DEMO_PLAY_BUDGET; tests and benchmarks set others
extern double demo_play_seek_budget; // DEMO_PLAY_SEEK_BUDGET
extern const float demo_play_speeds[DEMO_PLAY_SPEED_COUNT]; // 0.25 .. 8

enum { DEMO_MARKER_KILL = 0, DEMO_MARKER_CAPTURE = 1 };
struct DemoMarker {
    uint32_t time_ms;
    uint8_t kind; // DEMO_MARKER_*
};

// True for a path ending in ".demo" or a file that starts with the magic.
bool demo_play_is_demo(const char* path);

// Reads and checks a demo; nothing is applied yet. On failure reason holds
// the message for the player and the previous demo (if any) stays closed.
bool demo_play_open(const char* path, char* reason, size_t reason_size);
// The same from bytes in memory (copied); for tests, benchmarks and the fuzz target.
bool demo_play_open_memory(const uint8_t* data, size_t size, char* reason, size_t reason_size);
void demo_play_close();
bool demo_play_active();

// Clears the game state and starts over at time 0 (speed and pause stay).
void demo_play_restart();
// Moves the demo clock by seconds of window time times the speed, unless
// paused, and applies every record that has come due.
void demo_play_advance(float seconds);
// One frame's share, as the demo screen moves on: the clock as with
// demo_play_advance, but records only for demo_play_budget; when some are
// left over the clock waits at them. While a seek is under way, applies
// its records for demo_play_seek_budget instead.
void demo_play_step(float seconds);
// Jumps to target_ms (clamped to the demo): back means restarting and
// replaying from the start, forward applying the records on the way; both
// without drawing, sounds or short-lived effects. Returns when it is done.
void demo_play_seek(uint32_t target_ms);
void demo_play_seek_by(int delta_ms);
// The same, done by the frames' demo_play_step; the clock shows the target
// at once, demo_play_skipping stays true until the records are applied.
void demo_play_seek_start(uint32_t target_ms);
void demo_play_seek_by_start(int delta_ms);
// How far the running seek is, 0..1; -1 while none runs.
float demo_play_seek_progress();

void demo_play_set_paused(bool paused);
bool demo_play_paused();
// -1 slower, +1 faster, within demo_play_speeds.
void demo_play_speed_step(int direction);
float demo_play_speed();

uint32_t demo_play_time_ms();  // the demo clock
uint32_t demo_play_total_ms(); // time of the last record
size_t demo_play_record_count();
size_t demo_play_records_applied();
// Every record applied: the state line has been logged.
bool demo_play_finished();
// Why the demo ends before its file does (damage, a file cut short), "" for
// a whole file; shown when playback starts and beside the timeline.
const char* demo_play_notice();
// True while records are applied for a seek (no drawing, no sounds).
bool demo_play_skipping();
// Counts the demos opened: what is derived from one demo (the timeline's
// marks) is made again when it changes.
unsigned demo_play_opened();
// Kills and captures, in time order, for the timeline.
int demo_play_marker_count();
const DemoMarker* demo_play_markers();

// Starts playing path on the demo screen; a file that cannot be played
// leaves the player in the server browser with the reason, and the log.
bool demo_play_start(const char* path);
// Once per frame, before the frame is drawn: moves the demo on by the window
// clock. Does nothing while no demo plays.
void demo_play_frame();
// The heading of the browser's alert box while it shows why a demo could not
// be played; nullptr when the alert is about something else.
const char* demo_play_alert_heading();
// The player the camera watches the game as: local_id in a game; while a
// demo plays the followed player himself, so that players of any team can
// be followed (a live spectator sees only his own team).
int demo_play_camera_viewer(int local_id);
// The path the open demo was read from ("" for one from memory).
const char* demo_play_path();
// The next demo_play_frame moves the clock by nothing: after frames drawn
// on a clock of their own (a video export), the window time that passed
// must not play on.
void demo_play_resync();
// Leaves playback for the server browser.
void demo_play_leave();
