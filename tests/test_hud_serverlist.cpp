// test_hud_serverlist.cpp -- the browser's list order, list and news documents, pings and links
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <sys/stat.h>
#include <thread>

#include <lodepng.h>

#include "chunk.h"
#include "map.h"
#include "camera.h"
#include "http.h"
#include "config.h"
#include "hud.h"
#include "hud_connecting.h"
#include "network.h"
#include "test_loopback.h"
#include "hud_serverlist.h"
#include "main.h"
#include "ping.h"
#include "test_support.h"
#include "window.h"

namespace {

// Every field not set here stays zero, so identifier, map and local start out empty. Tests that
// need an address write it into the identifier themselves.
ServerEntry entry(const char* name, int players, int ping, const char* country = "DE") {
    ServerEntry e = {};
    snprintf(e.name, sizeof(e.name), "%s", name);
    snprintf(e.country, sizeof(e.country), "%s", country);
    e.players_current = players;
    e.players_max = 32;
    e.ping = ping;
    return e;
}

// A reply to local discovery, as the ping module makes it.
ServerEntry local_entry(const char* name, int players, int ping) {
    // Both marks of a local row are set, the country text and the flag. Only the flag gives the
    // row its place: the sort test has a row with country "LAN" and local 0 that is ordered as an
    // ordinary one.
    ServerEntry e = entry(name, players, ping, "LAN");
    e.local = 1;
    return e;
}

// Takes serverlist_lock itself and returns copies of the names. The mutex is not recursive, so a
// test must not call this, or the list functions that lock, while it holds the lock; hence the
// small scopes around direct reads of serverlist.
std::vector<std::string> listed_names() {
    std::lock_guard<std::mutex> hold(serverlist_lock);
    std::vector<std::string> names;
    for(int i = 0; i < serverlist_count; i++)
        names.push_back(serverlist[i].name);
    return names;
}

TEST(ServerlistSort, LocalFirstThenPlayersThenPingThenName) {
    // The rows are given out of order and five of them share 5 players, so each later rule has
    // ties to break.
    ServerEntry list[] = {
        entry("b", 5, 40),  entry("a", 5, 40),       entry("slow", 5, 300), entry("unanswered", 5, -1),
        entry("busy", 9, 500), local_entry("home", 0, 3), entry("empty", 0, 10), local_entry("lan2", 2, 9),
        entry("Z", 5, 40),  // capitals sort before small letters by bytes
        entry("claims", 1, 1, "LAN"), // a listed server calling itself local is not
    };
    hud_serverlist_sort(list, (int)(sizeof(list) / sizeof(list[0])));
    std::vector<std::string> order;
    for(const ServerEntry& e : list)
        order.push_back(e.name);
    // The local rows come first, lan2 with 2 players before home with 0, then busy with 9. Among
    // the rows with 5 players the smaller ping goes first, so -1 leads, the three at 40 follow by
    // name and 300 comes last. The row "claims" with 1 player stands only before "empty" with 0.
    EXPECT_EQ(order, (std::vector<std::string>{"lan2", "home", "busy", "unanswered", "Z", "a", "b", "slow", "claims",
                                               "empty"}));
    // "LA" is the start of "LAN" but marks nothing: the row with 1 player still goes before the
    // one with 0.
    ServerEntry lanx = entry("x", 0, 1, "LA");
    ServerEntry full = entry("y", 1, 1);
    EXPECT_TRUE(hud_serverlist_before(full, lanx));
}

// Only a discovery reply is local: a row of the downloaded list with country
// "LAN" sorts by its players and shows no LAN sign.
TEST(ServerlistParse, ListedCountryLanIsNotLocal) {
    const char* body = R"([{"players_current":1,"name":"Fake local","country":"LAN","identifier":"oxa://1.1.1.1:1"},
                           {"players_current":9,"name":"Busy","country":"DE","identifier":"oxa://2.2.2.2:2"}])";
    hud_serverlist_parse(body, strlen(body));
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"Busy", "Fake local"}));
    {
        // The scope ends before the next calls, which need the same lock.
        std::lock_guard<std::mutex> hold(serverlist_lock);
        // The country "LAN" of a downloaded row is blanked, so it cannot be taken for the sign of
        // a local server.
        EXPECT_STREQ(serverlist[1].country, "");
        EXPECT_EQ(serverlist[1].local, 0);
    }
    ServerEntry found = local_entry("Cellar", 0, 3);
    snprintf(found.identifier, sizeof(found.identifier), "oxa://16777343:32887");
    // With an entry as first argument the call adds or replaces a local row; with null there, the
    // ping is stored for the address in the third argument.
    hud_serverlist_ping_result(&found, 0.0f, nullptr);
    // A result alone does not sort the list, so the new row reaches the top only through this
    // call.
    hud_serverlist_resort();
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"Cellar", "Busy", "Fake local"}));
    // The list is shared by the tests of this program; parsing an empty array removes the
    // downloaded and the local rows.
    hud_serverlist_parse("[]", 2);
}

TEST(ServerlistParse, ReadsEveryFieldSumsPlayersAndSorts) {
    // The player counts are 3 and 20, the second identifier has no port, one element is a string
    // and one object has nothing but a name.
    const char* body = R"([
        {"players_current":3,"players_max":16,"name":"Small","map":"m1","game_mode":"tc",
         "identifier":"oxa://1.2.3.4:32887","country":"FR"},
        {"players_current":20,"players_max":32,"name":"Big","map":"m2","game_mode":"ctf",
         "identifier":"oxa://16777343","country":"DE"},
        "not an object",
        {"name":"Bare"}
    ])";
    hud_serverlist_parse(body, strlen(body));
    // The string element is not dropped but becomes a row with an empty name. It ties with "Bare"
    // at 0 players and ping -1, and the empty name sorts first.
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"Big", "Small", "", "Bare"}));
    std::lock_guard<std::mutex> hold(serverlist_lock);
    ASSERT_EQ(serverlist_count, 4);
    // 3 + 20, with a missing count read as 0.
    EXPECT_EQ(serverlist_players, 23);
    const ServerEntry& big = serverlist[0];
    EXPECT_EQ(big.players_max, 32);
    // A row that has had no answer yet has ping -1, not 0, and so sorts before answered rows with
    // as many players.
    EXPECT_EQ(big.ping, -1);
    EXPECT_STREQ(big.map, "m2");
    EXPECT_STREQ(big.game_mode, "ctf");
    EXPECT_STREQ(big.identifier, "oxa://16777343");
    EXPECT_STREQ(big.country, "DE");
    EXPECT_STREQ(serverlist[3].identifier, "");
    EXPECT_EQ(serverlist[3].ping, -1);
}

