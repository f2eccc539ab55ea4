// The maps our generator writes, decoded by the client's own map decoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "map.h"
#include "vxl.h"

namespace {

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MapgenClient : public ::testing::TestWithParam<const char*> {};

TEST_P(MapgenClient, ClientDecodesWhatTheGeneratorMeant) {
    std::string path = GetParam();
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    std::vector<uint8_t> data = read_bytes(path);
    const uint32_t implicit = 0xFEFEFEFEu;
    VxlMap expected;
    ASSERT_TRUE(vxl_read(data.data(), data.size(), implicit, &expected));

    map_init();
    ASSERT_TRUE(map_vxl_load(data.data(), data.size(), map_colors));

    long mismatches = 0;
    for(int y = 0; y < VXL_SIZE && mismatches < 10; y++) {
        for(int x = 0; x < VXL_SIZE; x++) {
            for(int z = 0; z < VXL_DEPTH; z++) {
                uint32_t want = vxl_get(expected, x, y, z);
                uint32_t got = map_colors[x + 512 * (y + 512 * map_y_from_wire_z(z))];
                bool ok;
                if(want == VXL_AIR)
                    ok = got == MAP_AIR;
                else if(want == implicit)
                    ok = got != MAP_AIR; // interior: the decoder's own earth colour
                else
                    ok = got == (((want >> 16) & 0xFF) | (want & 0xFF00) | ((want & 0xFF) << 16));
                if(!ok && ++mismatches <= 10)
                    ADD_FAILURE() << path << " wire (" << x << ", " << y << ", " << z << ") want "
                                  << std::hex << want << " got " << got;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Maps, MapgenClient,
                         ::testing::Values(MAP_FIXTURE_DIR "/flat.vxl", MAP_FIXTURE_DIR "/column.vxl",
                                           MAP_FIXTURE_DIR "/pillar.vxl", MAP_FIXTURE_DIR "/slab.vxl",
                                           MAP_FIXTURE_DIR "/ledge.vxl",
                                           RUN_MAP_DIR "/demo.vxl"));

} // namespace
