// demo_record.h -- recording the game being played into a demo file
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The network calls these for every packet: received ones whole (id byte
// first) before their handler runs, sent ones as id and payload. Nothing is
// kept while no recording runs; with record_demos set, the first packet of
// a connection starts one.
void demo_record_received(const uint8_t* data, size_t length);
void demo_record_sent(uint8_t id, const uint8_t* payload, int length);

// Once a frame: writes what is buffered at least once a second and starts a
// recording that waits for the map.
void demo_record_frame();

// F8: stops a running recording, else starts one in the current game with a
// snapshot of it (once the map is there when it is still loading).
void demo_record_toggle();

// Starts recording into a new file under demos/; with snapshot the file
// begins with packets that rebuild the present game. False when a recording
// runs already or the file cannot be made (the chat says why).
bool demo_record_start(bool snapshot);
// Closes the file, names it in the chat and logs "Demo state: <summary>".
void demo_record_stop();

// The connection ended (left, lost, cancelled). A recording made while the
// connect was still pending (a refused version, a cancel) held no game and is
// deleted; any other is stopped as by demo_record_stop.
void demo_record_connection_closed(bool connect_pending);

bool demo_record_active();
// Milliseconds since the running recording started, 0 when none runs.
uint32_t demo_record_elapsed_ms();
// The file of the running or last recording, "" before the first.
const char* demo_record_path();

// The packets, each whole with its id byte, that rebuild the present game in a
// cleared client: map start and chunks of the current block array, the
// players already there, the state data, then the local player's spawn and
// the rest of what the server told (positions, tools, colours, deaths,
// capture progress). sent marks the one packet of the client's own: the join
// its menus sent, before the spawn.
struct DemoSnapshotPacket {
    std::vector<uint8_t> bytes;
    bool sent;
};
void demo_record_snapshot(std::vector<DemoSnapshotPacket>* out);
// The compressed map the snapshot sends: the block array as VXL, through zlib.
void demo_record_compress_map(std::vector<uint8_t>* out);
