// demo_file.cpp -- reading and writing the demo file format
#include "demo_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "file.h"
#include "log.h"

// Turns headers and records into bytes and back, and keeps an open demo growing on disk. The
// encoders append to a byte vector, which for a recording is the writer's buffer; flushing hands
// that buffer to the file and empties it. Reading works on a whole file in memory: the header
// parser yields the offset of the first record, and each record read yields the offset of the
// next. The writer's failed flag is sticky: after one bad write, adding, ticking and flushing all
// return false until the writer is opened anew.
const char DEMO_MAGIC[8] = {'G', 'R', 'E', 'L', 'D', 'E', 'M', 'O'};

static void put_u8(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back((uint8_t)v);
}

static void put_u16(std::vector<uint8_t>* out, uint32_t v) {
    put_u8(out, v & 0xff);
    put_u8(out, (v >> 8) & 0xff);
}

// Low half first, and put_u16 puts the low byte first, so 0x12345678 is stored as 78 56 34 12
// whatever the byte order of the machine.
static void put_u32(std::vector<uint8_t>* out, uint32_t v) {
    put_u16(out, v & 0xffff);
    put_u16(out, v >> 16);
}

static void put_text(std::vector<uint8_t>* out, const char* text) {
    // The length has to fit the one byte before the text, so longer texts are cut at 255 bytes. No
    // terminating 0 is stored.
    size_t length = strnlen(text, 255);
    put_u8(out, (uint32_t)length);
    out->insert(out->end(), (const uint8_t*)text, (const uint8_t*)text + length);
}

void demo_encode_header(const DemoHeader* header, std::vector<uint8_t>* out) {
    out->insert(out->end(), DEMO_MAGIC, DEMO_MAGIC + sizeof(DEMO_MAGIC));
    put_u16(out, header->format);
    put_u8(out, header->protocol);
    put_u8(out, header->local_player);
    // Split as unsigned, so that a negative time keeps its bit pattern; demo_read_header joins the
    // halves the same way.
    uint64_t start = (uint64_t)header->start_time;
    put_u32(out, (uint32_t)(start & 0xffffffffu));
    put_u32(out, (uint32_t)(start >> 32));
    put_text(out, header->address);
    put_text(out, header->client_version);
}

void demo_encode_record(int direction, uint32_t time_ms, const uint8_t* data, uint32_t length,
                        std::vector<uint8_t>* out) {
    put_u8(out, (uint32_t)direction);
    put_u32(out, time_ms);
    put_u32(out, length);
    if(length > 0)
        out->insert(out->end(), data, data + length);
}

static void set_reason(char* reason, size_t reason_size, const char* text) {
    if(reason && reason_size > 0)
        snprintf(reason, reason_size, "%s", text);
}

// A length-prefixed text at *at; false when it runs past the end.
static bool read_text(const uint8_t* data, size_t size, size_t* at, char* out, size_t out_size) {
    if(*at >= size)
        return false;
    size_t length = data[*at];
    // Subtracting from size cannot wrap, because *at < size was checked above. A text that ends
    // exactly at the end of the data is accepted.
    if(size - *at - 1 < length)
        return false;
    // Cut to fit out with its 0, yet *at later moves by the full stored length, so the next field
    // is still found.
    size_t kept = length < out_size - 1 ? length : out_size - 1;
    memcpy(out, data + *at + 1, kept);
    out[kept] = 0;
    // A text is shown to the player and written to the log: no control bytes.
    for(size_t i = 0; i < kept; i++)
        if((unsigned char)out[i] < 32 || out[i] == 127)
            out[i] = '?';
    *at += 1 + length;
    return true;
}

bool demo_read_header(const uint8_t* data, size_t size, DemoHeader* out, size_t* offset, char* reason,
                      size_t reason_size) {
    memset(out, 0, sizeof(*out));
    if(size < sizeof(DEMO_MAGIC) || memcmp(data, DEMO_MAGIC, sizeof(DEMO_MAGIC)) != 0) {
        set_reason(reason, reason_size, "Not a demo file");
        return false;
    }
    // The minimum is 22 bytes: 20 of fixed fields and the length bytes of two empty texts. The
    // fixed offsets read below therefore lie inside the data.
    if(size < DEMO_HEADER_MIN) {
        set_reason(reason, reason_size, "The demo file is cut short");
        return false;
    }
    out->format = file_u16(data, 8);
    if(out->format != DEMO_FORMAT_VERSION) {
        char text[96];
        snprintf(text, sizeof(text), "Demo format %u is not the format of this client (%u)", out->format,
                 (unsigned)DEMO_FORMAT_VERSION);
        set_reason(reason, reason_size, text);
        return false;
    }
    out->protocol = data[10];
    out->local_player = data[11];
    out->start_time = (int64_t)((uint64_t)file_u32(data, 12) | ((uint64_t)file_u32(data, 16) << 32));
    if(out->protocol != 3 && out->protocol != 4) {
        set_reason(reason, reason_size, "The demo was recorded with an unknown protocol version");
        return false;
    }
    size_t at = 20;
    if(!read_text(data, size, &at, out->address, sizeof(out->address)) ||
       !read_text(data, size, &at, out->client_version, sizeof(out->client_version))) {
        set_reason(reason, reason_size, "The demo file is cut short");
        return false;
    }
    *offset = at;
    return true;
}

