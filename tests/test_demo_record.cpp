// test_demo_record.cpp -- recording into demo files and the snapshot that starts a recording mid-game
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "camera.h"
#include "demo_file.h"
#include "demo_record.h"
#include "demo_state.h"
#include "file.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "network.h"
#include "network_packets.h"
#include "player.h"
#include "weapon.h"
#include "test_loopback.h"
#include "test_support.h"

namespace {

// Brings the global game state back to empty between building a game and replaying it. A field
// that a test compares has to be cleared here, or a value left over from before would look as if
// the packets had restored it.
void clear_client() {
    player_init();
    for(Player& p : players) {
        p.connected = 0;
        p.name[0] = 0;
        p.team = 0;
        p.weapon = 0;
        p.score = 0;
        memset(p.pos, 0, sizeof(p.pos));
    }
    local_player_id = 0;
    gamemode = 0;
    memset(&gamemode_data, 0, sizeof(gamemode_data));
    memset(&capture_progress, 0, sizeof(capture_progress));
    memset(teams, 0, sizeof(teams));
    net_joined = false;
    // Filling with 0xFF makes every 32-bit cell 0xFFFFFFFF, the empty map these tests start from.
    // The size covers 512 x 64 x 512 cells.
    memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
    memset(chat_lines, 0, sizeof(chat_lines));
}

// Colour and position are derived from the id, so mixing up two players shows in the values. Id 3
// gets the colour 13, 23, 33 and stands at x 103.5 and z 197.75; RebuildsTheGameInAClearedClient
// checks some of these as literals.
void put_player(int id, const char* name, int team, int weapon, int tool, int score, bool alive) {
    Player* p = &players[id];
    p->connected = 1;
    p->alive = alive;
    p->team = (uint8_t)team;
    p->weapon = (uint8_t)weapon;
    p->held_item = (uint8_t)tool;
    p->score = score;
    p->block_color[0] = (uint8_t)(10 + id);
    p->block_color[1] = (uint8_t)(20 + id);
    p->block_color[2] = (uint8_t)(30 + id);
    p->pos[0] = 100.5f + id;
    p->pos[1] = 40.25f;
    p->pos[2] = 200.75f - id;
    p->orientation[0] = 0.0f;
    // 0.6 and 0.8 with 0 give a vector of length 1, as befits a direction, so it comes back the
    // same even if it is normalised on the way.
    p->orientation[1] = 0.6f;
    p->orientation[2] = 0.8f;
    snprintf(p->name, sizeof(p->name), "%s", name);
}

// A game in progress: terrain with a building on it, a joined local player,
// mates and enemies alive and dead, a spectator.
void build_game(int mode) {
    // Cleared first, so the result depends on the mode alone and not on the test that ran before.
    clear_client();
    // Terrain on a strip of the map keeps the test quick under the sanitizers.
    for(int z = 280; z < 344; z++)
        for(int x = 0; x < 512; x++)
            for(int y = 0; y < 20 + (x * 7 + z * 3) % 9; y++)
                map_colors[x + 512 * (z + 512 * y)] = (uint32_t)((x * 31 + y * 7 + z * 13) & 0xFFFFFF);
    // The ground in this column ends at y 25, so the tower from 30 to 39 hangs free. With the hole
    // at 35 the column has three separate runs, 0 to 25, 30 to 34 and 36 to 39, which the snapshot
    // has to keep apart.
    for(int y = 30; y < 40; y++)
        map_colors[300 + 512 * (301 + 512 * y)] = 0x123456; // a tower with air under its top
    map_colors[300 + 512 * (301 + 512 * 35)] = MAP_AIR;
    local_player_id = 3;
    teams[0] = {"Blue", 0, 0, 255};
    teams[1] = {"Greenies!!", 0, 255, 0};
    fog_color[0] = 0.2f;
    fog_color[1] = 0.4f;
    fog_color[2] = 0.6f;
    gamemode = (uint8_t)mode;
    if(mode == GAMEMODE_CTF) {
        ModeCTF* c = &gamemode_data.ctf;
        c->team_1_score = 2;
        c->team_2_score = 4;
        c->capture_limit = 10;
        c->intel_flags = 2; // team 2's intel carried
        // One intel lies on the ground and has a position, the other is carried and has a player
        // id, so both forms go through the snapshot. The carrier is player 3, the local player.
        c->team_1_intel.pos = {10.0f, 20.0f, 30.0f};
        c->team_2_intel.carrier = 3;
        c->team_1_base = {1.0f, 2.0f, 3.0f};
        c->team_2_base = {4.0f, 5.0f, 6.0f};
    } else {
        ModeTC* t = &gamemode_data.tc;
        // The three territories differ in place and in their last value, so a swapped or lost
        // entry changes the result.
        t->territory_count = 3;
        t->territory[0] = {64.0f, 64.0f, 30.0f, 0};
        t->territory[1] = {256.0f, 256.0f, 30.0f, 2};
        t->territory[2] = {448.0f, 448.0f, 30.0f, 1};
        capture_progress = {1, 0, 1.0f, 0.5f, 0.0f, true};
    }
    put_player(3, "Me", TEAM_1, WEAPON_SMG, TOOL_SPADE, 7, true);
    net_joined = true;
    local_health = 64;
    local_ammo = 11;
    local_ammo_reserve = 90;
    // The ids have gaps between them, so the snapshot has to keep each player's own id and cannot
    // simply number them in order.
    put_player(0, "Mate", TEAM_1, WEAPON_RIFLE, TOOL_BLOCK, 1, true);
    put_player(5, "Enemy", TEAM_2, WEAPON_SHOTGUN, TOOL_GUN, 12, true);
    put_player(9, "Fallen", TEAM_2, WEAPON_RIFLE, TOOL_GUN, 0, false);
    put_player(31, "Watcher", TEAM_SPECTATOR, WEAPON_RIFLE, TOOL_GUN, 0, true);
}

// Plays the received packets of a snapshot through the handlers: the first byte picks the handler
// and the rest is its payload. Sent packets are skipped, since they are what the client itself
// said. A failed assertion here leaves only this function, and the calling test goes on.
void feed(const std::vector<DemoSnapshotPacket>& packets) {
    for(const DemoSnapshotPacket& p : packets) {
        if(p.sent || p.bytes.empty())
            continue;
        std::vector<uint8_t> payload(p.bytes.begin() + 1, p.bytes.end());
        ASSERT_NE(packet_handlers[p.bytes[0]], nullptr) << "id " << (int)p.bytes[0];
        packet_handlers[p.bytes[0]](payload.empty() ? nullptr : payload.data(), (int)payload.size());
    }
}

// The parameter is the game mode. The temporary directory is a member, so it exists before SetUp
// creates the cache directory and is removed only after TearDown has given up any map transfer
// still open.
class DemoSnapshot : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        map_init();
        net_start();
    }
    void SetUp() override { file_dir_create("cache"); }
    void TearDown() override { net_map_abort(); }
    ScopedTempDir dir_;
};

