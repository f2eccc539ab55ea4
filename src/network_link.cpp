// network_link.cpp -- how the link to the server is doing: silence, interruptions, time-outs
#include "network_link.h"

#include <cstdio>

#include "log.h"
#include "main.h"

// One connection's link; reset when a connection answers, cleared when it ends.
static struct {
    bool watching;
    unsigned received;    // host's datagram count at the last update
    float heard;          // window clock when the count last moved
    bool interrupted;     // an interruption has been logged and not yet ended
} link;

void net_link_start(float now, unsigned received) {
    link.watching = true;
    link.received = received;
    link.heard = now;
    link.interrupted = false;
}

static void net_link_end_interruption(float now, const char* how) {
    if(!link.interrupted)
        return;
    link.interrupted = false;
    log_info("Connection interrupted for %.1f s, %s", (double)(now - link.heard), how);
}

void net_link_update(float now, unsigned received) {
    if(!link.watching)
        return;
    if(received != link.received) {
        link.received = received;
        net_link_end_interruption(now, "then back");
        link.heard = now;
        return;
    }
    if(!link.interrupted && now - link.heard >= NET_LINK_INTERRUPTED_AFTER) {
        link.interrupted = true;
        log_warn("Connection interrupted");
    }
}

void net_link_stop(float now) {
    if(!link.watching)
        return;
    net_link_end_interruption(now, "then the connection ended");
    link.watching = false;
}

bool net_link_watching() {
    return link.watching;
}

float net_link_silence(float now) {
    if(!link.watching || now < link.heard)
        return 0.0f;
    return now - link.heard;
}

bool net_link_interrupted(float now) {
    return net_link_silence(now) >= NET_LINK_INTERRUPTED_AFTER;
}

int net_link_timeout() {
    return settings.network_timeout > 0 ? settings.network_timeout : NET_LINK_TIMEOUT_DEFAULT;
}

bool net_link_timed_out(float now) {
    return link.watching && net_link_silence(now) >= (float)net_link_timeout();
}

void net_link_timeout_text(char* out, int size) {
    snprintf(out, (size_t)size, "Timed out: no answer from the server for %i s", net_link_timeout());
}

int net_link_ping_shown(float now, int round_trip_ms) {
    if(!net_link_interrupted(now))
        return round_trip_ms;
    int silence_ms = (int)(net_link_silence(now) * 1000.0f);
    return silence_ms > round_trip_ms ? silence_ms : round_trip_ms;
}
