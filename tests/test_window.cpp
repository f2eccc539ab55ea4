// The key-binding table, key translation, held and toggled key states, codes.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <cstring>
#include <string>

#include <filesystem>

#include "hud.h"
#include "main.h"
#include "test_support.h"
#include "window.h"

namespace {

// Shared starting point for the tests on the global key table and key states: both outlive a test,
// so each test begins from the default rows, no key down and no input left over from an earlier
// frame.
class Bindings : public ::testing::Test {
protected:
    void SetUp() override {
        bindings_reset();
        // The array is zeroed directly rather than by sending releases, because a release does not
        // clear a toggle.
        memset(window_key_state, 0, sizeof(window_key_state));
        main_input_reset();
        // ToggleDoesNotFlipWhileTyping leaves this at 1, which would keep toggles from flipping in
        // whichever test runs next.
        hud_text_mode = 0;
    }
    // The keys pressed here are let go: the other suites' frames see none.
    void TearDown() override {
        memset(window_key_state, 0, sizeof(window_key_state));
        main_input_reset();
    }
};

// Checks the size and both ends of the table, then two totals. The ASSERT comes first because the
// list_at calls below rely on there being 45 rows, with the last at index 44.
TEST_F(Bindings, DefaultTableHasEveryRowInOrder) {
    ASSERT_EQ(list_count(&window_bindings), 45);
    Binding* first = (Binding*)list_at(&window_bindings, 0);
    EXPECT_EQ(first->id, BINDING_MOVE_FORWARD);
    EXPECT_EQ(first->key, GLFW_KEY_W);
    EXPECT_STREQ(first->name, "move_forward");
    EXPECT_STREQ(first->label, "Forward");
    Binding* last = (Binding*)list_at(&window_bindings, 44);
    EXPECT_EQ(last->id, BINDING_EXPORT_VIDEO);
    EXPECT_EQ(last->key, GLFW_KEY_F10);
    EXPECT_EQ(last->toggle, 0);
    int named = 0, toggles = 0;
    for(int i = 0; i < 45; i++) {
        Binding* b = (Binding*)list_at(&window_bindings, i);
        // The comparison yields 0 or 1, so this counts rows with a non-empty name. The sum of
        // toggle below is likewise a count, as its rows hold only 0 or 1.
        named += b->name[0] != 0;
        toggles += b->toggle;
    }
    EXPECT_EQ(named, 31);
    EXPECT_EQ(toggles, 3);
}

// Every default row, in list order, as the key-binding table gives it.
TEST_F(Bindings, EveryDefaultRowMatchesTheTable) {
    // Ids and keys are plain numbers here, so renumbering a constant fails the test even when
    // table and constant change together. Order is part of the contract: key 86 stands in the rows
    // of ids 5 and 35, and id 15 has two rows, keys 89 and 90, so a lookup depends on which row
    // comes first.
    const struct {
        int id, key, toggle;
        const char* name;
        const char* label;
    } expected[] = {
        {1, 87, 0, "move_forward", "Forward"},
        {2, 83, 0, "move_backward", "Backward"},
        {3, 65, 0, "move_left", "Left"},
        {4, 68, 0, "move_right", "Right"},
        {8, 32, 0, "jump", "Jump"},
        {7, 340, 0, "sprint", "Sprint"},
        {9, 265, 0, "cube_color_up", "Color up"},
        {10, 264, 0, "cube_color_down", "Color down"},
        {11, 263, 0, "cube_color_left", "Color left"},
        {12, 262, 0, "cube_color_right", "Color right"},
        {31, 259, 0, "", ""},
        {18, 49, 0, "", ""},
        {19, 50, 0, "", ""},
        {20, 51, 0, "", ""},
        {21, 52, 0, "", ""},
        {13, 258, 0, "view_score", "Score"},
        {14, 256, 0, "quit_game", "Quit"},
        {32, 77, 1, "view_map", "Map"},
        {6, 341, 0, "crouch", "Crouch"},
        {5, 86, 0, "sneak", "Sneak"},
        {30, 257, 0, "", ""},
        {24, 290, 0, "", ""},
        {25, 291, 0, "", ""},
        {26, 292, 0, "", ""},
        {27, 293, 0, "", ""},
        {15, 89, 0, "", ""},
        {15, 90, 0, "", ""},
        {16, 78, 0, "", ""},
        {33, 334, 0, "volume_up", "Volume up"},
        {34, 333, 0, "volume_down", "Volume down"},
        {35, 86, 0, "", ""},
        {17, 82, 0, "reload", "Reload"},
        {23, 84, 0, "chat_global", "Chat"},
        {36, 300, 0, "fullscreen", "Fullscreen"},
        {37, 294, 0, "screenshot", "Screenshot"},
        {28, 44, 0, "change_team", "Team select"},
        {29, 46, 0, "change_weapon", "Gun select"},
        {22, 69, 0, "cube_color_sample", "Pick color"},
        {38, 47, 0, "chat_command", "Command"},
        {39, 295, 1, "hide_hud", "Hide HUD"},
        {40, 81, 0, "last_tool", "Last tool"},
        {41, 301, 1, "network_stats", "Network stats"},
        {42, 297, 0, "record_demo", "Record demo"},
        {43, 298, 0, "mark_clip", "Mark clip"},
        {44, 299, 0, "export_video", "Export video"},
    };
    // Stops the test on a size mismatch, because the loop runs to the list's length and would
    // otherwise read past the end of expected.
    ASSERT_EQ(list_count(&window_bindings), (int)(sizeof(expected) / sizeof(expected[0])));
    for(int i = 0; i < list_count(&window_bindings); i++) {
        const Binding* b = (const Binding*)list_at(&window_bindings, i);
        EXPECT_EQ(b->id, expected[i].id) << "row " << i;
        EXPECT_EQ(b->key, expected[i].key) << "row " << i;
        EXPECT_EQ(b->toggle, expected[i].toggle) << "row " << i;
        EXPECT_STREQ(b->name, expected[i].name) << "row " << i;
        EXPECT_STREQ(b->label, expected[i].label) << "row " << i;
    }
}

// Covers both ways the table can drift, an edited row and an extra row. A reset that only appended
// the defaults or only rewrote existing rows would fail one of the two checks.
TEST_F(Bindings, ResetRestoresDefaultsAfterChanges) {
    // The returned pointer leads into the table itself, so this assignment rebinds jump in place.
    config_binding_find(BINDING_JUMP)->key = 1;
    list_add(&window_bindings, nullptr);
    bindings_reset();
    EXPECT_EQ(list_count(&window_bindings), 45);
    EXPECT_EQ(config_binding_find(BINDING_JUMP)->key, GLFW_KEY_SPACE);
}

// One lookup in either direction. With to_key false, value is a key and expected a binding id;
// with to_key true it is the reverse. An expected -1 means that no row matches.
struct TranslateCase {
    int value;
    bool to_key;
    int expected;
};

// Deriving from Bindings gives every case the freshly reset default table that its expected values
// assume.
class BindingTranslate : public Bindings, public ::testing::WithParamInterface<TranslateCase> {};

TEST_P(BindingTranslate, FirstMatchingRowWins) {
    const TranslateCase& c = GetParam();
    EXPECT_EQ(window_key_to_binding(c.value, c.to_key), c.expected);
}

// V stands in the sneak row and in the later paste row, so it gives sneak, while paste still
// translates back to V. Y and Z both give BINDING_YES, but that id gives only Y, its earlier row.
// F7 and id 99 have no row at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, BindingTranslate,
    ::testing::Values(TranslateCase{GLFW_KEY_V, false, BINDING_SNEAK}, // paste only after rebinding
                      TranslateCase{GLFW_KEY_Z, false, BINDING_YES},
                      TranslateCase{GLFW_KEY_Y, false, BINDING_YES},
                      TranslateCase{BINDING_YES, true, GLFW_KEY_Y},
                      TranslateCase{BINDING_PASTE, true, GLFW_KEY_V},
                      TranslateCase{GLFW_KEY_F5, false, BINDING_SCREENSHOT},
                      TranslateCase{GLFW_KEY_F7, false, -1}, TranslateCase{99, true, -1}));

