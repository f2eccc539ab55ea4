// Reading "config.ini" into settings and bindings, writing it back, the registry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cache.h"
#include "config.h"
#include "log.h"
#include "main.h"
#include "test_support.h"
#include "window.h"

namespace {

// Drives the reading, checking and saving of settings and key bindings through text: a test writes
// "config.ini" or hands a string to config_parse, then looks at the global settings, the bindings,
// the captured log or the saved file. The settings, the bindings and the list config_file are
// globals shared by the tests, so the fixture resets them before each one. The parameterised
// fixtures built on it run one body over a table of lines. Where the settings screen is concerned,
// the tests work on settings_edit, a second copy that config_apply carries over into settings.
class Config : public ::testing::Test {
protected:
    void SetUp() override {
        settings_defaults(&settings);
        bindings_reset();
        // Entries left by an earlier test would otherwise be written back by the next save. The
        // list may not have been set up yet when the first test runs, hence the check before the
        // clear.
        if(list_is_ready(&config_file))
            list_clear(&config_file);
    }
    // SetUp only helps tests of this fixture. The globals live on after the last of them, so a
    // client letter of 'Q' or a switched-on recording would reach tests of other fixtures without
    // these two lines.
    void TearDown() override {
        settings.client_letter = 'G';
        settings.record_demos = 0;
    }
    // Parses text as the file's contents and returns what a save would write.
    std::string round_trip(const std::string& text) {
        write_file("config.ini", text);
        config_load();
        // An ASSERT_ macro returns without a value, which a function returning a string cannot do.
        // A failed save is therefore recorded and the old text is read back, so the caller's
        // comparison may fail as well.
        EXPECT_TRUE(config_save());
        return read_file("config.ini");
    }
    // GoogleTest builds a new fixture object for each test, so as a member the directory exists
    // before SetUp and lasts until after TearDown. The tests use the bare name "config.ini" and
    // count on starting without one.
    ScopedTempDir dir_;
};

TEST_F(Config, ShippedFileIsWrittenBackByteForByte) {
    std::string shipped = read_file(GRELMARK_SOURCE_DIR "/data/config.ini");
    ASSERT_FALSE(shipped.empty());
    // Equality holds only while the shipped file is already in the writer's layout and names every
    // setting and binding a save would append. A new saved key therefore has to go into
    // data/config.ini too, at the place where the writer puts it.
    EXPECT_EQ(round_trip(shipped), shipped);
    EXPECT_EQ(list_count(&config_settings), 19);
}

TEST_F(Config, WriterLayout) {
    std::string out = round_trip("[client]\nname=Abc\n[extra]\nfoo = bar baz\n");
    // Empty first line, "=" in the 32nd column, CRLF, unknown section kept,
    // missing settings and bindings appended.
    EXPECT_EQ(out.substr(0, 2), "\r\n");
    EXPECT_NE(out.find("\r\n[client]\r\nname                           = Abc\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("\r\n[extra]\r\nfoo                            = bar baz\r\n"),
              std::string::npos);
    // The [client] section of the input is followed by name, so this match needs a second [client]
    // heading: the settings the file lacked are appended under a heading of their own, starting
    // with xres.
    EXPECT_NE(out.find("[client]\r\nxres"), std::string::npos);
    size_t controls = out.find("\r\n[controls]\r\n");
    ASSERT_NE(controls, std::string::npos);
    size_t line_start = out.find("jump");
    ASSERT_NE(line_start, std::string::npos);
    // Keys are padded to 31 characters, so offset 31 from the start of the line is the 32nd
    // column.
    EXPECT_EQ(out[line_start + 31], '=');
}

// The view distance has no key of its own in the file but comes back from
// the settings screen; below 16 blocks the world would end at the camera.
TEST_F(Config, SanitizeKeepsTheRenderDistanceWithinItsRange) {
    Settings defaults;
    settings_defaults(&defaults);
    // Both limits are inclusive, and a value outside them is replaced by the default instead of
    // being moved to the nearest limit: 15.9 does not become 16, and 1025 does not become 1024.
    const struct {
        float given, kept;
    } cases[] = {{8.0f, defaults.render_distance}, {15.9f, defaults.render_distance}, {16.0f, 16.0f},
                 {256.0f, 256.0f}, {1024.0f, 1024.0f}, {1025.0f, defaults.render_distance}};
    for(const auto& c : cases) {
        Settings s = defaults;
        s.render_distance = c.given;
        config_sanitize(&s);
        EXPECT_EQ(s.render_distance, c.kept) << c.given;
    }
}

TEST_F(Config, AnEmptyClientLetterKeepsTheDefault) {
    write_file("config.ini", "[client]\nclient_letter =\n");
    config_load();
    EXPECT_EQ(settings.client_letter, 'G');
    // Only the first character of the value is stored, so "Quux" gives 'Q'. The second load also
    // shows that a value in the file replaces the letter kept by the first.
    write_file("config.ini", "[client]\nclient_letter = Quux\n");
    config_load();
    EXPECT_EQ(settings.client_letter, 'Q');
}

TEST_F(Config, SettingsFromClientSection) {
    // The lines mix "key=value" and "key = value" on purpose of the check: both spellings have to
    // give the same result. windowed=0 arrives as fullscreen 1, because the file stores the
    // opposite of the field.
    write_file("config.ini", "[client]\nname = A very long player name\nxres=1024\nyres = 768\n"
                             "windowed=0\nmouse_sensitivity=0.5\nvsync=60\nmultisamples=4\n"
                             "show_news=0\nsmooth_fog=1\nrecord_demos=1\nmap_cache_mib=64\n");
    config_load();
    EXPECT_STREQ(settings.name, "A very long pla"); // cut to 15
    EXPECT_EQ(settings.xres, 1024);
    EXPECT_EQ(settings.yres, 768);
    EXPECT_EQ(settings.fullscreen, 1);
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 0.5f);
    EXPECT_EQ(settings.vsync, 60);
    EXPECT_EQ(settings.multisamples, 4);
    EXPECT_EQ(settings.show_news, 0);
    EXPECT_EQ(settings.smooth_fog, 1);
    EXPECT_EQ(settings.record_demos, 1);
    EXPECT_EQ(settings.map_cache_mib, 64);
    settings.record_demos = 0;
    // TearDown does not reset the cache size, so without this line the 64 would stay in the global
    // for tests of other fixtures.
    settings.map_cache_mib = CACHE_DEFAULT_MIB;
}

// The time-out is read, kept within 2 to 600 s, and written back; a file
// without it gets the default of 12 s.
TEST_F(Config, NetworkTimeoutIsReadCheckedAndWrittenBack) {
    struct Case {
        const char* line;
        int seconds;
    } cases[] = {{"network_timeout = 4\n", 4}, {"network_timeout = 1\n", 12}, {"network_timeout = 601\n", 12},
                 {"network_timeout = 600\n", 600}, {"", 12}};
    for(const Case& c : cases) {
        // All cases run inside one test, so SetUp does not run between them. Without the reset,
        // the 600 of the fourth case could survive into the fifth, whose file has no such key and
        // must end at 12.
        settings_defaults(&settings);
        list_clear(&config_file);
        std::string saved = round_trip(std::string("[client]\n") + c.line);
        EXPECT_EQ(settings.network_timeout, c.seconds) << c.line;
        EXPECT_NE(saved.find("network_timeout"), std::string::npos) << saved;
    }
}

struct VolumeCase {
    const char* text;
    int volume;
};

// Config already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ConfigVolume : public Config, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(ConfigVolume, ClampedToZeroToTen) {
    config_parse(GetParam().text);
    EXPECT_EQ(settings.volume, GetParam().volume);
}