// The snapshot through the real handlers into a cleared client gives the
// same game: blocks, mode, scores, intel or territories, teams, players.
TEST_P(DemoSnapshot, RebuildsTheGameInAClearedClient) {
    build_game(GetParam());
    std::string before = demo_state_summary();
    // Kept as a copy, because clear_client wipes the original before the comparison.
    Player remote = players[5];
    std::vector<DemoSnapshotPacket> packets;
    demo_record_snapshot(&packets);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets[0].bytes[0], PACKET_MAP_START);
    // Five bytes are the packet id and a four-byte size, with nothing after them.
    EXPECT_EQ(packets[0].bytes.size(), 5u) << "the size-only form, so no cache is asked";
    // The join the menus sent stands before the spawn, as in a live recording.
    size_t join = packets.size(), spawn = packets.size();
    // Both indices start at packets.size(), which means not found yet. This lets the loop notice a
    // second sent packet and keep only the first spawn, and the assertion below fails if no join
    // was found.
    for(size_t i = 0; i < packets.size(); i++) {
        if(packets[i].sent) {
            EXPECT_EQ(join, packets.size()) << "one sent packet";
            join = i;
        }
        if(packets[i].bytes[0] == PACKET_PLAYER_SPAWN && spawn == packets.size())
            spawn = i;
    }
    ASSERT_LT(join, spawn);
    EXPECT_EQ(packets[join].bytes[0], PACKET_JOIN);
    EXPECT_EQ(packets[join].bytes[2], TEAM_1);
    EXPECT_EQ(packets[join].bytes[3], WEAPON_SMG);

    clear_client();
    // The cleared client must really differ from the game, or the equality after feeding would
    // prove nothing.
    ASSERT_NE(demo_state_summary(), before);
    feed(packets);
    EXPECT_EQ(demo_state_summary(), before);
    // What the summary does not say but the game shows.
    EXPECT_TRUE(net_joined);
    EXPECT_EQ(local_player_id, 3);
    EXPECT_EQ(camera_mode, CAMERA_FIRST_PERSON);
    EXPECT_EQ(local_health, 64);
    EXPECT_EQ(local_ammo, 11);
    EXPECT_EQ(local_ammo_reserve, 90);
    // These follow from put_player with id 3: 10 + 3 is 13, 30 + 3 is 33, and x is 100.5 + 3.
    EXPECT_EQ(players[3].block_color[0], 13);
    EXPECT_EQ(players[3].block_color[2], 33);
    EXPECT_FLOAT_EQ(players[3].pos[0], 103.5f);
    EXPECT_FLOAT_EQ(players[3].orientation[2], 0.8f);
    EXPECT_FLOAT_EQ(players[5].pos[0], remote.pos[0]);
    EXPECT_FLOAT_EQ(players[5].pos[2], remote.pos[2]);
    EXPECT_FLOAT_EQ(players[5].orientation[1], remote.orientation[1]);
    EXPECT_EQ(players[5].block_color[1], 25);
    // Colours travel as one byte per channel, so a value may come back off by up to half a step of
    // 1/255.
    EXPECT_NEAR(fog_color[2], 0.6f, 0.5f / 255.0f);
    if(GetParam() == GAMEMODE_TC) {
        EXPECT_TRUE(capture_progress.active);
        EXPECT_EQ(capture_progress.territory, 1);
        EXPECT_FLOAT_EQ(capture_progress.progress, 0.5f);
    } else {
        EXPECT_EQ(gamemode_data.ctf.team_2_intel.carrier, 3);
        EXPECT_FLOAT_EQ(gamemode_data.ctf.team_1_intel.pos.y, 20.0f);
        EXPECT_FLOAT_EQ(gamemode_data.ctf.team_2_base.z, 6.0f);
    }
    // Nobody is announced as joining: they were all there already.
    for(const ChatLine& line : chat_lines[0])
        EXPECT_EQ(strstr(line.text, "joined"), nullptr) << line.text;
}

