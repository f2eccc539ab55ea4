/*
 * Builds a repeatable demo landscape and a handful of small test maps by setting blocks in a
 * VxlMap. The demo works on a World, which pairs the block map with per-column arrays for ground
 * height, surface kind and reserved ground. Heights come first, then surface kinds, then roads
 * painted onto those kinds, and only then are the columns turned into blocks. Landforms, houses,
 * bridges and bases edit the blocks directly, and trees go last so that they can avoid what is
 * already there. Randomness comes from hashing coordinates with fixed seeds, so no pass depends on
 * a generator's state. The fixtures skip World and place blocks by depth, counted from the top.
 */
#include "terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int N = VXL_SIZE;
constexpr uint32_t kSeed = 0x6A3D51u;

// ---------------------------------------------------------------------------
// Deterministic noise

uint32_t hash3(int x, int y, uint32_t seed) {
    // The arithmetic is unsigned, so overflow wraps in a defined way and negative coordinates are
    // accepted. The result depends on the arguments alone, not on the order of calls.
    uint32_t h = seed ^ (static_cast<uint32_t>(x) * 0x27D4EB2Du) ^
                 (static_cast<uint32_t>(y) * 0x165667B1u);
    h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
    h = (h ^ (h >> 12)) * 0x297A2D39u;
    return h ^ (h >> 15);
}

// Dropping 8 bits leaves 24, which a float holds exactly, so the result stays in 0 up to but not
// including 1.
float rnd(int x, int y, uint32_t seed) { return static_cast<float>(hash3(x, y, seed) >> 8) / 16777216.0f; }

