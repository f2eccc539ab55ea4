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

// A missing path gives an empty vector, because file_size throws on one; the read then asks for
// zero bytes.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0);
    in.read((char*)data.data(), (std::streamsize)data.size());
    return data;
}

class MapgenClient : public ::testing::TestWithParam<const char*> {};

TEST_P(MapgenClient, ClientDecodesWhatTheGeneratorMeant) {
    std::string path = GetParam();
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    std::vector<uint8_t> data = read_bytes(path);
    // Handed to vxl_read as the colour of blocks the file does not set. Its top byte is non-zero,
    // so a 24-bit colour cannot be mistaken for it in the comparison below.
    const uint32_t implicit = 0xFEFEFEFEu;
    VxlMap expected;
    ASSERT_TRUE(vxl_read(data.data(), data.size(), implicit, &expected));

    map_init();
    ASSERT_TRUE(map_vxl_load(data.data(), data.size(), map_colors));

    // Row by row of the client's array (x fastest), reading the cells
    // directly: 100 million blocks stay quick in the sanitized build.
    const uint32_t* cells = expected.cells.data();
    long mismatches = 0;
    // The limit is tested between layers only, so the layer that reaches ten is still finished and
    // the count may end higher.
    for(int z = 0; z < VXL_DEPTH && mismatches < 10; z++) {
        for(int y = 0; y < VXL_SIZE; y++) {
            // The wire's y is the middle axis here, and its z becomes the client's height, the
            // slowest axis.
            const uint32_t* row = &map_colors[512 * ((size_t)y + 512 * (size_t)map_y_from_wire_z(z))];
            for(int x = 0; x < VXL_SIZE; x++) {
                uint32_t want = cells[vxl_index(x, y, z)];
                uint32_t got = row[x];
                bool ok;
                // The markers for air and hidden blocks must be tested before the colour case,
                // which expects red and blue swapped and a zero top byte: 0x8C6C4C becomes
                // 0x004C6C8C.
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
