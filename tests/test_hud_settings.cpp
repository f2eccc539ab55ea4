// The settings screen: commit rules of typed values, the step arrows and presets,
// and its clicks on the grid.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <climits>
#include <cstring>
#include <string>

#include "config.h"
#include "font.h"
#include "hud.h"
#include "hud_settings.h"
#include "main.h"
#include "test_menu_screen.h"
#include "test_support.h"
#include "window.h"

namespace {

// The shipped config.ini in a scratch folder, loaded; settings_edit holds
// the loaded settings as the screen's init leaves them.
class SettingsScreen : public ::testing::Test {
protected:
    // The order matters: an edit left pending survives a change of screen, so it is cancelled
    // before hud_change runs the screen's init. Otherwise settings_edit would start with another
    // test's values instead of a copy of settings.
    void SetUp() override {
        menu_screen_setup();
        hud_settings_cancel(); // edits left by an earlier test
        hud_change(&hud_settings);
    }
    // The edit state and the selected font are shared by the whole program, so both are put back
    // here, even when a test stopped at a failed ASSERT.
    void TearDown() override {
        hud_settings_cancel();
        font_select(FONT_FIXEDSYS);
    }
    // Finds a setting by its label; the value pointer of the result points into settings_edit, not
    // settings. ASSERT macros cannot be used in a function that returns a value, so a missing
    // label is recorded with ADD_FAILURE and the callers stop on the null pointer themselves.
    static ConfigSetting* entry(const char* label) {
        for(int j = 0; j < list_count(&config_settings); j++) {
            ConfigSetting* e = (ConfigSetting*)list_at(&config_settings, j);
            if(!strcmp(e->name, label))
                return e;
        }
        ADD_FAILURE() << "no setting " << label;
        return nullptr;
    }
    // Gives the position in config_settings, the number that spot takes and settings_editing
    // holds. Unlike entry, it records no failure for an unknown label and just returns -1.
    static int index_of(const char* label) {
        for(int j = 0; j < list_count(&config_settings); j++)
            if(!strcmp(((ConfigSetting*)list_at(&config_settings, j))->name, label))
                return j;
        return -1;
    }
    // Window point (y from the top) of a spot of entry j at 800 x 600: dx
    // from the column's left edge, on the row's centre line.
    static void spot(int j, float dx, double* x, double* y) {
        *x = 100.0 + hud_settings_column(j) + dx;
        *y = 600.0 - (450.0 - 40.0 * hud_settings_row(j));
    }
    // Calls the screen's handler directly with the press half of a click. No release follows, so
    // one call stands for one action.
    static void press(double x, double y, int button = 0) {
        hud_settings.on_mouse_click(x, y, button, WINDOW_PRESS, 0);
    }
    // As a member the folder exists before SetUp loads the config and outlasts TearDown. A local
    // in SetUp would be gone before the test body runs.
    ScopedTempDir dir_;
};

// One arrow step: increase is 1 for the right arrow and 0 for the left one. The start value need
// not be a preset.
struct StepCase {
    const char* label;
    int start;
    int increase;
    int expected;
};

// SettingsScreen already derives from ::testing::Test, so only WithParamInterface is added;
// TestWithParam would bring in a second Test base.
class SettingsStep : public SettingsScreen, public ::testing::WithParamInterface<StepCase> {};

// Writes the start value straight into the edit and steps once, which goes to the nearest preset
// beyond it in the chosen direction. With no preset on that side the value stays where it is.
TEST_P(SettingsStep, ArrowsFollowPresetsAndLimits) {
    const StepCase& c = GetParam();
    ConfigSetting* e = entry(c.label);
    ASSERT_NE(e, nullptr);
    *(int*)e->value = c.start;
    hud_settings_step(e, c.increase);
    EXPECT_EQ(*(int*)e->value, c.expected);
}

// The starts lie on a preset, between two, or outside them. 1000 goes up to 1024 or down to 854,
// and 2000 drops to 1080 in one step. At an end nothing wraps round: V-Sync stays at 0 and
// Multisamples at 16.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsStep,
                         ::testing::Values(StepCase{"Game width", 1000, 1, 1024},
                                           StepCase{"Game width", 1000, 0, 854},
                                           StepCase{"Game width", 1920, 1, 1920},
                                           StepCase{"Game width", 600, 0, 600}, // none smaller
                                           StepCase{"Game width", 640, 1, 800},
                                           StepCase{"Game height", 2000, 0, 1080},
                                           StepCase{"V-Sync", 60, 1, 120},
                                           StepCase{"V-Sync", 60, 0, 1},
                                           StepCase{"V-Sync", 0, 0, 0},
                                           StepCase{"Multisamples", 16, 1, 16},
                                           StepCase{"Multisamples", 3, 1, 4},
                                           StepCase{"Volume", 10, 1, 10},
                                           StepCase{"Volume", 0, 0, 0},
                                           StepCase{"Volume", 5, 1, 6},
                                           StepCase{"Volume", 5, 0, 4}));

