// hud_menu.h -- the look shared by the server browser, settings and controls screens
#pragma once

#include <cstddef>

struct HudScreen;
struct Texture;

// Lengths are in units of a 600-high window times scale_y (s below);
// positions are in the 2-D pass's window pixels with y up from the bottom
// unless a parameter says "from the top".

// Drifting background, panel, the screen's title and the tab labels of the
// other two screens. A screen that is not a menu gets background and panel.
void hud_menu_draw(const HudScreen* screen, float scale_x, float scale_y);
// Press test on the tab labels of screen; a hit switches screens and returns true.
// x and y are window pixels, y from the top.
bool hud_menu_tab_click(const HudScreen* screen, double x, double y, float scale_y);
// Text box of total width w (both 8 × s caps included, 32 × s high) with its
// lower left corner at (x, y).
void hud_menu_textbox(float x, float y, float w, float scale_y);
// Check box, 32 × 32 × s, centred on (x, y): ticked when value is not 0.
void hud_menu_checkbox(float x, float y, int value, float scale_y);
// Step arrow, 32 × 32 × s, centred on (x, y): pointing right when increase
// is not 0, else left.
void hud_menu_arrow(float x, float y, int increase, float scale_y);

// A texture record without a name: texture_draw with it gives a blended
// quad in the current colour, without a texture.
extern const Texture hud_menu_plain;
// A hover hint: black text of 16 x s on a white box just beside the cursor
// at (x, y).
void hud_menu_hint(float x, float y, float scale_y, const char* text);

// The end of text that fits in width pixels at glyph height (all of it when
// it fits): a line being typed shows its last characters and the cursor.
const char* hud_menu_text_tail(const char* text, float height, float width);
// How many leading characters of text fit in width pixels at glyph height.
size_t hud_menu_text_fit(const char* text, float height, float width);

// Left edge of the 600-wide menu column: (window width - 600 × s) / 2.
float hud_menu_origin(float scale_y);
// Colour of the text in a box: red while it is being edited or rebound,
// white otherwise.
void hud_menu_text_colour(int edited);
// A label of the given width centred on centre_x is hit when x lies in
// [centre_x - width / 2, centre_x + width / 2) and y in [y_low, y_high).
bool hud_menu_label_hit(double x, double y, float centre_x, float width, float y_low,
                        float y_high);
// Number of tab labels a screen shows (0 for a screen that is not a menu) and
// the i-th one: its text, the screen it opens and its centre relative to the
// column origin in reference units.
int hud_menu_tab_count(const HudScreen* screen);
const char* hud_menu_tab_label(const HudScreen* screen, int i, HudScreen** target,
                               float* centre);
