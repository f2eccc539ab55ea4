// The controls screen: selecting a binding by its box, rebinding it to the
// next key event and saving the table.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <cstring>
#include <string>

#include "config.h"
#include "font.h"
#include "hud.h"
#include "hud_controls.h"
#include "main.h"
#include "test_menu_screen.h"
#include "test_support.h"
#include "window.h"

namespace {

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        menu_screen_setup();
        controls_selected = -1;
        hud_change(&hud_controls);
    }
    void TearDown() override {
        controls_selected = -1;
        font_select(FONT_FIXEDSYS);
    }
    // Order among the labelled bindings and the row index of a label.
    static int labelled_order(const char* label, int* row_index) {
        for(int k = 0; hud_controls_labelled(k) >= 0; k++) {
            Binding* b = (Binding*)list_at(&window_bindings, hud_controls_labelled(k));
            if(!strcmp(b->label, label)) {
                *row_index = hud_controls_labelled(k);
                return k;
            }
        }
        ADD_FAILURE() << "no binding " << label;
        return -1;
    }
    // Middle of a labelled binding's box at 800 x 600, y from the top.
    static void box_centre(int k, double* x, double* y) {
        *x = 100.0 + 200.0 * (k / 11) + 150.0;
        *y = 600.0 - (434.0 - 40.0 * (k % 11) + 16.0);
    }
    static void press(double x, double y) { hud_controls.on_mouse_click(x, y, 0, WINDOW_PRESS, 0); }
    static void key(int binding_id, int action, int key_code) {
        hud_controls.on_keyboard(binding_id, action, 0, key_code);
    }
    ScopedTempDir dir_;
};

TEST_F(Controls, ListsEveryLabelledBindingInTableOrder) {
    int count = 0;
    while(hud_controls_labelled(count) >= 0)
        count++;
    EXPECT_EQ(count, 31);
    EXPECT_STREQ(((Binding*)list_at(&window_bindings, hud_controls_labelled(0)))->label, "Forward");
    EXPECT_STREQ(((Binding*)list_at(&window_bindings, hud_controls_labelled(27)))->label,
                 "Network stats");
    EXPECT_STREQ(((Binding*)list_at(&window_bindings, hud_controls_labelled(28)))->label,
                 "Record demo");
    EXPECT_STREQ(((Binding*)list_at(&window_bindings, hud_controls_labelled(30)))->label,
                 "Export video");
    EXPECT_EQ(hud_controls_labelled(31), -1);
    EXPECT_EQ(hud_controls_labelled(-1), -1);
}

TEST_F(Controls, UnboundKeyRebindsJumpAndIsSaved) {
    int row;
    int k = labelled_order("Jump", &row);
    double x, y;
    box_centre(k, &x, &y);
    press(x, y);
    ASSERT_EQ(controls_selected, row);

    // F13 has no binding: the screen gets binding id 0 and the window key.
    key(0, GLFW_PRESS, GLFW_KEY_F13);
    EXPECT_EQ(controls_selected, -1);
    EXPECT_EQ(window_key_to_binding(GLFW_KEY_F13, false), BINDING_JUMP);
    EXPECT_EQ(window_key_to_binding(BINDING_JUMP, true), GLFW_KEY_F13);
    EXPECT_STREQ(window_key_label(GLFW_KEY_F13), "F13");
    std::string file = read_file("config.ini");
    EXPECT_NE(file.find("jump                           = 302\r\n"), std::string::npos) << file;
    // The others are kept as they were.
    EXPECT_NE(file.find("move_forward                   = 87\r\n"), std::string::npos);
    EXPECT_NE(file.find("sprint                         = 340\r\n"), std::string::npos);

    // Without a selection key events change nothing.
    key(0, GLFW_RELEASE, GLFW_KEY_F14);
    key(BINDING_MOVE_FORWARD, GLFW_PRESS, GLFW_KEY_W);
    EXPECT_EQ(window_key_to_binding(BINDING_JUMP, true), GLFW_KEY_F13);
    EXPECT_EQ(window_key_to_binding(BINDING_MOVE_FORWARD, true), GLFW_KEY_W);
}

struct AnyEventCase {
    int binding_id; // as the window layer would pass it for the key
    int action;
    int key;
};