// Unlike the render distance, a volume outside its range moves to the nearest limit: -3 gives 0,
// while the default is 10. In the last case vol stands under [controls], where it is not read as a
// setting, so the 10 from SetUp remains.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigVolume,
                         ::testing::Values(VolumeCase{"[client]\nvol=15\n", 10},
                                           VolumeCase{"[client]\nvol=-3\n", 0},
                                           VolumeCase{"[client]\nvol=7\n", 7},
                                           VolumeCase{"[controls]\nvol=3\n", 10}));

struct RangeCase {
    const char* line; // under [client]
    const char* key;  // named by the warning, "" when none is due
};

class ConfigRange : public Config, public ::testing::WithParamInterface<RangeCase> {};

// Values the window or the mouse cannot work with fall back to the defaults,
// with a warning naming the key; the file keeps what the player wrote.
TEST_P(ConfigRange, OutOfRangeValuesFallBackToTheDefaults) {
    const RangeCase& c = GetParam();
    std::string text = std::string("[client]\n") + c.line + "\n";
    write_file("config.ini", text);
    // The capture has to exist before the load, since the warnings are logged while the file is
    // read.
    LogCapture log;
    config_load();
    Settings defaults;
    settings_defaults(&defaults);
    std::string said = log.text();
    if(c.key[0]) {
        EXPECT_NE(said.find(std::string("config.ini: ") + c.key + " = "), std::string::npos) << said;
        EXPECT_NE(said.find("WARN"), std::string::npos) << said;
        EXPECT_EQ(settings.xres, defaults.xres);
        EXPECT_EQ(settings.yres, defaults.yres);
        EXPECT_EQ(settings.multisamples, defaults.multisamples);
        EXPECT_EQ(settings.vsync, defaults.vsync);
        // This comparison also rules out a stored NaN, because NaN equals nothing, not even
        // itself.
        EXPECT_EQ(settings.mouse_sensitivity, defaults.mouse_sensitivity);
    } else {
        EXPECT_EQ(said.find("WARN"), std::string::npos) << said;
    }
    // Loading must not write the file: the refused value is replaced in memory only and the text
    // stays byte for byte as it was.
    EXPECT_EQ(read_file("config.ini"), text);
}

