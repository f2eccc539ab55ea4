// log.h -- levelled log records to the console and the daily log file
#pragma once

#include <cstdio>

enum LogLevel {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_FATAL = 5,
};

// One record: dropped when below the threshold, otherwise written as one
// unbroken unit to standard error and, when set, to the log file. Safe from
// any thread. Control characters in the message are written as '?'.
void log_write(int level, const char* source_path, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void log_set_level(int level);
// The logger does not own the file; none (nullptr) turns file logging off.
void log_set_file(FILE* file);
// Where console records go; standard error by default. Colours are used only
// when the stream is a terminal.
void log_set_console(FILE* stream);

#define log_trace(...) log_write(LOG_TRACE, __FILE__, __LINE__, __VA_ARGS__)
#define log_debug(...) log_write(LOG_DEBUG, __FILE__, __LINE__, __VA_ARGS__)
#define log_info(...) log_write(LOG_INFO, __FILE__, __LINE__, __VA_ARGS__)
#define log_warn(...) log_write(LOG_WARN, __FILE__, __LINE__, __VA_ARGS__)
#define log_error(...) log_write(LOG_ERROR, __FILE__, __LINE__, __VA_ARGS__)
#define log_fatal(...) log_write(LOG_FATAL, __FILE__, __LINE__, __VA_ARGS__)

// The program-wide answer to exhausted memory: FATAL line naming the failing
// function and source line, then exit status 1.
[[noreturn]] void log_out_of_memory(const char* function, int line);
#define CHECK_ALLOCATION(ptr, function) \
    do { if(!(ptr)) log_out_of_memory(function, __LINE__); } while(0)
