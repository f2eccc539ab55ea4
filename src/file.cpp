// file.cpp -- whole-file loads, little-endian readers, folders and the URL opener
#include "file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log.h"

// Loads whole files into malloc'd buffers that the caller frees, replaces files through a
// temporary and a rename, decodes little-endian fields from byte buffers and passes an address to
// the desktop's opener. The two loaders differ on failure: one ends the process when the file
// cannot be opened, the other returns null with a reason. The atomic writer and the sweep for
// stale temporaries share the name form "<path>.tmp-<pid>", so a change to it has to be made in
// both. Apart from the process environment handed to the opener, the functions share no variables.
extern char** environ;

// The buffer is one byte longer than the file and that byte is zero, so text can be used as a C
// string. size_out may be null; it receives the bytes actually read, without the terminator.
unsigned char* file_load(const char* path, size_t* size_out) {
    FILE* f = fopen(path, "rb");
    if(!f) {
        log_fatal("ERROR: failed to open '%s', exiting", path);
        exit(1);
    }
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    // ftell returns -1 on failure; that is treated as an empty file, giving a one-byte buffer and
    // size 0.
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

static void set_reason(char* reason_out, size_t reason_size, const char* what, int error);

// Every failure handled here returns null and leaves size_out untouched. A path that does not
// exist at the first stat leaves the reason empty, which lets a caller tell an absent file from
// one that could not be read.
unsigned char* file_load_regular(const char* path, size_t max_size, size_t* size_out, char* reason_out,
                                 size_t reason_size) {
    if(reason_out && reason_size > 0)
        reason_out[0] = 0;
    // The type is looked at before opening, so that a FIFO or a device is
    // never opened; the non-blocking open and fstat cover one put there in
    // between, which would otherwise wait for a writer.
    struct stat info;
    if(stat(path, &info) != 0) {
        if(errno != ENOENT)
            set_reason(reason_out, reason_size, "cannot look at it", errno);
        return nullptr;
    }
    if(!S_ISREG(info.st_mode)) {
        if(reason_out && reason_size > 0)
            snprintf(reason_out, reason_size, "not a regular file");
        return nullptr;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if(fd < 0) {
        set_reason(reason_out, reason_size, "cannot open it", errno);
        return nullptr;
    }
    if(fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if(reason_out && reason_size > 0)
            snprintf(reason_out, reason_size, "not a regular file");
        close(fd);
        return nullptr;
    }
    // A file of exactly max_size bytes still passes. The check comes before malloc, so the limit
    // also bounds the allocation.
    if((unsigned long long)info.st_size > max_size) {
        if(reason_out && reason_size > 0)
            snprintf(reason_out, reason_size, "%lld bytes, more than %zu", (long long)info.st_size, max_size);
        close(fd);
        return nullptr;
    }
    size_t length = (size_t)info.st_size;
    unsigned char* data = (unsigned char*)malloc(length + 1);
    CHECK_ALLOCATION(data, "file_load_regular");
    size_t got = 0;
    // read may deliver less than asked, so the loop goes on from got. It stops at the length fstat
    // gave, so a file that grows meanwhile is cut there and cannot overrun the buffer.
    while(got < length) {
        ssize_t n = read(fd, data + got, length - got);
        if(n < 0 && errno == EINTR)
            continue;
        if(n < 0) {
            set_reason(reason_out, reason_size, "read failed", errno);
            free(data);
            close(fd);
            return nullptr;
        }
        if(n == 0)
            break; // shrank meanwhile: what arrived is what there is
        got += (size_t)n;
    }
    close(fd);
    data[got] = 0;
    if(size_out)
        *size_out = got;
    return data;
}

// Returns 0 for an empty file as well as for one that cannot be opened.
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

// Takes the error as a value because callers clean up with free, close or unlink afterwards, which
// may change errno.
static void set_reason(char* reason_out, size_t reason_size, const char* what, int error) {
    if(reason_out && reason_size > 0)
        snprintf(reason_out, reason_size, "%s: %s", what, strerror(error));
}

// The temporary lies beside the target because rename replaces a file in one step only within a
// file system. Until then path keeps its old content, and each failure after the temporary is
// created removes it. With durable set, the data is synced before the rename.
bool file_write_atomic(const char* path, const void* data, size_t length, char* reason_out,
                       size_t reason_size, bool durable) {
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
    // fsync reports EINVAL for a file that does not support syncing; that does not count as a
    // failure.
    if(durable && fsync(fd) != 0 && errno != EINVAL) {
        set_reason(reason_out, reason_size, "sync failed", errno);
        close(fd);
        unlink(temp_path);
        return false;
    }
    // close can still report a delayed write error, so the rename waits for its result.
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

// The process id of a name "<something>.tmp-<pid>", or 0 when the name is
// not of that form (only digits after the last ".tmp-", no leading zero).
static pid_t temporary_owner(const char* name) {
    const char* mark = nullptr;
    // The last mark wins: "a.tmp-1.tmp-42" yields 42.
    for(const char* at = strstr(name, ".tmp-"); at; at = strstr(at + 1, ".tmp-"))
        mark = at;
    if(!mark || mark == name)
        return 0;
    const char* digits = mark + 5;
    if(*digits < '1' || *digits > '9')
        return 0;
    long long pid = 0;
    for(const char* d = digits; *d; d++) {
        if(*d < '0' || *d > '9')
            return 0;
        pid = pid * 10 + (*d - '0');
        // Checked after each digit, so pid cannot overflow: 2147483648 already yields 0.
        if(pid > 0x7FFFFFFF)
            return 0;
    }
    return (pid_t)pid;
}

int file_remove_stale_temporaries(const char* folder) {
    DIR* d = opendir(folder);
    if(!d)
        return 0;
    int removed = 0;
    while(dirent* entry = readdir(d)) {
        // A result of 0 must be sorted out before kill, where it would address the caller's own
        // process group.
        pid_t owner = temporary_owner(entry->d_name);
        // kill with signal 0 only asks whether the process exists; EPERM
        // means it does, under another user.
        if(owner <= 0 || kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        char path[4096];
        snprintf(path, sizeof(path), "%s/%s", folder, entry->d_name);
        struct stat info;
        // lstat does not follow links, so a symbolic link with such a name is left alone.
        if(lstat(path, &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if(unlink(path) == 0) {
            log_info("Removed %s, left behind by a client that ended while writing it", path);
            removed++;
        } else {
            log_warn("Could not remove the stale temporary %s: %s", path, strerror(errno));
        }
    }
    closedir(d);
    return removed;
}

uint8_t file_u8(const void* buffer, size_t offset) {
    return ((const uint8_t*)buffer)[offset];
}

// Reading by bytes needs no alignment and does not depend on the host's byte order: 0x34 0x12
// gives 0x1234. The caller must make sure the bytes at offset exist.
uint16_t file_u16(const void* buffer, size_t offset) {
    const uint8_t* b = (const uint8_t*)buffer + offset;
    return (uint16_t)(b[0] | (b[1] << 8));
}

uint32_t file_u32(const void* buffer, size_t offset) {
    const uint8_t* b = (const uint8_t*)buffer + offset;
    // Without the casts a top byte of 0x80 or more would be shifted into the sign bit of an int.
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

float file_f32(const void* buffer, size_t offset) {
    uint32_t bits = file_u32(buffer, offset);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// True means the opener was started, not that a page was shown.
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
    // posix_spawnp returns the error number itself, hence strerror(result) below and not errno.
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
