// config.cpp -- "config.ini": reading, writing back, and the settings registry
#include "config.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ini.h>
#include <initializer_list>

#include "file.h"
#include "log.h"
#include "model.h"
#include "settings.h"
#include "sound.h"
#include "window.h"

// Every key = value pair in the order it was read, including sections and keys the handler does
// not know, so that saving writes them back. config_parse appends to it, config_update_entries
// brings it up to date from settings and window_bindings, and config_format turns it into text
// again.
list config_file;
// Rows of the settings registry. Their value pointers lead into settings_edit, so a change made
// through a row stays out of settings until config_apply copies the whole struct over.
list config_settings;

static const char CONFIG_PATH[] = "config.ini";
// Reason of the last failed save. It is empty at start and again after each save that succeeds.
static char config_error[256];

// Copies at most out_size - 1 characters and always terminates, so an overlong name or value is
// cut rather than overflowing its field. text and out must not overlap.
static void copy_cut(char* out, size_t out_size, const char* text) {
    snprintf(out, out_size, "%s", text);
}

static int clamp_int(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Settings stored as integers under section "client", in the order they are
// written back.
struct IntKey {
    const char* key;
    int* field;
};

// The whole value one number, blanks around it allowed. Integers past the
// 32-bit range are held at its end, for the range check to report.
static bool config_read_int(const char* text, int* out) {
    // strtoll skips leading blanks itself and leaves end on the first character it could not use.
    // "12 " gives 12, while "12px" and an empty text return false and leave out untouched.
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if(end == text)
        return false;
    while(*end == ' ' || *end == '\t')
        end++;
    if(*end)
        return false;
    *out = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : (int)v);
    return true;
}

static bool config_read_float(const char* text, float* out) {
    char* end = nullptr;
    // strtof also reads "nan" and "inf" as numbers. They pass here and are turned down later by
    // the range check in config_sanitize.
    float v = strtof(text, &end);
    if(end == text)
        return false;
    while(*end == ' ' || *end == '\t')
        end++;
    if(*end)
        return false;
    *out = v;
    return true;
}

// A value that is no number would read as 0 (a dead mouse, a window of no
// size): the default stays, and the player is told what was written.
static void config_not_a_number(const char* key, const char* text, const char* fallback) {
    log_warn("config.ini: %s = \"%s\" is not a number, using %s", key, text, fallback);
}

// The field of defaults that sits where field sits in settings.
template <typename T> static T default_of(const T* field) {
    // Refilled on every call, one copy for each type T. field must point into the global settings:
    // its byte distance from the start of settings is applied to this copy, so a pointer into
    // settings_edit or another Settings would read the wrong place.
    static Settings defaults;
    settings_defaults(&defaults);
    size_t at = (size_t)((const char*)field - (const char*)&settings);
    T v;
    memcpy(&v, (const char*)&defaults + at, sizeof(v));
    return v;
}

// The parsed number, or the default of the same field with a warning when the text is no number.
// No range is checked here; that is left to config_sanitize or to the caller.
static int config_int_value(const char* key, const char* text, const int* field) {
    int v;
    if(config_read_int(text, &v))
        return v;
    int fallback = default_of(field);
    char shown[16];
    snprintf(shown, sizeof(shown), "%i", fallback);
    config_not_a_number(key, text, shown);
    return fallback;
}

static float config_float_value(const char* key, const char* text, const float* field) {
    float v;
    if(config_read_float(text, &v))
        return v;
    float fallback = default_of(field);
    char shown[32];
    snprintf(shown, sizeof(shown), "%g", (double)fallback);
    config_not_a_number(key, text, shown);
    return fallback;
}

