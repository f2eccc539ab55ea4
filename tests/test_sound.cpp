// test_sound.cpp -- the sound module: what it renders, its channels, and running without a device
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sndfile.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "camera.h"
#include "config.h"
#include "grenade.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "map_physics.h"
#include "network.h"
#include "network_packets.h"
#include "particle.h"
#include "player.h"
#include "sound.h"
#include "tracer.h"
#include "test_support.h"
#include "weapon.h"
#include "window.h"

namespace {

// What one run of the scenario program left behind.
struct ScenarioRun {
    int status = -1;                          // exit status, -1 when it did not exit normally
    std::map<std::string, std::string> value; // its "key=value" report
    std::string log;                          // its console log (standard error)
    // Samples scaled to floats, equally long on both sides. They stay empty when out.wav can't be
    // opened or isn't stereo, so a test that needs sound has to check for that before it measures
    // anything.
    std::vector<float> left, right;           // the rendered output of the wave backend
    // Stays 0 when no output file could be opened. audible() divides by it only inside its loop
    // over the samples, and there are no samples without a rate.
    int rate = 0;
};

// OpenAL Soft's wave-file backend renders to out.wav in the temporary folder;
// the configuration is the child's own, so no real device is ever opened.
ScenarioRun run_scenario(const std::string& scenario, const char* driver) {
    // The bare file names below and dir.path() must mean the same folder: alsoft.conf is written
    // by its bare name and handed to the child by its full path, and out.wav is written by full
    // path and read back by bare name. The folder has to last until the results have been read
    // into the returned struct.
    ScopedTempDir dir;
    write_file("alsoft.conf", "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\n"
                              "frequency = 44100\ndither = false\n[wave]\nfile = " +
                                  dir.path() + "/out.wav\n");
    ScenarioRun run;
    // Everything the child needs is prepared here: between fork and exec only
    // async-signal-safe calls are made.
    std::vector<std::string> env_text;
    // Inherited copies of the two variables are dropped before new ones are appended. With
    // duplicates, the child's lookup would commonly find the older entry first and ignore ours. 12
    // and 15 are the lengths of the two names including the '=', so a longer name that merely
    // starts the same way is kept.
    for(char** e = environ; *e; e++) {
        if(strncmp(*e, "ALSOFT_CONF=", 12) != 0 && strncmp(*e, "ALSOFT_DRIVERS=", 15) != 0)
            env_text.push_back(*e);
    }
    env_text.push_back("ALSOFT_CONF=" + dir.path() + "/alsoft.conf");
    env_text.push_back(std::string("ALSOFT_DRIVERS=") + driver);
    // These pointers lead into the strings of env_text, so env_text must not grow or change from
    // here on: a reallocation would leave them dangling. execve finds the end of the list by the
    // null pointer.
    std::vector<char*> env;
    for(std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    // A named string, because argv needs a writable pointer that is still valid when the child
    // calls execve. The child gets the scenario name as its first argument and this folder as its
    // second.
    std::string run_dir = test_run_dir().string();
    const char* binary = GRELMARK_SOUND_SCENARIOS;
    char* argv[] = {(char*)binary, (char*)scenario.c_str(), run_dir.data(), nullptr};
    pid_t pid = fork();
    if(pid == 0) {
        // The child inherits the working directory, so both files land in the temporary folder.
        // They replace standard output and standard error, which separates the key=value report
        // from the log.
        int report_fd = open("report.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int log_fd = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if(report_fd < 0 || log_fd < 0 || dup2(report_fd, 1) < 0 || dup2(log_fd, 2) < 0)
            _exit(3);
        execve(binary, argv, env.data());
        // Reached only when execve fails. Status 4 here and 3 above tell a failed launch from the
        // status 0 or 1 that the tests expect of a scenario. _exit rather than exit keeps the
        // child from flushing its copy of the parent's output buffers and running the parent's
        // exit handlers.
        _exit(4);
    }
    int wstatus = 0;
    // Waits until the child has ended, so the report, the log and the wave file are read after it
    // has stopped writing to them.
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.log = read_file("log.txt");
    std::istringstream report(read_file("report.txt"));
    std::string line;
    while(std::getline(report, line)) {
        // Splits at the first '=', so a value may itself contain one. Lines without '=' are
        // skipped, and a key reported twice keeps its last value.
        size_t eq = line.find('=');
        if(eq != std::string::npos)
            run.value[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // libsndfile expects a cleared info struct when it opens a file for reading. A file that can't
    // be opened is no error here: left and right just stay empty.
    SF_INFO info = {};
    SNDFILE* out = sf_open("out.wav", SFM_READ, &info);
    if(out) {
        std::vector<float> frames((size_t)info.frames * (size_t)info.channels);
        // n counts the frames really read, which can be fewer than the header announces, so the
        // loop below runs to n and not to info.frames. Samples are interleaved: frame 3 of a
        // stereo file has its left sample at index 6 and its right one at 7.
        sf_count_t n = sf_readf_float(out, frames.data(), info.frames);
        sf_close(out);
        run.rate = info.samplerate;
        for(sf_count_t i = 0; i < n && info.channels == 2; i++) {
            run.left.push_back(frames[(size_t)i * 2]);
            run.right.push_back(frames[(size_t)i * 2 + 1]);
        }
    }
    return run;
}

// Seconds from the start of the output to the first and past the last sample
// louder than 1 % of full scale on either channel; {-1, -1} for silence.
struct Audible {
    double first = -1, last = -1;
    // Also 0 for silence, since -1 minus -1 is 0. That is why the tests assert first >= 0 before
    // they judge a length.
    double length() const { return last - first; }
};
// Measures from the first loud sample to the last, so a pause between two sounds counts as part of
// the length. The window includes `from` and excludes `to`; quiet samples at either end don't
// count.
Audible audible(const ScenarioRun& run, double from = 0.0, double to = 1e9) {
    Audible a;
    for(size_t i = 0; i < run.left.size(); i++) {
        double t = (double)i / run.rate;
        if(t < from || t >= to)
            continue;
        if(std::fabs(run.left[i]) > 0.01f || std::fabs(run.right[i]) > 0.01f) {
            if(a.first < 0)
                a.first = t;
            a.last = t;
        }
    }
    return a;
}

// Sum of the squared samples in [from, to), cut off at the end of the data. It isn't divided by
// the length, so only windows of equal duration can be compared with each other.
double energy(const std::vector<float>& v, double from, double to, int rate) {
    double sum = 0;
    for(size_t i = (size_t)(from * rate); i < v.size() && i < (size_t)(to * rate); i++)
        sum += (double)v[i] * v[i];
    return sum;
}

// Needs real rendering, hence the wave driver: the length and the balance are measured in the
// output file, while the report only tells whether the sound system was enabled and the sound
// active.
TEST(SoundRender, LocalShotPlaysWholeAndTheSameOnBothSides) {
    ScenarioRun run = run_scenario("local", "wave");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.value["enabled"], "1");
    EXPECT_EQ(run.value["active"], "1");
    ASSERT_EQ(run.rate, 44100);
    Audible a = audible(run);
    ASSERT_GE(a.first, 0.0) << "nothing rendered";
    EXPECT_NEAR(a.length(), 0.25, 0.02);
    // The camera turned while it played: a local sound does not move.
    double difference = 0;
    // Adds up the difference over the whole output. A quarter second is about 11025 samples, so a
    // total below 1.0 allows some 0.00009 per sample, about three steps of a 16-bit sample: room
    // for rounding, but not for panning.
    for(size_t i = 0; i < run.left.size(); i++)
        difference += std::fabs(run.left[i] - run.right[i]);
    EXPECT_LT(difference, 1.0);
}

TEST(SoundRender, StereoFilePlaysAsMonoAtFullLength) {
    ScenarioRun run = run_scenario("stereo", "wave");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.value["active"], "1");
    Audible a = audible(run);
    ASSERT_GE(a.first, 0.0) << "nothing rendered";
    // Frames read as mono samples would last twice as long.
    EXPECT_NEAR(a.length(), 0.25, 0.02);
}

TEST(SoundRender, FarShotIsNotStartedAndOneBeyondItsRangeIsSilent) {
    ScenarioRun run = run_scenario("distance", "wave");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.value["far_active"], "0");  // 130 blocks: not played
    EXPECT_EQ(run.value["mid_active"], "1");  // 100 blocks: played...
    EXPECT_EQ(run.value["near_active"], "1");
    Audible a = audible(run);
    ASSERT_GE(a.first, 0.0) << "the near shot was not heard";
    // ...but silent: the only sound heard is the near one, 0.3 s later (a
    // heard 100-block shot would stretch the audible span to 0.55 s).
    EXPECT_GE(a.first, 0.2);
    // The tolerance admits 0.23 to 0.27 s, which fits one shot and rules out the 0.55 s of two.
    EXPECT_NEAR(a.length(), 0.25, 0.02);
}

TEST(SoundRender, VolumeZeroMutesSoundsThatStillStart) {
    ScenarioRun run = run_scenario("volume", "wave");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.value["gain_muted"], "0");
    EXPECT_EQ(run.value["muted_active"], "1");
    EXPECT_EQ(run.value["heard_active"], "1");
    Audible a = audible(run);
    ASSERT_GE(a.first, 0.0) << "the sound after volume 1 was not heard";
    // The muted sound starts first, so if it leaked through, the audible part would begin near 0
    // s. The second sound has to come at least 0.2 s into the output.
    EXPECT_GE(a.first, 0.2);
    EXPECT_NEAR(a.length(), 0.25, 0.02); // the muted one left no sound
}

TEST(SoundRender, AttachedStepFollowsItsPlayerAndStopsWhenHeLeaves) {
    ScenarioRun run = run_scenario("follow", "wave");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.value["active"], "1");
    EXPECT_EQ(run.value["active_after_disconnect"], "0");
    Audible a = audible(run);
    ASSERT_GE(a.first, 0.0) << "nothing rendered";
    // The 0.8 s sound ends when he disconnects after 0.4 s (the bounds allow
    // for a mixer that falls behind the clock on a busy machine).
    EXPECT_GT(a.length(), 0.3);
    EXPECT_LT(a.length(), 0.6);
    // It moved from one side of the listener to the other (the listener
    // orientation comes from the camera angles).
    double t = a.first;
    // Two windows of 0.12 s each, equal so that their energies can be compared. The first begins
    // 0.03 s after the onset, the second ends at 0.37 s, before the disconnect at 0.4 s, and the
    // 0.1 s between them leaves time for the move from side to side.
    double first_left = energy(run.left, t + 0.03, t + 0.15, run.rate);
    double first_right = energy(run.right, t + 0.03, t + 0.15, run.rate);
    double then_left = energy(run.left, t + 0.25, t + 0.37, run.rate);
    double then_right = energy(run.right, t + 0.25, t + 0.37, run.rate);
    ASSERT_GT(first_left + first_right, 0.0);
    ASSERT_GT(then_left + then_right, 0.0);
    // The listener looks along +z with +y up, so +x is on his left.
    EXPECT_GT(first_left, 2 * first_right);
    // Twice the energy is about 1.4 times the amplitude, so a small imbalance between the sides
    // isn't enough to pass.
    EXPECT_GT(then_right, 2 * then_left);
}

