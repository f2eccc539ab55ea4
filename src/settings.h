// settings.h -- the settings record every module reads, its defaults and the copy the settings screen edits
#pragma once

// The map cache's size when the player sets none, MiB (the cache keeps it as
// CACHE_DEFAULT_MIB).
enum { SETTINGS_MAP_CACHE_MIB = 512 };
// Seconds of silence before the client leaves a server (the link watch keeps
// it as NET_LINK_TIMEOUT_DEFAULT).
enum { SETTINGS_NETWORK_TIMEOUT = 12 };

// The one settings record every module reads; settings_edit is the copy the
// settings screen edits until "Apply".
struct Settings {
    char name[16];           // player name, at most 15 characters
    float render_distance;   // blocks; far plane, fog and culling
    int xres;                // window width in pixels, follows every resize
    int yres;                // window height in pixels
    int multisamples;        // MSAA samples 0-16, 0 = off
    int fullscreen;          // stored inverted as "windowed"
    int greedy_meshing;
    int vsync;               // 0 off, 1 swap interval 1, above 1 a frame cap in fps
    float mouse_sensitivity;
    int show_news;           // open news_page at exit
    int show_fps;
    int volume;              // 0-10, listener gain volume / 10
    int voxlap_models;
    int force_displaylist;
    int inverty;
    int smooth_fog;
    int record_demos;        // record every game into demos/ from its connection on
    int fov;                 // vertical field of view of the world, degrees
    int chat_size;           // height of chat text, pixels at 800 x 600
    int map_cache_mib;       // the map cache's total size in MiB; 0 keeps no map
    int network_timeout;     // seconds without a packet from the server before leaving it

    // Endpoints and identity; kept in "config.ini" only when the player sets
    // them there. An empty address requests or opens nothing.
    char serverlist_url[256];
    char version_url[256];
    char news_url[256];
    char news_page[256];
    char download_page[256];
    char lan_broadcast[64];  // address of the local discovery datagrams
    char client_letter;      // identifies this program to servers
    char last_server[64];    // "host:port" of the last server joined; the browser's field offers it
};

extern Settings settings;
extern Settings settings_edit;

// Fills s with the built-in defaults; "config.ini" overrides them.
void settings_defaults(Settings* s);
