// demo_state.cpp -- the state summary of a game and its playback
#include "demo_state.h"

#include <cstdarg>
#include <cstdio>
#include <libdeflate.h>

#include "map.h"
#include "network.h"
#include "player.h"

// Boils the live game globals down to one line of text, so that two games can be matched by
// comparing strings. The line opens with a CRC over the raw block array, 0 while there is no
// array, and goes on through mode, teams and players.
uint32_t demo_state_map_crc() {
    if(!map_colors)
        return 0;
    size_t bytes = (size_t)map_size_x * map_size_y * map_size_z * sizeof(uint32_t);
    return libdeflate_crc32(0, map_colors, bytes);
}

static void append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void append(std::string* out, const char* format, ...) {
    // One call adds at most 255 characters, longer text being cut, so the summary is built from
    // many small pieces.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    *out += text;
}

std::string demo_state_summary() {
    std::string out;
    append(&out, "map %08x mode %u", demo_state_map_crc(), gamemode);
    if(gamemode == GAMEMODE_CTF) {
        const ModeCTF& c = gamemode_data.ctf;
        append(&out, " score %u-%u of %u intel %u", c.team_1_score, c.team_2_score, c.capture_limit, c.intel_flags);
    } else if(gamemode == GAMEMODE_TC) {
        const ModeTC& t = gamemode_data.tc;
        append(&out, " territories");
        // Lists no more than 16 territories, whatever the count says.
        for(int i = 0; i < t.territory_count && i < 16; i++)
            append(&out, " %u", t.territory[i].team);
    }
    append(&out, " teams '%s' '%s'", teams[0].name, teams[1].name);
    // Going by ascending id gives the same players the same order in both lines.
    for(int i = 0; i < PLAYERS_MAX; i++) {
        const Player& p = players[i];
        if(!p.connected)
            continue;
        append(&out, "; %i '%s' team %u weapon %u tool %u kills %i alive %u", i, p.name, p.team, p.weapon,
               p.held_item, p.score, p.alive);
    }
    return out;
}
