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

// Plays a synthetic demo from memory and checks that clock, applied records and game state agree,
// whether the demo is played, paused, sped up or sought. The player under test and the game it
// feeds (players, teams, map, camera, particles) are globals, so the fixture opens and restarts
// the demo before each test and closes it after. Expected counts come from the record list the
// bytes were made of. Other tests open damaged bytes and expect a reason or a notice, and the last
// ones check the timeline's geometry without playing anything.
const std::vector<SynthRecord>& fixture_records() {
    static const std::vector<SynthRecord> records = demo_synth_fixture();
    return records;
}

// Encoded once, on first use, from the same records that the tests count, so bytes and
// expectations cannot drift apart.
const std::vector<uint8_t>& fixture() {
    static const std::vector<uint8_t> bytes = demo_synth_bytes(fixture_records());
    return bytes;
}

// The number of records the player must have applied when its clock shows ms. A record due exactly
// at ms counts.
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
    // Height counts downwards on the wire and upwards in the map, so 31 becomes 63 - 31 = 32. The
    // second wire coordinate, 256 and up, becomes the third map coordinate.
    return !map_isair(208, 63 - 31, 256 + k);
}

class DemoPlay : public ::testing::Test {
protected:
    // Runs once for all tests of the fixture. Playback writes into these parts of the game, so
    // they have to be set up before the first demo is opened.
    static void SetUpTestSuite() {
        map_init();
        net_start();
        particle_init();
        tracer_init();
    }
    void SetUp() override {
        char reason[128] = "";
        // A failed ASSERT in SetUp keeps GoogleTest from running the test body, so no test works
        // on a demo that did not open.
        ASSERT_TRUE(demo_play_open_memory(fixture().data(), fixture().size(), reason, sizeof(reason))) << reason;
        demo_play_restart();
    }
    void TearDown() override { demo_play_close(); }
};

TEST_F(DemoPlay, RecordsApplyAtTheirRecordedTimes) {
    EXPECT_EQ(demo_play_total_ms(), 15000u);
    EXPECT_FALSE(net_connected);
    // The clock lands exactly on 100 ms, which checks that a record is applied at its own time and
    // not one frame later.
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
    // Three steps lead from 1x to 8x. The fourth must leave the speed where it is, as must the
    // repeated 0.25 on the way down.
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
        // The table has six speeds, so five steps down reach 0.25 from any of them, and each case
        // then counts its steps up from there.
        for(int i = 0; i < 5; i++)
            demo_play_speed_step(-1);
        for(int i = 0; i < c.steps_from_quarter; i++)
            demo_play_speed_step(1);
        demo_play_advance(0.5f);
        demo_play_advance(0.5f);
        // The clock runs on from case to case: 250, 750, 1750, 3750, 7750, and then 15750, which
        // the end of the demo holds at 15000.
        clock = std::min(clock + c.after_one_second, 15000u); // the end stops the clock
        EXPECT_EQ(demo_play_time_ms(), clock) << demo_play_speed();
        EXPECT_EQ(demo_play_records_applied(), records_until(clock));
    }
}

