// Arbitrary bytes as a news picture: the header is read before anything is
// decoded, and what is decoded fits the size it claims.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hud_serverlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> pixels;
    unsigned w = 0, h = 0;
    char why[160];
    // A small budget keeps each input quick; the limit checks are the same.
    bool decoded = hud_serverlist_news_picture(data, size, 256 * 256, &pixels, &w, &h, why, sizeof(why));
    if(decoded != !pixels.empty() || pixels.size() != (size_t)w * h * 4 || (size_t)w * h > 256 * 256)
        abort();
    return 0;
}
