// The demo map and the small maps the tests load. Everything is made from
// fixed seeds and tables, so every run writes the same bytes.
#pragma once

#include "vxl.h"

// Hills and valleys, a river and a lake on the water layer, sand banks, stone
// cliffs, a mesa with an overhanging rim, a rock arch, a tunnel, bridges, a
// road, houses, trees, and two team bases at the west and east ends.
void terrain_demo(VxlMap* m);

struct MapFixture {
    const char* name;  // file name without ".vxl"
    void (*build)(VxlMap* m);
};

// The fixtures written next to the tests; see terrain.cpp for their contents.
extern const MapFixture kMapFixtures[];
extern const int kMapFixtureCount;
