// Helpers shared by the unit tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "log.h"
#include "map.h"
#include "map_physics.h"
#include "model.h"
#include "network.h"
#include "window.h"

// Makes a fresh folder the working directory for one test and goes back after.
class ScopedTempDir {
public:
    ScopedTempDir() {
        char pattern[] = "/tmp/grelmark-test-XXXXXX";
        path_ = mkdtemp(pattern);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScopedTempDir() {
        std::filesystem::current_path(old_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::filesystem::path old_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// A map file of one grass block (colour 0x102030) at the bottom of every
// column, for tests that open a map offline.
inline void write_flat_vxl(const std::string& path) {
    std::string vxl;
    for(int column = 0; column < 512 * 512; column++)
        vxl += std::string("\x00\x3F\x3F\x00\x10\x20\x30\x00", 8);
    write_file(path, vxl);
}

// The run directory with the generated assets (kv6, png, wav, fonts, maps).
inline std::filesystem::path test_run_dir() {
#ifdef GRELMARK_RUN_DIR
    return GRELMARK_RUN_DIR;
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "run";
#endif
}

// The real model table, loaded once from the generated files; false when the
// assets were not built.
inline bool test_models_ready() {
    static int state = -1;
    if(state < 0) {
        std::filesystem::path dir = test_run_dir();
        state = std::filesystem::exists(dir / "kv6" / "playerdead.kv6");
        if(state) {
            std::filesystem::path old = std::filesystem::current_path();
            std::filesystem::current_path(dir);
            kv6_init();
            std::filesystem::current_path(old);
        }
    }
    return state == 1;
}

// Holds the window clock at a time for the lifetime of the object (0 by
// default, where it stands before the window library starts), then lets it
// run again: tests that time against it need not care whether an earlier
// one opened a window or pinned it elsewhere.
class ClockPin {
public:
    explicit ClockPin(float seconds = 0.0f) { window_clock_pin(seconds); }
    ~ClockPin() { window_clock_unpin(); }
    ClockPin(const ClockPin&) = delete;
    ClockPin& operator=(const ClockPin&) = delete;
};

// Runs a clean-up when the scope ends, however it ends: a failed ASSERT
// leaves the test body early, and the module state it changed must still be
// put back for the tests after it.
class OnExit {
public:
    explicit OnExit(std::function<void()> clean_up) : clean_up_(std::move(clean_up)) {}
    ~OnExit() {
        if(clean_up_)
            clean_up_();
    }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    std::function<void()> clean_up_;
};

// Gives a variable a value for the scope and puts the old one back at its
// end.
template <typename T>
class Scoped {
public:
    Scoped(T& variable, T value) : variable_(variable), kept_(variable) { variable_ = value; }
    ~Scoped() { variable_ = kept_; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    T& variable_;
    T kept_;
};

// The fog colour the client starts with, before any server sends one; read
// before any test can change it.
inline const float test_start_fog_color[4] = {fog_color[0], fog_color[1], fog_color[2], fog_color[3]};
inline void fog_color_reset() {
    for(int i = 0; i < 4; i++)
        fog_color[i] = test_start_fog_color[i];
}

// An empty map without damage marks, whatever earlier tests built and hit.
inline void test_map_empty() {
    map_init();
    memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
    memset(map_damaged_voxels, 0, sizeof(map_damaged_voxels));
}

// Captures console log records for the lifetime of the object.
class LogCapture {
public:
    LogCapture() : file_(tmpfile()) { log_set_console(file_); }
    ~LogCapture() {
        log_set_console(nullptr);
        fclose(file_);
    }
    std::string text() {
        fflush(file_);
        rewind(file_);
        std::string out;
        char buffer[512];
        while(fgets(buffer, sizeof(buffer), file_))
            out += buffer;
        return out;
    }

private:
    FILE* file_;
};

// How often part occurs in text (overlapping occurrences count).
inline int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for(size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// Opens path for writing after a few seconds unless stopped first: a client
// that blocks opening a FIFO for reading is let go, and the test knows.
class FifoRescue {
public:
    explicit FifoRescue(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
    ~FifoRescue() { stop(); }
    // True when the reader had to be let go.
    bool stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_all();
        if(thread_.joinable())
            thread_.join();
        return rescued_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> hold(lock_);
        if(wake_.wait_for(hold, std::chrono::seconds(5), [this] { return done_; }))
            return;
        int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if(fd >= 0) {
            rescued_ = true;
            close(fd);
        }
    }
    std::string path_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    bool rescued_ = false;
    std::thread thread_;
};