// Three silent ports of 127.0.0.1: a join to one of them starts and waits.
struct SilentPorts {
    SilentPort ports[3];
    std::string address(int i) const { return "oxa://127.0.0.1:" + std::to_string(ports[i].port()); }
    // This must match the log line of a starting connect word for word, as the click test searches
    // the log for it to tell which port was tried.
    std::string connecting(int i) const { return "Connecting to 127.0.0.1 at port " + std::to_string(ports[i].port()); }
};

// Window rows (y down) of the three list rows at 800 x 600.
void find_rows(int found[3]) {
    // -1 stands for a row that was not met at any height, so callers can check the result before
    // they click.
    for(int i = 0; i < 3; i++)
        found[i] = -1;
    // Walks down the middle column of an 800-wide window and keeps only the first y that hits each
    // row, which is its top edge. The caller must have set the window size and filled the list
    // before.
    for(int y = 0; y < 600; y++) {
        int row = hud_serverlist_row_at(400.0, (double)y);
        EXPECT_LT(row, 3);
        if(row >= 0 && found[row] < 0)
            found[row] = y;
    }
}

// A click joins the row under the pointer at the click, even when no frame
// has been drawn since the pointer moved there (as when a move and a click
// come in one batch of events).
TEST(ServerlistClick, JoinsTheRowUnderTheClickNotTheOneLitLast) {
    bindings_reset();
    // The settings are global, so the whole struct is copied here and put back at the end.
    Settings kept = settings;
    // The row hit test depends on the window size, so it is fixed before the rows are looked for.
    settings.xres = 800;
    settings.yres = 600;
    SilentPorts silent;
    // Each raw string stops just after the opening quote of an identifier and the next one starts
    // with the closing quote, so the address with its run-time port lands between them. The
    // falling player counts keep the rows in the order of the ports: row 1 is port 1.
    std::string body = R"([
        {"players_current":20,"players_max":32,"name":"First","identifier":")" + silent.address(0) + R"("},
        {"players_current":10,"players_max":32,"name":"Second","identifier":")" + silent.address(1) + R"("},
        {"players_current":5,"players_max":32,"name":"Third","identifier":")" + silent.address(2) + R"("}
    ])";
    hud_serverlist_parse(body.data(), body.size());
    ASSERT_EQ(listed_names(), (std::vector<std::string>{"First", "Second", "Third"}));
    int found[3];
    find_rows(found);
    // The tops must exist and grow downwards, or the click below would go to some other row.
    ASSERT_GE(found[0], 0);
    ASSERT_GT(found[1], found[0]);
    ASSERT_GT(found[2], found[1]);
    EXPECT_EQ(hud_serverlist_row_at(50.0, (double)found[1]), -1) << "left of the list";

    LogCapture log;
    hud_active = &hud_serverlist; // no frame drawn: no row is lit
    // Two units below the top edge of the second row, so the click does not depend on how the edge
    // itself is rounded.
    hud_serverlist.on_mouse_click(400.0, (double)found[1] + 2.0, 0, WINDOW_PRESS, 0);
    // The connect line for the second port must be there and those for the other two must not,
    // which shows that the row came from the click's own position.
    EXPECT_NE(log.text().find(silent.connecting(1)), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find(silent.connecting(0)), std::string::npos);
    EXPECT_EQ(log.text().find(silent.connecting(2)), std::string::npos);
    // The silent port gives no answer, so the join would still be pending when the next test runs.
    net_connect_cancel();
    settings = kept;
    // The click made this address the last one tried. Forgetting it keeps the address field of
    // later tests from being filled with it.
    hud_serverlist_remember(nullptr, 0, false);
    hud_change(&hud_serverlist);
    hud_serverlist_parse("[]", 2);
}

// A row or a news tile comes from the network: its address is joined only
// as a server address, never opened as a file of this machine (a socket
// would end the program, a FIFO block it, a huge file fill the memory).
TEST(ServerlistClick, RowsAndTilesThatNameFilesOpenNothing) {
    ScopedTempDir dir;
    // The file exists under the very name the row gives, so the refusal below cannot come from a
    // missing file.
    write_flat_vxl("flat.vxl");
    // The map is set up before the click so that the block read at 100, 0, 200 is air unless
    // flat.vxl gets loaded over it.
    map_init();
    bindings_reset();
    Settings kept = settings;
    settings.xres = 800;
    settings.yres = 600;
    hud_change(&hud_serverlist);
    const char* body = R"([{"players_current":9,"players_max":32,"name":"Map row","identifier":"flat.vxl"}])";
    hud_serverlist_parse(body, strlen(body));
    int row = -1;
    // Stops at the first height that hits row 0, the only row in the list.
    for(int y = 0; y < 600 && row < 0; y++)
        if(hud_serverlist_row_at(400.0, (double)y) == 0)
            row = y;
    ASSERT_GE(row, 0);
    hud_serverlist.on_mouse_click(400.0, (double)row + 2.0, 0, WINDOW_PRESS, 0);
    // The browser stays the active screen: no connect was started and no map was opened.
    EXPECT_EQ(hud_active, &hud_serverlist);
    EXPECT_EQ(map_get(100, 0, 200), MAP_AIR) << "the row's file was read as a map";
    EXPECT_STREQ(hud_serverlist_notice_text(), "Not a server address: flat.vxl, write host:port");
    // A tile's link is joined the same way.
    hud_change(&hud_serverlist);
    // Called directly with the link and a name, so the check does not need a news strip to click
    // in.
    hud_join("flat.vxl", "News");
    EXPECT_EQ(hud_active, &hud_serverlist);
    EXPECT_EQ(map_get(100, 0, 200), MAP_AIR);
    EXPECT_STREQ(hud_serverlist_notice_text(), "Not a server address: flat.vxl, write host:port");
    settings = kept;
    hud_change(&hud_serverlist);
    hud_serverlist_parse("[]", 2);
}

