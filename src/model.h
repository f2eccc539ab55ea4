// model.h -- KV6 voxel models: decoder, model table, cube and point geometry, ray test
#pragma once

#include <cstddef>
#include <cstdint>

#include "collision.h"
#include "gl_helpers.h"

// Colour variants of one model, chosen by team number (kv6_variant).
enum { KV6_VARIANT_TEAM_1 = 0, KV6_VARIANT_TEAM_2 = 1, KV6_VARIANT_NEUTRAL = 2, KV6_VARIANTS = 3 };

// Visible-face bits of a voxel.
enum {
    KV6_FACE_LOW_X = 0x01,
    KV6_FACE_HIGH_X = 0x02,
    KV6_FACE_LOW_Y = 0x04,
    KV6_FACE_HIGH_Y = 0x08,
    KV6_FACE_TOP = 0x10,
    KV6_FACE_BOTTOM = 0x20,
};

// The stored block model is this grey (111 of 256); recolouring divides by it.
constexpr float KV6_BLOCK_GREY = 0.4335f;

struct KV6Voxel {
    uint16_t x, y;    // column
    uint16_t z;       // height from the bottom, 0 = lowest
    uint8_t visfaces; // KV6_FACE_* bits
    uint32_t color;   // bits 0-7 blue, 8-15 green, 16-23 red, 24-31 normal index
};

struct KV6Model {
    uint16_t xsiz, ysiz, zsiz;
    float xpiv, ypiv;
    float zpiv;                                    // pivot height from the bottom
    uint8_t has_display_list;                      // 1 once geometry exists; kv6_release clears it
    uint8_t colorize;                              // 1: recoloured at every draw, arrays kept, no meshes
    uint8_t points;                                // geometry was built in point mode
    glx_displaylist display_list[KV6_VARIANTS];    // non-colorize models only
    KV6Voxel* voxels;                              // voxel_count entries, kept until exit
    int32_t voxel_count;
    float scale;                                   // world size of one voxel
    uint8_t* colors;                               // colorize: RGBA per vertex, then the built copy
    float* vertices;                               // colorize: xyz per vertex
    int8_t* normals;                               // colorize: xyz per vertex
    int32_t size;                                  // colorize: vertices in the kept arrays
    float red, green, blue;                        // colorize: factors 0..1 set before each draw
};

enum { KV6_MODEL_COUNT = 21 };

// 256 unit vectors; filled by kv6_normals_init.
extern float kv6_normals[256][3];

// The model table, in load order.
extern KV6Model model_playerdead, model_playerhead, model_playertorso, model_playertorsoc,
    model_playerarms, model_playerleg, model_playerlegc, model_intel, model_cp;
extern KV6Model model_semi, model_smg, model_shotgun, model_spade, model_block, model_grenade;
extern KV6Model model_semitracer, model_smgtracer, model_shotguntracer;
extern KV6Model model_semicasing, model_smgcasing, model_shotguncasing;

// Fills kv6_normals; later calls change nothing.
void kv6_normals_init();
// Signed-byte GL normal of a table entry: (nx, -nz, ny) * 128, truncated and
// kept inside -128..127.
void kv6_normal_bytes(int index, int8_t out[3]);

// Start-up, after the GL context exists: reads and decodes every model of the
// table. A missing file ends the program (file_load).
void kv6_init();
// Decodes a KV6 file held in memory into model, replacing its voxels; scale and
// colorize are left alone. Returns false, logs a WARN line and leaves the model
// empty (no voxels, sizes 0) when the data is not a KV6 file or any count in it
// reaches past its end.
bool kv6_load(KV6Model* model, const uint8_t* data, size_t size);

// Variant for a team number: 255 neutral, else team mod 3.
int kv6_variant(int team);
// Colour of a voxel in a variant as 0xRRGGBB: pure black becomes the team
// colour * 0.75 in the two team variants.
uint32_t kv6_voxel_rgb(const KV6Voxel* voxel, int variant);
// One recoloured channel of the block model: min(255, kept * factor / grey).
uint8_t kv6_colorize_channel(uint8_t kept, float factor);

// Light 0 for an object at a block position: 0.5 * sunlight, 0.5 when any
// coordinate is negative.
void kv6_set_light(int x, int y, int z);
// Draws the model under the uploaded matrices in the team's colour variant;
// builds the geometry first when there is none (game thread, GL current).
void kv6_render(KV6Model* model, int team);
// Point-mode size in pixels at distance 1: grows with the window height and
// with the scale of the current model matrix.
float kv6_point_size(const KV6Model* model);
// 1 when the ray meets the model's box placed by the current matrix; 0 for an
// empty model.
int kv6_intersect(const KV6Model* model, const Ray* ray);

// Drops the geometry (the voxels stay); the next kv6_render builds it again.
void kv6_release(KV6Model* model);
// The nine team-coloured models, after new team colours.
void kv6_rebuild_team();
// All models, after the settings were saved.
void kv6_rebuild_all();