// Runs on the null driver, because the report and the log tell everything and no samples are
// needed. Channels are numbered 0 to 255, so the 257th sound finds none free and replaces the one
// on channel 0. The busy count therefore stays at 256 instead of growing.
TEST(SoundChannels, The257thSoundInOneFrameWarnsAndTakesChannel0) {
    ScenarioRun run = run_scenario("channels", "null");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.value["started"], "256");
    // Exactly one warning: the first 256 sounds must start without one, and the extra sound must
    // cause it just once.
    EXPECT_EQ(count_of(run.log, "Could not find free sound channel!"), 1) << run.log;
    EXPECT_NE(run.log.find("WARN"), std::string::npos);
    EXPECT_EQ(run.value["extra_is_channel0"], "1");
    EXPECT_EQ(run.value["extra_active"], "1");
    EXPECT_EQ(run.value["copy_matches"], "1");
    EXPECT_EQ(run.value["busy"], "256");
    // Finished sounds are reclaimed by the update; channel 0 is free again.
    EXPECT_EQ(run.value["busy_after"], "0");
    EXPECT_EQ(run.value["again_is_channel0"], "1");
}

// Names a driver that doesn't exist, so opening the device fails. Status 0 shows that the program
// runs on without sound; the report shows that no buffer was made, that a started sound is not
// active, and that the caller's copy is left alone.
TEST(SoundDevice, WithoutADeviceEverythingIsSilentAndDoesNothing) {
    ScenarioRun run = run_scenario("nodevice", "no-such-driver");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(count_of(run.log, "Could not open sound device!"), 1) << run.log;
    EXPECT_EQ(count_of(run.log, "Could not enter sound device context!"), 1) << run.log;
    EXPECT_EQ(run.value["enabled"], "0");
    EXPECT_EQ(run.value["buffer"], "0");
    EXPECT_EQ(run.value["active"], "0");
    EXPECT_EQ(run.value["stick_reset"], "-1"); // the scratch record forgets what was written
    EXPECT_EQ(run.value["copy_untouched"], "1");
    EXPECT_EQ(run.value["gain"], "-1");
    EXPECT_EQ(run.value["table_buffer"], "0");
}

// Status 1 must come from the program itself, as a failed launch would give 3 or 4. The "survived"
// key is looked up with count(), because operator[] would insert it.
TEST(SoundDevice, AnUnreadableSoundFileEndsTheProgram) {
    ScenarioRun run = run_scenario("missing", "null");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.value.count("survived"), 0u);
    EXPECT_NE(run.log.find("Could not load sound missing.wav"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("FATAL"), std::string::npos);
}

