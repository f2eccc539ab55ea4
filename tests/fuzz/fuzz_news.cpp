// Arbitrary text as a news document, pictures included: the tiles, then
// their pictures decoded as the browser's worker does.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hud_serverlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool valid = false;
    std::vector<NewsItem> items = hud_serverlist_news_parse((const char*)data, size, &valid);
    if(items.size() > NEWS_TILES_MAX || (!valid && !items.empty()))
        abort();
    std::vector<std::string> warnings;
    hud_serverlist_news_pictures(&items, &warnings);
    size_t pixels = 0;
    for(const NewsItem& item : items) {
        if(item.width > NEWS_PICTURE_MAX || item.height > NEWS_PICTURE_MAX ||
           item.pixels.size() != (size_t)item.width * item.height * 4 || !item.image.empty())
            abort();
        pixels += (size_t)item.width * item.height;
    }
    if(pixels > NEWS_PIXELS_MAX)
        abort();
    return 0;
}