// Uses a record built by hand, so no fixture or loaded config is needed. From 5 the next preset up
// is 20, which the maximum cuts to 8; from 8 the next one down is 2.
TEST(SettingsStepRecord, PresetsAboveTheMaximumStopAtIt) {
    int value = 5;
    ConfigSetting s = {};
    s.value = &value;
    s.type = CONFIG_INT;
    // The maximum lies between the two presets below, so the upward step has to be cut.
    s.max = 8;
    s.defaults[0] = 2;
    s.defaults[1] = 20;
    s.defaults_length = 2;
    hud_settings_step(&s, 1);
    EXPECT_EQ(value, 8);
    hud_settings_step(&s, 0);
    EXPECT_EQ(value, 2);
}

// The step down from 0.05 must end at exactly 0, not at -0.05. The step up is compared with a
// tolerance because 1.1 has no exact float form.
TEST_F(SettingsScreen, FloatStepsByATenthWithinZeroAndMaximum) {
    ConfigSetting* e = entry("Mouse sensitivity");
    ASSERT_NE(e, nullptr);
    float* v = (float*)e->value;
    *v = 0.05f;
    hud_settings_step(e, 0);
    EXPECT_EQ(*v, 0.0f);
    *v = 1.0f;
    hud_settings_step(e, 1);
    EXPECT_NEAR(*v, 1.1f, 1e-6);
}

// Doubles hold the values of both kinds of setting; the test converts them to float or int by the
// setting's type.
struct GridCase {
    const char* label;
    double start;
    int increase;
    double expected;
};

class SettingsGrid : public SettingsScreen, public ::testing::WithParamInterface<GridCase> {};

// Settings without presets step by their own amount onto its multiples and
// stay within their minimum and maximum.
TEST_P(SettingsGrid, StepsOnTheSettingsGrid) {
    const GridCase& c = GetParam();
    ConfigSetting* e = entry(c.label);
    ASSERT_NE(e, nullptr);
    // The type decides how the value pointer may be read and written: the same void pointer leads
    // to a float or an int.
    if(e->type == CONFIG_FLOAT)
        *(float*)e->value = (float)c.start;
    else
        *(int*)e->value = (int)c.start;
    hud_settings_step(e, c.increase);
    // The float is compared exactly: a step has to land on the float nearest the decimal value,
    // not merely close to it, or the error would grow with every further step.
    if(e->type == CONFIG_FLOAT)
        EXPECT_EQ(*(float*)e->value, (float)c.expected) << c.start;
    else
        EXPECT_EQ(*(int*)e->value, (int)c.expected) << c.start;
}

// A start off the grid goes to the next multiple, not a full step away: 150 goes down to 144, not
// 134, and 72 to 70. 4.999997 counts as 5 with float noise, so the step up gives 5.1; taking it
// literally would give 5.0, a click with no visible effect. Starts at a limit stay there.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsGrid,
                         ::testing::Values(GridCase{"Render distance", 128, 1, 144},
                                           GridCase{"Render distance", 128, 0, 112},
                                           GridCase{"Render distance", 150, 0, 144}, // typed between two
                                           GridCase{"Render distance", 16, 0, 16},
                                           GridCase{"Render distance", 1024, 1, 1024},
                                           GridCase{"Field of view", 70, 1, 75},
                                           GridCase{"Field of view", 72, 0, 70},
                                           GridCase{"Field of view", 40, 0, 40},
                                           GridCase{"Field of view", 100, 1, 100},
                                           GridCase{"Chat text size", 8, 1, 9},
                                           GridCase{"Chat text size", 6, 0, 6},
                                           GridCase{"Chat text size", 24, 1, 24},
                                           GridCase{"Mouse sensitivity", 4.999997, 1, 5.1},
                                           GridCase{"Mouse sensitivity", 2.0, 0, 1.9}));

