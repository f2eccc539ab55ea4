// hud_settings.h -- the settings screen: its grid and the editing rules
#pragma once

struct ConfigSetting;

// Registry index of the entry whose value is being typed, -1 for none.
extern int settings_editing;

// Commits typed text to a setting: integers take digits only, floats digits
// with at most one '.', both clamped to minimum..maximum (a maximum of 0 or
// below gives 0); text is cut to the maximum length. Empty or malformed text leaves
// the value alone. Returns true when the text was taken.
bool hud_settings_commit(ConfigSetting* s, const char* text);
// Step arrows: integers with presets jump to the next preset up or down
// (none there: unchanged), others to the next multiple of their step (1 for
// integers, 0.1 for floats when none is given); the result stays within
// minimum..maximum.
void hud_settings_step(ConfigSetting* s, int increase);
// Edits made on the settings screen and not yet applied or cancelled.
bool hud_settings_pending();
// "Apply": config_apply, and the edits are no longer pending.
void hud_settings_apply();
// "Cancel": the edits are dropped, settings_edit is settings again.
void hud_settings_cancel();
// The value as the edit line starts with it: the shortest text that reads
// back as the same value, or the text.
void hud_settings_format(const ConfigSetting* s, char* out, int out_size);
// Grid place of registry entry j: the name alone on row 0, then two a row.
float hud_settings_column(int j); // 0 or 314, reference units
int hud_settings_row(int j);