INSTANTIATE_TEST_SUITE_P(Modes, DemoSnapshot, ::testing::Values(GAMEMODE_CTF, GAMEMODE_TC));

// A local player who has not joined yet stays in the team menu.
TEST_F(DemoSnapshot, BeforeJoiningOnlyTheOthersAreThere) {
    // This test is a plain TEST_F on a parameterised fixture, where GetParam must not be called,
    // so the mode is named directly.
    build_game(GAMEMODE_CTF);
    // build_game always makes a joined local player, so the joining is taken back here, before the
    // summary is made.
    players[3].connected = 0;
    net_joined = false;
    std::string before = demo_state_summary();
    std::vector<DemoSnapshotPacket> packets;
    demo_record_snapshot(&packets);
    clear_client();
    feed(packets);
    EXPECT_EQ(demo_state_summary(), before);
    EXPECT_FALSE(net_joined);
    EXPECT_EQ(hud_selection_menu, 1);
    for(const DemoSnapshotPacket& p : packets)
        EXPECT_FALSE(p.sent) << "no join before the player joined";
}

// ---- recording

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::string s = read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Filled in place by read_demo. The data pointers in the records stay valid only as long as bytes
// is neither changed nor reloaded, so copies made of single records must not outlive this struct.
struct Read {
    DemoHeader header;
    std::vector<DemoRecord> records;
    std::vector<uint8_t> bytes; // the records point into it
};

