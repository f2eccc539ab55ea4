// sound.cpp -- positional and local sound effects through OpenAL
#include "sound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sndfile.h>

#include "camera.h"
#include "log.h"
#include "player.h"
#include "settings.h"

// Stays 0 until sound_init has a device and a context, so that calls made
// before start-up (the configuration's volume) never reach OpenAL.
int sound_enabled = 0;

// All zero until sound_start loads the table below; a buffer of 0 marks a record that holds no
// sound yet.
Sound sound_footstep1, sound_footstep2, sound_footstep3, sound_footstep4;
Sound sound_wade1, sound_wade2, sound_wade3, sound_wade4;
Sound sound_jump, sound_land, sound_waterjump, sound_waterland;
Sound sound_explode, sound_waterexplode, sound_grenadebounce, sound_pin;
Sound sound_fallhurt, sound_pickup, sound_horn;
Sound sound_semishoot, sound_semireload, sound_smgshoot, sound_smgreload;
Sound sound_shotgunshoot, sound_shotgunreload, sound_cock;
Sound sound_hitground, sound_hitplayer, sound_build, sound_woosh, sound_whack;
Sound sound_death, sound_beep1, sound_beep2, sound_switch, sound_empty, sound_intro;
Sound sound_debris, sound_bounce, sound_impact;

// OpenAL works in world units scaled by this factor.
static const float SOUND_SCALE = 0.6f;
// World units. With the linear distance model a sound has full gain up to here and fades to
// nothing at its max_distance.
static const float SOUND_MIN_DISTANCE = 0.1f;
// Positional sounds farther than this horizontally are not started at all.
static const float SOUND_CUTOFF_SQUARED = 128.0f * 128.0f;
// Size of both channel arrays, and so the limit on sounds playing at once.
enum { SOUND_CHANNELS = 256 };

// One sound to load. The path doubles as the key that sound_from_file looks up.
struct SoundFile {
    Sound* sound;
    const char* path;
    // World units. A value of 1024 hardly fades before the 128-block cutoff: the gain there is
    // still 1 - 127.9 / 1023.9, about 0.88.
    float max_distance;
};

// Loaded in this order by sound_init.
static const SoundFile sound_table[] = {
    {&sound_footstep1, "wav/footstep1.wav", 32.0f},
    {&sound_footstep2, "wav/footstep2.wav", 32.0f},
    {&sound_footstep3, "wav/footstep3.wav", 32.0f},
    {&sound_footstep4, "wav/footstep4.wav", 32.0f},
    {&sound_wade1, "wav/wade1.wav", 32.0f},
    {&sound_wade2, "wav/wade2.wav", 32.0f},
    {&sound_wade3, "wav/wade3.wav", 32.0f},
    {&sound_wade4, "wav/wade4.wav", 32.0f},
    {&sound_jump, "wav/jump.wav", 32.0f},
    {&sound_land, "wav/land.wav", 32.0f},
    {&sound_waterjump, "wav/waterjump.wav", 32.0f},
    {&sound_waterland, "wav/waterland.wav", 32.0f},
    {&sound_explode, "wav/explode.wav", 53.0f},
    {&sound_waterexplode, "wav/waterexplode.wav", 53.0f},
    {&sound_grenadebounce, "wav/grenadebounce.wav", 48.0f},
    {&sound_pin, "wav/pin.wav", 48.0f},
    {&sound_fallhurt, "wav/fallhurt.wav", 32.0f},
    {&sound_pickup, "wav/pickup.wav", 1024.0f},
    {&sound_horn, "wav/horn.wav", 1024.0f},
    {&sound_semishoot, "wav/semishoot.wav", 96.0f},
    {&sound_semireload, "wav/semireload.wav", 16.0f},
    {&sound_smgshoot, "wav/smgshoot.wav", 96.0f},
    {&sound_smgreload, "wav/smgreload.wav", 16.0f},
    {&sound_shotgunshoot, "wav/shotgunshoot.wav", 96.0f},
    {&sound_shotgunreload, "wav/shotgunreload.wav", 16.0f},
    {&sound_cock, "wav/cock.wav", 16.0f},
    {&sound_hitground, "wav/hitground.wav", 32.0f},
    {&sound_hitplayer, "wav/hitplayer.wav", 32.0f},
    {&sound_build, "wav/build.wav", 32.0f},
    {&sound_woosh, "wav/woosh.wav", 32.0f},
    {&sound_whack, "wav/whack.wav", 32.0f},
    {&sound_death, "wav/death.wav", 24.0f},
    {&sound_beep1, "wav/beep1.wav", 1024.0f},
    {&sound_beep2, "wav/beep2.wav", 1024.0f},
    {&sound_switch, "wav/switch.wav", 1024.0f},
    {&sound_empty, "wav/empty.wav", 1024.0f},
    {&sound_intro, "wav/intro.wav", 1024.0f},
    {&sound_debris, "wav/debris.wav", 53.0f},
    {&sound_bounce, "wav/bounce.wav", 32.0f},
    {&sound_impact, "wav/impact.wav", 53.0f},
};

