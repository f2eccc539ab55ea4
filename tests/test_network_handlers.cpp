// test_network_handlers.cpp -- what the server's packets do to the game state, and the answers they draw
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "camera.h"
#include "chunk.h"
#include "hud.h"
#include "map.h"
#include "network.h"
#include "network_packets.h"
#include "player.h"
#include "weapon.h"
#include "window.h"
#include "test_sent.h"

namespace {

// Payload builder in wire order.
struct Bytes {
    // Appenders return the builder itself, so a whole payload can be written as one expression and
    // its bytes passed to feed.
    std::vector<uint8_t> b;
    // Keeps the low eight bits only: 255 for a spectator team or 0xFE for a negative rate go out
    // as written.
    Bytes& u8(int v) { b.push_back((uint8_t)v); return *this; }
    // Least significant byte first, whatever the host's order: u32(100) appends 100, 0, 0, 0.
    Bytes& u32(uint32_t v) { for(int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i))); return *this; }
    // Copies the bit pattern rather than converting the value, then uses the same byte order as
    // u32: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
    Bytes& f32(float v) { uint32_t u; memcpy(&u, &v, 4); return u32(u); }
    // Adds neither terminator nor length, so a handler can only find the end of a text from the
    // payload's length.
    Bytes& text(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
};

// Feeds an exact-size heap copy so a read past the end shows under ASan.
void feed(int id, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> copy(payload);
    // An empty payload arrives as a null pointer with length 0, so a handler has to check the
    // length before it reads. The table entry is called unchecked: feed only ids that have a
    // handler.
    packet_handlers[id](copy.empty() ? nullptr : copy.data(), (int)copy.size());
}

class NetHandlers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        map_init();
        net_start();
    }
    void SetUp() override {
        player_init();
        local_player_id = 0;
        gamemode = GAMEMODE_CTF;
        memset(&gamemode_data, 0, sizeof(gamemode_data));
        memset(&capture_progress, 0, sizeof(capture_progress));
        teams[0] = {"Blue", 0, 0, 255};
        teams[1] = {"Green", 0, 255, 0};
        memset(chat_lines, 0, sizeof(chat_lines));
        memset(&hud_alert, 0, sizeof(hud_alert));
        memset(map_colors, 0xFF, (size_t)512 * 64 * 512 * sizeof(uint32_t));
        while(chunk_queue_take_nearest(0.0f, 0.0f) >= 0) {
        }
        net_joined = false;
        net_connected = false;
        net_set_custom_reason("");
        sent.clear();
        net_send_tap = capture;
    }
    void TearDown() override {
        net_send_tap = nullptr;
        net_connected = false;
        window_clock_unpin();
        hud_selection_menu = 0;
        local_player_id = 0;
    }
    static void add_player(int id, const char* name, int team) {
        Player* p = &players[id];
        p->connected = 1;
        p->alive = 1;
        p->team = (uint8_t)team;
        snprintf(p->name, sizeof(p->name), "%s", name);
    }
};

// Fixed part of each handler's payload; anything shorter is ignored whole.
struct ShortCase {
    int id;
    // Number of bytes the handler needs before any variable text; the test sends each length from
    // 0 to one less than this.
    int fixed;
};

// Checks both directions: each listed id has a handler, and the total over all 256 slots equals
// the length of the list, so a handler added under an unlisted id fails too.
TEST_F(NetHandlers, EveryCatalogueIdHasAHandlerAndOthersNone) {
    // Holds 33 ids; 29 and 32 are gaps. An id written twice would raise the expected count and
    // break the comparison below.
    const int ids[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                       17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 33, 60};
    int expected = 0;
    for(int id : ids) {
        EXPECT_NE(packet_handlers[id], nullptr) << id;
        expected++;
    }
    int present = 0;
    for(int id = 0; id < 256; id++)
        present += packet_handlers[id] != nullptr;
    EXPECT_EQ(present, expected);
    EXPECT_EQ(packet_handlers[29], nullptr);
    EXPECT_EQ(packet_handlers[200], nullptr);
}

// Sends each handler every length that is too short and compares the state byte for byte with a
// snapshot taken beforehand. A packet whose fixed part changes size needs its row here changed as
// well.
TEST_F(NetHandlers, PayloadsShorterThanTheFixedPartChangeNothing) {
    const ShortCase cases[] = {{0, 12},  {1, 12},  {2, 24},  {3, 2},   {4, 2},   {5, 14},  {6, 29},
                               {7, 2},   {8, 4},   {9, 11},  {11, 14}, {12, 15}, {13, 14}, {14, 25},
                               {15, 83}, {16, 4},  {17, 2},  {18, 4},  {20, 1},  {21, 3},  {22, 7},
                               {23, 2},  {24, 1},  {25, 13}, {27, 4},  {28, 3},  {30, 2},  {60, 1}};
    // The payloads are filled with ones, so player 1 has to exist: a handler that wrongly acted
    // would then have a target, and the comparison would show it.
    for(int i = 1; i < 8; i++)
        add_player(i, "P", i % 2);
    // Makes territory 1 a valid index, so a territory packet cannot pass merely because its index
    // is out of range.
    gamemode_data.tc.territory_count = 16;
    std::vector<Player> before(players, players + PLAYERS_MAX);
    GamemodeData mode_before = gamemode_data;
    float fog_before[4];
    memcpy(fog_before, fog_color, sizeof(fog_before));
    for(const ShortCase& c : cases) {
        // For a fixed part of 12 this sends lengths 0 to 11; the full length is left out because
        // it would be obeyed.
        for(int length = 0; length < c.fixed; length++) {
            // Bytes that would do something if read: ids 1, actions, colours.
            std::vector<uint8_t> payload((size_t)length, 1);
            feed(c.id, payload);
        }
        // Compared after each id, not once at the end, so a failure names the packet that caused
        // it.
        EXPECT_EQ(memcmp(before.data(), players, sizeof(players)), 0) << "id " << c.id;
        EXPECT_EQ(memcmp(&mode_before, &gamemode_data, sizeof(gamemode_data)), 0) << "id " << c.id;
    }
    EXPECT_EQ(memcmp(fog_before, fog_color, sizeof(fog_before)), 0);
    EXPECT_FALSE(net_map_transfer);
    EXPECT_EQ(chat_lines[0][0].text[0], 0);
    // Wire block (1, 1, 1) in map terms: the height is turned over, 63 - 1 = 62.
    EXPECT_EQ(map_get(1, 62, 1), MAP_AIR);
}

// The record form follows from the length alone. Records of 24 bytes carry no id and belong to the
// player of their index; records of 25 bytes start with the id.
TEST_F(NetHandlers, PlayerStatesFormsByLength) {
    struct FormCase {
        int length;
        int records;
        int first_player; // of record 1
    };
    // 768 is 32 * 24 and 800 is 32 * 25. 1200 fits both, as 50 * 24 and 48 * 25, and the form
    // without ids has to win. 770 fits neither and gives no records.
    const FormCase cases[] = {{768, 32, 1}, {800, 32, 7}, {1200, 50, 1}, {770, 0, 0}, {0, 0, 0}};
    static PacketPlayerState out[256];
    for(const FormCase& c : cases) {
        // With every byte 7, record 1 reports player 7 if its id was read from the payload and
        // player 1 if it came from the index.
        std::vector<uint8_t> payload((size_t)c.length, 7);
        EXPECT_EQ(packet_decode(payload.data(), c.length, out), c.records) << c.length;
        // When nothing was decoded, out still holds the previous case's records, so there is
        // nothing to check.
        if(c.records) {
            EXPECT_EQ(out[1].player, c.first_player) << c.length;
        }
    }
    // 7500 bytes are 300 records of 25 and no multiple of 24. The decoder has to stop at 256, the
    // size of out, or it would write past the array.
    std::vector<uint8_t> many(25 * 300, 0);
    EXPECT_EQ(packet_decode(many.data(), (int)many.size(), out), 256);
}