// Thirty steps of a tenth from 2 give 5, shown as "5", and back.
TEST_F(SettingsScreen, SteppedValuesShowWithoutFloatNoise) {
    // A tenth has no exact float form, so simply adding it thirty times would drift away from 5.
    ConfigSetting* e = entry("Mouse sensitivity");
    ASSERT_NE(e, nullptr);
    *(float*)e->value = 2.0f;
    char text[64];
    for(int i = 0; i < 30; i++)
        hud_settings_step(e, 1);
    hud_settings_format(e, text, sizeof(text));
    EXPECT_STREQ(text, "5");
    // 47 steps down from 5 end at 5 - 4.7 = 0.3. On the way each text may have at most three
    // characters, such as "4.9" or "4"; a drifted value like 4.8999996 would be longer.
    for(int i = 0; i < 47; i++) {
        hud_settings_step(e, 0);
        hud_settings_format(e, text, sizeof(text));
        EXPECT_LE(strlen(text), 3u) << text;
    }
    EXPECT_STREQ(text, "0.3");
}

// Every number can be typed: the first character replaces the value shown,
// Enter takes it; Escape gives the old value back.
TEST_F(SettingsScreen, EveryNumberCanBeTypedAndEnterTakesIt) {
    // Counted so that the loop cannot pass by skipping settings; the total is checked after it.
    int numbers = 0;
    for(int j = 0; j < list_count(&config_settings); j++) {
        ConfigSetting* e = (ConfigSetting*)list_at(&config_settings, j);
        // Texts are not numbers, and an integer with a maximum of 1 is a switch, which a click
        // toggles instead of opening it for typing.
        if(e->type == CONFIG_TEXT || (e->type == CONFIG_INT && e->max == 1))
            continue;
        numbers++;
        // Picks a value inside the limits, so that the commit does not clamp it: seven above the
        // minimum, or the maximum where that is lower. For Volume this gives 7.
        int wanted = e->min + 7 < e->max ? e->min + 7 : e->max;
        std::string typed = std::to_string(wanted);
        double x, y;
        // 220 from the column's edge is the middle of the value, between the arrows at 170 and
        // 270. For entry 2, in row 1 of the right column, spot gives x = 100 + 314 + 220 = 634 and
        // y = 600 - (450 - 40) = 190.
        spot(j, 220, &x, &y);
        press(x, y);
        ASSERT_EQ(settings_editing, j) << e->name;
        // Each digit arrives as a real key does: the key press, then the character, then the
        // release. The GLFW codes of the digit keys equal their characters, so ch serves for both.
        for(char ch : typed) {
            hud_settings.on_keyboard(0, GLFW_PRESS, 0, ch);
            main_char_typed((unsigned)ch);
            hud_settings.on_keyboard(0, GLFW_RELEASE, 0, ch);
        }
        // Shows that the first character replaced the old value and later ones were added to it.
        // With Volume at 10, typing 7 must give "7", not "107".
        EXPECT_STREQ(hud_text_input, typed.c_str()) << e->name;
        hud_settings.on_keyboard(BINDING_ENTER, GLFW_PRESS, 0, GLFW_KEY_ENTER);
        EXPECT_EQ(settings_editing, -1) << e->name;
        if(e->type == CONFIG_FLOAT)
            EXPECT_EQ(*(float*)e->value, (float)wanted) << e->name;
        else
            EXPECT_EQ(*(int*)e->value, wanted) << e->name;
    }
    // A number setting added to or removed from config_settings changes this count.
    EXPECT_EQ(numbers, 9);

    int volume = index_of("Volume");
    double x, y;
    spot(volume, 220, &x, &y);
    press(x, y);
    hud_settings.on_keyboard(0, GLFW_PRESS, 0, GLFW_KEY_3);
    main_char_typed('3');
    hud_settings.on_keyboard(0, GLFW_PRESS, 0, GLFW_KEY_ESCAPE);
    EXPECT_EQ(settings_editing, -1);
    // A click elsewhere commits a line still being edited, so this one shows that Escape left
    // nothing behind to commit.
    press(5, 5);
    EXPECT_EQ(settings_edit.volume, 7); // as typed above, not 3
}

