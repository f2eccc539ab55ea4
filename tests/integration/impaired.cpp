// impaired.cpp -- the client and the loopback server through the impairment proxy
#include "impaired.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness.h"

ImpairDirection impaired_way(int round_trip_ms, double loss) {
    ImpairDirection d;
    d.delay_ms = round_trip_ms / 2;
    d.loss = loss;
    return d;
}

TrackJumps track_jumps(const std::string& path, int id, float dir_x, float dir_z, float threshold,
                       double from_time) {
    TrackJumps out;
    std::ifstream in(path);
    std::string line;
    bool have = false;
    double first_time = 0, last_time = 0, first_along = 0, last_along = 0;
    while(std::getline(in, line)) {
        double t;
        int who;
        float x, y, z;
        if(sscanf(line.c_str(), "%lf %d %f %f %f", &t, &who, &x, &y, &z) != 5 || who != id || t < from_time)
            continue;
        double along = (double)x * dir_x + (double)z * dir_z;
        if(have) {
            double step = along - last_along;
            // Frames far apart (a loaded machine) say nothing of a jump forward.
            if(t - last_time > 0.004 && step / (t - last_time) > out.fastest)
                out.fastest = step / (t - last_time);
            if(step < -threshold)
                out.jumps++;
            if(-step > out.worst)
                out.worst = -step;
        } else {
            first_time = t;
            first_along = along;
            have = true;
        }
        out.frames++;
        last_time = t;
        last_along = along;
    }
    out.seconds = last_time - first_time;
    out.progress = last_along - first_along;
    return out;
}

// Walking speed of the movement physics on flat ground: velocity settles
// where the key's push equals the friction, 1/4 block per 1/32 s.
static const float TRACK_SPEED = 8.0f;

bool impaired_track_run(const std::string& dir, const TrackRun& run, TrackJumps* out, std::string* why) {
    const std::string flat = std::string(FIXTURE_MAP_DIR) + "/flat.vxl";
    // Player 1 of the other team walks along wire +y (map +z), looking
    // that way, with its forward key down as the server relays it.
    char track[160];
    snprintf(track, sizeof(track), "track 1 262.5 150.5 29.7 0 %.1f 0.1 %.1f %s\n", (double)TRACK_SPEED,
             run.seconds, run.unsequenced ? "unsequenced" : "reliable");
    std::string script = "accept 3\nmap " + flat +
                         " 4096 msb\nstate 0\n"
                         "send 12 u8:1 u8:0 u8:1 f32:262.5 f32:150.5 f32:29.7 text:Runner\n"
                         "await impaired 60\nsend 3 u8:1 u8:1\n" +
                         std::string(track) + "sleep 1\n";
    Server server;
    if(!server_start(dir, script, &server)) {
        *why = "the loopback server did not start";
        return false;
    }
    ImpairDirection clean;
    ImpairProxy* proxy = impair_proxy_start(server.port, clean, clean, run.seed);
    if(!proxy) {
        server_kill(&server);
        *why = "the proxy did not start";
        return false;
    }
    std::string track_file = dir + "/track.txt";
    std::vector<std::string> env = {"GRELMARK_TRACK_FILE=" + track_file};
    if(run.snap)
        env.push_back("GRELMARK_SNAP_PLAYERS=1");
    Client client = harness_start(dir, {"-oxa://127.0.0.1:" + std::to_string(impair_proxy_port(proxy))}, env);
    bool ok = harness_wait_log(dir, "Runner joined", 60.0);
    if(ok) {
        // The impairment starts once the game is on; the track then runs.
        impair_proxy_set(proxy, run.to_server, run.to_client);
        std::ofstream(dir + "/impaired") << "go\n";
        ok = server_wait(&server, run.seconds + 30.0);
        if(!ok)
            *why = "the track did not end: " + server_log(server);
    } else {
        *why = "the client did not load the game: " + harness_log(dir);
    }
    harness_kill(&client);
    server_kill(&server);
    impair_proxy_stop(proxy);
    if(!ok)
        return false;
    *out = track_jumps(track_file, 1, 0.0f, 1.0f, 0.05f);
    return true;
}
