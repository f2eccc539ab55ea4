// test_video_export.cpp -- the export's command line, its file names and the clip marks
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "video_encode.h"
#include "video_export.h"

namespace {

// Builds an argv the way main would get it, with the program name in front, and hands back the
// parser's verdict, filling out and reason on the way. args is taken by value because the parser
// wants writable char pointers. Those strings die when this returns, while the tests read the
// options afterwards, so text such as the demo name must not point into argv.
bool parse(std::vector<std::string> args, VideoExportOptions* out, std::string* reason) {
    args.insert(args.begin(), "grelmark");
    std::vector<char*> argv;
    // The pointers are taken after the insert above, which may move the strings and would leave
    // earlier pointers dangling.
    for(std::string& a : args)
        argv.push_back(a.data());
    // Ends the array with a null as a real argv does. The count passed below is args.size(), which
    // leaves this entry out.
    argv.push_back(nullptr);
    // Starts empty so that reason is a valid, empty string when the parser has nothing to report.
    char why[512] = "";
    bool ok = video_export_parse_args((int)args.size(), argv.data(), out, why, sizeof(why));
    *reason = why;
    return ok;
}

TEST(VideoExportArgs, DefaultsAndEveryOption) {
    VideoExportOptions o;
    std::string reason;
    ASSERT_TRUE(parse({"--export", "demos/a.demo"}, &o, &reason)) << reason;
    EXPECT_STREQ(o.demo, "demos/a.demo");
    EXPECT_EQ(o.from_ms, 0);
    // -1 stands for an end that was not given, since 0 is a valid time.
    EXPECT_EQ(o.to_ms, -1);
    EXPECT_EQ(o.width, 1280);
    EXPECT_EQ(o.height, 720);
    EXPECT_EQ(o.fps, 60);
    EXPECT_EQ(o.camera, VIDEO_CAMERA_CURRENT);
    EXPECT_STREQ(o.player, "");
    EXPECT_STREQ(o.output, "");

    // The same options object is parsed into again, with --export last, so the order of the
    // options must not matter. 1:05 is 60 + 5 seconds, or 65000 ms, and 2:00.5 is 120.5 seconds,
    // or 120500 ms.
    ASSERT_TRUE(parse({"--from", "1:05", "--to", "2:00.5", "--size", "640x360", "--fps", "30", "--camera", "orbit",
                       "--player", "Bravo", "-o", "clip.mp4", "--export", "x.demo"},
                      &o, &reason))
        << reason;
    EXPECT_STREQ(o.demo, "x.demo");
    EXPECT_EQ(o.from_ms, 65000);
    EXPECT_EQ(o.to_ms, 120500);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 360);
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.camera, VIDEO_CAMERA_ORBIT);
    EXPECT_STREQ(o.player, "Bravo");
    EXPECT_STREQ(o.output, "clip.mp4");

    const struct {
        const char* name;
        int camera;
    } cameras[] = {{"eyes", VIDEO_CAMERA_EYES}, {"free", VIDEO_CAMERA_FREE}, {"orbit", VIDEO_CAMERA_ORBIT},
                   {"overview", VIDEO_CAMERA_OVERVIEW}};
    for(const auto& c : cameras) {
        ASSERT_TRUE(parse({"--export", "a.demo", "--camera", c.name}, &o, &reason)) << c.name;
        EXPECT_EQ(o.camera, c.camera) << c.name;
    }
}