TEST_F(NetHandlers, PlayerStatesCorrectOnlyRemoteLivingPlayersBeyondATenthOfABlock) {
    add_player(0, "Me", 0);
    add_player(1, "Near", 0);
    add_player(2, "Far", 1);
    add_player(3, "Gone", 1);
    players[3].connected = 0;
    for(int i = 0; i < 4; i++) {
        // A zero direction lets the checks tell a direction that was taken (-1) from one that was
        // left alone (0).
        memset(players[i].orientation, 0, sizeof(players[i].orientation));
        players[i].pos[0] = 100.0f;
        players[i].pos[1] = 40.0f;
        players[i].pos[2] = 200.0f;
    }
    // Version-4 records: id, wire position (x, y, z), wire direction.
    Bytes b;
    // The limit is 0.1 blocks, 0.01 squared. Player 1 is off by 0.0025 and player 2 by 0.04.
    // Players 0 and 3 are off by 0.25, far enough to be moved if being local or not connected did
    // not exclude them.
    const float step[4] = {0.5f, 0.05f, 0.2f, 0.5f};
    // Four records of 25 bytes make 100, which is no multiple of 24, so the form with ids is
    // chosen. Wire y 200 is map z, and wire z 23 is map height 63 - 23 = 40.
    for(int i = 0; i < 4; i++)
        b.u8(i).f32(100.0f + step[i]).f32(200.0f).f32(23.0f).f32(0.0f).f32(0.0f).f32(1.0f);
    feed(PACKET_PLAYER_STATES, b.b);
    EXPECT_FLOAT_EQ(players[0].pos[0], 100.0f); // local: never
    EXPECT_FLOAT_EQ(players[1].pos[0], 100.0f); // squared 0.0025: kept
    EXPECT_FLOAT_EQ(players[1].orientation[1], -1.0f); // direction always taken, wire z down
    EXPECT_FLOAT_EQ(players[2].pos[0], 100.2f);
    EXPECT_FLOAT_EQ(players[2].pos[1], 40.0f); // wire z 23 is map y 40
    EXPECT_FLOAT_EQ(players[3].pos[0], 100.0f); // not connected
    EXPECT_FLOAT_EQ(players[3].orientation[1], 0.0f);
}

TEST_F(NetHandlers, PositionOrientationAndInputsOfTheLocalPlayer) {
    add_player(0, "Me", 0);
    add_player(4, "Other", 1);
    // The wire has z as depth, the map has y as height: (10, 20, 3) becomes (10, 63 - 3, 20).
    feed(PACKET_POSITION, Bytes().f32(10).f32(20).f32(3).b);
    EXPECT_FLOAT_EQ(players[0].pos[0], 10.0f);
    EXPECT_FLOAT_EQ(players[0].pos[1], 60.0f);
    EXPECT_FLOAT_EQ(players[0].pos[2], 20.0f);
    // Directions swap axes like positions but are only negated, without the 63: wire (0, 1, -1)
    // becomes map (0, 1, 1).
    feed(PACKET_ORIENTATION, Bytes().f32(0).f32(1).f32(-1).b);
    EXPECT_FLOAT_EQ(players[0].orientation[1], 1.0f);
    EXPECT_FLOAT_EQ(players[0].orientation[2], 1.0f);

    // The jump is taken from the server even for the local player, while the key state itself is
    // not.
    feed(PACKET_MOVE_INPUT, Bytes().u8(0).u8(KEY_JUMP | KEY_FORWARD).b);
    EXPECT_EQ(players[0].input_keys, 0); // local keys are the client's own
    EXPECT_EQ(players[0].jump, 1);
    feed(PACKET_MOVE_INPUT, Bytes().u8(4).u8(KEY_LEFT).b);
    EXPECT_EQ(players[4].input_keys, KEY_LEFT);
    EXPECT_EQ(players[4].jump, 0);

    // Bit 0x04 is set beforehand and has to survive the message, while the payload's bits from
    // 0x08 up must not reach the player.
    players[4].input_buttons = 0x04;
    feed(PACKET_FIRE_INPUT, Bytes().u8(4).u8(0xFF).b);
    EXPECT_EQ(players[4].input_buttons, 0x07);
    feed(PACKET_FIRE_INPUT, Bytes().u8(0).u8(1).b);
    EXPECT_EQ(players[0].input_buttons, 0);

    feed(PACKET_TOOL, Bytes().u8(4).u8(3).b);
    EXPECT_EQ(players[4].held_item, 3);
    // Tools run from 0 to 3; an unknown one is dropped and the player keeps what it held.
    feed(PACKET_TOOL, Bytes().u8(4).u8(4).b);
    EXPECT_EQ(players[4].held_item, 3);
    // Colours travel as blue, green, red but are stored red first, so the bytes 1, 2, 3 end up as
    // 3, 2, 1.
    feed(PACKET_BLOCK_COLOR, Bytes().u8(4).u8(1).u8(2).u8(3).b);
    EXPECT_EQ(players[4].block_color[0], 3);
    EXPECT_EQ(players[4].block_color[2], 1);
    feed(PACKET_CHANGE_WEAPON, Bytes().u8(4).u8(2).b);
    EXPECT_EQ(players[4].weapon, 2);
    players[0].weapon = 0;
    // The local player's weapon is not taken from this message, so it stays at 0.
    feed(PACKET_CHANGE_WEAPON, Bytes().u8(0).u8(2).b);
    EXPECT_EQ(players[0].weapon, 0);
}

TEST_F(NetHandlers, PlayerInfoJoinsOnceThenReplacesSilently) {
    // The name has no terminator and is longer than the slot takes, so it is cut to 19 characters,
    // in the join line as well.
    Bytes info = Bytes().u8(5).u8(1).u8(2).u8(2).u32(7).u8(10).u8(20).u8(30).text("A-name-longer-than-nineteen");
    feed(PACKET_PLAYER_INFO, info.b);
    const Player* p = &players[5];
    EXPECT_STREQ(chat_lines[0][0].text, "A-name-longer-than- joined the Green team");
    EXPECT_EQ(chat_lines[0][0].colour, 0xFFu);
    EXPECT_EQ(p->connected, 1);
    EXPECT_EQ(p->score, 7);
    EXPECT_EQ(p->block_color[0], 30);
    // The packet carries no ammunition; both counters are filled from the weapon it names.
    EXPECT_EQ(p->ammo, weapon_magazine(2));
    EXPECT_EQ(p->ammo_reserve, weapon_reserve(2));
    EXPECT_STREQ(p->name, "A-name-longer-than-");
    // The slot is already connected, so this only replaces its data: new name, spectator team 255,
    // and no second join line.
    feed(PACKET_PLAYER_INFO, Bytes().u8(5).u8(255).u8(0).u8(2).u32(0).u8(0).u8(0).u8(0).text("Renamed").b);
    EXPECT_EQ(chat_lines[0][1].text[0], 0); // no second line
    EXPECT_STREQ(p->name, "Renamed");
    feed(PACKET_PLAYER_GONE, Bytes().u8(5).b);
    // The newest line goes to index 0 and pushes the older ones up, so this is the line to read
    // after each packet.
    EXPECT_STREQ(chat_lines[0][0].text, "Renamed disconnected");
    EXPECT_EQ(p->connected, 0);
}