// What a player types or pastes into the address field.
TEST(ServerlistTyped, AddressesPathsAndMistakes) {
    ScopedTempDir dir;
    // Only this file exists in the test's folder, so it is the one path that can give TYPED_FILE;
    // the other paths must give the "No such file" message.
    write_file("some.vxl", "x");
    struct Case {
        const char* typed;
        int kind;
        const char* out; // the address or path, or the message
    };
    const Case cases[] = {
        {"127.0.0.1:32887", TYPED_ADDRESS, "oxa://127.0.0.1:32887"},
        {"  127.0.0.1:4000 \t\n", TYPED_ADDRESS, "oxa://127.0.0.1:4000"},
        {"127.0.0.1", TYPED_ADDRESS, "oxa://127.0.0.1:32887"},
        {"localhost", TYPED_ADDRESS, "oxa://localhost:32887"},
        {"gameserver:7", TYPED_ADDRESS, "oxa://gameserver:7"},
        {"oxa://127.0.0.1:5", TYPED_ADDRESS, "oxa://127.0.0.1:5"},
        {"-oxa://127.0.0.1:5", TYPED_ADDRESS, "oxa://127.0.0.1:5"},
        {"OXA://127.0.0.1:5/", TYPED_ADDRESS, "oxa://127.0.0.1:5"},
        {" -OxA://game.example ", TYPED_ADDRESS, "oxa://game.example:32887"},
        {"", TYPED_NOTHING, ""},
        {"   ", TYPED_NOTHING, ""},
        {"some.vxl", TYPED_FILE, "some.vxl"},
        {" some.vxl ", TYPED_FILE, "some.vxl"},
        {"maps/none.vxl", TYPED_INVALID, "No such file: maps/none.vxl"},
        {"none.demo", TYPED_INVALID, "No such file: none.demo"},
        {"127.0.0.1:99999", TYPED_INVALID, "Not a server address: 127.0.0.1:99999, the port must be 1 to 65535"},
        {"127.0.0.1:0", TYPED_INVALID, "Not a server address: 127.0.0.1:0, the port must be 1 to 65535"},
        {"host:12345678901234567890", TYPED_INVALID,
         "Not a server address: host:12345678901234567890, the port must be 1 to 65535"},
        {"127.0.0.1:", TYPED_INVALID, "Not a server address: 127.0.0.1:, write host:port"},
        {"127.0.0.1:80x", TYPED_INVALID, "Not a server address: 127.0.0.1:80x, write host:port"},
        {"join my server", TYPED_INVALID, "Not a server address: join my server, write host:port"},
        {"oxa://", TYPED_INVALID, "Not a server address: oxa://, write host:port"},
        {"xoxa://127.0.0.1", TYPED_INVALID, "No such file: xoxa://127.0.0.1"}, // a path, by its slashes
        {"x-oxa:127.0.0.1", TYPED_INVALID, "Not a server address: x-oxa:127.0.0.1, write host:port"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", TYPED_INVALID,
         "Not a server address: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa..., write host:port"},
    };
    for(const Case& c : cases) {
        // Both buffers start with a text that no case expects, so a call that leaves its output
        // unwritten fails. For TYPED_NOTHING this means that out must really be set to empty.
        char out[300] = "unchanged", why[300] = "unchanged";
        EXPECT_EQ(hud_serverlist_typed(c.typed, out, sizeof(out), why, sizeof(why)), c.kind) << c.typed;
        // The message is in why for an invalid text; for the other kinds the result is in out.
        EXPECT_STREQ(c.kind == TYPED_INVALID ? why : out, c.out) << c.typed;
    }
}

// Enter joins what was typed; a mistake is said in the browser and stays
// there until the next key.
TEST(ServerlistTyped, EnterJoinsATypedAddressOrSaysWhatIsWrong) {
    bindings_reset();
    SilentPort silent;
    hud_change(&hud_serverlist);
    LogCapture log;
    // The spaces on both sides must be trimmed before the address is joined.
    snprintf(hud_text_input, sizeof(hud_text_input), " 127.0.0.1:%d ", silent.port());
    // The second argument is 0 for a release, 1 for a press and 2 for a repeat; Enter joins on the
    // release.
    hud_serverlist.on_keyboard(BINDING_ENTER, 0, 0, 257);
    EXPECT_NE(log.text().find("Connecting to 127.0.0.1 at port " + std::to_string(silent.port())),
              std::string::npos)
        << log.text();
    net_connect_cancel();

    // Opening the browser again refills the field, which is why the test enters the screen a
    // second time before it reads hud_text_input.
    hud_change(&hud_serverlist);
    // The field offers the address tried last.
    EXPECT_EQ(std::string(hud_text_input), "127.0.0.1:" + std::to_string(silent.port()));
    snprintf(hud_text_input, sizeof(hud_text_input), "127.0.0.1:99999");
    // The clock is pinned so the jump to 100 further down makes 90 seconds pass at once.
    window_clock_pin(10.0f);
    hud_serverlist.on_keyboard(BINDING_ENTER, 0, 0, 257);
    EXPECT_EQ(hud_active, &hud_serverlist);
    EXPECT_STREQ(hud_serverlist_notice_text(),
                 "Not a server address: 127.0.0.1:99999, the port must be 1 to 65535");
    window_clock_pin(100.0f); // no time takes it away
    EXPECT_STREQ(hud_serverlist_notice_text(),
                 "Not a server address: 127.0.0.1:99999, the port must be 1 to 65535");
    // Already the press clears the notice, though Backspace edits the field only on release or
    // repeat.
    hud_serverlist.on_keyboard(BINDING_BACKSPACE, 1, 0, 259); // the next key does
    EXPECT_STREQ(hud_serverlist_notice_text(), "");
    window_clock_unpin();
    // Drops the address tried above, which would otherwise be offered in the field to later tests.
    hud_serverlist_remember(nullptr, 0, false);
}

// A connect that fails, from the command line too, ends in the browser with
// its reason, not in an exit.
TEST(ServerlistNotice, FailedConnectLeavesItsReasonInTheBrowser) {
    bindings_reset();
    net_start();
    SilentPort silent;
    // Cleared first, so the reason compared below can only come from this connect.
    memset(&hud_alert, 0, sizeof(hud_alert));
    float clock = 50.0f;
    window_clock_pin(clock);
    std::string address = "-oxa://127.0.0.1:" + std::to_string(silent.port());
    hud_connecting_start(address.c_str() + 1, HUD_CONNECT_FROM_COMMAND_LINE);
    // This limit runs on the real clock and only ends a test that hangs; the connect itself is
    // driven by the pinned one.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while(net_connect_pending() && std::chrono::steady_clock::now() < until) {
        // Each turn moves the pinned clock by a quarter second but sleeps about a millisecond, so
        // ten seconds of waiting pass in 40 turns.
        clock += 0.25f;
        window_clock_pin(clock);
        net_connect_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(net_connect_pending());
    EXPECT_EQ(hud_active, &hud_serverlist);
    // The notice names host and port and then repeats the alert's text, so the two must agree.
    EXPECT_EQ(std::string(hud_serverlist_notice_text()),
              "Could not join 127.0.0.1 port " + std::to_string(silent.port()) + ": " + hud_alert.text);
    EXPECT_GT(strlen(hud_alert.text), 0u);
    // A minute later the notice must still be there, unlike something shown for a set time.
    window_clock_pin(clock + 60.0f);
    EXPECT_NE(hud_serverlist_notice_text()[0], 0);
    // A key takes it away (a click too: the integration tests click it).
    hud_serverlist.on_keyboard(BINDING_JUMP, 1, 0, 32);
    EXPECT_STREQ(hud_serverlist_notice_text(), "");
    window_clock_unpin();
    // The failed address was remembered as the last one tried and must not reach the field of a
    // later test.
    hud_serverlist_remember(nullptr, 0, false);
    memset(&hud_alert, 0, sizeof(hud_alert)); // made at a pinned time: it would show to later suites
}