TEST(SoundDevice, TableLoadsEverySoundInOrderWithItsDistances) {
    ScenarioRun run = run_scenario("table", "null");
    ASSERT_EQ(run.status, 0) << run.log;
    struct Row {
        const char* name;
        float max_distance;
    };
    // The rows stand in the order in which the sounds are loaded, and the buffer check below
    // depends on it. A sound added to the table needs its row at the same place. Distances are in
    // blocks; the 0.6 scale enters only when a sound is placed in the world.
    const Row rows[] = {
        {"footstep1", 32},  {"footstep2", 32},     {"footstep3", 32},     {"footstep4", 32},
        {"wade1", 32},      {"wade2", 32},         {"wade3", 32},         {"wade4", 32},
        {"jump", 32},       {"land", 32},          {"waterjump", 32},     {"waterland", 32},
        {"explode", 53},    {"waterexplode", 53},  {"grenadebounce", 48}, {"pin", 48},
        {"fallhurt", 32},   {"pickup", 1024},      {"horn", 1024},        {"semishoot", 96},
        {"semireload", 16}, {"smgshoot", 96},      {"smgreload", 16},     {"shotgunshoot", 96},
        {"shotgunreload", 16}, {"cock", 16},       {"hitground", 32},     {"hitplayer", 32},
        {"build", 32},      {"woosh", 32},         {"whack", 32},         {"death", 24},
        {"beep1", 1024},    {"beep2", 1024},       {"switch", 1024},      {"empty", 1024},
        {"intro", 1024},    {"debris", 53},        {"bounce", 32},        {"impact", 53},
    };
    // Starting from 0 with a strict comparison demands that the first buffer is a real one and
    // that no two sounds share a buffer.
    unsigned previous_buffer = 0;
    for(const Row& row : rows) {
        SCOPED_TRACE(row.name);
        unsigned buffer = 0;
        float min_distance = 0, max_distance = 0;
        // A sound missing from the report gives an empty string, for which sscanf returns EOF and
        // not 3, so a missing row fails here under its own name.
        ASSERT_EQ(sscanf(run.value[row.name].c_str(), "%u %f %f", &buffer, &min_distance, &max_distance), 3);
        // Buffers are named in the order they are made.
        EXPECT_GT(buffer, previous_buffer);
        previous_buffer = buffer;
        EXPECT_FLOAT_EQ(min_distance, 0.1f);
        EXPECT_FLOAT_EQ(max_distance, row.max_distance);
    }
    EXPECT_EQ(run.value["gain"], "1"); // volume 10
}

TEST(SoundMixdown, MonoIsTheIntegerMeanOfLeftAndRight) {
    struct Case {
        int channels;
        std::vector<int16_t> in;
        std::vector<int16_t> mono;
    };
    // In the second case 32767 + 32767 is 65534, too large for 16 bits, so the sum must be formed
    // in a wider type. In the third, 1 + 2 halves to 1 and -1 + -2 halves to -1; an arithmetic
    // shift would give -2 there.
    const Case cases[] = {
        {1, {5, -7, 32767}, {5, -7, 32767}},
        {2, {100, 200, -3, 0, 32767, 32767, -32768, -32768}, {150, -1, 32767, -32768}},
        {2, {1, 2, -1, -2}, {1, -1}},  // truncated toward zero
        {3, {10, 20, 999, -10, -30, 999}, {15, -20}}, // further channels are left out
    };
    for(const Case& c : cases) {
        std::vector<int16_t> out(c.mono.size());
        // The length passed is in frames, not samples: the 3-channel case has six input samples,
        // but a length of 2 and two results.
        sound_mix_to_mono(c.in.data(), c.channels, (long)c.mono.size(), out.data());
        EXPECT_EQ(out, c.mono) << c.channels << " channels";
    }
}

// The lookup gives the address of the global record, not a copy, so the results can be compared by
// pointer. An unknown name and a null name both give nullptr.
TEST(SoundTable, WeaponFileNamesFindTheirRecords) {
    EXPECT_EQ(sound_from_file("wav/semireload.wav"), &sound_semireload);
    EXPECT_EQ(sound_from_file("wav/shotgunreload.wav"), &sound_shotgunreload);
    EXPECT_EQ(sound_from_file("wav/impact.wav"), &sound_impact);
    EXPECT_EQ(sound_from_file("wav/nothing.wav"), nullptr);
    EXPECT_EQ(sound_from_file(nullptr), nullptr);
}

// The call sites, with OpenAL's null backend in this process: which sound a
// game event starts, how, where and attached to whom.
class SoundCallSites : public ::testing::Test {
protected:
    // Runs once for the whole group of tests, so map and network state carry over from one test to
    // the next. SetUp() therefore empties the map and resets the players before each of them.
    static void SetUpTestSuite() {
        map_init();
        net_start();
    }
    void SetUp() override {
        // Set before OpenAL is first used in this process: never a real device.
        setenv("ALSOFT_DRIVERS", "null", 1);
        // Must be set before start_sound(): VolumeReachesTheListener expects a gain of exactly 1
        // right after start-up.
        settings.volume = 10;
        start_sound();
        player_init();
        local_player_id = 0;
        camera_mode = CAMERA_FREE_FLIGHT;
        // The middle of the 512 by 512 map. World sounds more than 128 blocks from the camera are
        // not started, so the positions used by the cases have to lie within that reach.
        camera_x = 256.0f;
        camera_y = 40.0f;
        camera_z = 256.0f;
        // Fills each of the 512 x 64 x 512 cells with 0xFFFFFFFF, which leaves the map without
        // blocks.
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
        net_connected = false;
        main_random_seed(1); // the spread of a fresh start: the shots hit what they aim at
    }
    // googletest calls this even after a failed ASSERT has ended the test early, so changed
    // globals are put back here and not at the end of each test.
    void TearDown() override {
        sound_shutdown();
        gamemode = GAMEMODE_CTF;
        local_player_id = 0;
        local_ammo = 0;
        local_grenades = 0;
        camera_mode = CAMERA_FREE_FLIGHT;
        settings.volume = 10;
    }
    static void start_sound() {
        // The sound files are found relative to the working directory, so it is switched for the
        // time of sound_init() and then put back. In a wrong folder the load would fail, and an
        // unreadable sound file ends the whole program, here the test run.
        std::filesystem::path old = std::filesystem::current_path();
        std::filesystem::current_path(test_run_dir());
        sound_init();
        std::filesystem::current_path(old);
        // Leaves only this helper when it fails, not the test that called it; the test goes on
        // with the failure recorded.
        ASSERT_EQ(sound_enabled, 1);
    }
    // Stops everything that plays, as if the program had just started.
    static void restart_sound() {
        // The tests that loop over cases call this before each event, so a sound left over from
        // one case can't be counted for the next.
        sound_shutdown();
        start_sound();
    }
    static std::vector<SoundChannelState> playing() {
        std::vector<SoundChannelState> out;
        // Goes through the 256 channels and keeps those for which a state is reported, in channel
        // order. An empty result means that nothing plays.
        for(int i = 0; i < 256; i++) {
            SoundChannelState state;
            if(sound_channel_state(i, &state))
                out.push_back(state);
        }
        return out;
    }
    static Player* add_player(int id, int team, float x, float y, float z) {
        // Returns a pointer into the shared players array, not a new object: a later player_init()
        // or a second add_player() with the same id overwrites what it points to.
        Player* p = &players[id];
        *p = Player{}; // a reset keeps the orientation and more from the slot's last player
        player_reset(p);
        p->connected = 1;
        p->alive = 1;
        p->team = (uint8_t)team;
        p->pos[0] = x;
        p->pos[1] = y;
        p->pos[2] = z;
        snprintf(p->name, sizeof(p->name), "P%i", id);
        return p;
    }
    static void feed(int id, const std::vector<uint8_t>& payload) {
        // The handler gets its own writable copy, so the case's payload stays as written. An empty
        // payload, as in the restock case, is passed as a null pointer with length 0, since data()
        // of an empty vector may be null or not.
        std::vector<uint8_t> copy(payload);
        packet_handlers[id](copy.empty() ? nullptr : copy.data(), (int)copy.size());
    }
    static void floor_at(int y) {
        // A slab of 32 by 32 blocks, x and z from 240 to 271, around the spot where the players of
        // these tests stand. A block at y fills y to y + 1, so floor_at(20) has its surface at
        // height 21.
        for(int x = 240; x < 272; x++)
            for(int z = 240; z < 272; z++)
                map_set(x, y, z, 0x00808080);
    }
};