// State data of capture the flag naming the teams (10 bytes each, 0-padded).
std::vector<uint8_t> state_data(const char* team_1, const char* team_2) {
    // Zeros everywhere else give the local player slot 0, which is byte 0 of the payload. The
    // names sit in fixed fields at offsets 10 and 20.
    std::vector<uint8_t> p(PACKET_STATE_DATA_FIXED + PACKET_MODE_CTF_SIZE, 0);
    // At most 10 bytes are copied, so a long name cannot run into the next field; one of exactly
    // 10 has no terminator.
    memcpy(&p[10], team_1, strnlen(team_1, 10));
    memcpy(&p[20], team_2, strnlen(team_2, 10));
    return p;
}

// The eleven fixed bytes followed by the name. Team 255 makes a spectator.
Bytes player_info(int id, int team, const char* name) {
    return Bytes().u8(id).u8(team).u8(0).u8(2).u32(0).u8(1).u8(2).u8(3).text(name);
}

// Looks through the whole of channel 0, not just index 0, so a line is found wherever newer ones
// have pushed it.
bool chat_has(const std::string& text) {
    for(const ChatLine& line : chat_lines[0])
        if(text == line.text)
            return true;
    return false;
}

// A server sends the map, then the players already in the game, then the
// state data that names the teams; only players after that are newcomers.
TEST_F(NetHandlers, PlayersAlreadyInTheGameAreNotAnnouncedAsJoining) {
    memset(teams, 0, sizeof(teams)); // nothing named before the first state data
    feed(PACKET_MAP_START, Bytes().u32(100).b); // version 3: no map cache
    // A player can first appear through its info or through its spawn; both are tried here and
    // neither may print a line.
    feed(PACKET_PLAYER_INFO, player_info(3, 1, "Old").b);
    feed(PACKET_PLAYER_SPAWN, Bytes().u8(4).u8(0).u8(0).f32(1).f32(1).f32(1).text("Older").b);
    // Ends the quiet phase the map start began: from now on a player who appears is announced.
    feed(PACKET_STATE_DATA, state_data("Blue", "Green"));
    // The state data opens the team menu, and SetUp does not close it, so it would still be open
    // in the tests that follow.
    hud_selection_menu = 0;
    EXPECT_EQ(chat_lines[0][0].text[0], 0) << chat_lines[0][0].text;
    EXPECT_EQ(players[3].connected, 1);
    EXPECT_STREQ(players[4].name, "Older");

    feed(PACKET_PLAYER_SPAWN, Bytes().u8(6).u8(0).u8(1).f32(1).f32(1).f32(1).text("New").b);
    EXPECT_STREQ(chat_lines[0][0].text, "New joined the Green team");
    EXPECT_EQ(chat_lines[0][0].colour, 0xFFu);
    feed(PACKET_PLAYER_INFO, player_info(7, 255, "Late").b);
    EXPECT_STREQ(chat_lines[0][0].text, "Late joined the Spectator team");

    // The next map: its players are the ones already there again.
    memset(chat_lines, 0, sizeof(chat_lines));
    feed(PACKET_MAP_START, Bytes().u32(100).b);
    feed(PACKET_PLAYER_INFO, player_info(3, 1, "Old").b);
    // The second team gets no name this time, which sets up the check on a join line without a
    // team.
    feed(PACKET_STATE_DATA, state_data("Red", ""));
    hud_selection_menu = 0;
    EXPECT_EQ(chat_lines[0][0].text[0], 0) << chat_lines[0][0].text;
    // A team the server left unnamed is never printed empty.
    feed(PACKET_PLAYER_INFO, player_info(8, 1, "Nameless").b);
    EXPECT_STREQ(chat_lines[0][0].text, "Nameless joined");
    feed(PACKET_PLAYER_INFO, player_info(9, 0, "Named").b);
    EXPECT_STREQ(chat_lines[0][0].text, "Named joined the Red team");
    // Checks each line left in the channel, since a badly printed one may already have been pushed
    // off index 0.
    for(const ChatLine& line : chat_lines[0])
        EXPECT_EQ(strstr(line.text, "the  team"), nullptr) << line.text;
}

// The server's broadcasts come as chat from an id with no player.
TEST_F(NetHandlers, ChatFromNoConnectedPlayerIsASystemLine) {
    add_player(0, "Me", 0);
    feed(PACKET_CHAT, Bytes().u8(35).u8(0).text("Type /help for info & commands").b);
    EXPECT_STREQ(chat_lines[0][0].text, "Type /help for info & commands");
    EXPECT_EQ(chat_lines[0][0].colour, 0xFFu); // red, as the server's system lines
    // Id 0 is the local player: a broadcast from an unknown id must not be put in its mouth.
    EXPECT_FALSE(chat_has("Me (Blue): Type /help for info & commands"));
    // Once that id is a player, its lines carry its name again.
    add_player(35, "Ann", 1);
    feed(PACKET_CHAT, Bytes().u8(35).u8(0).text("hello").b);
    EXPECT_STREQ(chat_lines[0][0].text, "Ann (Green): hello");
    EXPECT_EQ(chat_lines[0][0].colour, 0xFFFFFFu);
}

TEST_F(NetHandlers, LocalSpawnJoinsAndSetsTheCamera) {
    struct SpawnCase {
        int team;
        int camera;
        float rot_x;
        float facing;
    };
    // Team 0 looks along +x and the others along -x: the angles are a quarter turn and three
    // quarters, 3 * 1.57075 = 4.71225. A spectator gets the free camera instead of first person.
    const SpawnCase cases[] = {{0, CAMERA_FIRST_PERSON, 1.57075f, 1.0f},
                               {1, CAMERA_FIRST_PERSON, 4.71225f, -1.0f},
                               {255, CAMERA_FREE_FLIGHT, 4.71225f, -1.0f}};
    for(const SpawnCase& c : cases) {
        net_joined = false;
        // Values that differ from the expected ones, so each check below proves that the spawn
        // itself filled the counters.
        local_blocks = 3;
        local_grenades = 0;
        local_health = 7;
        hud_last_tool = TOOL_SPADE;
        // Wire (256, 128, 20) puts the player at height 63 - 20 = 43.
        feed(PACKET_PLAYER_SPAWN, Bytes().u8(0).u8(1).u8(c.team).f32(256).f32(128).f32(20).text("Me").b);
        EXPECT_TRUE(net_joined);
        EXPECT_EQ(camera_mode, c.camera);
        EXPECT_FLOAT_EQ(camera_rot_x, c.rot_x);
        EXPECT_FLOAT_EQ(camera_rot_y, 1.57075f);
        EXPECT_FLOAT_EQ(players[0].orientation[0], c.facing);
        EXPECT_FLOAT_EQ(players[0].pos[1], 43.0f);
        EXPECT_EQ(players[0].held_item, TOOL_GUN);
        EXPECT_EQ(players[0].block_color[0], 111);
        EXPECT_EQ(local_blocks, 50);
        EXPECT_EQ(local_grenades, 3);
        EXPECT_EQ(local_health, 100);
        EXPECT_EQ(hud_last_tool, TOOL_GUN);
    }
    EXPECT_FLOAT_EQ(camera_y, 43.0f); // spectator camera at the spawn point
    net_joined = false;
    // Exactly the 15 fixed bytes with no name: still a valid spawn, and the join line simply
    // starts with the space after the empty name.
    feed(PACKET_PLAYER_SPAWN, Bytes().u8(9).u8(0).u8(0).f32(1).f32(1).f32(1).b);
    EXPECT_FALSE(net_joined); // somebody else
    EXPECT_STREQ(chat_lines[0][0].text, " joined the Blue team");
}