TEST_F(DemoPlay, PauseStopsTheClockAndResumeGoesOn) {
    demo_play_advance(1.0f);
    demo_play_set_paused(true);
    size_t applied = demo_play_records_applied();
    // Window time that passes during a pause is lost and not made up later: after the resume one
    // second leads from 1000 to 2000.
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
    // The blocks built at 4 s are in the map by now. Records carry no way to undo them, so going
    // back means starting over and applying everything up to 3 s.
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
    // Copied because the seeks below overwrite the player's position.
    memcpy(played_pos, players[0].pos, sizeof(played_pos));

    demo_play_restart();
    demo_play_seek(12000); // forward from the start
    EXPECT_EQ(demo_state_summary(), played);
    demo_play_seek(15000);
    demo_play_seek(12000); // back from the end
    EXPECT_EQ(demo_state_summary(), played);
    for(int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(players[0].pos[i], played_pos[i]);
    // The step is 10 s: 12000 becomes 2000, the next step stops at 0 instead of going below it,
    // and a jump far past the end stops at 15000.
    demo_play_seek_by(-DEMO_PLAY_SEEK_STEP_MS);
    EXPECT_EQ(demo_play_time_ms(), 2000u);
    demo_play_seek_by(-DEMO_PLAY_SEEK_STEP_MS);
    EXPECT_EQ(demo_play_time_ms(), 0u);
    demo_play_seek_by(100000);
    EXPECT_EQ(demo_play_time_ms(), 15000u);
}

TEST_F(DemoPlay, SkippedRecordsLeaveNoShortLivedEffects) {
    demo_play_seek(11500); // past the destroyed block at 11 s
    // demo_play_seek has applied all its records by the time it returns, unlike
    // demo_play_seek_start, which leaves them to the following frames.
    EXPECT_FALSE(demo_play_skipping());
    EXPECT_EQ(particle_count(), 0);
}

TEST_F(DemoPlay, TheRecordingPlayerFollowsHisSentPackets) {
    play_until(4000);
    // Position (203, 256, 29.5) sent at 4 s, in map coordinates.
    EXPECT_FLOAT_EQ(players[0].pos[0], 203.0f);
    // Height is turned over here as well: 63 - 29.5 is 33.5 in the map.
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
    // The first of these three steps reaches the end. The other two must neither move the clock
    // nor log the state line again.
    demo_play_advance(1.0f);
    demo_play_advance(1.0f);
    demo_play_advance(1.0f);
    EXPECT_TRUE(demo_play_finished());
    EXPECT_EQ(demo_play_time_ms(), 15000u);
    // Taken while the demo still stands at its end, so it is the same state the log line
    // describes.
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
    // The search starts one character behind the first hit, so it finds only a second line.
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
    // While a demo plays, the camera gets the followed player's number in place of the local one.
    // With the local number, camera_apply could take the view away from Bravo.
    local.player_id = demo_play_camera_viewer(local_player_id);
    camera_apply(1.0f / 60.0f, &local);
    EXPECT_EQ(camera_mode, CAMERA_FREE_FLIGHT);
    EXPECT_EQ(camera_follow_id, 1) << "the camera kept Bravo";
    EXPECT_NEAR(camera_x, players[1].eye[0], 0.01f);
    EXPECT_EQ(demo_play_camera_viewer(7), camera_follow_id);
    // TearDown closes the demo once more, so closing has to work without an open one. From here on
    // the number passed in comes back unchanged.
    demo_play_close();
    EXPECT_EQ(demo_play_camera_viewer(7), 7) << "a game keeps its own player";
}

TEST_F(DemoPlay, ARecordingSpectatorIsWatchedFromHisOwnCamera) {
    play_until(4000);
    // The fixture's recording player is on team 0, so the test makes him a spectator by hand,
    // after the last record it plays.
    players[0].team = TEAM_SPECTATOR;
    hud_demo_view = DEMO_VIEW_OWN;
    // Two seconds of camera frames without demo_play_advance, so the recorded player stands still
    // meanwhile. The position must then match exactly, the direction only within 0.05.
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
    // Nothing has been played yet at this point, so the markers must come from looking through the
    // records beforehand and not from applying them.
    ASSERT_EQ(demo_play_marker_count(), 3);
    const DemoMarker* m = demo_play_markers();
    EXPECT_EQ(m[0].time_ms, 5500u);
    EXPECT_EQ(m[0].kind, DEMO_MARKER_KILL);
    EXPECT_EQ(m[1].time_ms, 9000u);
    EXPECT_EQ(m[1].kind, DEMO_MARKER_CAPTURE);
    EXPECT_EQ(m[2].time_ms, 10300u);
    EXPECT_EQ(m[2].kind, DEMO_MARKER_KILL);
}

// A header without texts and without records. It serves as a demo with nothing to play, as the
// start of hand-made files, and as the length to cut off where two demos are joined.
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
    // Time 0, length 1 and one byte of packet: all of this is valid, so only the direction 7 can
    // be the reason for the refusal. With no whole record before the damage nothing is left to
    // play, and the open fails.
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
    // A record's head alone is longer than 3 bytes, so the cut reaches only the last record and
    // the count drops by exactly one.
    std::vector<uint8_t> torn(whole.begin(), whole.end() - 3);
    char reason[128] = "";
    ASSERT_TRUE(demo_play_open_memory(torn.data(), torn.size(), reason, sizeof(reason))) << reason;
    EXPECT_EQ(demo_play_record_count(), fixture_records().size() - 1);
    EXPECT_STREQ(demo_play_notice(), "The demo ends early: the file is cut short after 0:15");

    // A record whose time goes back, after the first few.
    std::vector<SynthRecord> records(fixture_records().begin(), fixture_records().begin() + 40);
    std::vector<uint8_t> bytes = demo_synth_bytes(records);
    bytes.push_back(DEMO_RECEIVED);
    // Time 0, length 1 and a one-byte packet, lowest byte first. The record is whole, but its time
    // lies before that of the fortieth, which ends the demo there.
    bytes.insert(bytes.end(), {0, 0, 0, 0, 1, 0, 0, 0, PACKET_FOG});
    ASSERT_TRUE(demo_play_open_memory(bytes.data(), bytes.size(), reason, sizeof(reason))) << reason;
    EXPECT_EQ(demo_play_record_count(), 40u);

    // An empty record (no packet is empty) is damage too, with whole records after it.
    bytes = demo_synth_bytes(records);
    std::vector<uint8_t> rest = demo_synth_bytes(
        std::vector<SynthRecord>(fixture_records().begin() + 40, fixture_records().end()));
    std::vector<uint8_t> empty;
    // The encoder writes an empty record as asked, whereas demo_writer_add drops it, so such
    // damage has to be made with the encoder.
    demo_encode_record(DEMO_RECEIVED, records.back().time_ms, nullptr, 0, &empty);
    bytes.insert(bytes.end(), empty.begin(), empty.end());
    // rest is a demo with a header of its own, which is skipped so that its records follow the
    // empty one directly. This needs both headers to encode to the same length.
    bytes.insert(bytes.end(), rest.begin() + (long)header_bytes().size(), rest.end());
    ASSERT_TRUE(demo_play_open_memory(bytes.data(), bytes.size(), reason, sizeof(reason))) << reason;
    EXPECT_EQ(demo_play_record_count(), 40u);
    char expected[128];
    snprintf(expected, sizeof(expected), "Demo damaged after %u s: the rest is missing", records.back().time_ms / 1000);
    EXPECT_STREQ(demo_play_notice(), expected);
    demo_play_close();
}

