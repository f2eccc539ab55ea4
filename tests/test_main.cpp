// The random generator, frame pacing, the typed-character handler and the
// input that waits for a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hud.h"
#include "main.h"
#include "test_support.h"
#include "window.h"
#include "test_support.h"

namespace {

TEST(MainRandom, FollowsTheLinearCongruentialSequence) {
    main_random_seed(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for(int value : expected)
        EXPECT_EQ(main_random(), value);
}

TEST(MainRandom, WrapsLikeSigned32BitArithmetic) {
    main_random_seed(-1);
    int value = main_random();
    // seed = -1 * 214013 + 2531011 = 2316998
    EXPECT_EQ(value, (2316998 >> 16) & 0x7fff);
    main_random_seed(0x7fffffff);
    for(int i = 0; i < 1000; i++) {
        int v = main_random();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 0x7fff);
    }
}

struct PacingCase {
    int vsync;
    float elapsed;
    int refresh; // the screen's rate, 0 unknown
    double expected_seconds; // total sleep
};

class MainPacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(MainPacing, SleepsForTheRestOfTheFrame) {
    const PacingCase& c = GetParam();
    struct timespec t = main_pacing_sleep(c.vsync, c.elapsed, c.refresh);
    EXPECT_GE(t.tv_nsec, 0);
    EXPECT_LT(t.tv_nsec, 1000000000L);
    double total = (double)t.tv_sec + t.tv_nsec / 1e9;
    EXPECT_NEAR(total, c.expected_seconds, 2e-6)
        << "vsync " << c.vsync << " elapsed " << c.elapsed << " refresh " << c.refresh;
}

// 0 and 1 keep to the screen's rate (60 where it is unknown), a cap of the
// player's own above 1 holds whatever the screen, below 0 nothing waits.
INSTANTIATE_TEST_SUITE_P(Cases, MainPacing,
                         ::testing::Values(PacingCase{0, 0.001f, 0, 1.0 / 60 - 0.001},
                                           PacingCase{1, 0.001f, 0, 1.0 / 60 - 0.001},
                                           PacingCase{1, 0.001f, 144, 1.0 / 144 - 0.001},
                                           PacingCase{0, 0.002f, 75, 1.0 / 75 - 0.002},
                                           PacingCase{1, 0.02f, 60, 0.0},
                                           PacingCase{60, 0.005f, 144, 1.0 / 60 - 0.005},
                                           PacingCase{60, 0.02f, 0, 0.0},
                                           PacingCase{240, 0.0f, 60, 1.0 / 240},
                                           PacingCase{2, 0.1f, 60, 0.4}, // whole seconds stay 0
                                           PacingCase{-1, 0.0f, 60, 0.0},
                                           PacingCase{-5, 0.0f, 0, 0.0}));

TEST(MainPacing, FrameCapFromVsyncAndTheScreen) {
    EXPECT_EQ(main_frame_cap(1, 0), 60);
    EXPECT_EQ(main_frame_cap(1, -3), 60);
    EXPECT_EQ(main_frame_cap(1, 144), 144);
    EXPECT_EQ(main_frame_cap(0, 50), 50);
    EXPECT_EQ(main_frame_cap(2, 144), 2);
    EXPECT_EQ(main_frame_cap(300, 60), 300);
    EXPECT_EQ(main_frame_cap(-1, 60), 0);
}

// Menus wait out the rest of a 60th of a second, or of a lower frame cap;
// a slow frame does not wait at all.
TEST(MainPacing, MenusDrawAtMostSixtyFramesASecond) {
    const struct {
        int vsync;
        float elapsed, wait;
    } cases[] = {{0, 0.001f, 1.0f / 60 - 0.001f}, {1, 0.0f, 1.0f / 60}, {240, 0.002f, 1.0f / 60 - 0.002f},
                 {30, 0.01f, 1.0f / 30 - 0.01f},   {0, 0.02f, 0.0f},      {-3, 0.0f, 1.0f / 60}};
    for(const auto& c : cases)
        EXPECT_NEAR(main_idle_wait(c.vsync, c.elapsed), c.wait, 1e-6f) << c.vsync << " " << c.elapsed;
}

// Jumping ahead lands where drawing one by one does, from any state; the
// generator's period is 2^32, so a jump by it changes nothing.
TEST(MainRandom, AdvanceMatchesDrawingOneByOne) {
    for(int seed : {1, 0, -1, 0x7FFFFFFF, 123456789}) {
        for(uint64_t draws : {0ull, 1ull, 2ull, 7ull, 64ull, 448ull, 32768ull, 1000003ull}) {
            main_random_seed(seed);
            for(uint64_t i = 0; i < draws; i++)
                main_random();
            EXPECT_EQ((uint32_t)main_random_state(), main_random_advance((uint32_t)seed, draws))
                << seed << " " << draws;
        }
        EXPECT_EQ(main_random_advance((uint32_t)seed, 1ull << 32), (uint32_t)seed);
        EXPECT_EQ(main_random_advance((uint32_t)seed, (1ull << 32) + 5), main_random_advance((uint32_t)seed, 5));
    }
    main_random_seed(1);
}

// A menu that has had no input for a second draws 30 frames a second; any
// later input brings back 60 at once. A lower vsync cap still wins.
TEST(MainPacing, CalmMenusDrawThirtyFramesASecond) {
    const struct {
        int vsync;
        float elapsed, since_input, wait;
    } cases[] = {
        {0, 0.001f, 0.0f, 1.0f / 60 - 0.001f},  {0, 0.001f, 0.99f, 1.0f / 60 - 0.001f},
        {0, 0.001f, 1.0f, 1.0f / 30 - 0.001f},  {0, 0.002f, 600.0f, 1.0f / 30 - 0.002f},
        {1, 0.0f, 5.0f, 1.0f / 30},             {240, 0.0f, 5.0f, 1.0f / 30},
        {20, 0.01f, 5.0f, 1.0f / 20 - 0.01f},   {0, 0.04f, 5.0f, 0.0f},
    };
    for(const auto& c : cases)
        EXPECT_NEAR(main_idle_wait(c.vsync, c.elapsed, c.since_input), c.wait, 1e-6f)
            << c.vsync << " " << c.elapsed << " " << c.since_input;
}

// Every kind of input the menus react to ends the calm.
TEST(MainPacing, InputEndsTheCalm) {
    static HudScreen quiet = {};
    Scoped<HudScreen*> screen(hud_active, &quiet);
    main_input_reset();
    const struct {
        const char* name;
        void (*send)();
    } inputs[] = {
        {"key", [] {
             main_key_event(65, 0, 1, 0);
             main_key_event(65, 0, 0, 0);
         }},
        {"character", [] { main_char_typed('a'); }},
        {"mouse button", [] { main_mouse_button(0, WINDOW_PRESS, 0); }},
        {"mouse motion", [] { main_mouse_moved(10.0, 20.0); }},
        {"scroll wheel", [] { main_mouse_scrolled(0.0, 1.0); }},
    };
    float clock = 100.0f;
    for(const auto& input : inputs) {
        window_clock_pin(clock);
        input.send();
        window_clock_pin(clock + 5.0f);
        EXPECT_FLOAT_EQ(main_since_input(), 5.0f) << input.name;
        clock += 10.0f;
    }
    window_clock_unpin();
    main_input_reset();
}

TEST(MainPacing, SwapIntervalFromVsync) {
    EXPECT_EQ(window_swap_interval_for(0), 0);
    EXPECT_EQ(window_swap_interval_for(1), 1);
    EXPECT_EQ(window_swap_interval_for(60), 0);
    EXPECT_EQ(window_swap_interval_for(-1), 0);
}

TEST(MainCharTyped, AppendsOnlyWhileTextEntryIsOn) {
    hud_text_input[0] = 0;
    hud_text_mode = 0;
    main_char_typed('a');
    EXPECT_STREQ(hud_text_input, "");
    hud_text_mode = 1;
    main_char_typed('a');
    main_char_typed(0x1F641); // low 8 bits of the code point
    EXPECT_EQ(strlen(hud_text_input), 2u);
    EXPECT_EQ(hud_text_input[1], 0x41);
}

TEST(MainCharTyped, KeepsTheFirst128Characters) {
    hud_text_input[0] = 0;
    hud_text_mode = 2;
    for(int i = 0; i < 200; i++)
        main_char_typed('a' + i % 26);
    EXPECT_EQ(strlen(hud_text_input), 128u);
    EXPECT_EQ(hud_text_input[127], 'a' + 127 % 26);
}

TEST(Settings, DefaultsAreThoseOfAFreshInstall) {
    Settings s;
    settings_defaults(&s);
    EXPECT_STREQ(s.name, "DEV_CLIENT");
    EXPECT_FLOAT_EQ(s.render_distance, 128.0f);
    EXPECT_EQ(s.xres, 800);
    EXPECT_EQ(s.yres, 600);
    EXPECT_EQ(s.multisamples, 0);
    EXPECT_EQ(s.fullscreen, 0);
    EXPECT_EQ(s.greedy_meshing, 0);
    EXPECT_EQ(s.vsync, 1); // no frame faster than the screen shows
    // 2.0, not the 0.002 that makes a quarter turn two million pixels long.
    EXPECT_FLOAT_EQ(s.mouse_sensitivity, 2.0f);
    EXPECT_EQ(s.show_news, 1);
    EXPECT_EQ(s.show_fps, 0);
    EXPECT_EQ(s.volume, 10);
    EXPECT_EQ(s.voxlap_models, 0);
    EXPECT_EQ(s.force_displaylist, 0);
    EXPECT_EQ(s.inverty, 0);
    EXPECT_EQ(s.smooth_fog, 0);
    EXPECT_EQ(s.record_demos, 0);
    EXPECT_EQ(s.client_letter, 'G');
    EXPECT_STREQ(s.serverlist_url, "");
    EXPECT_STREQ(s.news_page, "");
    EXPECT_STREQ(s.lan_broadcast, "255.255.255.255");
}


// Clicks as the screen receives them.
struct SeenClick {
    int button, action;
    double x, y;
};
std::vector<SeenClick> seen_clicks;
void record_click(double x, double y, int button, int action, int) {
    seen_clicks.push_back({button, action, x, y});
}

// A press and its release within one batch reach the screen in order, the
// release only once a frame has seen the button down; a double click takes
// a frame for each change, so no frame misses a press.
TEST(MainInputLatch, ReleaseWaitsForAFrameThatSawThePress) {
    static HudScreen recorder = {};
    recorder.on_mouse_click = record_click;
    Scoped<HudScreen*> screen(hud_active, &recorder);
    main_input_reset();
    seen_clicks.clear();

    main_mouse_button(0, WINDOW_PRESS, 0);
    main_mouse_button(0, WINDOW_RELEASE, 0);
    main_mouse_button(0, WINDOW_PRESS, 0);
    main_mouse_button(0, WINDOW_RELEASE, 0);
    main_mouse_button(2, WINDOW_PRESS, 0); // behind the others, in order
    ASSERT_EQ(seen_clicks.size(), 1u);
    EXPECT_EQ(seen_clicks[0].action, WINDOW_PRESS);
    main_input_frame_done();
    ASSERT_EQ(seen_clicks.size(), 2u);
    EXPECT_EQ(seen_clicks[1].action, WINDOW_RELEASE);
    main_input_frame_done();
    ASSERT_EQ(seen_clicks.size(), 3u);
    EXPECT_EQ(seen_clicks[2].action, WINDOW_PRESS);
    main_input_frame_done();
    ASSERT_EQ(seen_clicks.size(), 5u);
    EXPECT_EQ(seen_clicks[3].button, 0);
    EXPECT_EQ(seen_clicks[3].action, WINDOW_RELEASE);
    EXPECT_EQ(seen_clicks[4].button, 2);
    EXPECT_EQ(seen_clicks[4].action, WINDOW_PRESS);

    // A press held across frames is released at once.
    main_input_frame_done();
    main_mouse_button(2, WINDOW_RELEASE, 0);
    EXPECT_EQ(seen_clicks.size(), 6u);
}

// The command line's first argument: what it starts, or the status it ends with.
TEST(MainArgument, EachFormStartsItsOwnThingOrEndsWithItsStatus) {
    ScopedTempDir dir;
    write_flat_vxl("flat.vxl");
    write_file("notes.txt", "no map");
    struct Case {
        const char* text;
        int status; // -1: goes on
        int kind;
        const char* rest; // the address or path taken, or the start of why
    };
    const Case cases[] = {
        {"--help", 0, MAIN_ARGUMENT_HELP, ""},
        {"-oxa://127.0.0.1:5", -1, MAIN_ARGUMENT_ADDRESS, "oxa://127.0.0.1:5"},
        {"oxa://127.0.0.1:5", -1, MAIN_ARGUMENT_ADDRESS, "oxa://127.0.0.1:5"},  // the bare link
        {"xOXA://host", -1, MAIN_ARGUMENT_ADDRESS, "OXA://host"},              // any leading character
        {"flat.vxl", -1, MAIN_ARGUMENT_MAP, "flat.vxl"},
        {"--nonsense", 2, MAIN_ARGUMENT_NONE, "unknown option: --nonsense"},
        {"-", 2, MAIN_ARGUMENT_NONE, "unknown option: -"},
        {"none.vxl", 1, MAIN_ARGUMENT_NONE, "No such file: none.vxl"},
        {"notes.txt", 1, MAIN_ARGUMENT_NONE, "Not a map or demo file: notes.txt"},
        {"gameserver:4000", 1, MAIN_ARGUMENT_NONE,
         "No such file: gameserver:4000 (a server address is written -oxa://gameserver:4000)"},
    };
    for(const Case& c : cases) {
        MainArgument argument;
        char why[300] = "unchanged";
        EXPECT_EQ(main_read_argument(c.text, &argument, why, sizeof(why)), c.status) << c.text;
        EXPECT_EQ(argument.kind, c.kind) << c.text;
        if(c.status < 0)
            EXPECT_STREQ(argument.text, c.rest) << c.text;
        else
            EXPECT_EQ(std::string(why).rfind(c.rest, 0), 0u) << c.text << ": " << why;
    }
}

} // namespace