// *offset and *out change only when a whole record was read, so after any other result the caller
// still has the position of the record that stopped it. With *offset 22 and a length of 5, the
// data starts at 31 and the next record at 36.
DemoReadResult demo_read_record(const uint8_t* data, size_t size, size_t* offset, uint32_t previous_ms,
                                DemoRecord* out) {
    size_t at = *offset;
    if(at >= size)
        return DEMO_READ_END;
    if(size - at < DEMO_RECORD_HEADER)
        return DEMO_READ_TORN; // torn by a crash while writing
    uint8_t direction = data[at];
    uint32_t time_ms = file_u32(data, at + 1);
    uint32_t length = file_u32(data, at + 5);
    if(direction != DEMO_RECEIVED && direction != DEMO_SENT)
        return DEMO_READ_CORRUPT;
    // Checked before the remaining size, so an impossible length counts as damage and not as a
    // torn end. Equal times are allowed.
    if(length == 0 || length > DEMO_RECORD_MAX || time_ms < previous_ms)
        return DEMO_READ_CORRUPT;
    if(size - at - DEMO_RECORD_HEADER < length)
        return DEMO_READ_TORN;
    out->direction = direction;
    out->time_ms = time_ms;
    out->length = length;
    out->data = data + at + DEMO_RECORD_HEADER;
    *offset = at + DEMO_RECORD_HEADER + length;
    return DEMO_READ_RECORD;
}

bool demo_writer_open(DemoWriter* writer, const char* path, const DemoHeader* header) {
    writer->buffer.clear();
    writer->last_ms = 0;
    writer->last_flush_ms = 0;
    writer->failed = false;
    // O_EXCL: two recordings started in the same second never share a file.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if(fd < 0) {
        log_error("Could not create the demo %s: %s", path, strerror(errno));
        return false;
    }
    writer->file = fdopen(fd, "wb");
    if(!writer->file) {
        close(fd);
        return false;
    }
    demo_encode_header(header, &writer->buffer);
    return demo_writer_flush(writer);
}

bool demo_writer_flush(DemoWriter* writer) {
    if(!writer->file || writer->failed)
        return false;
    // Counts from the newest record's time, and moves on even when there is nothing to write.
    writer->last_flush_ms = writer->last_ms;
    if(writer->buffer.empty())
        return true;
    size_t size = writer->buffer.size();
    size_t written = fwrite(writer->buffer.data(), 1, size, writer->file);
    // Emptied whether or not the write succeeded: part of it may be in the file already, and
    // writing it again would repeat those bytes.
    writer->buffer.clear();
    if(written != size) {
        writer->failed = true;
        return false;
    }
    // Moves the bytes out of the stdio buffer to the system, so they outlive a crash of the
    // client.
    if(fflush(writer->file) != 0) {
        writer->failed = true;
        return false;
    }
    return true;
}

bool demo_writer_add(DemoWriter* writer, int direction, uint32_t time_ms, const uint8_t* data,
                     uint32_t length) {
    if(!writer->file || writer->failed)
        return false;
    if(length == 0)
        return true; // a reader takes an empty record for damage
    // demo_read_record takes a time that goes back for damage, which would end the demo there.
    if(time_ms < writer->last_ms)
        time_ms = writer->last_ms;
    writer->last_ms = time_ms;
    demo_encode_record(direction, time_ms, data, length, &writer->buffer);
    // After a flush at 4000 ms, a record at 4999 waits in the buffer and one at 5000 is written at
    // once, with all that was collected before it.
    if(writer->buffer.size() >= DEMO_FLUSH_BYTES || time_ms >= writer->last_flush_ms + DEMO_FLUSH_MS)
        return demo_writer_flush(writer);
    return true;
}

// Gets old records to the file when no new ones arrive, since demo_writer_add checks the time only
// when it is called. now_ms must run on the same clock as the record times.
bool demo_writer_tick(DemoWriter* writer, uint32_t now_ms) {
    if(!writer->file || writer->failed)
        return false;
    if(now_ms < writer->last_flush_ms + DEMO_FLUSH_MS || writer->buffer.empty())
        return true;
    bool ok = demo_writer_flush(writer);
    // Replaces the last record's time set by the flush, so the next interval counts from now.
    writer->last_flush_ms = now_ms;
    return ok;
}

bool demo_writer_close(DemoWriter* writer) {
    if(!writer->file)
        return false;
    bool ok = !writer->failed && demo_writer_flush(writer);
    // Closed even after a failed write, so the handle is always released; fclose can itself report
    // a late write error.
    if(fclose(writer->file) != 0)
        ok = false;
    // Marks the writer as closed: later calls to add, tick, flush or close return false without
    // touching the file.
    writer->file = nullptr;
    writer->buffer.clear();
    return ok;
}
