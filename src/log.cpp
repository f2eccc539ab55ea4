// log.cpp -- levelled log records to the console and the daily log file
#include "log.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

struct LevelInfo {
    const char* name;
    const char* ansi_colour; // same meaning as the console attribute of the level
};

static const LevelInfo levels[] = {
    {"TRACE", "\033[92m"}, // bright green
    {"DEBUG", "\033[96m"}, // bright cyan
    {"INFO", "\033[92m"},  // bright green
    {"WARN", "\033[33m"},  // dark yellow
    {"ERROR", "\033[91m"}, // bright red
    {"FATAL", "\033[91m"}, // bright red
};

// Logger state; set at start-up, lives until exit.
static struct {
    int threshold = LOG_INFO;
    FILE* file = nullptr;
    FILE* console = nullptr; // nullptr = standard error
    std::mutex lock;
} logger;

void log_set_level(int level) {
    logger.threshold = level;
}

void log_set_file(FILE* file) {
    std::lock_guard<std::mutex> guard(logger.lock);
    logger.file = file;
}

void log_set_console(FILE* stream) {
    std::lock_guard<std::mutex> guard(logger.lock);
    logger.console = stream;
}

// Servers put text into our log (chat, map names): no byte of theirs may
// reach a terminal as an escape sequence.
static void log_scrub(char* text) {
    for(unsigned char* c = (unsigned char*)text; *c; c++) {
        if((*c < 32 && *c != '\t') || *c == 127)
            *c = '?';
    }
}

void log_write(int level, const char* source_path, int line, const char* format, ...) {
    if(level < logger.threshold)
        return;
    if(level < LOG_TRACE || level > LOG_FATAL)
        level = LOG_FATAL;

    char message[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    log_scrub(message);

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);

    std::lock_guard<std::mutex> guard(logger.lock);

    FILE* console = logger.console ? logger.console : stderr;
    const LevelInfo* info = &levels[level];
    bool colour = isatty(fileno(console));
    char clock_text[16];
    strftime(clock_text, sizeof(clock_text), "%H:%M:%S", &local);
    const char* pad = strlen(info->name) == 4 ? "  " : " ";
    if(colour) {
        fprintf(console, "\033[97m%s \033[0m%s%s%s\033[0m\033[90m%s:%d: \033[0m%s\n", clock_text,
                info->ansi_colour, info->name, pad, source_path, line, message);
    } else {
        fprintf(console, "%s %s%s%s:%d: %s\n", clock_text, info->name, pad, source_path, line,
                message);
    }

    if(logger.file) {
        char date_text[32];
        strftime(date_text, sizeof(date_text), "%Y-%m-%d %H:%M:%S", &local);
        fprintf(logger.file, "%s %-5s %s:%d: %s\n", date_text, info->name, source_path, line,
                message);
        // Flushed per record so a crash or a kill keeps what was logged.
        fflush(logger.file);
    }
}

void log_out_of_memory(const char* function, int line) {
    log_fatal("Critical error: memory allocation failed (%s:%d)", function, line);
    exit(1);
}