// Builds a packet field by field in the order of the calls, since each call appends and returns
// the same object. Numbers go in with the lowest byte first: u32(300) is 0x12C and becomes 2C 01
// 00 00.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(int v) { b.push_back((uint8_t)v); return *this; }
    Bytes& u32(uint32_t v) { for(int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i))); return *this; }
    // Copies the bits of the float instead of converting its value, so 1.0f is sent as 0x3F800000,
    // in bytes 00 00 80 3F.
    Bytes& f32(float v) { uint32_t u; memcpy(&u, &v, 4); return u32(u); }
    Bytes& text(const std::string& t) { b.insert(b.end(), t.begin(), t.end()); return *this; }
};

// One game event and the sound it must start: one of `sounds` (none for an
// event without a sound), local or at a world position, attached or not.
struct CallSite {
    const char* name;
    // Runs only when the loop calls it, after the sound and the players have been reset. Anything
    // a case sets up for itself must happen in here, or that reset would wipe it out.
    std::function<void()> event;
    // More than one entry means that any one of them will do, as with the four footsteps. The
    // range check uses the first entry, so the alternatives must share one maximum distance.
    std::vector<Sound*> sounds;
    bool local;
    float x, y, z;      // world position of a positional sound
    int stick;          // attached player, or -1
};

// Compares what plays now with one case, and never calls the event itself. Without expected sounds
// it checks only for silence, so the position and stick of such a case have no effect.
void expect_call_site(const CallSite& c, const std::vector<SoundChannelState>& now_playing) {
    SCOPED_TRACE(c.name);
    if(c.sounds.empty()) {
        EXPECT_TRUE(now_playing.empty());
        return;
    }
    // Guards the access to element 0 below. When it fails, only this helper returns, and the
    // calling loop goes on with the next case.
    ASSERT_EQ(now_playing.size(), 1u);
    const SoundChannelState& s = now_playing[0];
    bool known = false;
    for(Sound* sound : c.sounds)
        known = known || s.buffer == sound->buffer;
    EXPECT_TRUE(known) << "buffer " << s.buffer;
    EXPECT_EQ(s.relative, c.local ? 1 : 0);
    EXPECT_EQ(s.record.local, c.local ? 1 : 0);
    EXPECT_EQ(s.record.stick_to_player, c.stick);
    if(!c.local) {
        // World positions are in blocks and the sound positions are 0.6 of that: x 300.5 must
        // arrive as 180.3. The same factor applies to the distances, so a range of 32 blocks
        // becomes 19.2.
        EXPECT_NEAR(s.position[0], c.x * 0.6f, 1e-3f);
        EXPECT_NEAR(s.position[1], c.y * 0.6f, 1e-3f);
        EXPECT_NEAR(s.position[2], c.z * 0.6f, 1e-3f);
        EXPECT_NEAR(s.max_distance, c.sounds[0]->max_distance * 0.6f, 1e-3f);
        EXPECT_NEAR(s.reference_distance, 0.1f * 0.6f, 1e-4f);
    }
}

TEST_F(SoundCallSites, ServerEvents) {
    const float NONE = 0.0f;
    std::vector<CallSite> cases = {
        {"hurt", [] { feed(PACKET_HEALTH, Bytes().u8(40).u8(1).f32(1).f32(2).f32(3).b); },
         {&sound_hitplayer}, true, NONE, NONE, NONE, -1},
        {"health without a hit", [] { feed(PACKET_HEALTH, Bytes().u8(40).u8(0).f32(1).f32(2).f32(3).b); },
         {}, true, NONE, NONE, NONE, -1},
        {"local death", [] { feed(PACKET_KILL, Bytes().u8(0).u8(1).u8(0).u8(5).b); },
         {&sound_death}, true, NONE, NONE, NONE, -1},
        {"someone else dies", [] { feed(PACKET_KILL, Bytes().u8(1).u8(2).u8(0).u8(5).b); },
         {}, true, NONE, NONE, NONE, -1},
        {"restock", [] { feed(PACKET_RESUPPLY, {}); }, {&sound_switch}, true, NONE, NONE, NONE, -1},
        {"remote reload", [] {
             // The sound must lie at this player's position and be attached to him. The next case
             // sends the same packet for player 0, the local one, and expects nothing.
             add_player(4, 0, 250.0f, 30.0f, 260.0f)->weapon = 1;
             feed(PACKET_RELOAD, Bytes().u8(4).u8(1).u8(2).b);
         }, {&sound_smgreload}, false, 250.0f, 30.0f, 260.0f, 4},
        {"own reload", [] { feed(PACKET_RELOAD, Bytes().u8(0).u8(4).u8(9).b); },
         {}, true, NONE, NONE, NONE, -1},
        {"block built", [] { feed(PACKET_BLOCK_CHANGE, Bytes().u8(3).u8(0).u32(300).u32(200).u32(43).b); },
         {&sound_build}, false, 300.5f, 20.5f, 200.5f, -1},
        {"block removed", [] { feed(PACKET_BLOCK_CHANGE, Bytes().u8(3).u8(1).u32(300).u32(200).u32(43).b); },
         {}, true, NONE, NONE, NONE, -1},
        {"block line", [] {
             // Packet heights count downwards, so world y is 63 minus the packet's z, and the
             // packet's y is world z. The ends (250, 260, 40) and (254, 260, 42) lie at world y 23
             // and 21. The sound belongs in the middle of the line at a block centre: x 252.5, y
             // 22.5, z 260.5.
             feed(PACKET_BLOCK_RUN, Bytes().u8(3).u32(250).u32(260).u32(40).u32(254).u32(260).u32(42).b);
         }, {&sound_build}, false, 252.5f, 22.5f, 260.5f, -1},
        {"single block line", [] {
             // Both ends are the same block, so the middle is the block's own centre: 63 - 40 =
             // 23, hence y 23.5.
             feed(PACKET_BLOCK_RUN, Bytes().u8(3).u32(250).u32(260).u32(40).u32(250).u32(260).u32(40).b);
         }, {&sound_build}, false, 250.5f, 23.5f, 260.5f, -1},
        {"info message", [] { feed(PACKET_CHAT, Bytes().u8(1).u8(5).text("x").b); },
         {&sound_beep1}, true, NONE, NONE, NONE, -1},
        {"warning message", [] { feed(PACKET_CHAT, Bytes().u8(1).u8(6).text("x").b); },
         {&sound_beep2}, true, NONE, NONE, NONE, -1},
        {"chat line", [] { feed(PACKET_CHAT, Bytes().u8(1).u8(0).text("x").b); },
         {}, true, NONE, NONE, NONE, -1},
        {"intel taken", [] {
             gamemode = GAMEMODE_CTF;
             add_player(2, 0, 1, 1, 1);
             feed(PACKET_INTEL_TAKEN, Bytes().u8(2).b);
         }, {&sound_pickup}, true, NONE, NONE, NONE, -1},
        {"intel taken by a spectator", [] {
             // Team 255 marks a spectator. The sound must start for him as well, so the team can't
             // be taken for granted as 0 or 1.
             gamemode = GAMEMODE_CTF;
             add_player(2, 255, 1, 1, 1);
             feed(PACKET_INTEL_TAKEN, Bytes().u8(2).b);
         }, {&sound_pickup}, true, NONE, NONE, NONE, -1},
        {"intel captured", [] {
             gamemode = GAMEMODE_CTF;
             add_player(2, 1, 1, 1, 1);
             // The last byte tells whether the capture wins the game: 0 gives the pickup sound,
             // and 1 in the next case the horn.
             feed(PACKET_INTEL_SCORED, Bytes().u8(2).u8(0).b);
         }, {&sound_pickup}, true, NONE, NONE, NONE, -1},
        {"winning capture", [] {
             gamemode = GAMEMODE_CTF;
             add_player(2, 255, 1, 1, 1);
             feed(PACKET_INTEL_SCORED, Bytes().u8(2).u8(1).b);
         }, {&sound_horn}, true, NONE, NONE, NONE, -1},
        {"territory taken", [] {
             gamemode = GAMEMODE_TC;
             // The loop clears gamemode_data before each case, so the count has to be set here.
             // With 2 territories, the index 1 in the packet is a valid one.
             gamemode_data.tc.territory_count = 2;
             feed(PACKET_TERRITORY_TAKEN, Bytes().u8(1).u8(0).u8(0).b);
         }, {&sound_pickup}, true, NONE, NONE, NONE, -1},
        {"winning territory", [] {
             gamemode = GAMEMODE_TC;
             gamemode_data.tc.territory_count = 2;
             feed(PACKET_TERRITORY_TAKEN, Bytes().u8(1).u8(1).u8(0).b); // territory, winning, team
         }, {&sound_horn}, true, NONE, NONE, NONE, -1},
        {"joining a game", [] {
             std::vector<uint8_t> state(31, 0);
             state[30] = 7;
             // Calls the reader directly instead of going through feed() and the handler table.
             read_PacketStateData(state.data(), (int)state.size());
         }, {&sound_intro}, true, NONE, NONE, NONE, -1},
    };
    for(const CallSite& c : cases) {
        restart_sound();
        player_init();
        // Takes away what the capture and territory cases left behind, so that the result of a
        // case doesn't depend on its place in the list.
        memset(&gamemode_data, 0, sizeof(gamemode_data));
        // Players 0 and 1 exist in each case; a case that needs another one adds him itself. Some
        // packets name players who were not added, such as the killer in "someone else dies".
        add_player(0, 0, 256.0f, 30.0f, 256.0f);
        add_player(1, 0, 200.0f, 30.0f, 200.0f);
        c.event();
        expect_call_site(c, playing());
    }
}

