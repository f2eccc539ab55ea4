// hud_serverlist.h -- the server browser: the list, its sort order and the news strip
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "http.h"
#include "ping.h"
#include "texture.h"

// The listed servers, guarded by serverlist_lock (the ping thread adds local
// servers and answer times).
extern std::mutex serverlist_lock;
extern ServerEntry* serverlist;
extern int serverlist_count;
extern int serverlist_players; // sum of the downloaded entries' players_current

// One picture of the news strip.
struct NewsTile {
    Texture texture;
    char caption[33]; // may hold line breaks
    char link[129];
    float size;       // width in units of 128
    int colour;       // first caption line: red | green << 8 | blue << 16
};
extern std::vector<NewsTile> serverlist_news;

// A news element before its picture becomes a texture.
struct NewsItem {
    NewsTile tile; // texture left empty
    std::vector<uint8_t> image; // PNG bytes, empty without a picture
};

enum { NEWS_CAPTION_MAX = 32, NEWS_LINK_MAX = 128 };

// True when a is listed before b: local servers, then more players, then the
// lower ping (-1, not answered yet, first), then the name by bytes.
bool hud_serverlist_before(const ServerEntry& a, const ServerEntry& b);
void hud_serverlist_sort(ServerEntry* entries, int count);
// Why the list is not shown; the words come from hud_serverlist_failure_text.
enum {
    SERVERLIST_OK = 0,
    SERVERLIST_NO_URL,     // serverlist_url is empty
    SERVERLIST_BAD_URL,    // serverlist_url is not an http:// address
    SERVERLIST_DOWNLOAD,   // the request failed: its own error says why
    SERVERLIST_NOT_JSON,   // the body is not JSON
    SERVERLIST_NOT_ARRAY,  // JSON, but not an array
};

// Replaces the list with the servers of a JSON document (an array of
// objects); anything else gives an empty list. Takes serverlist_lock.
// Returns SERVERLIST_OK, SERVERLIST_NOT_JSON or SERVERLIST_NOT_ARRAY.
int hud_serverlist_parse(const char* body, size_t length);
// The line the browser shows for a failure (request: the failed download,
// for SERVERLIST_DOWNLOAD).
void hud_serverlist_failure_text(int failure, const HttpRequest* request, char* out, size_t size);
// The tiles of a news document (an array of objects); empty when it is not
// one, and then valid (when given) is set false.
std::vector<NewsItem> hud_serverlist_news_parse(const char* body, size_t length, bool* valid = nullptr);
// Standard Base64 decoded in place ("=" and characters outside the alphabet
// skipped); returns the decoded length.
size_t hud_serverlist_base64(char* text, size_t length);
// True when the version text asks for an update: anything but exactly the
// program's own version.
bool hud_serverlist_outdated(const char* body, size_t length);
// Opens a link that came from the network in the web browser when it is an
// http:// or https:// address; anything else is refused (and logged).
bool hud_serverlist_open_link(const char* link);

// The ping callbacks: sorting when a thread ends, and answer times or local
// servers as they arrive.
void hud_serverlist_ping_finished();
void hud_serverlist_ping_result(const ServerEntry* entry, float seconds, const char* identifier);
