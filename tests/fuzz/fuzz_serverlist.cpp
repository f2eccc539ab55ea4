// Arbitrary text as the server list and as the news document.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hud_serverlist.h"

// Runs the same raw bytes through the server list parser, the news parser, the base64 routine and
// the version check, and aborts when a result breaks a rule. The parsed list is shared state, so
// it is read under serverlist_lock. check_text demands a terminating zero inside the array, since
// strnlen returns size when there is none.
static void check_text(const char* text, size_t size) {
    if(strnlen(text, size) >= size)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = (const char*)data;
    hud_serverlist_parse(text, size);
    {
        std::lock_guard<std::mutex> hold(serverlist_lock);
        for(int i = 0; i < serverlist_count; i++) {
            const ServerEntry* e = &serverlist[i];
            check_text(e->name, sizeof(e->name));
            check_text(e->map, sizeof(e->map));
            check_text(e->game_mode, sizeof(e->game_mode));
            check_text(e->identifier, sizeof(e->identifier));
            check_text(e->country, sizeof(e->country));
            if(e->ping != -1)
                abort();
            // Neighbours that rank equal pass; only an entry that belongs before its predecessor
            // aborts.
            if(i > 0 && hud_serverlist_before(*e, serverlist[i - 1]))
                abort(); // out of order
        }
    }
    for(const NewsItem& item : hud_serverlist_news_parse(text, size)) {
        check_text(item.tile.caption, sizeof(item.tile.caption));
        check_text(item.tile.link, sizeof(item.tile.link));
        // The negated range also catches NaN, which fails both comparisons.
        if(!(item.tile.size >= 0.0f && item.tile.size <= 16.0f))
            abort();
    }
    // The input is const, so the call gets a writable copy.
    std::string copy(text, size);
    if(hud_serverlist_base64(copy.data(), copy.size()) > size * 3 / 4 + 1)
        abort();
    hud_serverlist_outdated(text, size);
    return 0;
}