// Called by the ini parser once for each pair. The pair is first stored in config_file as text,
// then applied to settings or to a key binding if its name is known. A bad value therefore changes
// only what the game uses, while the stored text stays as the player wrote it.
static int config_handler(void*, const char* section, const char* key, const char* value) {
    ConfigEntry entry;
    copy_cut(entry.section, sizeof(entry.section), section);
    copy_cut(entry.key, sizeof(entry.key), key);
    copy_cut(entry.value, sizeof(entry.value), value);
    list_add(&config_file, &entry);

    if(!strcmp(section, "client")) {
        // These fields are taken without a range check, because limits such as those of xres and
        // yres may only be judged once the whole file is read and config_sanitize runs. The
        // pointers must lead into settings, as default_of needs.
        const IntKey int_keys[] = {
            {"xres", &settings.xres},
            {"yres", &settings.yres},
            {"multisamples", &settings.multisamples},
            {"greedy_meshing", &settings.greedy_meshing},
            {"vsync", &settings.vsync},
            {"show_news", &settings.show_news},
            {"show_fps", &settings.show_fps},
            {"voxlap_models", &settings.voxlap_models},
            {"force_displaylist", &settings.force_displaylist},
            {"inverty", &settings.inverty},
            {"smooth_fog", &settings.smooth_fog},
            {"network_timeout", &settings.network_timeout},
            {"record_demos", &settings.record_demos},
            {"fov", &settings.fov},
            {"chat_text_size", &settings.chat_size},
            {"map_cache_mib", &settings.map_cache_mib},
        };
        struct TextKey {
            const char* key;
            char* field;
            size_t size;
        };
        const TextKey text_keys[] = {
            {"name", settings.name, sizeof(settings.name)},
            {"serverlist_url", settings.serverlist_url, sizeof(settings.serverlist_url)},
            {"version_url", settings.version_url, sizeof(settings.version_url)},
            {"news_url", settings.news_url, sizeof(settings.news_url)},
            {"news_page", settings.news_page, sizeof(settings.news_page)},
            {"download_page", settings.download_page, sizeof(settings.download_page)},
            {"lan_broadcast", settings.lan_broadcast, sizeof(settings.lan_broadcast)},
            {"last_server", settings.last_server, sizeof(settings.last_server)},
        };
        for(const IntKey& k : int_keys) {
            if(!strcmp(key, k.key)) {
                *k.field = config_int_value(key, entry.value, k.field);
                return 1;
            }
        }
        for(const TextKey& k : text_keys) {
            if(!strcmp(key, k.key)) {
                // Cut a second time, now to the size of the settings field, which may be smaller
                // than the entry's value.
                copy_cut(k.field, k.size, entry.value);
                return 1;
            }
        }
        if(!strcmp(key, "windowed")) {
            int windowed;
            if(config_read_int(entry.value, &windowed)) {
                // The file stores the opposite of the field: windowed = 0 sets fullscreen to 1,
                // and any other number sets it to 0.
                settings.fullscreen = windowed == 0;
            } else {
                settings.fullscreen = default_of(&settings.fullscreen);
                // The warning names the default in the file's terms, so a fullscreen default of 1
                // is shown as windowed "0".
                config_not_a_number(key, entry.value, settings.fullscreen ? "0" : "1");
            }
        } else if(!strcmp(key, "mouse_sensitivity")) {
            settings.mouse_sensitivity = config_float_value(key, entry.value, &settings.mouse_sensitivity);
        } else if(!strcmp(key, "render_distance")) {
            settings.render_distance = config_float_value(key, entry.value, &settings.render_distance);
        } else if(!strcmp(key, "vol")) {
            // Clamped at once, since the volume is handed to the sound code on the next line,
            // before config_sanitize runs. A value of 15 becomes 10 and plays at 1.0; 5 plays at
            // 0.5.
            settings.volume = clamp_int(config_int_value(key, entry.value, &settings.volume), 0, 10);
            sound_volume((float)settings.volume / 10.0f);
        } else if(!strcmp(key, "client_letter")) {
            // An empty value keeps the letter already set.
            if(entry.value[0])
                settings.client_letter = entry.value[0];
        }
    } else if(!strcmp(section, "controls")) {
        // Overrides only reach bindings that are already in window_bindings, so the list must be
        // filled before the file is parsed. A name without a binding stays in config_file and has
        // no other effect.
        for(int i = 0; i < list_count(&window_bindings); i++) {
            Binding* b = (Binding*)list_at(&window_bindings, i);
            if(!strcmp(b->name, key)) {
                log_debug("found override for %s, from %i to %i", b->name, b->key, atoi(value));
                char* end = nullptr;
                // Base 0 accepts other notations too: 65 and 0x41 give the same code, and a
                // leading 0 means octal, so 010 is 8. Saving writes the code back in decimal.
                long code = strtol(value, &end, 0);
                while(end && (*end == ' ' || *end == '\t'))
                    end++;
                // No digits, or something other than blanks after them: the binding keeps its
                // present key, which is also the one the warning shows.
                if(end == value || (end && *end)) {
                    char shown[16];
                    snprintf(shown, sizeof(shown), "%i", b->key);
                    config_not_a_number(key, value, shown);
                    break;
                }
                b->key = (int)code;
                break;
            }
        }
    }
    // Nonzero tells the parser that the pair was handled. Unknown keys and bad values return it as
    // well, so one odd line does not count as a parse error.
    return 1;
}

