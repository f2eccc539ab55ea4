// The settings and controls screens of the running client, reached from the
// server browser by their tab labels and driven by mouse and keyboard only.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "session.h"

namespace {

// The client runs at 800 x 600: the menu column starts at x = 100, and
// lengths are the reference units themselves.
constexpr int COLUMN = 100;

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One "key = value" line as the client writes it: "=" in the 32nd column.
std::string ini_line(const std::string& key, const std::string& value) {
    return key + std::string(31 - key.size(), ' ') + "= " + value + "\r\n";
}

int count_in(const Image& image, int left, int top, int right, int bottom,
             const std::function<bool(const unsigned char*)>& rule) {
    int n = 0;
    for(int y = top; y < bottom; y++)
        for(int x = left; x < right; x++)
            n += rule(image.at((unsigned)x, (unsigned)y)) ? 1 : 0;
    return n;
}

bool yellow(const unsigned char* p) {
    return p[0] > 200 && p[1] > 200 && p[2] < 90;
}
bool red(const unsigned char* p) {
    return p[0] > 200 && p[1] < 80 && p[2] < 80;
}
bool white(const unsigned char* p) {
    return p[0] > 220 && p[1] > 220 && p[2] > 220;
}
bool green(const unsigned char* p) {
    return p[1] > 150 && p[0] < 150 && p[2] < 150;
}

class Menus : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        if(IsSkipped())
            return;
        client_ = harness_start(dir_, {});
        window_ = harness_find_window(client_, 20.0);
        ASSERT_NE(window_, 0u) << harness_stderr(dir_);
        // The server browser is drawn: its title in yellow.
        ASSERT_TRUE(window_shows([](const Image& image) {
            return count_in(image, COLUMN, 65, COLUMN + 150, 101, yellow) > 150;
        }));
    }

    // Waits until the window shows what passes the rule, read from the
    // display (the screenshot key could be taken as a binding); at most 20 s.
    bool window_shows(const std::function<bool(const Image&)>& rule) {
        return harness_window_shows(
            window_, [&](const Image& image) { return image.width == 800 && image.height == 600 && rule(image); },
            20.0);
    }

    // Left click at a window point (y from the top). Clicks are taken in
    // order, each where it was made; keys are not queued behind them, so
    // a key meant for what a click opens waits until that is drawn.
    void click(int x, int y) {
        std::string id = std::to_string(window_);
        ASSERT_TRUE(harness_xdotool({"windowfocus", "--sync", id}));
        ASSERT_TRUE(harness_xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)}));
        ASSERT_TRUE(harness_xdotool({"click", "1"}));
    }
    // Presses the screenshot key and loads the file the client names.
    Image screenshot(const std::string& copy_name) {
        const std::string marker = "Saved screenshot as ";
        int before = count_of_log(marker);
        EXPECT_TRUE(harness_key(window_, "F5"));
        Image image;
        for(int i = 0; i < 400 && count_of_log(marker) == before; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string log = harness_log(dir_);
        size_t at = log.rfind(marker);
        if(count_of_log(marker) == before || at == std::string::npos) {
            ADD_FAILURE() << "no screenshot\n" << log;
            return image;
        }
        std::string name = log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
        EXPECT_TRUE(harness_load_png(dir_ + "/" + name, &image)) << name;
        // A copy under a fixed name, to be looked at after the run.
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::ofstream out(dir_ + "/" + copy_name, std::ios::binary);
        out << in.rdbuf();
        return image;
    }
    int count_of_log(const std::string& text) {
        std::string log = harness_log(dir_);
        int n = 0;
        for(size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            n++;
        return n;
    }
    // Waits until config.ini holds the text.
    bool config_holds(const std::string& text) {
        for(int i = 0; i < 200; i++) {
            if(file_text(dir_ + "/config.ini").find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The menu look: yellow title at the column's left, dark panel, lit
    // background beside it.
    void expect_menu_look(const Image& image) {
        ASSERT_EQ(image.width, 800u);
        ASSERT_EQ(image.height, 600u);
        EXPECT_GT(count_in(image, COLUMN, 65, COLUMN + 150, 101, yellow), 150);
        const unsigned char* panel = image.at(400, 585); // below every row
        const unsigned char* beside = image.at(40, 300);
        EXPECT_LT(panel[0] + panel[1] + panel[2], beside[0] + beside[1] + beside[2]);
        EXPECT_GT(beside[0] + beside[1] + beside[2], 30); // the background is drawn
    }

    unsigned long window_ = 0;
};

TEST_F(Menus, SettingsAreEditedAppliedAndSaved) {
    click(COLUMN + 250, 87); // "Settings" on the server browser
    // "Show fps" (right column, row 6): its check box.
    click(COLUMN + 314 + 220, 600 - (450 - 40 * 6));
    // "Volume" (right column, row 1): the decrease arrow.
    click(COLUMN + 314 + 170, 600 - (450 - 40 * 1));
    // "Mouse sensitivity" (left column, row 1): type a value over "0.00",
    // once the value shows in red, being edited.
    click(COLUMN + 220, 600 - (450 - 40 * 1));
    ASSERT_TRUE(window_shows([](const Image& image) {
        return count_in(image, COLUMN + 180, 178, COLUMN + 260, 202, red) > 20;
    }));
    ASSERT_TRUE(harness_key(window_, "BackSpace BackSpace BackSpace BackSpace 1 period 5"));

    Image editing = screenshot("settings-editing.png");
    expect_menu_look(editing);
    // The value of row 1 is centred on x = 320, its text from 180 to 200.
    EXPECT_GT(count_in(editing, COLUMN + 180, 178, COLUMN + 260, 202, red), 20); // typed 1.5
    EXPECT_GT(count_in(editing, COLUMN + 314 + 205, 600 - (450 - 40 * 6) - 15,
                       COLUMN + 314 + 235, 600 - (450 - 40 * 6) + 15, green),
              10); // "Show fps" ticked
    EXPECT_GT(count_in(editing, COLUMN + 124, 530, COLUMN + 224, 562, yellow), 100); // "Apply"
    // Nothing is saved before "Apply".
    EXPECT_NE(file_text(dir_ + "/config.ini").find(ini_line("show_fps", "0")), std::string::npos);

    click(COLUMN + 300, 560);      // anywhere: commits the typed value
    click(COLUMN + 174, 600 - 55); // "Apply"
    EXPECT_TRUE(config_holds(ini_line("show_fps", "1"))) << file_text(dir_ + "/config.ini");
    std::string saved = file_text(dir_ + "/config.ini");
    EXPECT_NE(saved.find(ini_line("vol", "9")), std::string::npos) << saved;
    EXPECT_NE(saved.find(ini_line("mouse_sensitivity", "1.500000")), std::string::npos) << saved;
    EXPECT_NE(saved.find(ini_line("name", "DEV_CLIENT")), std::string::npos) << saved;

    Image applied = screenshot("settings-applied.png");
    expect_menu_look(applied);
    EXPECT_EQ(count_in(applied, COLUMN + 180, 178, COLUMN + 260, 202, red), 0);
    EXPECT_GT(count_in(applied, COLUMN + 180, 178, COLUMN + 260, 202, white), 20); // "1.5"

    // Resting over the label "Game width" shows its help in a white box
    // beside the cursor.
    std::string id = std::to_string(window_);
    ASSERT_TRUE(harness_xdotool({"mousemove", "--window", id, "130", "230"}));
    auto help_box = [](const Image& image) { return count_in(image, 140, 228, 230, 248, white) > 500; };
    EXPECT_TRUE(window_shows(help_box));
    Image help = screenshot("settings-help.png");
    EXPECT_GT(count_in(help, 140, 228, 230, 248, white), 500);
}

// The view settings on the screen: a typed value replaces the one shown
// and Enter takes it; edits stay while another tab is shown, "Apply" saves
// them, "Cancel" drops them.
TEST_F(Menus, ViewSettingsAreTypedKeptAcrossTabsAndCancelled) {
    auto row_y = [](int r) { return 600 - (450 - 40 * r); };
    auto orange = [](const unsigned char* p) { return p[0] > 200 && p[1] > 110 && p[1] < 190 && p[2] < 90; };
    click(COLUMN + 250, 87); // "Settings"
    // "Render distance" (right column, row 8): type over "128".
    click(COLUMN + 314 + 220, row_y(8));
    ASSERT_TRUE(window_shows([&](const Image& image) {
        return count_in(image, COLUMN + 314 + 190, row_y(8) - 12, COLUMN + 314 + 250, row_y(8) + 12, red) > 20;
    }));
    ASSERT_TRUE(harness_key(window_, "2 0 0 Return"));
    // "Field of view" (left column, row 9): one step up from 70.
    click(COLUMN + 270, row_y(9));
    ASSERT_TRUE(window_shows([&](const Image& image) {
        return count_in(image, COLUMN + 237, 528, COLUMN + 357, 546, orange) > 40; // "Not applied yet"
    }));
    // To the controls and back: the edits are still there.
    click(COLUMN + 210, 87); // "Controls"
    ASSERT_TRUE(window_shows([](const Image& image) {
        return count_in(image, COLUMN, 65, COLUMN + 150, 101, yellow) > 100 &&
               count_in(image, COLUMN, 135, COLUMN + 100, 160, white) > 40; // the first binding's label
    }));
    click(COLUMN + 340, 87); // "Settings"
    ASSERT_TRUE(window_shows([&](const Image& image) {
        return count_in(image, COLUMN + 237, 528, COLUMN + 357, 546, orange) > 40;
    }));
    Image shown = screenshot("settings-view.png");
    expect_menu_look(shown);
    EXPECT_NE(file_text(dir_ + "/config.ini").find(ini_line("render_distance", "128")), std::string::npos);

    click(COLUMN + 174, 600 - 55); // "Apply"
    EXPECT_TRUE(config_holds(ini_line("render_distance", "200"))) << file_text(dir_ + "/config.ini");
    EXPECT_TRUE(config_holds(ini_line("fov", "75")));
    ASSERT_TRUE(window_shows([&](const Image& image) {
        return count_in(image, COLUMN + 237, 528, COLUMN + 357, 546, orange) == 0;
    }));

    // "Chat text size" (right column, row 9) up one, then "Cancel": nothing
    // of it is applied, not even by the next "Apply".
    click(COLUMN + 314 + 270, row_y(9));
    ASSERT_TRUE(window_shows([&](const Image& image) {
        return count_in(image, COLUMN + 237, 528, COLUMN + 357, 546, orange) > 40;
    }));
    click(COLUMN + 420, 600 - 55); // "Cancel"
    ASSERT_TRUE(window_shows([&](const Image& image) {
        return count_in(image, COLUMN + 237, 528, COLUMN + 357, 546, orange) == 0;
    }));
    // The file goes, so that the next save shows when it is written.
    std::filesystem::remove(dir_ + "/config.ini");
    click(COLUMN + 174, 600 - 55); // "Apply"
    EXPECT_TRUE(config_holds(ini_line("render_distance", "200")));
    std::string saved = file_text(dir_ + "/config.ini");
    EXPECT_NE(saved.find(ini_line("chat_text_size", "8")), std::string::npos) << saved;

    // Help of a drawing switch in plain words: "Point models" (right
    // column, row 4), its box inside the window.
    std::string id = std::to_string(window_);
    ASSERT_TRUE(harness_xdotool({"mousemove", "--window", id, std::to_string(COLUMN + 314 + 30),
                                 std::to_string(row_y(4) - 4)}));
    EXPECT_TRUE(window_shows([&](const Image& image) {
        return count_in(image, COLUMN + 314 + 35, row_y(4) - 8, COLUMN + 314 + 300, row_y(4) + 14, white) > 1500;
    }));
    Image help = screenshot("settings-help-plain.png");
    // The box ends before the window's edge: dark background in the last columns.
    EXPECT_EQ(count_in(help, 796, row_y(4) - 8, 800, row_y(4) + 14, white), 0);
}

TEST_F(Menus, FailedSaveIsShownOnTheSettingsScreen) {
    // A folder in the file's place: the save cannot replace it.
    std::filesystem::remove(dir_ + "/config.ini");
    std::filesystem::create_directory(dir_ + "/config.ini");
    click(COLUMN + 250, 87);       // "Settings"
    click(COLUMN + 174, 600 - 55); // "Apply"
    EXPECT_TRUE(harness_wait_log(dir_, "Could not save config.ini", 10.0)) << harness_log(dir_);
    Image failed = screenshot("settings-save-failed.png");
    expect_menu_look(failed);
    // The reason in red along the bottom, under "Apply".
    EXPECT_GT(count_in(failed, 150, 568, 650, 590, red), 100);
    EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/config.ini"));
}

TEST_F(Menus, ControlsRebindJumpAndSaveIt) {
    click(COLUMN + 340, 87); // "Controls" on the server browser
    // "Jump" is the fifth labelled binding: first column, row 4.
    const int box_x = COLUMN + 150, box_y = 600 - (434 - 40 * 4 + 16);
    click(box_x, box_y);

    // The selected box turns red. The screenshot key would be taken as the
    // new key, so the picture comes from the display.
    Image selected;
    for(int i = 0; i < 100; i++) {
        ASSERT_TRUE(harness_window_image(window_, &selected));
        if(count_in(selected, box_x - 30, box_y - 12, box_x + 30, box_y + 12, red) > 5)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    expect_menu_look(selected);
    EXPECT_GT(count_in(selected, box_x - 30, box_y - 12, box_x + 30, box_y + 12, red), 5);
    // The screenshot key is any key too: jump takes F5, which has no
    // printable name, and the picture shows the binding done.
    Image taken = screenshot("controls-selected.png");
    EXPECT_EQ(count_in(taken, box_x - 30, box_y - 12, box_x + 30, box_y + 12, red), 0);
    EXPECT_TRUE(config_holds(ini_line("jump", "294"))) << file_text(dir_ + "/config.ini");

    click(box_x, box_y);
    ASSERT_TRUE(window_shows([&](const Image& image) {
        return count_in(image, box_x - 30, box_y - 12, box_x + 30, box_y + 12, red) > 5;
    }));
    ASSERT_TRUE(harness_key(window_, "j"));
    EXPECT_TRUE(config_holds(ini_line("jump", "74"))) << file_text(dir_ + "/config.ini");
    std::string saved = file_text(dir_ + "/config.ini");
    EXPECT_NE(saved.find(ini_line("screenshot", "294")), std::string::npos) << saved;
    EXPECT_NE(saved.find(ini_line("move_forward", "87")), std::string::npos) << saved;

    Image rebound = screenshot("controls-rebound.png"); // F5 is the screenshot key again
    expect_menu_look(rebound);
    EXPECT_EQ(count_in(rebound, box_x - 30, box_y - 12, box_x + 30, box_y + 12, red), 0);
    EXPECT_GT(count_in(rebound, box_x - 10, box_y - 12, box_x + 10, box_y + 12, white), 5);

    // The rebinding holds for the next start.
    harness_close_window(window_);
    ASSERT_TRUE(harness_wait(&client_, 20.0));
    EXPECT_EQ(client_.status, 0);
    EXPECT_NE(file_text(dir_ + "/config.ini").find(ini_line("jump", "74")), std::string::npos);
}

// Input that waits while the client is held up (a stall, a long frame) is
// handled as it happened: the click lands where it was made, not where the
// pointer went afterwards, and the screenshot shows the screen the click
// opened.
TEST_F(Menus, InputQueuedDuringAStallLandsWhereItWasMade) {
    // The address field's light frame is drawn on the server list only.
    auto address_field = [](const Image& image) {
        return count_in(image, COLUMN + 10, 115, COLUMN + 370, 119, [](const unsigned char* p) {
            return p[0] > 150 && p[1] > 150 && p[2] > 150;
        });
    };
    Image browser = screenshot("stall-before.png");
    ASSERT_GT(address_field(browser), 100);

    std::string id = std::to_string(window_);
    ASSERT_TRUE(harness_xdotool({"windowfocus", "--sync", id}));
    ASSERT_EQ(kill(client_.pid, SIGSTOP), 0);
    harness_xdotool({"mousemove", "--window", id, std::to_string(COLUMN + 340), "87"}); // "Controls"
    harness_xdotool({"click", "1"});
    harness_xdotool({"mousemove", "--window", id, "700", "590"}); // nothing there
    harness_xdotool({"key", "F5"});
    ASSERT_EQ(kill(client_.pid, SIGCONT), 0);

    const std::string marker = "Saved screenshot as ";
    for(int i = 0; i < 400 && count_of_log(marker) < 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string log = harness_log(dir_);
    size_t at = log.rfind(marker);
    ASSERT_EQ(count_of_log(marker), 2) << log;
    std::string name = log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
    Image after;
    ASSERT_TRUE(harness_load_png(dir_ + "/" + name, &after)) << name;
    expect_menu_look(after);
    EXPECT_EQ(address_field(after), 0) << name; // the controls screen
    // The key of its first binding, "Forward", in white in its box.
    EXPECT_GT(count_in(after, COLUMN + 115, 138, COLUMN + 185, 162, white), 20) << name;
}

} // namespace