TEST_F(Bindings, PasteIsReachedThroughVOnlyAfterSneakMoves) {
    // With sneak moved to C, the paste row is the only one left holding V, so the same lookup now
    // reaches it.
    config_binding_find(BINDING_SNEAK)->key = GLFW_KEY_C;
    EXPECT_EQ(window_key_to_binding(GLFW_KEY_V, false), BINDING_PASTE);
}

TEST_F(Bindings, HeldKeyFollowsPressAndReleaseRepeatChangesNothing) {
    // The first argument is a binding id, not a GLFW key, so these tests do not depend on the
    // default keys.
    keys(BINDING_JUMP, 0, WINDOW_PRESS, 0);
    EXPECT_EQ(window_binding_down(BINDING_JUMP), 1);
    keys(BINDING_JUMP, 0, WINDOW_REPEAT, 0);
    EXPECT_EQ(window_binding_down(BINDING_JUMP), 1);
    main_input_frame_done(); // a frame saw it down
    // Without the finished frame above, this release would be held back and the binding would
    // still read 1.
    keys(BINDING_JUMP, 0, WINDOW_RELEASE, 0);
    EXPECT_EQ(window_binding_down(BINDING_JUMP), 0);
    keys(BINDING_JUMP, 0, WINDOW_REPEAT, 0);
    EXPECT_EQ(window_binding_down(BINDING_JUMP), 0);
}