TEST_F(NetHandlers, HealthKillsAndResupply) {
    add_player(0, "Me", 0);
    add_player(1, "Foe", 1);
    // Gives the killer a recognisable place, which the local death below should copy into
    // damage_source.
    players[1].pos[0] = 9.0f;
    feed(PACKET_HEALTH, Bytes().u8(40).u8(1).f32(1).f32(2).f32(3).b);
    EXPECT_EQ(local_health, 40);
    EXPECT_FLOAT_EQ(damage_source[1], 60.0f);

    struct KillCase {
        int victim, killer, kind;
        const char* line; // kill feed, "" when not shown
        unsigned colour;
        int killer_score;
    };
    players[1].weapon = WEAPON_SMG;
    // The kind picks the wording: 0 names the killer's weapon, hence the SMG set above, 1 is a
    // headshot, 4 a fall, 5 and 6 a change of team or weapon. Kinds from 7 up are ignored whole,
    // so the victim stays alive.
    const KillCase cases[] = {
        {0, 1, 0, "Foe killed Me (SMG)", 0xFF, 1},
        {1, 1, 4, "Foe fell to far", 0xFF00, 0},  // suicide: no point, team colour
        {1, 0, 1, "Me killed Foe (Headshot)", 0xFF, 1},
        {0, 0, 9, "", 0, 0}, // kind above 6: nothing at all
        {1, 1, 5, "Foe changed teams", 0xFF00, 0},
        {1, 1, 6, "Foe changed weapons", 0xFF00, 0},
        {0, 0, 7, "", 0, 0},
    };
    for(const KillCase& c : cases) {
        memset(chat_lines, 0, sizeof(chat_lines));
        // Scores restart at 0 for each row, so killer_score is the change from this one kill.
        players[0].score = players[1].score = 0;
        players[c.victim].alive = 1;
        // Keys held at the moment of death have to be released; starting from 3 makes that
        // visible.
        players[c.victim].input_keys = 3;
        feed(PACKET_KILL, Bytes().u8(c.victim).u8(c.killer).u8(c.kind).u8(5).b);
        EXPECT_STREQ(chat_lines[1][0].text, c.line);
        if(c.line[0]) {
            EXPECT_EQ(chat_lines[1][0].colour, c.colour) << c.line;
            EXPECT_EQ(players[c.victim].alive, 0) << c.line;
            EXPECT_EQ(players[c.victim].input_keys, 0) << c.line;
        } else {
            EXPECT_EQ(players[c.victim].alive, 1);
        }
        EXPECT_EQ(players[c.killer].score, c.killer_score) << c.line;
    }
    // The first case was the local death.
    memset(chat_lines, 0, sizeof(chat_lines));
    players[0].alive = 1;
    feed(PACKET_KILL, Bytes().u8(0).u8(1).u8(3).u8(8).b);
    EXPECT_EQ(camera_mode, CAMERA_ORBIT);
    EXPECT_EQ(respawn_delay, 8);
    EXPECT_FLOAT_EQ(damage_source[0], 9.0f);
    // A killer on neither team shows no line.
    players[2].connected = 1;
    players[2].team = 255;
    feed(PACKET_KILL, Bytes().u8(1).u8(2).u8(2).u8(5).b);
    // This is still the line of the local death above: the spectator's kill added none in front of
    // it.
    EXPECT_STREQ(chat_lines[1][0].text, "Foe killed Me (Grenade)");

    local_health = 1;
    local_grenades = 0;
    // Resupply has no payload, so the handler is called with a null pointer and length 0.
    feed(PACKET_RESUPPLY, {});
    EXPECT_EQ(local_health, 100);
    EXPECT_EQ(local_grenades, 3);

    feed(PACKET_RELOAD, Bytes().u8(0).u8(4).u8(9).b);
    EXPECT_EQ(local_ammo, 4);
    EXPECT_EQ(local_ammo_reserve, 9);
    players[1].ammo = 0;
    feed(PACKET_RELOAD, Bytes().u8(1).u8(4).u8(9).b);
    EXPECT_EQ(players[1].ammo, weapon_magazine(WEAPON_SMG));
}