// vsync has its lower limit at -1: that value passes without a warning while -2 is refused. nan
// and inf parse as floating-point numbers, so the range check has to catch them, not the number
// check.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigRange,
                         ::testing::Values(RangeCase{"xres = -800", "xres"}, RangeCase{"xres = 100000", "xres"},
                                           RangeCase{"xres = 0", "xres"}, RangeCase{"yres = 0", "yres"},
                                           RangeCase{"multisamples = 64", "multisamples"},
                                           RangeCase{"vsync = -2", "vsync"}, RangeCase{"vsync = -1", ""},
                                           RangeCase{"mouse_sensitivity = nan", "mouse_sensitivity"},
                                           RangeCase{"mouse_sensitivity = inf", "mouse_sensitivity"},
                                           RangeCase{"mouse_sensitivity = -2", "mouse_sensitivity"},
                                           RangeCase{"xres = 1920", ""}, RangeCase{"vsync = 240", ""},
                                           RangeCase{"mouse_sensitivity = 0.5", ""}));

struct NumberCase {
    const char* line; // under [client]
    const char* warning; // what the WARN quotes, "" when none is due
};

class ConfigNumber : public Config, public ::testing::WithParamInterface<NumberCase> {};

// A value that is no number keeps the default, and the warning quotes what
// was written; numbers with blanks around them are read.
TEST_P(ConfigNumber, TextThatIsNoNumberKeepsTheDefault) {
    const NumberCase& c = GetParam();
    write_file("config.ini", std::string("[client]\n") + c.line + "\n");
    LogCapture log;
    config_load();
    Settings defaults;
    settings_defaults(&defaults);
    std::string said = log.text();
    if(c.warning[0]) {
        // The search stops after "using ", before the default value, so one check serves keys with
        // different defaults.
        EXPECT_NE(said.find(std::string("config.ini: ") + c.warning + " is not a number, using "), std::string::npos)
            << said;
        EXPECT_NE(said.find("WARN"), std::string::npos) << said;
        EXPECT_EQ(settings.xres, defaults.xres);
        EXPECT_EQ(settings.mouse_sensitivity, defaults.mouse_sensitivity);
        EXPECT_EQ(settings.volume, defaults.volume);
        EXPECT_EQ(settings.fullscreen, defaults.fullscreen);
        EXPECT_EQ(settings.render_distance, defaults.render_distance);
        EXPECT_EQ(settings.fov, defaults.fov);
        EXPECT_EQ(settings.vsync, defaults.vsync);
    } else {
        EXPECT_EQ(said.find("WARN"), std::string::npos) << said;
    }
}

// A value counts as a number only as a whole: "12abc" is refused and does not become 12. An empty
// vsync is refused too and quoted as "", whereas an empty client_letter keeps its default in its
// own test.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigNumber,
    ::testing::Values(NumberCase{"mouse_sensitivity = banana", "mouse_sensitivity = \"banana\""},
                      NumberCase{"xres = banana", "xres = \"banana\""}, NumberCase{"xres = 12abc", "xres = \"12abc\""},
                      NumberCase{"vol = loud", "vol = \"loud\""}, NumberCase{"windowed = yes", "windowed = \"yes\""},
                      NumberCase{"render_distance = far", "render_distance = \"far\""},
                      NumberCase{"fov = wide", "fov = \"wide\""}, NumberCase{"vsync =", "vsync = \"\""},
                      NumberCase{"xres = 800", ""}, NumberCase{"mouse_sensitivity = 2.5", ""}));

