// Videos exported from demos: the command line's file (streams, size, rate,
// duration, sound, the same frames twice, a frame as playback draws it), its
// refusals, and the clip marks and export key of the demo screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "session.h"

namespace fs = std::filesystem;

namespace {

const std::string FIXTURE = std::string(FIXTURE_DEMO_DIR) + "/fixture.demo";

// Standard output of a shell command (ffprobe, ffmpeg), "" when it fails.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if(!p)
        return out;
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

bool have_ffmpeg() {
    return system("ffprobe -version >/dev/null 2>&1") == 0 && system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// "key=value" lines of ffprobe for one stream ("v:0", "a:0") or the format ("").
std::string probe(const std::string& file, const std::string& stream) {
    std::string what = stream.empty() ? "-show_entries format=duration"
                                      : "-select_streams " + stream + " -show_entries stream";
    return run("ffprobe -v error " + what + " -of default=noprint_wrappers=1 '" + file + "'");
}

std::string field(const std::string& lines, const std::string& key) {
    std::smatch m;
    if(std::regex_search(lines, m, std::regex("(^|\n)" + key + "=([^\n]*)")))
        return m[2];
    return "";
}

// Loudest sample in [start, end) seconds of the sound, in dB.
double peak_db(const std::string& file, double start, double end) {
    std::string out = run("ffmpeg -hide_banner -nostats -i '" + file + "' -vn -af atrim=start=" +
                          std::to_string(start) + ":end=" + std::to_string(end) + ",volumedetect -f null - 2>&1");
    std::smatch m;
    if(std::regex_search(out, m, std::regex("max_volume: (-?[0-9.]+|-inf) dB")))
        return m[1] == "-inf" ? -200.0 : std::stod(m[1]);
    return 999.0;
}

// Hashes of every decoded video frame.
std::vector<std::string> frame_hashes(const std::string& file) {
    std::string out = run("ffmpeg -v error -i '" + file + "' -map 0:v -f framemd5 -");
    std::vector<std::string> hashes;
    std::regex line("^0,.*, ([0-9a-f]{32})$");
    size_t at = 0;
    while(at < out.size()) {
        size_t end = out.find('\n', at);
        std::string l = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::smatch m;
        if(std::regex_match(l, m, line))
            hashes.push_back(m[1]);
        if(end == std::string::npos)
            break;
        at = end + 1;
    }
    return hashes;
}

// Everything under the run folder that is a video or a video's temporary.
std::vector<std::string> videos_left(const std::string& dir) {
    std::vector<std::string> found;
    for(auto& e : fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied)) {
        std::string name = e.path().filename().string();
        if(e.is_regular_file() && (name.find(".mp4") != std::string::npos))
            found.push_back(e.path().string());
    }
    return found;
}

class VideoExport : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        if(IsSkipped())
            return;
        if(!fs::exists(FIXTURE))
            GTEST_SKIP() << "fixture demo not built";
        if(!have_ffmpeg())
            GTEST_SKIP() << "no ffmpeg and ffprobe to look at the videos";
        fs::copy_file(FIXTURE, dir_ + "/fixture.demo");
    }
    // Runs an export to its end; the exit status, and what it printed.
    int export_video(const std::vector<std::string>& args, std::string* output) {
        std::error_code ignored;
        fs::remove(dir_ + "/stderr.txt", ignored);
        client_ = harness_start(dir_, args);
        bool ended = harness_wait(&client_, 90.0);
        *output = harness_stderr(dir_);
        return ended ? client_.status : -1;
    }
    std::string last_line(const std::string& text) {
        size_t end = text.find_last_not_of('\n');
        if(end == std::string::npos)
            return "";
        size_t start = text.rfind('\n', end);
        return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
    }
};

