// collision.h -- axis-aligned boxes against boxes, rays and the block grid
#pragma once

// World coordinates.
struct AABB {
    float min_x, min_y, min_z;
    float max_x, max_y, max_z;
};

struct Ray {
    float origin[3];
    float direction[3];
};

// max = min + size.
void aabb_set_size(AABB* box, float x, float y, float z);
// Moves the box, keeping its size, so that its centre is (x, y, z).
void aabb_set_center(AABB* box, float x, float y, float z);
// True when the boxes overlap on all three axes; touching counts.
bool aabb_intersection(const AABB* a, const AABB* b);
// True when the ray meets the box in front of its origin.
bool aabb_intersection_ray(const AABB* box, const Ray* ray);
// True when any solid block at layer lowest_y or above touches the box.
bool aabb_intersection_terrain(const AABB* box, int lowest_y);