// taken is the result expected from hud_settings_commit. Where it is false, expected repeats the
// value the test set beforehand, as refused text must not change the setting.
struct CommitCase {
    const char* label;
    const char* text;
    bool taken;
    double expected; // value after the commit (numbers)
};

class SettingsCommit : public SettingsScreen, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(SettingsCommit, TypedNumbersOfTheAcceptedFormOnly) {
    const CommitCase& c = GetParam();
    ConfigSetting* e = entry(c.label);
    ASSERT_NE(e, nullptr);
    // No accepted case expects 0.25 or 3, so a commit that reports success without storing
    // anything is noticed.
    if(e->type == CONFIG_FLOAT)
        *(float*)e->value = 0.25f;
    else
        *(int*)e->value = 3;
    EXPECT_EQ(hud_settings_commit(e, c.text), c.taken) << c.text;
    if(e->type == CONFIG_FLOAT)
        EXPECT_NEAR(*(float*)e->value, c.expected, 1e-6) << c.text;
    else
        EXPECT_EQ(*(int*)e->value, (int)c.expected) << c.text;
}

// Integers take digits only, and floats digits with at most one point, which may come first or
// last. Signs, exponents, commas, spaces and empty text are refused as a whole, so "5 " does not
// count as 5. A number beyond the maximum is still taken: 20 becomes 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsCommit,
    ::testing::Values(CommitCase{"Mouse sensitivity", "1.5", true, 1.5},
                      CommitCase{"Mouse sensitivity", "1,5", false, 0.25},
                      CommitCase{"Mouse sensitivity", "2", true, 2.0},
                      CommitCase{"Mouse sensitivity", ".5", true, 0.5},
                      CommitCase{"Mouse sensitivity", "3.", true, 3.0},
                      CommitCase{"Mouse sensitivity", "1.2.3", false, 0.25},
                      CommitCase{"Mouse sensitivity", "-1", false, 0.25},
                      CommitCase{"Mouse sensitivity", "1e3", false, 0.25},
                      CommitCase{"Mouse sensitivity", "", false, 0.25},
                      CommitCase{"Multisamples", "20", true, 16}, // clamped to the maximum
                      CommitCase{"Multisamples", "007", true, 7},
                      CommitCase{"Volume", "abc", false, 3},
                      CommitCase{"Volume", "5 ", false, 3},
                      CommitCase{"Volume", "-2", false, 3},
                      CommitCase{"Volume", "1.5", false, 3},
                      CommitCase{"Volume", "", false, 3},
                      // No maximum: a long row of digits clamps, never overflows.
                      CommitCase{"Game width", "99999999999999999999999", true, INT_MAX},
                      CommitCase{"Game width", "1366", true, 1366}));

// The result never falls below zero, even when the maximum does: with -4, typing 12 gives 0 and
// not -4. The text still counts as taken. Both types use the same integer maximum.
TEST(SettingsCommitRecord, MaximumOfZeroOrBelowGivesZero) {
    for(int max : {0, -4}) {
        int value = 9;
        float real = 9.0f;
        ConfigSetting s = {};
        s.max = max;
        s.type = CONFIG_INT;
        s.value = &value;
        EXPECT_TRUE(hud_settings_commit(&s, "12"));
        EXPECT_EQ(value, 0);
        s.type = CONFIG_FLOAT;
        s.value = &real;
        EXPECT_TRUE(hud_settings_commit(&s, "1.5"));
        EXPECT_EQ(real, 0.0f);
    }
}

// Overlong text is accepted and cut to its first 15 characters, while empty text is refused and
// keeps the name.
TEST_F(SettingsScreen, TextIsCutToItsMaximumLength) {
    ConfigSetting* e = entry("Name");
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(hud_settings_commit(e, "a name far longer than fifteen"));
    EXPECT_STREQ(settings_edit.name, "a name far long");
    EXPECT_FALSE(hud_settings_commit(e, ""));
    EXPECT_STREQ(settings_edit.name, "a name far long");
}