TEST_F(VideoExport, AStretchHasBothStreamsAtTheAskedSizeRateAndLengthAndComesOutTheSameTwice) {
    std::string out;
    std::vector<std::string> args = {"--export", "fixture.demo", "--from", "0:04", "--to", "0:06",
                                     "--size", "320x180", "--fps", "30"};
    ASSERT_EQ(export_video(args, &out), 0) << out;
    EXPECT_EQ(last_line(out), "videos/fixture_0m04s-0m06s.mp4") << out;
    std::string file = dir_ + "/videos/fixture_0m04s-0m06s.mp4";
    ASSERT_TRUE(fs::exists(file)) << out;

    std::string v = probe(file, "v:0"), a = probe(file, "a:0");
    EXPECT_EQ(field(v, "codec_name"), "h264") << v;
    EXPECT_EQ(field(v, "pix_fmt"), "yuv420p") << v;
    EXPECT_EQ(field(v, "width"), "320") << v;
    EXPECT_EQ(field(v, "height"), "180") << v;
    EXPECT_EQ(field(v, "r_frame_rate"), "30/1") << v;
    EXPECT_EQ(field(v, "avg_frame_rate"), "30/1") << "a constant frame rate";
    EXPECT_EQ(field(v, "nb_frames"), "60") << v;
    EXPECT_EQ(field(a, "codec_name"), "aac") << a;
    EXPECT_EQ(field(a, "sample_rate"), "48000") << a;
    EXPECT_EQ(field(a, "channels"), "2") << a;
    double duration = std::stod("0" + field(probe(file, ""), "duration"));
    EXPECT_NEAR(duration, 2.0, 1.0 / 30.0);
    EXPECT_NEAR(std::stod("0" + field(a, "duration")), 2.0, 1.0 / 30.0);

    // Fast start: the index comes before the media data.
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
    // Sound and picture interleaved as they go, not the sound after all
    // the picture: the first sound comes before the last frame in the file.
    std::string packets = run("ffprobe -v error -show_entries packet=codec_type,pos -of csv=p=0 '" + file + "'");
    long first_audio = -1, last_video = -1;
    std::regex row("(audio|video),([0-9]+)");
    for(auto it = std::sregex_iterator(packets.begin(), packets.end(), row); it != std::sregex_iterator(); ++it) {
        long pos = std::stol((*it)[2]);
        if((*it)[1] == "audio" && (first_audio < 0 || pos < first_audio))
            first_audio = pos;
        if((*it)[1] == "video" && pos > last_video)
            last_video = pos;
    }
    ASSERT_GE(first_audio, 0) << packets;
    EXPECT_LT(first_audio, last_video);

    // The same export again goes beside the first, never over it, and
    // decodes to the same frames.
    auto first_written = fs::last_write_time(file);
    ASSERT_EQ(export_video(args, &out), 0) << out;
    EXPECT_EQ(last_line(out), "videos/fixture_0m04s-0m06s-2.mp4") << out;
    EXPECT_EQ(fs::last_write_time(file), first_written);
    std::vector<std::string> one = frame_hashes(file), two = frame_hashes(dir_ + "/videos/fixture_0m04s-0m06s-2.mp4");
    ASSERT_EQ(one.size(), 60u);
    EXPECT_EQ(one, two);
    // Frames change over the stretch (the players move): a still picture
    // would also hash the same twice.
    EXPECT_NE(one.front(), one.back());
    EXPECT_EQ(videos_left(dir_ + "/videos").size(), 2u);
}

TEST_F(VideoExport, TheSoundIsLoudAtAShotAndSilentWhereNothingMoves) {
    // The recording player fires at 0:10.0 to 0:10.3; from 0:11 on nobody
    // walks, shoots or builds.
    std::string out;
    ASSERT_EQ(export_video({"--export", "fixture.demo", "--from", "0:09.5", "--to", "0:13.5", "--size", "160x90",
                            "--fps", "30", "-o", "shot.mp4"},
                           &out),
              0)
        << out;
    std::string file = dir_ + "/shot.mp4";
    double shot = peak_db(file, 0.5, 1.0), quiet = peak_db(file, 2.2, 4.0);
    EXPECT_GT(shot, -8.0) << "the shot is heard";
    EXPECT_LT(quiet, -50.0) << "nothing is heard where nothing happens";
}