// Device and context are set together by sound_start and are both null whenever sound_enabled is
// 0.
static ALCdevice* sound_device;
static ALCcontext* sound_context;
// Callers get pointers into this array. Once a channel is released, the next sound may reuse its
// record, so a kept pointer can come to mean another sound.
static SoundSource sound_sources[SOUND_CHANNELS];
// 1 marks a free channel. Before sound_start fills it the zeros read as taken, which is why
// readers test sound_enabled first.
static uint8_t sound_free[SOUND_CHANNELS];
// Handed out when nothing is played; reset on every call.
static SoundSource scratch_source;

// Gives a channel back, cutting off its sound if it still plays. The record is reset too, so an
// old stick_to_player cannot carry over.
static void sound_release(int channel) {
    SoundSource* c = &sound_sources[channel];
    if(c->source) {
        alSourceStop(c->source);
        alDeleteSources(1, &c->source);
    }
    c->source = 0;
    c->active = 0;
    c->stick_to_player = -1;
    sound_free[channel] = 1;
}

// Makes a context of device current and loads every sound into it; the
// device is closed again when that fails.
static bool sound_start(ALCdevice* device, const ALCint* attributes) {
    sound_device = device;
    if(sound_device)
        sound_context = alcCreateContext(sound_device, attributes);
    // A null device ends up here as well, because sound_context is still null on entry: start-up,
    // sound_shutdown and a failed start all leave it so.
    if(!sound_context || !alcMakeContextCurrent(sound_context)) {
        log_warn("Could not enter sound device context!");
        if(sound_context)
            alcDestroyContext(sound_context);
        if(sound_device)
            alcCloseDevice(sound_device);
        sound_context = nullptr;
        sound_device = nullptr;
        sound_enabled = 0;
        return false;
    }
    // Must come before the calls below: sound_volume and sound_load do nothing while this is 0.
    sound_enabled = 1;
    // Gain falls in a straight line between the two distances: a footstep (0.1 to 32) heard from
    // 16 blocks has 1 - 15.9 / 31.9, about 0.5.
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    sound_volume((float)settings.volume / 10.0f);
    // A file that cannot be loaded ends the program inside sound_load, so past this loop the whole
    // table is loaded.
    for(const SoundFile& f : sound_table)
        sound_load(f.sound, f.path, SOUND_MIN_DISTANCE, f.max_distance);
    for(int i = 0; i < SOUND_CHANNELS; i++) {
        sound_sources[i] = SoundSource{0, 0, 0, -1};
        sound_free[i] = 1;
    }
    return true;
}

// Opens the default device. Failure is not fatal: sound_start gets the null device, leaves
// sound_enabled at 0, and the other calls then do nothing.
void sound_init() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if(!device)
        log_warn("Could not open sound device!");
    sound_start(device, nullptr);
}

// The loopback device renders only when asked, into memory: a video's sound
// is mixed for exactly each frame's samples, however long drawing takes.
static LPALCRENDERSAMPLESSOFT sound_render_samples;
// True only while a loopback device is open; sound_loopback_render may not ask an ordinary device
// for samples.
static bool sound_on_loopback;

