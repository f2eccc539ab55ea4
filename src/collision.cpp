// collision.cpp -- axis-aligned box tests for the camera, the players and the models
#include "collision.h"

#include <cmath>

#include "map.h"

// Resizes and moves axis-aligned boxes and tests them against other boxes, rays and the solid
// blocks of the map. The setters work in place: centring reads the size from the box's present
// corners, so a box needs its size before it is centred. The tests change nothing, and the terrain
// test reads the current map.
void aabb_set_size(AABB* box, float x, float y, float z) {
    box->max_x = box->min_x + x;
    box->max_y = box->min_y + y;
    box->max_z = box->min_z + z;
}

void aabb_set_center(AABB* box, float x, float y, float z) {
    float sx = box->max_x - box->min_x;
    float sy = box->max_y - box->min_y;
    float sz = box->max_z - box->min_z;
    box->min_x = x - sx / 2.0f;
    box->min_y = y - sy / 2.0f;
    box->min_z = z - sz / 2.0f;
    aabb_set_size(box, sx, sy, sz);
}

bool aabb_intersection(const AABB* a, const AABB* b) {
    return a->max_x >= b->min_x && a->min_x <= b->max_x
        && a->max_y >= b->min_y && a->min_y <= b->max_y
        && a->max_z >= b->min_z && a->min_z <= b->max_z;
}

// Intersects the ray's parameter ranges inside the three slabs. For a box from 0 to 1, origin (-1,
// 0.5, 0.5) and direction (1, 0, 0), x gives entry 1 and exit 2, a hit. From x = 3 the exit is -2,
// behind the origin, so it misses.
bool aabb_intersection_ray(const AABB* box, const Ray* ray) {
    const float lo[3] = {box->min_x, box->min_y, box->min_z};
    const float hi[3] = {box->max_x, box->max_y, box->max_z};
    float entry = -INFINITY;
    float exit = INFINITY;
    for(int i = 0; i < 3; i++) {
        float o = ray->origin[i];
        float d = ray->direction[i];
        // A ray parallel to a slab never crosses its planes; dividing would
        // give 0 / 0 for an origin on a plane.
        if(d == 0.0f) {
            if(o < lo[i] || o > hi[i])
                return false;
            continue;
        }
        float t1 = (lo[i] - o) / d;
        float t2 = (hi[i] - o) / d;
        entry = std::fmax(entry, std::fmin(t1, t2));
        exit = std::fmin(exit, std::fmax(t1, t2));
    }
    return exit > entry && exit > 0.0f;
}

// Clamped in float first: a box far outside the map must not overflow the
// conversion to int.
static int clamp_index(float v, int size) {
    // Written as a negation so that NaN also gives 0.
    if(!(v > 0.0f))
        return 0;
    if(v > (float)size)
        return size;
    return (int)v;
}

// The search range is one block wider on each side, because a block that only touches the box
// counts: a box starting at x = 2.0 touches block 1, which ends there.
bool aabb_intersection_terrain(const AABB* box, int lowest_y) {
    int x0 = clamp_index(std::floor(box->min_x) - 1.0f, map_size_x);
    int x1 = clamp_index(std::ceil(box->max_x) + 1.0f, map_size_x);
    int y0 = clamp_index(std::floor(box->min_y) - 1.0f, map_size_y);
    if(y0 < lowest_y)
        y0 = lowest_y < map_size_y ? lowest_y : map_size_y;
    int y1 = clamp_index(std::ceil(box->max_y) + 1.0f, map_size_y);
    int z0 = clamp_index(std::floor(box->min_z) - 1.0f, map_size_z);
    int z1 = clamp_index(std::ceil(box->max_z) + 1.0f, map_size_z);

    for(int x = x0; x < x1; x++) {
        for(int z = z0; z < z1; z++) {
            for(int y = y0; y < y1; y++) {
                if(map_isair(x, y, z))
                    continue;
                if(x + 1 >= box->min_x && x <= box->max_x
                   && y + 1 >= box->min_y && y <= box->max_y
                   && z + 1 >= box->min_z && z <= box->max_z)
                    return true;
            }
        }
    }
    return false;
}
