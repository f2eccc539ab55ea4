/*
 * Packs a block grid into span-encoded columns and unpacks such data again. The writer reduces
 * each column to a 64-bit mask of solid depths, compares it with the masks of the four columns
 * beside it to find blocks that touch air, and stores colours for those. The reader starts from
 * columns filled with one implicit colour, then cuts air and sets colours span by span. Nothing in
 * a span says which column it belongs to, so both directions must walk y outer and x inner.
 */
#include "vxl.h"

#include <bit>

void vxl_map_init(VxlMap* m) {
    m->cells.assign(static_cast<size_t>(VXL_SIZE) * VXL_SIZE * VXL_DEPTH, VXL_AIR);
}

uint32_t vxl_get(const VxlMap& m, int x, int y, int z) {
    return vxl_inside(x, y, z) ? m.cells[vxl_index(x, y, z)] : VXL_AIR;
}

void vxl_set(VxlMap* m, int x, int y, int z, uint32_t color) {
    if (vxl_inside(x, y, z)) m->cells[vxl_index(x, y, z)] = color;
}

namespace {

// Bit z set when depth z of the column is solid.
uint64_t solid_mask(const VxlMap& m, int x, int y) {
    if (x < 0 || y < 0 || x >= VXL_SIZE || y >= VXL_SIZE) return 0;
    const uint32_t* c = &m.cells[vxl_index(x, y, 0)];
    uint64_t s = 0;
    for (int z = 0; z < VXL_DEPTH; z++)
        if (c[z] != VXL_AIR) s |= 1ull << z;
    return s;
}

// A block is hidden only when all six neighbour bits are set. With depths 62 and 63 solid and
// solid columns all round, bit 62 is exposed because depth 61 is air, and bit 63 is hidden.
uint64_t exposed_mask(uint64_t s, uint64_t n, uint64_t so, uint64_t e, uint64_t w) {
    const uint64_t above = s << 1;                   // depth z - 1 solid; the sky is air
    const uint64_t below = (s >> 1) | (1ull << 63);  // depth z + 1 solid; below the map counts
    return s & ~(above & below & n & so & e & w);
}

void put_u8(std::vector<uint8_t>* b, int v) { b->push_back(static_cast<uint8_t>(v)); }

void put_color(std::vector<uint8_t>* b, uint32_t rgb) {
    // File order blue, green, red, then a shade byte that readers ignore.
    put_u8(b, rgb & 0xFF);
    put_u8(b, (rgb >> 8) & 0xFF);
    put_u8(b, (rgb >> 16) & 0xFF);
    put_u8(b, 0x7F);
}

void write_column(std::vector<uint8_t>* out, const uint32_t* col, uint64_t s, uint64_t ex) {
    int z = 0, air_start = 0;
    while (true) {
        const uint64_t rest = z < 64 ? s >> z : 0;
        // Start 64 and end 63 give the reader 63 - 64 + 1 = 0 colours while it still clears the
        // air down to depth 63.
        if (rest == 0) {
            // Air down to the bottom: an empty last span that only opens the gap.
            put_u8(out, 0), put_u8(out, 64), put_u8(out, 63), put_u8(out, air_start);
            return;
        }
        const int a = z + std::countr_zero(rest);
        const uint64_t inv = ~s >> a;
        // The shift brings zeros in at the top, so inv is 0 exactly when the column is solid from
        // a to the bottom.
        const int b = inv == 0 ? 63 : a + std::countr_zero(inv) - 1;
        if (b == 63) {
            // Last span: colours from the first block down to the deepest
            // exposed one; everything below is implicit.
            const int e = 63 - std::countl_zero(ex);
            // The block at a has air above it, so ex holds at least bit a and e is not less than
            // a.
            put_u8(out, 0), put_u8(out, a), put_u8(out, e), put_u8(out, air_start);
            for (int d = a; d <= e; d++) put_color(out, col[d]);
            return;
        }
        // Top run a..e and bottom run f..b; the longest stretch of hidden
        // blocks between them stays implicit.
        int gap_start = -1, gap_len = 0;
        // Blocks a and b both touch air, so the search lies strictly between them. With a = 10, b
        // = 20 and 10..12, 15 and 20 exposed, the longest hidden stretch is 16..19, giving e = 15
        // and f = 20; hidden 13 and 14 are written with colours.
        for (int d = a + 1; d < b;) {
            if (ex >> d & 1) {
                d++;
                continue;
            }
            int len = 0;
            while (d + len < b && !(ex >> (d + len) & 1)) len++;
            if (len > gap_len) gap_start = d, gap_len = len;
            d += len;
        }
        const int e = gap_len ? gap_start - 1 : b;
        const int f = gap_len ? gap_start + gap_len : b + 1;
        const int k = b - f + 1;
        // The length byte counts 4-byte units including the header: 1 + 6 + 1 = 8 for runs 10..15
        // and 20..20.
        put_u8(out, 1 + (e - a + 1) + k), put_u8(out, a), put_u8(out, e), put_u8(out, air_start);
        for (int d = a; d <= e; d++) put_color(out, col[d]);
        for (int d = f; d <= b; d++) put_color(out, col[d]);
        air_start = b + 1;
        z = b + 1;
    }
}

}  // namespace