// Adds to the entries already held and changes settings directly, without clearing the list or
// checking ranges. config_load does both around this call.
void config_parse(const char* text) {
    if(!list_is_ready(&config_file))
        list_init(&config_file, sizeof(ConfigEntry));
    ini_parse_string(text, config_handler, nullptr);
}

// Optional last argument of registry_add. Rows that leave it out start at 0 and move in steps of
// one.
struct RegistryLimits {
    int min;
    float step; // 0: one
};

// Appends one row to config_settings. value is kept as a pointer, so it must outlive the list; the
// name, help text and presets are copied.
static void registry_add(void* value, int type, int max, const char* name, const char* help,
                         std::initializer_list<int> presets, RegistryLimits limits = {0, 0.0f}) {
    ConfigSetting s;
    // Clears the preset slots and their count as well, so a row without presets has a
    // defaults_length of 0.
    memset(&s, 0, sizeof(s));
    s.value = value;
    s.type = type;
    s.max = max;
    s.min = limits.min;
    s.step = limits.step;
    copy_cut(s.name, sizeof(s.name), name);
    copy_cut(s.help, sizeof(s.help), help);
    for(int p : presets) {
        // A row has room for eight presets; further ones are dropped.
        if(s.defaults_length < 8)
            s.defaults[s.defaults_length++] = p;
    }
    list_add(&config_settings, &s);
}

