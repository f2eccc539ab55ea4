// test_combat.cpp -- shooting blocks and players, a server's grenade, and
// the look of tracers, casings and particles, against the loopback server.
// The local player joins by the team and weapon menus and spawns on the flat
// map looking along +x; what it aims at is placed by the server's packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>

#include "session.h"

namespace {

const std::string FLAT = std::string(FIXTURE_MAP_DIR) + "/flat.vxl";

// Pixels of the image whose colour passes the test, within a centred box
// of the given half sizes.
int count_pixels(const Image& image, int half_w, int half_h,
                 const std::function<bool(const unsigned char*)>& test) {
    int n = 0;
    int cx = (int)image.width / 2, cy = (int)image.height / 2;
    for(int y = std::max(0, cy - half_h); y < std::min((int)image.height, cy + half_h); y++)
        for(int x = std::max(0, cx - half_w); x < std::min((int)image.width, cx + half_w); x++)
            n += test(image.at((unsigned)x, (unsigned)y));
    return n;
}

// Pixels in the box [x0, x1) x [y0, y1) (y from the top) that pass the test.
int count_box(const Image& image, int x0, int y0, int x1, int y1,
              const std::function<bool(const unsigned char*)>& test) {
    int n = 0;
    for(int y = std::max(0, y0); y < std::min((int)image.height, y1); y++)
        for(int x = std::max(0, x0); x < std::min((int)image.width, x1); x++)
            n += test(image.at((unsigned)x, (unsigned)y));
    return n;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool reddish(const unsigned char* p) {
    return p[0] > 60 && p[1] < 40 && p[2] < 40;
}

// Just beside the crosshair, on the block it points at.
const unsigned char* aim_point(const Image& image) {
    return image.at(image.width / 2 + 12, image.height / 2 - 12);
}

// The script's start: connect, map, state; the join request the menus send;
// then the scene and the local player's spawn (wire coordinates, on the floor
// whose top is at depth 32).
// The spawn is a block's centre, so the view ray runs through the middle of
// the blocks it meets.
std::string script_start(const std::string& scene, int weapon, int x = 256) {
    return "accept 3\nmap " + FLAT + " 4096 msb\nstate 0\nwait 9 30\n" + scene + "send 12 u8:0 u8:" +
           std::to_string(weapon) + " u8:0 f32:" + std::to_string(x) + ".5 f32:256.5 f32:20 text:Shooter\n";
}

// A wall in the colour (red, green, blue) of player 0's blocks from wire
// (x0, y0) to (x1, y1), depths 24..31 (eight blocks standing on the floor).
std::string wall(int x0, int y0, int x1, int y1, int red, int green, int blue) {
    std::string s = "send 8 u8:0 u8:" + std::to_string(blue) + " u8:" + std::to_string(green) + " u8:" +
                    std::to_string(red) + "\n";
    for(int z = 24; z <= 31; z++)
        s += "send 14 u8:0 i32:" + std::to_string(x0) + " i32:" + std::to_string(y0) + " i32:" + std::to_string(z) +
             " i32:" + std::to_string(x1) + " i32:" + std::to_string(y1) + " i32:" + std::to_string(z) + "\n";
    return s;
}

class Combat : public LoopbackSession {
protected:
    void TearDown() override {
        if(window_)
            harness_xdotool({"mouseup", "1"});
        LoopbackSession::TearDown();
    }
    // Starts server and client, answers the team and weapon menus and waits
    // until the local player has spawned, the world is meshed and the player
    // stands on the floor; then lets a script waiting at "await spawned" go
    // on. quiet gets the settled view.
    void join(const std::string& script, Image* quiet = nullptr, std::string* quiet_name = nullptr) {
        ASSERT_TRUE(play(script));
        ASSERT_TRUE(harness_wait_log(dir_, "map data was", 40.0)) << harness_log(dir_);
        // The keys go to the team menu once it is drawn: its red choices
        // above the counters.
        ASSERT_TRUE(harness_window_shows(
            window_,
            [](const Image& i) {
                int red = 0;
                for(unsigned y = 468; y < 494 && y < i.height; y++)
                    for(unsigned x = 80; x < 720 && x < i.width; x++) {
                        const unsigned char* p = i.at(x, y);
                        red += p[0] > 180 && p[1] < 60 && p[2] < 60;
                    }
                return red > 80;
            },
            20.0));
        ASSERT_TRUE(harness_key(window_, "1 1")); // Blue team, then the weapon
        ASSERT_TRUE(harness_wait_log(dir_, "Shooter joined the Blue team", 40.0)) << harness_log(dir_);
        ASSERT_TRUE(harness_wait_log(dir_, "Map meshed", 60.0)) << harness_log(dir_);
        Image settled;
        ASSERT_TRUE(harness_screenshot_settled(dir_, window_, quiet ? quiet : &settled, 20.0, quiet_name));
        go("spawned");
    }
    // Holds the left button for the given time.
    void fire(double seconds) {
        harness_xdotool({"windowfocus", "--sync", std::to_string(window_)});
        harness_xdotool({"mousedown", "1"});
        pause_for(seconds);
        harness_xdotool({"mouseup", "1"});
    }
    // Holds the left button until the server has received what done looks
    // for (frames that see the press or release late cannot shorten the
    // burst), at most for timeout seconds.
    bool fire_until(const std::function<bool()>& done, double timeout) {
        harness_xdotool({"windowfocus", "--sync", std::to_string(window_)});
        harness_xdotool({"mousedown", "1"});
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        bool seen = false;
        while(!(seen = done()) && std::chrono::steady_clock::now() < until)
            pause_for(0.02);
        harness_xdotool({"mouseup", "1"});
        return seen;
    }
};

TEST_F(Combat, TwoRifleHitsDestroyTheBlockAndItGoesWhenTheServerAgrees) {
    // A red wall five wide, four blocks ahead; the crosshair is on its middle
    // column. The server echoes the client's destroy report.
    std::string script =
        script_start(wall(260, 254, 260, 258, 200, 0, 0), 0) + "wait 13 40\necho\nsleep 12\n";
    join(script);
    Image before, after;
    ASSERT_TRUE(screenshot(&before));
    const unsigned char* c = aim_point(before);
    ASSERT_TRUE(reddish(c)) << (int)c[0] << "," << (int)c[1] << "," << (int)c[2];

    // Shots at 0 and 0.5 s; the second hit reports the destroy.
    EXPECT_TRUE(fire_until([&] { return !server_packets(server_, 13).empty(); }, 10.0)) << server_log(server_);
    ASSERT_TRUE(wait_server_log(server_, "step echo", 10.0)) << server_log(server_);
    std::vector<ServerPacket> changes = server_packets(server_, 13);
    ASSERT_FALSE(changes.empty());
    const std::vector<uint8_t>& p = changes[0].payload;
    ASSERT_EQ(p.size(), 14u);
    EXPECT_EQ(p[0], 0); // local player
    EXPECT_EQ(p[1], 1); // destroy
    int32_t x, y, z;
    memcpy(&x, &p[2], 4);
    memcpy(&y, &p[6], 4);
    memcpy(&z, &p[10], 4);
    EXPECT_EQ(x, 260);
    EXPECT_EQ(y, 256);
    EXPECT_GE(z, 24);
    EXPECT_LE(z, 31);
    // Two shots went: two views and the trigger's fire input.
    EXPECT_GE(server_packets(server_, 1).size(), 2u);
    EXPECT_FALSE(server_packets(server_, 4).empty());

    // The echo removes the block once the chunk is meshed again: the sky
    // shows through the hole around the crosshair. The recoil has lifted
    // the view by a varying amount, so the hole is looked for in a box.
    auto sky_in_hole = [](const Image& i) {
        return count_pixels(i, 60, 60, [](const unsigned char* p) { return p[2] > 200 && p[1] > 180 && p[0] < 180; });
    };
    EXPECT_EQ(sky_in_hole(before), 0);
    std::string name;
    EXPECT_TRUE(harness_screenshot_when(
        dir_, window_, &after, [&](const Image& i) { return sky_in_hole(i) > 1000; }, 15.0, &name))
        << name << " " << sky_in_hole(after);
    close_client();
}

// Waits until the server holds at least count packets of the id that pass the test.
bool server_counts(const Server& server, int id, size_t count, double timeout,
                   const std::function<bool(const ServerPacket&)>& test) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while(true) {
        size_t n = 0;
        for(const ServerPacket& p : server_packets(server, id))
            n += test(p);
        if(n >= count)
            return true;
        if(std::chrono::steady_clock::now() >= until)
            return false;
        pause_for(0.05);
    }
}

// With the shipped config.ini: clicks whose press and release arrive in one
// batch of events (xdotool's click) each fire, build; and a mouse move of
// 200 pixels turns the view by about 0.16 radians.
TEST_F(Combat, QuickClicksActAndTheMouseTurnsTheView) {
    std::string script = script_start(wall(260, 254, 260, 258, 200, 0, 0), 0) + "sleep 60\n";
    join(script);
    std::string id = std::to_string(window_);
    auto trigger = [](const ServerPacket& p) { return p.payload.size() == 2 && (p.payload[1] & 1); };
    ASSERT_TRUE(harness_xdotool({"windowfocus", "--sync", id}));
    ASSERT_TRUE(harness_xdotool({"click", "1"}));
    ASSERT_TRUE(server_counts(server_, 4, 1, 10.0, trigger)) << server_log(server_);
    pause_for(0.7); // past the rifle's half second between shots
    ASSERT_TRUE(harness_xdotool({"click", "1"}));
    ASSERT_TRUE(server_counts(server_, 4, 2, 10.0, trigger)) << server_log(server_);

    // The block: one quick click on the wall's face builds one block.
    size_t tools = server_packets(server_, 7).size();
    ASSERT_TRUE(harness_key(window_, "2"));
    ASSERT_TRUE(server_counts(server_, 7, tools + 1, 10.0, [](const ServerPacket&) { return true; }));
    pause_for(0.8); // the tool switch's lockout
    ASSERT_TRUE(harness_xdotool({"click", "1"}));
    auto build = [](const ServerPacket& p) { return p.payload.size() == 14 && p.payload[1] == 0; };
    ASSERT_TRUE(server_counts(server_, 13, 1, 10.0, build)) << server_log(server_);

    // Mouse look: the orientation sent turns away from +x.
    auto turned = [](const ServerPacket& p) {
        float o[3];
        if(p.payload.size() != 12)
            return false;
        memcpy(o, p.payload.data(), 12);
        float horizontal = std::sqrt(o[0] * o[0] + o[1] * o[1]);
        return horizontal > 0.5f && std::fabs(std::atan2(o[1], o[0])) > 0.1f;
    };
    ASSERT_FALSE(server_counts(server_, 1, 1, 0.0, turned));
    ASSERT_TRUE(harness_xdotool({"mousemove_relative", "--", "200", "0"}));
    EXPECT_TRUE(server_counts(server_, 1, 1, 10.0, turned)) << server_log(server_);
    close_client();
}

// The view direction of an orientation packet (wire axes).
bool view_of(const ServerPacket& p, float out[3]) {
    if(p.payload.size() != 12)
        return false;
    memcpy(out, p.payload.data(), 12);
    return true;
}

// Radians between two unit directions.
float angle_between(const float a[3], const float b[3]) {
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return std::acos(std::fmin(1.0f, std::fmax(-1.0f, dot)));
}

// Waits until no orientation has come for 0.3 s, at most 10 s; returns
// how many have come by then.
size_t settled_views(const Server& server) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t seen = server_packets(server, 1).size();
    auto quiet_since = std::chrono::steady_clock::now();
    while(std::chrono::steady_clock::now() < until &&
          std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds(300)) {
        pause_for(0.02);
        size_t count = server_packets(server, 1).size();
        if(count != seen) {
            seen = count;
            quiet_since = std::chrono::steady_clock::now();
        }
    }
    return seen;
}

