// test_demo_play.cpp -- playing demos: timing, speed, pause, seeking, the end line, damaged files
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camera.h"
#include "demo_file.h"
#include "demo_play.h"
#include "demo_state.h"
#include "demo_synth.h"
#include "hud.h"
#include "hud_demo.h"
#include "log.h"
#include "map.h"
#include "network.h"
#include "network_packets.h"
#include "particle.h"
#include "player.h"
#include "tracer.h"

namespace {

const std::vector<SynthRecord>& fixture_records() {
    static const std::vector<SynthRecord> records = demo_synth_fixture();
    return records;
}

const std::vector<uint8_t>& fixture() {
    static const std::vector<uint8_t> bytes = demo_synth_bytes(fixture_records());
    return bytes;
}

size_t records_until(uint32_t ms) {
    size_t n = 0;
    for(const SynthRecord& r : fixture_records())
        n += r.time_ms <= ms ? 1 : 0;
    return n;
}

// Plays at 1x in frames of 1/60 s up to ms.
void play_until(uint32_t ms) {
    while(demo_play_time_ms() < ms)
        demo_play_advance(1.0f / 60.0f);
}

// The built blocks of the fixture (wire 208, 256..260, 31) in map coordinates.
bool built_block_present(int k) {
    return !map_isair(208, 63 - 31, 256 + k);
}

class DemoPlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        map_init();
        net_start();
        particle_init();
        tracer_init();
    }
    void SetUp() override {
        char reason[128] = "";
        ASSERT_TRUE(demo_play_open_memory(fixture().data(), fixture().size(), reason, sizeof(reason))) << reason;
        demo_play_restart();
    }
    void TearDown() override { demo_play_close(); }
};

TEST_F(DemoPlay, RecordsApplyAtTheirRecordedTimes) {
    EXPECT_EQ(demo_play_total_ms(), 15000u);
    EXPECT_FALSE(net_connected);
    demo_play_advance(0.1f);
    EXPECT_EQ(demo_play_time_ms(), 100u);
    EXPECT_EQ(demo_play_records_applied(), records_until(100));
    EXPECT_TRUE(players[1].connected) << "the player info of 100 ms";
    EXPECT_STREQ(teams[0].name, "") << "the state data comes at 150 ms";
    demo_play_advance(0.1f);
    EXPECT_EQ(demo_play_records_applied(), records_until(200));
    EXPECT_EQ(std::string(teams[0].name), "Blue");
    play_until(300);
    EXPECT_TRUE(players[0].connected);
    EXPECT_EQ(std::string(players[0].name), "Alpha");
    EXPECT_FALSE(net_connected) << "playback never opens the network";
}

TEST_F(DemoPlay, SpeedStepsThroughTheTableAndStopsAtItsEnds) {
    EXPECT_FLOAT_EQ(demo_play_speed(), 1.0f);
    const float up[] = {2.0f, 4.0f, 8.0f, 8.0f};
    for(float expected : up) {
        demo_play_speed_step(1);
        EXPECT_FLOAT_EQ(demo_play_speed(), expected);
    }
    const float down[] = {4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.25f};
    for(float expected : down) {
        demo_play_speed_step(-1);
        EXPECT_FLOAT_EQ(demo_play_speed(), expected);
    }
    // Each speed moves the demo clock by window time times the speed.
    const struct {
        int steps_from_quarter;
        uint32_t after_one_second;
    } cases[] = {{0, 250}, {1, 500}, {2, 1000}, {3, 2000}, {4, 4000}, {5, 8000}};
    uint32_t clock = 0;
    for(const auto& c : cases) {
        for(int i = 0; i < 5; i++)
            demo_play_speed_step(-1);
        for(int i = 0; i < c.steps_from_quarter; i++)
            demo_play_speed_step(1);
        demo_play_advance(0.5f);
        demo_play_advance(0.5f);
        clock = std::min(clock + c.after_one_second, 15000u); // the end stops the clock
        EXPECT_EQ(demo_play_time_ms(), clock) << demo_play_speed();
        EXPECT_EQ(demo_play_records_applied(), records_until(clock));
    }
}