// Clears the list before filling it, so a second config_load does not double the rows. Rows appear
// in the order they are added here.
static void registry_build() {
    if(!list_is_ready(&config_settings))
        list_init(&config_settings, sizeof(ConfigSetting));
    else
        list_clear(&config_settings);
    Settings* e = &settings_edit;
    registry_add(e->name, CONFIG_TEXT, 15, "Name", "Ingame player name", {});
    registry_add(&e->mouse_sensitivity, CONFIG_FLOAT, CONFIG_NO_MAXIMUM, "Mouse sensitivity", "",
                 {}, {0, 0.1f});
    registry_add(&e->volume, CONFIG_INT, 10, "Volume", "", {});
    registry_add(&e->xres, CONFIG_INT, CONFIG_NO_MAXIMUM, "Game width", "Default: 800",
                 {640, 800, 854, 1024, 1280, 1920});
    registry_add(&e->yres, CONFIG_INT, CONFIG_NO_MAXIMUM, "Game height", "Default: 600",
                 {480, 600, 720, 768, 1024, 1080});
    registry_add(&e->vsync, CONFIG_INT, CONFIG_NO_MAXIMUM, "V-Sync", "1: screen rate, 60+: cap, -1: off",
                 {0, 1, 60, 120, 240});
    registry_add(&e->fullscreen, CONFIG_INT, 1, "Fullscreen", "", {});
    registry_add(&e->multisamples, CONFIG_INT, 16, "Multisamples", "Smooth out block edges",
                 {0, 1, 2, 4, 8, 16});
    registry_add(&e->voxlap_models, CONFIG_INT, 1, "Point models",
                 "Players and guns drawn from dots, not cubes", {});
    registry_add(&e->greedy_meshing, CONFIG_INT, 1, "Merge block faces",
                 "Fewer, larger faces: faster on some cards", {});
    registry_add(&e->force_displaylist, CONFIG_INT, 1, "Old drawing path",
                 "Turn on if the world is drawn wrongly", {});
    registry_add(&e->smooth_fog, CONFIG_INT, 1, "Driver fog",
                 "The graphics card's fog: try it if fog looks wrong", {});
    registry_add(&e->show_fps, CONFIG_INT, 1, "Show fps", "Show current fps and ping ingame", {});
    registry_add(&e->inverty, CONFIG_INT, 1, "Invert y", "Invert vertical mouse movement", {});
    registry_add(&e->show_news, CONFIG_INT, 1, "Show news", "Open the kel news on exit", {});
    registry_add(&e->record_demos, CONFIG_INT, 1, "Record demos", "Record every game into demos/", {});
    registry_add(&e->render_distance, CONFIG_FLOAT, CONFIG_RENDER_DISTANCE_MAX, "Render distance",
                 "How far you see, in blocks. Default: 128", {},
                 {CONFIG_RENDER_DISTANCE_MIN, 16.0f});
    registry_add(&e->fov, CONFIG_INT, CONFIG_FOV_MAX, "Field of view",
                 "Up and down, in degrees. Default: 70", {}, {CONFIG_FOV_MIN, 5.0f});
    registry_add(&e->chat_size, CONFIG_INT, CONFIG_CHAT_SIZE_MAX, "Chat text size",
                 "Height of chat lines. Default: 8", {}, {CONFIG_CHAT_SIZE_MIN, 1.0f});
}

// Values the window, the renderer or the mouse cannot work with are put
// back to their defaults: a window of -800 or 100000 pixels ends the
// program inside the window library. The file is left as it is until the
// player saves.
void config_sanitize(Settings* s) {
    Settings defaults;
    settings_defaults(&defaults);
    // One row per checked integer, with both limits inclusive. The fallback comes from
    // settings_defaults, not from the nearest limit: a width above CONFIG_SIZE_MAX becomes the
    // default width, not the maximum.
    const struct {
        const char* key;
        int* field;
        int fallback;
        int lo, hi;
    } ints[] = {
        {"xres", &s->xres, defaults.xres, CONFIG_SIZE_MIN, CONFIG_SIZE_MAX},
        {"yres", &s->yres, defaults.yres, CONFIG_SIZE_MIN, CONFIG_SIZE_MAX},
        {"multisamples", &s->multisamples, defaults.multisamples, 0, 16},
        {"vsync", &s->vsync, defaults.vsync, -1, 1000},
        {"vol", &s->volume, defaults.volume, 0, 10},
        {"fov", &s->fov, defaults.fov, CONFIG_FOV_MIN, CONFIG_FOV_MAX},
        {"chat_text_size", &s->chat_size, defaults.chat_size, CONFIG_CHAT_SIZE_MIN, CONFIG_CHAT_SIZE_MAX},
        {"map_cache_mib", &s->map_cache_mib, defaults.map_cache_mib, 0, 1 << 20},
        {"network_timeout", &s->network_timeout, defaults.network_timeout, 2, 600},
    };
    for(const auto& k : ints) {
        if(*k.field >= k.lo && *k.field <= k.hi)
            continue;
        log_warn("config.ini: %s = %i is outside %i to %i, using %i", k.key, *k.field, k.lo, k.hi,
                 k.fallback);
        *k.field = k.fallback;
    }
    const struct {
        const char* key;
        float* field;
        float fallback;
        float lo, hi;
    } floats[] = {
        {"mouse_sensitivity", &s->mouse_sensitivity, defaults.mouse_sensitivity, 0.0f, 1000.0f},
        {"render_distance", &s->render_distance, defaults.render_distance,
         (float)CONFIG_RENDER_DISTANCE_MIN, (float)CONFIG_RENDER_DISTANCE_MAX},
    };
    for(const auto& k : floats) {
        // A nan or infinity from config_read_float ends here and is replaced by the default.
        if(std::isfinite(*k.field) && *k.field >= k.lo && *k.field <= k.hi)
            continue;
        log_warn("config.ini: %s = %f is outside %g to %g, using %g", k.key, (double)*k.field,
                 (double)k.lo, (double)k.hi, (double)k.fallback);
        *k.field = k.fallback;
    }
}