// A recording cut by a crash, anywhere in its last record (head or packet):
// it plays to its last whole record and says so.
TEST_F(DemoPlay, AFileCutShortPlaysWhatItHasAndSaysSo) {
    const std::vector<SynthRecord>& all = fixture_records();
    size_t last = fixture().size() - (DEMO_RECORD_HEADER + all.back().bytes.size());
    // Three places to stop: after one byte of the head, one byte before the head is complete, and
    // one byte into the packet. last is the offset at which the final record begins.
    for(size_t keep : {last + 1, last + DEMO_RECORD_HEADER - 1, last + DEMO_RECORD_HEADER + 1}) {
        std::vector<uint8_t> cut(fixture().begin(), fixture().begin() + (long)keep);
        char reason[128] = "";
        ASSERT_TRUE(demo_play_open_memory(cut.data(), cut.size(), reason, sizeof(reason))) << reason;
        uint32_t seconds = all[all.size() - 2].time_ms / 1000;
        char expected[96];
        snprintf(expected, sizeof(expected), "The demo ends early: the file is cut short after %u:%02u", seconds / 60,
                 seconds % 60);
        EXPECT_STREQ(demo_play_notice(), expected) << keep;
        EXPECT_EQ(demo_play_record_count(), all.size() - 1) << keep;
        demo_play_restart();
        // The total has to be the time of the last whole record, or the seek would never count as
        // finished.
        demo_play_seek(demo_play_total_ms());
        EXPECT_TRUE(demo_play_finished());
        EXPECT_EQ(demo_play_time_ms(), all[all.size() - 2].time_ms);
    }
    // A whole file says nothing.
    char reason[128] = "";
    ASSERT_TRUE(demo_play_open_memory(fixture().data(), fixture().size(), reason, sizeof(reason)));
    EXPECT_STREQ(demo_play_notice(), "");
}

// The map download of the fixture (map start, chunks, state data) again and
// again at time 0, then the fixture: a hostile demo that used to be applied
// in one frame.
std::vector<uint8_t> map_flood(int copies, size_t* flood_records) {
    std::vector<SynthRecord> map;
    for(const SynthRecord& r : fixture_records()) {
        // Everything up to and including the first state data is taken, so each copy is a complete
        // map download.
        map.push_back(r);
        if(r.bytes[0] == PACKET_STATE_DATA)
            break;
    }
    std::vector<SynthRecord> records;
    for(int i = 0; i < copies; i++)
        for(SynthRecord r : map) {
            // With time 0 all copies are due in the very first frame. The fixture's own records
            // follow, so the times never go back.
            r.time_ms = 0;
            records.push_back(r);
        }
    *flood_records = records.size();
    records.insert(records.end(), fixture_records().begin(), fixture_records().end());
    return demo_synth_bytes(records);
}

struct BudgetScope {
    double play = demo_play_budget, seek = demo_play_seek_budget;
    // Runs on an early return from a failed ASSERT too, so a budget of 0 cannot slow down the
    // tests after it.
    ~BudgetScope() {
        demo_play_budget = play;
        demo_play_seek_budget = seek;
    }
};

