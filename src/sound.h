// sound.h -- positional and local sound effects through OpenAL
#pragma once

#include <cstdint>

struct Sound {
    uint32_t buffer;    // OpenAL buffer of mono 16-bit samples
    float min_distance; // world units
    float max_distance; // world units; silent from here on
};

struct SoundSource {
    uint32_t source;
    uint8_t active;
    uint8_t local;           // 1: relative to the listener, at its origin
    int32_t stick_to_player; // follows this player's position, or -1
};

enum { SOUND_LOCAL = 1, SOUND_WORLD = 0 };

extern int sound_enabled;

extern Sound sound_footstep1, sound_footstep2, sound_footstep3, sound_footstep4;
extern Sound sound_wade1, sound_wade2, sound_wade3, sound_wade4;
extern Sound sound_jump, sound_land, sound_waterjump, sound_waterland;
extern Sound sound_explode, sound_waterexplode, sound_grenadebounce, sound_pin;
extern Sound sound_fallhurt, sound_pickup, sound_horn;
extern Sound sound_semishoot, sound_semireload, sound_smgshoot, sound_smgreload;
extern Sound sound_shotgunshoot, sound_shotgunreload, sound_cock;
extern Sound sound_hitground, sound_hitplayer, sound_build, sound_woosh, sound_whack;
extern Sound sound_death, sound_beep1, sound_beep2, sound_switch, sound_empty, sound_intro;
extern Sound sound_debris, sound_bounce, sound_impact;

void sound_init();
void sound_load(Sound* s, const char* path, float min_distance, float max_distance);
// kind SOUND_LOCAL plays at the listener, SOUND_WORLD at (x, y, z). A sound
// that is not played returns a scratch record; writing to it does nothing.
SoundSource* sound_create(SoundSource* copy, int kind, Sound* s, float x, float y, float z);
SoundSource* sound_create_moving(SoundSource* copy, int kind, Sound* s, float x, float y, float z,
                                 float vx, float vy, float vz);
// A sound at player id's position (SOUND_WORLD) or at the listener
// (SOUND_LOCAL) that follows him while it plays and stops when he leaves.
SoundSource* sound_on_player(int kind, Sound* s, int id);
void sound_update();
void sound_volume(float gain);

// Video export: the sounds move to an OpenAL loopback device that mixes
// stereo 16-bit at rate Hz only when rendered (playing sounds are dropped).
// False without the loopback extension; the game is silent then until
// sound_loopback_close, and rendering gives silence.
bool sound_loopback_open(int rate);
// Mixes the next frames samples (interleaved stereo) into out.
void sound_loopback_render(int16_t* out, int frames);
// Back to the default device.
void sound_loopback_close();

// The table record loaded from a file such as "wav/semireload.wav" (as the
// weapon table names its sounds), or nullptr for a name not in the table.
Sound* sound_from_file(const char* path);

// Mono mix-down of interleaved 16-bit frames: sample i = (left + right) / 2 of
// frame i; a single channel is copied.
void sound_mix_to_mono(const int16_t* interleaved, int channels, long frames, int16_t* mono);

// Test hooks. The game keeps its sounds for the whole run; tests close the
// device (which also finishes a wave-file backend's output) and may look at
// a channel.
void sound_shutdown();
struct SoundChannelState {
    SoundSource record;
    uint32_t buffer;     // the Sound's buffer the source plays
    float position[3];   // OpenAL units (world x 0.6)
    float velocity[3];
    float reference_distance, max_distance;
    int relative;        // 1 for a local sound
    int playing;         // AL_PLAYING
};
// False when channel i is free.
bool sound_channel_state(int i, SoundChannelState* out);
// Listener gain as OpenAL holds it; -1 without a device.
float sound_listener_gain();