// Escape asks, as in a game; the answer's letters are not typed into the field.
TEST(ServerlistKeys, EscapeAsksWhetherToQuit) {
    bindings_reset();
    hud_change(&hud_serverlist);
    snprintf(hud_text_input, sizeof(hud_text_input), "abc");
    // The press must not open the question yet; the release that follows does.
    hud_serverlist.on_keyboard(BINDING_QUIT_GAME, 1, 0, 256);
    EXPECT_EQ(hud_exit_question, 0);
    hud_serverlist.on_keyboard(BINDING_QUIT_GAME, 0, 0, 256);
    EXPECT_EQ(hud_exit_question, 1);
    // Text input is off while the question is open, so the letter that answers it does not end up
    // in the field.
    EXPECT_EQ(hud_text_mode, 0);
    hud_serverlist.on_keyboard(BINDING_BACKSPACE, 0, 0, 259); // no editing meanwhile
    EXPECT_STREQ(hud_text_input, "abc");
    // N is sent as press and release. After the pair the question is closed and text input is on
    // again, with "abc" untouched.
    hud_serverlist.on_keyboard(BINDING_NO, 1, 0, 78);
    hud_serverlist.on_keyboard(BINDING_NO, 0, 0, 78);
    EXPECT_EQ(hud_exit_question, 0);
    EXPECT_EQ(hud_text_mode, 1);
    // Escape with a notice shown only takes the notice away.
    hud_serverlist_notice("Disconnected from server: Kicked");
    // The press clears the notice, and the release of the same key must not then open the
    // question. Only the next full press and release asks.
    hud_serverlist.on_keyboard(BINDING_QUIT_GAME, 1, 0, 256);
    hud_serverlist.on_keyboard(BINDING_QUIT_GAME, 0, 0, 256);
    EXPECT_STREQ(hud_serverlist_notice_text(), "");
    EXPECT_EQ(hud_exit_question, 0);
    hud_serverlist.on_keyboard(BINDING_QUIT_GAME, 1, 0, 256);
    hud_serverlist.on_keyboard(BINDING_QUIT_GAME, 0, 0, 256);
    EXPECT_EQ(hud_exit_question, 1);
    // Leaves the screen state clean for the tests that follow, as the question would otherwise
    // stay open.
    hud_change(&hud_serverlist); // a new visit starts without the question
    EXPECT_EQ(hud_exit_question, 0);
}

// The last server joined is kept in config.ini without rewriting the rest.
TEST(ServerlistRemember, LastServerJoinedIsSavedAndReadBack) {
    ScopedTempDir dir;
    // The path is relative, so the temporary folder must exist first and the file is written there
    // and not over a real config.ini.
    write_file("config.ini", "[client]\r\nxres = 640\r\n");
    // The live settings and the copy being edited are separate, and config_load writes both, so
    // both are saved.
    Settings kept = settings, kept_edit = settings_edit;
    bindings_reset();
    config_load();
    // This differs from the file on purpose. If the join wrote all current settings, the file
    // would show 1234 instead of 640.
    settings.xres = 1234; // a resize: not for the file
    // The last argument tells whether the server was really joined; with false the address is kept
    // in memory only.
    hud_serverlist_remember("127.0.0.1", 4000, false);
    EXPECT_EQ(read_file("config.ini").find("last_server"), std::string::npos) << "only a join is kept";
    hud_serverlist_remember("127.0.0.1", 4000, true);
    std::string text = read_file("config.ini");
    EXPECT_NE(text.find("last_server                    = 127.0.0.1:4000"), std::string::npos) << text;
    EXPECT_NE(text.find("xres                           = 640"), std::string::npos) << text;
    // Emptied so that the value checked below can only have come from the file.
    settings.last_server[0] = 0;
    config_load();
    EXPECT_STREQ(settings.last_server, "127.0.0.1:4000");
    EXPECT_STREQ(settings_edit.last_server, "127.0.0.1:4000");
    settings = kept;
    settings_edit = kept_edit;
}

TEST(ServerlistParse, UnreadableDocumentGivesAnEmptyList) {
    // Loaded before each bad body, so a count of 0 shows that the old rows were removed and not
    // just that none were added.
    const char* good = R"([{"name":"A","players_current":1}])";
    // Some of these are broken JSON and some are valid but have no array at the top, like "{}" or
    // "null"; both kinds must empty the list.
    for(const char* body : {"", "{}", "[1, 2", "null", "\"[]\"", "{\"servers\":[]}"}) {
        hud_serverlist_parse(good, strlen(good));
        hud_serverlist_parse(body, strlen(body));
        // Released at the end of each turn, before the next parse needs the lock.
        std::lock_guard<std::mutex> hold(serverlist_lock);
        EXPECT_EQ(serverlist_count, 0) << body;
        EXPECT_EQ(serverlist_players, 0) << body;
    }
}

// A failed download as http_process leaves it.
HttpRequest* failed_request(int error, const char* response = nullptr) {
    // With a response the bytes go through the real reader, which sets the error itself. Without
    // one the state is set by hand, for failures such as a time-out that no bytes can cause. The
    // caller owns the request and must release it.
    HttpRequest* r = http_create();
    if(response) {
        http_append(r, response, strlen(response));
        http_finish(r);
    } else {
        r->state = HTTP_FAILED;
        r->error = error;
    }
    // For a given response this checks that the reader came to the expected error, so the message
    // test does not rest on a wrong cause.
    EXPECT_EQ(r->error, error);
    return r;
}