TEST_F(SoundCallSites, MovementOfPlayers) {
    const float NONE = 0.0f;
    const float dt = 1.0f / 60.0f;
    // One of the four is started at each step, so a case accepts any of them.
    std::vector<Sound*> steps = {&sound_footstep1, &sound_footstep2, &sound_footstep3, &sound_footstep4};
    std::vector<Sound*> wading = {&sound_wade1, &sound_wade2, &sound_wade3, &sound_wade4};
    // Player 3 stands on the floor of blocks at world y 20 (his feet just
    // above it, as a landing leaves them) unless a case moves him.
    std::vector<CallSite> cases = {
        {"jump", [&] { players[3].jump = 1; player_move(&players[3], dt, 3); },
         {&sound_jump}, false, 256.5f, 22.255f, 256.5f, -1},
        {"jump in water", [&] {
             players[3].jump = 1;
             players[3].wade = 1;
             player_move(&players[3], dt, 3);
         }, {&sound_waterjump}, false, 256.5f, 22.255f, 256.5f, -1},
        {"own jump in first person", [&] {
             camera_mode = CAMERA_FIRST_PERSON;
             local_player_id = 3;
             players[3].jump = 1;
             player_move(&players[3], dt, 3);
         }, {&sound_jump}, true, NONE, NONE, NONE, -1},
        {"landing", [&] {
             // The three landing heights differ only in the falling speed: -0.3 must give the
             // plain landing sound, -0.6 and -0.7 the hurt one, and -0.2 none. The sound is
             // expected at the height set here.
             players[3].pos[1] = 22.3f;
             players[3].velocity[1] = -0.3f;
             player_move(&players[3], dt, 3);
         }, {&sound_land}, false, 256.5f, 22.3f, 256.5f, -1},
        {"hard landing", [&] {
             players[3].pos[1] = 22.3f;
             players[3].velocity[1] = -0.7f;
             player_move(&players[3], dt, 3);
         }, {&sound_fallhurt}, false, 256.5f, 22.3f, 256.5f, -1},
        {"hard landing just above the limit", [&] {
             players[3].pos[1] = 22.3f;
             players[3].velocity[1] = -0.6f; // 0.607 after this step's gravity
             player_move(&players[3], dt, 3);
         }, {&sound_fallhurt}, false, 256.5f, 22.3f, 256.5f, -1},
        {"soft landing below the limit", [&] {
             players[3].pos[1] = 22.3f;
             players[3].velocity[1] = -0.2f; // 0.213 after gravity: no landing at all
             player_move(&players[3], dt, 3);
         }, {}, true, NONE, NONE, NONE, -1},
        {"sprinting steps come quicker", [&] {
             players[3].input_keys = KEY_FORWARD | KEY_SPRINT;
             players[3].velocity[0] = 0.2f;
             // The last step was 0.45 s ago. That is long enough for a sprinting player to be due
             // again, but not for a walking one, who has to wait 0.5 s, as a later case with the
             // same time shows.
             players[3].step_sound_time = window_now() - 0.45f;
             player_move(&players[3], dt, 3);
         }, steps, false, NONE, NONE, NONE, 3},
        {"walking steps wait half a second", [&] {
             players[3].input_keys = KEY_FORWARD;
             players[3].velocity[0] = 0.2f;
             players[3].step_sound_time = window_now() - 0.45f;
             player_move(&players[3], dt, 3);
         }, {}, true, NONE, NONE, NONE, -1},
        {"landing in water", [&] {
             players[3].pos[1] = 1.3f; // reaches the bottom of the map
             players[3].velocity[1] = -0.3f;
             player_move(&players[3], dt, 3);
         }, {&sound_waterland}, false, 256.5f, 1.3f, 256.5f, -1},
        {"standing still", [&] { player_move(&players[3], dt, 3); }, {}, true, NONE, NONE, NONE, -1},
        {"footstep", [&] {
             // A footstep takes both a movement key and some speed; the case before, with neither,
             // stays silent. The last step lies far enough back through the -10 set in the loop.
             players[3].input_keys = KEY_FORWARD;
             players[3].velocity[0] = 0.2f;
             player_move(&players[3], dt, 3);
         }, steps, false, NONE, NONE, NONE, 3},
        {"wading", [&] {
             players[3].pos[1] = 1.255f; // standing in the water layer
             players[3].wade = 1;
             players[3].input_keys = KEY_FORWARD;
             players[3].velocity[0] = 0.2f;
             player_move(&players[3], dt, 3);
         }, wading, false, NONE, NONE, NONE, 3},
        {"sneaking", [&] {
             players[3].input_keys = KEY_FORWARD | KEY_SNEAK;
             players[3].velocity[0] = 0.2f;
             player_move(&players[3], dt, 3);
         }, {}, true, NONE, NONE, NONE, -1},
        {"own footstep in first person", [&] {
             // For the local player in first person the step is played locally, yet still attached
             // to him: stick is 3, unlike his jump, which has -1.
             camera_mode = CAMERA_FIRST_PERSON;
             local_player_id = 3;
             players[3].input_keys = KEY_FORWARD;
             players[3].velocity[0] = 0.2f;
             player_move(&players[3], dt, 3);
         }, steps, true, NONE, NONE, NONE, 3},
    };
    floor_at(20);
    // Not const, unlike the loops of the other tests, because the position of a footstep is filled
    // in after the event has run.
    for(CallSite& c : cases) {
        restart_sound();
        player_init();
        // The first-person cases change the camera mode and the local player. Both are put back
        // before each case, or the cases after them would be heard as local sounds.
        camera_mode = CAMERA_FREE_FLIGHT;
        local_player_id = 0;
        Player* p = add_player(3, 0, 256.5f, 22.255f, 256.5f);
        p->orientation[0] = 1.0f;
        // Puts the last step far into the past, so that a footstep is due at once unless a case
        // sets another time.
        p->step_sound_time = -10.0f;
        c.event();
        // The footstep cases carry only placeholder coordinates. A jump or landing isn't attached,
        // so it keeps the coordinates written in its case.
        if(c.stick >= 0 && !c.local) {
            // A footstep starts where he is after the step.
            c.x = p->pos[0];
            c.y = p->pos[1];
            c.z = p->pos[2];
        }
        expect_call_site(c, playing());
    }
    memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
}

