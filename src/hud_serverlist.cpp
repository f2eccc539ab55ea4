// hud_serverlist.cpp -- the server browser: list, pings, news strip, update notice and joins
#include "hud_serverlist.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <lodepng.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "config.h"
#include "demo_play.h"
#include "file.h"
#include "font.h"
#include "http.h"
#include "hud.h"
#include "hud_menu.h"
#include "log.h"
#include "network.h"
#include "settings.h"
#include "window.h"

std::mutex serverlist_lock;
ServerEntry* serverlist;
int serverlist_count;
int serverlist_players;
std::vector<NewsTile> serverlist_news;

// Layout of the list area, reference units (y up from the bottom).
static const float LIST_TOP = 450.0f;     // column titles; rows start below
static const float LIST_HEIGHT = 380.0f;  // clip rectangle from y 50 up
static const float LIST_BOTTOM = 50.0f;
static const float ROW_HEIGHT = 20.0f;
static const float NEWS_TOP = 420.0f;
static const float NEWS_HEIGHT = 128.0f;
static const float NEWS_SHIFT = 150.0f;   // rows sit this much lower below the news strip
static const float NEWS_GAP = 10.0f;
static const float LIST_RETRY_SECONDS = 5.0f; // after a failed list download


// What the status sign in the middle says about the list download.
enum { LIST_FAILED = 0, LIST_WAITING = 1, LIST_LOADED = 2 };

static struct {
    float list_scroll;   // pixels
    int dragging;        // 1 while the scroll bar is dragged
    int hovered_row;     // -1 none
    int hovered_tile;    // -1 none
    float news_scroll;   // reference units, 0 or negative
    int news_loaded;
    int update_notice;
    int status;          // LIST_WAITING, LIST_FAILED or LIST_LOADED
    float retry_at;      // window clock of the next list attempt after a failure, 0 none
    int discovered;      // 1 once this visit looked for local servers
    HttpRequest* list_request;
    HttpRequest* version_request;
    HttpRequest* news_request;
    int capacity;        // entries serverlist has room for
    char status_text[160]; // why the list is not there, while LIST_FAILED
    char notice[400];      // shown until the player acts; "" none
    char field[HUD_TEXT_MAX + 1]; // what the address field offers at the next visit
    int escape_dismissed;  // the Escape being held took a notice away
} browser = {0, 0, -1, -1, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, "", "", "", 0};

// Where the notice box was drawn last (window pixels, y up); a click there
// only takes it away. Empty until it is drawn.
static struct {
    float left, top, width, height;
} notice_drawn;

// A finished download being read on a worker thread: the game thread hands
// the request over and picks up what was read once done is set. Whoever lets
// go last (the worker, or the browser giving up on it) frees it.
struct BrowserJob {
    std::atomic<bool> done{false};
    HttpRequest* request = nullptr;
    int parsed = SERVERLIST_OK;          // the list: what hud_serverlist_read said
    std::vector<ServerEntry> entries;
    int players = 0;
    bool valid = false;                  // the news: whether it was a list of tiles
    std::vector<NewsItem> items;
    std::vector<std::string> warnings;   // refused pictures, logged by the game thread
    ~BrowserJob() { http_release(request); }
};
static std::shared_ptr<BrowserJob> list_job, news_job; // game thread only
static float next_sort;                                // window clock of the next sort of the list

// Rows by identifier, so an answer finds its row without walking 10,000 of
// them; both rebuilt after each sort, guarded by serverlist_lock.
static std::unordered_map<std::string, int> listed_rows, local_rows;
static bool serverlist_unsorted; // answers changed the list since its last sort

// ---- list data

bool hud_serverlist_before(const ServerEntry& a, const ServerEntry& b) {
    // Only a discovery reply is local: a list row calling itself "LAN" is not.
    bool a_local = a.local != 0, b_local = b.local != 0;
    if(a_local != b_local)
        return a_local;
    if(a.players_current != b.players_current)
        return a.players_current > b.players_current;
    if(a.ping != b.ping)
        return a.ping < b.ping;
    return strcmp(a.name, b.name) < 0;
}

void hud_serverlist_sort(ServerEntry* entries, int count) {
    std::stable_sort(entries, entries + count, hud_serverlist_before);
}

// Room for count entries; the caller holds serverlist_lock.
static void hud_serverlist_reserve(int count) {
    if(count <= browser.capacity)
        return;
    ServerEntry* grown = (ServerEntry*)realloc(serverlist, sizeof(ServerEntry) * (size_t)count);
    CHECK_ALLOCATION(grown, "hud_serverlist_render");
    serverlist = grown;
    browser.capacity = count;
}

// Builds a document of the browser while bounding it: nesting deeper than
// SERVERLIST_DEPTH_MAX gives up the read at once (a body of nothing but "["
// never grows a stack of millions of levels), and elements of the outer
// array past keep are skipped as they are read (millions of "{}" never
// become millions of values). nlohmann-json's own parser callback could drop
// them too, but looks for each dropped value among its siblings: quadratic.
struct JsonBounded : nlohmann::json_sax<nlohmann::json> {
    using json = nlohmann::json;
    json* root;
    size_t keep;
    std::vector<json*> open_values; // the containers being filled, outermost first
    json* member = nullptr;         // the value of the key just read
    size_t seen = 0;                // elements of the outer array
    int depth = 0;
    int skipping = 0;               // containers open inside a skipped element
    bool too_deep = false;

    JsonBounded(json* out, size_t limit) : root(out), keep(limit) {}

