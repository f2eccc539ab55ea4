// test_sent.h -- the packets the client hands to its connection, seen
// through net_send_tap: set net_send_tap = capture and read sent.
#pragma once

#include <cstdint>
#include <vector>

struct Sent {
    uint8_t id;
    std::vector<uint8_t> payload;
};
inline std::vector<Sent> sent;

inline void capture(uint8_t id, const uint8_t* payload, int length) {
    sent.push_back({id, std::vector<uint8_t>(payload, payload + length)});
}

inline int sent_count(uint8_t id) {
    int n = 0;
    for(const Sent& s : sent)
        n += s.id == id;
    return n;
}
