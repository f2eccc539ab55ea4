/*
 * Finds a flag code's index by bisecting the sorted table, which works only while the table keeps
 * byte order, and turns an index into its cell's top-left pixel, filling rows left to right.
 */
#include "flags.h"

int flag_index(std::string_view code)
{
    int lo = 0, hi = FLAG_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int cmp = code.compare(flag_codes[mid]);
        if (cmp == 0)
            return mid;
        if (cmp < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

void flag_cell(int index, int *x, int *y)
{
    if (index < 0 || index >= FLAG_COUNT) {
        // Texture coordinates (0, 0.9375) of a 256-pixel atlas.
        *x = 0;
        *y = 240;
        return;
    }
    *x = (index % FLAGS_PER_ROW) * FLAG_WIDTH;
    *y = (index / FLAGS_PER_ROW) * FLAG_HEIGHT;
}