// Reads the file anew. The old entries go first, then the text is parsed into settings, and only
// then are ranges checked, when every key has been seen. Settings that the file does not mention
// keep the value they had before the call.
void config_load() {
    if(!list_is_ready(&config_file))
        list_init(&config_file, sizeof(ConfigEntry));
    else
        list_clear(&config_file);
    unsigned char* text = file_load(CONFIG_PATH);
    config_parse((const char*)text);
    // The text belongs to this function; the entries hold their own copies, so it can go once
    // parsing is done.
    free(text);
    config_sanitize(&settings);
    registry_build();
}

// First entry with this key, whatever its section; appended to section
// "client" or "controls" when there is none.
static void entry_set(const char* section, const char* key, const char* value) {
    for(int i = 0; i < list_count(&config_file); i++) {
        ConfigEntry* e = (ConfigEntry*)list_at(&config_file, i);
        if(!strcmp(e->key, key)) {
            copy_cut(e->value, sizeof(e->value), value);
            return;
        }
    }
    ConfigEntry entry;
    copy_cut(entry.section, sizeof(entry.section), section);
    copy_cut(entry.key, sizeof(entry.key), key);
    copy_cut(entry.value, sizeof(entry.value), value);
    list_add(&config_file, &entry);
}

// Copies settings and the key bindings into config_file as text. The order of the calls only
// decides where missing keys are appended, so a new file gets all of "client" before "controls".
// Of the text settings only name is written; the others, and client_letter, keep the text read
// from the file.
void config_update_entries() {
    if(!list_is_ready(&config_file))
        list_init(&config_file, sizeof(ConfigEntry));
    char v[64];
    entry_set("client", "name", settings.name);
    const IntKey ints_before[] = {{"xres", &settings.xres}, {"yres", &settings.yres}};
    for(const IntKey& k : ints_before) {
        snprintf(v, sizeof(v), "%i", *k.field);
        entry_set("client", k.key, v);
    }
    // Inverted again, matching how the handler reads "windowed".
    snprintf(v, sizeof(v), "%i", settings.fullscreen ? 0 : 1);
    entry_set("client", "windowed", v);
    const IntKey ints_middle[] = {{"multisamples", &settings.multisamples},
                                  {"greedy_meshing", &settings.greedy_meshing},
                                  {"vsync", &settings.vsync}};
    for(const IntKey& k : ints_middle) {
        snprintf(v, sizeof(v), "%i", *k.field);
        entry_set("client", k.key, v);
    }
    snprintf(v, sizeof(v), "%0.6f", settings.mouse_sensitivity);
    entry_set("client", "mouse_sensitivity", v);
    snprintf(v, sizeof(v), "%g", (double)settings.render_distance);
    entry_set("client", "render_distance", v);
    const IntKey ints_after[] = {{"show_news", &settings.show_news},
                                 {"vol", &settings.volume},
                                 {"show_fps", &settings.show_fps},
                                 {"voxlap_models", &settings.voxlap_models},
                                 {"force_displaylist", &settings.force_displaylist},
                                 {"inverty", &settings.inverty},
                                 {"smooth_fog", &settings.smooth_fog},
                                 {"record_demos", &settings.record_demos},
                                 {"fov", &settings.fov},
                                 {"chat_text_size", &settings.chat_size},
                                 {"map_cache_mib", &settings.map_cache_mib},
                                 {"network_timeout", &settings.network_timeout}};
    for(const IntKey& k : ints_after) {
        snprintf(v, sizeof(v), "%i", *k.field);
        entry_set("client", k.key, v);
    }
    for(int i = 0; i < list_count(&window_bindings); i++) {
        Binding* b = (Binding*)list_at(&window_bindings, i);
        // Without a name there is no key to store the binding under.
        if(!b->name[0])
            continue;
        snprintf(v, sizeof(v), "%i", b->key);
        entry_set("controls", b->name, v);
    }
}