// A key pressed and released within one batch of events is still seen down
// by the next frame, and only by that one.
TEST_F(Bindings, KeyTappedWithinOneFrameIsSeenByTheNextFrame) {
    keys(BINDING_JUMP, 0, WINDOW_PRESS, 0);
    keys(BINDING_JUMP, 0, WINDOW_RELEASE, 0);
    // The release has arrived but waits for the end of the frame; applied at once, it would hide
    // the tap from code that looks at the state once per frame.
    EXPECT_EQ(window_binding_down(BINDING_JUMP), 1);
    main_input_frame_done();
    EXPECT_EQ(window_binding_down(BINDING_JUMP), 0);
    // Pressed again before that frame's release went through: still down.
    keys(BINDING_JUMP, 0, WINDOW_PRESS, 0);
    keys(BINDING_JUMP, 0, WINDOW_RELEASE, 0);
    // This press has to cancel the release still waiting, or main_input_frame_done would clear a
    // key that is held down.
    keys(BINDING_JUMP, 0, WINDOW_PRESS, 0);
    main_input_frame_done();
    EXPECT_EQ(window_binding_down(BINDING_JUMP), 1);
}

// A toggle changes on presses alone: 0 to 1 on the first, unchanged by the release, back to 0 on
// the second.
TEST_F(Bindings, ToggleFlipsOnPressAndIgnoresRelease) {
    keys(BINDING_VIEW_MAP, 0, WINDOW_PRESS, 0);
    keys(BINDING_VIEW_MAP, 0, WINDOW_RELEASE, 0);
    EXPECT_EQ(window_binding_down(BINDING_VIEW_MAP), 1);
    keys(BINDING_VIEW_MAP, 0, WINDOW_PRESS, 0);
    EXPECT_EQ(window_binding_down(BINDING_VIEW_MAP), 0);
}

// Map sits on M by default, so typing that letter into a message must not open the map.
TEST_F(Bindings, ToggleDoesNotFlipWhileTyping) {
    hud_text_mode = 1;
    keys(BINDING_VIEW_MAP, 0, WINDOW_PRESS, 0);
    EXPECT_EQ(window_binding_down(BINDING_VIEW_MAP), 0);
    // A held binding still records its state while typing.
    keys(BINDING_MOVE_FORWARD, 0, WINDOW_PRESS, 0);
    EXPECT_EQ(window_binding_down(BINDING_MOVE_FORWARD), 1);
}