TEST_F(DemoPlay, PauseStopsTheClockAndResumeGoesOn) {
    demo_play_advance(1.0f);
    demo_play_set_paused(true);
    size_t applied = demo_play_records_applied();
    demo_play_advance(5.0f);
    EXPECT_EQ(demo_play_time_ms(), 1000u);
    EXPECT_EQ(demo_play_records_applied(), applied);
    demo_play_set_paused(false);
    demo_play_advance(1.0f);
    EXPECT_EQ(demo_play_time_ms(), 2000u);
}

TEST_F(DemoPlay, SeekingBackReplaysFromTheStart) {
    play_until(5000);
    for(int k = 0; k < 5; k++)
        EXPECT_TRUE(built_block_present(k)) << k;
    demo_play_seek(3000);
    EXPECT_EQ(demo_play_time_ms(), 3000u);
    EXPECT_EQ(demo_play_records_applied(), records_until(3000));
    for(int k = 0; k < 5; k++)
        EXPECT_FALSE(built_block_present(k)) << "block " << k << " is built at 4 s, after the target";
    EXPECT_EQ(players[0].held_item, TOOL_GUN) << "the tool from the spawn; the block tool comes at 3.5 s";
}

TEST_F(DemoPlay, SeekingGivesTheSameStateAsPlaying) {
    play_until(12000);
    std::string played = demo_state_summary();
    float played_pos[3];
    memcpy(played_pos, players[0].pos, sizeof(played_pos));

    demo_play_restart();
    demo_play_seek(12000); // forward from the start
    EXPECT_EQ(demo_state_summary(), played);
    demo_play_seek(15000);
    demo_play_seek(12000); // back from the end
    EXPECT_EQ(demo_state_summary(), played);
    for(int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(players[0].pos[i], played_pos[i]);
    demo_play_seek_by(-DEMO_PLAY_SEEK_STEP_MS);
    EXPECT_EQ(demo_play_time_ms(), 2000u);
    demo_play_seek_by(-DEMO_PLAY_SEEK_STEP_MS);
    EXPECT_EQ(demo_play_time_ms(), 0u);
    demo_play_seek_by(100000);
    EXPECT_EQ(demo_play_time_ms(), 15000u);
}

TEST_F(DemoPlay, SkippedRecordsLeaveNoShortLivedEffects) {
    demo_play_seek(11500); // past the destroyed block at 11 s
    EXPECT_FALSE(demo_play_skipping());
    EXPECT_EQ(particle_count(), 0);
}

TEST_F(DemoPlay, TheRecordingPlayerFollowsHisSentPackets) {
    play_until(4000);
    // Position (203, 256, 29.5) sent at 4 s, in map coordinates.
    EXPECT_FLOAT_EQ(players[0].pos[0], 203.0f);
    EXPECT_FLOAT_EQ(players[0].pos[1], 63.0f - 29.5f);
    EXPECT_FLOAT_EQ(players[0].pos[2], 256.0f);
    EXPECT_EQ(players[0].input_keys, 0);
    EXPECT_LT(players[0].orientation[1], 0.0f) << "looking a little down";
    EXPECT_EQ(players[0].held_item, TOOL_BLOCK) << "since 3.5 s";
    play_until(10000);
    EXPECT_TRUE(players[0].input_buttons & BUTTON_PRIMARY);
    play_until(10300);
    EXPECT_FALSE(players[0].input_buttons & BUTTON_PRIMARY);
}

TEST_F(DemoPlay, TheEndLogsTheStateLineOnce) {
    FILE* f = tmpfile();
    ASSERT_TRUE(f);
    log_set_file(f);
    play_until(14900);
    EXPECT_FALSE(demo_play_finished());
    demo_play_advance(1.0f);
    demo_play_advance(1.0f);
    demo_play_advance(1.0f);
    EXPECT_TRUE(demo_play_finished());
    EXPECT_EQ(demo_play_time_ms(), 15000u);
    std::string expected = "Demo state: " + demo_state_summary();
    log_set_file(nullptr);
    fseek(f, 0, SEEK_SET);
    std::string text;
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, n);
    fclose(f);
    size_t first = text.find(expected);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Demo state: ", first + 1), std::string::npos) << "logged once";
    EXPECT_NE(expected.find("score 1-0"), std::string::npos) << expected;
}

