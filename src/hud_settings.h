// hud_settings.h -- the settings screen: its grid and the editing rules
#pragma once

struct ConfigSetting;

// Registry index of the entry whose value is being typed, -1 for none.
extern int settings_editing;

// Commits typed text to a setting: integers take digits only, floats digits
// with at most one '.', both clamped to 0..maximum (a maximum of 0 or below
// gives 0); text is cut to the maximum length. Empty or malformed text leaves
// the value alone. Returns true when the text was taken.
bool hud_settings_commit(ConfigSetting* s, const char* text);
// Step arrows: integers with presets jump to the next preset up or down
// (none there: unchanged), others move by 1 (integers) or 0.1 (floats);
// the result stays within 0..maximum.
void hud_settings_step(ConfigSetting* s, int increase);
// The value as the edit line starts with it: "%i", "%0.2f" or the text.
void hud_settings_format(const ConfigSetting* s, char* out, int out_size);
// Grid place of registry entry j: the name alone on row 0, then two a row.
float hud_settings_column(int j); // 0 or 314, reference units
int hud_settings_row(int j);