// Reads a whole demo file and insists that the offset ends exactly at the file's size. A corrupt
// record or a torn one would stop the loop earlier, so passing means that every byte belongs to a
// complete record.
void read_demo(const std::string& path, Read* out) {
    out->bytes = file_bytes(path);
    size_t offset = 0;
    char reason[128];
    ASSERT_TRUE(demo_read_header(out->bytes.data(), out->bytes.size(), &out->header, &offset, reason, sizeof(reason)))
        << reason;
    DemoRecord r;
    uint32_t previous = 0;
    while(demo_read_record(out->bytes.data(), out->bytes.size(), &offset, previous, &r) == DEMO_READ_RECORD) {
        out->records.push_back(r);
        previous = r.time_ms;
    }
    ASSERT_EQ(offset, out->bytes.size()) << "no corrupt record";
}

// No server takes part: the tests call the recorder's entry points themselves with made-up
// packets. The recorder keeps its state in globals, so TearDown has to end whatever recording a
// test left running.
class DemoRecording : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        map_init();
        net_start();
    }
    void SetUp() override {
        file_dir_create("cache");
        clear_client();
        settings.record_demos = 1;
        // The connection faked below speaks version 3, as one asked for
        // first does: an attempt is begun (to a port that never answers)
        // and given up at once.
        {
            SilentPort silent;
            std::string address = "oxa://127.0.0.1:" + std::to_string(silent.port());
            ASSERT_TRUE(net_connect_begin(address.c_str(), nullptr));
            net_connect_cancel();
            ASSERT_EQ(net_protocol_version(), 3);
        }
        // Set by hand so that the recorder believes it is in a connection. The transfer flag must
        // be off, since a start by hand waits as long as a map is loading.
        net_connected = true;
        net_map_transfer = false;
    }
    void TearDown() override {
        // Closing comes first, while the connection and the setting still stand and the temporary
        // directory exists. It also lets the next test count as a new connection, which matters
        // after a recording was stopped by hand.
        demo_record_connection_closed(false);
        settings.record_demos = 0;
        net_connected = false;
    }
    // The directory is missing until a recording creates it, and directory_iterator throws on a
    // missing path, so that case returns an empty list.
    static std::vector<std::string> demos() {
        std::vector<std::string> out;
        if(!std::filesystem::exists("demos"))
            return out;
        for(const auto& e : std::filesystem::directory_iterator("demos"))
            out.push_back(e.path().string());
        return out;
    }
    ScopedTempDir dir_;
};

// A whole packet with its id in front, the form demo_record_received takes.
const uint8_t kChat[] = {PACKET_CHAT, 255, 0, 'h', 'i', 0};

