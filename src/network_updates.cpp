// network_updates.cpp -- interval, jitter and order of the server's world updates
#include "network_updates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool net_updates_ordered = true;

// Cleared at every new connection.
static struct {
    float intervals[NET_UPDATES_HISTORY]; // seconds between arrivals, a ring
    int count;                            // valid entries, up to NET_UPDATES_HISTORY
    int next;                             // ring position of the next entry
    float last_arrival;                   // window clock of the newest update
    bool any;
} updates;

float net_updates_interval() {
    if(updates.count < 4)
        return NET_UPDATES_INTERVAL_DEFAULT;
    float sorted[NET_UPDATES_HISTORY];
    memcpy(sorted, updates.intervals, sizeof(float) * (size_t)updates.count);
    std::nth_element(sorted, sorted + updates.count / 2, sorted + updates.count);
    return sorted[updates.count / 2];
}

float net_updates_jitter() {
    if(updates.count < 4)
        return 0.0f;
    float interval = net_updates_interval();
    float deviations[NET_UPDATES_HISTORY];
    for(int i = 0; i < updates.count; i++)
        deviations[i] = std::fabs(updates.intervals[i] - interval);
    int at = updates.count * 9 / 10;
    std::nth_element(deviations, deviations + at, deviations + updates.count);
    return deviations[at];
}

float net_updates_delay() {
    float delay = net_updates_interval() + net_updates_jitter();
    return std::clamp(delay, NET_UPDATES_DELAY_MIN, NET_UPDATES_DELAY_MAX);
}

float net_updates_spacing() {
    return net_updates_interval();
}

bool net_updates_arrival(float now, bool ordered) {
    if(!updates.any) {
        updates.any = true;
        updates.last_arrival = now;
        return true;
    }
    float gap = now - updates.last_arrival;
    float interval = net_updates_interval();
    // Out of order is possible only for unsequenced packets: one that comes
    // well before the next was due was held back on the way and is older
    // than the one already applied.
    if(!ordered && gap < interval * 0.75f)
        return false;
    updates.intervals[updates.next] = gap;
    updates.next = (updates.next + 1) % NET_UPDATES_HISTORY;
    updates.count = std::min(updates.count + 1, (int)NET_UPDATES_HISTORY);
    updates.last_arrival = now;
    return true;
}

void net_updates_reset() {
    memset(&updates, 0, sizeof(updates));
}