// Another player's buttons: the time each went down is noted, for the
// shots and the spade swings drawn for him.
TEST_F(NetHandlers, FireInputNotesWhenEachButtonWentDown) {
    add_player(4, "Other", 1);
    struct Case {
        int buttons;
        bool primary, secondary;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    float now = 300.0f;
    for(const Case& c : cases) {
        now += 5.0f;
        window_clock_pin(now);
        players[4].primary_down_time = 1.0f;
        players[4].secondary_down_time = 2.0f;
        feed(PACKET_FIRE_INPUT, Bytes().u8(4).u8(c.buttons).b);
        EXPECT_FLOAT_EQ(players[4].primary_down_time, c.primary ? now : 1.0f) << c.buttons;
        EXPECT_FLOAT_EQ(players[4].secondary_down_time, c.secondary ? now : 2.0f) << c.buttons;
    }
}

// Only a health message of kind 1 is fresh damage: it alone moves the damage
// time; every kind sets the health and the point the damage came from.
TEST_F(NetHandlers, HealthSetsTheDamageTimeOnlyForKindOne) {
    struct Case {
        int health, kind;
        bool damage;
    } cases[] = {{40, 1, true}, {90, 0, false}, {100, 2, false}, {5, 255, false}, {0, 1, true}};
    float now = 700.0f;
    for(const Case& c : cases) {
        now += 10.0f;
        window_clock_pin(now);
        damage_time = 1.0f;
        memset(damage_source, 0, sizeof(damage_source));
        feed(PACKET_HEALTH, Bytes().u8(c.health).u8(c.kind).f32(4).f32(5).f32(6).b);
        EXPECT_EQ(local_health, c.health) << c.kind;
        EXPECT_FLOAT_EQ(damage_time, c.damage ? now : 1.0f) << c.kind;
        // Wire (4, 5, 6) is map (4, 57, 5).
        EXPECT_FLOAT_EQ(damage_source[0], 4.0f) << c.kind;
        EXPECT_FLOAT_EQ(damage_source[1], 57.0f) << c.kind;
        EXPECT_FLOAT_EQ(damage_source[2], 5.0f) << c.kind;
    }
}

// A restock fills everything of the local player: health, blocks, grenades
// and both ammunition counters of the weapon held.
TEST_F(NetHandlers, ResupplyRefillsHealthBlocksGrenadesAndAmmunition) {
    struct Case {
        int weapon, magazine, reserve;
    } cases[] = {{WEAPON_RIFLE, 10, 50}, {WEAPON_SMG, 30, 120}, {WEAPON_SHOTGUN, 6, 48}};
    // A slot other than 0, so the ammunition has to come from the weapon of local_player_id rather
    // than from that of the first player.
    local_player_id = 3;
    add_player(3, "Me", 0);
    for(const Case& c : cases) {
        players[3].weapon = (uint8_t)c.weapon;
        local_health = 1;
        local_blocks = 0;
        local_grenades = 0;
        local_ammo = 0;
        local_ammo_reserve = 0;
        feed(PACKET_RESUPPLY, {});
        EXPECT_EQ(local_health, 100);
        EXPECT_EQ(local_blocks, 50);
        EXPECT_EQ(local_grenades, 3);
        EXPECT_EQ(local_ammo, c.magazine) << c.weapon;
        EXPECT_EQ(local_ammo_reserve, c.reserve) << c.weapon;
    }
}

// The local player's reload takes the server's numbers; another player's
// refills its magazine and reserve from its weapon whatever the numbers say.
TEST_F(NetHandlers, ReloadOfAnotherPlayerRefillsMagazineAndReserve) {
    struct Case {
        int weapon, magazine, reserve;
    } cases[] = {{WEAPON_RIFLE, 10, 50}, {WEAPON_SMG, 30, 120}, {WEAPON_SHOTGUN, 6, 48}};
    add_player(0, "Me", 0);
    add_player(7, "Other", 1);
    for(const Case& c : cases) {
        players[7].weapon = (uint8_t)c.weapon;
        players[7].ammo = 0;
        players[7].ammo_reserve = 0;
        local_ammo = 1;
        local_ammo_reserve = 2;
        // The numbers 4 and 9 match none of the expected counters, so using them for another
        // player would show.
        feed(PACKET_RELOAD, Bytes().u8(7).u8(4).u8(9).b);
        EXPECT_EQ(players[7].ammo, c.magazine) << c.weapon;
        EXPECT_EQ(players[7].ammo_reserve, c.reserve) << c.weapon;
        EXPECT_EQ(local_ammo, 1); // not the local counters
        EXPECT_EQ(local_ammo_reserve, 2);
    }
    feed(PACKET_RELOAD, Bytes().u8(0).u8(4).u8(9).b);
    EXPECT_EQ(local_ammo, 4);
    EXPECT_EQ(local_ammo_reserve, 9);
}

// The state data starts a new map for the local player: the alert goes,
// the team menu opens over the overview, the counters are full.
TEST_F(NetHandlers, StateDataClearsTheAlertAndOpensTheTeamMenu) {
    net_map_transfer = true; // a map from the cache: nothing left to unpack
    alert_show("Wrong protocol", 10.0f, 0xFF);
    ASSERT_GT(hud_alert.duration, 0.0f);
    hud_selection_menu = 0;
    camera_mode = CAMERA_FIRST_PERSON;
    local_health = 3;
    local_blocks = 1;
    local_grenades = 0;
    std::vector<uint8_t> state = state_data("Blue", "Green");
    state[0] = 5; // the local player's slot
    feed(PACKET_STATE_DATA, state);
    EXPECT_EQ(local_player_id, 5);
    EXPECT_EQ(hud_alert.duration, 0.0f);
    EXPECT_EQ(hud_selection_menu, 1);
    EXPECT_EQ(camera_mode, CAMERA_OVERVIEW);
    EXPECT_FALSE(net_map_transfer);
    EXPECT_EQ(local_health, 100);
    EXPECT_EQ(local_blocks, 50);
    EXPECT_EQ(local_grenades, 3);
    EXPECT_EQ(players[5].block_color[0], 111);
    EXPECT_EQ(players[5].block_color[1], 111);
    EXPECT_EQ(players[5].block_color[2], 111);
}

// Dying, the local player is watched from the orbit camera around itself,
// starting close, with the countdown from the kill message.
TEST_F(NetHandlers, LocalDeathOrbitsTheLocalPlayer) {
    struct Case {
        int killer, kind;
    } cases[] = {{1, 0}, {3, 4}, {1, 3}};
    for(const Case& c : cases) {
        local_player_id = 3;
        add_player(3, "Me", 0);
        add_player(1, "Foe", 1);
        window_clock_pin(900.0f);
        camera_mode = CAMERA_FIRST_PERSON;
        camera_follow_id = 77;
        camera_distance = 4.0f;
        hud_last_countdown = 2;
        feed(PACKET_KILL, Bytes().u8(3).u8(c.killer).u8(c.kind).u8(6).b);
        EXPECT_EQ(camera_mode, CAMERA_ORBIT) << c.kind;
        EXPECT_EQ(camera_follow_id, 3) << c.kind;
        EXPECT_EQ(camera_distance, 0.0f) << c.kind;
        EXPECT_FLOAT_EQ(death_time, 900.0f);
        EXPECT_EQ(respawn_delay, 6);
        EXPECT_EQ(hud_last_countdown, 255);
        EXPECT_EQ(players[3].alive, 0);
        window_clock_unpin();
    }
    // Another player's death moves no camera.
    camera_mode = CAMERA_FIRST_PERSON;
    camera_follow_id = 77;
    feed(PACKET_KILL, Bytes().u8(1).u8(3).u8(0).u8(6).b);
    EXPECT_EQ(camera_mode, CAMERA_FIRST_PERSON);
    EXPECT_EQ(camera_follow_id, 77);
}

// A wire block (x, y, z) with a solid column below it at map (x, *, y).
struct BlockCase {
    // 1 takes out a single block, 2 the block with its neighbours above and below, 3 a cube around
    // it.
    int action;
    int height; // map y of the target
    std::vector<int> removed; // heights that become air, of y - 1 .. y + 1
};

TEST_F(NetHandlers, BlockChangesKeepTheGroundLayers) {
    // The wider cuts spare heights 0 and 1, a single dig only height 0. Action 2 at height 1 would
    // cover 0 to 2 and leaves only 2 removed, yet action 1 at height 1 does remove it.
    const BlockCase cases[] = {
        {1, 0, {}}, {1, 1, {1}}, {1, 30, {30}},
        {2, 1, {2}}, {2, 2, {2, 3}}, {2, 30, {29, 30, 31}},
        {3, 0, {}}, {3, 1, {2}}, {3, 30, {29, 30, 31}},
    };
    for(const BlockCase& c : cases) {
        // Full columns beyond the grenade's reach hold up what is left above
        // a cut, so that none of it falls as debris.
        for(int y = 0; y < 64; y++)
            for(int dx = -2; dx <= 2; dx++)
                map_set(100 + dx, y, 200, 0x123456);
        // The wire counts depth from the top: height 30 is sent as 33. Wire y 200 is map z.
        feed(PACKET_BLOCK_CHANGE, Bytes().u8(3).u8(c.action).u32(100).u32(200).u32(63 - c.height).b);
        // All 64 heights are gathered, so a block missing outside the expected range fails the
        // comparison as well.
        std::vector<int> air;
        for(int y = 0; y < 64; y++)
            if(map_isair(100, y, 200))
                air.push_back(y);
        EXPECT_EQ(air, c.removed) << "action " << c.action << " height " << c.height;
        // The grenade cube reaches the neighbour columns too.
        EXPECT_EQ(map_isair(101, c.height, 200) != 0, c.action == 3 && c.height > 1);
    }
}

TEST_F(NetHandlers, BuildsTakeTheBuildersColour) {
    add_player(3, "Builder", 0);
    players[3].block_color[0] = 0x11;
    players[3].block_color[1] = 0x22;
    players[3].block_color[2] = 0x33;
    // Wire z 60 is height 3. The stored colour has the first component in the lowest byte, so
    // 0x11, 0x22, 0x33 read as 0x332211.
    feed(PACKET_BLOCK_CHANGE, Bytes().u8(3).u8(0).u32(10).u32(20).u32(60).b);
    EXPECT_EQ(map_get(10, 3, 20), 0x332211u);
    // Both ends are the same cell, and a run includes its ends, so exactly one block is built, at
    // height 63 - 50 = 13.
    feed(PACKET_BLOCK_RUN, Bytes().u8(3).u32(5).u32(6).u32(50).u32(5).u32(6).u32(50).b);
    EXPECT_EQ(map_get(5, 13, 6), 0x332211u);
    // From x 0 to 4 with both ends included: five blocks at height 23.
    feed(PACKET_BLOCK_RUN, Bytes().u8(3).u32(0).u32(0).u32(40).u32(4).u32(0).u32(40).b);
    for(int x = 0; x <= 4; x++)
        EXPECT_EQ(map_get(x, 23, 0), 0x332211u) << x;
    // Outside the map nothing happens, whatever the numbers.
    feed(PACKET_BLOCK_CHANGE, Bytes().u8(3).u8(0).u32(0x80000000u).u32(7).u32(0x7FFFFFFF).b);
    feed(PACKET_BLOCK_CHANGE, Bytes().u8(3).u8(3).u32(7).u32(7).u32(0x80000000u).b);
    feed(PACKET_BLOCK_RUN, Bytes().u8(3).u32(7).u32(7).u32(0x80000000u).u32(7).u32(7).u32(0x80000000u).b);
    feed(PACKET_BLOCK_RUN, Bytes().u8(3).u32(0x80000000u).u32(0).u32(0).u32(0x7FFFFFFF).u32(5).u32(99).b);
}

struct ChatCase {
    int sender;
    int kind;
    const char* text;
    const char* line;    // channel 0, "" for none
    unsigned colour;
    const char* alert;   // "" for none
};

TEST_F(NetHandlers, ChatKinds) {
    add_player(0, "Me", 1);
    add_player(1, "Ann", 0);
    add_player(2, "Watcher", 255);
    add_player(3, "Odd", 7);
    // Kind 0 prints in white and kind 1 in the sender's team colour, which is 0 for a spectator.
    // Kind 2 drops the name, kind 3 goes to the alert instead of the chat, and 7 prints the bare
    // text.
    const ChatCase cases[] = {
        {1, 0, "hi", "Ann (Blue): hi", 0xFFFFFF, ""},
        {1, 1, "team", "Ann (Blue): team", 0xFF0000, ""},
        {2, 0, "look", "Watcher (Spectator): look", 0xFFFFFF, ""},
        {2, 1, "look", "Watcher (Spectator): look", 0, ""},
        {3, 0, "odd", ": odd", 0xFFFFFF, ""},
        // From no connected player (the server's broadcasts): a system line.
        {9, 0, "ghost", "ghost", 0xFF, ""},
        {9, 1, "ghost", "ghost", 0xFF, ""},
        {1, 2, "Server restarts", "Server restarts", 0xFF, ""},
        {1, 3, "big", "", 0, "big"},
        {1, 7, "plain", "plain", 0xFFFFFF, ""},
    };
    for(const ChatCase& c : cases) {
        memset(chat_lines, 0, sizeof(chat_lines));
        // An alert left by the previous row would otherwise be found by rows that expect none.
        memset(&hud_alert, 0, sizeof(hud_alert));
        feed(PACKET_CHAT, Bytes().u8(c.sender).u8(c.kind).text(c.text).b);
        EXPECT_STREQ(chat_lines[0][0].text, c.line) << c.text;
        if(c.line[0]) {
            EXPECT_EQ(chat_lines[0][0].colour, c.colour) << c.text;
        }
        EXPECT_STREQ(hud_alert.text, c.alert) << c.text;
    }
    const struct {
        int kind;
        unsigned colour;
    } alerts[] = {{3, 0xFF}, {4, 0xFFFFFF}, {5, 0xFFFF}, {6, 0xFF}};
    // Kinds 3 to 6 differ only in the alert's colour. With red in the lowest byte, 0xFFFF is red
    // and green together, yellow.
    for(const auto& a : alerts) {
        feed(PACKET_CHAT, Bytes().u8(1).u8(a.kind).text("x").b);
        EXPECT_EQ(hud_alert.colour, a.colour) << a.kind;
        EXPECT_FLOAT_EQ(hud_alert.duration, 5.0f);
    }
    // Long lines are cut to 255 characters.
    feed(PACKET_CHAT, Bytes().u8(1).u8(0).text(std::string(400, 'w')).b);
    EXPECT_EQ(strlen(chat_lines[0][0].text), 255u);
}

TEST_F(NetHandlers, SystemMessageFromTheServerBecomesTheDisconnectReason) {
    EXPECT_STREQ(net_disconnect_reason(10), "Kicked");
    EXPECT_STREQ(net_disconnect_reason(7), "Unknown");
    // Kind 2 from id 255 is kept as the reason and not shown. The same kind from player 1 in
    // ChatKinds is an ordinary chat line.
    feed(PACKET_CHAT, Bytes().u8(255).u8(2).text("Banned for camping forever").b);
    EXPECT_EQ(chat_lines[0][0].text[0], 0);
    // For code 10 the server's own text now replaces the built-in "Kicked".
    EXPECT_STREQ(net_disconnect_reason(10), "Banned for campi"); // 16 characters
}

TEST_F(NetHandlers, IntelEventsNameOnlyTeamPlayers) {
    add_player(1, "Ann", 0);
    add_player(2, "Watcher", 255);
    // Team 255 has no opposing intel to take, so neither the flags nor the chat may change.
    feed(PACKET_INTEL_TAKEN, Bytes().u8(2).b);
    EXPECT_EQ(gamemode_data.ctf.intel_flags, 0);
    EXPECT_EQ(chat_lines[0][0].text[0], 0);
    feed(PACKET_INTEL_TAKEN, Bytes().u8(1).b);
    // Bit 2 says that the second team's intel is being carried; Ann is on team 0 and can only take
    // the other side's.
    EXPECT_EQ(gamemode_data.ctf.intel_flags, 2);
    EXPECT_EQ(gamemode_data.ctf.team_2_intel.carrier, 1);
    EXPECT_STREQ(chat_lines[0][0].text, "Ann has the Green Intel");
    feed(PACKET_INTEL_DROPPED, Bytes().u8(1).f32(5).f32(6).f32(7).b);
    EXPECT_EQ(gamemode_data.ctf.intel_flags, 0);
    EXPECT_FLOAT_EQ(gamemode_data.ctf.team_2_intel.pos.y, 6.0f); // wire coordinates kept
    EXPECT_STREQ(chat_lines[0][0].text, "Ann has dropped the Green Intel");
    // The second byte set to 1 means this capture wins the game, which raises the alert besides
    // the chat line.
    feed(PACKET_INTEL_SCORED, Bytes().u8(1).u8(1).b);
    EXPECT_EQ(gamemode_data.ctf.team_1_score, 1);
    EXPECT_EQ(players[1].score, 10);
    EXPECT_STREQ(chat_lines[0][0].text, "Ann has captured the Green Intel");
    EXPECT_STREQ(hud_alert.text, "Blue Team Wins!");
    feed(PACKET_INTEL_SCORED, Bytes().u8(2).u8(1).b);
    // A spectator's capture still earns the player 10 points, but no team's score moves.
    EXPECT_EQ(players[2].score, 10);
    EXPECT_EQ(gamemode_data.ctf.team_2_score, 0);

    // Both intels start as carried. Placing object 0 clears bit 1 alone: 3 becomes 2.
    gamemode_data.ctf.intel_flags = 3;
    feed(PACKET_OBJECT_MOVE, Bytes().u8(0).u8(0).f32(1).f32(2).f32(3).b);
    EXPECT_EQ(gamemode_data.ctf.intel_flags, 2);
    feed(PACKET_OBJECT_MOVE, Bytes().u8(3).u8(0).f32(1).f32(2).f32(3).b);
    EXPECT_FLOAT_EQ(gamemode_data.ctf.team_2_base.z, 3.0f);
    // Territory events mean nothing in this mode.
    GamemodeData before = gamemode_data;
    feed(PACKET_TERRITORY_TAKEN, Bytes().u8(0).u8(0).u8(1).b);
    EXPECT_EQ(memcmp(&before, &gamemode_data, sizeof(before)), 0);
}

// A server may announce any kill count; scores stop at the largest int32
// instead of wrapping into negative numbers on the scoreboard.
TEST_F(NetHandlers, ScoresSaturateInsteadOfWrapping) {
    const struct {
        const char* what;
        uint32_t kills;
        int event; // PACKET_KILL by player 1, or PACKET_INTEL_SCORED of player 1
        int32_t expected;
    } cases[] = {
        {"largest then a kill", 0x7FFFFFFFu, PACKET_KILL, INT32_MAX},
        {"five below then a capture", 0x7FFFFFFBu, PACKET_INTEL_SCORED, INT32_MAX},
        {"ten below then a capture", 0x7FFFFFF5u, PACKET_INTEL_SCORED, INT32_MAX},
        {"eleven below then a capture", 0x7FFFFFF4u, PACKET_INTEL_SCORED, INT32_MAX - 1},
        {"one below then a kill", 0x7FFFFFFEu, PACKET_KILL, INT32_MAX},
        {"unsigned beyond int32, then a kill", 0xFFFFFFFFu, PACKET_KILL, INT32_MAX},
        {"unsigned beyond int32 alone", 0x80000000u, -1, INT32_MAX},
    };
    for(const auto& c : cases) {
        player_init();
        add_player(0, "Me", 0);
        feed(PACKET_PLAYER_INFO,
             Bytes().u8(1).u8(0).u8(0).u8(2).u32(c.kills).u8(1).u8(2).u8(3).text("Ann").b);
        if(c.event == PACKET_KILL)
            feed(PACKET_KILL, Bytes().u8(0).u8(1).u8(KILL_WEAPON).u8(5).b);
        else if(c.event == PACKET_INTEL_SCORED)
            feed(PACKET_INTEL_SCORED, Bytes().u8(1).u8(0).b);
        EXPECT_EQ(players[1].score, c.expected) << c.what;
        EXPECT_GE(players[1].score, 0) << c.what;
    }
}

// Packets the game cannot go on without are taken when a position in them
// is no number: the health without its direction, an intel's move or drop
// with the intel at its base, a territory's new owner where it stands, a
// spawn at the map's centre on its ground.
TEST_F(NetHandlers, PositionsThatAreNoNumberAreRepairedInPacketsTheGameNeeds) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    for(int x = 0; x < 512; x++)
        for(int z = 0; z < 512; z++)
            map_set(x, 20, z, 0x00FF00);
    add_player(0, "Me", TEAM_1);
    add_player(3, "Runner", TEAM_2);
    players[0].pos[0] = 10.0f;
    players[0].pos[1] = 20.0f;
    players[0].pos[2] = 30.0f;
    gamemode_data.ctf.team_1_base = {40.0f, 50.0f, 43.0f};
    gamemode_data.ctf.team_2_base = {400.0f, 300.0f, 43.0f};

    feed(PACKET_HEALTH, Bytes().u8(70).u8(1).f32(nan).f32(0).f32(0).b);
    EXPECT_EQ(local_health, 70);
    EXPECT_FLOAT_EQ(damage_source[0], 10.0f);
    EXPECT_FLOAT_EQ(damage_source[2], 30.0f);

    gamemode_data.ctf.intel_flags = 3;
    feed(PACKET_OBJECT_MOVE, Bytes().u8(1).u8(1).f32(1).f32(nan).f32(3).b);
    EXPECT_EQ(gamemode_data.ctf.intel_flags, 1);
    EXPECT_FLOAT_EQ(gamemode_data.ctf.team_2_intel.pos.x, 400.0f);
    EXPECT_FLOAT_EQ(gamemode_data.ctf.team_2_intel.pos.y, 300.0f);
    feed(PACKET_OBJECT_MOVE, Bytes().u8(2).u8(0).f32(nan).f32(0).f32(0).b);
    EXPECT_FLOAT_EQ(gamemode_data.ctf.team_1_base.x, 40.0f);

    // Runner of team 2 drops team 1's intel somewhere that is no number.
    feed(PACKET_INTEL_DROPPED, Bytes().u8(3).f32(nan).f32(nan).f32(nan).b);
    EXPECT_EQ(gamemode_data.ctf.intel_flags, 0);
    EXPECT_FLOAT_EQ(gamemode_data.ctf.team_1_intel.pos.x, 40.0f);
    EXPECT_FLOAT_EQ(gamemode_data.ctf.team_1_intel.pos.y, 50.0f);

    feed(PACKET_PLAYER_SPAWN, Bytes().u8(3).u8(0).u8(1).f32(nan).f32(0).f32(0).text("Runner").u8(0).b);
    EXPECT_FLOAT_EQ(players[3].pos[0], (float)PACKET_SAFE_X);
    EXPECT_FLOAT_EQ(players[3].pos[2], (float)PACKET_SAFE_Y);
    EXPECT_GT(players[3].pos[1], 21.0f); // above the ground at height 20
    EXPECT_LT(players[3].pos[1], 26.0f);

    gamemode = GAMEMODE_TC;
    gamemode_data.tc.territory_count = 1;
    gamemode_data.tc.territory[0] = {100.0f, 200.0f, 43.0f, 2};
    feed(PACKET_OBJECT_MOVE, Bytes().u8(0).u8(1).f32(nan).f32(0).f32(0).b);
    EXPECT_EQ(gamemode_data.tc.territory[0].team, 1);
    EXPECT_FLOAT_EQ(gamemode_data.tc.territory[0].x, 100.0f);
}

