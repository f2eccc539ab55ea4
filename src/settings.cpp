// settings.cpp -- the settings record and its built-in defaults
#include "settings.h"

#include <cstdio>
#include <cstring>

// Defines the two shared settings records and the function that fills a record with its built-in
// values; both are all zero until something fills them.
Settings settings;
Settings settings_edit;

void settings_defaults(Settings* s) {
    // Strings given no value below, such as the server list address and last_server, stay empty.
    memset(s, 0, sizeof(*s));
    snprintf(s->name, sizeof(s->name), "DEV_CLIENT");
    s->render_distance = 128.0f;
    s->xres = 800;
    s->yres = 600;
    s->multisamples = 0;
    s->fullscreen = 0;
    s->greedy_meshing = 0;
    s->vsync = 1;
    s->mouse_sensitivity = 2.0f;
    s->show_news = 1;
    s->show_fps = 0;
    s->volume = 10;
    s->voxlap_models = 0;
    s->force_displaylist = 0;
    s->inverty = 0;
    s->smooth_fog = 0;
    s->record_demos = 0;
    s->fov = 70;
    s->chat_size = 8;
    s->map_cache_mib = SETTINGS_MAP_CACHE_MIB;
    s->network_timeout = SETTINGS_NETWORK_TIMEOUT;
    snprintf(s->lan_broadcast, sizeof(s->lan_broadcast), "255.255.255.255");
    s->client_letter = 'G';
}
