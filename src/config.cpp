// config.cpp -- "config.ini": reading, writing back, and the settings registry
#include "config.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ini.h>
#include <initializer_list>

#include "file.h"
#include "log.h"
#include "main.h"
#include "model.h"
#include "sound.h"
#include "window.h"

list config_file;
list config_settings;

static const char CONFIG_PATH[] = "config.ini";
static char config_error[256];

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

static int config_handler(void*, const char* section, const char* key, const char* value) {
    ConfigEntry entry;
    copy_cut(entry.section, sizeof(entry.section), section);
    copy_cut(entry.key, sizeof(entry.key), key);
    copy_cut(entry.value, sizeof(entry.value), value);
    list_add(&config_file, &entry);

    if(!strcmp(section, "client")) {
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
        };
        for(const IntKey& k : int_keys) {
            if(!strcmp(key, k.key)) {
                *k.field = atoi(entry.value);
                return 1;
            }
        }
        for(const TextKey& k : text_keys) {
            if(!strcmp(key, k.key)) {
                copy_cut(k.field, k.size, entry.value);
                return 1;
            }
        }
        if(!strcmp(key, "windowed")) {
            settings.fullscreen = atoi(entry.value) == 0;
        } else if(!strcmp(key, "mouse_sensitivity")) {
            settings.mouse_sensitivity = (float)atof(entry.value);
        } else if(!strcmp(key, "vol")) {
            settings.volume = clamp_int(atoi(entry.value), 0, 10);
            sound_volume((float)settings.volume / 10.0f);
        } else if(!strcmp(key, "client_letter")) {
            if(entry.value[0])
                settings.client_letter = entry.value[0];
        }
    } else if(!strcmp(section, "controls")) {
        for(int i = 0; i < list_count(&window_bindings); i++) {
            Binding* b = (Binding*)list_at(&window_bindings, i);
            if(!strcmp(b->name, key)) {
                log_debug("found override for %s, from %i to %i", b->name, b->key, atoi(value));
                b->key = (int)strtol(value, nullptr, 0);
                break;
            }
        }
    }
    return 1;
}

void config_parse(const char* text) {
    if(!list_is_ready(&config_file))
        list_init(&config_file, sizeof(ConfigEntry));
    ini_parse_string(text, config_handler, nullptr);
}

static void registry_add(void* value, int type, int max, const char* name, const char* help,
                         std::initializer_list<int> presets) {
    ConfigSetting s;
    memset(&s, 0, sizeof(s));
    s.value = value;
    s.type = type;
    s.max = max;
    copy_cut(s.name, sizeof(s.name), name);
    copy_cut(s.help, sizeof(s.help), help);
    for(int p : presets) {
        if(s.defaults_length < 8)
            s.defaults[s.defaults_length++] = p;
    }
    list_add(&config_settings, &s);
}

static void registry_build() {
    if(!list_is_ready(&config_settings))
        list_init(&config_settings, sizeof(ConfigSetting));
    else
        list_clear(&config_settings);
    Settings* e = &settings_edit;
    registry_add(e->name, CONFIG_TEXT, 15, "Name", "Ingame player name", {});
    registry_add(&e->mouse_sensitivity, CONFIG_FLOAT, CONFIG_NO_MAXIMUM, "Mouse sensitivity", "",
                 {});
    registry_add(&e->volume, CONFIG_INT, 10, "Volume", "", {});
    registry_add(&e->xres, CONFIG_INT, CONFIG_NO_MAXIMUM, "Game width", "Default: 800",
                 {640, 800, 854, 1024, 1280, 1920});
    registry_add(&e->yres, CONFIG_INT, CONFIG_NO_MAXIMUM, "Game height", "Default: 600",
                 {480, 600, 720, 768, 1024, 1080});
    registry_add(&e->vsync, CONFIG_INT, CONFIG_NO_MAXIMUM, "V-Sync", "Limits your game's fps",
                 {0, 1, 60, 120, 240});
    registry_add(&e->fullscreen, CONFIG_INT, 1, "Fullscreen", "", {});
    registry_add(&e->multisamples, CONFIG_INT, 16, "Multisamples", "Smooth out block edges",
                 {0, 1, 2, 4, 8, 16});
    registry_add(&e->voxlap_models, CONFIG_INT, 1, "Voxlap models", "Render models like in voxlap",
                 {});
    registry_add(&e->greedy_meshing, CONFIG_INT, 1, "Greedy meshing", "Join similar mesh faces",
                 {});
    registry_add(&e->force_displaylist, CONFIG_INT, 1, "Force Displaylist",
                 "Enable this on buggy drivers", {});
    registry_add(&e->smooth_fog, CONFIG_INT, 1, "Smooth fog", "Enable this on buggy drivers", {});
    registry_add(&e->show_fps, CONFIG_INT, 1, "Show fps", "Show current fps and ping ingame", {});
    registry_add(&e->inverty, CONFIG_INT, 1, "Invert y", "Invert vertical mouse movement", {});
    registry_add(&e->show_news, CONFIG_INT, 1, "Show news", "Open the kel news on exit", {});
    registry_add(&e->record_demos, CONFIG_INT, 1, "Record demos", "Record every game into demos/", {});
}

