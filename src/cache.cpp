// cache.cpp -- the map cache's files and the bound on their total size
#include "cache.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "file.h"
#include "log.h"
#include "settings.h"

// Keeps maps as files named by checksum and holds their total size to a byte limit by deleting the
// entries with the oldest modification time. There is no index: each count or trim reads the
// folder again, so file names and modification times are the whole state. cache_store writes the
// new file first, removes the unpacked file of the same map, then trims with the new file exempt.
// cache_touch renews an entry's time, which moves it to the end of the removal order. A setting of
// 64 MiB gives a limit of 67108864 bytes.
uint64_t cache_limit() {
    return settings.map_cache_mib > 0 ? (uint64_t)settings.map_cache_mib << 20 : 0;
}

void cache_path_stream(const char* folder, uint32_t crc, char* out, size_t size) {
    snprintf(out, size, "%s/%08X.vxl.z", folder, crc);
}

void cache_path_unpacked(const char* folder, uint32_t crc, char* out, size_t size) {
    snprintf(out, size, "%s/%08X.vxl", folder, crc);
}

// "%08X.vxl" or "%08X.vxl.z" with upper-case digits: only such files are
// the cache's to count and remove.
static bool cache_is_entry(const char* name) {
    // A name shorter than eight characters fails here at its terminating zero, so name + 8 below
    // stays inside the string.
    for(int i = 0; i < 8; i++)
        if(!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'F')))
            return false;
    return !strcmp(name + 8, ".vxl") || !strcmp(name + 8, ".vxl.z");
}

struct CacheEntry {
    std::string name;
    uint64_t size;
    int64_t used_ns; // modification time
};

static std::vector<CacheEntry> cache_entries(const char* folder) {
    std::vector<CacheEntry> entries;
    DIR* d = opendir(folder);
    if(!d)
        return entries;
    while(dirent* e = readdir(d)) {
        if(!cache_is_entry(e->d_name))
            continue;
        std::string path = std::string(folder) + "/" + e->d_name;
        struct stat info;
        // lstat does not follow links, so a symbolic link in the folder is neither counted nor
        // removed.
        if(lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        int64_t ns = (int64_t)info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
        entries.push_back({e->d_name, (uint64_t)info.st_size, ns});
    }
    closedir(d);
    return entries;
}

uint64_t cache_total(const char* folder) {
    uint64_t total = 0;
    for(const CacheEntry& e : cache_entries(folder))
        total += e.size;
    return total;
}

int cache_trim(const char* folder, uint64_t limit, const char* keep) {
    std::vector<CacheEntry> entries = cache_entries(folder);
    uint64_t total = 0;
    for(const CacheEntry& e : entries)
        total += e.size;
    if(total <= limit)
        return 0;
    // Oldest first; equal times fall back to the name, so the order does not depend on how the
    // folder is listed.
    std::sort(entries.begin(), entries.end(), [](const CacheEntry& a, const CacheEntry& b) {
        return a.used_ns != b.used_ns ? a.used_ns < b.used_ns : a.name < b.name;
    });
    int removed = 0;
    for(const CacheEntry& e : entries) {
        if(total <= limit)
            break;
        // The kept entry still counts towards total, so other entries make room for it.
        if(keep && e.name == keep)
            continue;
        std::string path = std::string(folder) + "/" + e.name;
        // A failed removal leaves total as it was, so the loop goes on to the next entry to reach
        // the limit.
        if(unlink(path.c_str()) != 0) {
            log_warn("Could not remove the cached map %s: %s", path.c_str(), strerror(errno));
            continue;
        }
        total -= e.size;
        removed++;
    }
    if(removed > 0)
        log_info("Removed %i cached map%s used longest ago: the cache holds %llu of at most %llu MiB", removed,
                 removed == 1 ? "" : "s", (unsigned long long)(total >> 20), (unsigned long long)(limit >> 20));
    return removed;
}

void cache_touch(const char* path) {
    // Null times set both access and modification time to now.
    utimensat(AT_FDCWD, path, nullptr, 0);
}

bool cache_store(const char* folder, uint32_t crc, const void* stream, size_t size, uint64_t limit) {
    char path[4096], unpacked[4096];
    cache_path_stream(folder, crc, path, sizeof(path));
    cache_path_unpacked(folder, crc, unpacked, sizeof(unpacked));
    // With a limit of 0 every stream that is not empty ends here, and the trim then clears out the
    // entries.
    if((uint64_t)size > limit) {
        log_info("Not caching the map %08X: %zu bytes, more than the cache's %llu MiB", crc, size,
                 (unsigned long long)(limit >> 20));
        // The cache is held to its bound also when the bound was lowered.
        cache_trim(folder, limit, nullptr);
        return false;
    }
    char reason[128] = "";
    if(!file_write_atomic(path, stream, size, reason, sizeof(reason))) {
        log_warn("Could not cache the map as %s: %s", path, reason);
        return false;
    }
    log_info("%s", path);
    // An unpacked entry of the same map is what this one replaces.
    struct stat info;
    // Done before the trim, so the replaced file's bytes do not push out another map.
    if(lstat(unpacked, &info) == 0 && S_ISREG(info.st_mode))
        unlink(unpacked);
    cache_trim(folder, limit, strrchr(path, '/') + 1);
    return true;
}