TEST_F(VideoExport, AFrameIsWhatPlaybackDrawsAtThatTime) {
    // Playback paused at some time, its screenshot; the export from that
    // time starts with the same picture (the demo screen's help lines at the
    // top and its timeline at the bottom are not in videos).
    client_ = harness_start(dir_, {"fixture.demo"});
    unsigned long window = harness_find_window(client_, 20.0);
    ASSERT_TRUE(window) << harness_stderr(dir_);
    // Past the first seconds, whose views depend on how fast playback
    // started drawing: the chat line comes at 0:06.
    ASSERT_TRUE(harness_wait_log(dir_, "good game", 60.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_key(window, "space"));
    ASSERT_TRUE(harness_wait_log(dir_, "Demo paused at", 10.0)) << harness_log(dir_);
    std::smatch m;
    std::string log = harness_log(dir_);
    ASSERT_TRUE(std::regex_search(log, m, std::regex("Demo paused at ([0-9]+) ms")));
    long paused_ms = std::stol(m[1]);
    // At once: a paused demo still lets players walk on by their last
    // movement keys (Bravo holds one).
    Image shown;
    ASSERT_TRUE(harness_screenshot(dir_, window, &shown));
    harness_close_window(window);
    ASSERT_TRUE(harness_wait(&client_, 20.0));

    char from[32];
    snprintf(from, sizeof(from), "%ld.%03ld", paused_ms / 1000, paused_ms % 1000);
    std::string out;
    ASSERT_EQ(export_video({"--export", "fixture.demo", "--from", from, "--to", std::to_string(paused_ms / 1000 + 1) + ".5",
                            "--size", std::to_string(shown.width) + "x" + std::to_string(shown.height), "--fps", "30",
                            "-o", "frame.mp4"},
                           &out),
              0)
        << out;
    ASSERT_EQ(system(("ffmpeg -v error -y -i '" + dir_ + "/frame.mp4' -frames:v 1 '" + dir_ + "/frame0.png'").c_str()), 0);
    Image frame;
    ASSERT_TRUE(harness_load_png(dir_ + "/frame0.png", &frame));
    ASSERT_EQ(frame.width, shown.width);
    ASSERT_EQ(frame.height, shown.height);
    // Pixel rule: above the bottom tenth (timeline, chat) and below the top
    // tenth (help lines), nearly every pixel within the codec's error.
    long compared = 0, close = 0;
    double total_difference = 0.0;
    for(unsigned y = frame.height / 10; y < frame.height * 9 / 10; y++) {
        for(unsigned x = 0; x < frame.width; x++) {
            const unsigned char *a = frame.at(x, y), *b = shown.at(x, y);
            int d = std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
            compared++;
            close += d <= 40;
            total_difference += d;
        }
    }
    // Players walk on by their last keys for the moment the screenshot takes.
    EXPECT_GT((double)close / (double)compared, 0.95) << "paused at " << paused_ms << " ms";
    EXPECT_LT(total_difference / (double)compared, 8.0);

    // The timeline (grey, its played part amber) is on the screen, not in
    // the video.
    auto timeline_share = [](const Image& image) {
        double s = image.height / 600.0;
        unsigned row = image.height - (unsigned)std::lround(5.0 * s);
        unsigned left = (unsigned)std::lround(20.0 * s), right = image.width - left;
        long on = 0;
        for(unsigned x = left; x < right; x++) {
            const unsigned char* p = image.at(x, row);
            bool grey = std::abs(p[0] - 64) < 10 && std::abs(p[1] - 64) < 10 && std::abs(p[2] - 64) < 10;
            bool amber = p[0] > 230 && std::abs(p[1] - 200) < 16 && p[2] < 30;
            on += grey || amber;
        }
        return (double)on / (double)(right - left);
    };
    EXPECT_GT(timeline_share(shown), 0.6);
    EXPECT_LT(timeline_share(frame), 0.2);
}

// Decoded frame n of a video as an image, through a PNG.
bool decoded_frame(const std::string& dir, const std::string& video, int n, Image* out) {
    std::string png = dir + "/frame-" + std::to_string(n) + ".png";
    std::string command = "ffmpeg -v error -y -i '" + dir + "/" + video + "' -vf 'select=eq(n\\," +
                          std::to_string(n) + ")' -frames:v 1 '" + png + "'";
    return system(command.c_str()) == 0 && harness_load_png(png, out);
}

// Share of pixels whose channels all lie within 24 of each other's.
double alike(const Image& a, const Image& b) {
    if(a.width != b.width || a.height != b.height || a.width == 0)
        return 0.0;
    long same = 0;
    for(unsigned y = 0; y < a.height; y++) {
        for(unsigned x = 0; x < a.width; x++) {
            const unsigned char *p = a.at(x, y), *q = b.at(x, y);
            same += std::abs(p[0] - q[0]) <= 24 && std::abs(p[1] - q[1]) <= 24 && std::abs(p[2] - q[2]) <= 24;
        }
    }
    return (double)same / ((double)a.width * a.height);
}

TEST_F(VideoExport, AStretchStartsAsALongerExportShowsThatMoment) {
    // 0:00.8 is just after the recording player's view started to turn to
    // its recorded direction and his sounds to play: a video starting there
    // plays the time before it unrecorded, and so shows what a video
    // from the start shows at 0:00.8.
    std::string out;
    ASSERT_EQ(export_video({"--export", "fixture.demo", "--to", "1.2", "--size", "320x180", "--fps", "30", "-o",
                            "whole.mp4"},
                           &out),
              0)
        << out;
    ASSERT_EQ(export_video({"--export", "fixture.demo", "--from", "0.8", "--to", "1.2", "--size", "320x180", "--fps",
                            "30", "-o", "late.mp4"},
                           &out),
              0)
        << out;
    Image whole, late;
    ASSERT_TRUE(decoded_frame(dir_, "whole.mp4", 24, &whole));
    ASSERT_TRUE(decoded_frame(dir_, "late.mp4", 0, &late));
    EXPECT_GT(alike(whole, late), 0.99);
}

TEST_F(VideoExport, TheCameraOptionsWatchTheAskedPlayer) {
    // At 0:05 Bravo faces the wall the recording player built; free flight
    // starts a step behind him, looking his way, so the wall's grey fills
    // a part of the middle of the picture.
    std::string out;
    const std::vector<std::string> stretch = {"--from", "0:05", "--to", "0:05.2", "--size", "320x180", "--fps", "30"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--export", "fixture.demo"});
        args.insert(args.end(), stretch.begin(), stretch.end());
        return args;
    };
    ASSERT_EQ(export_video(with({"--camera", "free", "--player", "Bravo", "-o", "free.mp4"}), &out), 0) << out;
    ASSERT_EQ(export_video(with({"--camera", "eyes", "--player", "bravo", "-o", "bravo.mp4"}), &out), 0) << out;
    ASSERT_EQ(export_video(with({"--camera", "eyes", "-o", "own.mp4"}), &out), 0) << out;
    Image free;
    ASSERT_TRUE(decoded_frame(dir_, "free.mp4", 3, &free));
    long grey = 0, all = 0;
    for(unsigned y = free.height * 3 / 10; y < free.height * 85 / 100; y++) {
        for(unsigned x = free.width / 5; x < free.width * 4 / 5; x++, all++) {
            const unsigned char* p = free.at(x, y);
            int low = std::min({p[0], p[1], p[2]}), high = std::max({p[0], p[1], p[2]});
            grey += high - low < 12 && low > 50 && high < 140;
        }
    }
    EXPECT_GT((double)grey / (double)all, 0.02);
    // Through Bravo's eyes (the name's case aside) is not through the
    // recording player's.
    EXPECT_NE(frame_hashes(dir_ + "/bravo.mp4"), frame_hashes(dir_ + "/own.mp4"));
}

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

TEST_F(VideoExport, BadInputIsRefusedWithItsReasonAndLeavesNoFile) {
    {
        std::ofstream bad(dir_ + "/damaged.demo", std::ios::binary);
        bad << "GRELDEMO" << std::string(3, '\x01') << "cut short";
    }
    { std::ofstream taken(dir_ + "/taken.mp4"); taken << "mine"; }
    const std::string short_stretch[] = {"--size", "160x90", "--fps", "10"};
    std::vector<BadCase> cases = {
        {"damaged demo", {"--export", "damaged.demo"}, "Cannot export damaged.demo"},
        {"missing demo", {"--export", "nothing.demo"}, "Cannot export nothing.demo"},
        {"from after to", {"--export", "fixture.demo", "--from", "0:08", "--to", "0:05"}, "--from 0:08 is not before --to 0:05"},
        {"past the end", {"--export", "fixture.demo", "--from", "0:10", "--to", "1:00"}, "--to 1:00 is past the end of the demo (0:15)"},
        {"from past the end", {"--export", "fixture.demo", "--from", "0:40"}, "--from 0:40 is past the end"},
        {"unknown camera", {"--export", "fixture.demo", "--camera", "sideways"}, "Unknown camera \"sideways\""},
        {"unknown player", {"--export", "fixture.demo", "--player", "Nobody", "--to", "0:02"}, "No player \"Nobody\""},
        {"odd size", {"--export", "fixture.demo", "--size", "321x180"}, "--size wants an even width"},
        {"unknown option", {"--export", "fixture.demo", "--colour", "red"}, "Unknown option for --export: --colour"},
        {"unwritable folder", {"--export", "fixture.demo", "--to", "0:02", "-o", "taken.mp4/x.mp4"}, "Cannot write taken.mp4/x.mp4"},
        {"existing file", {"--export", "fixture.demo", "--to", "0:02", "-o", "taken.mp4"}, "taken.mp4 exists already"},
    };
    for(BadCase& c : cases) {
        if(c.args.size() > 2)
            c.args.insert(c.args.end(), std::begin(short_stretch), std::end(short_stretch));
        std::string out;
        int status = export_video(c.args, &out);
        EXPECT_NE(status, 0) << c.name;
        EXPECT_NE(status, -1) << c.name << ": did not end";
        EXPECT_NE(out.find(c.says), std::string::npos) << c.name << ":\n" << out;
        std::vector<std::string> left = videos_left(dir_);
        EXPECT_EQ(left.size(), 1u) << c.name << ": " << (left.size() > 1 ? left[1] : "");
    }

    // A full disk, as a file size limit: the write fails, the program says
    // so and removes what it wrote.
    struct rlimit kept;
    getrlimit(RLIMIT_FSIZE, &kept);
    struct rlimit small = kept;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    client_ = harness_start(dir_, {"--export", "fixture.demo", "--to", "0:08", "--size", "320x180", "--fps", "30"});
    setrlimit(RLIMIT_FSIZE, &kept);
    ASSERT_TRUE(harness_wait(&client_, 90.0));
    EXPECT_EQ(client_.status, 1);
    std::string out = harness_stderr(dir_);
    EXPECT_NE(out.find("Export failed: Cannot write the video file: File too large"), std::string::npos) << out;
    // It stopped at the failed write, not at the end of the stretch.
    EXPECT_EQ(out.find("frame 240 of 240"), std::string::npos) << out;
    EXPECT_EQ(videos_left(dir_).size(), 1u) << "only taken.mp4";
}

// The demo screen: F9 marks a start and an end on the timeline, F10 exports
// that stretch; Escape stops an export and removes its file.
TEST_F(VideoExport, ClipMarksAndTheExportKeyMakeTheVideoOfTheStretch) {
    client_ = harness_start(dir_, {"fixture.demo"});
    unsigned long window = harness_find_window(client_, 20.0);
    ASSERT_TRUE(window) << harness_stderr(dir_);
    ASSERT_TRUE(harness_wait_log(dir_, "Map meshed", 30.0)) << harness_log(dir_);
    // A short stretch: the second mark as soon as the first is set.
    ASSERT_TRUE(harness_key(window, "F9"));
    ASSERT_TRUE(harness_wait_log(dir_, "Clip marks: ", 10.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_key(window, "F9 space"));
    std::regex both("Clip marks: [0-9:]+ to [0-9:]+ \\(([0-9]+) to ([0-9]+) ms\\)");
    std::smatch m;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string log;
    while(!std::regex_search(log = harness_log(dir_), m, both) && std::chrono::steady_clock::now() < until)
        pause_for(0.1);
    ASSERT_TRUE(std::regex_search(log, m, both)) << log;
    long start = std::stol(m[1]), end = std::stol(m[2]);
    ASSERT_GT(end, start);

    // Both marks stand white above the timeline.
    Image shown;
    ASSERT_TRUE(harness_screenshot(dir_, window, &shown));
    double s = shown.height / 600.0, x = 20.0 * s, w = shown.width - 40.0 * s;
    unsigned row = shown.height - (unsigned)std::lround(14.0 * s);
    for(long at : {start, end}) {
        unsigned column = (unsigned)std::lround(x + w * (double)at / 15000.0);
        bool white = false;
        for(unsigned c = column - 2; c <= column + 2; c++) {
            const unsigned char* p = shown.at(c, row);
            white |= p[0] > 230 && p[1] > 230 && p[2] > 230;
        }
        EXPECT_TRUE(white) << "mark at " << at << " ms";
    }

    ASSERT_TRUE(harness_key(window, "F10"));
    ASSERT_TRUE(harness_wait_log(dir_, "Saved video as videos/fixture_", 120.0)) << harness_log(dir_);
    std::vector<std::string> made = videos_left(dir_ + "/videos");
    ASSERT_EQ(made.size(), 1u);
    std::string v = probe(made[0], "v:0");
    EXPECT_EQ(field(v, "width"), "1280");
    EXPECT_EQ(field(v, "height"), "720");
    EXPECT_NEAR(std::stod("0" + field(probe(made[0], ""), "duration")), (end - start) / 1000.0, 1.0 / 60.0 + 0.001);

    // The whole demo, cancelled: nothing is left.
    ASSERT_TRUE(harness_key(window, "BackSpace"));
    ASSERT_TRUE(harness_wait_log(dir_, "Clip marks: - to -", 10.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_key(window, "F10"));
    ASSERT_TRUE(harness_wait_log(dir_, "Exporting 0:00 to 0:15", 20.0)) << harness_log(dir_);
    ASSERT_TRUE(harness_key(window, "Escape"));
    ASSERT_TRUE(harness_wait_log(dir_, "Video export cancelled", 30.0)) << harness_log(dir_);
    EXPECT_EQ(videos_left(dir_ + "/videos").size(), 1u) << "only the first video";
    harness_close_window(window);
    EXPECT_TRUE(harness_wait(&client_, 20.0));
}

} // namespace
