// mapgen demo <out.vxl>      writes the demo map
// mapgen fixtures <dir>      writes the test maps as <dir>/<name>.vxl
#include <cstdio>
#include <cstring>
#include <string>

#include "terrain.h"
#include "vxl.h"

static bool save(const VxlMap& m, const std::string& path) {
    const std::vector<uint8_t> bytes = vxl_write(m);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "mapgen: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs first in this test, so the file is closed even after a short write. Its result
    // counts too, because buffered bytes may reach the disk only at close.
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "mapgen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "demo") != 0 && std::strcmp(argv[1], "fixtures") != 0)) {
        std::fprintf(stderr, "usage: mapgen demo <out.vxl> | mapgen fixtures <dir>\n");
        return 2;
    }
    // One map serves all fixtures in turn, so each builder has to start from vxl_map_init. The
    // loop stops at the first file that fails, with exit code 1; bad arguments give 2.
    VxlMap m;
    if (std::strcmp(argv[1], "demo") == 0) {
        terrain_demo(&m);
        return save(m, argv[2]) ? 0 : 1;
    }
    for (int i = 0; i < kMapFixtureCount; i++) {
        kMapFixtures[i].build(&m);
        if (!save(m, std::string(argv[2]) + "/" + kMapFixtures[i].name + ".vxl")) return 1;
    }
    return 0;
}
