// Voxel models for the KV6 generator: the editable text sources under
// assets/kv6/, the solid grid they describe, and the KV6 encoding of that grid.
//
// Model coordinates used throughout: x across the model (+x is the model's own
// left, which is the viewer's right in a front view), y front to back (+y is
// forward), z the height (0 is the bottom layer). The game maps a KV6 voxel
// (x, y, height) to model space (x, height, y), so these are exactly the axes
// the client draws with. The KV6 file itself counts z from the top; only the
// encoder and decoder deal with that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t VOX_EMPTY = 0xFFFFFFFFu;

// Face bits of a KV6 voxel record.
constexpr uint8_t KV6_FACE_LOW_X = 0x01;
constexpr uint8_t KV6_FACE_HIGH_X = 0x02;
constexpr uint8_t KV6_FACE_LOW_Y = 0x04;
constexpr uint8_t KV6_FACE_HIGH_Y = 0x08;
constexpr uint8_t KV6_FACE_TOP = 0x10;
constexpr uint8_t KV6_FACE_BOTTOM = 0x20;

struct VoxModel {
    int xsiz = 0, ysiz = 0, zsiz = 0;
    float xpiv = 0, ypiv = 0, zpiv = 0;  // zpiv counted from the bottom
    std::vector<uint32_t> cells;         // 0xRRGGBB or VOX_EMPTY, see vox_index
};

void vox_init(VoxModel* m, int xsiz, int ysiz, int zsiz);
inline size_t vox_index(const VoxModel& m, int x, int y, int z) {
    return (static_cast<size_t>(x) * m.ysiz + y) * m.zsiz + z;
}
bool vox_inside(const VoxModel& m, int x, int y, int z);
// VOX_EMPTY outside the grid.
uint32_t vox_get(const VoxModel& m, int x, int y, int z);
void vox_set(VoxModel* m, int x, int y, int z, uint32_t color);

// Faces of a solid voxel that no solid neighbour of the same model covers.
uint8_t vox_visible_faces(const VoxModel& m, int x, int y, int z);
// Direction away from the solid mass around a voxel, in model coordinates
// (x, y, up), normalised; (0, 0, 1) where the neighbourhood gives no direction.
void vox_outward(const VoxModel& m, int x, int y, int z, float out[3]);

// The game's 256 KV6 normals. They live in file axes: x, y, and z pointing down.
void kv6_normal_table(float table[256][3]);
// Index of the table entry closest to a direction given in file axes.
int kv6_normal_index(const float dir[3]);

// Parses a model source. Include and insert look for "<name>.kvt" in
// source_dir. On failure returns false with "<file>:<line>: <message>".
bool kvt_parse(std::string_view text, const std::string& file_label,
               const std::string& source_dir, VoxModel* out, std::string* error);
bool kvt_load(const std::string& source_dir, const std::string& name, VoxModel* out,
              std::string* error);

// KV6 layout: header, surface voxels column by column (x outer, y inner,
// top-down within a column), per-slice counts, per-column counts. Voxels
// without a visible face are not stored; nothing can see them.
std::vector<uint8_t> kv6_encode(const VoxModel& m);

struct Kv6Voxel {
    uint16_t x, y, z;  // z = height from the bottom
    uint8_t faces;
    uint8_t normal;
    uint32_t color;  // 0xRRGGBB
};

struct Kv6File {
    uint32_t xsiz = 0, ysiz = 0, zsiz = 0;
    float xpiv = 0, ypiv = 0, zpiv_top = 0;  // z pivot as stored: from the top
    std::vector<Kv6Voxel> voxels;
};

// Reads a KV6 file; checks that every count agrees with the size.
bool kv6_decode(const uint8_t* data, size_t size, Kv6File* out, std::string* error);

bool kvt_read_file(const std::string& path, std::string* out);
bool kvt_write_file(const std::string& path, const std::vector<uint8_t>& data);
