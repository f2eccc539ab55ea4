// player_interp.cpp -- other players' positions from the server's updates, a short delay behind, blended
#include "player_interp.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct InterpSample {
    float time;   // window clock of the arrival
    float pos[3]; // map coordinates
};

// One track per player slot; cleared when the slot is reset.
struct InterpTrack {
    InterpSample samples[PLAYER_INTERP_SAMPLES]; // oldest first
    int count;
    bool following;   // the last frame placed the player on the track
    float offset[3];  // shown position less the track's when the blend began
    float blend_start; // window clock
    float far_since;   // window clock since the track is too far to blend into, 0 when it is not
    float shown[3];    // where the last frame placed the player
};

static InterpTrack tracks[PLAYERS_MAX];
static int interp_enabled = -1; // -1 until the environment was read

bool player_interp_enabled() {
    if(interp_enabled < 0) {
        const char* snap = getenv("GRELMARK_SNAP_PLAYERS");
        interp_enabled = !(snap && snap[0] && strcmp(snap, "0") != 0);
    }
    return interp_enabled != 0;
}

void player_interp_set_enabled(bool enabled) {
    interp_enabled = enabled ? 1 : 0;
}

bool player_interp_push(int id, const float pos[3], float now, float spacing) {
    if(id < 0 || id >= PLAYERS_MAX)
        return false;
    InterpTrack* t = &tracks[id];
    InterpSample* newest = t->count ? &t->samples[t->count - 1] : nullptr;
    // A clock that went back (a new demo) starts the track again; points
    // of a burst may lie a little ahead of the clock.
    if(newest && now + 1.0f < newest->time) {
        t->count = 0;
        newest = nullptr;
    }
    if(t->count == PLAYER_INTERP_SAMPLES) {
        memmove(&t->samples[0], &t->samples[1], sizeof(InterpSample) * (PLAYER_INTERP_SAMPLES - 1));
        t->count--;
    }
    InterpSample* s = &t->samples[t->count++];
    s->time = now;
    memcpy(s->pos, pos, sizeof(s->pos));
    // Updates held up on the way and delivered together left the server an
    // interval apart, the last one freshest: the ones before it go back in
    // time, where they were.
    for(int j = t->count - 2; j >= 0; j--) {
        float latest = t->samples[j + 1].time - spacing;
        if(t->samples[j].time <= latest)
            break;
        t->samples[j].time = latest;
    }
    return t->count == 1;
}

// The shown delay and the clock it was last moved at; -1 until the first frame.
static float shown_delay = -1.0f;
static float shown_delay_time;

float player_interp_delay(float target, float now) {
    if(shown_delay < 0.0f || now < shown_delay_time) {
        shown_delay = target;
    } else {
        float room = (now - shown_delay_time) * PLAYER_INTERP_DELAY_RATE;
        float change = target - shown_delay;
        shown_delay += change > room ? room : change < -room ? -room : change;
    }
    shown_delay_time = now;
    return shown_delay;
}

