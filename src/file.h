// file.h -- whole-file loads, little-endian readers, folders and the URL opener
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads the whole file into a new buffer (free() it) with one 0 byte appended;
// *size_out, when given, receives the file's length. A file that cannot be
// opened logs FATAL "ERROR: failed to open '%s', exiting" and ends the process
// with status 1: callers that can live without the file test file_exists first.
unsigned char* file_load(const char* path, size_t* size_out = nullptr);

// Reads a regular file whole like file_load, for files the program can live
// without (the map cache): it never blocks and never ends the program. A path
// that is missing, unreadable, not a regular file (a folder, FIFO or device)
// or larger than max_size gives nullptr; reason_out then holds why, and stays
// empty when the path simply does not exist.
unsigned char* file_load_regular(const char* path, size_t max_size, size_t* size_out,
                                 char* reason_out = nullptr, size_t reason_size = 0);

// Size in bytes, 0 when the file cannot be opened.
size_t file_size(const char* path);
bool file_exists(const char* path);
bool file_dir_exists(const char* path);
// Creates one directory level; always reports success (an existing folder is fine).
bool file_dir_create(const char* path);

// Writes data to path through a temporary file beside it that is renamed over
// the old file, so a crash or a full disk never leaves a truncated file.
// Returns false (and leaves the old file alone) on any failure; errno-style
// reason text in reason_out when given.
// durable false skips the flush to the disk, which can stall a frame for
// long on a busy disk; the write is still checked and atomic.
bool file_write_atomic(const char* path, const void* data, size_t length,
                       char* reason_out = nullptr, size_t reason_size = 0, bool durable = true);

// Removes the temporaries file_write_atomic leaves in folder when its process
// is killed mid-write: regular files "<name>.tmp-<pid>" whose process no
// longer exists. Another running client's file in progress is kept. Returns
// how many were removed. Start-up calls it for the run folder and "cache".
int file_remove_stale_temporaries(const char* folder);

// Little-endian values at a byte offset; no alignment needed.
uint8_t file_u8(const void* buffer, size_t offset);
uint16_t file_u16(const void* buffer, size_t offset);
uint32_t file_u32(const void* buffer, size_t offset);
float file_f32(const void* buffer, size_t offset);

// Asks the desktop to open address in the user's web browser. The address is
// passed as one argument to the opener program, never through a shell; an
// empty address opens nothing. Returns false when the opener could not start.
bool file_open_browser(const char* address);
