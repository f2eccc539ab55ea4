// hud_demo.h -- the demo screen: cameras, the controls, the help line and the timeline
#pragma once

#include <cstdint>

#include <vector>

#include "demo_play.h"
#include "hud.h"

extern HudScreen hud_demo;

// How the demo is watched; the camera follows this every frame, whatever the
// recorded packets do to the camera.
enum {
    DEMO_VIEW_OVERVIEW = 0, // F1
    DEMO_VIEW_OWN = 1,      // F2: the recording player's eyes (the default)
    DEMO_VIEW_FREE = 2,     // F3: free flight; a click looks through a player's eyes
    DEMO_VIEW_ORBIT = 3,    // F4: around the followed player
    DEMO_VIEW_EYES = 4,     // through the followed player's eyes
};
extern int hud_demo_view;

// Per frame after the demo clock moved: puts the camera where the view says
// and moves the recording player's smoothed view direction on.
void hud_demo_frame(float dt);
// Next (+1) or previous (-1) player that can be watched, any team; the
// followed player stays when nobody else can.
void hud_demo_follow_step(int direction);

// Follows player id in the eyes and orbit views (nothing for a player who
// cannot be watched).
void hud_demo_follow(int id);

// Hooks of the video export. The key hook sees every key first and takes
// those it returns true for; while busy returns true the screen ignores the
// pointer. bar_overlay draws over the timeline. controls_hidden leaves out
// the help lines and the timeline (frames drawn for a video).
extern bool (*hud_demo_key_hook)(int binding_id, int action, int key);
extern bool (*hud_demo_busy)();
struct HudDemoBar;
extern void (*hud_demo_bar_overlay)(const HudDemoBar* bar, uint32_t total_ms, float scale);
extern bool hud_demo_controls_hidden;

// The timeline bar in 2-D pixels (y up, top edge at y), for drawing, clicks
// and tests.
struct HudDemoBar {
    float x, y, w, h;
};
HudDemoBar hud_demo_bar(float screen_w, float screen_h);
// Demo time under a window point (y down), or -1 when it is not on the bar.
long hud_demo_time_at(float screen_w, float screen_h, double x, double y, uint32_t total_ms);
// "m:ss" of milliseconds.
void hud_demo_clock_text(uint32_t ms, char* out, int size);

// One quad of the timeline's marks. Marks are merged per pixel column of the
// bar, and neighbouring columns of one kind into one quad, so that drawing
// them costs no more than the bar is wide however many kills a demo holds;
// the kills come first, the captures after (drawn over them).
struct HudDemoMark {
    float x, w; // left edge and width, 2-D pixels
    unsigned colour;
};
void hud_demo_merge_marks(const DemoMarker* markers, int count, uint32_t total_ms, HudDemoBar bar, float scale,
                          std::vector<HudDemoMark>* out);

// Colours of the timeline (red | green << 8 | blue << 16): the bar, its part
// already played, and the marks of kills and captures.
enum : unsigned {
    HUD_DEMO_BAR_COLOUR = 0x404040,
    HUD_DEMO_PLAYED_COLOUR = 0x00C8FF,  // amber
    HUD_DEMO_KILL_COLOUR = 0x2828FF,    // red
    HUD_DEMO_CAPTURE_COLOUR = 0xFFA050, // blue
};