// A key that is no number keeps the key it had.
TEST_F(Config, ControlThatIsNoNumberKeepsItsKey) {
    LogCapture log;
    config_parse("[controls]\njump = space\nsprint = 0x20\n");
    // 32 is the key jump had before the parse, so the refused line changed nothing. The sprint
    // line after it is still read, 0x20 being 32, which shows that one bad line does not end the
    // section.
    EXPECT_EQ(window_key_to_binding(BINDING_JUMP, true), 32);
    EXPECT_EQ(window_key_to_binding(BINDING_SPRINT, true), 32);
    EXPECT_NE(log.text().find("config.ini: jump = \"space\" is not a number, using 32"), std::string::npos)
        << log.text();
}

TEST_F(Config, NumbersWithBlanksAroundThemAreRead) {
    // The tab after 1024 and the blank after 0.5 come behind the digits, so a check that the whole
    // value was used up has to allow for them.
    config_parse("[client]\nxres = 1024\t\nmouse_sensitivity = 0.5 \n");
    EXPECT_EQ(settings.xres, 1024);
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 0.5f);
}

// Render distance, field of view and chat text size are read, kept within
// their ranges and written back.
TEST_F(Config, ViewSettingsAreReadCheckedAndSaved) {
    write_file("config.ini", "[client]\nrender_distance = 200\nfov = 90\nchat_text_size = 12\n");
    config_load();
    EXPECT_EQ(settings.render_distance, 200.0f);
    EXPECT_EQ(settings.fov, 90);
    EXPECT_EQ(settings.chat_size, 12);
    // The save takes its values from settings and not from the text that was loaded, so the file
    // must show these three. The float is written without decimals when it is whole: 256, not
    // 256.0.
    settings.render_distance = 256.0f;
    settings.fov = 75;
    settings.chat_size = 16;
    ASSERT_TRUE(config_save());
    std::string file = read_file("config.ini");
    EXPECT_NE(file.find("render_distance                = 256\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("fov                            = 75\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("chat_text_size                 = 16\r\n"), std::string::npos) << file;

    // Each value lies outside its range, which the registry test gives as 40 to 100 for fov, 6 to
    // 24 for the chat text and 16 to 1024 for the distance. All three fall back in one load, each
    // independently of the others.
    write_file("config.ini", "[client]\nfov = 300\nchat_text_size = 2\nrender_distance = 5000\n");
    LogCapture log;
    config_load();
    Settings defaults;
    settings_defaults(&defaults);
    EXPECT_EQ(settings.fov, defaults.fov);
    EXPECT_EQ(settings.chat_size, defaults.chat_size);
    EXPECT_EQ(settings.render_distance, defaults.render_distance);
    EXPECT_NE(log.text().find("config.ini: fov = 300 is outside"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("config.ini: chat_text_size = 2 is outside"), std::string::npos);
}

TEST_F(Config, ApplyPutsAnImpossibleWindowSizeBack) {
    write_file("config.ini", "[client]\n");
    config_load();
    // config_apply works from settings_edit, so the copy must first match the loaded settings.
    // Otherwise the apply would carry over whatever an earlier test left in the other fields.
    settings_edit = settings;
    settings_edit.xres = 100000;
    LogCapture log;
    // A refused value does not make the apply fail: it returns true, logs a warning that names
    // xres and goes on with 800.
    EXPECT_TRUE(config_apply());
    EXPECT_EQ(settings.xres, 800);
    EXPECT_NE(log.text().find("xres"), std::string::npos);
}

TEST_F(Config, WindowedIsStoredInverted) {
    config_parse("[client]\nwindowed=1\n");
    EXPECT_EQ(settings.fullscreen, 0);
    config_parse("[client]\nwindowed=0\n");
    EXPECT_EQ(settings.fullscreen, 1);
    settings.fullscreen = 1;
    // config_update_entries carries settings into the entries that config_format prints, so it has
    // to come first. fullscreen 1 must then appear as windowed = 0, the inverse of what the parse
    // did.
    config_update_entries();
    char text[8192];
    config_format(text, sizeof(text));
    EXPECT_NE(std::string(text).find("windowed                       = 0\r\n"), std::string::npos);
}

struct ControlCase {
    const char* value;
    int key;
};

class ConfigControls : public Config, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ConfigControls, KeyCodesWithAutomaticBase) {
    config_parse((std::string("[controls]\njump = ") + GetParam().value + "\n").c_str());
    EXPECT_EQ(config_binding_find(BINDING_JUMP)->key, GetParam().key);
}

// The base follows the prefix as in C: 0x20 is hexadecimal 32, a leading zero makes 010 octal 8,
// and 70 is decimal. 70 and 010 differ from the default of 32, so they show that the value is
// really taken.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigControls,
                         ::testing::Values(ControlCase{"0x20", 32}, ControlCase{"70", 70},
                                           ControlCase{"010", 8}, ControlCase{"junk", 32})); // junk: the default stays