    // Where the next value goes; nullptr when it is skipped.
    json* slot() {
        if(open_values.empty())
            return root;
        json* top = open_values.back();
        if(top->is_object())
            return member;
        if(open_values.size() == 1 && ++seen > keep)
            return nullptr;
        top->push_back(nullptr);
        return &top->back();
    }
    bool value(json&& v) {
        if(skipping)
            return true;
        json* at = slot();
        if(at)
            *at = std::move(v);
        return true;
    }
    bool open(json::value_t type) {
        if(++depth > SERVERLIST_DEPTH_MAX) {
            too_deep = true;
            return false;
        }
        if(skipping) {
            skipping++;
            return true;
        }
        json* at = slot();
        if(!at) {
            skipping = 1;
            return true;
        }
        *at = json(type);
        open_values.push_back(at);
        return true;
    }
    bool close() {
        depth--;
        if(skipping)
            skipping--;
        else
            open_values.pop_back();
        return true;
    }
    bool null() override { return value(nullptr); }
    bool boolean(bool v) override { return value(v); }
    bool number_integer(json::number_integer_t v) override { return value(v); }
    bool number_unsigned(json::number_unsigned_t v) override { return value(v); }
    bool number_float(json::number_float_t v, const json::string_t&) override { return value(v); }
    bool string(json::string_t& v) override { return value(std::move(v)); }
    bool binary(json::binary_t& v) override { return value(json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return open(json::value_t::object); }
    bool key(json::string_t& k) override {
        if(!skipping)
            member = &(*open_values.back())[k];
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::value_t::array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

enum { JSON_READ = 0, JSON_BROKEN, JSON_TOO_DEEP };

// Reads a document of the browser into out, keeping at most keep elements
// of its outer array.
static int hud_serverlist_json(const char* body, size_t length, size_t keep, nlohmann::json* out) {
    *out = nullptr;
    JsonBounded builder(out, keep);
    if(nlohmann::json::sax_parse(body, body + length, &builder))
        return JSON_READ;
    *out = nullptr;
    return builder.too_deep ? JSON_TOO_DEEP : JSON_BROKEN;
}

int hud_serverlist_read(const char* body, size_t length, std::vector<ServerEntry>* entries, int* players) {
    entries->clear();
    *players = 0;
    nlohmann::json document;
    int read = hud_serverlist_json(body, length, SERVERLIST_ENTRIES_MAX, &document);
    if(read != JSON_READ)
        return read == JSON_TOO_DEEP ? SERVERLIST_TOO_DEEP : SERVERLIST_NOT_JSON;
    if(!document.is_array())
        return SERVERLIST_NOT_ARRAY;
    entries->reserve(document.size());
    for(const nlohmann::json& element : document) {
        ServerEntry e;
        memset(&e, 0, sizeof(e));
        ping_entry_from_json(element, &e);
        e.ping = -1;
        // The LAN sign belongs to servers found on this network; a listed
        // server saying so of itself gets no flag.
        if(!strcmp(e.country, "LAN"))
            e.country[0] = 0;
        // A hostile count must not overflow the sum.
        long long sum = (long long)*players + e.players_current;
        *players = (int)std::clamp(sum, (long long)INT32_MIN, (long long)INT32_MAX);
        entries->push_back(e);
    }
    hud_serverlist_sort(entries->data(), (int)entries->size());
    return SERVERLIST_OK;
}

// The caller holds serverlist_lock. The first row of an identifier takes its
// answers, as before the index.
static void hud_serverlist_index() {
    listed_rows.clear();
    local_rows.clear();
    for(int i = 0; i < serverlist_count; i++) {
        if(serverlist[i].local)
            local_rows.emplace(serverlist[i].identifier, i);
        listed_rows.emplace(serverlist[i].identifier, i);
    }
}

static void hud_serverlist_sort_locked() {
    hud_serverlist_sort(serverlist, serverlist_count);
    hud_serverlist_index();
    serverlist_unsorted = false;
}

// Makes entries the list (already sorted).
static void hud_serverlist_install(const std::vector<ServerEntry>& entries, int players) {
    std::lock_guard<std::mutex> hold(serverlist_lock);
    hud_serverlist_reserve((int)entries.size());
    if(!entries.empty())
        memcpy(serverlist, entries.data(), sizeof(ServerEntry) * entries.size());
    serverlist_count = (int)entries.size();
    serverlist_players = players;
    hud_serverlist_index();
    serverlist_unsorted = false;
}

int hud_serverlist_parse(const char* body, size_t length) {
    std::vector<ServerEntry> entries;
    int players = 0;
    int parsed = hud_serverlist_read(body, length, &entries, &players);
    hud_serverlist_install(entries, players);
    return parsed;
}

void hud_serverlist_failure_text(int failure, const HttpRequest* request, char* out, size_t size) {
    char why[1200];
    switch(failure) {
    case SERVERLIST_NO_URL: snprintf(out, size, "No server list address: set serverlist_url in config.ini"); break;
    case SERVERLIST_BAD_URL: snprintf(out, size, "serverlist_url in config.ini is not an http:// address"); break;
    case SERVERLIST_DOWNLOAD:
        http_error_text(request, why, sizeof(why));
        snprintf(out, size, "Server list: %s", why);
        break;
    case SERVERLIST_NOT_JSON: snprintf(out, size, "Server list: not valid JSON"); break;
    case SERVERLIST_NOT_ARRAY: snprintf(out, size, "Server list: not a JSON array of servers"); break;
    case SERVERLIST_TOO_DEEP: snprintf(out, size, "Server list: nested deeper than a list of servers"); break;
    default: snprintf(out, size, "Server list loaded"); break;
    }
}

void hud_serverlist_ping_finished() {
    std::lock_guard<std::mutex> hold(serverlist_lock);
    if(serverlist_unsorted)
        hud_serverlist_sort_locked();
}

void hud_serverlist_resort() {
    std::lock_guard<std::mutex> hold(serverlist_lock);
    if(serverlist_unsorted)
        hud_serverlist_sort_locked();
}

void hud_serverlist_ping_result(const ServerEntry* entry, float seconds, const char* identifier) {
    bool found_local = false;
    {
        std::lock_guard<std::mutex> hold(serverlist_lock);
        if(entry) {
            // A local server heard again (one reply per discovery run) replaces its row.
            auto row = local_rows.find(entry->identifier);
            if(row != local_rows.end()) {
                serverlist[row->second] = *entry;
            } else if(local_rows.size() < SERVERLIST_LOCAL_MAX) {
                hud_serverlist_reserve(serverlist_count + 1);
                serverlist[serverlist_count] = *entry;
                local_rows.emplace(entry->identifier, serverlist_count);
                listed_rows.emplace(entry->identifier, serverlist_count);
                serverlist_count++;
                found_local = true;
            } else {
                return; // the network is full of them: the rows already there stay
            }
        } else if(identifier) {
            auto row = listed_rows.find(identifier);
            if(row == listed_rows.end())
                return;
            serverlist[row->second].ping = (int32_t)ceilf(seconds * 1000.0f);
        }
        serverlist_unsorted = true;
    }
    if(found_local)
        log_info("Local server found: %s at %s", entry->name, entry->identifier);
}

// ---- news and version

size_t hud_serverlist_base64(char* text, size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t out = 0;
    unsigned bits = 0;
    int count = 0;
    for(size_t i = 0; i < length; i++) {
        const char* at = text[i] ? strchr(alphabet, text[i]) : nullptr;
        if(!at)
            continue; // "=", line breaks and anything else
        bits = (bits << 6) | (unsigned)(at - alphabet);
        count += 6;
        if(count >= 8) {
            count -= 8;
            text[out++] = (char)((bits >> count) & 0xFF); // out never passes i
        }
    }
    return out;
}

std::vector<NewsItem> hud_serverlist_news_parse(const char* body, size_t length, bool* valid) {
    std::vector<NewsItem> items;
    nlohmann::json document;
    bool usable = hud_serverlist_json(body, length, NEWS_TILES_MAX, &document) == JSON_READ && document.is_array();
    if(valid)
        *valid = usable;
    if(!usable)
        return items;
    for(const nlohmann::json& element : document) {
        if(!element.is_object())
            continue;
        NewsItem item = {};
        NewsTile* t = &item.tile;
        auto caption = element.find("caption");
        if(caption != element.end() && caption->is_string())
            snprintf(t->caption, sizeof(t->caption), "%.*s", NEWS_CAPTION_MAX,
                     caption->get_ref<const std::string&>().c_str());
        auto url = element.find("url");
        if(url != element.end() && url->is_string())
            snprintf(t->link, sizeof(t->link), "%.*s", NEWS_LINK_MAX, url->get_ref<const std::string&>().c_str());
        auto size = element.find("tilesize");
        if(size != element.end() && size->is_number()) {
            // Wider than the strip or not positive makes no tile anyone can see.
            double v = size->get<double>();
            t->size = (float)std::clamp(v, 0.0, 16.0);
        }
        auto colour = element.find("color");
        if(colour != element.end() && colour->is_number()) {
            double v = colour->get<double>();
            t->colour = (int)std::clamp(v, 0.0, (double)0xFFFFFF);
        }
        auto image = element.find("image");
        if(image != element.end() && image->is_string()) {
            std::string text = image->get<std::string>();
            size_t n = hud_serverlist_base64(text.data(), text.size());
            item.image.assign(text.begin(), text.begin() + (long)n);
        }
        items.push_back(std::move(item));
    }
    return items;
}

bool hud_serverlist_outdated(const char* body, size_t length) {
    return !(length == strlen(GRELMARK_VERSION) && !memcmp(body, GRELMARK_VERSION, length));
}

bool hud_serverlist_open_link(const char* link) {
    if(strncmp(link, "http://", 7) != 0 && strncmp(link, "https://", 8) != 0) {
        log_warn("Not opening a link that is not a web address: %s", link);
        return false;
    }
    return file_open_browser(link);
}

bool hud_serverlist_news_picture(const uint8_t* png, size_t size, size_t budget, std::vector<uint8_t>* pixels,
                                 unsigned* width, unsigned* height, char* why, size_t why_size) {
    pixels->clear();
    *width = *height = 0;
    // The header tells the size before anything is inflated: a few kilobytes
    // can unpack to gigabytes.
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned error = lodepng_inspect(&w, &h, &state, png, size);
    lodepng_state_cleanup(&state);
    if(error) {
        snprintf(why, why_size, "%s", lodepng_error_text(error));
        return false;
    }
    if(w > NEWS_PICTURE_MAX || h > NEWS_PICTURE_MAX) {
        snprintf(why, why_size, "%u x %u is larger than %d x %d", w, h, NEWS_PICTURE_MAX, NEWS_PICTURE_MAX);
        return false;
    }
    if((size_t)w * h > budget) {
        snprintf(why, why_size, "%u x %u is more than the news pictures may take together", w, h);
        return false;
    }
    unsigned char* decoded = nullptr;
    error = lodepng_decode32(&decoded, &w, &h, png, size);
    if(error || w == 0 || h == 0) {
        free(decoded);
        snprintf(why, why_size, "%s", error ? lodepng_error_text(error) : "empty picture");
        return false;
    }
    pixels->assign(decoded, decoded + (size_t)w * h * 4);
    free(decoded);
    *width = w;
    *height = h;
    return true;
}

void hud_serverlist_news_pictures(std::vector<NewsItem>* items, std::vector<std::string>* warnings) {
    size_t budget = NEWS_PIXELS_MAX;
    for(size_t k = 0; k < items->size(); k++) {
        NewsItem& item = (*items)[k];
        if(item.image.empty())
            continue;
        char why[160];
        if(hud_serverlist_news_picture(item.image.data(), item.image.size(), budget, &item.pixels, &item.width,
                                       &item.height, why, sizeof(why)))
            budget -= (size_t)item.width * item.height;
        else
            warnings->push_back("Not showing the picture of news tile " + std::to_string(k + 1) + ": " + why);
        std::vector<uint8_t>().swap(item.image);
    }
}

// Start of tile k in the strip, reference units from its left end; with k
// the number of tiles, the strip's whole width (every tile and its gap).
static float hud_serverlist_tile_start(size_t k) {
    float at = 0.0f;
    for(size_t j = 0; j < k && j < serverlist_news.size(); j++)
        at += serverlist_news[j].size * NEWS_HEIGHT + NEWS_GAP;
    return at;
}

void hud_serverlist_news_in_view(float scroll, size_t* first, size_t* end) {
    size_t k = 0, n = serverlist_news.size();
    float x = scroll;
    while(k < n && x + serverlist_news[k].size * NEWS_HEIGHT <= 0.0f)
        x += serverlist_news[k++].size * NEWS_HEIGHT + NEWS_GAP;
    *first = k;
    while(k < n && x < 600.0f)
        x += serverlist_news[k++].size * NEWS_HEIGHT + NEWS_GAP;
    *end = k;
}

// The news document was read on its worker: tiles with their pictures as
// textures (made here: GL belongs to the game thread).
static bool hud_serverlist_news_load(BrowserJob* job) {
    for(const std::string& warning : job->warnings)
        log_warn("%s", warning.c_str());
    if(!job->valid)
        return false;
    serverlist_news.clear();
    for(NewsItem& item : job->items) {
        NewsTile tile = item.tile;
        if(!item.pixels.empty()) {
            uint8_t* pixels = (uint8_t*)malloc(item.pixels.size());
            CHECK_ALLOCATION(pixels, "hud_serverlist_news_load");
            memcpy(pixels, item.pixels.data(), item.pixels.size());
            texture_create_buffer(&tile.texture, (int)item.width, (int)item.height, pixels, 1);
        }
        serverlist_news.push_back(tile);
    }
    return true;
}

static void hud_serverlist_list_work(BrowserJob* job) {
    job->parsed = hud_serverlist_read(job->request->body, job->request->body_length, &job->entries, &job->players);
}

static void hud_serverlist_news_work(BrowserJob* job) {
    job->items = hud_serverlist_news_parse(job->request->body, job->request->body_length, &job->valid);
    hud_serverlist_news_pictures(&job->items, &job->warnings);
}

// Hands a finished download to a worker thread that reads it with work.
static std::shared_ptr<BrowserJob> hud_serverlist_job(HttpRequest* request, void (*work)(BrowserJob*)) {
    auto job = std::make_shared<BrowserJob>();
    job->request = request;
    try {
        std::thread([job, work] {
            work(job.get());
            job->done = true;
        }).detach();
    } catch(const std::system_error&) {
        work(job.get()); // no thread to be had: read it here rather than never
        job->done = true;
    }
    return job;
}

// ---- the screen

// A download of one of the browser's documents; nullptr when its address is
// empty (nothing to ask) or not an http:// address (logged when log_refusal).
static HttpRequest* hud_serverlist_request(const char* key, const char* url, bool log_refusal) {
    if(!url[0])
        return nullptr;
    HttpRequest* request = http_get(url);
    if(!request && log_refusal)
        log_warn("%s in config.ini is not an http:// address: %s", key, url);
    return request;
}

// Local servers are looked for also without a downloaded list.
static void hud_serverlist_discover() {
    if(browser.discovered)
        return;
    browser.discovered = 1;
    ping_run(hud_serverlist_ping_finished, hud_serverlist_ping_result);
}

// The list could not be had: the status line says why, the log too, and a
// download that failed is asked for again a little later.
static void hud_serverlist_list_failed(int failure, const HttpRequest* request) {
    hud_serverlist_failure_text(failure, request, browser.status_text, sizeof(browser.status_text));
    browser.status = LIST_FAILED;
    char why[1200];
    switch(failure) {
    case SERVERLIST_NO_URL:
        log_info("No server list address set (serverlist_url in config.ini): only local servers are listed");
        break;
    case SERVERLIST_BAD_URL:
        log_warn("serverlist_url in config.ini is not an http:// address: %s", settings.serverlist_url);
        break;
    case SERVERLIST_DOWNLOAD:
        http_error_text(request, why, sizeof(why));
        log_warn("Could not download the server list from %s: %s", settings.serverlist_url, why);
        break;
    default:
        log_warn("Could not read the server list from %s: %s", settings.serverlist_url,
                 failure == SERVERLIST_NOT_JSON    ? "not valid JSON"
                 : failure == SERVERLIST_TOO_DEEP ? "nested deeper than a list of servers"
                                                  : "not a JSON array of servers");
        break;
    }
    if(failure != SERVERLIST_NO_URL && failure != SERVERLIST_BAD_URL)
        // Start over a little later: a server that fails at once would
        // otherwise be asked again every frame.
        browser.retry_at = window_now() + LIST_RETRY_SECONDS;
    hud_serverlist_discover();
}

static void hud_serverlist_init() {
    ping_clear();
    net_disconnect();
    window_set_title(nullptr);
    window_set_cursor_mode(WINDOW_CURSOR_NORMAL);

    browser.dragging = 0;
    browser.list_scroll = 0.0f;
    browser.hovered_tile = -1;
    browser.hovered_row = -1;
    browser.news_scroll = 0.0f;
    {
        std::lock_guard<std::mutex> hold(serverlist_lock);
        serverlist_players = 0;
        serverlist_count = 0;
        hud_serverlist_index();
        serverlist_unsorted = false;
    }
    list_job.reset(); // a list still being read belongs to the last visit

    // The field offers the last server tried in this run, else the last one
    // joined before: Enter joins it again.
    hud_text_mode = 1;
    snprintf(hud_text_input, sizeof(hud_text_input), "%s", browser.field[0] ? browser.field : settings.last_server);
    browser.notice[0] = 0;
    hud_exit_question = 0;
    browser.update_notice = 0;
    browser.retry_at = 0.0f;
    browser.discovered = 0;

    http_release(browser.list_request);
    browser.list_request = hud_serverlist_request("serverlist_url", settings.serverlist_url, false);
    http_release(browser.version_request);
    browser.version_request = hud_serverlist_request("version_url", settings.version_url, true);
    if(!browser.news_loaded && !browser.news_request && !news_job)
        browser.news_request = hud_serverlist_request("news_url", settings.news_url, true);

    browser.status = LIST_WAITING;
    if(!browser.list_request)
        hud_serverlist_list_failed(settings.serverlist_url[0] ? SERVERLIST_BAD_URL : SERVERLIST_NO_URL, nullptr);
}

// Polls the three downloads; done once per frame.
static void hud_serverlist_process() {
    char why[1200];
    if(browser.news_request) {
        HttpRequest* r = browser.news_request;
        int state = http_process(r);
        if(state == HTTP_DONE) {
            news_job = hud_serverlist_job(r, hud_serverlist_news_work); // the job owns r now
        } else if(state == HTTP_FAILED) {
            http_error_text(r, why, sizeof(why));
            log_warn("Could not download the news from %s: %s", settings.news_url, why);
            http_release(r);
        }
        if(state != HTTP_PENDING)
            browser.news_request = nullptr;
    }
    if(news_job && news_job->done) {
        // A document that is not a list of tiles is asked for again next time.
        if(hud_serverlist_news_load(news_job.get()))
            browser.news_loaded = 1;
        else
            log_warn("Could not read the news from %s: not a JSON array of tiles", settings.news_url);
        news_job.reset();
    }

    if(browser.version_request) {
        HttpRequest* r = browser.version_request;
        int state = http_process(r);
        if(state == HTTP_DONE) {
            log_info("newest game version: %s", r->body);
            log_info("current game version: %s", GRELMARK_VERSION);
            browser.update_notice = hud_serverlist_outdated(r->body, r->body_length);
        } else if(state == HTTP_FAILED) {
            http_error_text(r, why, sizeof(why));
            log_warn("Could not download the version text from %s: %s", settings.version_url, why);
        }
        if(state != HTTP_PENDING) {
            http_release(r);
            browser.version_request = nullptr;
        }
    }

    if(browser.list_request) {
        HttpRequest* r = browser.list_request;
        int state = http_process(r);
        if(state == HTTP_DONE) {
            list_job = hud_serverlist_job(r, hud_serverlist_list_work); // the job owns r now
        } else if(state == HTTP_FAILED) {
            hud_serverlist_list_failed(SERVERLIST_DOWNLOAD, r);
            http_release(r);
        }
        if(state != HTTP_PENDING)
            browser.list_request = nullptr;
    }
    if(list_job && list_job->done) {
        std::shared_ptr<BrowserJob> job = std::move(list_job);
        int parsed = job->parsed;
        hud_serverlist_install(job->entries, job->players);
        {
            // The job's copy of the entries is pinged: no list lock is held meanwhile.
            ping_clear();
            for(const ServerEntry& e : job->entries) {
                char host[NET_HOST_MAX + 1];
                int port;
                if(net_parse_address(e.identifier, host, &port))
                    ping_start(host, port, e.identifier);
            }
            if(parsed == SERVERLIST_OK) {
                browser.status = LIST_LOADED;
                browser.discovered = 1;
                ping_run(hud_serverlist_ping_finished, hud_serverlist_ping_result);
            } else {
                hud_serverlist_list_failed(parsed, job->request);
            }
        }
    }
    if(browser.retry_at > 0.0f && window_now() >= browser.retry_at && !list_job) {
        // Only the list is asked again: what the player typed stays, and a
        // dismissed update notice does not come back.
        browser.retry_at = 0.0f;
        browser.list_request = hud_serverlist_request("serverlist_url", settings.serverlist_url, false);
        browser.status = LIST_WAITING;
        if(!browser.list_request)
            hud_serverlist_list_failed(settings.serverlist_url[0] ? SERVERLIST_BAD_URL : SERVERLIST_NO_URL, nullptr);
        if(!browser.news_loaded && !browser.news_request && !news_job)
            browser.news_request = hud_serverlist_request("news_url", settings.news_url, false);
    }
}

// Rows are 150 lower while the news strip is shown; pixels.
static float hud_serverlist_news_offset(float s) {
    return browser.news_loaded ? NEWS_SHIFT * s : 0.0f;
}

// Lowest list scroll; positive when the rows do not fill the area.
static float hud_serverlist_scroll_limit(float s) {
    return (LIST_HEIGHT - ROW_HEIGHT * (float)serverlist_count) * s - hud_serverlist_news_offset(s);
}

// Top of the scroll bar, pixels from the bottom.
static float hud_serverlist_bar_top(float s) {
    float limit = hud_serverlist_scroll_limit(s);
    float fraction = limit != 0.0f ? browser.list_scroll / limit : 0.0f;
    return (LIST_TOP - LIST_HEIGHT * fraction) * s;
}

// Whether (cx, cy), y up, lies in the list area (news strip and rows).
static bool hud_serverlist_in_list(float s, float x0, float cx, float cy) {
    return cx >= x0 && cx < x0 + 600.0f * s && cy >= LIST_BOTTOM * s && cy < (LIST_BOTTOM + LIST_HEIGHT) * s;
}

// The list row under (cx, cy), y up, or -1; serverlist_lock held. Row i
// takes the pointer from 0.9 to 1.9 rows below the list's top.
static int hud_serverlist_row_under(float s, float x0, float cx, float cy) {
    if(!hud_serverlist_in_list(s, x0, cx, cy))
        return -1;
    float shift = browser.list_scroll + hud_serverlist_news_offset(s);
    float rows = (LIST_TOP * s - shift - cy) / (ROW_HEIGHT * s) - 0.9f;
    if(!(rows >= -1.0f) || rows > (float)serverlist_count + 1.0f)
        return -1;
    int guess = (int)floorf(rows);
    for(int i = std::max(guess - 1, 0); i <= guess + 1 && i < serverlist_count; i++) {
        float low = (LIST_TOP - ROW_HEIGHT * ((float)i + 1.9f)) * s - shift;
        float high = (LIST_TOP - ROW_HEIGHT * ((float)i + 0.9f)) * s - shift;
        if(cy >= low && cy < high)
            return i;
    }
    return -1;
}

// The news tile under (cx, cy), y up, or -1.
static int hud_serverlist_tile_under(float s, float x0, float cx, float cy) {
    if(!browser.news_loaded || !hud_serverlist_in_list(s, x0, cx, cy))
        return -1;
    float top = NEWS_TOP * s - browser.list_scroll;
    if(cy >= top || cy < top - NEWS_HEIGHT * s)
        return -1;
    size_t first, end;
    hud_serverlist_news_in_view(browser.news_scroll, &first, &end);
    float x = x0 + (browser.news_scroll + hud_serverlist_tile_start(first)) * s;
    for(size_t k = first; k < end; k++) {
        float w = serverlist_news[k].size * NEWS_HEIGHT * s;
        if(cx >= x && cx < x + w)
            return (int)k;
        x += w + NEWS_GAP * s;
    }
    return -1;
}

int hud_serverlist_row_at(double x, double y) {
    float s = (float)settings.yres / 600.0f;
    std::lock_guard<std::mutex> hold(serverlist_lock);
    return hud_serverlist_row_under(s, hud_menu_origin(s), (float)x, (float)settings.yres - (float)y);
}

static void hud_serverlist_news_draw(float s, float x0, float cx, float cy) {
    float top = NEWS_TOP * s - browser.list_scroll;
    size_t first, end;
    hud_serverlist_news_in_view(browser.news_scroll, &first, &end);
    float x = x0 + (browser.news_scroll + hud_serverlist_tile_start(first)) * s;
    browser.hovered_tile = hud_serverlist_tile_under(s, x0, cx, cy);
    for(size_t k = first; k < end; k++) {
        const NewsTile* t = &serverlist_news[k];
        float w = t->size * NEWS_HEIGHT * s;
        glColor3f(1.0f, 1.0f, 1.0f);
        texture_draw(&t->texture, x, top, w, NEWS_HEIGHT * s);

        int lines = 1;
        for(const char* c = t->caption; *c; c++)
            lines += *c == '\n';
        glColor4f(0.0f, 0.0f, 0.0f, 0.5f);
        float box = (18.0f * (float)lines + 6.0f) * s;
        texture_draw(&hud_menu_plain, x, top - NEWS_HEIGHT * s + box, w, box);

        char line[sizeof(t->caption)];
        const char* from = t->caption;
        for(int i = 0; i < lines; i++) {
            size_t n = strcspn(from, "\n");
            snprintf(line, sizeof(line), "%.*s", (int)n, from);
            from += n + (from[n] ? 1 : 0);
            if(i == 0)
                glColor3ub(t->colour & 0xFF, (t->colour >> 8) & 0xFF, (t->colour >> 16) & 0xFF);
            else
                glColor3f(1.0f, 1.0f, 1.0f);
            font_render(x + 8.0f * s, top - (124.0f - 18.0f * (float)lines + 18.0f * (float)i) * s, 18.0f * s,
                        line);
        }
        x += w + NEWS_GAP * s;
    }
    glColor3f(1.0f, 1.0f, 1.0f);
    float arrow_y = top - 64.0f * s;
    texture_draw_rotated(&texture_ui_arrow2, x0 + 16.0f * s, arrow_y, 32.0f * s, 32.0f * s, 0.0f);
    texture_draw_rotated(&texture_ui_arrow2, x0 + 568.0f * s, arrow_y, 32.0f * s, 32.0f * s, 3.1415f);
}

static void hud_serverlist_rows_draw(float s, float x0, float cx, float cy, int hints[2]) {
    float shift = browser.list_scroll + hud_serverlist_news_offset(s);
    browser.hovered_row = hud_serverlist_row_under(s, x0, cx, cy);
    for(int i = 0; i < serverlist_count; i++) {
        const ServerEntry* e = &serverlist[i];
        float text_top = (LIST_TOP - ROW_HEIGHT * (float)(i + 1)) * s - shift;
        if(text_top - ROW_HEIGHT * s > (LIST_BOTTOM + LIST_HEIGHT) * s)
            continue; // above the area
        if(text_top < LIST_BOTTOM * s - ROW_HEIGHT * s)
            break; // below it: so is every later row

        float high = (LIST_TOP - ROW_HEIGHT * ((float)i + 0.9f)) * s - shift;
        bool hovered = i == browser.hovered_row;
        if(hovered) {
            glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
            texture_draw(&hud_menu_plain, x0, high, 600.0f * s, ROW_HEIGHT * s);
            hints[0] = e->players_current >= e->players_max;
            hints[1] = e->players_current == 0;
        }

        float b = 1.0f;
        bool grey = e->players_current == 0 || e->players_current >= e->players_max;
        if(grey && !hovered && e->players_current >= 0)
            b = 0.5f;
        glColor3f(b, b, b);
        char text[32];
        if(e->players_current < 0)
            snprintf(text, sizeof(text), "-");
        else
            snprintf(text, sizeof(text), "%i/%i", e->players_current, e->players_max);
        float h = 16.0f * s;
        font_render(x0, text_top, h, text);
        font_render(x0 + 75.0f * s, text_top, h, e->name);
        font_render(x0 + 335.0f * s, text_top, h, e->map);
        font_render(x0 + 490.0f * s, text_top, h, e->game_mode);
        if(e->ping < 0) {
            snprintf(text, sizeof(text), "?");
        } else {
            snprintf(text, sizeof(text), "%ims", e->ping);
            if(e->ping < 110)
                glColor3f(0.0f, b, 0.0f);
            else if(e->ping < 200)
                glColor3f(b, b, 0.0f);
            else
                glColor3f(b, 0.0f, 0.0f);
        }
        font_render(x0 + 560.0f * s, text_top, h, text);

        float u, v;
        texture_flag_offset(e->country, &u, &v);
        glColor3f(1.0f, 1.0f, 1.0f);
        texture_draw_sector(&texture_ui_flags, x0 + 55.0f * s, text_top - 2.0f * s, 18.0f * s, 12.0f * s, u, v,
                            TEXTURE_FLAG_U_SIZE, TEXTURE_FLAG_V_SIZE);
    }
}

// The typed address with its cursor, starting a blank right of x0: when it
// is longer than the field, its end is shown, so the cursor stays in view;
// nothing is drawn past the field's right cap (the buttons lie beyond).
static void hud_serverlist_field_draw(float s, float x0, float field_right) {
    float h = 24.0f * s;
    float left = x0 + font_length(h, " ");
    float right = field_right - 8.0f * s;
    char typed[sizeof(hud_text_input) + 1];
    snprintf(typed, sizeof(typed), "%s_", hud_text_input);
    glEnable(GL_SCISSOR_TEST);
    glScissor((int)x0, (int)(453.0f * s), (int)(right - x0), (int)(32.0f * s));
    font_render(left, 481.0f * s, h, hud_menu_text_tail(typed, h, right - left));
    glDisable(GL_SCISSOR_TEST);
}

// The notice box: a red box in the middle, the text wrapped at blanks.
static const float NOTICE_WIDTH = 440.0f;
static const float NOTICE_LINE = 18.0f;

static void hud_serverlist_notice_box(float s, float W, float H, float* left, float* top, float* width,
                                      float* height, std::vector<std::string>* lines) {
    float h = NOTICE_LINE * s, room = (NOTICE_WIDTH - 24.0f) * s;
    lines->clear();
    const char* at = browser.notice;
    while(*at && lines->size() < 6) {
        size_t fit = hud_menu_text_fit(at, h, room);
        size_t n = strlen(at);
        if(fit < n) {
            // After the first ": " that fits, the reason on a line of its
            // own; else back to the last blank that fits; a word longer than
            // a line is cut.
            const char* colon = strstr(at, ": ");
            size_t cut = fit;
            if(colon && (size_t)(colon - at) + 1 <= fit)
                cut = (size_t)(colon - at) + 1;
            else
                while(cut > 0 && at[cut] != ' ')
                    cut--;
            fit = cut > 0 ? cut : std::max(fit, (size_t)1);
        }
        lines->emplace_back(at, fit);
        at += fit;
        while(*at == ' ')
            at++;
    }
    *width = NOTICE_WIDTH * s;
    *height = std::max(100.0f, 26.0f * (float)lines->size() + 48.0f) * s;
    *left = (W - *width) / 2.0f;
    *top = (H + *height) / 2.0f;
}

static void hud_serverlist_notice_draw(float s, float W, float H) {
    float left, top, width, height;
    std::vector<std::string> lines;
    hud_serverlist_notice_box(s, W, H, &left, &top, &width, &height, &lines);
    notice_drawn = {left, top, width, height};
    glColor4f(1.0f, 0.0f, 0.0f, 0.9f);
    texture_draw(&hud_menu_plain, left, top, width, height);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // The lines in the middle of what the hint leaves free.
    float block = 26.0f * (float)lines.size() - 8.0f;
    float y = top - std::max(14.0f, (height / s - 34.0f - block) / 2.0f) * s;
    for(const std::string& line : lines) {
        font_centered(W / 2.0f, y, NOTICE_LINE * s, line.c_str());
        y -= 26.0f * s;
    }
    glColor4f(1.0f, 0.8f, 0.8f, 1.0f);
    font_centered(W / 2.0f, top - height + 26.0f * s, 14.0f * s, "Press a key or click to go on");
}

// Whether (cx, cy), y up, lies on the notice box as it was drawn.
static bool hud_serverlist_on_notice(float cx, float cy) {
    const auto& b = notice_drawn;
    return cx >= b.left && cx < b.left + b.width && cy <= b.top && cy > b.top - b.height;
}

// The question the game asks before it ends, as in a game.
static void hud_serverlist_question_draw(float s, float W, float H) {
    glColor4f(0.0f, 0.0f, 0.0f, 0.95f);
    texture_draw(&hud_menu_plain, (W - 520.0f * s) / 2.0f, H / 2.0f + 75.0f * s, 520.0f * s, 150.0f * s);
    glColor3f(1.0f, 0.0f, 0.0f);
    font_centered(W / 2.0f, H / 2.0f + 53.0f * s, 53.0f * s, "EXIT GAME? Y/N");
    glColor3f(1.0f, 1.0f, 1.0f);
    font_centered(W / 2.0f, H / 2.0f - 20.0f * s, 18.0f * s, "Y quits Grelmark, N goes back");
}

static void hud_serverlist_render(float scale_x, float scale_y) {
    float s = scale_y;
    float W = (float)settings.xres, H = (float)settings.yres;
    float x0 = hud_menu_origin(s);
    double mouse_x = 0, mouse_y = 0;
    window_cursor_position(&mouse_x, &mouse_y);
    float cx = (float)mouse_x, cy = H - (float)mouse_y; // cursor, y up
    font_select(FONT_FIXEDSYS);

    // Answers change the order; sorting for each of thousands would hold
    // the list lock most of the time.
    float clock = window_now();
    if(clock >= next_sort || clock < next_sort - SERVERLIST_SORT_SECONDS) {
        hud_serverlist_resort();
        next_sort = clock + SERVERLIST_SORT_SECONDS;
    }

    hud_menu_draw(&hud_serverlist, scale_x, scale_y);

    int players, servers;
    {
        std::lock_guard<std::mutex> hold(serverlist_lock);
        players = serverlist_players;
        servers = serverlist_count;
    }
    char text[64];
    glColor3f(1.0f, 1.0f, 0.0f);
    snprintf(text, sizeof(text), "%i players", players);
    font_render(W / 2.0f + 300.0f * s - font_length(36.0f * s, text), 535.0f * s, 36.0f * s, text);
    snprintf(text, sizeof(text), "on %i servers", servers);
    font_render(W / 2.0f + 300.0f * s - font_length(18.0f * s, text), 499.0f * s, 18.0f * s, text);

    glColor3f(1.0f, 1.0f, 1.0f);
    float field_x = W / 2.0f - 300.0f * s, field_w = 384.0f * s;
    hud_menu_textbox(field_x, (485.0f - 32.0f) * s, field_w, s);
    glColor3f(1.0f, 1.0f, 1.0f);
    texture_draw(&texture_ui_join, W / 2.0f + 90.0f * s, 485.0f * s, 32.0f * s, 32.0f * s);
    texture_draw(&texture_ui_reload, W / 2.0f + 130.0f * s, 485.0f * s, 32.0f * s, 32.0f * s);
    hud_serverlist_field_draw(s, x0, field_x + field_w);

    static const struct {
        const char* title;
        float x;
    } columns[] = {{"Players", 0}, {"Name", 75}, {"Map", 335}, {"Mode", 490}, {"Ping", 560}};
    for(const auto& c : columns)
        font_render(x0 + c.x * s, LIST_TOP * s, 18.0f * s, c.title);

    int hints[2] = {0, 0}; // "Server full!", "Server empty!"
    {
        std::lock_guard<std::mutex> hold(serverlist_lock);
        float limit = hud_serverlist_scroll_limit(s);
        browser.list_scroll = std::max(std::min(browser.list_scroll, 0.0f), limit);
        if(limit < 0.0f) { // a bar only while there is something to scroll
            glColor3f(1.0f, 1.0f, 1.0f);
            texture_draw(&hud_menu_plain, x0 - 20.0f * s, hud_serverlist_bar_top(s), 10.0f * s, 20.0f * s);
        }

        glEnable(GL_SCISSOR_TEST);
        glScissor((int)x0, (int)(LIST_BOTTOM * s), (int)(600.0f * s), (int)(LIST_HEIGHT * s));
        if(browser.news_loaded)
            hud_serverlist_news_draw(s, x0, cx, cy);
        else
            browser.hovered_tile = -1;
        hud_serverlist_rows_draw(s, x0, cx, cy, hints);
        glDisable(GL_SCISSOR_TEST);
    }

    // Hints after the clipping: those of the buttons lie above the list area.
    float hint_y = cy;
    if(hints[0]) {
        hud_menu_hint(cx, hint_y, s, "Server full!");
        hint_y -= 26.0f * s;
    }
    if(hints[1])
        hud_menu_hint(cx, hint_y, s, "Server empty!");
    bool on_button_row = cy >= 453.0f * s && cy < 485.0f * s;
    if(on_button_row && cx >= W / 2.0f + 90.0f * s && cx < W / 2.0f + 122.0f * s)
        hud_menu_hint(cx, cy, s, "Join address");
    if(on_button_row && cx >= W / 2.0f + 130.0f * s && cx < W / 2.0f + 162.0f * s)
        hud_menu_hint(cx, cy, s, "Refresh");

    if(browser.update_notice) {
        glColor4f(0.0f, 0.0f, 0.0f, 0.9f);
        texture_draw(&hud_menu_plain, (W - 350.0f * s) / 2.0f, (H + 200.0f * s) / 2.0f, 350.0f * s, 200.0f * s);
        float base = (H - 200.0f * s) / 2.0f;
        glColor3f(1.0f, 1.0f, 0.0f);
        font_centered(W / 2.0f, base + 150.0f * s, 22.0f * s, "NEW CLIENT VERSION AVAILABLE!");
        glColor3f(1.0f, 1.0f, 1.0f);
        font_centered(W / 2.0f, base + 78.0f * s, 16.0f * s, "Your game is outdated and should be");
        font_centered(W / 2.0f, base + 62.0f * s, 16.0f * s, "updated immediately.");
        font_centered(W / 2.0f, base + 46.0f * s, 16.0f * s, "Click to open the download page.");
    }

    float now = window_now();
    hud_serverlist_process();

    // The reason of the last disconnection takes the middle of the window
    // while it shows; the list's status sign waits until it is gone.
    bool alert_shown = hud_alert.duration > 0.0f && now - hud_alert.start < hud_alert.duration;
    if(browser.notice[0])
        alert_shown = false; // the notice tells the same, and stays
    if(browser.status != LIST_LOADED && !alert_shown && !browser.notice[0] && !hud_exit_question) {
        bool waiting = browser.status == LIST_WAITING;
        float size = 48.0f * s;
        glColor3f(1.0f, 1.0f, 1.0f);
        if(waiting)
            texture_draw_rotated(&texture_ui_wait, W / 2.0f, H / 2.0f, size, size, -5.0f * now);
        else
            texture_draw_rotated(&texture_ui_alert, W / 2.0f, H / 2.0f, size, size, 0.0f);
        char line[sizeof(browser.status_text)];
        snprintf(line, sizeof(line), "%s", waiting ? "Please wait..." : browser.status_text);
        line[hud_menu_text_fit(line, 18.0f * s, 620.0f * s)] = 0; // a long reason phrase is cut
        font_centered(W / 2.0f, H / 2.0f - 24.0f * s, 18.0f * s, line);
    }
    if(alert_shown) {
        float r = 1.0f - (now - hud_alert.start) / hud_alert.duration;
        float fade = r <= 0.25f ? r * 4.0f : 1.0f;
        glColor4f(1.0f, 0.0f, 0.0f, 0.9f * fade);
        texture_draw(&hud_menu_plain, (W - 350.0f * s) / 2.0f, (H + 100.0f * s) / 2.0f, 350.0f * s, 100.0f * s);
        float base = (H - 100.0f * s) / 2.0f;
        char reason[300];
        snprintf(reason, sizeof(reason), "Reason: %s.", hud_alert.text);
        glColor4f(1.0f, 1.0f, 1.0f, fade);
        const char* heading = demo_play_alert_heading();
        font_centered(W / 2.0f, base + 80.0f * s, 22.0f * s, heading ? heading : "Disconnected from server");
        font_centered(W / 2.0f, base + 40.0f * s, 22.0f * s, reason);
    }
    if(browser.notice[0])
        hud_serverlist_notice_draw(s, W, H);
    if(hud_exit_question)
        hud_serverlist_question_draw(s, W, H);

    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// Copies of a row's address and name, so joining runs without the list lock.
static void hud_serverlist_join_row(int row) {
    char identifier[sizeof(ServerEntry::identifier)], name[sizeof(ServerEntry::name)];
    {
        std::lock_guard<std::mutex> hold(serverlist_lock);
        if(row < 0 || row >= serverlist_count)
            return;
        memcpy(identifier, serverlist[row].identifier, sizeof(identifier));
        memcpy(name, serverlist[row].name, sizeof(name));
    }
    hud_join(identifier, name);
}

// Text with the blanks around it left out, into out (at most size - 1).
static void hud_serverlist_trim(const char* text, char* out, size_t size) {
    while(*text && isspace((unsigned char)*text))
        text++;
    size_t n = strlen(text);
    while(n > 0 && isspace((unsigned char)text[n - 1]))
        n--;
    snprintf(out, size, "%.*s", (int)n, text);
}

// The typed text cut for a message line.
static void hud_serverlist_quote(const char* text, char* out, size_t size) {
    if(strlen(text) > 48)
        snprintf(out, size, "%.45s...", text);
    else
        snprintf(out, size, "%s", text);
}

static bool hud_serverlist_ends_with(const char* text, const char* end) {
    size_t n = strlen(text), m = strlen(end);
    return n >= m && !strcasecmp(text + n - m, end);
}

int hud_serverlist_typed(const char* typed, char* out, size_t out_size, char* why, size_t why_size) {
    char text[sizeof(hud_text_input)];
    hud_serverlist_trim(typed, text, sizeof(text));
    out[0] = 0;
    why[0] = 0;
    if(!text[0])
        return TYPED_NOTHING;
    char quoted[64];
    hud_serverlist_quote(text, quoted, sizeof(quoted));
    const char* body = !strncasecmp(text, "oxa://", 6)                      ? text + 6
                       : text[0] == '-' && !strncasecmp(text + 1, "oxa://", 6) ? text + 7
                                                                             : nullptr;
    if(!body) {
        // A path of something there is a file to open; one that names no
        // file is not taken for a host name.
        struct stat info;
        if(stat(text, &info) == 0) {
            snprintf(out, out_size, "%s", text);
            return TYPED_FILE;
        }
        if(strchr(text, '/') || hud_serverlist_ends_with(text, ".vxl") || hud_serverlist_ends_with(text, ".demo")) {
            snprintf(why, why_size, "No such file: %s", quoted);
            return TYPED_INVALID;
        }
        body = text;
    }
    char host_part[sizeof(text)];
    snprintf(host_part, sizeof(host_part), "%s", body);
    size_t n = strlen(host_part);
    if(n > 0 && host_part[n - 1] == '/') // as a web browser hands a link over
        host_part[--n] = 0;
    int port = NET_DEFAULT_PORT;
    char* colon = strchr(host_part, ':');
    if(colon) {
        *colon = 0;
        const char* digits = colon + 1;
        size_t count = strspn(digits, "0123456789");
        if(count == 0 || digits[count]) {
            snprintf(why, why_size, "Not a server address: %s, write host:port", quoted);
            return TYPED_INVALID;
        }
        unsigned long v = count > 6 ? 0 : strtoul(digits, nullptr, 10);
        if(v < 1 || v > 65535) {
            snprintf(why, why_size, "Not a server address: %s, the port must be 1 to 65535", quoted);
            return TYPED_INVALID;
        }
        port = (int)v;
    }
    char link[sizeof(text) + 16], host[NET_HOST_MAX + 1];
    snprintf(link, sizeof(link), "oxa://%s:%i", host_part, port);
    if(!net_parse_address(link, host, &port)) {
        snprintf(why, why_size, "Not a server address: %s, write host:port", quoted);
        return TYPED_INVALID;
    }
    snprintf(out, out_size, "oxa://%s:%i", host_part, port);
    return TYPED_ADDRESS;
}

void hud_serverlist_notice(const char* text) {
    notice_drawn = {};
    snprintf(browser.notice, sizeof(browser.notice), "%.*s", (int)sizeof(browser.notice) - 1, text);
    log_info("Browser notice: %s", browser.notice);
}

const char* hud_serverlist_notice_text() {
    return browser.notice;
}

void hud_serverlist_remember(const char* host, int port, bool joined) {
    if(!host) {
        browser.field[0] = 0;
        return;
    }
    snprintf(browser.field, sizeof(browser.field), "%s:%i", host, port);
    if(!joined || !strcmp(settings.last_server, browser.field))
        return;
    snprintf(settings.last_server, sizeof(settings.last_server), "%.*s", (int)sizeof(settings.last_server) - 1,
             browser.field);
    // The settings screen's copy too, or its next Apply would bring the old one back.
    snprintf(settings_edit.last_server, sizeof(settings_edit.last_server), "%s", settings.last_server);
    config_save_value("client", "last_server", settings.last_server);
}

// A file typed into the field: a demo plays, a map is viewed; anything else
// is refused in the browser. Only a regular file is opened.
static void hud_serverlist_open_file(const char* path) {
    char why[512];
    switch(hud_file_kind(path, why, sizeof(why))) {
        case HUD_FILE_DEMO: demo_play_start(path); return;
        case HUD_FILE_MAP:
            if(hud_view_map(path, why, sizeof(why)))
                return;
            break;
        default: break;
    }
    log_warn("%s", why);
    hud_serverlist_notice(why);
}

static void hud_serverlist_join_typed() {
    char target[sizeof(hud_text_input) + 16], why[200];
    switch(hud_serverlist_typed(hud_text_input, target, sizeof(target), why, sizeof(why))) {
        case TYPED_ADDRESS: hud_join(target, ""); return;
        case TYPED_FILE: hud_serverlist_open_file(target); return;
        case TYPED_INVALID:
            log_warn("%s", why);
            hud_serverlist_notice(why);
            return;
        default: return;
    }
}

static void hud_serverlist_news_click(float s, float x0, float cx, float cy) {
    float arrow_y = NEWS_TOP * s - browser.list_scroll - 64.0f * s;
    float reach = 16.0f * s;
    bool left = fabsf(cx - (x0 + 16.0f * s)) < reach && fabsf(cy - arrow_y) < reach;
    bool right = fabsf(cx - (x0 + 568.0f * s)) < reach && fabsf(cy - arrow_y) < reach;
    if(left || right) {
        // The tile at the strip's left edge.
        float position = -browser.news_scroll;
        size_t edge = 0;
        while(edge + 1 < serverlist_news.size() && hud_serverlist_tile_start(edge + 1) <= position)
            edge++;
        if(left && browser.news_scroll <= 0.0f) {
            browser.news_scroll = edge > 0 ? -hud_serverlist_tile_start(edge - 1) : 0.0f;
        } else if(right && edge + 1 < serverlist_news.size()) {
            float lowest = 600.0f - hud_serverlist_tile_start(serverlist_news.size());
            browser.news_scroll = std::min(std::max(-hud_serverlist_tile_start(edge + 1), lowest), 0.0f);
        }
        return;
    }
    int clicked = hud_serverlist_tile_under(s, x0, cx, cy);
    if(clicked < 0 || clicked >= (int)serverlist_news.size())
        return;
    NewsTile tile = serverlist_news[(size_t)clicked];
    if(!strncmp(tile.link, "oxa://", 6))
        hud_join(tile.link, tile.caption);
    else if(tile.link[0])
        hud_serverlist_open_link(tile.link);
}

static void hud_serverlist_click(double x, double y, int button, int action, int modifier) {
    (void)button;
    (void)modifier;
    float s = (float)settings.yres / 600.0f;
    float W = (float)settings.xres, H = (float)settings.yres;
    float x0 = hud_menu_origin(s);
    float cx = (float)x, cy = H - (float)y;
    if(action == WINDOW_RELEASE) {
        browser.dragging = 0;
        return;
    }
    if(action != WINDOW_PRESS)
        return;

    if(hud_exit_question)
        return; // answered with Y or N
    if(browser.notice[0]) {
        // The click that dismisses the notice acts too, unless it is on it.
        bool on_it = hud_serverlist_on_notice(cx, cy);
        browser.notice[0] = 0;
        notice_drawn = {};
        if(on_it)
            return;
    }
    if(browser.update_notice) {
        browser.update_notice = 0;
        file_open_browser(settings.download_page);
        return;
    }
    // The row under the click itself: the pointer may have moved onto it
    // after the last frame was drawn.
    int row = hud_serverlist_row_at(x, y);
    if(row >= 0) {
        hud_serverlist_join_row(row);
        return;
    }
    if(hud_menu_tab_click(&hud_serverlist, x, y, s))
        return;

    float bar_top;
    bool scrolls;
    {
        std::lock_guard<std::mutex> hold(serverlist_lock);
        bar_top = hud_serverlist_bar_top(s);
        scrolls = hud_serverlist_scroll_limit(s) < 0.0f;
    }
    if(scrolls && cx >= x0 - 20.0f * s && cx <= x0 - 10.0f * s && cy <= bar_top && cy >= bar_top - 20.0f * s) {
        browser.dragging = 1;
        return;
    }

    bool on_button_row = cy >= 453.0f * s && cy < 485.0f * s;
    if(on_button_row && cx >= W / 2.0f + 90.0f * s && cx < W / 2.0f + 122.0f * s) {
        hud_serverlist_join_typed();
        return;
    }
    if(on_button_row && cx >= W / 2.0f + 130.0f * s && cx < W / 2.0f + 162.0f * s) {
        hud_change(&hud_serverlist);
        return;
    }
    if(browser.news_loaded)
        hud_serverlist_news_click(s, x0, cx, cy);
}

static void hud_serverlist_mouse(double x, double y) {
    (void)x;
    if(!browser.dragging)
        return;
    float s = (float)settings.yres / 600.0f;
    std::lock_guard<std::mutex> hold(serverlist_lock);
    float range = (ROW_HEIGHT * (float)serverlist_count - LIST_HEIGHT) * s + hud_serverlist_news_offset(s);
    browser.list_scroll = -((float)y - 160.0f * s) * range / (LIST_HEIGHT * s);
}

static void hud_serverlist_scroll(double offset) {
    if(browser.dragging)
        return;
    float s = (float)settings.yres / 600.0f;
    float x0 = hud_menu_origin(s);
    double mx = 0, my = 0;
    window_cursor_position(&mx, &my);
    float cx = (float)mx, cy = (float)settings.yres - (float)my;
    float strip_top = NEWS_TOP * s - browser.list_scroll;
    if(browser.news_loaded && cx >= x0 && cx < x0 + 600.0f * s && cy < strip_top &&
       cy >= strip_top - NEWS_HEIGHT * s) {
        float scroll = std::min(browser.news_scroll + (float)offset * 10.0f, 0.0f);
        browser.news_scroll = std::max(scroll, 600.0f - hud_serverlist_tile_start(serverlist_news.size()));
    } else {
        browser.list_scroll += (float)offset * 20.0f;
    }
}

// Leaves the exit question; typing goes to the field again.
static void hud_serverlist_question_close() {
    hud_exit_question = 0;
    hud_text_mode = 1;
}

static void hud_serverlist_keyboard(int binding_id, int action, int mods, int key) {
    (void)mods;
    (void)key;
    // A notice stays until the next key: its press takes it away, and the
    // key still does what it does (a typed letter is typed). Escape only
    // takes the notice away.
    // A screenshot of it, or a change to fullscreen, is no answer to it.
    bool looking = binding_id == BINDING_SCREENSHOT || binding_id == BINDING_FULLSCREEN;
    if(browser.notice[0] && action != GLFW_RELEASE && !looking) {
        browser.notice[0] = 0;
        browser.escape_dismissed = action == GLFW_PRESS && binding_id == BINDING_QUIT_GAME;
    }
    if(action == 1) // the window system's press: editing acts on release and repeat
        return;
    if(binding_id == BINDING_QUIT_GAME && action == GLFW_RELEASE) {
        if(browser.escape_dismissed) {
            browser.escape_dismissed = 0;
        } else if(hud_exit_question) {
            hud_serverlist_question_close();
        } else {
            // As in a game; the letters of the answer are not typed.
            hud_exit_question = 1;
            hud_text_mode = 0;
        }
        return;
    }
    if(hud_exit_question) {
        if(action != GLFW_RELEASE)
            return;
        if(binding_id == BINDING_YES) {
            log_info("Quitting from the server browser");
            window_request_close();
        } else if(binding_id == BINDING_NO) {
            hud_serverlist_question_close();
        }
        return;
    }
    if(!browser.dragging) {
        if(binding_id == BINDING_MOVE_FORWARD || binding_id == BINDING_CUBE_COLOR_UP)
            browser.list_scroll += 20.0f;
        if(binding_id == BINDING_MOVE_BACKWARD || binding_id == BINDING_CUBE_COLOR_DOWN)
            browser.list_scroll -= 20.0f;
    }
    if(binding_id == BINDING_BACKSPACE) {
        size_t length = strlen(hud_text_input);
        if(length > 0)
            hud_text_input[length - 1] = 0;
    }
    if(binding_id == BINDING_ENTER)
        hud_serverlist_join_typed();
}

HudScreen hud_serverlist = {hud_serverlist_init,  nullptr, hud_serverlist_render, hud_serverlist_keyboard,
                            hud_serverlist_mouse, hud_serverlist_click, hud_serverlist_scroll, 0, 0};