// Blends the random values of the four surrounding lattice points. The eased fractions have zero
// slope at the lattice lines, which hides the grid; at whole coordinates the result is exactly
// that point's value.
float value_noise(float x, float y, uint32_t seed) {
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    float fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float a = rnd(ix, iy, seed), b = rnd(ix + 1, iy, seed);
    const float c = rnd(ix, iy + 1, seed), d = rnd(ix + 1, iy + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Adds octaves of halving strength and roughly doubling frequency, each with its own seed.
// Dividing by the summed strengths, 1 + 0.5 + 0.25 = 1.75 for three octaves, keeps the result in
// the 0 to 1 range of a single one. At least one octave is needed, or the division is 0 by 0.
float fbm(float x, float y, int octaves, uint32_t seed) {
    float sum = 0, amp = 1, total = 0;
    for (int i = 0; i < octaves; i++) {
        sum += value_noise(x, y, seed + 101u * i) * amp;
        total += amp;
        amp *= 0.5f;
        // The factor is not exactly 2, so the lattices of successive octaves do not line up.
        x *= 2.03f;
        y *= 2.03f;
    }
    return sum / total;
}

// The two edges must differ, since their distance is the divisor. Values outside them clamp to 0
// or 1; smoothstep(80, 190, 135) is halfway and gives 0.5.
float smoothstep(float e0, float e1, float v) {
    float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// ---------------------------------------------------------------------------
// Colours

uint32_t rgb(int r, int g, int b) {
    // Clamping keeps an overshooting channel from spilling into its neighbour, so callers may add
    // offsets freely. The layout is 0xRRGGBB.
    return static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 |
           static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 | static_cast<uint32_t>(std::clamp(b, 0, 255));
}

// One offset goes to all three channels, so the block gets lighter or darker with little change of
// hue. With amount 6, h % 13 - 6 gives -6 to 6.
uint32_t jitter(uint32_t c, int amount, uint32_t h) {
    const int n = static_cast<int>(h % (2 * amount + 1)) - amount;
    return rgb(static_cast<int>(c >> 16 & 0xFF) + n, static_cast<int>(c >> 8 & 0xFF) + n,
               static_cast<int>(c & 0xFF) + n);
}

// Interpolates channel by channel: t = 0 gives a and t = 1 gives b.
uint32_t mix(uint32_t a, uint32_t b, float t) {
    auto ch = [&](int s) {
        return static_cast<int>(lerp(static_cast<float>(a >> s & 0xFF), static_cast<float>(b >> s & 0xFF), t));
    };
    return rgb(ch(16), ch(8), ch(0));
}

constexpr uint32_t kWater = 0x2A5A8C;
constexpr uint32_t kSand = 0xD6C48E;
constexpr uint32_t kGrassLow = 0x3C7A2C;
constexpr uint32_t kGrassMid = 0x55A03A;
constexpr uint32_t kGrassHigh = 0x86A24C;
constexpr uint32_t kDirt = 0x7A5A3A;
constexpr uint32_t kStone = 0x7C7C82;
constexpr uint32_t kSnow = 0xE6EAF0;
constexpr uint32_t kRoad = 0x9C8C6C;

// ---------------------------------------------------------------------------
// Block access in (x, y, height) with height 0 the bottom layer.

void put(VxlMap* m, int x, int y, int h, uint32_t c) { vxl_set(m, x, y, VXL_DEPTH - 1 - h, c); }
void clear(VxlMap* m, int x, int y, int h) {
    if (h >= 1) vxl_set(m, x, y, VXL_DEPTH - 1 - h, VXL_AIR);  // the water layer stays
}
bool solid_at(const VxlMap& m, int x, int y, int h) {
    return vxl_solid(m, x, y, VXL_DEPTH - 1 - h);
}

enum Surface : uint8_t { kSurfWater, kSurfSand, kSurfGrass, kSurfStone, kSurfRoad, kSurfSnow };

// The arrays are row-major, y * N + x, and the accessors do no bounds check. The passes must keep
// height and reserved in step with the blocks wherever a later pass relies on them.
struct World {
    VxlMap* m;
    // Because layers count from 0, h(x, y) is also the first free layer above the ground, and the
    // ground's top block is at h - 1. The arch, tunnel, bridges and trees leave this value alone.
    std::vector<int> height;        // solid layers per column, at least 1
    std::vector<uint8_t> surface;   // Surface
    std::vector<uint8_t> reserved;  // 1 where a building, base or bridge sits
    int& h(int x, int y) { return height[y * N + x]; }
    uint8_t& surf(int x, int y) { return surface[y * N + x]; }
};

// The two sines can move the centre line at most 46 blocks from x = 262, so it stays within 216 to
// 308. The half width varies between 5 and 10.
float river_x(float y) { return 262 + 34 * std::sin(y / 67.0f) + 12 * std::sin(y / 23.0f + 1.3f); }
float river_half_width(float y) { return 7.5f + 2.5f * std::sin(y / 41.0f); }

constexpr int kMesaTop = 34;
// The noise moves the edge by up to 2.5 blocks either way. Stem, cap and tree check all use this
// same function, so their ragged outlines agree.
float mesa_distance(int x, int y) {
    return std::hypot(x - 392.0f, y - 92.0f) + 5 * (value_noise(x / 7.0f, y / 7.0f, kSeed + 3) - 0.5f);
}

struct Base {
    int x, y;
};
constexpr Base kBases[2] = {{58, 256}, {454, 256}};
// Used both for the plateau in build_heights and for the yard in base(), so the compound meets the
// land around it without a step.
constexpr int kBaseLevel = 14;

// ---------------------------------------------------------------------------
// Height field

void build_heights(World* w) {
    // Each column's height is a float that the features adjust in turn, later ones blending over
    // earlier ones. The order matters: the base plateaus come after valley, lake and ridge so that
    // they end up flat.
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            const float n = fbm(fx / 150, fy / 150, 5, kSeed);
            const float detail = fbm(fx / 24, fy / 24, 3, kSeed + 7);
            // Folding the noise around 0.5 gives 1 where it crosses that value and less on both
            // sides, which makes crest lines. Cubing it below narrows the crests.
            const float ridge = 1 - std::fabs(2 * fbm(fx / 95, fy / 95, 4, kSeed + 13) - 1);
            // mountains towards the north and south edges, gentler in the middle
            const float band = smoothstep(80, 190, std::fabs(fy - 256));
            float h = 4 + 30 * smoothstep(0.28f, 0.78f, n) + 3 * detail +
                      20 * ridge * ridge * ridge * band;

            // river valley
            const float dr = std::fabs(fx - river_x(fy));
            const float hw = river_half_width(fy);
            // Up to 2 blocks beyond the water's edge the land is held at 2.5, and it is back to
            // its own height 60 blocks out.
            h = lerp(2.5f, h, smoothstep(hw + 2, hw + 60, dr));
            // Caps the bank so that it climbs gently: 3 blocks from the water the limit is 2 + 3 *
            // 0.4 = 3.2.
            if (dr < hw + 4) h = std::min(h, 2.0f + (dr - hw) * 0.4f);

            // lake in the north-west
            const float dl = std::hypot(fx - 150, fy - 112) + 8 * (detail - 0.5f);
            h = lerp(2.0f, h, smoothstep(34, 62, dl));

            // the ridge the tunnel goes through, south of the middle
            const float ty = (fy - 394) / 16, tx = (fx - 352) / 60;
            // Adds 24 layers at (352, 394). Across the ridge the rise falls off as a bell curve,
            // to 24 / e or about 9 at 16 rows away; the fourth power along x keeps the crest level
            // for longer before it drops.
            h += 24 * std::exp(-(ty * ty + tx * tx * tx * tx));

            // team bases: a flat plateau each, blended into the land around
            for (const Base& b : kBases) {
                const float d = std::hypot(fx - b.x, fy - b.y);
                // Within 36 blocks of the centre the blend is 0 and the height is exactly
                // kBaseLevel; from 64 blocks outwards the land is unchanged.
                h = lerp(static_cast<float>(kBaseLevel), h, smoothstep(36, 64, d));
            }

            int hi = static_cast<int>(std::floor(h));
            // A height of exactly 1 is what classify() recognises as water, so river and lake are
            // forced to it whatever the blends produced.
            if (dr < hw || dl < 34) hi = 1;
            // The lower limit gives every column its bottom block; the upper one leaves free
            // layers above the highest peaks.
            w->h(x, y) = std::clamp(hi, 1, 50);
        }

    // table rock in the north-east: a steep stem; its overhanging cap is
    // added after the columns are filled
    for (int y = 40; y < 150; y++)
        for (int x = 340; x < 450; x++) {
            const float d = mesa_distance(x, y);
            if (d < 20) w->h(x, y) = kMesaTop;
            else if (d < 24) w->h(x, y) = std::max(w->h(x, y), kMesaTop - static_cast<int>((d - 20) * 6));
        }
}

// Needs the final heights, and must run before road(), which overwrites some of the kinds chosen
// here.
void classify(World* w) {
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            const int h = w->h(x, y);
            int slope = 0, lowest = h;
            for (int k = 0; k < 4; k++) {
                // The comparisons act as 0 or 1, so k picks the +x, -x, +y and -y neighbour in
                // turn. At the map's border the clamp returns the column itself, which adds no
                // slope.
                const int nx = std::clamp(x + (k == 0) - (k == 1), 0, N - 1);
                const int ny = std::clamp(y + (k == 2) - (k == 3), 0, N - 1);
                slope = std::max(slope, std::abs(w->h(nx, ny) - h));
                lowest = std::min(lowest, w->h(nx, ny));
            }
            bool near_water = false;
            for (int dy = -3; dy <= 3 && !near_water; dy++)
                for (int dx = -3; dx <= 3; dx++) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < N && ny < N && w->h(nx, ny) == 1) {
                        near_water = true;
                        break;
                    }
                }
            Surface s = kSurfGrass;
            // The first match wins. Sand is tested before slope so that steep banks stay beaches,
            // and snow before stone so that peaks from 44 up are white even where they are steep.
            if (h == 1) s = kSurfWater;
            else if (h <= 4 && near_water) s = kSurfSand;
            else if (h >= 44) s = kSurfSnow;
            else if (slope >= 3 || h >= 40) s = kSurfStone;
            w->surf(x, y) = s;
        }
}

