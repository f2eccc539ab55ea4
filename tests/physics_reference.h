// The support search written out step by step, list scans and all, as the
// yardstick the fast search in map_physics.cpp is checked and timed against.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "map.h"

using Block3 = std::array<int, 3>;

struct ReferenceSearch {
    bool unsupported = false;   // the group never reached the ground
    std::vector<Block3> visits; // every block the search stood on, in order
    std::vector<Block3> list;   // the search list at the end, in order
};

inline ReferenceSearch reference_search(int x, int y, int z) {
    struct Node {
        int x, y, z;
        uint8_t visited;
    };
    ReferenceSearch out;
    std::vector<Node> list;
    list.push_back({x, y, z, 1});
    Node c = list[0];
    // Below, above, +x, -x, +z, -z.
    const int around[6][3] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    auto finish = [&](bool unsupported) {
        out.unsupported = unsupported;
        for(const Node& n : list)
            out.list.push_back({n.x, n.y, n.z});
        return out;
    };
    for(;;) {
        out.visits.push_back({c.x, c.y, c.z});
        for(int d = 0; d < 6; d++) {
            int nx = c.x + around[d][0], ny = c.y + around[d][1], nz = c.z + around[d][2];
            if(nx < 0 || nx >= 512 || ny < 0 || ny >= 64 || nz < 0 || nz >= 512)
                continue;
            if(map_isair(nx, ny, nz))
                continue;
            bool listed = false;
            for(const Node& n : list)
                if(n.x == nx && n.y == ny && n.z == nz)
                    listed = true;
            if(listed)
                continue;
            list.push_back({nx, ny, nz, 0});
            if(d == 0 && c.y <= 2)
                return finish(false);
        }
        int pick = -1, lower = -1, same = -1, higher = -1;
        for(size_t i = 0; i < list.size(); i++) {
            const Node& n = list[i];
            if(n.visited)
                continue;
            if(n.x == c.x && n.z == c.z && n.y == c.y - 1) {
                pick = (int)i;
                break;
            }
            if(n.y < c.y && lower < 0)
                lower = (int)i;
            if(n.y == c.y && same < 0)
                same = (int)i;
            if(n.y > c.y && higher < 0)
                higher = (int)i;
        }
        if(pick < 0)
            pick = lower >= 0 ? lower : same >= 0 ? same : higher;
        if(pick < 0)
            return finish(true);
        list[(size_t)pick].visited = 1;
        c = list[(size_t)pick];
    }
}