TEST_F(Config, OverrideIsLoggedAtDebugWithDecimalReading) {
    FILE* console = tmpfile();
    log_set_console(console);
    log_set_level(LOG_DEBUG);
    config_parse("[controls]\njump = 0x20\nno_such_binding = 5\n");
    // Level and console go back before the first ASSERT, which may leave the test early, and
    // before the stream is closed, so that no later message is written to a closed file.
    log_set_level(LOG_INFO);
    log_set_console(nullptr);
    rewind(console);
    char line[512] = "";
    ASSERT_NE(fgets(line, sizeof(line), console), nullptr);
    fclose(console);
    // The message reads the text as decimal, which stops at the x of 0x20 and gives 0. The binding
    // itself gets 32, as the ConfigControls cases show.
    EXPECT_NE(std::string(line).find("found override for jump, from 32 to 0"), std::string::npos)
        << line;
}

TEST_F(Config, NameUnderAnotherSectionIsOverwrittenBecauseKeysMatchAlone) {
    std::string out = round_trip("[player]\nname = someone\n[client]\nxres = 800\n");
    // Reading respects the section, so a name under [player] leaves settings.name at its default.
    // Saving looks for the key alone, finds this line and puts the default over "someone".
    EXPECT_NE(out.find("[player]\r\nname                           = DEV_CLIENT\r\n"),
              std::string::npos);
    EXPECT_EQ(out.find("someone"), std::string::npos);
}

TEST_F(Config, ClientOnlyFileGainsAllNamedBindingsAndNoUnnamedOnes) {
    std::string out = round_trip("[client]\nname = x\n");
    size_t controls = out.find("[controls]");
    ASSERT_NE(controls, std::string::npos);
    int lines = 0;
    // Counts each line end that has text behind it, starting with the one that closes the
    // [controls] line. For "[controls]", "a" and "b" there are three line ends, the last one
    // closes the file and is not counted, and the result is 2.
    for(size_t p = out.find("\r\n", controls); p != std::string::npos && p + 2 < out.size();
        p = out.find("\r\n", p + 2))
        lines++;
    EXPECT_EQ(lines, 31);
    // The search covers the whole file and matches beginnings, so "= 49" would also find a value
    // of 490 or a client setting of 49. A new default that starts with one of these numbers fails
    // here.
    for(const char* never : {"= 259", "= 257", "= 49", "= 290", "= 89", "= 90", "= 78"})
        EXPECT_EQ(out.find(never), std::string::npos) << never;
}

TEST_F(Config, LongValuesSurviveAndUnknownKeysAreKept) {
    std::string url = "http://127.0.0.1:8080/a/rather/long/path/to/the/serverlist.json";
    std::string out = round_trip("[client]\nserverlist_url = " + url +
                                 "\nlan_broadcast = 127.0.0.1\nfuture_option = 3\n"
                                 "a_key_longer_than_thirty_one_characters = 1\n");
    EXPECT_STREQ(settings.serverlist_url, url.c_str());
    EXPECT_STREQ(settings.lan_broadcast, "127.0.0.1");
    EXPECT_NE(out.find("= " + url + "\r\n"), std::string::npos);
    EXPECT_NE(out.find("future_option                  = 3\r\n"), std::string::npos);
    // The key is cut to 31 characters, which fills the whole padding, so "=" follows it without a
    // blank.
    EXPECT_NE(out.find("a_key_longer_than_thirty_one_ch= 1\r\n"), std::string::npos);
}