// Entry 0 has row 0 to itself. After it, odd entries go left and even ones right, in row (j + 1) /
// 2 rounded down: entry 14 is in row 7, at column 314.
TEST_F(SettingsScreen, GridPlacesTheNameAloneThenTwoARow) {
    EXPECT_EQ(hud_settings_row(0), 0);
    EXPECT_EQ(hud_settings_column(0), 0.0f);
    EXPECT_EQ(hud_settings_row(1), 1);
    EXPECT_EQ(hud_settings_column(1), 0.0f);
    EXPECT_EQ(hud_settings_row(2), 1);
    EXPECT_EQ(hud_settings_column(2), 314.0f);
    EXPECT_EQ(hud_settings_row(14), 7);
    EXPECT_EQ(hud_settings_column(14), 314.0f);
}

// SetUp has already opened the screen, so this looks at what its init left. The memcmp covers the
// whole struct, so a field that is not copied shows up without being named here.
TEST_F(SettingsScreen, InitCopiesSettingsAndStartsAnEmptyLine) {
    EXPECT_EQ(hud_text_mode, 1);
    EXPECT_STREQ(hud_text_input, "");
    EXPECT_STREQ(settings_edit.name, "DEV_CLIENT");
    EXPECT_EQ(memcmp(&settings_edit, &settings, sizeof(Settings)), 0);
}

TEST_F(SettingsScreen, TypedValueIsCommittedByTheNextClick) {
    int j = index_of("Mouse sensitivity");
    double x, y;
    spot(j, 220, &x, &y);
    press(x, y);
    EXPECT_EQ(settings_editing, j);
    EXPECT_STREQ(hud_text_input, "2"); // the shipped value
    // Writes into the shared input line directly, in place of typed characters; the next click
    // commits whatever the line holds.
    snprintf(hud_text_input, sizeof(hud_text_input), "1.5");
    press(5, 5, 2); // any button, anywhere
    EXPECT_EQ(settings_editing, -1);
    EXPECT_FLOAT_EQ(settings_edit.mouse_sensitivity, 1.5f);
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 2.0f); // nothing applied yet

    // The second round types a comma, which the commit refuses: editing ends, but the 1.5 from the
    // first round stays.
    press(x, y);
    snprintf(hud_text_input, sizeof(hud_text_input), "1,5");
    press(5, 5);
    EXPECT_FLOAT_EQ(settings_edit.mouse_sensitivity, 1.5f);
}

// A value shown for editing reads back as the same float, without
// trailing zeros, and a click on it and then elsewhere changes nothing.
TEST_F(SettingsScreen, ShownValueReadsBackAsTheSameValue) {
    // The shown text must be plain digits, because the commit refuses an exponent: 123456 may not
    // appear as 1.23456e+05.
    struct {
        float value;
        const char* shown;
    } cases[] = {{0.002f, "0.002"}, {2.0f, "2"},           {1.5f, "1.5"},
                 {0.0f, "0"},       {0.1f + 0.2f, "0.3"}, {123456.0f, "123456"}};
    ConfigSetting* e = entry("Mouse sensitivity");
    ASSERT_NE(e, nullptr);
    char text[64];
    for(const auto& c : cases) {
        *(float*)e->value = c.value;
        hud_settings_format(e, text, sizeof(text));
        EXPECT_STREQ(text, c.shown) << c.value;
    }
    // Stepped values carry float error; the shown text must still give them back.
    *(float*)e->value = 0.002f;
    for(int i = 0; i < 40; i++) {
        hud_settings_step(e, 1);
        // Kept aside because the commit writes to the same value. The comparison is exact, so the
        // shown text needs enough digits to give back the identical float.
        float before = *(float*)e->value;
        hud_settings_format(e, text, sizeof(text));
        ASSERT_TRUE(hud_settings_commit(e, text)) << text;
        EXPECT_EQ(*(float*)e->value, before) << text;
    }
}

