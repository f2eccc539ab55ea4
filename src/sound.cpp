// sound.cpp -- positional and local sound effects through OpenAL
#include "sound.h"

int sound_enabled = 0;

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

static SoundSource scratch_source;

void sound_init() {}
void sound_load(Sound*, const char*, float, float) {}

SoundSource* sound_create(SoundSource* copy, int kind, Sound* s, float x, float y, float z) {
    return sound_create_moving(copy, kind, s, x, y, z, 0, 0, 0);
}

SoundSource* sound_create_moving(SoundSource*, int, Sound*, float, float, float, float, float, float) {
    scratch_source = SoundSource{0, 0, 0, -1};
    return &scratch_source;
}

void sound_update() {}
void sound_volume(float) {}