uint32_t surface_colour(World* w, int x, int y) {
    const int h = w->h(x, y);
    const uint32_t hv = hash3(x, y, kSeed + 99);
    // Two scales of variation work together here: patch changes slowly over several blocks, while
    // hv differs from block to block.
    const float patch = fbm(x / 9.0f, y / 9.0f, 2, kSeed + 21);
    switch (w->surf(x, y)) {
        case kSurfWater: return jitter(mix(kWater, 0x3A6E9C, patch), 3, hv);
        case kSurfSand: return jitter(kSand, 6, hv);
        case kSurfStone: return jitter(mix(kStone, 0x6C6A66, patch), 7, hv);
        case kSurfSnow: return jitter(kSnow, 4, hv);
        case kSurfRoad: return jitter(kRoad, 6, hv);
        default: {
            // Grass goes from low through mid to high colour as the ground rises: height 3 gives t
            // = 0, height 20 gives 0.5 and exactly the mid colour, and 37 or more gives 1.
            const float t = std::clamp((h - 3) / 34.0f, 0.0f, 1.0f);
            const uint32_t base = t < 0.5f ? mix(kGrassLow, kGrassMid, t * 2) : mix(kGrassMid, kGrassHigh, t * 2 - 1);
            return jitter(mix(base, 0x487A30, patch * 0.35f), 6, hv);
        }
    }
}

// Colour of a block below the surface: soil first, then rock in bands.
uint32_t under_colour(World* w, int x, int y, int h, int depth_below) {
    // Multiplying x by 64 leaves room for the height, so the layers of one column do not share a
    // hash input with those of the next.
    const uint32_t hv = hash3(x * 64 + h, y, kSeed + 5);
    const Surface s = static_cast<Surface>(w->surf(x, y));
    if (s == kSurfSand && depth_below <= 2) return jitter(0xC8B47E, 6, hv);
    if (s == kSurfGrass && depth_below <= 2) return jitter(kDirt, 6, hv);
    // Bands repeat every 6 layers, 2 per shade. The noise lifts them by 0 to 3 layers so that they
    // undulate: layer 10 with noise 0.5 gives (10 + 2) % 6 = 0, the first shade.
    const int band = (h + static_cast<int>(4 * value_noise(x / 17.0f, y / 17.0f, kSeed + 31))) % 6;
    const uint32_t rock = band < 2 ? 0x8A8682 : band < 4 ? 0x76767C : 0x6A6660;
    return jitter(rock, 6, hv);
}

// Turns the height and surface arrays into blocks, so changes to the surface kinds made after this
// no longer show. A column of height 1 gets its surface block alone.
void fill_columns(World* w) {
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            const int h = w->h(x, y);
            const uint32_t top = surface_colour(w, x, y);
            for (int k = 0; k < h; k++) {
                const int below = h - 1 - k;
                put(w->m, x, y, k, below == 0 ? top : under_colour(w, x, y, k, below));
            }
        }
}

// ---------------------------------------------------------------------------
// Landforms added on top of the filled terrain

// The table rock's cap: four layers of rock reaching well beyond the stem,
// grass on top, with air under the rim all around.
void mesa_cap(World* w) {
    for (int y = 40; y < 150; y++)
        for (int x = 340; x < 450; x++) {
            const float d = mesa_distance(x, y);
            if (d >= 29) continue;
            // The cap fills layers 30 to 33, and the outermost ring, beyond distance 26, only 31
            // to 33, so the rim is undercut.
            const int bottom = kMesaTop - 4 + (d > 26 ? 1 : 0);
            for (int k = bottom; k < kMesaTop; k++) {
                const bool top = k == kMesaTop - 1;
                const uint32_t c = top ? jitter(kGrassHigh, 6, hash3(x, y, 3))
                                       : jitter(k % 2 ? 0x8A7A68 : 0x7E705E, 6, hash3(x, y, k));
                put(w->m, x, y, k, c);
            }
            // Under the overhang this height now marks the top of the cap rather than a count of
            // solid layers, since there is air below it.
            w->h(x, y) = kMesaTop;
        }
}