bool sound_loopback_open(int rate) {
    // This also deletes the table's buffers, which belong to the device being closed; sound_start
    // loads them again into the new one.
    sound_shutdown();
    sound_on_loopback = false;
    if(!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        log_warn("OpenAL has no loopback device: the video gets no sound");
        return false;
    }
    // Extension functions have to be fetched by name at run time; either may come back null, which
    // is checked below.
    auto open_loopback = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
    sound_render_samples = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
    ALCdevice* device = open_loopback ? open_loopback(nullptr) : nullptr;
    if(!device || !sound_render_samples) {
        log_warn("Could not open the OpenAL loopback device: the video gets no sound");
        return false;
    }
    // Plain stereo panning: no head-related filters, which would make the
    // mix depend on the player's OpenAL settings.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, 0};
    sound_on_loopback = sound_start(device, attributes);
    return sound_on_loopback;
}

// out needs room for two values per frame: 735 frames (1/60 s at 44100 Hz) fill 1470 values, 2940
// bytes. Without a loopback device the same span is zeroed, so the caller always gets defined
// samples.
void sound_loopback_render(int16_t* out, int frames) {
    if(sound_on_loopback && sound_enabled && frames > 0)
        sound_render_samples(sound_device, out, frames);
    else if(frames > 0)
        memset(out, 0, (size_t)frames * 2 * sizeof(int16_t));
}

// Unlike sound_loopback_open, this ends with sound_init, which loads the whole table again for the
// default device.
void sound_loopback_close() {
    sound_shutdown();
    sound_on_loopback = false;
    sound_init();
}

// The sum is taken as int because two loud samples overflow 16 bits: 30000 + 20000 = 50000, halved
// to 25000. Halving rounds toward zero, so -2 and -1 give -1. Channels after the second are
// ignored.
void sound_mix_to_mono(const int16_t* interleaved, int channels, long frames, int16_t* mono) {
    for(long i = 0; i < frames; i++) {
        const int16_t* frame = &interleaved[i * channels];
        mono[i] = channels >= 2 ? (int16_t)(((int)frame[0] + (int)frame[1]) / 2) : frame[0];
    }
}

// Without a device this returns before touching the file or the record. With one, a file that
// cannot be used ends the program.
void sound_load(Sound* s, const char* path, float min_distance, float max_distance) {
    if(!sound_enabled)
        return;
    SF_INFO info;
    // libsndfile expects the format field to be zero when a file is opened for reading.
    memset(&info, 0, sizeof(info));
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    // The buffer size handed to OpenAL is an int.
    if(!file || info.channels < 1 || info.samplerate < 1 || info.frames < 0 ||
       info.frames > INT_MAX / 2 / info.channels) {
        if(file)
            sf_close(file);
        log_fatal("Could not load sound %s", path);
        exit(1);
    }
    long frames = (long)info.frames;
    // Room for at least one frame, since malloc of 0 bytes may return null though nothing failed.
    int16_t* samples = (int16_t*)malloc((size_t)(frames > 0 ? frames : 1) * (size_t)info.channels * 2);
    CHECK_ALLOCATION(samples, "sound_load");
    // Counts frames, not single samples, and may return fewer than the header promised; everything
    // below uses the number really read.
    frames = (long)sf_readf_short(file, samples, frames);
    sf_close(file);
    int16_t* mono = samples;
    // OpenAL pans and fades only mono buffers, so a stereo file has to be mixed down to be heard
    // from a place.
    if(info.channels > 1) {
        mono = (int16_t*)malloc((size_t)(frames > 0 ? frames : 1) * 2);
        CHECK_ALLOCATION(mono, "sound_load");
        sound_mix_to_mono(samples, info.channels, frames, mono);
    }

    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // The size is in bytes, two per mono sample. OpenAL copies the data, so both arrays can be
    // freed right after.
    alBufferData(buffer, AL_FORMAT_MONO16, mono, (ALsizei)(frames * 2), info.samplerate);
    if(mono != samples)
        free(mono);
    free(samples);
    // Loading into a record again replaces its sound.
    if(s->buffer)
        alDeleteBuffers(1, &s->buffer);
    s->buffer = buffer;
    s->min_distance = min_distance;
    s->max_distance = max_distance;
}

// The match is exact, folder and letter case included. It needs no device, but a record found
// without one has no buffer.
Sound* sound_from_file(const char* path) {
    if(!path)
        return nullptr;
    for(const SoundFile& f : sound_table) {
        if(!strcmp(f.path, path))
            return f.sound;
    }
    return nullptr;
}