TEST(ServerlistFailure, EachCauseIsShownInWords) {
    struct Case {
        const char* name;
        int failure;
        HttpRequest* request;
        const char* text;
    };
    // The last two rows take their failure code from a real parse, run while the table is built.
    // The request is null where the cause does not lie in the download.
    const Case cases[] = {
        {"no address", SERVERLIST_NO_URL, nullptr, "No server list address: set serverlist_url in config.ini"},
        {"not http", SERVERLIST_BAD_URL, nullptr, "serverlist_url in config.ini is not an http:// address"},
        {"status", SERVERLIST_DOWNLOAD, failed_request(HTTP_ERROR_STATUS, "HTTP/1.0 404 Not Found\r\n\r\n"),
         "Server list: HTTP status 404 Not Found"},
        {"time-out", SERVERLIST_DOWNLOAD, failed_request(HTTP_ERROR_TIMEOUT), "Server list: timed out after 10 s"},
        {"size cap", SERVERLIST_DOWNLOAD, failed_request(HTTP_ERROR_TOO_LARGE), "Server list: larger than 16 MiB"},
        {"not HTTP", SERVERLIST_DOWNLOAD, failed_request(HTTP_ERROR_MALFORMED, "garbage"),
         "Server list: not an HTTP response"},
        {"invalid JSON", hud_serverlist_parse("[{\"name\":", 9), nullptr, "Server list: not valid JSON"},
        {"not an array", hud_serverlist_parse("{\"a\":1}", 7), nullptr, "Server list: not a JSON array of servers"},
    };
    for(const Case& c : cases) {
        char text[160];
        hud_serverlist_failure_text(c.failure, c.request, text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.name;
        // The requests were made with the table, so each is released after its text has been
        // checked.
        http_release(c.request);
    }
    // An empty array is a valid list without servers, not a failure.
    EXPECT_EQ(hud_serverlist_parse("[]", 2), SERVERLIST_OK);
}

TEST(ServerlistPing, AnswersSetThePingAndLocalServersAreAddedOnce) {
    // Both rows have 1 player and no ping yet, so at first only their names decide the order.
    const char* body = R"([{"name":"A","players_current":1,"identifier":"oxa://1.1.1.1:1"},
                           {"name":"B","players_current":1,"identifier":"oxa://2.2.2.2:2"}])";
    hud_serverlist_parse(body, strlen(body));
    // Unanswered first: A's answer moves B (still -1) before it, once the
    // browser sorts again (not for every answer).
    hud_serverlist_ping_result(nullptr, 0.0314f, "oxa://1.1.1.1:1");
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"A", "B"}));
    hud_serverlist_resort();
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"B", "A"}));
    {
        std::lock_guard<std::mutex> hold(serverlist_lock);
        // 0.0314 s is 31.4 ms and is stored as 32: a begun millisecond counts as a whole one.
        EXPECT_EQ(serverlist[1].ping, 32);
    }
    hud_serverlist_ping_result(nullptr, 0.5f, "oxa://9.9.9.9:9"); // not listed: nothing
    ServerEntry local = local_entry("Home", 0, 4);
    snprintf(local.identifier, sizeof(local.identifier), "oxa://16777343:32887");
    // The row is found again by its identifier, so the second report with 2 players updates it
    // instead of adding another.
    hud_serverlist_ping_result(&local, 0.0f, nullptr);
    local.players_current = 2;
    hud_serverlist_ping_result(&local, 0.0f, nullptr); // heard again: replaces its row
    // No call to hud_serverlist_resort is needed here: Home moves to the top, then B with -1
    // stands before A with 32.
    hud_serverlist_ping_finished(); // a thread that ends sorts at once
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"Home", "B", "A"}));
    std::lock_guard<std::mutex> hold(serverlist_lock);
    EXPECT_EQ(serverlist[0].players_current, 2);
    // A and B have 1 player each; the 2 players of Home are left out of the sum.
    EXPECT_EQ(serverlist_players, 2); // only the downloaded entries count
}

TEST(ServerlistPing, LocalRowsAreOnePerAddressAndPortAndCapped) {
    // Starts from an empty list, so the count at the end is that of the local rows alone.
    hud_serverlist_parse("[]", 2);
    // Sends three times as many servers as may be kept, all at one address but each with a port of
    // its own, from 1000 up. The port is therefore what makes them different rows.
    for(int i = 0; i < 3 * SERVERLIST_LOCAL_MAX; i++) {
        ServerEntry local = local_entry(("Lan " + std::to_string(i)).c_str(), 1, 4);
        snprintf(local.identifier, sizeof(local.identifier), "oxa://16777343:%d", 1000 + i);
        hud_serverlist_ping_result(&local, 0.0f, nullptr);
        hud_serverlist_ping_result(&local, 0.0f, nullptr); // twice: still one row
    }
    hud_serverlist_resort();
    std::lock_guard<std::mutex> hold(serverlist_lock);
    // Rows beyond the cap are dropped; the list does not grow with the number of replies.
    EXPECT_EQ(serverlist_count, SERVERLIST_LOCAL_MAX);
}

