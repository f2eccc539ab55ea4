// chunk.h -- the 32 x 32 chunk grid, meshing on worker threads, uploads and drawing
#pragma once

#include <cstdint>
#include <pthread.h>
#include <vector>

#include "gl_helpers.h"

#define CHUNK_SIZE 16        // columns per chunk side
#define CHUNK_GRID 32        // chunks per map side
#define CHUNK_COUNT 1024
#define CHUNK_WORKERS_MAX 16
#define CHUNK_CELL_SIZE 4                               // columns per cell side
#define CHUNK_CELLS 16                                  // cells of a chunk
#define CHUNK_PARTS (6 * CHUNK_CELLS)                   // a direction's quads in one cell

// One chunk's GPU mesh; game thread only.
struct chunk_record {
    glx_displaylist mesh; // layout GLX_TYPE_CHUNK
    int top;              // box height for culling: one above the highest solid y, 0 before the first mesh
    uint8_t created;      // mesh GL objects exist; only created chunks are drawn
    int vertex_count;     // vertices in the last upload
    int textured;         // the mesh is GLX_TYPE_CHUNK_TEXTURED, coloured from texture
    unsigned texture;     // its face colours, one texel each; 0 until the first such mesh
    unsigned shown;       // job number of the mesh uploaded last, 0 before the first
    // The mesh holds its quads by face direction (-z, +z, -x, +x, top,
    // bottom), and within a direction by cell (4 x 4 columns, x fastest),
    // each part a range of vertices: part k = direction * 16 + cell runs from
    // part_first[k] to part_first[k + 1]. Each part keeps the lowest and
    // highest plane (map coordinate across the face) of its quads, and each
    // cell the box its quads fill, so that the frame skips what faces away
    // or lies outside the view.
    int part_first[CHUNK_PARTS + 1];
    int16_t part_low[CHUNK_PARTS], part_high[CHUNK_PARTS];
    int16_t cell_low[CHUNK_CELLS][3], cell_high[CHUNK_CELLS][3];
};

// A grid position to draw: the chunk and its shift across the map edge.
struct chunk_draw {
    int chunk;
    int shift_x, shift_z; // -512, 0 or 512
    float distance;       // squared, horizontal, camera to the drawn centre
    int inside;           // the whole chunk box is in the frustum
};

// One meshing job's record with its own vertex buffers (malloc'd; a worker
// thread keeps one for its life and reuses the buffers job after job).
struct chunk_worker {
    int chunk;                // index of the chunk being meshed
    int x, z;                 // lowest block x and z of that chunk
    int greedy;               // mesher of the job, from greedy_meshing when it was taken
    pthread_t thread;
    int16_t* positions;       // 12 per quad: 4 vertices of x, y, z in map coordinates
    uint8_t* colours;         // 12 per quad: 4 vertices of R, G, B
    // The textured mesher's: 8 per quad (4 vertices of s, t) and the face
    // colours, texel_width x texel_height RGBA words (powers of two), with
    // their capacities; null and 0 until it first runs.
    float* texcoords;
    uint32_t* texels;
    int texel_width, texel_height;
    int texcoord_capacity, texel_capacity;
    int textured;             // the last job made texcoords and texels, not colours
    int vertex_count;         // quads * 4 of the last job
    int top;                  // one above the highest solid y of the last job, 1 if none
    int capacity;             // quads both buffers hold
};

extern chunk_record chunks[CHUNK_COUNT];
extern chunk_worker chunk_workers[CHUNK_WORKERS_MAX];
extern int chunk_worker_count; // 0 before chunk_init

// Chunk of block column (x, z).
static inline int chunk_index(int x, int z) { return (z / CHUNK_SIZE) * CHUNK_GRID + x / CHUNK_SIZE; }

// Workers for a number of logical processors: 1 up to 3, half of it up to
// 31, 16 from 32.
int chunk_worker_count_for(int processors);

// Start-up: worker records and the threads. Jobs run before the first map
// exists mesh air.
void chunk_init();
// Ends the workers (each finishes its job) and drops the meshes not yet
// uploaded; the update list stays. chunk_init starts them again. Nothing
// without workers.
void chunk_shutdown();

// Queues the chunk of column (x, z) unless it is queued already; y is ignored.
void chunk_block_update(int x, int y, int z);
// Queues all 1024 chunks; called after every map decode.
void chunk_rebuild_all();
int chunk_queue_length();
// True when no chunk waits, no job runs and every finished mesh is uploaded.
bool chunk_all_meshed();
// Takes the queued chunk whose lowest corner is nearest to (x, z), the first
// listed on equal distances. Returns -1 when nothing is queued.
int chunk_queue_take_nearest(float x, float z);

// Once per frame on the game thread: uploads finished meshes and overview
// tiles, oldest first, for at most CHUNK_UPLOAD_BUDGET seconds (always at
// least one). The workers take jobs by themselves; this never waits for one.
void chunk_update_all();
#define CHUNK_UPLOAD_BUDGET 0.004
// Draws the chunks in view nearest first, wrapped around the map edges; the
// model matrix current and the frustum extracted. The cells of a chunk
// outside the frustum are skipped, and under a perspective projection the
// directions of a cell whose faces all face away from the eye.
void chunk_render_all();
// 0 draws every quad of the chunks in view (for comparisons); 1 at start.
extern int chunk_part_culling;
// Vertices the last chunk_render_all drew, and those its chunks hold.
extern long chunk_drawn_vertices, chunk_visible_vertices;
// One range of a chunk's mesh that chunk_render_all drew, with the chunk's
// shift across the map edge. When chunk_drawn_log is set (benchmarks that
// draw the same quads another way), each frame's ranges replace its contents.
struct chunk_drawn_range {
    int chunk;
    int shift_x, shift_z;
    int first, count; // vertices
};
extern std::vector<chunk_drawn_range>* chunk_drawn_log;
// What chunk_render_all draws for a camera at (x, z): inside the distance
// circle and the frustum, nearest first. out holds 2500; returns the count.
int chunk_collect_visible(float x, float z, float render_distance, chunk_draw* out);

// Mesh the worker's chunk (chunk, x, z) into its buffers, setting vertex_count
// and top; return top. Run by the worker inside map_job_begin/map_job_end.
int chunk_generate_naive(chunk_worker* worker);
int chunk_generate_greedy(chunk_worker* worker);
// Faces in one plane facing the same way merge regardless of colour; each
// face's colour (exactly what chunk_generate_naive gives it) is a texel of
// the chunk's texture. greedy_meshing CHUNK_MESH_TEXTURED chooses it.
int chunk_generate_textured(chunk_worker* worker);
#define CHUNK_MESH_TEXTURED 2
