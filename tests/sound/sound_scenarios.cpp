// sound_scenarios SCENARIO RUN_DIR: plays one sound scenario through the real
// sound module and reports what happened as "key=value" lines on stdout.
//
// OpenAL reads its configuration once per process, so each scenario runs in a
// process of its own; the test that starts it chooses the backend (a wave file
// for scenarios whose output is checked) through ALSOFT_CONF and ALSOFT_DRIVERS.
// The working directory receives the generated input files; the sound table is
// loaded from RUN_DIR. Closing the device at the end finishes the wave file.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sndfile.h>

#include "camera.h"
#include "main.h"
#include "player.h"
#include "sound.h"

namespace {

const int RATE = 44100;

// A 440 Hz tone of the given length at half scale; both channels equal when
// stereo.
bool write_tone(const char* path, float seconds, int channels) {
    SF_INFO info = {};
    info.samplerate = RATE;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path, SFM_WRITE, &info);
    if(!f)
        return false;
    int frames = (int)(seconds * RATE);
    std::vector<short> data((size_t)frames * channels);
    for(int i = 0; i < frames; i++) {
        short v = (short)(16384.0 * std::sin(2.0 * M_PI * 440.0 * i / RATE));
        for(int c = 0; c < channels; c++)
            data[(size_t)i * channels + c] = v;
    }
    sf_writef_short(f, data.data(), frames);
    sf_close(f);
    return true;
}