TEST_F(SoundCallSites, InputOfTheLocalPlayer) {
    const float NONE = 0.0f;
    std::vector<CallSite> cases = {
        {"tool digit", [] { hud_ingame.on_keyboard(BINDING_TOOL1, 0, 0, 0); },
         {&sound_switch}, true, NONE, NONE, NONE, 0},
        {"same tool again", [] { hud_ingame.on_keyboard(BINDING_TOOL3, 0, 0, 0); },
         {}, true, NONE, NONE, NONE, -1},
        {"wheel", [] { hud_ingame.on_scroll(1.0); }, {&sound_switch}, true, NONE, NONE, NONE, 0},
        {"pin pulled", [] {
             players[0].held_item = TOOL_GRENADE;
             local_grenades = 3;
             hud_ingame.on_mouse_click(0, 0, 0, WINDOW_PRESS, 0);
         }, {&sound_pin}, true, NONE, NONE, NONE, 0},
        {"no grenade left", [] {
             players[0].held_item = TOOL_GRENADE;
             local_grenades = 0;
             hud_ingame.on_mouse_click(0, 0, 0, WINDOW_PRESS, 0);
         }, {}, true, NONE, NONE, NONE, -1},
        {"empty gun", [] {
             local_ammo = 0;
             // The click on an empty gun isn't attached to the player, so stick is -1, while
             // switching tools and pulling the pin are attached to player 0.
             hud_ingame.on_mouse_click(0, 0, 0, WINDOW_PRESS, 0);
         }, {&sound_empty}, true, NONE, NONE, NONE, -1},
        {"loaded gun", [] {
             local_ammo = 5;
             hud_ingame.on_mouse_click(0, 0, 0, WINDOW_PRESS, 0);
         }, {}, true, NONE, NONE, NONE, -1},
    };
    bindings_reset();
    hud_change(&hud_ingame);
    for(const CallSite& c : cases) {
        restart_sound();
        player_init();
        // An open menu, the exit question or text entry could take the keys and clicks for itself,
        // so these states are cleared before each case.
        hud_selection_menu = 0;
        hud_exit_question = 0;
        hud_text_mode = 0;
        camera_mode = CAMERA_FIRST_PERSON;
        Player* local = add_player(0, 0, 256.0f, 30.0f, 256.0f);
        // The gun is what "same tool again" relies on: choosing the tool already in hand must stay
        // silent. The grenade cases replace it in their event.
        local->held_item = TOOL_GUN;
        local->item_use_time = -10.0f;
        c.event();
        expect_call_site(c, playing());
    }
}

// Events that may start more than one sound: every sound they must start,
// and nothing else.
struct Played {
    Sound* sound;
    bool local;
    float x, y, z; // world position of a positional sound
    int stick;     // attached player, or -1
};
struct MultiSite {
    const char* name;
    std::function<void()> event;
    std::vector<Played> played;
};

// The number of sounds must agree, and each expected one must be found exactly once. Together this
// rules out missing, doubled and additional sounds, whatever channels they are on. The checks are
// not fatal, so one run reports each mismatch.
void expect_played(const MultiSite& c, const std::vector<SoundChannelState>& now_playing) {
    SCOPED_TRACE(c.name);
    // Lists what really plays, with positions divided by 0.6 back into blocks, so that a failure
    // can be compared directly with the numbers of the case.
    std::string heard;
    for(const SoundChannelState& s : now_playing)
        heard += " " + std::to_string(s.buffer) + (s.record.local ? " local" : " at ") +
                 std::to_string(s.position[0] / 0.6f) + "," + std::to_string(s.position[1] / 0.6f) + "," +
                 std::to_string(s.position[2] / 0.6f) + " on " + std::to_string(s.record.stick_to_player) + ";";
    SCOPED_TRACE("heard:" + heard);
    EXPECT_EQ(now_playing.size(), c.played.size());
    for(const Played& want : c.played) {
        int matches = 0;
        for(const SoundChannelState& s : now_playing) {
            if(s.buffer != want.sound->buffer || s.record.local != (want.local ? 1 : 0) ||
               s.relative != (want.local ? 1 : 0) || s.record.stick_to_player != want.stick)
                continue;
            // The position matters only for a sound in the world; for a local one the coordinates
            // of the case are placeholders.
            if(!want.local && (std::fabs(s.position[0] - want.x * 0.6f) > 1e-3f ||
                               std::fabs(s.position[1] - want.y * 0.6f) > 1e-3f ||
                               std::fabs(s.position[2] - want.z * 0.6f) > 1e-3f))
                continue;
            matches++;
        }
        EXPECT_EQ(matches, 1) << "buffer " << want.sound->buffer << (want.local ? " local" : " positional")
                              << " at " << want.x << " " << want.y << " " << want.z << " on " << want.stick;
    }
}