TEST_F(NetHandlers, TerritoryEventsWithinTheCount) {
    gamemode = GAMEMODE_TC;
    // Makes 0 to 3 the valid indices. Index 4 below tests the exact edge and index 5 one beyond
    // it.
    gamemode_data.tc.territory_count = 4;
    // Grid cells are 64 blocks wide: 130 / 64 is 2, the letter C, and 70 / 64 is 1, the second
    // row, hence C2.
    gamemode_data.tc.territory[2] = {130.0f, 70.0f, 30.0f, 2};
    feed(PACKET_TERRITORY_TAKEN, Bytes().u8(2).u8(1).u8(1).b);
    EXPECT_EQ(gamemode_data.tc.territory[2].team, 1);
    EXPECT_STREQ(chat_lines[0][0].text, "Green have captured C2");
    EXPECT_STREQ(hud_alert.text, "Green Team Wins!");
    memset(chat_lines, 0, sizeof(chat_lines));
    feed(PACKET_TERRITORY_TAKEN, Bytes().u8(5).u8(0).u8(0).b);
    feed(PACKET_CAPTURE_PROGRESS, Bytes().u8(4).u8(0).u8(0xFF).f32(0.5f).b);
    EXPECT_EQ(chat_lines[0][0].text[0], 0);
    EXPECT_FLOAT_EQ(capture_progress.progress, 0.0f);
    // The rate is a signed byte, so 0xFE means -2, and a progress of 1.5 is held down to 1.
    feed(PACKET_CAPTURE_PROGRESS, Bytes().u8(3).u8(1).u8(0xFE).f32(1.5f).b);
    EXPECT_EQ(capture_progress.territory, 3);
    EXPECT_FLOAT_EQ(capture_progress.rate, -2.0f);
    EXPECT_FLOAT_EQ(capture_progress.progress, 1.0f);
    // A territory far off the map still names a cell of the grid.
    gamemode_data.tc.territory[1] = {-1e30f, 1e30f, 0.0f, 0};
    feed(PACKET_TERRITORY_TAKEN, Bytes().u8(1).u8(0).u8(0).b);
    EXPECT_STREQ(chat_lines[0][0].text, "Blue have captured A8");
    // In this mode the object number is a territory index, and the second byte becomes its owner.
    feed(PACKET_OBJECT_MOVE, Bytes().u8(3).u8(1).f32(9).f32(8).f32(7).b);
    EXPECT_FLOAT_EQ(gamemode_data.tc.territory[3].x, 9.0f);
    EXPECT_EQ(gamemode_data.tc.territory[3].team, 1);
}

