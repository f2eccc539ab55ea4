// demo_synth.h -- demos made from packets of the catalogue, for the fixtures,
// the tests and the benchmark
#pragma once

#include <cstdint>
#include <vector>

struct SynthRecord {
    uint8_t direction; // DEMO_RECEIVED or DEMO_SENT
    uint32_t time_ms;
    std::vector<uint8_t> bytes; // id byte first
};

// A short game on the flat test map (about 15 s): the local player (id 0,
// "Alpha", team 1) and two others join, move and look around, the local
// player builds, one kill by a headshot, chat, the local player takes the
// enemy intel and scores, a kill by the local player, a block destroyed,
// a respawn.
std::vector<SynthRecord> demo_synth_fixture();
// A long game: 2 to 20 players (local id 0) moving, looking, shooting, building and
// digging, killing and respawning, chatting, and an intel capture every
// three minutes, for the given minutes.
std::vector<SynthRecord> demo_synth_game(int minutes, int player_count);

// The whole file in memory, header included (local player 0).
std::vector<uint8_t> demo_synth_bytes(const std::vector<SynthRecord>& records);
// Writes the file through DemoWriter; false on any failure.
bool demo_synth_write(const char* path, const std::vector<SynthRecord>& records);