// Zero velocity means the source itself adds no Doppler shift.
SoundSource* sound_create(SoundSource* copy, int kind, Sound* s, float x, float y, float z) {
    return sound_create_moving(copy, kind, s, x, y, z, 0.0f, 0.0f, 0.0f);
}

SoundSource* sound_on_player(int kind, Sound* s, int id) {
    // A null sound makes sound_create return the scratch record, so the caller needs no check of
    // its own.
    if(id < 0 || id >= PLAYERS_MAX)
        return sound_create(nullptr, kind, nullptr, 0.0f, 0.0f, 0.0f);
    const Player* p = &players[id];
    SoundSource* source = sound_create(nullptr, kind, s, p->pos[0], p->pos[1], p->pos[2]);
    // Set after creation, because sound_create_moving resets it to -1. From then on sound_update
    // moves the source; if nothing was played, this lands in the scratch record.
    source->stick_to_player = id;
    return source;
}

// Takes the lowest free channel, makes a new OpenAL source for it and starts it at once. copy is
// written only when the sound is really started; on each early return it keeps its old content.
SoundSource* sound_create_moving(SoundSource* copy, int kind, Sound* s, float x, float y, float z,
                                 float vx, float vy, float vz) {
    scratch_source = SoundSource{0, 0, 0, -1};
    if(!sound_enabled || !s)
        return &scratch_source;
    bool local = kind == SOUND_LOCAL;
    if(!local) {
        // Height is left out, and the sound's own max_distance plays no part: 100 blocks in x and
        // 80 in z give 16400, over the limit of 16384.
        float dx = x - camera_x, dz = z - camera_z;
        // Written so that a position that is not a number counts as too far.
        if(!(dx * dx + dz * dz <= SOUND_CUTOFF_SQUARED))
            return &scratch_source;
    }

    int channel = -1;
    for(int i = 0; i < SOUND_CHANNELS; i++) {
        if(sound_free[i]) {
            channel = i;
            break;
        }
    }
    if(channel < 0) {
        log_warn("Could not find free sound channel!");
        channel = 0;
        // The sound on channel 0 gives way; its source would otherwise play
        // on with no channel to free it.
        sound_release(0);
    }

    // Clears any error left by earlier calls, so that the check below sees only alGenSources.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    // The channel has not been marked as taken yet, so it simply stays free.
    if(alGetError() != AL_NO_ERROR)
        return &scratch_source;

    SoundSource* c = &sound_sources[channel];
    sound_free[channel] = 0;
    c->source = source;
    c->stick_to_player = -1;
    c->active = 1;
    c->local = local ? 1 : 0;

    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, 1.0f);
    // Placed at the listener's own origin and relative to it, so the distance stays 0 and the gain
    // full wherever the camera goes.
    if(local) {
        alSourcef(source, AL_REFERENCE_DISTANCE, 0.0f);
        alSourcef(source, AL_MAX_DISTANCE, 2048.0f);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    } else {
        // Distances are scaled like the positions, which keeps the fade in world units: 32 blocks
        // become 19.2 on both sides.
        alSourcef(source, AL_REFERENCE_DISTANCE, s->min_distance * SOUND_SCALE);
        alSourcef(source, AL_MAX_DISTANCE, s->max_distance * SOUND_SCALE);
        alSource3f(source, AL_POSITION, x * SOUND_SCALE, y * SOUND_SCALE, z * SOUND_SCALE);
        alSource3f(source, AL_VELOCITY, vx * SOUND_SCALE, vy * SOUND_SCALE, vz * SOUND_SCALE);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    }
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcei(source, AL_BUFFER, (ALint)s->buffer);
    alSourcePlay(source);

    // A snapshot only: later changes by sound_update do not reach it.
    if(copy)
        *copy = *c;
    return c;
}