TEST_F(NetHandlers, FogColourFromBlueGreenRed) {
    // The first byte is not a colour and does not feed the fourth component, which is 1 although
    // the byte is 0. The red byte comes last, and 255 becomes 1.0.
    feed(PACKET_FOG, Bytes().u8(0).u8(0).u8(0).u8(255).b);
    EXPECT_FLOAT_EQ(fog_color[0], 1.0f);
    EXPECT_FLOAT_EQ(fog_color[1], 0.0f);
    EXPECT_FLOAT_EQ(fog_color[2], 0.0f);
    EXPECT_FLOAT_EQ(fog_color[3], 1.0f);
}

TEST_F(NetHandlers, HousekeepingAnswersOnlyWhileConnected) {
    const std::vector<uint8_t> challenge = {9, 8, 7, 6, 5};
    feed(PACKET_CHALLENGE, challenge);
    feed(PACKET_VERSION_QUERY, {});
    // Nothing may be sent before the connection stands, even for requests that are otherwise
    // valid.
    EXPECT_TRUE(sent.empty());
    net_connected = true;
    feed(PACKET_CHALLENGE, challenge);
    feed(PACKET_VERSION_QUERY, {});
    feed(PACKET_EXTENSIONS, {2, 0xC0, 1, 0x10}); // count 2, 3 bytes of pairs: ignored
    feed(PACKET_EXTENSIONS, {2, 0xC0, 1, 0x10, 2});
    // Three answers to four packets, since the short list drew none. The checks below index into
    // sent, so a wrong count has to stop the test.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].id, PACKET_CHALLENGE_REPLY);
    EXPECT_EQ(sent[0].payload, challenge);
    EXPECT_EQ(sent[1].id, PACKET_VERSION_INFO);
    // The text starts after four bytes, of which the last three hold the version number, 0.1.4.
    std::string version(sent[1].payload.begin() + 4, sent[1].payload.end());
    EXPECT_EQ(version, "Grelmark (Linux)");
    EXPECT_EQ(sent[1].payload[1], 0);
    EXPECT_EQ(sent[1].payload[2], 1);
    EXPECT_EQ(sent[1].payload[3], 4);
    EXPECT_EQ(sent[2].id, PACKET_EXTENSIONS);
    // The client answers with its own list, a count of 3 and then the pairs, whatever the server
    // offered: 0x10 is not repeated.
    EXPECT_EQ(sent[2].payload, (std::vector<uint8_t>{3, 0xC0, 1, 0xC1, 1, 0xC2, 1}));
}

