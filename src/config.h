// config.h -- "config.ini": reading, writing back, and the settings registry
#pragma once

#include "list.h"

// One key/value line of the file as read or added, in file order, so that
// keys and sections the program does not know survive a save.
struct ConfigEntry {
    char section[32]; // at most 31 characters
    char key[32];     // at most 31 characters
    char value[256];  // at most 255 characters: long enough for addresses
};

enum { CONFIG_TEXT = 0, CONFIG_INT = 1, CONFIG_FLOAT = 2 };
enum { CONFIG_NO_MAXIMUM = 2147483647 };
// Window sizes the program accepts from the file or the settings screen.
enum { CONFIG_SIZE_MIN = 64, CONFIG_SIZE_MAX = 16384 };
// Ranges of the view settings, in blocks, degrees and reference pixels.
enum { CONFIG_RENDER_DISTANCE_MIN = 16, CONFIG_RENDER_DISTANCE_MAX = 1024 };
enum { CONFIG_FOV_MIN = 40, CONFIG_FOV_MAX = 100 };
enum { CONFIG_CHAT_SIZE_MIN = 6, CONFIG_CHAT_SIZE_MAX = 24 };

// What the settings screen may edit, how, and with which presets.
struct ConfigSetting {
    void* value;       // field of settings_edit
    int type;          // CONFIG_TEXT, CONFIG_INT or CONFIG_FLOAT
    int max;           // text: maximum length; numbers: upper limit
    char name[32];     // label
    char help[64];     // shown beside the label; up to 63 characters
    int defaults[8];   // presets the step arrows jump between
    int defaults_length;
    int min;           // numbers: lower limit
    float step;        // numbers without presets: what one arrow click adds (0: 1)
};

extern list config_file;     // ConfigEntry
extern list config_settings; // ConfigSetting

// Reads "config.ini" (FATAL and exit when missing) into settings and the
// bindings, and builds the registry. The bindings must hold their defaults.
void config_load();
struct Settings;
// Puts every value out of its range back to its default, with a WARN naming
// the key: window sizes, multisamples, vsync, volume, a sensitivity or render
// distance that is not finite or out of range.
void config_sanitize(Settings* s);
// Parses INI text as config_load does, without touching the registry.
void config_parse(const char* text);
// Rewrites "config.ini" from settings and the bindings. Returns false, with an
// ERROR line naming the reason, when the file could not be written; the old
// file is then left as it was.
bool config_save();
// Sets one key (added to section when missing) and rewrites the file with
// every other entry as it was read: the window size a resize left in
// settings is not written. False as for config_save.
bool config_save_value(const char* section, const char* key, const char* value);
// Serialises the entry list in the file's layout into out (at most out_size
// bytes including the 0); returns the full length the text needs.
int config_format(char* out, int out_size);
// Updates the entry list from settings and bindings (the save's first half).
void config_update_entries();
// "Apply" of the settings screen: settings_edit becomes settings, the window
// and the volume follow, and the file is saved.
bool config_apply();
// Text of the last save failure, "" after a successful save.
const char* config_last_error();
