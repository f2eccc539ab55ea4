// file.cpp -- whole-file loads, little-endian readers, folders and the URL opener
#include "file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log.h"

extern char** environ;

unsigned char* file_load(const char* path, size_t* size_out) {
    FILE* f = fopen(path, "rb");
    if(!f) {
        log_fatal("ERROR: failed to open '%s', exiting", path);
        exit(1);
    }
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    if(length < 0)
        length = 0;
    fseek(f, 0, SEEK_SET);
    unsigned char* data = (unsigned char*)malloc((size_t)length + 1);
    CHECK_ALLOCATION(data, "file_load");
    size_t got = fread(data, 1, (size_t)length, f);
    fclose(f);
    // A short read keeps what arrived; the rest of the buffer is zeroed so
    // nobody reads uninitialised bytes.
    memset(data + got, 0, (size_t)length + 1 - got);
    if(size_out)
        *size_out = got;
    return data;
}

size_t file_size(const char* path) {
    FILE* f = fopen(path, "rb");
    if(!f)
        return 0;
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    fclose(f);
    return length > 0 ? (size_t)length : 0;
}

bool file_exists(const char* path) {
    return access(path, F_OK) == 0;
}

bool file_dir_exists(const char* path) {
    DIR* d = opendir(path);
    if(!d)
        return false;
    closedir(d);
    return true;
}

bool file_dir_create(const char* path) {
    mkdir(path, 0755);
    return true;
}

FILE* file_open(const char* path, const char* mode) {
    return fopen(path, mode);
}

bool file_close(FILE* file) {
    bool ok = !ferror(file);
    if(fclose(file) != 0)
        ok = false;
    return ok;
}

void file_printf(FILE* file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
}

static void set_reason(char* reason_out, size_t reason_size, const char* what, int error) {
    if(reason_out && reason_size > 0)
        snprintf(reason_out, reason_size, "%s: %s", what, strerror(error));
}

bool file_write_atomic(const char* path, const void* data, size_t length, char* reason_out,
                       size_t reason_size) {
    char temp_path[4096];
    snprintf(temp_path, sizeof(temp_path), "%s.tmp-%d", path, (int)getpid());
    int fd = open(temp_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if(fd < 0) {
        set_reason(reason_out, reason_size, "cannot create temporary file", errno);
        return false;
    }
    const char* bytes = (const char*)data;
    size_t done = 0;
    while(done < length) {
        ssize_t n = write(fd, bytes + done, length - done);
        if(n < 0) {
            if(errno == EINTR)
                continue;
            set_reason(reason_out, reason_size, "write failed", errno);
            close(fd);
            unlink(temp_path);
            return false;
        }
        done += (size_t)n;
    }
    if(fsync(fd) != 0 && errno != EINVAL) {
        set_reason(reason_out, reason_size, "sync failed", errno);
        close(fd);
        unlink(temp_path);
        return false;
    }
    if(close(fd) != 0) {
        set_reason(reason_out, reason_size, "close failed", errno);
        unlink(temp_path);
        return false;
    }
    if(rename(temp_path, path) != 0) {
        set_reason(reason_out, reason_size, "rename failed", errno);
        unlink(temp_path);
        return false;
    }
    return true;
}

uint8_t file_u8(const void* buffer, size_t offset) {
    return ((const uint8_t*)buffer)[offset];
}

uint16_t file_u16(const void* buffer, size_t offset) {
    const uint8_t* b = (const uint8_t*)buffer + offset;
    return (uint16_t)(b[0] | (b[1] << 8));
}

uint32_t file_u32(const void* buffer, size_t offset) {
    const uint8_t* b = (const uint8_t*)buffer + offset;
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

float file_f32(const void* buffer, size_t offset) {
    uint32_t bits = file_u32(buffer, offset);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

bool file_open_browser(const char* address) {
    if(!address || !*address)
        return false;
    // The opener gets the address as one argv entry; no shell ever sees it.
    char opener[] = "xdg-open";
    char* argv[] = {opener, (char*)address, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int result = posix_spawnp(&pid, opener, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if(result != 0) {
        log_warn("Could not start the web browser opener: %s", strerror(result));
        return false;
    }
    // Never wait here: an opener may live as long as the browser. Finished
    // openers of earlier calls are reaped instead.
    while(waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return true;
}