TEST_F(DemoPlay, PlayersOfTheOtherTeamCanBeWatchedThroughTheirEyes) {
    play_until(1000);
    ASSERT_EQ(players[1].team, 1);
    ASSERT_EQ(players[0].team, 0);
    hud_demo.init(); // follows the recording player, whoever an earlier test followed
    hud_demo_view = DEMO_VIEW_OWN;
    hud_demo_follow_step(1); // from the recording player to Bravo, of the other team
    hud_demo_view = DEMO_VIEW_EYES;
    hud_demo_frame(1.0f / 60.0f);
    CameraLocal local = {};
    local.player_id = demo_play_camera_viewer(local_player_id);
    camera_apply(1.0f / 60.0f, &local);
    EXPECT_EQ(camera_mode, CAMERA_FREE_FLIGHT);
    EXPECT_EQ(camera_follow_id, 1) << "the camera kept Bravo";
    EXPECT_NEAR(camera_x, players[1].eye[0], 0.01f);
    EXPECT_EQ(demo_play_camera_viewer(7), camera_follow_id);
    demo_play_close();
    EXPECT_EQ(demo_play_camera_viewer(7), 7) << "a game keeps its own player";
}

TEST_F(DemoPlay, ARecordingSpectatorIsWatchedFromHisOwnCamera) {
    play_until(4000);
    players[0].team = TEAM_SPECTATOR;
    hud_demo_view = DEMO_VIEW_OWN;
    for(int i = 0; i < 120; i++)
        hud_demo_frame(1.0f / 60.0f);
    EXPECT_EQ(camera_mode, CAMERA_FREE_FLIGHT);
    EXPECT_EQ(camera_follow, 0) << "nobody else's eyes";
    EXPECT_FLOAT_EQ(camera_x, players[0].pos[0]);
    EXPECT_FLOAT_EQ(camera_z, players[0].pos[2]);
    float dx, dy, dz;
    camera_direction(&dx, &dy, &dz);
    EXPECT_NEAR(dy, players[0].orientation[1], 0.05f) << "looking the recorded way";
}

TEST_F(DemoPlay, KillsAndCapturesAreMarkedOnTheTimeline) {
    ASSERT_EQ(demo_play_marker_count(), 3);
    const DemoMarker* m = demo_play_markers();
    EXPECT_EQ(m[0].time_ms, 5500u);
    EXPECT_EQ(m[0].kind, DEMO_MARKER_KILL);
    EXPECT_EQ(m[1].time_ms, 9000u);
    EXPECT_EQ(m[1].kind, DEMO_MARKER_CAPTURE);
    EXPECT_EQ(m[2].time_ms, 10300u);
    EXPECT_EQ(m[2].kind, DEMO_MARKER_KILL);
}

std::vector<uint8_t> header_bytes() {
    DemoHeader h = {};
    h.format = DEMO_FORMAT_VERSION;
    h.protocol = 3;
    h.local_player = 0;
    std::vector<uint8_t> out;
    demo_encode_header(&h, &out);
    return out;
}

