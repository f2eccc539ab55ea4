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
// The browser's list row at window position (x, y), y down, or -1.
int hud_serverlist_row_at(double x, double y);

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
    std::vector<uint8_t> pixels; // once decoded: width * height RGBA, empty without a picture
    unsigned width, height;
};

enum {
    NEWS_CAPTION_MAX = 32,
    NEWS_LINK_MAX = 128,
    NEWS_TILES_MAX = 64,             // tiles kept from a news document; later ones are skipped
    NEWS_PICTURE_MAX = 1024,         // widest and highest picture decoded (a tile is 128 high, at most 2048 wide)
    NEWS_PIXELS_MAX = 16 << 20,      // pixels of all pictures of a document together
    SERVERLIST_ENTRIES_MAX = 10000,  // servers kept from a list; later ones are skipped
    SERVERLIST_LOCAL_MAX = 64,       // rows of local servers
    SERVERLIST_DEPTH_MAX = 3,        // nesting of a list or news document: array, objects, one level inside them
};
// Seconds between two sorts of the list while answers come in.
constexpr float SERVERLIST_SORT_SECONDS = 0.25f;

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
    SERVERLIST_TOO_DEEP,   // nested deeper than a list of servers is
};

// The servers of a JSON document (an array of objects), sorted, at most
// SERVERLIST_ENTRIES_MAX of them; players gets the sum of their
// players_current. Touches no shared state: runs on a worker thread.
// Returns SERVERLIST_OK, SERVERLIST_NOT_JSON, SERVERLIST_NOT_ARRAY or
// SERVERLIST_TOO_DEEP (a document nested deeper than SERVERLIST_DEPTH_MAX is
// given up while it is read, before it can take memory).
int hud_serverlist_read(const char* body, size_t length, std::vector<ServerEntry>* entries, int* players);
// Replaces the list with the servers of a JSON document (hud_serverlist_read);
// anything else gives an empty list. Takes serverlist_lock. Returns what
// hud_serverlist_read did.
int hud_serverlist_parse(const char* body, size_t length);
// The line the browser shows for a failure (request: the failed download,
// for SERVERLIST_DOWNLOAD).
void hud_serverlist_failure_text(int failure, const HttpRequest* request, char* out, size_t size);
// The tiles of a news document (an array of objects), at most NEWS_TILES_MAX;
// empty when it is not one or is nested deeper than SERVERLIST_DEPTH_MAX, and
// then valid (when given) is set false. Pictures stay undecoded.
std::vector<NewsItem> hud_serverlist_news_parse(const char* body, size_t length, bool* valid = nullptr);
// Decodes a news picture to RGBA after reading its header: a picture wider or
// higher than NEWS_PICTURE_MAX, or with more pixels than budget, is refused
// undecoded. False with the reason in why (for a WARN) when refused or broken.
bool hud_serverlist_news_picture(const uint8_t* png, size_t size, size_t budget, std::vector<uint8_t>* pixels,
                                 unsigned* width, unsigned* height, char* why, size_t why_size);
// Decodes the pictures of the items in order (hud_serverlist_news_picture),
// all together within NEWS_PIXELS_MAX; a refused one leaves its tile without
// a picture and adds a line to warnings. The PNG bytes are dropped.
void hud_serverlist_news_pictures(std::vector<NewsItem>* items, std::vector<std::string>* warnings);
// The tiles of serverlist_news that lie in the 600 units of the strip with
// the news scrolled by scroll (reference units, 0 or negative): first to end.
void hud_serverlist_news_in_view(float scroll, size_t* first, size_t* end);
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
// servers (at most SERVERLIST_LOCAL_MAX rows, one per address and port) as
// they arrive. An answer does not sort the list: with many servers answering
// that would hold the list lock most of the time; the browser sorts it at
// most every SERVERLIST_SORT_SECONDS (hud_serverlist_resort).
void hud_serverlist_ping_finished();
void hud_serverlist_ping_result(const ServerEntry* entry, float seconds, const char* identifier);
// Sorts the list when answers changed it since the last sort. Takes serverlist_lock.
void hud_serverlist_resort();

// What the player typed into the address field, blanks around it left out:
// nothing; a server address ("host:port", "host" for the default port,
// "oxa://host:port" or "-oxa://host:port", the scheme in any case), which
// out gets as "oxa://host:port"; the path of something on this machine, which
// out gets as it is; or neither, with the line to show in why.
enum { TYPED_NOTHING = 0, TYPED_ADDRESS, TYPED_FILE, TYPED_INVALID };
int hud_serverlist_typed(const char* typed, char* out, size_t out_size, char* why, size_t why_size);
// The notice the browser shows now; "" without one.
const char* hud_serverlist_notice_text();