// Sprint is the control here: it is an ordinary held binding, so its pressed state has to survive
// the call that clears the two toggles.
TEST_F(Bindings, ReleaseTogglesClearsOnlyToggles) {
    keys(BINDING_VIEW_MAP, 0, WINDOW_PRESS, 0);
    keys(BINDING_HIDE_HUD, 0, WINDOW_PRESS, 0);
    keys(BINDING_SPRINT, 0, WINDOW_PRESS, 0);
    config_release_toggles();
    EXPECT_EQ(window_binding_down(BINDING_VIEW_MAP), 0);
    EXPECT_EQ(window_binding_down(BINDING_HIDE_HUD), 0);
    EXPECT_EQ(window_binding_down(BINDING_SPRINT), 1);
}

// Ids on both sides of the range are refused when written and read as 0, so a bad id never shows
// up as a pressed key.
TEST_F(Bindings, OutOfRangeIdsAreIgnored) {
    keys(0, 0, WINDOW_PRESS, 0);
    keys(BINDING_MAX + 1, 0, WINDOW_PRESS, 0);
    EXPECT_EQ(window_binding_down(0), 0);
    EXPECT_EQ(window_binding_down(BINDING_MAX + 1), 0);
    EXPECT_EQ(window_binding_down(-3), 0);
}

TEST(WindowCodes, ConvertsActionsAndButtons) {
    EXPECT_EQ(window_program_action(GLFW_PRESS), WINDOW_PRESS);
    EXPECT_EQ(window_program_action(GLFW_RELEASE), WINDOW_RELEASE);
    EXPECT_EQ(window_program_action(GLFW_REPEAT), WINDOW_REPEAT);
    EXPECT_EQ(window_program_button(GLFW_MOUSE_BUTTON_LEFT), 0);
    // GLFW numbers the right button 1 and the middle one 2, while the program has them the other
    // way round, so passing the number straight through would swap them.
    EXPECT_EQ(window_program_button(GLFW_MOUSE_BUTTON_MIDDLE), 1);
    EXPECT_EQ(window_program_button(GLFW_MOUSE_BUTTON_RIGHT), 2);
    EXPECT_EQ(window_program_button(GLFW_MOUSE_BUTTON_5), 0); // a fifth button acts as left
}

// Every key shown on the controls screen has a readable name; every default
// binding among them too, so no row reads "?".
TEST(WindowKeyLabel, NamesKeysWithoutACharacter) {
    // Besides ordinary keys, the list holds the last function key GLFW defines, F25, and two codes
    // that name no key, GLFW_KEY_UNKNOWN and 1000, which must give "?" rather than fail.
    struct {
        int key;
        const char* name;
    } cases[] = {
        {GLFW_KEY_SPACE, "Space"},       {GLFW_KEY_LEFT_SHIFT, "L Shift"},
        {GLFW_KEY_RIGHT_SHIFT, "R Shift"}, {GLFW_KEY_LEFT_CONTROL, "L Ctrl"},
        {GLFW_KEY_RIGHT_CONTROL, "R Ctrl"}, {GLFW_KEY_LEFT_ALT, "L Alt"},
        {GLFW_KEY_UP, "Up"},             {GLFW_KEY_DOWN, "Down"},
        {GLFW_KEY_LEFT, "Left"},         {GLFW_KEY_RIGHT, "Right"},
        {GLFW_KEY_ESCAPE, "Esc"},        {GLFW_KEY_TAB, "Tab"},
        {GLFW_KEY_ENTER, "Enter"},       {GLFW_KEY_BACKSPACE, "Backspace"},
        {GLFW_KEY_F1, "F1"},             {GLFW_KEY_F5, "F5"},
        {GLFW_KEY_F12, "F12"},           {GLFW_KEY_F25, "F25"},
        {GLFW_KEY_KP_5, "Keypad 5"},     {GLFW_KEY_KP_ADD, "Keypad +"},
        {GLFW_KEY_KP_SUBTRACT, "Keypad -"}, {GLFW_KEY_KP_ENTER, "Keypad Enter"},
        {GLFW_KEY_PAGE_UP, "Page Up"},   {GLFW_KEY_DELETE, "Delete"},
        {GLFW_KEY_W, "W"},               {GLFW_KEY_COMMA, ","},
        {GLFW_KEY_PERIOD, "."},          {GLFW_KEY_SLASH, "/"},
        {GLFW_KEY_UNKNOWN, "?"},         {1000, "?"},
    };
    for(const auto& c : cases)
        EXPECT_STREQ(window_key_label(c.key), c.name) << c.key;

    // This test does not use the Bindings fixture, so it restores the default rows itself before
    // walking them.
    bindings_reset();
    for(int i = 0; i < list_count(&window_bindings); i++) {
        const Binding* b = (const Binding*)list_at(&window_bindings, i);
        EXPECT_STRNE(window_key_label(b->key), "?") << b->id;
    }
}