TEST_F(Config, MalformedLinesAreSkipped) {
    // "[client" lacks its bracket and "=5" has no key. The yres after the next proper heading must
    // still arrive, so a broken line may not stop the parser.
    config_parse("garbage without equals\n[client\nxres = 1280\n[client]\nyres=720\n=5\n");
    EXPECT_EQ(settings.yres, 720);
}

TEST_F(Config, MissingFileEndsTheProgram) {
    // EXPECT_EXIT runs the load in a child process, so the exit does not end the test program. The
    // text is a regular expression matched against what the child writes to stderr.
    EXPECT_EXIT(config_load(), ::testing::ExitedWithCode(1),
                "ERROR: failed to open 'config.ini', exiting");
}

TEST_F(Config, UnwritableFileIsReportedAndLeftAlone) {
    write_file("config.ini", "[client]\nxres=640\n");
    config_load();
    std::filesystem::remove("config.ini");
    // A directory of that name stops the rename even for a user whom file permissions would not
    // hold back.
    std::filesystem::create_directory("config.ini"); // rename over it must fail
    EXPECT_FALSE(config_save());
    EXPECT_NE(std::string(config_last_error()).find("Could not save config.ini"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory("config.ini"));
}

TEST_F(Config, RegistryDescribesTheEditableSettings) {
    write_file("config.ini", "");
    config_load();
    ASSERT_EQ(list_count(&config_settings), 19);
    ConfigSetting* name = (ConfigSetting*)list_at(&config_settings, 0);
    // The registry points into settings_edit and not into settings, so what the settings screen
    // changes has no effect until config_apply.
    EXPECT_EQ(name->value, (void*)settings_edit.name);
    EXPECT_EQ(name->type, CONFIG_TEXT);
    EXPECT_EQ(name->max, 15);
    // Entries are found by position here and below, so inserting or moving a setting shifts these
    // numbers along with the count of 19.
    ConfigSetting* vsync = (ConfigSetting*)list_at(&config_settings, 5);
    EXPECT_STREQ(vsync->name, "V-Sync");
    EXPECT_EQ(vsync->max, CONFIG_NO_MAXIMUM);
    ASSERT_EQ(vsync->defaults_length, 5);
    EXPECT_EQ(vsync->defaults[4], 240);
    ConfigSetting* fps_setting = (ConfigSetting*)list_at(&config_settings, 12);
    EXPECT_STREQ(fps_setting->help, "Show current fps and ping ingame"); // all 32 characters
    ConfigSetting* news = (ConfigSetting*)list_at(&config_settings, 14);
    EXPECT_EQ(news->value, (void*)&settings_edit.show_news);
    EXPECT_EQ(news->max, 1);
    EXPECT_EQ(((ConfigSetting*)list_at(&config_settings, 15))->value, (void*)&settings_edit.record_demos);
    // The view settings, each with its range and step.
    const struct {
        int index;
        void* field;
        const char* label;
        int type, min, max;
        float step;
    } views[] = {{16, &settings_edit.render_distance, "Render distance", CONFIG_FLOAT, 16, 1024, 16.0f},
                 {17, &settings_edit.fov, "Field of view", CONFIG_INT, 40, 100, 5.0f},
                 {18, &settings_edit.chat_size, "Chat text size", CONFIG_INT, 6, 24, 1.0f}};
    for(const auto& v : views) {
        ConfigSetting* e = (ConfigSetting*)list_at(&config_settings, v.index);
        EXPECT_EQ(e->value, v.field) << v.label;
        EXPECT_STREQ(e->name, v.label);
        EXPECT_EQ(e->type, v.type) << v.label;
        EXPECT_EQ(e->min, v.min) << v.label;
        EXPECT_EQ(e->max, v.max) << v.label;
        EXPECT_EQ(e->step, v.step) << v.label;
        EXPECT_NE(e->help[0], 0) << v.label;
    }
    // The drawing switches say what they do, not how.
    for(int j = 8; j <= 11; j++) {
        ConfigSetting* e = (ConfigSetting*)list_at(&config_settings, j);
        // strstr distinguishes upper and lower case, hence both spellings of one word. Only the
        // label is searched for these words; the help text just has to be longer than 20
        // characters.
        for(const char* jargon : {"Voxlap", "voxlap", "Displaylist", "meshing", "Smooth"})
            EXPECT_EQ(strstr(e->name, jargon), nullptr) << e->name;
        EXPECT_GT(strlen(e->help), 20u) << e->name;
    }
}

} // namespace