class ControlsAnyEvent : public Controls, public ::testing::WithParamInterface<AnyEventCase> {};

TEST_P(ControlsAnyEvent, AnyKeyEventBinds) {
    int row;
    int k = labelled_order("Reload", &row);
    double x, y;
    box_centre(k, &x, &y);
    press(x, y);
    ASSERT_EQ(controls_selected, row);
    key(GetParam().binding_id, GetParam().action, GetParam().key);
    EXPECT_EQ(((Binding*)list_at(&window_bindings, row))->key, GetParam().key);
    EXPECT_EQ(controls_selected, -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlsAnyEvent,
                         ::testing::Values(AnyEventCase{BINDING_QUIT_GAME, GLFW_PRESS, GLFW_KEY_ESCAPE},
                                           AnyEventCase{0, GLFW_RELEASE, GLFW_KEY_KP_5},
                                           AnyEventCase{0, GLFW_REPEAT, GLFW_KEY_F20},
                                           AnyEventCase{BINDING_RELOAD, GLFW_PRESS, GLFW_KEY_R}));

TEST_F(Controls, UnknownKeyCodeKeepsWaiting) {
    int row;
    int k = labelled_order("Crouch", &row);
    double x, y;
    box_centre(k, &x, &y);
    press(x, y);
    key(0, GLFW_PRESS, GLFW_KEY_UNKNOWN);
    EXPECT_EQ(controls_selected, row);
    EXPECT_EQ(((Binding*)list_at(&window_bindings, row))->key, GLFW_KEY_LEFT_CONTROL);
    key(0, GLFW_PRESS, GLFW_KEY_C);
    EXPECT_EQ(((Binding*)list_at(&window_bindings, row))->key, GLFW_KEY_C);
}

TEST_F(Controls, BoxEdgesAndClearingClicks) {
    int row;
    int k = labelled_order("Quit", &row); // second column, row 0
    ASSERT_EQ(k, 11);
    // Box: x in [410, 490), height above the bottom in [434, 466), which is
    // y from the top in (134, 166].
    press(490, 150); // right edge
    EXPECT_EQ(controls_selected, -1);
    press(409.5, 150);
    EXPECT_EQ(controls_selected, -1);
    press(450, 134); // top edge
    EXPECT_EQ(controls_selected, -1);
    press(450, 166.5);
    EXPECT_EQ(controls_selected, -1);
    press(410, 166); // left edge, bottom row
    EXPECT_EQ(controls_selected, row);
    press(5, 5); // anywhere else clears the selection
    EXPECT_EQ(controls_selected, -1);
}

TEST_F(Controls, SelectionSurvivesLeavingTheScreen) {
    int row;
    int k = labelled_order("Map", &row);
    double x, y;
    box_centre(k, &x, &y);
    press(x, y);
    hud_change(&hud_serverlist);
    hud_change(&hud_controls); // no init: the selection stays
    EXPECT_EQ(controls_selected, row);
}

TEST_F(Controls, SaveWritesTheAppliedSettingsNotThePendingEdit) {
    settings_edit = settings;
    settings_edit.volume = 2; // typed on the settings screen, never applied
    int row;
    int k = labelled_order("Sprint", &row);
    double x, y;
    box_centre(k, &x, &y);
    press(x, y);
    key(0, GLFW_PRESS, GLFW_KEY_RIGHT_SHIFT);
    std::string file = read_file("config.ini");
    EXPECT_NE(file.find("sprint                         = 344\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("vol                            = 10\r\n"), std::string::npos);
}

TEST_F(Controls, FailedSaveIsReportedAndTheBindingStillChanges) {
    std::filesystem::remove("config.ini");
    std::filesystem::create_directory("config.ini"); // the save's rename must fail
    int row;
    int k = labelled_order("Chat", &row);
    double x, y;
    box_centre(k, &x, &y);
    press(x, y);
    key(0, GLFW_PRESS, GLFW_KEY_Y);
    EXPECT_EQ(((Binding*)list_at(&window_bindings, row))->key, GLFW_KEY_Y);
    EXPECT_NE(std::string(config_last_error()).find("Could not save config.ini"), std::string::npos);
}

} // namespace