TEST_F(SettingsScreen, ClickOnAValueAndAwayLeavesItUntouched) {
    int j = index_of("Mouse sensitivity");
    settings_edit.mouse_sensitivity = 0.002f;
    double x, y;
    spot(j, 220, &x, &y);
    press(x, y);
    EXPECT_EQ(settings_editing, j);
    press(5, 5);
    EXPECT_EQ(settings_editing, -1);
    EXPECT_EQ(settings_edit.mouse_sensitivity, 0.002f);
    // Even a value too small for the shown text survives a click that typed nothing.
    settings_edit.mouse_sensitivity = 1e-20f;
    // Reading the shown text back could not restore 1e-20, so the value survives only if an
    // unchanged line is not committed at all.
    press(x, y);
    press(5, 5);
    EXPECT_EQ(settings_edit.mouse_sensitivity, 1e-20f);
}

// A real click sends a press and then a release; acting on both would step twice.
TEST_F(SettingsScreen, ReleaseDoesNothing) {
    double x, y;
    spot(index_of("Volume"), 270, &x, &y);
    hud_settings.on_mouse_click(x, y, 0, WINDOW_RELEASE, 0);
    EXPECT_EQ(settings_edit.volume, 10);
    EXPECT_EQ(settings_editing, -1);
}

TEST_F(SettingsScreen, ArrowsAndSwitchesByClick) {
    double x, y;
    // 270 is the right arrow, which goes up to the preset 854. The two presses at 170, the left
    // arrow, then go down through 800 to 640.
    spot(index_of("Game width"), 270, &x, &y);
    press(x, y);
    EXPECT_EQ(settings_edit.xres, 854);
    spot(index_of("Game width"), 170, &x, &y);
    press(x, y);
    press(x, y);
    EXPECT_EQ(settings_edit.xres, 640);
    spot(index_of("Volume"), 170, &x, &y);
    press(x, y);
    EXPECT_EQ(settings_edit.volume, 9);

    int fullscreen = index_of("Fullscreen");
    ASSERT_EQ(hud_settings_column(fullscreen), 314.0f); // right column
    spot(fullscreen, 220, &x, &y);
    press(x, y);
    EXPECT_EQ(settings_edit.fullscreen, 1);
    EXPECT_EQ(settings_editing, -1); // a switch is never typed into
    press(x, y);
    EXPECT_EQ(settings_edit.fullscreen, 0);
    // Clicks change settings_edit only; settings follows when the edit is applied.
    EXPECT_EQ(settings.fullscreen, 0);
}

// The switch's box reaches 16 to each side of its centre. Its left edge belongs to it but its
// right and top edges do not, so a point on a shared border could never hit two areas.
TEST_F(SettingsScreen, HitAreasAreHalfOpen) {
    int j = index_of("Show fps");
    double x, y;
    spot(j, 220, &x, &y);
    press(x + 16, y); // right edge of the box
    press(x, y - 16); // top edge (y from the top grows downwards)
    EXPECT_EQ(settings_edit.show_fps, 0);
    press(x - 16, y + 15.5);
    EXPECT_EQ(settings_edit.show_fps, 1);

    int volume = index_of("Volume");
    spot(volume, 220, &x, &y);
    // The value's area runs from 34 left of its centre, included, to 34 right of it, excluded: 186
    // up to 254 from the column's edge.
    press(x + 34, y); // just past the value's area
    EXPECT_EQ(settings_editing, -1);
    press(x - 34, y);
    EXPECT_EQ(settings_editing, volume);
}

TEST_F(SettingsScreen, WholeNameBoxStartsEditing) {
    double x, y;
    spot(0, 160, &x, &y); // over the start of the text, left of the box's middle
    press(x, y);
    EXPECT_EQ(settings_editing, 0);
    EXPECT_STREQ(hud_text_input, "DEV_CLIENT");
    // The emptied line differs from the text first shown, so the click does try to commit it, and
    // the commit refuses empty text.
    hud_text_input[0] = 0; // an emptied line keeps the old name
    press(5, 5);
    EXPECT_STREQ(settings_edit.name, "DEV_CLIENT");
}