// record_demos: the connection's first packet starts the file; every packet
// received and sent follows in order, marked by direction; leaving stops
// it, the chat names the file and the log has the state.
TEST_F(DemoRecording, RecordDemosTakesEveryPacketFromTheFirstOn) {
    LogCapture log;
    const uint8_t start[] = {PACKET_MAP_START, 9, 0, 0, 0};
    demo_record_received(start, sizeof(start));
    ASSERT_TRUE(demo_record_active());
    std::string path = demo_record_path();
    // rfind with position 0 can match only at the start, so this asks whether the path begins with
    // the folder.
    EXPECT_EQ(path.rfind("demos/", 0), 0u);
    // The time in the name is not known beforehand, so only the length is compared with that of a
    // sample name.
    EXPECT_EQ(path.size(), strlen("demos/2026-12-21_21-00-56.demo"));
    const uint8_t pos[] = {1, 2, 3};
    // Sent packets arrive with the id apart from the payload. The recorder puts it in front, so
    // the record read back below is four bytes long for these three.
    demo_record_sent(PACKET_POSITION, pos, sizeof(pos));
    // The second byte is the local player's id, here 6. The recorder has to pick it out of the
    // passing packet, because the file was opened before the id was known.
    uint8_t state[32] = {PACKET_STATE_DATA, 6};
    demo_record_received(state, sizeof(state));
    demo_record_received(kChat, sizeof(kChat));
    demo_record_connection_closed(false);
    EXPECT_FALSE(demo_record_active());

    Read r;
    read_demo(path, &r);
    EXPECT_EQ(r.header.protocol, 3);
    EXPECT_EQ(r.header.local_player, 6) << "learnt from the state data, written at the end";
    EXPECT_STREQ(r.header.client_version, GRELMARK_VERSION);
    EXPECT_EQ(strncmp(r.header.address, "oxa://", 6), 0);
    // The start time is the wall clock, so a few seconds of difference are allowed for a slow run.
    EXPECT_LE(std::abs((long long)(r.header.start_time - time(nullptr))), 5);
    ASSERT_EQ(r.records.size(), 4u);
    const int directions[] = {DEMO_RECEIVED, DEMO_SENT, DEMO_RECEIVED, DEMO_RECEIVED};
    for(int i = 0; i < 4; i++)
        EXPECT_EQ(r.records[i].direction, directions[i]) << i;
    EXPECT_EQ(std::vector<uint8_t>(r.records[0].data, r.records[0].data + r.records[0].length),
              std::vector<uint8_t>(start, start + sizeof(start)));
    EXPECT_EQ(std::vector<uint8_t>(r.records[1].data, r.records[1].data + r.records[1].length),
              (std::vector<uint8_t>{PACKET_POSITION, 1, 2, 3}));
    EXPECT_EQ(r.records[3].length, sizeof(kChat));
    EXPECT_EQ(memcmp(r.records[3].data, kChat, sizeof(kChat)), 0);

    EXPECT_NE(strstr(chat_lines[0][0].text, path.c_str()), nullptr) << chat_lines[0][0].text;
    std::string text = log.text();
    // The test looks up the state line as well and requires it to come after the saved line.
    size_t saved = text.find("Demo saved as " + path);
    size_t state_line = text.find("Demo state: " + demo_state_summary());
    EXPECT_NE(saved, std::string::npos) << text;
    EXPECT_NE(state_line, std::string::npos) << text;
    EXPECT_LT(saved, state_line);

    // The next connection records again.
    demo_record_received(kChat, sizeof(kChat));
    EXPECT_TRUE(demo_record_active());
}

TEST_F(DemoRecording, StoppedByHandItDoesNotRestartOnTheSameConnection) {
    demo_record_received(kChat, sizeof(kChat));
    ASSERT_TRUE(demo_record_active());
    // The setting is still on, so the next packet would begin a new file if the recorder did not
    // remember that this connection was stopped by hand. The single file at the end confirms that
    // none was begun.
    demo_record_toggle();
    EXPECT_FALSE(demo_record_active());
    demo_record_received(kChat, sizeof(kChat));
    EXPECT_FALSE(demo_record_active());
    EXPECT_EQ(demos().size(), 1u);
}

TEST_F(DemoRecording, NothingIsRecordedWithoutTheSettingOrAConnection) {
    settings.record_demos = 0;
    demo_record_received(kChat, sizeof(kChat));
    EXPECT_FALSE(demo_record_active());
    settings.record_demos = 1;
    net_connected = false;
    demo_record_received(kChat, sizeof(kChat));
    EXPECT_FALSE(demo_record_active());
    // Starting by hand needs a connection as well, and a refused start must not leave even an
    // empty file.
    demo_record_toggle();
    EXPECT_FALSE(demo_record_active());
    EXPECT_TRUE(demos().empty());
}

// A refused attempt (the connect still pending) leaves no file behind.
TEST_F(DemoRecording, AConnectThatNeverGotIntoAGameLeavesNoFile) {
    demo_record_received(kChat, sizeof(kChat));
    ASSERT_TRUE(demo_record_active());
    std::string path = demo_record_path();
    // True says that the connect was still pending. The file begun by the first packet is then
    // deleted, whereas false, as used elsewhere, keeps it.
    demo_record_connection_closed(true);
    EXPECT_FALSE(demo_record_active());
    EXPECT_FALSE(file_exists(path.c_str()));
}