void player_interp_apply(Player* p, int id, float now, float delay) {
    if(id < 0 || id >= PLAYERS_MAX || !player_interp_enabled())
        return;
    InterpTrack* t = &tracks[id];
    if(t->count == 0)
        return;
    const InterpSample* s = t->samples;
    int n = t->count;
    float at = now - delay;
    if(at >= s[n - 1].time) {
        // The newest update is older than the moment shown: the prediction
        // goes on from where the player is.
        t->following = false;
        return;
    }
    float target[3];
    float direction[3] = {0.0f, 0.0f, 0.0f}; // of the track's motion at the moment shown
    if(at <= s[0].time) {
        memcpy(target, s[0].pos, sizeof(target));
    } else {
        int i = 0;
        while(i + 2 < n && s[i + 1].time <= at)
            i++;
        float span = s[i + 1].time - s[i].time;
        float f = span > 0.0f ? (at - s[i].time) / span : 1.0f;
        for(int k = 0; k < 3; k++) {
            direction[k] = s[i + 1].pos[k] - s[i].pos[k];
            target[k] = s[i].pos[k] + direction[k] * f;
        }
    }
    if(!t->following) {
        // Back on the track: what lies between it and where the prediction
        // took the player fades instead of jumping.
        float d2 = 0.0f, ahead = 0.0f;
        for(int k = 0; k < 3; k++) {
            t->offset[k] = p->pos[k] - target[k];
            d2 += t->offset[k] * t->offset[k];
            ahead += t->offset[k] * direction[k];
        }
        // A track far ahead of a slow prediction is caught up with by the
        // blend; one far behind (old updates after a stall) or very far away
        // waits for newer ones, and is the server's correction if it stays.
        const float far = PLAYER_INTERP_SNAP_DISTANCE * PLAYER_INTERP_SNAP_DISTANCE;
        if(!(d2 < 16.0f * far) || (!(d2 < far) && ahead > 0.0f)) {
            if(t->far_since == 0.0f)
                t->far_since = now;
            if(now - t->far_since < PLAYER_INTERP_FAR_WAIT)
                return;
            memset(t->offset, 0, sizeof(t->offset));
        }
        t->far_since = 0.0f;
        t->blend_start = now;
        t->following = true;
        for(int k = 0; k < 3; k++)
            t->shown[k] = target[k] + t->offset[k];
    }
    float fade = 1.0f - (now - t->blend_start) / PLAYER_INTERP_BLEND;
    fade = fade < 0.0f ? 0.0f : fade > 1.0f ? 1.0f : fade;
    float shown[3], along = 0.0f, length2 = 0.0f;
    for(int k = 0; k < 3; k++) {
        shown[k] = target[k] + t->offset[k] * fade;
        along += (shown[k] - t->shown[k]) * direction[k];
        length2 += direction[k] * direction[k];
    }
    // Where the prediction got ahead of the track, the player waits for
    // it rather than stepping back against the way it moves.
    if(along < 0.0f && length2 > 1e-6f)
        for(int k = 0; k < 3; k++)
            shown[k] -= direction[k] * along / length2;
    // The track holds him up: the prediction's fall must not build up
    // between frames and end in a landing (a thud) on every few frames.
    if(shown[1] > p->pos[1] && p->velocity[1] < 0.0f)
        p->velocity[1] = 0.0f;
    for(int k = 0; k < 3; k++) {
        float shift = shown[k] - p->pos[k];
        p->pos[k] += shift;
        p->eye[k] += shift;
    }
    memcpy(t->shown, shown, sizeof(t->shown));
}

void player_interp_settle_all() {
    for(int id = 0; id < PLAYERS_MAX; id++) {
        InterpTrack* t = &tracks[id];
        Player* p = &players[id];
        if(t->count && p->connected && p->alive) {
            const float* newest = t->samples[t->count - 1].pos;
            for(int k = 0; k < 3; k++) {
                p->eye[k] += newest[k] - p->pos[k];
                p->pos[k] = newest[k];
            }
        }
    }
    player_interp_reset_all();
}

void player_interp_reset(int id) {
    if(id >= 0 && id < PLAYERS_MAX)
        memset(&tracks[id], 0, sizeof(tracks[id]));
}

void player_interp_reset_all() {
    memset(tracks, 0, sizeof(tracks));
    shown_delay = -1.0f;
}

void player_interp_trace(const Player* p, int id, float now) {
    static FILE* file = nullptr;
    static bool checked = false;
    if(!checked) {
        checked = true;
        const char* path = getenv("GRELMARK_TRACK_FILE");
        if(path && path[0])
            file = fopen(path, "w");
    }
    if(!file)
        return;
    bool predicted = id >= 0 && id < PLAYERS_MAX && !tracks[id].following;
    fprintf(file, "%.4f %i %.4f %.4f %.4f %i\n", (double)now, id, (double)p->pos[0], (double)p->pos[1],
            (double)p->pos[2], predicted ? 1 : 0);
    fflush(file); // read while the client runs, and after it was killed
}