// Backspace acts on release and on repeat but not on the press, so a short tap removes one
// character and a held key one for each repeat.
TEST_F(SettingsScreen, BackspaceOnReleaseOrRepeatWhileEditing) {
    snprintf(hud_text_input, sizeof(hud_text_input), "123");
    hud_settings.on_keyboard(BINDING_BACKSPACE, GLFW_RELEASE, 0, GLFW_KEY_BACKSPACE);
    EXPECT_STREQ(hud_text_input, "123"); // nothing is edited
    double x, y;
    spot(index_of("Volume"), 220, &x, &y);
    press(x, y);
    // Starting to edit replaced the "123" left in the line with the value of Volume.
    ASSERT_STREQ(hud_text_input, "10");
    hud_settings.on_keyboard(BINDING_BACKSPACE, GLFW_PRESS, 0, GLFW_KEY_BACKSPACE);
    EXPECT_STREQ(hud_text_input, "10");
    hud_settings.on_keyboard(BINDING_BACKSPACE, GLFW_RELEASE, 0, GLFW_KEY_BACKSPACE);
    EXPECT_STREQ(hud_text_input, "1");
    hud_settings.on_keyboard(BINDING_BACKSPACE, GLFW_REPEAT, 0, GLFW_KEY_BACKSPACE);
    // The line is already empty here, so this repeat must change nothing.
    hud_settings.on_keyboard(BINDING_BACKSPACE, GLFW_REPEAT, 0, GLFW_KEY_BACKSPACE);
    EXPECT_STREQ(hud_text_input, "");
    // Enter acts on its press only. Its release neither commits nor ends editing, so Volume is
    // still being edited.
    hud_settings.on_keyboard(BINDING_ENTER, GLFW_RELEASE, 0, GLFW_KEY_ENTER); // no effect
    EXPECT_EQ(settings_editing, index_of("Volume"));
}

// Edits stay while another tab is shown, until "Apply" or "Cancel"; the
// screen says that they are not applied yet.
TEST_F(SettingsScreen, LeavingATabKeepsTheEditsUntilApplyOrCancel) {
    // The test changes the global settings. The guard puts the volume back at scope exit, also
    // when a failed ASSERT returns early.
    OnExit volume([] { settings.volume = 10; });
    double x, y;
    EXPECT_FALSE(hud_settings_pending());
    spot(index_of("Volume"), 170, &x, &y);
    press(x, y);
    EXPECT_EQ(settings_edit.volume, 9);
    EXPECT_TRUE(hud_settings_pending());
    // Going through two other screens and back runs the init of hud_settings again, which must not
    // overwrite a pending edit with settings.
    hud_change(&hud_controls);
    EXPECT_EQ(settings.volume, 10);
    hud_change(&hud_serverlist);
    hud_change(&hud_settings);
    EXPECT_EQ(settings_edit.volume, 9);
    EXPECT_TRUE(hud_settings_pending());

    hud_settings_cancel();
    EXPECT_EQ(settings_edit.volume, 10);
    EXPECT_FALSE(hud_settings_pending());
    EXPECT_EQ(settings.volume, 10);

    // The cancel put the edit back to 10, so the same left arrow gives 9 again, and this time it
    // is applied.
    press(x, y);
    hud_settings_apply();
    EXPECT_EQ(settings.volume, 9);
    EXPECT_FALSE(hud_settings_pending());
    // The screen is left before settings changes, because only opening it again copies settings
    // into the edit.
    hud_change(&hud_serverlist);
    settings.volume = 7; // the volume keys of a game
    hud_change(&hud_settings);
    EXPECT_EQ(settings_edit.volume, 7); // nothing pending: the screen starts from settings
}

TEST_F(SettingsScreen, ApplyCopiesAndSavesTheEdit) {
    settings_edit.volume = 4;
    settings_edit.show_fps = 1;
    // config_apply both copies the edit into settings and writes the file, so the checks below
    // cover each half.
    ASSERT_TRUE(config_apply());
    EXPECT_EQ(settings.volume, 4);
    std::string file = read_file("config.ini");
    // The file uses its own key, vol, not the label Volume. The search text includes the padding
    // before the equals sign and the CR LF line end, so a change to the layout of the file fails
    // here too.
    EXPECT_NE(file.find("vol                            = 4\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("show_fps                       = 1\r\n"), std::string::npos);
}

} // namespace