TEST_F(DemoPlay, AFloodOfRecordsIsAppliedOverFramesAndTheClockWaits) {
    BudgetScope scope;
    size_t flood = 0;
    std::vector<uint8_t> bytes = map_flood(6, &flood);
    char reason[128] = "";
    ASSERT_TRUE(demo_play_open_memory(bytes.data(), bytes.size(), reason, sizeof(reason))) << reason;
    demo_play_restart();
    // Even without any budget a frame applies one record, so playback always moves on.
    demo_play_budget = 0.0; // one record a frame
    int frames = 0;
    while(demo_play_records_applied() < flood) {
        size_t before = demo_play_records_applied();
        demo_play_step(1.0f / 60.0f);
        frames++;
        ASSERT_EQ(demo_play_records_applied(), before + 1) << "frame " << frames;
        ASSERT_EQ(demo_play_time_ms(), 0u) << "the clock waits for the records left over";
    }
    EXPECT_EQ((size_t)frames, flood);
    // With room in the budget the rest plays at its own pace, to the same end.
    demo_play_budget = DEMO_PLAY_BUDGET;
    // 1200 frames are 20 s of window time for a demo of 15 s. The limit keeps a player that hangs
    // from looping here for ever.
    for(int i = 0; i < 60 * 20 && !demo_play_finished(); i++)
        demo_play_step(1.0f / 60.0f);
    ASSERT_TRUE(demo_play_finished());
    std::string stepped = demo_state_summary();
    demo_play_restart();
    demo_play_seek(demo_play_total_ms());
    EXPECT_EQ(demo_state_summary(), stepped);
}

TEST_F(DemoPlay, ASeekRunsOverFramesWithItsProgressAndLandsWhereASeekDoes) {
    BudgetScope scope;
    demo_play_seek(12000);
    std::string direct = demo_state_summary();

    demo_play_restart();
    demo_play_seek_budget = 0.0;
    demo_play_seek_start(12000);
    EXPECT_TRUE(demo_play_skipping());
    EXPECT_EQ(demo_play_time_ms(), 12000u) << "the clock shows the target at once";
    EXPECT_FLOAT_EQ(demo_play_seek_progress(), 0.0f);
    float progress = 0.0f;
    int frames = 0;
    // The limit only ends the test if the seek never finishes.
    while(demo_play_skipping() && frames < 100000) {
        demo_play_step(1.0f / 60.0f);
        frames++;
        float now = demo_play_seek_progress();
        // Once the seek is done the progress turns to -1, which would break the rule that it never
        // falls.
        if(demo_play_skipping()) {
            EXPECT_GE(now, progress);
            EXPECT_LE(now, 1.0f);
            progress = now;
        }
    }
    // The restart put the count back to 0, so every record up to 12 s needs one frame of its own.
    EXPECT_EQ((size_t)frames, records_until(12000)) << "one record a frame";
    EXPECT_FLOAT_EQ(demo_play_seek_progress(), -1.0f) << "no seek runs";
    EXPECT_GT(progress, 0.5f);
    EXPECT_EQ(demo_play_time_ms(), 12000u);
    EXPECT_EQ(demo_state_summary(), direct);
    EXPECT_EQ(particle_count(), 0);

    // Back while a seek forward is on its way starts over; the clock moves
    // only once it is done.
    demo_play_seek_start(14000);
    demo_play_step(1.0f / 60.0f);
    // The budget is still 0 and the seek to 14 s has had a single frame. The new target is before
    // the 12 s already applied, so the old seek is dropped and the records start again from the
    // first.
    demo_play_seek_start(3000);
    while(demo_play_skipping())
        demo_play_step(1.0f / 60.0f);
    EXPECT_EQ(demo_play_records_applied(), records_until(3000));
    EXPECT_EQ(demo_play_time_ms(), 3000u);
    // Half a second at 1x moves the clock from 3000 to 3500, so no time spent on the seek is added
    // to it.
    demo_play_step(0.5f);
    EXPECT_EQ(demo_play_time_ms(), 3500u);
}

TEST(DemoPlayOpen, DemoPathsAreKnownByTheirEndingOrTheirMagic) {
    EXPECT_TRUE(demo_play_is_demo("demos/2026-01-01_10-00-00.demo"));
    EXPECT_FALSE(demo_play_is_demo("maps/demo.vxl"));
    EXPECT_FALSE(demo_play_is_demo("-oxa://127.0.0.1:32887"));
    // mkstemp writes the final name into this array, so it has to be writable and not a pointer to
    // a literal. The name has no ending, which leaves only the content to go by.
    char path[] = "/tmp/grelmark_demo_magic_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    // The first 64 bytes hold the magic, which is all the check needs; the rest of the demo is
    // left out.
    fwrite(fixture().data(), 1, 64, f);
    fclose(f);
    EXPECT_TRUE(demo_play_is_demo(path)) << "no ending, but the magic";
    remove(path);
}