// Values the window, the renderer or the mouse cannot work with are put
// back to their defaults: a window of -800 or 100000 pixels ends the
// program inside the window library. The file is left as it is until the
// player saves.
void config_sanitize(Settings* s) {
    Settings defaults;
    settings_defaults(&defaults);
    const struct {
        const char* key;
        int* field;
        int fallback;
        int lo, hi;
    } ints[] = {
        {"xres", &s->xres, defaults.xres, CONFIG_SIZE_MIN, CONFIG_SIZE_MAX},
        {"yres", &s->yres, defaults.yres, CONFIG_SIZE_MIN, CONFIG_SIZE_MAX},
        {"multisamples", &s->multisamples, defaults.multisamples, 0, 16},
        {"vsync", &s->vsync, defaults.vsync, 0, 1000},
        {"vol", &s->volume, defaults.volume, 0, 10},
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
        {"render_distance", &s->render_distance, defaults.render_distance, 16.0f, 1024.0f},
    };
    for(const auto& k : floats) {
        if(std::isfinite(*k.field) && *k.field >= k.lo && *k.field <= k.hi)
            continue;
        log_warn("config.ini: %s = %f is outside %g to %g, using %g", k.key, (double)*k.field,
                 (double)k.lo, (double)k.hi, (double)k.fallback);
        *k.field = k.fallback;
    }
}

void config_load() {
    if(!list_is_ready(&config_file))
        list_init(&config_file, sizeof(ConfigEntry));
    else
        list_clear(&config_file);
    unsigned char* text = file_load(CONFIG_PATH);
    config_parse((const char*)text);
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
    const IntKey ints_after[] = {{"show_news", &settings.show_news},
                                 {"vol", &settings.volume},
                                 {"show_fps", &settings.show_fps},
                                 {"voxlap_models", &settings.voxlap_models},
                                 {"force_displaylist", &settings.force_displaylist},
                                 {"inverty", &settings.inverty},
                                 {"smooth_fog", &settings.smooth_fog},
                                 {"record_demos", &settings.record_demos},
                                 {"network_timeout", &settings.network_timeout}};
    for(const IntKey& k : ints_after) {
        snprintf(v, sizeof(v), "%i", *k.field);
        entry_set("client", k.key, v);
    }
    for(int i = 0; i < list_count(&window_bindings); i++) {
        Binding* b = (Binding*)list_at(&window_bindings, i);
        if(!b->name[0])
            continue;
        snprintf(v, sizeof(v), "%i", b->key);
        entry_set("controls", b->name, v);
    }
}

int config_format(char* out, int out_size) {
    int length = 0;
    const char* previous = nullptr;
    for(int i = 0; i < list_count(&config_file); i++) {
        ConfigEntry* e = (ConfigEntry*)list_at(&config_file, i);
        char line[512];
        int n = 0;
        if(!previous || strcmp(previous, e->section))
            n += snprintf(line + n, sizeof(line) - n, "\r\n[%s]\r\n", e->section);
        int pad = 31 - (int)strlen(e->key);
        n += snprintf(line + n, sizeof(line) - n, "%s%*s= %s\r\n", e->key, pad > 0 ? pad : 0, "",
                      e->value);
        if(out && length + n < out_size)
            memcpy(out + length, line, (size_t)n);
        length += n;
        previous = e->section;
    }
    if(out && out_size > 0)
        out[length < out_size ? length : out_size - 1] = 0;
    return length;
}

bool config_save() {
    kv6_rebuild_all(); // model settings take effect on the next draw
    config_update_entries();
    int length = config_format(nullptr, 0);
    char* text = (char*)malloc((size_t)length + 1);
    CHECK_ALLOCATION(text, "config_save");
    config_format(text, length + 1);
    char reason[200];
    bool ok = file_write_atomic(CONFIG_PATH, text, (size_t)length, reason, sizeof(reason));
    free(text);
    if(!ok) {
        snprintf(config_error, sizeof(config_error), "Could not save %s: %s", CONFIG_PATH, reason);
        log_error("%s", config_error);
        return false;
    }
    config_error[0] = 0;
    return true;
}

bool config_apply() {
    config_sanitize(&settings_edit); // the screen has no upper bound for the window size
    settings = settings_edit;
    window_apply_settings();
    sound_volume((float)settings.volume / 10.0f);
    return config_save();
}

const char* config_last_error() {
    return config_error;
}