TEST(DemoPlayOpen, DamagedTruncatedAndForeignFilesAreRefusedWithAReason) {
    std::vector<uint8_t> whole = fixture();
    std::vector<uint8_t> foreign = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0};
    std::vector<uint8_t> cut_header(whole.begin(), whole.begin() + 12);
    std::vector<uint8_t> only_header = header_bytes();
    std::vector<uint8_t> bad_first = header_bytes();
    bad_first.push_back(7); // no such direction
    bad_first.insert(bad_first.end(), {0, 0, 0, 0, 1, 0, 0, 0, 0});
    std::vector<uint8_t> newer = header_bytes();
    newer[8] = 99;
    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
    } cases[] = {{"foreign", &foreign}, {"cut header", &cut_header}, {"no records", &only_header},
                 {"bad first record", &bad_first}, {"newer format", &newer}};
    for(const auto& c : cases) {
        char reason[128] = "";
        EXPECT_FALSE(demo_play_open_memory(c.bytes->data(), c.bytes->size(), reason, sizeof(reason))) << c.name;
        EXPECT_NE(reason[0], 0) << c.name;
        EXPECT_FALSE(demo_play_active()) << c.name;
    }
    char reason[128] = "";
    EXPECT_FALSE(demo_play_open("/nonexistent/x.demo", reason, sizeof(reason)));
    EXPECT_NE(reason[0], 0);
}

TEST(DemoPlayOpen, ADamagedRecordEndsTheDemoThereAndATornOneIsDropped) {
    std::vector<uint8_t> whole = fixture();
    std::vector<uint8_t> torn(whole.begin(), whole.end() - 3);
    char reason[128] = "";
    ASSERT_TRUE(demo_play_open_memory(torn.data(), torn.size(), reason, sizeof(reason))) << reason;
    EXPECT_EQ(demo_play_record_count(), fixture_records().size() - 1);

    // A record whose time goes back, after the first few.
    std::vector<SynthRecord> records(fixture_records().begin(), fixture_records().begin() + 40);
    std::vector<uint8_t> bytes = demo_synth_bytes(records);
    bytes.push_back(DEMO_RECEIVED);
    bytes.insert(bytes.end(), {0, 0, 0, 0, 1, 0, 0, 0, PACKET_FOG});
    ASSERT_TRUE(demo_play_open_memory(bytes.data(), bytes.size(), reason, sizeof(reason))) << reason;
    EXPECT_EQ(demo_play_record_count(), 40u);
    demo_play_close();
}

TEST(DemoPlayOpen, DemoPathsAreKnownByTheirEndingOrTheirMagic) {
    EXPECT_TRUE(demo_play_is_demo("demos/2026-01-01_10-00-00.demo"));
    EXPECT_FALSE(demo_play_is_demo("maps/demo.vxl"));
    EXPECT_FALSE(demo_play_is_demo("-oxa://127.0.0.1:32887"));
    char path[] = "/tmp/grelmark_demo_magic_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    fwrite(fixture().data(), 1, 64, f);
    fclose(f);
    EXPECT_TRUE(demo_play_is_demo(path)) << "no ending, but the magic";
    remove(path);
}

TEST(HudDemo, TimelinePointsMapToDemoTimes) {
    // 800 x 600: the bar runs from x 20 to 780, rows 592 to 598 from the top.
    HudDemoBar bar = hud_demo_bar(800.0f, 600.0f);
    EXPECT_FLOAT_EQ(bar.x, 20.0f);
    EXPECT_FLOAT_EQ(bar.w, 760.0f);
    const struct {
        double x, y;
        long expected;
    } cases[] = {{20.0, 595.0, 0}, {400.0, 595.0, 7500}, {780.0, 595.0, 15000}, {210.0, 595.0, 3750},
                 {400.0, 300.0, -1}, {10.0, 595.0, -1}, {790.0, 595.0, -1}};
    for(const auto& c : cases)
        EXPECT_EQ(hud_demo_time_at(800.0f, 600.0f, c.x, c.y, 15000), c.expected) << c.x << "," << c.y;
    char text[16];
    hud_demo_clock_text(125999, text, sizeof(text));
    EXPECT_STREQ(text, "2:05");
}

} // namespace