// Rock arch over the road west of the river: a curved band of stone from one
// foot to the other, thickest at the feet.
void rock_arch(World* w) {
    // Stamps 301 overlapping balls along a curve about 43 blocks long on the ground, close enough
    // to leave no gaps. The feet start from the ground heights, and the sine raises the middle by
    // 15.
    const float x0 = 166, y0 = 232, x1 = 174, y1 = 274;
    const float foot0 = static_cast<float>(w->h(static_cast<int>(x0), static_cast<int>(y0)));
    const float foot1 = static_cast<float>(w->h(static_cast<int>(x1), static_cast<int>(y1)));
    for (int i = 0; i <= 300; i++) {
        const float t = i / 300.0f;
        const float cx = lerp(x0, x1, t), cy = lerp(y0, y1, t);
        const float ch = lerp(foot0, foot1, t) + 15 * std::sin(3.1415927f * t);
        // The radius is 2.4 in the middle and 4.6 at both feet.
        const float r = 2.4f + 2.2f * std::pow(std::fabs(t - 0.5f) * 2, 2.0f);
        const int ri = static_cast<int>(r) + 1;
        for (int dy = -ri; dy <= ri; dy++)
            for (int dx = -ri; dx <= ri; dx++)
                for (int dz = -ri; dz <= ri; dz++) {
                    if (dx * dx + dy * dy + dz * dz > r * r) continue;
                    const int x = static_cast<int>(cx) + dx, y = static_cast<int>(cy) + dy;
                    const int h = static_cast<int>(ch) + dz;
                    // Keeps the bottom layer untouched and the arch below the map's top.
                    if (h < 1 || h > 60) continue;
                    put(w->m, x, y, h, jitter(h % 3 ? 0x8C8070 : 0x7C7262, 6, hash3(x, y, h)));
                }
    }
}

// Tunnel north to south through the southern ridge, 5 wide and 5 high, its
// floor running straight from the ground at one end to the ground at the
// other; stone floor where it is covered.
void tunnel(World* w) {
    const int x = 352, ya = 358, yb = 430;
    const int fa = w->h(x, ya), fb = w->h(x, yb);
    for (int y = ya; y <= yb; y++) {
        // Multiplying before dividing keeps the integer slope gradual: from 10 to 14 over 72 rows,
        // the middle row gets 10 + 4 * 36 / 72 = 12.
        const int floor = fa + (fb - fa) * (y - ya) / (yb - ya);
        for (int dx = -2; dx <= 2; dx++) {
            // The opening takes layers floor to floor + 4, so a covered column keeps at least two
            // layers of ground as a roof. This is decided per column, so one row can be part
            // tunnel and part cut.
            const bool covered = w->h(x + dx, y) > floor + 6;
            for (int k = floor; k <= floor + 4; k++) {
                const bool corner = std::abs(dx) == 2 && k == floor + 4;
                // The upper corners stay solid under cover, which gives the tunnel a slightly
                // arched ceiling.
                if (!corner || !covered) clear(w->m, x + dx, y, k);
            }
            for (int k = floor + 5; k < 64; k++)  // open cut where the ridge is thin
                if (!covered) clear(w->m, x + dx, y, k);
            // Set even where ground exists, so that the floor is unbroken and takes its own
            // colour.
            put(w->m, x + dx, y, floor - 1,
                jitter(covered ? 0x5E5A56 : kRoad, 5, hash3(x + dx, y, 1)));
        }
    }
}

// ---------------------------------------------------------------------------
// Built things

void level(World* w, int x0, int y0, int x1, int y1, int h, uint32_t fill) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            for (int k = 1; k < 62; k++)
                if (k < h) {
                    if (!solid_at(*w->m, x, y, k)) put(w->m, x, y, k, jitter(fill, 4, hash3(x, y, k)));
                } else {
                    clear(w->m, x, y, k);
                }
            w->h(x, y) = h;
            w->reserved[y * N + x] = 1;
        }
}

struct House {
    // x and y are the corner with the lowest coordinates, w the size along x and d along y. The
    // levelled plot and the roof reach one block further on every side.
    int x, y, w, d, floors;
    uint32_t wall, roof;
    int door;  // side with the door: 0 -y, 1 +y, 2 -x, 3 +x
};