// Whenever the in-game screen takes the pointer (joining, Escape then N),
// and after the chat or a respawn, the first move turns the view by what
// the mouse moved: 40 pixels are 0.032 radians with the shipped
// sensitivity, never the way to wherever the pointer was before.
TEST_F(Combat, FirstMouseMoveAfterTakingThePointerTurnsByWhatItMoved) {
    std::string spawn = script_start("", 0);
    spawn = spawn.substr(spawn.find("send 12"));
    join(script_start("", 0) + "await spawned 60\nawait respawn 60\nsend 16 u8:0 u8:0 u8:0 u8:1\nsleep 1\n" +
         spawn + "sleep 60\n");
    ASSERT_TRUE(harness_xdotool({"windowfocus", "--sync", std::to_string(window_)}));
    // Moves the mouse by dx pixels; the largest turn of any orientation sent
    // since from the last one before, once the view has settled; -1 when
    // none came.
    auto turn_of = [&](int dx) -> float {
        std::vector<ServerPacket> before = server_packets(server_, 1);
        float from[3];
        if(before.empty() || !view_of(before.back(), from))
            return -2.0f;
        EXPECT_TRUE(harness_xdotool({"mousemove_relative", "--", std::to_string(dx), "0"}));
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while(server_packets(server_, 1).size() == before.size() && std::chrono::steady_clock::now() < until)
            pause_for(0.02);
        size_t count = settled_views(server_);
        std::vector<ServerPacket> after = server_packets(server_, 1);
        float largest = -1.0f;
        for(size_t i = before.size(); i < count && i < after.size(); i++) {
            float v[3];
            if(view_of(after[i], v))
                largest = std::fmax(largest, angle_between(from, v));
        }
        return largest;
    };
    auto expect_small_turn = [&](const char* when) {
        float turn = turn_of(40);
        EXPECT_GT(turn, 0.0f) << when << ": the view did not turn";
        EXPECT_LT(turn, 0.08f) << when;
    };

    settled_views(server_);
    expect_small_turn("after spawning");
    EXPECT_GT(turn_of(300), 0.15f); // the pointer goes far from where it was taken
    ASSERT_TRUE(harness_key(window_, "Escape"));
    ASSERT_TRUE(harness_key(window_, "n"));
    settled_views(server_);
    expect_small_turn("after Escape then N");

    ASSERT_TRUE(harness_key(window_, "t"));
    ASSERT_TRUE(harness_key(window_, "h i Escape"));
    settled_views(server_);
    expect_small_turn("after closing the chat");

    go("respawn");
    ASSERT_TRUE(wait_server_log(server_, "step sleep 60", 20.0)) << server_log(server_);
    settled_views(server_); // the spawn turns the view to the team's side
    expect_small_turn("after a respawn");
    close_client();
}

