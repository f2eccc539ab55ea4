// hud_menu.cpp -- the look shared by the server browser, settings and controls screens
#include "hud_menu.h"

void hud_menu_draw(const HudScreen*, float, float) {}
bool hud_menu_tab_click(const HudScreen*, double, double, float) { return false; }
void hud_menu_textbox(float, float, float, float) {}
void hud_menu_checkbox(float, float, int, float) {}
void hud_menu_arrow(float, float, int, float) {}