const House kHouses[] = {
    {176, 300, 11, 9, 1, 0xE4DCC8, 0xA04A36, 3},  // west bank village
    {190, 322, 9, 9, 2, 0xB8664A, 0x5A4A42, 3},
    {168, 336, 12, 8, 1, 0xD8C89A, 0x7A3A30, 1},
    {204, 278, 8, 8, 1, 0x9AA4AE, 0x46505C, 0},
    {322, 196, 12, 10, 2, 0xE8E4DA, 0x3C5A7A, 2},  // east bank
    {342, 220, 9, 8, 1, 0xC88A5A, 0x6A3424, 2},
    {316, 168, 10, 8, 1, 0xB4B8A4, 0x8A4432, 1},
    {110, 372, 10, 8, 1, 0xCFBFA0, 0x5C3A2A, 1},   // farm in the south-west
    {428, 350, 10, 9, 1, 0xD4CCB4, 0x4E6A3A, 2},   // east, by the road south
    {404, 468, 9, 8, 2, 0xA8A098, 0x7A3A2C, 0},    // south-east, beyond the ridge
};

// Averages the ground under the footprint, and must do so before level() overwrites those heights.
// level() also empties the space above, so only slabs, walls and roof need placing.
void house(World* w, const House& hs) {
    const int x0 = hs.x, y0 = hs.y, x1 = hs.x + hs.w - 1, y1 = hs.y + hs.d - 1;
    int base = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) base += w->h(x, y);
    base = std::max(3, base / (hs.w * hs.d));
    level(w, x0 - 1, y0 - 1, x1 + 1, y1 + 1, base, 0x8A8680);
    // A storey is one slab layer and three wall layers. With base 10 and two floors the slabs are
    // at 10 and 14, and the roof starts at 18.
    const int top = base + 4 * hs.floors;
    const uint32_t frame = mix(hs.wall, 0x3A2A1A, 0.55f);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            const bool edge = x == x0 || x == x1 || y == y0 || y == y1;
            const bool corner = (x == x0 || x == x1) && (y == y0 || y == y1);
            for (int k = base; k < top; k++) {
                const int in_floor = (k - base) % 4;
                if (in_floor == 0) {  // floor slab
                    put(w->m, x, y, k, edge ? frame : jitter(0x8A6A44, 4, hash3(x, y, k)));
                    continue;
                }
                if (!edge) continue;
                const int along = (x == x0 || x == x1) ? y - y0 : x - x0;
                const int len = (x == x0 || x == x1) ? hs.d : hs.w;
                // Windows sit in the middle wall layer at every third block: a wall of 9 gets them
                // at 1, 4 and 7, one of 8 at 1 and 4, because 7 is its corner.
                const bool window = !corner && in_floor == 2 && along % 3 == 1 && along < len - 1;
                if (window) {
                    put(w->m, x, y, k, 0x9CC4D8);  // glass
                    continue;
                }
                put(w->m, x, y, k, corner ? frame : jitter(hs.wall, 4, hash3(x, y, k)));
            }
        }
    // door, 2 wide and 3 high, in the middle of its side
    const int mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    for (int k = base + 1; k <= base + 3; k++)
        for (int i = 0; i < 2; i++) {
            int dx = 0, dy = 0;
            switch (hs.door) {
                case 0: dx = mx + i, dy = y0; break;
                case 1: dx = mx + i, dy = y1; break;
                case 2: dx = x0, dy = my + i; break;
                default: dx = x1, dy = my + i; break;
            }
            clear(w->m, dx, dy, k);
        }
    // pitched roof along the longer side, gables in the wall colour
    const bool along_x = hs.w >= hs.d;
    const int span = along_x ? hs.d : hs.w;
    for (int step = 0; step <= span / 2; step++) {
        const int k = top + step;
        for (int y = y0 - 1; y <= y1 + 1; y++)
            for (int x = x0 - 1; x <= x1 + 1; x++) {
                const int across = along_x ? y - (y0 - 1) : x - (x0 - 1);
                const int along = along_x ? x : y;
                const int a0 = along_x ? x0 - 1 : y0 - 1, a1 = along_x ? x1 + 1 : y1 + 1;
                const int last = span + 1;
                if (across < step || across > last - step) continue;
                // The last step is filled across to form the ridge. With a span of 9 that is step
                // 4, covering positions 4 to 6.
                const bool slope = across == step || across == last - step || step == span / 2;
                // The outermost rows carry only the sloping edge, as an overhang; the gable one
                // block further in is filled between the slopes.
                if (along == a0 || along == a1) {
                    if (slope) put(w->m, x, y, k, jitter(hs.roof, 5, hash3(x, y, k)));
                    continue;
                }
                if (along == a0 + 1 || along == a1 - 1) {  // gable wall
                    put(w->m, x, y, k, slope ? jitter(hs.roof, 5, hash3(x, y, k)) : hs.wall);
                    continue;
                }
                if (slope) put(w->m, x, y, k, jitter(hs.roof, 5, hash3(x, y, k)));
            }
    }
}