TEST_F(NetHandlers, StatisticsKeepTheLastFortySeconds) {
    memset(net_stats, 0, sizeof(net_stats));
    // The roll clock only moves forward: every run starts later.
    static float base = 100000.0f;
    // Static, so that repeating the test in one process also starts later than the run before,
    // where a clock going back would not roll.
    base += 1000.0f;
    for(int second = 1; second <= 45; second++) {
        net_stats_roll(base + (float)second, second);
        // Had this call rolled, 999 would show up as the ping and the older entries would have
        // moved one place too far.
        net_stats_roll(base + (float)second + 0.5f, 999); // within the second: no roll
        net_stats[0].incoming = second;
    }
    EXPECT_EQ(net_stats[0].incoming, 45);
    EXPECT_EQ(net_stats[0].ping, 45);
    // Each roll moves the entries back one place, so entry k holds second 45 - k. The last, 39,
    // holds second 6, and seconds 1 to 5 have dropped out.
    EXPECT_EQ(net_stats[39].incoming, 6);
}


// The kill feed by kind, killer's weapon and who took part: red whenever the
// local player killed or died, else the killer's team colour; a killer on
// neither team shows no line unless the local player died. The killer
// scores unless he killed himself.
TEST_F(NetHandlers, KillFeedLinesByKindAndTheirColours) {
    teams[0] = {"Blue", 0x12, 0x34, 0xF0};  // packed 0xF03412
    teams[1] = {"Green", 0x20, 0xE0, 0x40}; // packed 0x40E020
    struct Case {
        int victim, killer, kind, weapon; // weapon of the killer
        const char* line;                 // nullptr: no line
        unsigned colour;
        int killer_score;
    } cases[] = {
        {1, 0, 0, WEAPON_RIFLE, "Me killed Foe (Rifle)", 0xFF, 1},
        {0, 1, 0, WEAPON_SHOTGUN, "Foe killed Me (Shotgun)", 0xFF, 1},
        {1, 2, 0, WEAPON_SMG, "Mate killed Foe (SMG)", 0xF03412, 1},
        {1, 2, 0, 7, "Mate killed Foe ()", 0xF03412, 1},
        {2, 1, 1, WEAPON_RIFLE, "Foe killed Mate (Headshot)", 0x40E020, 1},
        {2, 4, 2, WEAPON_RIFLE, "Other killed Mate (Spade)", 0x40E020, 1},
        {1, 2, 3, WEAPON_RIFLE, "Mate killed Foe (Grenade)", 0xF03412, 1},
        {2, 2, 4, WEAPON_RIFLE, "Mate fell to far", 0xF03412, 0},
        {1, 1, 5, WEAPON_RIFLE, "Foe changed teams", 0x40E020, 0},
        {2, 2, 6, WEAPON_RIFLE, "Mate changed weapons", 0xF03412, 0},
        {2, 4, 6, WEAPON_RIFLE, "Mate changed weapons", 0x40E020, 1}, // names the victim alone
        {0, 0, 4, WEAPON_RIFLE, "Me fell to far", 0xFF, 0},
        {1, 3, 0, WEAPON_RIFLE, nullptr, 0, 1},               // a spectator's kill is not shown
        {0, 3, 2, WEAPON_RIFLE, "Watcher killed Me (Spade)", 0xFF, 1}, // unless it was the local player
        {1, 2, 7, WEAPON_RIFLE, nullptr, 0, 0},               // no such kind: nothing at all
    };
    for(const Case& c : cases) {
        player_init();
        add_player(0, "Me", 0);
        add_player(1, "Foe", 1);
        add_player(2, "Mate", 0);
        add_player(3, "Watcher", 255);
        add_player(4, "Other", 1);
        for(int id = 0; id < 5; id++)
            players[id].weapon = WEAPON_RIFLE;
        players[c.killer].weapon = (uint8_t)c.weapon;
        memset(chat_lines, 0, sizeof(chat_lines));
        feed(PACKET_KILL, Bytes().u8(c.victim).u8(c.killer).u8(c.kind).u8(5).b);
        if(c.line) {
            EXPECT_STREQ(chat_lines[1][0].text, c.line);
            EXPECT_EQ(chat_lines[1][0].colour, c.colour) << c.line;
        } else {
            EXPECT_STREQ(chat_lines[1][0].text, "") << c.victim << " by " << c.killer << " kind " << c.kind;
        }
        EXPECT_STREQ(chat_lines[0][0].text, "") << "nothing in the chat";
        EXPECT_EQ(players[c.killer].score, c.killer_score) << (c.line ? c.line : "no line");
        EXPECT_EQ(players[c.victim].alive, c.kind > 6 ? 1 : 0) << (c.line ? c.line : "no line");
    }
}

} // namespace
