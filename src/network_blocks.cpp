// network_blocks.cpp -- pending block actions: spacing, echo and give-back
#include "network_blocks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "map.h"
#include "network.h"
#include "network_packets.h"
#include "weapon.h"
#include "window.h"

enum { ACTION_FREE, ACTION_QUEUED, ACTION_SENT, ACTION_GIVEN_BACK };
enum { KIND_CHANGE, KIND_RUN };

struct NetBlockAction {
    uint8_t state;  // ACTION_*
    uint8_t kind;   // KIND_*
    uint8_t action; // BLOCK_ACTION_* of a change
    int from[3];    // map coordinates; the block of a change, a run's start
    int to[3];      // a run's end
    int asked;      // change of local_blocks the action asked for
    int applied;    // what it did, within 0..NET_BLOCKS_CARRIED_MAX
    uint32_t order; // queue order
    float time;     // window clock: when it left, or when it was given back
};

// Cleared at every new map and spawn.
static struct {
    NetBlockAction actions[NET_BLOCK_ACTIONS_MAX];
    uint32_t next_order;
    float last_send; // window clock of the last action that left
    bool sent_any;
} blocks;

// Changes the counter within its range; returns the change made.
static int net_blocks_apply(int change) {
    int before = local_blocks;
    int after = before + change;
    after = after < 0 ? 0 : after > NET_BLOCKS_CARRIED_MAX ? NET_BLOCKS_CARRIED_MAX : after;
    local_blocks = (uint8_t)after;
    return after - before;
}

static bool net_blocks_same(const NetBlockAction* a, int kind, int action, const int from[3], const int to[3]) {
    if(a->kind != kind || memcmp(a->from, from, sizeof(a->from)) != 0)
        return false;
    return kind == KIND_CHANGE ? a->action == action : memcmp(a->to, to, sizeof(a->to)) == 0;
}

static NetBlockAction* net_blocks_find(int kind, int action, const int from[3], const int to[3], bool given_back) {
    for(NetBlockAction& a : blocks.actions) {
        bool wanted = given_back ? a.state == ACTION_GIVEN_BACK
                                 : (a.state == ACTION_QUEUED || a.state == ACTION_SENT);
        if(wanted && net_blocks_same(&a, kind, action, from, to))
            return &a;
    }
    return nullptr;
}

static void net_blocks_send(NetBlockAction* a, float now) {
    if(a->kind == KIND_CHANGE)
        net_send_block_action(a->action, a->from[0], a->from[1], a->from[2]);
    else
        net_send_block_run(a->from[0], a->from[1], a->from[2], a->to[0], a->to[1], a->to[2]);
    a->state = ACTION_SENT;
    a->time = now;
    blocks.last_send = now;
    blocks.sent_any = true;
}

static bool net_blocks_may_send(float now) {
    // A clock that went back (a test's pinned clock) does not hold the queue.
    return !blocks.sent_any || now - blocks.last_send >= NET_BLOCK_SPACING || now < blocks.last_send;
}

static NetBlockAction* net_blocks_next_queued() {
    NetBlockAction* next = nullptr;
    for(NetBlockAction& a : blocks.actions)
        if(a.state == ACTION_QUEUED && (!next || a.order < next->order))
            next = &a;
    return next;
}

// A free record, else the one given back longest ago; null when every one
// is still pending.
static NetBlockAction* net_blocks_slot() {
    NetBlockAction* oldest = nullptr;
    for(NetBlockAction& a : blocks.actions) {
        if(a.state == ACTION_FREE)
            return &a;
        if(a.state == ACTION_GIVEN_BACK && (!oldest || a.time < oldest->time))
            oldest = &a;
    }
    return oldest;
}

static bool net_blocks_queue(int kind, int action, const int from[3], const int to[3], int change) {
    if(net_blocks_find(kind, action, from, to, false))
        return false;
    NetBlockAction* a = net_blocks_slot();
    if(!a)
        return false;
    // A given-back record of the same request stays: the server may have done
    // both, and each of its echoes must find a record to settle or take again.
    memset(a, 0, sizeof(*a));
    a->state = ACTION_QUEUED;
    a->kind = (uint8_t)kind;
    a->action = (uint8_t)action;
    memcpy(a->from, from, sizeof(a->from));
    memcpy(a->to, to, sizeof(a->to));
    a->asked = change;
    a->applied = net_blocks_apply(change);
    a->order = blocks.next_order++;
    float now = window_now();
    if(net_blocks_may_send(now) && net_blocks_next_queued() == a)
        net_blocks_send(a, now);
    return true;
}

