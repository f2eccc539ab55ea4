// video_export.h -- a stretch of a demo drawn off-screen, frame by frame, into an MP4
//
// Each video frame moves the demo clock by exactly the speed / fps and the
// window clock (which the effects run on) by 1 / fps, whatever drawing
// takes; its sound is mixed by OpenAL for exactly that frame's samples. So
// the same demo, stretch, camera, size and fps always give the same video.
// Drawing and read-back run on the game thread, colour conversion and
// encoding on video_encode's workers.
#pragma once

#include <cstddef>
#include <cstdint>

enum { VIDEO_EXPORT_SIZE_MIN = 16, VIDEO_EXPORT_SIZE_MAX = 4096 };
enum { VIDEO_EXPORT_FPS_MIN = 1, VIDEO_EXPORT_FPS_MAX = 240 };
enum { VIDEO_EXPORT_WIDTH = 1280, VIDEO_EXPORT_HEIGHT = 720, VIDEO_EXPORT_FPS = 60 };

// Cameras of --camera; -1 keeps the demo screen's own view.
enum { VIDEO_CAMERA_CURRENT = -1, VIDEO_CAMERA_EYES = 0, VIDEO_CAMERA_FREE, VIDEO_CAMERA_ORBIT, VIDEO_CAMERA_OVERVIEW };

struct VideoExportOptions {
    char demo[1024];   // the demo file
    long from_ms;      // start of the stretch, demo time
    long to_ms;        // its end; -1 for the end of the demo
    int width, height; // pixels
    int fps;
    int camera;        // VIDEO_CAMERA_*
    char player[64];   // watched player's name, "" for the recording player
    char output[1024]; // "" for videos/<demo name>[_from-to].mp4
};

// True when the command line asks for an export (has "--export").
bool video_export_wanted(int argc, char** argv);
// Reads the export's command line (argv[0] is the program). Returns false
// with the reason for the player on anything unknown, missing or out of
// range.
bool video_export_parse_args(int argc, char** argv, VideoExportOptions* out, char* reason, size_t reason_size);
// "m:ss", "m:ss.mmm" or plain seconds to milliseconds; -1 when it is none.
long video_export_parse_time(const char* text);
// The default file for a demo path and a stretch (to_ms -1: none given):
// videos/<demo name>[_MmSS-MmSS].mp4, with -2, -3, ... before the ending
// while such a file exists. out gets "" when no free name is found.
void video_export_default_name(const char* demo_path, long from_ms, long to_ms, bool stretch_given, char* out,
                               size_t out_size);

// The whole command-line export: a hidden window, the demo, the file.
// Prints progress on one line and the file's name; returns the exit status
// (0 done, 1 failed, 2 bad arguments), with the reason on standard error.
int video_export_main(int argc, char** argv);

// Exports with the demo screen's camera and speed into path (chosen when
// ""); the frames are drawn in this call, without a window to show them
// (tests, the benchmark). Returns false with the reason; no file is left.
struct VideoExportFigures {
    long frames;
    double seconds;                     // wall clock of the whole export
    double draw, read_back, convert, encode; // seconds spent in each step
};
bool video_export_run(const VideoExportOptions* options, char* path_out, size_t path_size, char* reason,
                      size_t reason_size, VideoExportFigures* figures = nullptr);

// The demo screen's clip marks and its export: installs the hooks.
void video_export_init();
// True while an export from the demo screen runs (or was asked for): the
// main loop calls video_export_step instead of its own frame.
bool video_export_busy();
// One video frame, and now and then the progress in the window.
void video_export_step();
// The clip marks, -1 when not set.
long video_export_mark_start();
long video_export_mark_end();
// What the marks key does at demo time now_ms: the first press sets the
// start, the second the end (the two in order), a third starts over.
void video_export_mark(uint32_t now_ms);
void video_export_clear_marks();
