// demo_file.h -- the demo file: a header, then the packets of a game in order
//
// Layout (all numbers little-endian; docs/demo-format.md has the full text):
//   header: "GRELDEMO", u16 format version, u8 protocol version (3 or 4),
//           u8 local player id (255 while unknown), i64 start time (Unix
//           seconds), u8 length + server address text, u8 length + client
//           version text
//   record: u8 direction (0 received from the server, 1 sent by the client),
//           u32 milliseconds since the recording started, u32 length, bytes
// Times never decrease. A record cut short at the end of the file (the
// client died while writing) is ignored, everything before it is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

enum { DEMO_FORMAT_VERSION = 1 };
enum { DEMO_RECEIVED = 0, DEMO_SENT = 1 };
enum { DEMO_HEADER_MIN = 8 + 2 + 1 + 1 + 8 + 1 + 1, DEMO_RECORD_HEADER = 1 + 4 + 4 };
// The largest packet a record may hold; ENet's own default limit.
enum { DEMO_RECORD_MAX = 32 << 20 };
enum { DEMO_PLAYER_UNKNOWN = 255 };
// Buffered records reach the file at least this often.
enum { DEMO_FLUSH_MS = 1000, DEMO_FLUSH_BYTES = 256 << 10 };

extern const char DEMO_MAGIC[8];

struct DemoHeader {
    uint16_t format;    // DEMO_FORMAT_VERSION when written by this client
    uint8_t protocol;   // 3 or 4
    uint8_t local_player;
    int64_t start_time; // Unix seconds
    char address[256];  // e.g. "oxa://127.0.0.1:32887"
    char client_version[256];
};

struct DemoRecord {
    uint8_t direction;
    uint32_t time_ms;
    uint32_t length;
    const uint8_t* data; // points into the buffer given to demo_read_record
};

// DEMO_READ_TORN: the file ends inside a record (the recorder died while
// writing); the records before it are the demo.
enum DemoReadResult { DEMO_READ_RECORD, DEMO_READ_END, DEMO_READ_CORRUPT, DEMO_READ_TORN };

// Reads the header at the start of data. On success *offset is where the
// first record starts; on failure reason holds a message for the player
// ("Not a demo file", "Demo format 7 is newer than this client", ...).
bool demo_read_header(const uint8_t* data, size_t size, DemoHeader* out, size_t* offset, char* reason,
                      size_t reason_size);

// Reads the record at *offset and moves *offset past it. DEMO_READ_END at the
// end of the data, DEMO_READ_TORN for a record cut short by the end;
// DEMO_READ_CORRUPT for an unknown direction, a length of 0 (no packet is
// empty) or past DEMO_RECORD_MAX, or a time that goes back (previous_ms is
// the time of the record before, 0 for the first).
DemoReadResult demo_read_record(const uint8_t* data, size_t size, size_t* offset, uint32_t previous_ms,
                                DemoRecord* out);

// The bytes of a header, for the writer and for tests.
void demo_encode_header(const DemoHeader* header, std::vector<uint8_t>* out);
void demo_encode_record(int direction, uint32_t time_ms, const uint8_t* data, uint32_t length,
                        std::vector<uint8_t>* out);

// One open demo being written. Records collect in a buffer that goes to the
// file once DEMO_FLUSH_MS have passed since the last write (by the records'
// own times) or DEMO_FLUSH_BYTES have collected, and on close.
struct DemoWriter {
    FILE* file = nullptr;
    std::vector<uint8_t> buffer;
    uint32_t last_ms = 0;       // time of the last record
    uint32_t last_flush_ms = 0; // record time of the last write to the file
    bool failed = false;        // a write failed; nothing more is written
};

// Creates path (never over an existing file) and writes the header.
bool demo_writer_open(DemoWriter* writer, const char* path, const DemoHeader* header);
// Adds a record; a time before the last record's is raised to it. Returns
// false once a write to the file has failed.
bool demo_writer_add(DemoWriter* writer, int direction, uint32_t time_ms, const uint8_t* data,
                     uint32_t length);
// Writes what is buffered when DEMO_FLUSH_MS have passed since the last write.
bool demo_writer_tick(DemoWriter* writer, uint32_t now_ms);
bool demo_writer_flush(DemoWriter* writer);
// Flushes and closes; false when anything written failed.
bool demo_writer_close(DemoWriter* writer);
