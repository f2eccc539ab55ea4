// Console and file record formats, the threshold, scrubbing and whole records.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
#include "test_support.h"

namespace {

class Log : public ::testing::Test {
protected:
    // The level is set anew for each test because it belongs to the logger, not the fixture, and
    // one test lowers it to LOG_DEBUG.
    void SetUp() override {
        console_ = tmpfile();
        file_ = tmpfile();
        log_set_console(console_);
        log_set_file(file_);
        log_set_level(LOG_INFO);
    }
    // The logger must let go of the streams before they are closed, or a later log_write() could
    // use a closed FILE.
    void TearDown() override {
        log_set_console(nullptr);
        log_set_file(nullptr);
        fclose(console_);
        fclose(file_);
    }
    // Flushes, then reads from the start to end of file. After that C allows writing to the stream
    // again directly, so a test can log more and read a second time.
    static std::string contents(FILE* f) {
        fflush(f);
        rewind(f);
        std::string s;
        char buffer[4096];
        size_t n;
        while((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            s.append(buffer, n);
        return s;
    }
    FILE* console_;
    FILE* file_;
};

TEST_F(Log, ConsoleLinePadsFourLetterNamesWithTwoBlanks) {
    log_write(LOG_INFO, "src/x.cpp", 12, "hello %d", 5);
    log_write(LOG_ERROR, "src/y.cpp", 3, "bad");
    log_write(LOG_WARN, "src/z.cpp", 1, "careful");
    std::string text = contents(console_);
    // regex_match() has to cover the whole text, so the console may hold these three lines in this
    // order and nothing else.
    std::regex expected("\\d\\d:\\d\\d:\\d\\d INFO  src/x\\.cpp:12: hello 5\n"
                        "\\d\\d:\\d\\d:\\d\\d ERROR src/y\\.cpp:3: bad\n"
                        "\\d\\d:\\d\\d:\\d\\d WARN  src/z\\.cpp:1: careful\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(Log, FileLineHasDateTimeAndPaddedLevel) {
    log_write(LOG_WARN, "src/a.cpp", 7, "w");
    log_write(LOG_FATAL, "src/b.cpp", 8, "f");
    std::string text = contents(file_);
    std::regex expected("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d WARN  src/a\\.cpp:7: w\n"
                        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d FATAL src/b\\.cpp:8: f\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(Log, BelowThresholdIsDropped) {
    log_write(LOG_DEBUG, "src/config.cpp", 1, "found override for %s, from %i to %i", "jump", 32, 0);
    log_write(LOG_TRACE, "src/config.cpp", 1, "trace");
    EXPECT_EQ(contents(console_), "");
    EXPECT_EQ(contents(file_), "");
    log_set_level(LOG_DEBUG);
    log_write(LOG_DEBUG, "src/config.cpp", 1, "now shown");
    EXPECT_NE(contents(file_).find("DEBUG src/config.cpp:1: now shown"), std::string::npos);
}

// ESC, DEL and 0x01 each become one question mark, while the tab stays. They arrive through %s, so
// the scrub must act on the formatted message, not just the format string.
TEST_F(Log, ControlCharactersBecomeQuestionMarks) {
    log_write(LOG_INFO, "src/c.cpp", 1, "%s", "a\033[31mred\tb\x7f\x01z");
    std::string text = contents(file_);
    EXPECT_NE(text.find(": a?[31mred\tb??z\n"), std::string::npos) << text;
    EXPECT_EQ(contents(console_).find('\033'), std::string::npos);
}

TEST_F(Log, RecordsFromManyThreadsNeverInterleave) {
    std::vector<std::thread> threads;
    // The thread number sets both the line number and the letter: a record from t = 3 must hold
    // 300 times d, so mixed records show up.
    for(int t = 0; t < 8; t++) {
        threads.emplace_back([t] {
            std::string payload(300, (char)('a' + t));
            for(int i = 0; i < 200; i++)
                log_write(LOG_INFO, "src/t.cpp", t, "%s", payload.c_str());
        });
    }
    for(auto& th : threads)
        th.join();
    std::istringstream lines(contents(file_));
    std::string line;
    int count = 0;
    // One captured letter and 299 repeats of it make up the 300.
    std::regex whole("\\S+ \\S+ INFO  src/t\\.cpp:(\\d): ([a-h])\\2{299}");
    while(std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 80);
        EXPECT_EQ(m[2].str()[0], 'a' + std::stoi(m[1].str()));
        count++;
    }
    EXPECT_EQ(count, 1600);
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, and matches
// the pattern against stderr.
TEST(LogOutOfMemory, FatalLineAndStatusOne) {
    EXPECT_EXIT(log_out_of_memory("list_add", 42), ::testing::ExitedWithCode(1),
                "Critical error: memory allocation failed \\(list_add:42\\)");
}

} // namespace