TEST_F(SoundCallSites, WeaponsSpadeAndGrenades) {
    if(!test_models_ready())
        GTEST_SKIP() << "models not generated";
    particle_init();
    tracer_init();
    const float N = 0.0f;
    // The local player 0 stands at (256, 30, 256) with his eye there and
    // looks along +x; player 5 is the other one.
    auto target = [](float ahead, float above) {
        // The shooter's ray stays level at height 30, so `above` chooses the part of the body it
        // meets: raised by 0.2 the head is on it, raised by 1.4 the torso. The victim is on team
        // 1, against team 0 of the local player.
        Player* v = add_player(5, 1, 256.0f + ahead, 30.0f + above, 256.0f);
        v->eye[0] = v->pos[0], v->eye[1] = v->pos[1], v->eye[2] = v->pos[2];
        v->orientation[0] = v->orientation_smooth[0] = 1.0f;
        return v;
    };
    auto reload_of = [](int weapon) {
        // The weapon must be set before the ammo is reset. Only afterwards is the gun taken down
        // to one round, which leaves room for a reload.
        players[0].weapon = (uint8_t)weapon;
        weapon_reset_ammo();
        local_ammo = 1;
        weapon_reload();
    };
    // Starts a shotgun reload at the pinned time 1000.0, drops the sound of that start, then moves
    // the clock on by 0.6 s so that the update puts a shell in. With 40 in reserve the shell sound
    // must follow; with 1 the reserve runs out and the cocking sound plays instead.
    auto shell_of = [](int reserve) {
        players[0].weapon = WEAPON_SHOTGUN;
        weapon_reset_ammo();
        local_ammo = 4;
        local_ammo_reserve = (uint8_t)reserve;
        weapon_reload();
        restart_sound(); // only what the shell plays
        window_clock_pin(1000.6f);
        weapon_update();
    };
    // With a fuse of 0 the grenade goes off at the next step. With 3 seconds it stays in flight,
    // and the case for that also stops its fall, so that nothing is heard.
    auto grenade_at = [](float x, float y, float z, float fuse) {
        Grenade* g = grenade_add();
        g->thrower = 0;
        g->fuse = fuse;
        g->pos[0] = x, g->pos[1] = y, g->pos[2] = z;
        g->velocity[0] = g->velocity[2] = 0.0f;
        g->velocity[1] = -0.5f;
        return g;
    };
    const std::vector<MultiSite> cases = {
        {"own rifle shot", [] { players[0].weapon = WEAPON_RIFLE; weapon_shoot(); },
         {{&sound_semishoot, true, N, N, N, -1}}},
        {"own SMG shot", [] { players[0].weapon = WEAPON_SMG; weapon_shoot(); },
         {{&sound_smgshoot, true, N, N, N, -1}}},
        {"own shotgun shot", [] { players[0].weapon = WEAPON_SHOTGUN; weapon_shoot(); },
         {{&sound_shotgunshoot, true, N, N, N, -1}}},
        {"own rifle reload", [&] { reload_of(WEAPON_RIFLE); }, {{&sound_semireload, true, N, N, N, -1}}},
        {"own SMG reload", [&] { reload_of(WEAPON_SMG); }, {{&sound_smgreload, true, N, N, N, -1}}},
        {"own shotgun reload", [&] { reload_of(WEAPON_SHOTGUN); }, {{&sound_shotgunreload, true, N, N, N, -1}}},
        {"a shell goes in", [&] { shell_of(40); }, {{&sound_shotgunreload, true, N, N, N, -1}}},
        {"the last shell goes in", [&] { shell_of(1); }, {{&sound_cock, true, N, N, N, -1}}},
        {"head shot", [&] {
             target(6.0f, 0.2f); // head on the ray
             weapon_shoot();
         }, {{&sound_semishoot, true, N, N, N, -1}, {&sound_whack, false, 262.0f, 30.2f, 256.0f, 5}}},
        {"body shot", [&] {
             target(6.0f, 1.4f); // torso on the ray
             weapon_shoot();
         }, {{&sound_semishoot, true, N, N, N, -1}, {&sound_hitplayer, false, 262.0f, 31.4f, 256.0f, 5}}},
        {"another player's shot", [&] {
             Player* o = target(30.0f, 0.0f);
             o->weapon = WEAPON_SMG;
             o->held_item = TOOL_GUN;
             o->ammo = 5;
             // Undoes the +x direction that target() gave him. Shooting straight up, he hits
             // nothing, so his shot is the only sound.
             o->orientation[0] = 0.0f;
             o->orientation[1] = 1.0f; // into the sky
             weapon_simulate_shot(o, 5, false);
         }, {{&sound_smgshoot, false, 286.0f, 30.0f, 256.0f, 5}}},
        {"spade on a block", [] {
             // The camera looks along +x at height 31.1 from x 256, so its line enters this block
             // two cells ahead. The sound belongs at the block's centre, (258.5, 31.5, 256.5).
             map_set(258, 31, 256, 0x00404040);
             players[0].held_item = TOOL_SPADE;
             players[0].input_buttons = BUTTON_PRIMARY;
             weapon_spade(&players[0], 0, 0);
         }, {{&sound_hitground, false, 258.5f, 31.5f, 256.5f, -1}}},
        {"spade on a player", [&] {
             // Close enough for the spade. Unlike the whack of a head shot, which sits on the
             // victim, this one is heard at the position of the player who swings and is attached
             // to him.
             target(1.5f, 0.2f);
             players[0].held_item = TOOL_SPADE;
             players[0].input_buttons = BUTTON_PRIMARY;
             weapon_spade(&players[0], 0, 0);
         }, {{&sound_whack, false, 256.0f, 30.0f, 256.0f, 0}}},
        {"spade into the air", [] {
             players[0].held_item = TOOL_SPADE;
             players[0].input_buttons = BUTTON_PRIMARY;
             weapon_spade(&players[0], 0, 0);
         }, {{&sound_woosh, false, 256.0f, 30.0f, 256.0f, 0}}},
        {"dig into the air", [] {
             players[0].held_item = TOOL_SPADE;
             players[0].input_buttons = BUTTON_SECONDARY;
             // The loop clears this flag, so both digging cases set it again before the secondary
             // button is used.
             players[0].spade_used = 1;
             weapon_spade(&players[0], 0, 0);
         }, {{&sound_woosh, false, 256.0f, 30.0f, 256.0f, 0}}},
        {"dig into a block", [] {
             map_set(258, 31, 256, 0x00404040);
             players[0].held_item = TOOL_SPADE;
             players[0].input_buttons = BUTTON_SECONDARY;
             players[0].spade_used = 1;
             weapon_spade(&players[0], 0, 0);
         }, {{&sound_hitground, false, 258.5f, 31.5f, 256.5f, -1}}},
        {"grenade goes off", [&] {
             Grenade* g = grenade_at(250.0f, 20.0f, 250.0f, 0.0f);
             window_clock_pin(1000.1f);
             grenade_step(g, 0.01f);
         }, {{&sound_explode, false, 250.0f, 20.0f, 250.0f, -1}}},
        {"grenade goes off in the water", [&] {
             // The same as the case before, except that the height of 0.5 lies in the water, which
             // must choose the other explosion sound.
             Grenade* g = grenade_at(250.0f, 0.5f, 250.0f, 0.0f);
             window_clock_pin(1000.1f);
             grenade_step(g, 0.01f);
         }, {{&sound_waterexplode, false, 250.0f, 0.5f, 250.0f, -1}}},
        {"grenade in flight", [&] {
             Grenade* g = grenade_at(250.0f, 20.0f, 250.0f, 3.0f);
             g->velocity[1] = 0.0f;
             grenade_step(g, 0.01f);
         }, {}},
    };
    for(const MultiSite& c : cases) {
        restart_sound();
        player_init();
        memset(grenades, 0, sizeof(grenades));
        // The spade cases place blocks and the explosions may remove some, so each case begins
        // with an empty map.
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
        // A fixed clock makes the reload and fuse times exact, however slow the machine is. The
        // cases that need time to pass pin it to a later value themselves.
        window_clock_pin(1000.0f);
        camera_mode = CAMERA_FIRST_PERSON;
        local_player_id = 0;
        last_fire_input_sent = 0;
        Player* local = add_player(0, 0, 256.0f, 30.0f, 256.0f);
        local->eye[0] = 256.0f, local->eye[1] = 30.0f, local->eye[2] = 256.0f;
        local->orientation[0] = local->orientation_smooth[0] = 1.0f;
        local->held_item = TOOL_GUN;
        // Last use and lock-out both lie more than a thousand seconds before the pinned time, so
        // no waiting time holds back the first action of a case.
        local->item_use_time = local->item_disabled_time = -10.0f;
        local->spade_use_time = 0.0f;
        local->spade_used = 0;
        local->weapon = WEAPON_RIFLE;
        local->input_buttons = 0;
        // The camera at his eye, level along +x: the spade looks along it.
        camera_x = 256.0f, camera_y = 31.1f, camera_z = 256.0f;
        camera_rot_x = camera_rot_y = 1.5707964f;
        c.event();
        expect_played(c, playing());
    }
    // Gives the real clock back: other tests, such as the ones on the pace of footsteps, read the
    // time and would otherwise see it standing still.
    window_clock_unpin();
    memset(grenades, 0, sizeof(grenades));
    memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
}