bool vxl_exposed(const VxlMap& m, int x, int y, int z) {
    if (!vxl_inside(x, y, z)) return false;
    const uint64_t ex = exposed_mask(solid_mask(m, x, y), solid_mask(m, x, y - 1),
                                     solid_mask(m, x, y + 1), solid_mask(m, x + 1, y),
                                     solid_mask(m, x - 1, y));
    return ex >> z & 1;
}

std::vector<uint8_t> vxl_write(const VxlMap& m) {
    // Masks are built once because each one serves its own column and up to four neighbours.
    std::vector<uint64_t> masks(static_cast<size_t>(VXL_SIZE) * VXL_SIZE);
    for (int y = 0; y < VXL_SIZE; y++)
        for (int x = 0; x < VXL_SIZE; x++) masks[y * VXL_SIZE + x] = solid_mask(m, x, y);
    auto mask = [&](int x, int y) -> uint64_t {
        if (x < 0 || y < 0 || x >= VXL_SIZE || y >= VXL_SIZE) return 0;
        return masks[y * VXL_SIZE + x];
    };
    std::vector<uint8_t> out;
    out.reserve(8u << 20);
    for (int y = 0; y < VXL_SIZE; y++)
        for (int x = 0; x < VXL_SIZE; x++) {
            const uint64_t s = mask(x, y);
            const uint64_t ex =
                exposed_mask(s, mask(x, y - 1), mask(x, y + 1), mask(x + 1, y), mask(x - 1, y));
            write_column(&out, &m.cells[vxl_index(x, y, 0)], s, ex);
        }
    return out;
}

bool vxl_read(const uint8_t* data, size_t size, uint32_t implicit_color, VxlMap* out) {
    vxl_map_init(out);
    size_t pos = 0;
    auto color_at = [&](size_t p) {
        return static_cast<uint32_t>(data[p + 2]) << 16 | data[p + 1] << 8 | data[p];
    };
    for (int y = 0; y < VXL_SIZE; y++)
        for (int x = 0; x < VXL_SIZE; x++) {
            uint32_t* col = &out->cells[vxl_index(x, y, 0)];
            // Solid is the starting state, so blocks that no span mentions keep the implicit
            // colour.
            for (int z = 0; z < VXL_DEPTH; z++) col[z] = implicit_color;
            int j = 0;
            while (true) {
                if (pos + 4 > size) return false;
                const int n = data[pos], s = data[pos + 1], e = data[pos + 2];
                const int top = e - s + 1;
                if (top < 0) return false;
                if (pos + 4 + 4ull * top > size) return false;
                for (int d = j; d < s; d++)
                    if (d >= 0 && d < VXL_DEPTH) col[d] = VXL_AIR;
                for (int i = 0; i < top; i++)
                    if (s + i < VXL_DEPTH) col[s + i] = color_at(pos + 4 + 4 * i);
                // The last span has no following header to measure against; its size comes from
                // its colour count.
                if (n == 0) {
                    pos += 4 + 4ull * top;
                    break;
                }
                const int k = n - 1 - top;
                if (k < 0) return false;
                const size_t next = pos + 4ull * n;
                if (next + 4 > size) return false;
                const int air = data[next + 3];
                for (int i = 0; i < k; i++) {
                    // The bottom run ends just above the air start in the next header: air 21 with
                    // k = 1 puts its colour at depth 20.
                    const int d = air - k + i;
                    if (d >= 0 && d < VXL_DEPTH) col[d] = color_at(pos + 4 + 4ull * (top + i));
                }
                j = air;
                pos = next;
            }
        }
    return pos == size;
}