// A walled compound with a tower and a gate facing the middle of the map.
void base(World* w, const Base& b, uint32_t wall, uint32_t trim, int gate_dir) {
    const int r = 18;
    level(w, b.x - r - 2, b.y - r - 2, b.x + r + 2, b.y + r + 2, kBaseLevel, 0x7A766E);
    const int g = kBaseLevel;
    for (int y = b.y - r - 2; y <= b.y + r + 2; y++)
        for (int x = b.x - r - 2; x <= b.x + r + 2; x++)
            put(w->m, x, y, g - 1, jitter(0x8E8A80, 4, hash3(x, y, 7)));  // paved yard
    for (int y = b.y - r; y <= b.y + r; y++)
        for (int x = b.x - r; x <= b.x + r; x++) {
            // The wall is two blocks thick, the outer ring and the one inside it, and six layers
            // high with trim on top.
            const bool wall_cell = x == b.x - r || x == b.x + r || y == b.y - r || y == b.y + r ||
                                   x == b.x - r + 1 || x == b.x + r - 1 || y == b.y - r + 1 ||
                                   y == b.y + r - 1;
            if (!wall_cell) continue;
            const bool outer = x == b.x - r || x == b.x + r || y == b.y - r || y == b.y + r;
            for (int k = g; k < g + 6; k++) put(w->m, x, y, k, k == g + 5 ? trim : jitter(wall, 4, hash3(x, y, k)));
            if (outer && ((x + y) & 1)) put(w->m, x, y, g + 6, trim);  // battlements
        }
    // gate in the wall facing the map's middle
    for (int i = -2; i <= 2; i++)
        for (int k = g; k < g + 4; k++)
            for (int t = 0; t < 2; t++) {
                const int x = gate_dir > 0 ? b.x + r - t : b.x - r + t;
                clear(w->m, x, b.y + i, k);
            }
    // corner towers
    for (int cy = -1; cy <= 1; cy += 2)
        for (int cx = -1; cx <= 1; cx += 2)
            for (int y = b.y + cy * r - 2; y <= b.y + cy * r + 2; y++)
                for (int x = b.x + cx * r - 2; x <= b.x + cx * r + 2; x++)
                    for (int k = g; k < g + 10; k++) {
                        // Each tower is 5 x 5 around a wall corner and reaches the edge of the
                        // levelled ground. Its inside is cleared because the compound wall already
                        // runs through it; layer g + 8 is a full platform with battlements above.
                        const bool shell = std::abs(x - (b.x + cx * r)) == 2 || std::abs(y - (b.y + cy * r)) == 2;
                        if (k == g + 9) {
                            if (shell && ((x + y) & 1)) put(w->m, x, y, k, trim);
                        } else if (shell || k == g + 8) {
                            put(w->m, x, y, k, k >= g + 7 ? trim : jitter(wall, 4, hash3(x, y, k)));
                        } else {
                            clear(w->m, x, y, k);
                        }
                    }
    // central keep with a door towards the gate
    for (int y = b.y - 5; y <= b.y + 5; y++)
        for (int x = b.x - 5; x <= b.x + 5; x++)
            for (int k = g; k < g + 12; k++) {
                const bool shell = std::abs(x - b.x) == 5 || std::abs(y - b.y) == 5;
                const bool slab = k == g + 5 || k == g + 11;
                // The rooms between the slabs are not cleared here: they are empty because level()
                // removed everything above the yard.
                if (shell || slab) put(w->m, x, y, k, (k >= g + 10) ? trim : jitter(wall, 4, hash3(x, y, k)));
            }
    for (int k = g; k < g + 3; k++)
        for (int i = -1; i <= 0; i++) clear(w->m, b.x + gate_dir * 5, b.y + i, k);
    // a stair hole in the first floor slab and steps up to it
    for (int i = 0; i < 5; i++) {
        put(w->m, b.x - 3 + i, b.y + 3, g + i, trim);
        clear(w->m, b.x - 3 + i, b.y + 3, g + 5);
    }
    for (int y = b.y - r - 2; y <= b.y + r + 2; y++)
        for (int x = b.x - r - 2; x <= b.x + r + 2; x++) w->reserved[y * N + x] = 1;
}

// Wooden or stone bridge across the river, deck at the banks' height + 1.
void bridge(World* w, int y_mid, bool stone) {
    const float rx = river_x(static_cast<float>(y_mid));
    // Six blocks more than the river's half width, so both ends rest on the banks.
    const int hw = static_cast<int>(river_half_width(static_cast<float>(y_mid))) + 6;
    const int x0 = static_cast<int>(rx) - hw, x1 = static_cast<int>(rx) + hw;
    // deck is the first free layer above the planks. With banks of 4 and 5 layers it is 6, and the
    // planks lie in layer 5, directly on the higher bank.
    const int deck = std::max(w->h(x0, y_mid), w->h(x1, y_mid)) + 1;
    const uint32_t plank = stone ? 0x9A948A : 0x8A6238;
    const uint32_t rail = stone ? 0x7C766E : 0x5A3E24;
    for (int x = x0; x <= x1; x++) {
        for (int y = y_mid - 2; y <= y_mid + 2; y++) {
            // Six layers of headroom are cleared first, because the rails are placed in the lowest
            // of them afterwards.
            for (int k = deck; k < deck + 6; k++) clear(w->m, x, y, k);
            put(w->m, x, y, deck - 1, jitter(plank, 5, hash3(x, y, 11)));
            w->reserved[y * N + x] = 1;
        }
        put(w->m, x, y_mid - 2, deck, rail);
        put(w->m, x, y_mid + 2, deck, rail);
        if ((x - x0) % 5 == 0)  // piers down to the water
            for (int y = y_mid - 2; y <= y_mid + 2; y += 4)
                for (int k = 1; k < deck - 1; k++) put(w->m, x, y, k, rail);
    }
    // posts of the railing
    for (int x = x0; x <= x1; x += 4) {
        put(w->m, x, y_mid - 2, deck + 1, rail);
        put(w->m, x, y_mid + 2, deck + 1, rail);
    }
}