// A name already taken gets "-2".
TEST_F(DemoRecording, TakenNamesGetANumber) {
    file_dir_create("demos");
    // This second and the next are taken, so the start cannot slip past them.
    time_t now = time(nullptr);
    for(time_t t = now; t <= now + 1; t++) {
        struct tm local;
        // Local time, because the recorder builds its file names from the local clock.
        localtime_r(&t, &local);
        char name[64];
        strftime(name, sizeof(name), "demos/%Y-%m-%d_%H-%M-%S.demo", &local);
        write_file(name, "taken");
    }
    ASSERT_TRUE(demo_record_start(false));
    std::string path = demo_record_path();
    // The last seven characters are the number and the ending together.
    EXPECT_EQ(path.substr(path.size() - 7), "-2.demo") << path;
    demo_record_stop();
}

// F8 in a game: the file opens with the snapshot; during a map download it
// waits for the map.
TEST_F(DemoRecording, F8MidGameStartsWithTheSnapshot) {
    // With the setting off, the state data below passes without starting a file, so only the
    // toggle can begin the recording.
    settings.record_demos = 0;
    build_game(GAMEMODE_CTF);
    uint8_t state[32] = {PACKET_STATE_DATA, 3};
    demo_record_received(state, sizeof(state)); // the connection's state data went by
    net_map_transfer = true;
    demo_record_toggle();
    EXPECT_FALSE(demo_record_active()) << "waits while the map loads";
    // The request must outlast frames in which the map is still loading. The next frame after the
    // transfer ends starts the recording without another key press.
    demo_record_frame();
    EXPECT_FALSE(demo_record_active());
    net_map_transfer = false;
    demo_record_frame();
    ASSERT_TRUE(demo_record_active());
    std::string path = demo_record_path();
    std::vector<DemoSnapshotPacket> expected;
    // Taken again for comparison. It equals what the recorder wrote because nothing in the game
    // has changed since the start.
    demo_record_snapshot(&expected);
    demo_record_received(kChat, sizeof(kChat));
    // The same call that started the recording now stops it.
    demo_record_toggle();
    EXPECT_FALSE(demo_record_active());

    Read r;
    read_demo(path, &r);
    EXPECT_EQ(r.header.local_player, 3);
    ASSERT_EQ(r.records.size(), expected.size() + 1);
    for(size_t i = 0; i < expected.size(); i++) {
        // The snapshot describes a single moment, so all its records carry time 0, and live
        // packets follow with their own times.
        EXPECT_EQ(r.records[i].time_ms, 0u);
        EXPECT_EQ(r.records[i].direction, expected[i].sent ? DEMO_SENT : DEMO_RECEIVED) << "record " << i;
        ASSERT_EQ(std::vector<uint8_t>(r.records[i].data, r.records[i].data + r.records[i].length),
                  expected[i].bytes)
            << "record " << i;
    }
    EXPECT_EQ(r.records.back().length, sizeof(kChat));
}