TEST(WindowTitle, PlainSuffixedAndCut) {
    char title[256];
    // A null suffix and an empty one must both give the bare title, without a dangling " - ".
    window_format_title(title, sizeof(title), nullptr);
    EXPECT_STREQ(title, "Grelmark v0.1.4");
    window_format_title(title, sizeof(title), "");
    EXPECT_STREQ(title, "Grelmark v0.1.4");
    window_format_title(title, sizeof(title), "maps/demo.vxl");
    EXPECT_STREQ(title, "Grelmark v0.1.4 - maps/demo.vxl");
    // The bare title and separator take 18 characters, so the full text would need 318. The result
    // stops at 126 although the buffer could hold 255, which shows that the limit is the
    // formatter's own and not the buffer size.
    std::string long_suffix(300, 'x');
    window_format_title(title, sizeof(title), long_suffix.c_str());
    EXPECT_EQ(strlen(title), 126u);
}

TEST(WindowScreenshot, RowsFlippedAndAlphaForced) {
    // 2 x 3 image, bottom row first as the framebuffer gives it.
    unsigned char src[2 * 3 * 4];
    // Each byte holds its own index, so a value found in the output tells exactly where it was
    // read from.
    for(int i = 0; i < 24; i++)
        src[i] = (unsigned char)i;
    unsigned char out[24];
    window_flip_opaque(src, out, 2, 3);
    for(int k = 0; k < 3; k++) {
        for(int x = 0; x < 2; x++) {
            const unsigned char* p = out + (k * 2 + x) * 4;
            // Output row k comes from source row 2 - k. For k = 0 and x = 1 the source offset is
            // (2 * 2 + 1) * 4 = 20, so the pixel starts with 20 and its alpha, 23 in the source,
            // must come out as 255.
            int source = ((2 - k) * 2 + x) * 4;
            EXPECT_EQ(p[0], source);
            EXPECT_EQ(p[2], source + 2);
            EXPECT_EQ(p[3], 255);
        }
    }
}

// The name depends on which files already exist, so each name is written to disk before the next
// is asked for with the same number. Suffixes start at 2, the unsuffixed file counting as the
// first.
TEST(WindowScreenshot, NameGetsASuffixInsteadOfOverwriting) {
    ScopedTempDir dir;
    std::filesystem::create_directory("screenshots");
    char name[64];
    window_screenshot_name(1234, name, sizeof(name));
    EXPECT_STREQ(name, "screenshots/1234.png");
    write_file(name, "x");
    window_screenshot_name(1234, name, sizeof(name));
    EXPECT_STREQ(name, "screenshots/1234-2.png");
    write_file(name, "x");
    window_screenshot_name(1234, name, sizeof(name));
    EXPECT_STREQ(name, "screenshots/1234-3.png");
}

} // namespace