TEST_F(SoundCallSites, VolumeReachesTheListener) {
    EXPECT_FLOAT_EQ(sound_listener_gain(), 1.0f); // volume 10 at start-up
    bindings_reset();
    hud_change(&hud_ingame);
    hud_text_mode = 0;
    settings.volume = 4;
    // One step down from 4 is 3, and each step is a tenth of the full gain, hence 0.3. The loaded
    // configuration and the applied settings below must reach the listener by the same scale.
    hud_ingame.on_keyboard(BINDING_VOLUME_DOWN, 0, 0, 0);
    EXPECT_FLOAT_EQ(sound_listener_gain(), 0.3f);
    config_parse("[client]\nvol = 7\n");
    EXPECT_FLOAT_EQ(sound_listener_gain(), 0.7f);
    {
        ScopedTempDir dir;
        // Starts from a copy of the current settings, so that applying them changes nothing but
        // the volume.
        settings_edit = settings;
        settings_edit.volume = 2;
        config_apply();
    }
    EXPECT_FLOAT_EQ(sound_listener_gain(), 0.2f);
    // Takes the gain itself, not the 0 to 10 scale of the setting.
    sound_volume(0.0f);
    EXPECT_FLOAT_EQ(sound_listener_gain(), 0.0f);
}

TEST_F(SoundCallSites, PlayersSoundsFollowThemAndEndWhenTheyLeave) {
    Player* p = add_player(6, 0, 250.0f, 30.0f, 250.0f);
    SoundSource copy = {};
    // Passes a velocity of (1, 2, 3), which is scaled like a position: the 2 must show up as 1.2.
    // The returned pointer is the live channel record, while `copy` is a snapshot.
    SoundSource* s = sound_create_moving(&copy, SOUND_WORLD, &sound_horn, 250.0f, 30.0f, 250.0f, 1, 2, 3);
    s->stick_to_player = 6;
    EXPECT_EQ(copy.active, 1);
    EXPECT_EQ(copy.stick_to_player, -1); // the copy is taken before the caller attaches
    std::vector<SoundChannelState> now_playing = playing();
    ASSERT_EQ(now_playing.size(), 1u);
    EXPECT_NEAR(now_playing[0].velocity[1], 1.2f, 1e-4f);
    // Moves the player without touching the sound. The update has to carry position and velocity
    // over from him: x becomes 260 x 0.6 = 156, and the 0.5 replaces the starting velocity of 3
    // and arrives as 0.3.
    p->pos[0] = 260.0f;
    p->velocity[2] = 0.5f;
    sound_update();
    now_playing = playing();
    ASSERT_EQ(now_playing.size(), 1u);
    EXPECT_NEAR(now_playing[0].position[0], 260.0f * 0.6f, 1e-3f);
    EXPECT_NEAR(now_playing[0].velocity[2], 0.3f, 1e-4f);
    p->connected = 0;
    sound_update();
    EXPECT_TRUE(playing().empty());
    // The record can still be read through the old pointer after the sound has ended, and tells by
    // active 0 that it is over.
    EXPECT_EQ(s->active, 0);
}

TEST_F(SoundCallSites, ShotsBeyond128BlocksAreNotStarted) {
    struct Case {
        float dx, dz;
        bool started;
    };
    // The distance is measured on the ground and 128 itself still counts as near. On the diagonal,
    // 90 and 90 give 16200, below 128 squared = 16384, while 91 and 91 give 16562, above it.
    const Case cases[] = {{127.0f, 0.0f, true}, {0.0f, -128.0f, true}, {129.0f, 0.0f, false},
                          {91.0f, 91.0f, false}, {90.0f, 90.0f, true}};
    for(const Case& c : cases) {
        // The height of 200 is 160 above the camera, more than the limit, so a check that included
        // height would refuse all five cases.
        SoundSource* s = sound_create(nullptr, SOUND_WORLD, &sound_semishoot, camera_x + c.dx, 200.0f,
                                      camera_z + c.dz);
        EXPECT_EQ(s->active, c.started ? 1 : 0) << c.dx << " " << c.dz;
    }
    // Height does not count, and a local sound is never too far.
    EXPECT_EQ(sound_create(nullptr, SOUND_LOCAL, &sound_semishoot, 1e6f, 0, 1e6f)->active, 1);
    // A NaN compares false with everything, so a test of the form "distance > 128" would let this
    // sound through. A record is returned even for a refused sound, marked inactive, so it can be
    // read without a null check.
    EXPECT_EQ(sound_create(nullptr, SOUND_WORLD, &sound_semishoot, NAN, 0, 0)->active, 0);
    EXPECT_EQ(sound_create(nullptr, SOUND_WORLD, nullptr, camera_x, camera_y, camera_z)->active, 0);
}

// A tracer that reaches a block in this frame's step sounds where it was.
TEST_F(SoundCallSites, TracerHitsABlock) {
    // Empties the list, so that the tracer added below is the one at index 0.
    tracer_init();
    restart_sound();
    map_set(260, 30, 256, 0x00406080);
    tracer_add(WEAPON_RIFLE, 256.5f, 30.5f, 256.5f, 8.0f, 0.0f, 0.0f); // starts at x 258.5
    tracer_update(1.0f / 60.0f);
    EXPECT_EQ(tracers[0].active, 0);
    // The block begins at x 260, but the sound must lie at 258.5, where the tracer was before the
    // step. The event is null because it has already happened above.
    expect_call_site({"impact", nullptr, {&sound_impact}, false, 258.5f, 30.5f, 256.5f, -1}, playing());
    tracer_init();
}

// Block physics: the collapse sounds at the group's centre, a bounce where
// the debris is.
TEST_F(SoundCallSites, DebrisCollapsesAndBounces) {
    // Frees the groups left by earlier tests, so that the new one takes slot 0, which is read
    // below.
    for(CollapsingStructure& s : map_collapsing_structures)
        map_collapsing_free(&s);
    restart_sound();
    floor_at(20);
    // Two blocks floating above the floor; the one under them was just removed.
    map_set(256, 30, 256, 0x00406080);
    map_set(256, 31, 256, 0x00406080);
    // Names the empty cell beneath the two blocks, as the place where a block has just gone. They
    // have no support left and must become one falling group.
    map_update_physics(256, 29, 256);
    CollapsingStructure* s = &map_collapsing_structures[0];
    ASSERT_EQ(s->active, 1);
    // The blocks fill the heights 30 to 32, so the centre of the group is at 31.0 and not at the
    // middle of either block.
    expect_call_site({"collapse", nullptr, {&sound_debris}, false, 256.5f, 31.0f, 256.5f, -1}, playing());

    restart_sound();
    int state = MAP_DEBRIS_FALLING;
    // Stops in the very frame in which the velocity turns upwards, so the group is still where the
    // bounce sounded. The limit of 300 frames, 5 seconds of falling, keeps a group that never
    // bounces from looping forever; the assertion after the loop then fails.
    for(int frame = 0; frame < 300 && state == MAP_DEBRIS_FALLING && s->velocity[1] <= 0.0f; frame++)
        state = map_collapsing_move(s, 1.0f / 60.0f);
    ASSERT_GT(s->velocity[1], 0.0f); // bounced off the floor
    expect_call_site({"bounce", nullptr, {&sound_bounce}, false, s->position[0], s->position[1], s->position[2], -1},
                     playing());
    map_collapsing_free(s);
}

} // namespace
