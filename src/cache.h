// cache.h -- the map cache's files: where a map is stored, and the bound on
// their total size (the maps used longest ago are removed first)
//
// Entries, named by the CRC-32 of the unpacked map:
//   "%08X.vxl.z"  the map's zlib stream as the server sent it (what is stored now)
//   "%08X.vxl"    the map unpacked (what earlier versions stored; still read)
// An entry's modification time is when it was last stored or used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings.h"

enum { CACHE_DEFAULT_MIB = SETTINGS_MAP_CACHE_MIB };

// The bound in bytes, from the map_cache_mib setting (0 keeps no map).
uint64_t cache_limit();

// The two names of the entry of crc in folder.
void cache_path_stream(const char* folder, uint32_t crc, char* out, size_t size);
void cache_path_unpacked(const char* folder, uint32_t crc, char* out, size_t size);

// Stores the zlib stream of the map of crc, replacing an older entry of that
// map, then removes the entries used longest ago until the folder holds at
// most limit bytes of entries. A stream larger than limit is not stored.
// False when nothing was stored.
bool cache_store(const char* folder, uint32_t crc, const void* stream, size_t size, uint64_t limit);

// Notes that the entry at path was just used, so it stays longer.
void cache_touch(const char* path);

// Removes entries of folder, the ones used longest ago first, until they add
// up to at most limit bytes; keep (a file name in folder, or nullptr) stays.
// Files that are not entries are neither counted nor removed. Returns how
// many entries were removed.
int cache_trim(const char* folder, uint64_t limit, const char* keep);

// Bytes of all entries in folder.
uint64_t cache_total(const char* folder);