// Gravel road along a polyline, following the ground.
void road(World* w, const int (*pts)[2], int n) {
    for (int i = 0; i + 1 < n; i++) {
        const float ax = static_cast<float>(pts[i][0]), ay = static_cast<float>(pts[i][1]);
        const float bx = static_cast<float>(pts[i + 1][0]), by = static_cast<float>(pts[i + 1][1]);
        // Two samples per block of length keep the 5 x 5 brush strokes overlapping. Neighbouring
        // points must be at least one block apart, since steps is a divisor.
        const int steps = static_cast<int>(std::hypot(bx - ax, by - ay)) * 2;
        for (int s = 0; s <= steps; s++) {
            const float t = static_cast<float>(s) / steps;
            const int cx = static_cast<int>(lerp(ax, bx, t)), cy = static_cast<int>(lerp(ay, by, t));
            for (int dy = -2; dy <= 2; dy++)
                for (int dx = -2; dx <= 2; dx++) {
                    const int x = cx + dx, y = cy + dy;
                    if (x < 0 || y < 0 || x >= N || y >= N || w->reserved[y * N + x]) continue;
                    // Water is left as it is, so a road stops at the river and the bridge carries
                    // on from there.
                    if (w->surf(x, y) == kSurfWater) continue;
                    w->surf(x, y) = kSurfRoad;
                }
        }
    }
}

void trees(World* w) {
    int planted = 0;
    // Divides the map into 8 x 8 cells with at most one tree in each. Cells are visited row by row
    // from y = 0, so once 260 trees stand, the rows further on get none.
    for (int cell = 0; cell < 64 * 64 && planted < 260; cell++) {
        const int gx = cell % 64, gy = cell / 64;
        const uint32_t hv = hash3(gx, gy, kSeed + 77);
        if (hv % 100 >= 30) continue;
        // Offsets of 1 to 6 within the cell keep trees in neighbouring cells at least 3 blocks
        // apart along that axis.
        const int x = gx * 8 + 1 + static_cast<int>(hv >> 8) % 6;
        const int y = gy * 8 + 1 + static_cast<int>(hv >> 16) % 6;
        // The margin keeps the 7 x 7 search below, and the crown, inside the map.
        if (x < 4 || y < 4 || x >= N - 4 || y >= N - 4) continue;
        bool ok = true;
        for (int dy = -3; dy <= 3 && ok; dy++)
            for (int dx = -3; dx <= 3; dx++)
                if (w->reserved[(y + dy) * N + x + dx] || w->surf(x + dx, y + dy) != kSurfGrass) {
                    ok = false;
                    break;
                }
        const int h = w->h(x, y);
        // The block test catches things that the height array does not record, such as the rock
        // arch. The distance of 32 is the cap's 29 plus 3 for the crown.
        if (!ok || h < 5 || h > 36 || solid_at(*w->m, x, y, h) || mesa_distance(x, y) < 32) continue;
        const int trunk = 4 + static_cast<int>(hv >> 24) % 3;
        for (int k = h; k < h + trunk; k++) put(w->m, x, y, k, jitter(0x5C4028, 4, hash3(x, y, k)));
        const uint32_t leaf = (hv >> 4) & 1 ? 0x2E6A26 : 0x3C7E2E;
        const int top = h + trunk;
        for (int dz = -2; dz <= 3; dz++)
            for (int dy = -3; dy <= 3; dy++)
                for (int dx = -3; dx <= 3; dx++) {
                    // The crown is widest at the top of the trunk, 3 blocks out, and reaches 2
                    // blocks one layer higher. At dz = 2 nothing fits, as 4 * 1.4 = 5.6 exceeds
                    // 2.0 squared.
                    const float r = dz < 0 ? 2.6f : 3.2f - dz * 0.6f;
                    if (dx * dx + dy * dy + dz * dz * 1.4f > r * r) continue;
                    // Leaves fill only air, so they do not replace the trunk, a neighbouring tree
                    // or the ground.
                    if (solid_at(*w->m, x + dx, y + dy, top + dz)) continue;
                    put(w->m, x + dx, y + dy, top + dz, jitter(leaf, 8, hash3(x + dx, y + dy, top + dz)));
                }
        planted++;
    }
}

}  // namespace

void terrain_demo(VxlMap* m) {
    vxl_map_init(m);
    World w;
    w.m = m;
    w.height.assign(N * N, 1);
    w.surface.assign(N * N, kSurfGrass);
    w.reserved.assign(N * N, 0);
    build_heights(&w);
    classify(&w);
    const int road_pts[][2] = {{76, 256}, {140, 244}, {200, 262}, {236, 256}, {300, 256},
                               {340, 246}, {400, 258}, {436, 256}};
    // The last argument must match the number of points in the array.
    road(&w, road_pts, 8);
    const int village_pts[][2] = {{200, 262}, {196, 300}, {186, 330}};
    road(&w, village_pts, 3);
    // From here on the blocks exist, and the calls below edit them directly.
    fill_columns(&w);
    mesa_cap(&w);
    rock_arch(&w);
    tunnel(&w);
    for (const House& h : kHouses) house(&w, h);
    bridge(&w, 256, true);
    bridge(&w, 150, false);
    bridge(&w, 372, false);
    base(&w, kBases[0], 0x6E7C8C, 0x2C4C8C, +1);
    base(&w, kBases[1], 0xB49A6C, 0x3C6A34, -1);
    // Last, because it relies on the reserved marks of houses, bridges and bases and on the blocks
    // already placed.
    trees(&w);
}