// However many kills a demo holds, the timeline draws no more quads than
// its bar has pixel columns, and each mark stays where its time is.
TEST(HudDemo, TimelineMarksAreMergedPerPixelColumn) {
    HudDemoBar bar = hud_demo_bar(800.0f, 600.0f); // 760 columns
    const uint32_t total = 15000000;
    std::vector<DemoMarker> many;
    // Each time is the start of an even column, rounded down by the division, and the 1 added
    // brings it back inside that column. The product reaches about 11 thousand million, too much
    // for 32 bits, hence the 64-bit step. The times start again every 380 entries, so the input is
    // not in order of time.
    for(uint32_t i = 0; i < 1000000; i++) // a kill in every other column, a million of them
        many.push_back({(uint32_t)((uint64_t)total * (2 * (i % 380)) / 760 + 1), DEMO_MARKER_KILL});
    std::vector<HudDemoMark> marks;
    hud_demo_merge_marks(many.data(), (int)many.size(), total, bar, 1.0f, &marks);
    EXPECT_EQ(marks.size(), 380u);

    // Neighbouring columns of one kind are one quad; captures come after
    // kills, so that they are drawn over them.
    const DemoMarker few[] = {{7500, DEMO_MARKER_KILL}, {7500, DEMO_MARKER_CAPTURE}, {7510, DEMO_MARKER_KILL},
                              {7530, DEMO_MARKER_KILL}, {15000, DEMO_MARKER_KILL}};
    // marks still holds the 380 quads from above, so a size of 3 also shows that the function
    // replaces the old content.
    hud_demo_merge_marks(few, 5, 15000, bar, 1.0f, &marks);
    ASSERT_EQ(marks.size(), 3u);
    // 7500 of 15000 is x 380 (column 380), 7530 x 381.52 (column 381): one
    // kill quad over both, from the first mark's place to the last one's.
    EXPECT_NEAR(marks[0].x, 20.0f + 380.0f - 1.0f, 1e-3);
    // Each mark is 2 wide and starts 1 left of its place. The quad reaches from the mark at 380 to
    // the one at 381.52, so it is 1.52 + 2 wide.
    EXPECT_NEAR(marks[0].w, 1.52f + 2.0f, 1e-3);
    EXPECT_EQ(marks[0].colour, (unsigned)HUD_DEMO_KILL_COLOUR);
    EXPECT_NEAR(marks[1].x, 20.0f + 760.0f - 1.0f, 1e-3) << "the end, in the last column";
    EXPECT_FLOAT_EQ(marks[1].w, 2.0f);
    EXPECT_EQ(marks[2].colour, (unsigned)HUD_DEMO_CAPTURE_COLOUR);
    EXPECT_FLOAT_EQ(marks[2].x, marks[0].x);
    // At twice the scale the marks are twice as wide.
    hud_demo_merge_marks(few, 1, 15000, bar, 2.0f, &marks);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_FLOAT_EQ(marks[0].w, 4.0f);
}

TEST(HudDemo, TimelinePointsMapToDemoTimes) {
    // 800 x 600: the bar runs from x 20 to 780, rows 592 to 598 from the top.
    HudDemoBar bar = hud_demo_bar(800.0f, 600.0f);
    EXPECT_FLOAT_EQ(bar.x, 20.0f);
    EXPECT_FLOAT_EQ(bar.w, 760.0f);
    // A point maps by its share of the bar: x 210 is 190 of 760, a quarter, and gives 3750 of
    // 15000. Points off the bar give -1, since 0 is a valid time.
    const struct {
        double x, y;
        long expected;
    } cases[] = {{20.0, 595.0, 0}, {400.0, 595.0, 7500}, {780.0, 595.0, 15000}, {210.0, 595.0, 3750},
                 {400.0, 300.0, -1}, {10.0, 595.0, -1}, {790.0, 595.0, -1}};
    for(const auto& c : cases)
        EXPECT_EQ(hud_demo_time_at(800.0f, 600.0f, c.x, c.y, 15000), c.expected) << c.x << "," << c.y;
    char text[16];
    // Part seconds are dropped and not rounded: 125999 ms are 125 whole seconds, shown as 2:05.
    hud_demo_clock_text(125999, text, sizeof(text));
    EXPECT_STREQ(text, "2:05");
}

} // namespace
