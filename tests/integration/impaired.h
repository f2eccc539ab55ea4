// Sessions of the client with the loopback server through the impairment
// proxy, and what the client's trace files tell about them.
#pragma once

#include <string>
#include <vector>

#include "impair_proxy.h"
#include "server_harness.h"

// A link of round trip ms (half each way) with the loss given both ways.
ImpairDirection impaired_way(int round_trip_ms, double loss);

// How a drawn track went: frames drawn, frames in which the player moved
// back against the direction of the track by more than a threshold, the
// seconds covered and the distance made along the track.
struct TrackJumps {
    int frames = 0;
    int jumps = 0;
    double seconds = 0;
    double progress = 0;
    double worst = 0;   // largest backward step, blocks
    double fastest = 0; // largest forward speed from one frame to the next, blocks per second
};
// Reads a GRELMARK_TRACK_FILE for player id moving along the map direction
// (dir_x, dir_z), from the first line at or after from_time.
TrackJumps track_jumps(const std::string& path, int id, float dir_x, float dir_z, float threshold,
                       double from_time = 0.0);

// One watched run: the server creates player 1 and moves it along a
// straight line for seconds while the proxy applies the impairments; the client
// (snap: with GRELMARK_SNAP_PLAYERS=1) draws it and traces it. False with
// why set when the session did not come about.
struct TrackRun {
    ImpairDirection to_server;
    ImpairDirection to_client;
    bool unsequenced = false;
    bool snap = false;
    double seconds = 10.0;
    unsigned seed = 1;
};
bool impaired_track_run(const std::string& dir, const TrackRun& run, TrackJumps* out, std::string* why);