bool net_block_request(int action, int x, int y, int z, int change) {
    const int from[3] = {x, y, z}, to[3] = {0, 0, 0};
    return net_blocks_queue(KIND_CHANGE, action, from, to, change);
}

bool net_block_run_request(int x1, int y1, int z1, int x2, int y2, int z2, int change) {
    const int from[3] = {x1, y1, z1}, to[3] = {x2, y2, z2};
    return net_blocks_queue(KIND_RUN, 0, from, to, change);
}

static const char* net_blocks_name(const NetBlockAction* a) {
    static const char* const names[] = {"Build", "Destroy", "Dig", "Grenade"};
    return a->kind == KIND_RUN ? "Block line" : a->action < 4 ? names[a->action] : "Block action";
}

// With GRELMARK_BLOCKS_FILE set, every value the counter takes is written
// there as "time count": what the tests compare with the server's count.
static void net_blocks_trace(float now) {
    static FILE* file = nullptr;
    static bool checked = false;
    static int traced = -1;
    if(!checked) {
        checked = true;
        const char* path = getenv("GRELMARK_BLOCKS_FILE");
        if(path && path[0])
            file = fopen(path, "w");
    }
    if(!file || traced == local_blocks)
        return;
    traced = local_blocks;
    fprintf(file, "%.4f %i\n", (double)now, traced);
    fflush(file);
}

void net_blocks_update(float now, int round_trip_ms) {
    NetBlockAction* next = net_blocks_next_queued();
    if(next && net_blocks_may_send(now))
        net_blocks_send(next, now);
    float limit = 2.0f * (float)round_trip_ms / 1000.0f + NET_BLOCK_GRACE;
    for(NetBlockAction& a : blocks.actions) {
        if(a.state == ACTION_SENT && now - a.time > limit) {
            net_blocks_apply(-a.applied);
            a.state = ACTION_GIVEN_BACK;
            log_info("%s at %i %i %i given back: no answer from the server in %.1f s (%i blocks)",
                     net_blocks_name(&a), a.from[0], a.from[1], a.from[2], (double)(now - a.time), local_blocks);
            a.time = now;
        } else if(a.state == ACTION_GIVEN_BACK && now - a.time > NET_BLOCK_LATE_WINDOW) {
            a.state = ACTION_FREE;
        }
    }
    net_blocks_trace(now);
}

static void net_blocks_echo(uint8_t player, int kind, int action, const int from[3], const int to[3]) {
    if(player != local_player_id)
        return;
    NetBlockAction* a = net_blocks_find(kind, action, from, to, false);
    if(a) {
        a->state = ACTION_FREE;
        return;
    }
    a = net_blocks_find(kind, action, from, to, true);
    if(!a)
        return;
    // The server did it after all: the block given back is taken again.
    net_blocks_apply(a->asked);
    log_info("%s at %i %i %i answered late: taken again (%i blocks)", net_blocks_name(a), from[0], from[1], from[2],
             local_blocks);
    a->state = ACTION_FREE;
}

void net_blocks_echo_change(uint8_t player, int action, int x, int y, int z) {
    const int from[3] = {x, y, z}, to[3] = {0, 0, 0};
    net_blocks_echo(player, KIND_CHANGE, action, from, to);
}

void net_blocks_echo_run(uint8_t player, int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2) {
    const int from[3] = {x1, map_y_from_wire_z(z1), y1}, to[3] = {x2, map_y_from_wire_z(z2), y2};
    net_blocks_echo(player, KIND_RUN, 0, from, to);
}

int net_blocks_outstanding() {
    int sum = 0;
    for(const NetBlockAction& a : blocks.actions)
        if(a.state == ACTION_QUEUED || a.state == ACTION_SENT)
            sum += a.applied;
    return sum;
}

void net_blocks_reset() {
    memset(&blocks, 0, sizeof(blocks));
}