// With thousands of answers coming in, each answer is a look-up, not a sort:
// the order changes only when the browser sorts.
TEST(ServerlistPing, AnswersOfAFullListWaitForTheNextSort) {
    std::string body = "[";
    for(int i = 0; i < SERVERLIST_ENTRIES_MAX; i++)
        body += std::string(i ? "," : "") + R"({"name":"s)" + std::to_string(100000 + i) +
                R"(","identifier":"oxa://10.0.)" + std::to_string(i / 250) + "." + std::to_string(i % 250) + R"(:1"})";
    body += "]";
    ASSERT_EQ(hud_serverlist_parse(body.data(), body.size()), SERVERLIST_OK);
    // Entry 0 gets the longest ping and the last entry 1 ms, the exact reverse of the order by
    // name. A sort by ping must therefore turn the list around.
    for(int i = 0; i < SERVERLIST_ENTRIES_MAX; i++) // answered from the last to the first
        hud_serverlist_ping_result(nullptr, 0.001f * (float)(SERVERLIST_ENTRIES_MAX - i),
                                   ("oxa://10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ":1").c_str());
    {
        // The first row already has its new ping of 10000 ms but has not moved, which shows that
        // storing an answer does not sort.
        std::lock_guard<std::mutex> hold(serverlist_lock);
        EXPECT_STREQ(serverlist[0].name, "s100000");
        EXPECT_EQ(serverlist[0].ping, 10000);
    }
    hud_serverlist_resort();
    std::lock_guard<std::mutex> hold(serverlist_lock);
    // After one sort the entry with 1 ms, which was last by name, is first.
    EXPECT_STREQ(serverlist[0].name, "s109999");
    EXPECT_EQ(serverlist[0].ping, 1);
}

TEST(ServerlistParse, NestingAndCountAreBoundedWhileReading) {
    struct Case {
        const char* name;
        std::string body;
        int result;
        int count;
    };
    // 500 more empty objects than are kept. Each "{}" counts as a server, so the rest must be left
    // out without the parse failing.
    std::string many = "[";
    for(int i = 0; i < SERVERLIST_ENTRIES_MAX + 500; i++)
        many += i ? ",{}" : "{}";
    many += "]";
    // The list, a server and an array inside it make three levels, which are allowed; "[[1]]" adds
    // a fourth and is refused. The run of open brackets must give the depth error, not the one for
    // broken JSON, so depth is checked while reading. A failed parse keeps none of the rows read
    // before the error.
    const Case cases[] = {
        {"only brackets", std::string(100000, '['), SERVERLIST_TOO_DEEP, 0},
        {"one level too deep", R"([{"name":"a","tags":[[1]]}])", SERVERLIST_TOO_DEEP, 0},
        {"an unknown list field", R"([{"name":"a","tags":[1,2]}])", SERVERLIST_OK, 1},
        {"more servers than kept", many, SERVERLIST_OK, SERVERLIST_ENTRIES_MAX},
        {"broken", "[{}", SERVERLIST_NOT_JSON, 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hud_serverlist_parse(c.body.data(), c.body.size()), c.result);
        std::lock_guard<std::mutex> hold(serverlist_lock);
        EXPECT_EQ(serverlist_count, c.count);
    }
    char text[200];
    hud_serverlist_failure_text(SERVERLIST_TOO_DEEP, nullptr, text, sizeof(text));
    EXPECT_STREQ(text, "Server list: nested deeper than a list of servers");
}

// The captions are the tile numbers, so the last caption shows which tiles were kept: the first
// NEWS_TILES_MAX, not some later ones.
TEST(ServerlistNews, TilesAreCappedAndNestingIsBounded) {
    std::string body = "[";
    for(int i = 0; i < NEWS_TILES_MAX * 3; i++)
        body += std::string(i ? "," : "") + R"({"caption":")" + std::to_string(i) + R"(","tilesize":1})";
    body += "]";
    bool valid = false;
    std::vector<NewsItem> items = hud_serverlist_news_parse(body.data(), body.size(), &valid);
    EXPECT_TRUE(valid);
    ASSERT_EQ(items.size(), (size_t)NEWS_TILES_MAX);
    EXPECT_STREQ(items.back().tile.caption, std::to_string(NEWS_TILES_MAX - 1).c_str());
    std::string deep(50000, '[');
    // The result is empty here as it would be for a valid empty array; the valid flag tells the
    // two apart.
    EXPECT_TRUE(hud_serverlist_news_parse(deep.data(), deep.size(), &valid).empty());
    EXPECT_FALSE(valid);
}

// A PNG of w x h pixels of one colour; with claim_w / claim_h its header
// says another size (and its data stays tiny): a decompression bomb.
std::vector<uint8_t> png_of(unsigned w, unsigned h, unsigned claim_w = 0, unsigned claim_h = 0) {
    std::vector<unsigned char> pixels((size_t)w * h * 4, 200);
    unsigned char* png = nullptr;
    size_t size = 0;
    // The encoder allocates the buffer, so the bytes are copied into a vector and the buffer is
    // freed at once.
    EXPECT_EQ(lodepng_encode32(&png, &size, pixels.data(), w, h), 0u);
    std::vector<uint8_t> bytes(png, png + size);
    free(png);
    if(claim_w) {
        // A PNG starts with 8 signature bytes, then the header chunk's length and type, so the
        // width is at byte 16 and the height at 20, both with the high byte first. 20000 is 0x4E20
        // and is written as 0, 0, 0x4E, 0x20.
        for(int i = 0; i < 4; i++) {
            bytes[16 + i] = (uint8_t)(claim_w >> (24 - 8 * i));
            bytes[20 + i] = (uint8_t)(claim_h >> (24 - 8 * i));
        }
        // The checksum covers the changed size. Without a new one the picture could be refused for
        // a bad checksum, and the size limit would not be tested.
        lodepng_chunk_generate_crc(bytes.data() + 8); // the header chunk stays valid
    }
    return bytes;
}

TEST(ServerlistNews, PicturesAreMeasuredBeforeTheyAreDecoded) {
    struct Case {
        const char* name;
        std::vector<uint8_t> png;
        size_t budget;
        bool decoded;
        const char* why; // part of the reason
    };
    // The budget is counted in pixels: a 64 x 64 picture needs 4096, so it passes with exactly
    // that and fails with 4095. An empty reason matches any text, so the last case checks only
    // that the bytes are refused.
    const Case cases[] = {
        {"bomb", png_of(4, 4, 20000, 20000), NEWS_PIXELS_MAX, false, "20000 x 20000 is larger than 1024 x 1024"},
        {"one column too wide", png_of(NEWS_PICTURE_MAX + 1, 1), NEWS_PIXELS_MAX, false, "larger than"},
        {"one row too high", png_of(1, NEWS_PICTURE_MAX + 1), NEWS_PIXELS_MAX, false, "larger than"},
        {"widest", png_of(NEWS_PICTURE_MAX, 2), NEWS_PIXELS_MAX, true, ""},
        {"just within what is left", png_of(64, 64), 64 * 64, true, ""},
        {"more than is left", png_of(64, 64), 64 * 64 - 1, false, "more than the news pictures may take"},
        {"not a picture", std::vector<uint8_t>{1, 2, 3}, NEWS_PIXELS_MAX, false, ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels;
        // The sizes start at 7 so that a refusal must set them to zero; otherwise the comparison
        // with the empty pixel vector below would fail.
        unsigned w = 7, h = 7;
        char why[160] = "";
        EXPECT_EQ(hud_serverlist_news_picture(c.png.data(), c.png.size(), c.budget, &pixels, &w, &h, why, sizeof(why)),
                  c.decoded);
        EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
        // Four bytes a pixel for a decoded picture, and 0 = 0 x 0 x 4 for a refused one.
        EXPECT_EQ(pixels.size(), (size_t)w * h * 4);
        EXPECT_EQ(pixels.empty(), !c.decoded);
    }
}

TEST(ServerlistNews, AllPicturesTogetherStayWithinTheirBudget) {
    // Sixteen of the largest pictures fill the budget; the one after is refused.
    const int fit = NEWS_PIXELS_MAX / (NEWS_PICTURE_MAX * NEWS_PICTURE_MAX);
    std::vector<uint8_t> large = png_of(NEWS_PICTURE_MAX, NEWS_PICTURE_MAX);
    // Two more than fit: one that is within the size limit but finds the budget used up, and one
    // that is refused for its own height.
    std::vector<NewsItem> items(fit + 2);
    for(NewsItem& item : items)
        item.image = large;
    items.back().image = png_of(4, 20000, 4, 20000); // too high on its own
    std::vector<std::string> warnings;
    hud_serverlist_news_pictures(&items, &warnings);
    for(int k = 0; k < fit; k++)
        EXPECT_EQ(items[(size_t)k].pixels.size(), (size_t)NEWS_PICTURE_MAX * NEWS_PICTURE_MAX * 4) << k;
    EXPECT_TRUE(items[(size_t)fit].pixels.empty());
    EXPECT_TRUE(items.back().pixels.empty());
    for(const NewsItem& item : items)
        EXPECT_TRUE(item.image.empty()); // the PNG bytes are not kept
    // One warning for each refused picture, in the order of the tiles.
    ASSERT_EQ(warnings.size(), 2u);
    // Tiles are numbered from 1 in the message, so the one at index 16 is called 17. Comparing
    // with 0 means that the warning starts with this text.
    EXPECT_EQ(warnings[0].find("Not showing the picture of news tile " + std::to_string(fit + 1) + ":"), 0u);
    EXPECT_NE(warnings[1].find("4 x 20000 is larger than 1024 x 1024"), std::string::npos);
}

TEST(ServerlistNews, OnlyTheTilesInTheStripAreInView) {
    std::vector<NewsTile> kept = serverlist_news;
    serverlist_news.assign(NEWS_TILES_MAX, NewsTile{});
    for(NewsTile& t : serverlist_news)
        t.size = 1.0f; // 128 wide, 138 with the gap: four and a bit fill the 600
    struct Case {
        float scroll;
        size_t first, end;
    };
    // At scroll 0 the tiles start at 0, 138, 276, 414 and 552, and the sixth at 690 is past 600,
    // so the range is 0 to 5 with the end left out. At -128 the first tile's right edge is exactly
    // 0 and it is out; at -127 one unit of it shows, and the sixth tile, now at 563, is in as
    // well.
    const Case cases[] = {
        {0.0f, 0, 5},
        {-138.0f * 10, 10, 15},
        {-139.0f, 1, 6},     // the first tile just out on the left
        {-128.0f, 1, 6},     // its right edge at the strip's left edge
        {-127.0f, 0, 6},
        {-138.0f * 62, 62, 64}, // the end of the strip
    };
    for(const Case& c : cases) {
        // Both start at a value that no case expects, so an output left unset is noticed.
        size_t first = 99, end = 99;
        hud_serverlist_news_in_view(c.scroll, &first, &end);
        EXPECT_EQ(first, c.first) << c.scroll;
        EXPECT_EQ(end, c.end) << c.scroll;
    }
    serverlist_news = kept;
}

TEST(ServerlistNews, TilesTakeTheirFieldsInOrder) {
    // The third element is a number and is skipped. The last object has a wrong type or a negative
    // value in each field and must still give a tile, with defaults.
    const char* body = R"([
        {"caption":"First\nline two","url":"http://127.0.0.1/a","tilesize":2,"color":65535,"image":"AAEC/w=="},
        {"caption":"0123456789012345678901234567890123456789","url":"oxa://127.0.0.1:32887","tilesize":1e9},
        7,
        {"tilesize":-3,"color":"red","caption":5,"image":7}
    ])";
    std::vector<NewsItem> items = hud_serverlist_news_parse(body, strlen(body));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_STREQ(items[0].tile.caption, "First\nline two");
    EXPECT_STREQ(items[0].tile.link, "http://127.0.0.1/a");
    EXPECT_FLOAT_EQ(items[0].tile.size, 2.0f);
    EXPECT_EQ(items[0].tile.colour, 0xFFFF);
    EXPECT_EQ(items[0].image, (std::vector<uint8_t>{0, 1, 2, 0xFF}));
    // The caption has 40 characters and is cut to 32.
    EXPECT_EQ(std::string(items[1].tile.caption).size(), 32u);
    EXPECT_STREQ(items[1].tile.link, "oxa://127.0.0.1:32887");
    EXPECT_FLOAT_EQ(items[1].tile.size, 16.0f); // never wider than a strip can scroll
    EXPECT_TRUE(items[1].image.empty());
    // A negative size becomes 0 instead of running the strip backwards.
    EXPECT_FLOAT_EQ(items[2].tile.size, 0.0f);
    EXPECT_EQ(items[2].tile.colour, 0);
    EXPECT_STREQ(items[2].tile.caption, "");
    // An object at the top or a broken document gives no tiles.
    EXPECT_TRUE(hud_serverlist_news_parse("{\"caption\":1}", 13).empty());
    EXPECT_TRUE(hud_serverlist_news_parse("[", 1).empty());
}