// Records reach the file within a second of the frames, with no stop.
TEST_F(DemoRecording, BufferedRecordsReachTheFileWithinASecond) {
    demo_record_received(kChat, sizeof(kChat));
    ASSERT_TRUE(demo_record_active());
    std::string path = demo_record_path();
    const uint8_t pos[] = {1, 2, 3};
    demo_record_sent(PACKET_POSITION, pos, sizeof(pos));
    // Both small records still wait in the buffer, so at this point the file holds the header
    // alone.
    size_t header = file_bytes(path).size();
    // Five seconds are only the limit that keeps a broken recorder from hanging the test; the loop
    // ends as soon as the file grows.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool written = false;
    while(!written && std::chrono::steady_clock::now() < until) {
        demo_record_frame();
        Read r;
        written = file_bytes(path).size() > header;
        if(written) {
            read_demo(path, &r);
            // Once the file has grown, both records must be there whole, as the buffer is written
            // in one go.
            EXPECT_EQ(r.records.size(), 2u);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(written);
    EXPECT_LE(demo_record_elapsed_ms(), 2500u) << "a second, and a loaded machine";
}

// A map taken from the cache never comes from the server: the demo gets it
// from the block array right after the client's "cached" answer.
TEST_F(DemoRecording, ACachedMapIsWrittenIntoTheDemo) {
    // The columns are 5 to 11 cells high. At x 3, z 1 the exclusive or is 2, which gives 7.
    for(int x = 0; x < 512; x++)
        for(int z = 0; z < 64; z++)
            for(int y = 0; y < 5 + (x ^ z) % 7; y++)
                map_colors[x + 512 * (z + 512 * y)] = (uint32_t)(x * 3 + z * 5 + y) & 0xFFFFFF;
    uint32_t crc = demo_state_map_crc();
    // This start carries more than the five-byte size-only form, which lets a client answer that
    // it already has the map.
    const uint8_t start[] = {PACKET_MAP_START, 1, 0, 0, 0, 1, 2, 3, 4, 'm', 0};
    demo_record_received(start, sizeof(start));
    const uint8_t cached = 1;
    // The value 1 says that the map is cached. The recorder reacts to this sent packet by writing
    // the map itself behind it.
    demo_record_sent(PACKET_MAP_CACHED, &cached, 1);
    std::string path = demo_record_path();
    demo_record_stop();

    Read r;
    read_demo(path, &r);
    // At least four: the server's start, the client's answer, the recorder's own start and one or
    // more chunks.
    ASSERT_GE(r.records.size(), 4u);
    EXPECT_EQ(r.records[1].direction, DEMO_SENT);
    EXPECT_EQ(r.records[2].direction, DEMO_RECEIVED);
    ASSERT_EQ(r.records[2].length, 5u);
    EXPECT_EQ(r.records[2].data[0], PACKET_MAP_START);
    // Played through the handlers, the chunks give the same blocks.
    memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
    // Begins at the recorder's own start packet, so the blocks can come only from what was written
    // into the demo.
    for(size_t i = 2; i < r.records.size(); i++) {
        ASSERT_EQ(r.records[i].direction, DEMO_RECEIVED);
        std::vector<uint8_t> payload(r.records[i].data + 1, r.records[i].data + r.records[i].length);
        packet_handlers[r.records[i].data[0]](payload.data(), (int)payload.size());
    }
    uint8_t state[84] = {0};
    // The state data follows the last chunk, as it does on a connection, and is handed over before
    // the blocks are compared.
    read_PacketStateData(state, sizeof(state));
    EXPECT_EQ(demo_state_map_crc(), crc);
}

// A write that fails ends the recording with a message; the game goes on.
TEST_F(DemoRecording, AWriteErrorStopsTheRecordingWithAMessage) {
    LogCapture log;
    demo_record_received(kChat, sizeof(kChat));
    ASSERT_TRUE(demo_record_active());
    // The file's descriptor now leads to a device that takes no bytes.
    std::string path = std::filesystem::absolute(demo_record_path()).string();
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    bool swapped = false;
    for(const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Passing an error code keeps read_symlink from throwing when an entry cannot be read.
        std::error_code ignored;
        if(std::filesystem::read_symlink(e.path(), ignored).string() == path) {
            // Each entry is named after its descriptor number. dup2 makes that number refer to
            // /dev/full, so the recorder's open stream goes on using it and fails at its next
            // write.
            dup2(full, std::stoi(e.path().filename().string()));
            swapped = true;
        }
    }
    // The copy made by dup2 stays open, so this one is no longer needed.
    close(full);
    ASSERT_TRUE(swapped);
    // This much data passes the flush limit, so the write and its failure happen within the next
    // call. A small packet would only wait in the buffer.
    std::vector<uint8_t> big(DEMO_FLUSH_BYTES, PACKET_MAP_CHUNK);
    demo_record_received(big.data(), big.size());
    EXPECT_FALSE(demo_record_active());
    EXPECT_NE(strstr(hud_alert.text, "Demo recording stopped"), nullptr);
    EXPECT_NE(strstr(chat_lines[0][0].text, "could not write"), nullptr) << chat_lines[0][0].text;
    // The state line is logged for a recording that failed too, as it is for one that was saved.
    EXPECT_NE(log.text().find("Demo state: "), std::string::npos);
}

} // namespace