// Moves the listener to the camera, then goes through the taken channels. Finished sounds give
// their channel back here and not at the moment they end, so without regular calls the channels
// run out and new sounds start displacing channel 0.
void sound_update() {
    if(!sound_enabled)
        return;
    alListener3f(AL_POSITION, camera_x * SOUND_SCALE, camera_y * SOUND_SCALE, camera_z * SOUND_SCALE);
    alListener3f(AL_VELOCITY, camera_velocity[0] * SOUND_SCALE, camera_velocity[1] * SOUND_SCALE,
                 camera_velocity[2] * SOUND_SCALE);
    // Viewing direction, then the up vector. camera_rot_y is measured from straight up: 0 looks
    // along +y, while a quarter turn with camera_rot_x at 0 gives (0, 0, 1), level along +z.
    float orientation[6] = {
        std::sin(camera_rot_x) * std::sin(camera_rot_y),
        std::cos(camera_rot_y),
        std::cos(camera_rot_x) * std::sin(camera_rot_y),
        0.0f,
        1.0f,
        0.0f,
    };
    alListenerfv(AL_ORIENTATION, orientation);

    for(int i = 0; i < SOUND_CHANNELS; i++) {
        if(sound_free[i])
            continue;
        SoundSource* c = &sound_sources[i];
        // Preset so that a source whose state cannot be read counts as finished and is released.
        ALint state = AL_STOPPED;
        alGetSourcei(c->source, AL_SOURCE_STATE, &state);
        if(state != AL_PLAYING && state != AL_PAUSED) {
            sound_release(i);
            continue;
        }
        if(c->stick_to_player < 0)
            continue;
        // An id outside the table names no one, like a player who left.
        if(c->stick_to_player >= PLAYERS_MAX || !players[c->stick_to_player].connected) {
            sound_release(i);
            continue;
        }
        // A local sound stays at the listener, but the check above still ends it when its player
        // leaves.
        if(!c->local) {
            const Player* p = &players[c->stick_to_player];
            alSource3f(c->source, AL_POSITION, p->pos[0] * SOUND_SCALE, p->pos[1] * SOUND_SCALE,
                       p->pos[2] * SOUND_SCALE);
            alSource3f(c->source, AL_VELOCITY, p->velocity[0] * SOUND_SCALE,
                       p->velocity[1] * SOUND_SCALE, p->velocity[2] * SOUND_SCALE);
        }
    }
}

// A gain given while there is no device is dropped; sound_start applies settings.volume when one
// opens.
void sound_volume(float gain) {
    if(sound_enabled)
        alListenerf(AL_GAIN, gain);
}

void sound_shutdown() {
    if(!sound_enabled)
        return;
    // Sources go first, because OpenAL refuses to delete a buffer that a source still uses.
    for(int i = 0; i < SOUND_CHANNELS; i++) {
        if(!sound_free[i])
            sound_release(i);
    }
    for(const SoundFile& f : sound_table) {
        if(f.sound->buffer)
            alDeleteBuffers(1, &f.sound->buffer);
        // Otherwise the next sound_load would delete this old number, which in a new context may
        // already belong to another sound.
        f.sound->buffer = 0;
    }
    // A context must not be current when it is destroyed, and a device can be closed only after
    // its contexts are gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(sound_context);
    alcCloseDevice(sound_device);
    sound_context = nullptr;
    sound_device = nullptr;
    sound_enabled = 0;
}

// Apart from the record, the values are read back from OpenAL, so they show what it really holds,
// in its scaled units.
bool sound_channel_state(int i, SoundChannelState* out) {
    if(i < 0 || i >= SOUND_CHANNELS || !sound_enabled || sound_free[i])
        return false;
    memset(out, 0, sizeof(*out));
    out->record = sound_sources[i];
    ALuint source = sound_sources[i].source;
    ALint value = 0;
    alGetSourcei(source, AL_BUFFER, &value);
    out->buffer = (uint32_t)value;
    alGetSource3f(source, AL_POSITION, &out->position[0], &out->position[1], &out->position[2]);
    alGetSource3f(source, AL_VELOCITY, &out->velocity[0], &out->velocity[1], &out->velocity[2]);
    alGetSourcef(source, AL_REFERENCE_DISTANCE, &out->reference_distance);
    alGetSourcef(source, AL_MAX_DISTANCE, &out->max_distance);
    alGetSourcei(source, AL_SOURCE_RELATIVE, &value);
    out->relative = value == AL_TRUE;
    alGetSourcei(source, AL_SOURCE_STATE, &value);
    out->playing = value == AL_PLAYING;
    return true;
}

float sound_listener_gain() {
    if(!sound_enabled)
        return -1.0f;
    // Stays -1 if OpenAL cannot answer.
    float gain = -1.0f;
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}