TEST(ServerlistNews, Base64DecodesInPlace) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // Padding may stand in the middle, as in "TWE=" for two bytes. Characters outside the alphabet
    // are skipped like line breaks, so "*T*W*F*u" reads as "TWFu".
    const Case cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TW\nFu\r\nTWE=", "ManMa"}, // line breaks are skipped
        {"+/+/", "\xfb\xff\xbf"},
        {"*T*W*F*u", "Man"},
    };
    for(const Case& c : cases) {
        // The decoder writes over its input, so each case works on a copy of its own. Only the
        // first n bytes are the result; what follows is left from the text.
        std::string text = c.text;
        size_t n = hud_serverlist_base64(text.data(), text.size());
        EXPECT_EQ(text.substr(0, n), c.bytes) << c.text;
    }
}

TEST(ServerlistVersion, OnlyTheExactVersionIsCurrent) {
    const std::string current = GRELMARK_VERSION;
    EXPECT_FALSE(hud_serverlist_outdated(current.data(), current.size()));
    // A line end, a space in front or a missing last character is enough to differ: the whole text
    // and its length must match, with no trimming.
    for(const std::string& other : {current + "\n", " " + current, std::string("v0.1.3"), std::string(""),
                                    current.substr(0, current.size() - 1)})
        EXPECT_TRUE(hud_serverlist_outdated(other.data(), other.size())) << other;
}