// The weapon menu names each weapon under its turning model, above the key
// that picks it; chat lines follow the chat text size of config.ini.
TEST_F(Combat, WeaponMenuNamesTheWeaponsAndChatHasItsTextSize) {
    std::string config = file_text(dir_ + "/config.ini");
    size_t at = config.find("chat_text_size                 = 8");
    ASSERT_NE(at, std::string::npos);
    config.replace(at, 34, "chat_text_size                 = 16");
    std::ofstream(dir_ + "/config.ini", std::ios::binary) << config;

    ASSERT_TRUE(play(script_start("", 0) + "sleep 60\n"));
    ASSERT_TRUE(harness_wait_log(dir_, "map data was", 40.0)) << harness_log(dir_);
    auto light = [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    auto red_text = [](const unsigned char* p) { return p[0] > 150 && p[1] < 60 && p[2] < 60; };
    // Under each model (x from the projection of the menu's 3-D layer), the
    // name in white from 132 to 150 above the bottom, "Press k to select" in
    // red below it.
    auto names_shown = [&](const Image& i) {
        if(i.width != 800 || i.height != 600)
            return false;
        for(int k = 0; k < 3; k++) {
            int x = (int)std::lround(400.0 * (1.0 + (-1.5 + 1.5 * k) / 3.25 / (std::tan(35.0 * M_PI / 180.0) * 800.0 / 600.0)));
            if(count_box(i, x - 40, 448, x + 40, 469, light) < 15 || count_box(i, x - 80, 470, x + 80, 494, red_text) < 40)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(harness_window_shows(window_, [&](const Image& i) {
        return i.width == 800 && count_box(i, 80, 468, 720, 494, red_text) > 80;
    }, 20.0));
    ASSERT_TRUE(harness_key(window_, "1")); // the team; the weapon menu follows
    Image menu;
    std::string name;
    EXPECT_TRUE(harness_screenshot_when(dir_, window_, &menu, names_shown, 20.0, &name)) << name;
    if(!name.empty())
        std::filesystem::copy_file(name, dir_ + "/weapon-menu.png",
                                   std::filesystem::copy_options::overwrite_existing);
    // Nothing of the names above the models' feet on the left and right.
    EXPECT_EQ(count_box(menu, 0, 448, 100, 469, light), 0);

    ASSERT_TRUE(harness_key(window_, "1"));
    ASSERT_TRUE(harness_wait_log(dir_, "Shooter joined the Blue team", 40.0)) << harness_log(dir_);
    // The newest chat line, 16 high, at the top of six rows of 25: from 268
    // to 284 above the bottom (8 high, the whole block stays below 212).
    auto chat_large = [&](const Image& i) {
        return count_box(i, 8, 314, 300, 334, red_text) > 60 && count_box(i, 8, 290, 300, 310, red_text) < 10;
    };
    Image chat;
    EXPECT_TRUE(harness_screenshot_when(dir_, window_, &chat, chat_large, 20.0, &name)) << name;
    close_client();
}

TEST_F(Combat, RifleHitOnAPlayerReportsTheHead) {
    // Player 1 of the other team stands on the floor six blocks ahead, on the
    // crosshair; at the same height the view ray meets his head.
    std::string scene = "send 12 u8:1 u8:0 u8:1 f32:262.5 f32:256.5 f32:20 text:Target\n";
    join(script_start(scene, 0) + "wait 5 40\nsleep 3\n");
    fire(0.3);
    ASSERT_TRUE(wait_server_log(server_, "step sleep 3", 10.0)) << server_log(server_);
    std::vector<ServerPacket> hits = server_packets(server_, 5);
    ASSERT_FALSE(hits.empty()) << server_log(server_);
    EXPECT_EQ(hits[0].payload, (std::vector<uint8_t>{1, 1}));
    close_client();
}

TEST_F(Combat, GrenadeFromTheServerExplodesInGreySmoke) {
    // Dropped by player 1 onto the floor six blocks ahead, 3 s fuse.
    std::string script = script_start("", 0) +
                         "await spawned 60\nsend 6 u8:1 f32:3 f32:262.5 f32:256.5 f32:29 f32:0 f32:0 f32:0\nsleep 12\n";
    join(script);
    auto grey = [](const unsigned char* p) {
        return std::abs(p[0] - 80) < 24 && std::abs(p[1] - 80) < 24 && std::abs(p[2] - 80) < 24;
    };
    ASSERT_TRUE(wait_server_log(server_, "step sleep 12", 10.0));
    Image flying, smoke;
    std::string flying_name;
    // Taken at once: the smoke comes 3 s after the client has the grenade,
    // however late that is.
    ASSERT_TRUE(screenshot(&flying, &flying_name));
    int before = count_pixels(flying, 300, 250, grey);
    std::string name;
    harness_screenshot_when(
        dir_, window_, &smoke, [&](const Image& i) { return count_pixels(i, 300, 250, grey) > before + 200; }, 15.0,
        &name);
    int after = count_pixels(smoke, 300, 250, grey);
    EXPECT_GT(after, before + 200) << flying_name << " " << name << " before " << before << " after " << after;
    close_client();
}

TEST_F(Combat, TracersCasingsAndChipsOfAnotherPlayersFire) {
    // Watched from 34 blocks away: player 1 with the SMG stands left of the
    // view and sprays along wire +y at a blue wall right of it.
    std::string scene = wall(266, 272, 274, 272, 40, 40, 230) +
                        "send 12 u8:1 u8:1 u8:1 f32:270 f32:240 f32:20 text:Gunner\n";
    auto f32 = [](float f) {
        unsigned char b[4];
        memcpy(b, &f, 4);
        char out[9];
        snprintf(out, sizeof(out), "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
        return std::string(out);
    };
    // Player states in the version-3 form: record 0 (the local player) is
    // ignored, record 1 turns the gunner towards the wall.
    std::string states = "send 2 hex:" + std::string(48, '0') + f32(270.0f) + f32(240.0f) + f32(28.75f) +
                         f32(0.0f) + f32(1.0f) + f32(0.0f) + "\n";
    std::string script = script_start(scene, 0, 236) + "await spawned 60\n" + states + "send 4 u8:1 u8:1\nsleep 1\n" +
                         states + "sleep 12\n";
    Image quiet, shooting, after;
    std::string names[3];
    join(script, &quiet, &names[0]);
    ASSERT_TRUE(wait_server_log(server_, "step sleep 1", 15.0));
    // Between the gunner (left) and the wall (right) along the horizon.
    const int left = 180, right = 660, top = 270, bottom = 345;
    auto changed = [&](const Image& a, const Image& b, int x0, int x1, int y0, int y1) {
        int n = 0;
        for(int y = y0; y < y1; y++)
            for(int x = x0; x < x1; x++) {
                const unsigned char* p = a.at((unsigned)x, (unsigned)y);
                const unsigned char* q = b.at((unsigned)x, (unsigned)y);
                n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60;
            }
        return n;
    };
    auto blue = [](const unsigned char* p) { return p[2] > 150 && p[0] < 110 && p[1] < 130; };
    auto new_blue_bits = [&](const Image& i) {
        int n = 0;
        for(int y = 300; y < bottom; y++)
            for(int x = 480; x < 620; x++)
                n += blue(i.at((unsigned)x, (unsigned)y)) && !blue(quiet.at((unsigned)x, (unsigned)y));
        return n;
    };
    // The burst as the client draws it, however late it takes the packets:
    // tracers first, then the chips at the wall's foot.
    harness_screenshot_when(
        dir_, window_, &shooting,
        [&](const Image& i) { return changed(quiet, i, left, right, top, bottom) > 10; }, 15.0, &names[1]);
    ASSERT_EQ(shooting.width, 800u);
    harness_screenshot_when(
        dir_, window_, &after,
        [&](const Image& i) { return changed(quiet, i, left, right, top, bottom) > 10 && new_blue_bits(i) > 0; },
        15.0, &names[2]);
    ASSERT_EQ(after.width, 800u);
    std::string shown = names[0] + " " + names[1] + " " + names[2];
    // Tracers in flight, casings at his feet, chips at the wall.
    EXPECT_GT(changed(quiet, shooting, left, right, top, bottom), 10) << shown;
    EXPECT_GT(changed(quiet, after, left, right, top, bottom), 10) << shown;
    // Nothing else in the world changed (the chat lines in the lower left
    // do, the minimap in the upper right shows the tracers too, and the held
    // gun in the lower right follows the view height, which a long frame
    // moves by a hair).
    EXPECT_LT(changed(quiet, after, 0, 640, 0, top) + changed(quiet, after, 640, 800, 160, top) +
                  changed(quiet, after, 330, 470, bottom, 480),
              20)
        << shown;
    // The bullets chip the wall: blue bits lie on the ground at its foot.
    EXPECT_GT(new_blue_bits(after), 0) << shown;
    close_client();
}

TEST_F(Combat, LocalSmgFireChipsTheWallItHits) {
    // A red wall six blocks ahead; the SMG fires ten rounds a second while
    // the button is held.
    join(script_start(wall(262, 252, 262, 260, 200, 0, 0), 1) + "sleep 30\n");
    Image quiet, firing;
    std::string names[2];
    ASSERT_TRUE(screenshot(&quiet, &names[0]));
    // Chips in the wall's colour tumble down in front of it: unshaded, they
    // are brighter than any face of the wall (at most about 150 red). The
    // box leaves out the red chat lines on the left.
    auto chip_pixel = [](const unsigned char* p) { return p[0] > 180 && p[1] < 40 && p[2] < 40; };
    auto chips = [&](const Image& i) {
        int n = 0;
        for(unsigned y = 100; y < 500 && y < i.height; y++)
            for(unsigned x = 330; x < 650 && x < i.width; x++)
                n += chip_pixel(i.at(x, y));
        return n;
    };
    // Every round reports the view it left along: held until five have
    // come, and the picture taken while the chips fly.
    EXPECT_TRUE(fire_until(
        [&] {
            if(server_packets(server_, 1).size() < 5)
                return false;
            harness_screenshot_when(
                dir_, window_, &firing, [&](const Image& i) { return chips(i) > 50; }, 10.0,
                &names[1]);
            return true;
        },
        10.0));
    ASSERT_EQ(firing.width, 800u);
    EXPECT_GE(server_packets(server_, 1).size(), 5u) << server_log(server_);
    EXPECT_FALSE(server_packets(server_, 4).empty());
    EXPECT_EQ(chips(quiet), 0) << names[0];
    EXPECT_GT(chips(firing), 50) << names[1];
    close_client();
}

} // namespace