// Each case gives a part of the message and is matched with find, so the wording around that part
// can change without breaking the test. Equal --from and --to count as an error too, as the
// stretch would be empty.
TEST(VideoExportArgs, BadCommandLinesSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "--export needs a demo file"},
        {{"--from", "0:10"}, "--export needs a demo file"},
        {{"--export"}, "--export needs a value"},
        {{"--export", ""}, "--export needs a value"},
        {{"--export", "a.demo", "--to"}, "--to needs a value"},
        {{"--export", "a.demo", "--from", "1:5"}, "--from wants a time as m:ss"},
        {{"--export", "a.demo", "--from", "1:60"}, "--from wants a time"},
        {{"--export", "a.demo", "--to", "-3"}, "--to wants a time"},
        {{"--export", "a.demo", "--to", "soon"}, "--to wants a time"},
        {{"--export", "a.demo", "--from", "0:30", "--to", "0:10"}, "--from 0:30 is not before --to 0:10"},
        {{"--export", "a.demo", "--from", "0:10", "--to", "0:10"}, "--from 0:10 is not before --to 0:10"},
        {{"--export", "a.demo", "--size", "1280"}, "--size wants an even width and height"},
        {{"--export", "a.demo", "--size", "1281x720"}, "--size wants an even width"},
        {{"--export", "a.demo", "--size", "1280x721"}, "--size wants an even width"},
        {{"--export", "a.demo", "--size", "14x14"}, "--size wants an even width"},
        {{"--export", "a.demo", "--size", "4098x720"}, "--size wants an even width"},
        {{"--export", "a.demo", "--size", "640x360x2"}, "--size wants an even width"},
        {{"--export", "a.demo", "--fps", "0"}, "--fps wants a whole number from 1 to 240"},
        {{"--export", "a.demo", "--fps", "241"}, "--fps wants a whole number"},
        {{"--export", "a.demo", "--fps", "29.97"}, "--fps wants a whole number"},
        {{"--export", "a.demo", "--camera", "Eyes"}, "Unknown camera \"Eyes\": eyes, free, orbit or overview"},
        {{"--export", "a.demo", "--speed", "2"}, "Unknown option for --export: --speed"},
        {{"--export", "a.demo", "extra"}, "Unknown option for --export: extra"},
        {{"--export", "a.demo", "--player", std::string(64, 'n')}, "--player: too long"},
    };
    for(const auto& c : cases) {
        // A fresh object for each case keeps values from one command line out of the next.
        VideoExportOptions o;
        std::string reason;
        EXPECT_FALSE(parse(c.args, &o, &reason)) << c.says;
        EXPECT_NE(reason.find(c.says), std::string::npos) << "got: " << reason;
    }
    // Sizes and rates at the very ends of their ranges are taken.
    VideoExportOptions o;
    std::string reason;
    // The neighbours of these limits are refused in the table above: 14 and 4098 for the size, 0
    // and 241 for the rate.
    EXPECT_TRUE(parse({"--export", "a", "--size", "16x16", "--fps", "1"}, &o, &reason)) << reason;
    EXPECT_TRUE(parse({"--export", "a", "--size", "4096x4096", "--fps", "240"}, &o, &reason)) << reason;
}

// With a colon, the seconds need two digits below 60, so 1:5 and 1:60 fail, while bare seconds may
// pass 59, as 75 does. Digits beyond the millisecond are cut off, not rounded: 0:01.1259 gives
// 1125. -1 marks text that is not a time.
TEST(VideoExportArgs, TimesAreMinutesAndSecondsOrSeconds) {
    const struct {
        const char* text;
        long ms;
    } cases[] = {
        {"0:00", 0},      {"0:05", 5000},  {"1:05", 65000}, {"12:59", 779000}, {"0:01.5", 1500},
        {"0:01.25", 1250}, {"0:01.125", 1125}, {"0:01.1259", 1125}, {"75", 75000}, {"7.5", 7500},
        {"", -1},         {"1:5", -1},     {"1:60", -1},    {"1:05:00", -1},   {"a", -1},
        {":05", -1},      {"1.", -1},      {"-1", -1},      {"1:05x", -1},     {"1234567", -1},
    };
    for(const auto& c : cases)
        EXPECT_EQ(video_export_parse_time(c.text), c.ms) << c.text;
    EXPECT_EQ(video_export_parse_time(nullptr), -1);
}

TEST(VideoExportArgs, TheExportIsAskedForByItsOption) {
    // Writable arrays, because argv holds plain char pointers and string literals are const.
    char a0[] = "grelmark", a1[] = "demos/x.demo", a2[] = "--export";
    char* plain[] = {a0, a1, nullptr};
    char* asked[] = {a0, a2, a1, nullptr};
    EXPECT_FALSE(video_export_wanted(2, plain));
    EXPECT_TRUE(video_export_wanted(3, asked));
}

TEST(VideoExportNames, DefaultNamesCarryTheStretchAndNeverTakeAnExistingFile) {
    // The names are relative to the working directory, so the clash checks below look in this
    // empty folder and not at real videos.
    ScopedTempDir dir;
    std::filesystem::create_directory("videos");
    char name[1024];
    // With the flag false the times stay out of the name; the folder and the .demo ending are
    // dropped.
    video_export_default_name("demos/2026-01-02_10-00-00.demo", 0, 15000, false, name, sizeof(name));
    EXPECT_STREQ(name, "videos/2026-01-02_10-00-00.mp4");
    // The end shows that times are rounded to whole seconds, not cut: 95500 ms is 95.5 seconds,
    // which becomes 96, or 1m36s.
    video_export_default_name("demos/game.demo", 65000, 95500, true, name, sizeof(name));
    EXPECT_STREQ(name, "videos/game_1m05s-1m36s.mp4");
    video_export_default_name("plain", 0, 600000, true, name, sizeof(name));
    EXPECT_STREQ(name, "videos/plain_0m00s-10m00s.mp4");

    // The temporary stream closes at the end of the statement, so the file exists before the next
    // name is asked for.
    std::ofstream("videos/game_1m05s-1m36s.mp4") << "x";
    video_export_default_name("demos/game.demo", 65000, 95500, true, name, sizeof(name));
    EXPECT_STREQ(name, "videos/game_1m05s-1m36s-2.mp4");
    std::ofstream("videos/game_1m05s-1m36s-2.mp4") << "x";
    video_export_default_name("demos/game.demo", 65000, 95500, true, name, sizeof(name));
    EXPECT_STREQ(name, "videos/game_1m05s-1m36s-3.mp4");
}

