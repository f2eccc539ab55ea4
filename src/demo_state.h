// demo_state.h -- a text that sums up the game's state, to compare a game
// with its playback
#pragma once

#include <cstdint>
#include <string>

// CRC-32 of the block array (every block's colour, air included).
uint32_t demo_state_map_crc();
// One line: the map's CRC, the mode with its scores, intel or territories,
// the teams, then every connected player (id, name, team, weapon, tool,
// kills, alive). Two games with the same line look the same to a player.
std::string demo_state_summary();
