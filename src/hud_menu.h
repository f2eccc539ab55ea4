// hud_menu.h -- the look shared by the server browser, settings and controls screens
#pragma once

struct HudScreen;

// Drifting background, panel, the screen's title and the tab labels of the
// other two screens. Lengths are in units of a 600-high window times scale_y.
void hud_menu_draw(const HudScreen* screen, float scale_x, float scale_y);
// Press test on the tab labels of screen; a hit switches screens and returns true.
// x and y are window pixels, y from the top.
bool hud_menu_tab_click(const HudScreen* screen, double x, double y, float scale_y);
// Text box of width w with its lower left corner at (x, y), in window pixels.
void hud_menu_textbox(float x, float y, float w, float scale_y);
void hud_menu_checkbox(float x, float y, int value, float scale_y);
void hud_menu_arrow(float x, float y, int increase, float scale_y);