TEST(VideoExportMarks, TheMarkKeySetsStartThenEndInOrderAndAThirdStartsOver) {
    // The marks are module state that outlives a test, so they are cleared here and again at the
    // end.
    video_export_clear_marks();
    EXPECT_EQ(video_export_mark_start(), -1);
    EXPECT_EQ(video_export_mark_end(), -1);
    video_export_mark(5000);
    EXPECT_EQ(video_export_mark_start(), 5000);
    EXPECT_EQ(video_export_mark_end(), -1);
    video_export_mark(9000);
    EXPECT_EQ(video_export_mark_start(), 5000);
    EXPECT_EQ(video_export_mark_end(), 9000);
    video_export_mark(2000);
    EXPECT_EQ(video_export_mark_start(), 2000);
    EXPECT_EQ(video_export_mark_end(), -1);
    // An end before the start (after a seek back) swaps the two.
    video_export_mark(1000);
    EXPECT_EQ(video_export_mark_start(), 1000);
    EXPECT_EQ(video_export_mark_end(), 2000);
    video_export_clear_marks();
    EXPECT_EQ(video_export_mark_start(), -1);
    EXPECT_EQ(video_export_mark_end(), -1);
}

// The encoder alone: frames and sound in, a file that ends where its
// frames do; a refused file leaves nothing.
TEST(VideoEncode, WritesTheFramesItIsGivenAndRefusesAnUnwritablePlace) {
    ScopedTempDir dir;
    VideoEncodeSettings s = {64, 36, 25, true};
    char reason[256] = "";
    ASSERT_TRUE(video_encode_open("out.mp4", &s, reason, sizeof(reason))) << reason;
    // Two values for each of the 1920 steps passed to the push, 3840 in all, left at zero for
    // silence.
    std::vector<int16_t> sound(1920 * 2, 0);
    for(int f = 0; f < 50; f++) {
        // The buffer is asked for again before each push: fill it, then push it together with its
        // sound.
        uint8_t* pixels = video_encode_frame_buffer();
        ASSERT_NE(pixels, nullptr);
        // Four bytes a pixel. The last frame gets 49 * 5 = 245, so the value fits a byte and each
        // frame differs from the one before.
        memset(pixels, f * 5, 64 * 36 * 4);
        ASSERT_TRUE(video_encode_push(sound.data(), 1920, reason, sizeof(reason))) << reason;
    }
    VideoEncodeTimes times = {};
    ASSERT_TRUE(video_encode_finish(reason, sizeof(reason), &times)) << reason;
    EXPECT_EQ(times.frames, 50);
    EXPECT_FALSE(video_encode_active());
    // A loose lower bound, since the exact encoded size depends on the encoder.
    EXPECT_GT(std::filesystem::file_size("out.mp4"), 1000u);

    EXPECT_FALSE(video_encode_open("no/such/folder/out.mp4", &s, reason, sizeof(reason)));
    EXPECT_NE(strstr(reason, "Cannot write no/such/folder/out.mp4"), nullptr) << reason;
    // A failed open must not create the missing folders either.
    EXPECT_FALSE(std::filesystem::exists("no"));

    // An odd width is refused, and the refusal must leave no file behind.
    VideoEncodeSettings odd = {63, 36, 25, true};
    EXPECT_FALSE(video_encode_open("odd.mp4", &odd, reason, sizeof(reason)));
    EXPECT_FALSE(std::filesystem::exists("odd.mp4"));

    // Stopped half-way: the file goes.
    ASSERT_TRUE(video_encode_open("stopped.mp4", &s, reason, sizeof(reason))) << reason;
    // That this open worked also shows that the earlier finish and the two refusals left the
    // encoder ready for a new file.
    ASSERT_NE(video_encode_frame_buffer(), nullptr);
    ASSERT_TRUE(video_encode_push(sound.data(), 1920, reason, sizeof(reason)));
    video_encode_abort();
    EXPECT_FALSE(std::filesystem::exists("stopped.mp4"));
}

} // namespace