// Returns the length of the whole text without its terminator, even when out is null or too small.
// Callers can thus measure first, then allocate length + 1 bytes and format again.
int config_format(char* out, int out_size) {
    int length = 0;
    const char* previous = nullptr;
    for(int i = 0; i < list_count(&config_file); i++) {
        ConfigEntry* e = (ConfigEntry*)list_at(&config_file, i);
        char line[512];
        int n = 0;
        // A header is written whenever the section differs from that of the entry before. A
        // "client" key appended after the "controls" entries therefore opens a second [client]
        // block, which the handler reads just like the first.
        if(!previous || strcmp(previous, e->section))
            n += snprintf(line + n, sizeof(line) - n, "\r\n[%s]\r\n", e->section);
        // Lines up the equals signs: "xres" has 4 characters and gets 27 blanks, so the sign
        // follows 31 characters. Keys of 31 characters or more get no padding.
        int pad = 31 - (int)strlen(e->key);
        n += snprintf(line + n, sizeof(line) - n, "%s%*s= %s\r\n", e->key, pad > 0 ? pad : 0, "",
                      e->value);
        // Strictly less, to leave a byte for the terminator. With out_size = length + 1, the last
        // line ends exactly at length and still fits.
        if(out && length + n < out_size)
            memcpy(out + length, line, (size_t)n);
        length += n;
        previous = e->section;
    }
    if(out && out_size > 0)
        out[length < out_size ? length : out_size - 1] = 0;
    return length;
}

// Writes the entries as they are to the file; false (with the reason kept
// for config_last_error) when that fails.
static bool config_write_entries() {
    int length = config_format(nullptr, 0);
    char* text = (char*)malloc((size_t)length + 1);
    CHECK_ALLOCATION(text, "config_write_entries");
    config_format(text, length + 1);
    char reason[200];
    // Only length bytes are written, so the terminator stays out of the file.
    bool ok = file_write_atomic(CONFIG_PATH, text, (size_t)length, reason, sizeof(reason));
    free(text);
    if(!ok) {
        snprintf(config_error, sizeof(config_error), "Could not save %s: %s", CONFIG_PATH, reason);
        log_error("%s", config_error);
        return false;
    }
    // Drops the message of an earlier failure, so config_last_error does not report it after a
    // good save.
    config_error[0] = 0;
    return true;
}

// Stores one value and writes the file at once. The matching field of settings is not touched, and
// other settings changed since the last config_update_entries are not saved along with it.
bool config_save_value(const char* section, const char* key, const char* value) {
    if(!list_is_ready(&config_file))
        list_init(&config_file, sizeof(ConfigEntry));
    entry_set(section, key, value);
    return config_write_entries();
}

// Writes the current settings and key bindings, not settings_edit; config_apply is the way to save
// edited values.
bool config_save() {
    kv6_rebuild_all(); // model settings take effect on the next draw
    config_update_entries();
    return config_write_entries();
}

bool config_apply() {
    // Done on the edited copy before it is taken over, so a refused value is corrected in both
    // structs and the registry rows show what is really used.
    config_sanitize(&settings_edit); // the screen has no upper bound for the window size
    // Must come before the steps below: the volume and the saved entries are both read from
    // settings.
    settings = settings_edit;
    window_apply_settings();
    sound_volume((float)settings.volume / 10.0f);
    // False means only that the file could not be written; the new settings are already in use by
    // then.
    return config_save();
}

// Points to the static buffer itself, so the text changes with the next save; copy it to keep it
// longer.
const char* config_last_error() {
    return config_error;
}