// ---------------------------------------------------------------------------
// Fixtures. Each is a whole 512 x 512 map; unless said otherwise every column
// holds only its bottom block (depth 63) in kFloor.

namespace {

constexpr uint32_t kFloor = 0x808080;

// Depth 63 is the bottom, so a fixture block at depth 62 stands directly on this floor.
void floor_only(VxlMap* m) {
    vxl_map_init(m);
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) vxl_set(m, x, y, 63, kFloor);
}

// flat: every column solid from depth 32 down, grass-green top (0x3C8C3C) and
// brown (0x8C6C4C) below.
void fixture_flat(VxlMap* m) {
    vxl_map_init(m);
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++)
            for (int z = 32; z < 64; z++) vxl_set(m, x, y, z, z == 32 ? 0x3C8C3C : 0x8C6C4C);
}

// column: single-column cases on the floor.
//   (100, 100): red 0xC04040 at depths 50..62, air 41..49, one blue 0x4040C0
//               block floating at depth 40;
//   (200, 100): green 0x40C040 cube, x 199..201, y 99..101, depths 30..32,
//               floating (its middle block is hidden, so the file leaves it out);
//   (300, 100): yellow 0xC0C040 from the top (depth 0) to depth 62;
//   (400, 100): magenta 0xC040C0 single blocks floating at depths 10, 20, 30.
void fixture_column(VxlMap* m) {
    floor_only(m);
    for (int z = 50; z <= 62; z++) vxl_set(m, 100, 100, z, 0xC04040);
    vxl_set(m, 100, 100, 40, 0x4040C0);
    for (int y = 99; y <= 101; y++)
        for (int x = 199; x <= 201; x++)
            for (int z = 30; z <= 32; z++) vxl_set(m, x, y, z, 0x40C040);
    for (int z = 0; z <= 62; z++) vxl_set(m, 300, 100, z, 0xC0C040);
    for (int z = 10; z <= 30; z += 10) vxl_set(m, 400, 100, z, 0xC040C0);
}

// pillar: at (256, 256) a 1 x 1 pillar (0xA08060) from depth 62 up to depth 53
// (map heights 1..10) carrying a 3 x 3 x 3 cube (0x6080A0) at x 255..257,
// y 255..257, depths 50..52 (heights 11..13).
void fixture_pillar(VxlMap* m) {
    floor_only(m);
    // The pillar's top block at depth 53 touches the cube's lowest layer at 52, so the two form
    // one connected piece.
    for (int z = 53; z <= 62; z++) vxl_set(m, 256, 256, z, 0xA08060);
    for (int y = 255; y <= 257; y++)
        for (int x = 255; x <= 257; x++)
            for (int z = 50; z <= 52; z++) vxl_set(m, x, y, z, 0x6080A0);
}

// slab: an 8 x 8 x 2 slab (0xB0B0B0) floating at x 252..259, y 252..259,
// depths 42..43 (heights 20..21), touching nothing.
void fixture_slab(VxlMap* m) {
    floor_only(m);
    for (int y = 252; y <= 259; y++)
        for (int x = 252; x <= 259; x++)
            for (int z = 42; z <= 43; z++) vxl_set(m, x, y, z, 0xB0B0B0);
}

// ledge: a pillar (0xA08060) at (240, 256) from depth 62 up to depth 47
// (heights 1..16) and a 5 x 5 x 5 cube (0xC04040) at x 242..246, y 254..258,
// depths 47..51 (heights 12..16), held up only by one block (0xA08060) at
// (241, 256, depth 47) between them. Removing that block drops the cube.
void fixture_ledge(VxlMap* m) {
    floor_only(m);
    for (int z = 47; z <= 62; z++) vxl_set(m, 240, 256, z, 0xA08060);
    // Shares one face with the pillar at x = 240 and another with the cube at x = 242; the two
    // have no other contact.
    vxl_set(m, 241, 256, 47, 0xA08060);
    for (int y = 254; y <= 258; y++)
        for (int x = 242; x <= 246; x++)
            for (int z = 47; z <= 51; z++) vxl_set(m, x, y, z, 0xC04040);
}

}  // namespace

// The name becomes the output file's name, so it has to be unique. A new builder needs only an
// entry here, as the count follows from the array.
const MapFixture kMapFixtures[] = {
    {"flat", fixture_flat},
    {"column", fixture_column},
    {"pillar", fixture_pillar},
    {"slab", fixture_slab},
    {"ledge", fixture_ledge},
};
const int kMapFixtureCount = static_cast<int>(sizeof kMapFixtures / sizeof kMapFixtures[0]);