// Keeps the frame loop going (listener and channel update) for a while.
void run_frames(float seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<float>(seconds);
    while(std::chrono::steady_clock::now() < end) {
        sound_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void report(const char* key, double value) {
    printf("%s=%g\n", key, value);
}

bool start(const char* run_dir) {
    char here[4096];
    if(!getcwd(here, sizeof(here)) || chdir(run_dir) != 0)
        return false;
    sound_init();
    bool back = chdir(here) == 0;
    report("enabled", sound_enabled);
    return back;
}

void place_camera() {
    camera_x = 256.0f;
    camera_y = 40.0f;
    camera_z = 256.0f;
    camera_rot_x = 0.0f;
    camera_rot_y = 1.5707964f; // level, looking along +z
    camera_velocity[0] = camera_velocity[1] = camera_velocity[2] = 0.0f;
}

// A shot at the listener: the whole sound, unpanned, whichever way the camera turns.
int scenario_local() {
    Sound shot = {};
    sound_load(&shot, "tone.wav", 0.1f, 96.0f);
    SoundSource* s = sound_create(nullptr, SOUND_LOCAL, &shot, 0.0f, 0.0f, 0.0f);
    report("active", s->active);
    run_frames(0.1f);
    camera_rot_x = 2.0f;
    run_frames(0.35f);
    return 0;
}

int scenario_stereo() {
    Sound stereo = {};
    sound_load(&stereo, "stereo.wav", 0.1f, 96.0f);
    SoundSource* s = sound_create(nullptr, SOUND_LOCAL, &stereo, 0.0f, 0.0f, 0.0f);
    report("active", s->active);
    run_frames(0.45f);
    return 0;
}

// 130 blocks away nothing starts; 100 blocks away with a maximum of 96 the
// shot starts and is silent; 10 blocks away (0.3 s later) it is heard.
int scenario_distance() {
    Sound shot = {};
    sound_load(&shot, "tone.wav", 0.1f, 96.0f);
    SoundSource* far = sound_create(nullptr, SOUND_WORLD, &shot, camera_x + 130.0f, camera_y, camera_z);
    report("far_active", far->active);
    SoundSource* mid = sound_create(nullptr, SOUND_WORLD, &shot, camera_x, camera_y, camera_z + 100.0f);
    report("mid_active", mid->active);
    run_frames(0.3f);
    SoundSource* near = sound_create(nullptr, SOUND_WORLD, &shot, camera_x + 6.0f, camera_y, camera_z + 8.0f);
    report("near_active", near->active);
    run_frames(0.35f);
    return 0;
}

// Volume 0 mutes a started sound; after volume 1 the next one is heard.
int scenario_volume() {
    Sound shot = {};
    sound_load(&shot, "tone.wav", 0.1f, 96.0f);
    sound_volume(0.0f);
    report("gain_muted", sound_listener_gain());
    SoundSource* muted = sound_create(nullptr, SOUND_LOCAL, &shot, 0.0f, 0.0f, 0.0f);
    report("muted_active", muted->active);
    run_frames(0.3f);
    sound_volume(1.0f);
    SoundSource* heard = sound_create(nullptr, SOUND_LOCAL, &shot, 0.0f, 0.0f, 0.0f);
    report("heard_active", heard->active);
    run_frames(0.35f);
    return 0;
}

// A long step attached to player 5: 0.2 s on one side of the listener, 0.2 s
// on the other, then he disconnects and it stops.
int scenario_follow() {
    Sound step = {};
    sound_load(&step, "long.wav", 0.1f, 32.0f);
    Player* p = &players[5];
    player_reset(p);
    p->connected = 1;
    p->alive = 1;
    p->pos[0] = camera_x + 4.0f;
    p->pos[1] = camera_y;
    p->pos[2] = camera_z;
    SoundSource* s = sound_create(nullptr, SOUND_WORLD, &step, p->pos[0], p->pos[1], p->pos[2]);
    s->stick_to_player = 5;
    report("active", s->active);
    run_frames(0.2f);
    p->pos[0] = camera_x - 4.0f;
    run_frames(0.2f);
    p->connected = 0;
    sound_update();
    report("active_after_disconnect", s->active);
    run_frames(0.3f);
    return 0;
}

// 257 sounds in one frame: the last one warns and takes channel 0; once the
// sounds are over, the update frees every channel.
int scenario_channels() {
    Sound click = {};
    sound_load(&click, "short.wav", 0.1f, 96.0f);
    SoundSource* first = sound_create(nullptr, SOUND_LOCAL, &click, 0.0f, 0.0f, 0.0f);
    int started = first->active;
    for(int i = 1; i < 256; i++)
        started += sound_create(nullptr, SOUND_LOCAL, &click, 0.0f, 0.0f, 0.0f)->active;
    report("started", started);
    fflush(stdout);
    SoundSource copy = {};
    SoundSource* extra = sound_create(&copy, SOUND_LOCAL, &click, 0.0f, 0.0f, 0.0f);
    fflush(stderr);
    report("extra_is_channel0", extra == first);
    report("extra_active", extra->active);
    report("copy_matches", copy.source == extra->source && copy.active == 1);
    SoundChannelState state;
    int busy = 0;
    for(int i = 0; i < 256; i++)
        busy += sound_channel_state(i, &state);
    report("busy", busy);
    run_frames(0.3f);
    busy = 0;
    for(int i = 0; i < 256; i++)
        busy += sound_channel_state(i, &state);
    report("busy_after", busy);
    SoundSource* again = sound_create(nullptr, SOUND_LOCAL, &click, 0.0f, 0.0f, 0.0f);
    report("again_is_channel0", again == first);
    return 0;
}

// Without a device every call is a no-op and returns the scratch record.
int scenario_nodevice() {
    Sound s = {};
    sound_load(&s, "missing.wav", 0.1f, 32.0f); // not even opened
    report("buffer", s.buffer);
    SoundSource* a = sound_create(nullptr, SOUND_LOCAL, &sound_semishoot, 0.0f, 0.0f, 0.0f);
    a->stick_to_player = 3;
    SoundSource copy = {1, 1, 1, 7};
    SoundSource* b = sound_create_moving(&copy, SOUND_WORLD, &sound_explode, camera_x, camera_y, camera_z,
                                         1.0f, 0.0f, 0.0f);
    report("active", a->active + b->active);
    report("stick_reset", b->stick_to_player);
    report("copy_untouched", copy.source == 1 && copy.stick_to_player == 7);
    sound_update();
    sound_volume(0.5f);
    report("gain", sound_listener_gain());
    report("table_buffer", sound_semishoot.buffer);
    return 0;
}

// A sound file that cannot be read ends the program.
int scenario_missing() {
    Sound s = {};
    sound_load(&s, "missing.wav", 0.1f, 32.0f);
    report("survived", 1);
    return 0;
}

// The table: every sound loaded with its distances.
int scenario_table() {
    const char* names[] = {
        "footstep1", "footstep2", "footstep3", "footstep4", "wade1", "wade2", "wade3", "wade4",
        "jump", "land", "waterjump", "waterland", "explode", "waterexplode", "grenadebounce", "pin",
        "fallhurt", "pickup", "horn", "semishoot", "semireload", "smgshoot", "smgreload",
        "shotgunshoot", "shotgunreload", "cock", "hitground", "hitplayer", "build", "woosh", "whack",
        "death", "beep1", "beep2", "switch", "empty", "intro", "debris", "bounce", "impact",
    };
    for(const char* name : names) {
        std::string path = std::string("wav/") + name + ".wav";
        Sound* s = sound_from_file(path.c_str());
        if(!s) {
            printf("%s=none\n", name);
            continue;
        }
        printf("%s=%u %g %g\n", name, (unsigned)s->buffer, s->min_distance, s->max_distance);
    }
    report("gain", sound_listener_gain());
    return 0;
}

struct Scenario {
    const char* name;
    int (*run)();
};

const Scenario scenarios[] = {
    {"local", scenario_local},       {"stereo", scenario_stereo},   {"distance", scenario_distance},
    {"volume", scenario_volume},     {"follow", scenario_follow},   {"channels", scenario_channels},
    {"nodevice", scenario_nodevice}, {"missing", scenario_missing}, {"table", scenario_table},
};

} // namespace

int main(int argc, char** argv) {
    if(argc != 3) {
        fprintf(stderr, "usage: sound_scenarios SCENARIO RUN_DIR\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    settings_defaults(&settings);
    if(!write_tone("tone.wav", 0.25f, 1) || !write_tone("stereo.wav", 0.25f, 2) ||
       !write_tone("long.wav", 0.8f, 1) || !write_tone("short.wav", 0.05f, 1)) {
        fprintf(stderr, "cannot write the input files\n");
        return 2;
    }
    player_init();
    place_camera();
    for(const Scenario& s : scenarios) {
        if(strcmp(s.name, argv[1]) != 0)
            continue;
        if(!start(argv[2]))
            return 2;
        int status = s.run();
        sound_shutdown();
        return status;
    }
    fprintf(stderr, "unknown scenario %s\n", argv[1]);
    return 2;
}
