// test_menu_screen.h -- what the tests of the settings and controls screens start from
#pragma once

#include "config.h"
#include "font.h"
#include "main.h"
#include "test_support.h"
#include "window.h"

// The shipped config.ini, loaded in the current folder, an 800 x 600 window,
// and no font type: labels measure 0 wide and take no clicks, whatever fonts
// an earlier suite left behind (their tests need a display).
inline void menu_screen_setup() {
    write_file("config.ini", read_file(GRELMARK_SOURCE_DIR "/data/config.ini"));
    settings_defaults(&settings);
    bindings_reset();
    config_load();
    settings.xres = 800;
    settings.yres = 600;
    font_select(-1);
}