TEST(ServerlistKeys, BackspaceActsOnReleaseAndRepeatOnly) {
    Settings kept = settings;
    // The remembered server and the one from the settings could both fill the field, so both are
    // cleared before the screen is opened.
    settings.last_server[0] = 0;
    hud_serverlist_remember(nullptr, 0, false); // nothing to offer: the field starts empty
    hud_change(&hud_serverlist); // no endpoints: nothing is requested
    EXPECT_EQ(hud_text_mode, 1);
    EXPECT_STREQ(hud_text_input, "");
    snprintf(hud_text_input, sizeof(hud_text_input), "abc");
    // The press changes nothing, so a short tap, which is a press and a release, removes one
    // character and not two.
    hud_serverlist.on_keyboard(BINDING_BACKSPACE, 1, 0, 259); // press
    EXPECT_STREQ(hud_text_input, "abc");
    hud_serverlist.on_keyboard(BINDING_BACKSPACE, 0, 0, 259); // release
    EXPECT_STREQ(hud_text_input, "ab");
    // Three repeats for the two characters left: the last one finds an empty field and must leave
    // it empty.
    hud_serverlist.on_keyboard(BINDING_BACKSPACE, 2, 0, 259); // repeat
    hud_serverlist.on_keyboard(BINDING_BACKSPACE, 2, 0, 259);
    hud_serverlist.on_keyboard(BINDING_BACKSPACE, 2, 0, 259); // nothing left to remove
    EXPECT_STREQ(hud_text_input, "");
    hud_serverlist.on_keyboard(BINDING_ENTER, 0, 0, 257); // empty address: stays
    EXPECT_EQ(hud_active, &hud_serverlist);
    settings = kept;
}

TEST(ServerlistLocal, LocalServersAreListedWithoutAListAddress) {
    // A local server on a port of its own, answering the discovery datagram.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one; getsockname reads it back for the
    // discovery range below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, (sockaddr*)&address, sizeof(address)), 0);
    socklen_t size = sizeof(address);
    getsockname(fd, (sockaddr*)&address, &size);
    // A receive gives up after 20 ms, so the thread gets to look at stop again. Without this the
    // join at the end could wait for a datagram that does not come.
    timeval wait = {0, 20000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    std::atomic<bool> stop{false};
    // The thread uses the socket and stop by reference, so it must be joined before they go out of
    // scope.
    std::thread local([&] {
        char buffer[64];
        while(!stop) {
            sockaddr_in from = {};
            socklen_t from_size = sizeof(from);
            ssize_t n = recvfrom(fd, buffer, sizeof(buffer), 0, (sockaddr*)&from, &from_size);
            const char reply[] = R"({"name":"Cellar","players_current":1,"players_max":8})";
            // The length is checked first: after a time-out n is -1 and the buffer may still hold
            // an earlier request. The reply is sent without its closing zero byte.
            if(n == 8 && !memcmp(buffer, "HELLOLAN", 8))
                sendto(fd, reply, sizeof(reply) - 1, 0, (sockaddr*)&from, from_size);
        }
    });

    Settings kept = settings;
    settings.serverlist_url[0] = 0;
    // The discovery goes to this machine only, not out to the network.
    snprintf(settings.lan_broadcast, sizeof(settings.lan_broadcast), "127.0.0.1");
    ASSERT_TRUE(ping_init());
    // First and last port are the same, so only the socket above is asked. The port is stored in
    // network byte order and has to be converted.
    ping_set_lan_ports(ntohs(address.sin_port), ntohs(address.sin_port));
    LogCapture log;
    // Opening the browser starts the discovery, so the settings and ports must be in place before.
    hud_change(&hud_serverlist);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while(listed_names().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"Cellar"}));
    EXPECT_NE(log.text().find("No server list address set (serverlist_url in config.ini)"), std::string::npos);
    // The pings are stopped before the port range and the settings they work with are put back.
    ping_stop();
    ping_set_lan_ports(PING_LAN_PORT_FIRST, PING_LAN_PORT_LAST);
    settings = kept;
    // The order matters: stop lets the loop end, join waits for it, and only then is the socket
    // closed, as the thread receives on it until its last turn.
    stop = true;
    local.join();
    close(fd);
}

// A stand-in opener on PATH that records its arguments: no browser starts.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because setenv may make the pointer from getenv invalid. A PATH
        // that was not set is kept as empty.
        kept_path_ = getenv("PATH") ? getenv("PATH") : "";
        // The script writes the number of its arguments and then each on a line of its own, so a
        // link split at a space would show as a count above 1.
        write_file("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + dir_.path() + "/opened\"\n");
        chmod("xdg-open", 0755);
        // The test's folder comes first, so its script is found before an installed one; the
        // system folders stay for the tools the script needs.
        setenv("PATH", (dir_.path() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { setenv("PATH", kept_path_.c_str(), 1); }
    std::string opened() {
        std::string path = dir_.path() + "/opened";
        // The opener runs as a process of its own, so its file is waited for, up to 200 times 10
        // ms.
        for(int i = 0; i < 200 && !std::filesystem::exists(path); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The shell creates the file before printf fills it, so seeing it exist is not enough;
        // this gives the text time to arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return read_file(path);
    }
    ScopedTempDir dir_;
    std::string kept_path_;
};

TEST_F(FakeOpener, WebLinksGoToTheOpenerAsOneArgument) {
    // The link has a space, a semicolon and a command substitution. Passed through a shell it
    // would be split and partly run; the recorded count of 1 and the unchanged text show that it
    // was not.
    ASSERT_TRUE(hud_serverlist_open_link("https://127.0.0.1/a b;touch pwned $(id)"));
    EXPECT_EQ(opened(), "1\nhttps://127.0.0.1/a b;touch pwned $(id)\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/pwned"));
}

TEST_F(FakeOpener, OtherSchemesAreRefused) {
    LogCapture log;
    // One link looks like an option, one lacks the colon after its scheme and one is a game
    // address. Each must be refused before a process is started.
    for(const char* link : {"file:///etc/passwd", "-h", "javascript:alert(1)", "HTTP//x", "oxa://1.2.3.4", ""})
        EXPECT_FALSE(hud_serverlist_open_link(link)) << link;
    // An opener started by mistake would need a moment to leave its file, so the check waits
    // before it looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/opened"));
    EXPECT_NE(log.text().find("Not opening a link that is not a web address: file:///etc/passwd"), std::string::npos);
}

} // namespace
