// camera.h -- the eye point, its four modes, field of view and the view-ray hit tests
#pragma once

#include <cstdint>

enum {
    CAMERA_OVERVIEW = 0,
    CAMERA_FIRST_PERSON = 1,
    CAMERA_FREE_FLIGHT = 2,
    CAMERA_ORBIT = 3,
};

enum { CAMERA_HIT_NONE = 0, CAMERA_HIT_BLOCK = 1, CAMERA_HIT_PLAYER = 2 };

// camera_raycast types
enum { CAMERA_RAY_PLACE = 0, CAMERA_RAY_HIT = 1 };

#define CAMERA_NO_HIT_DISTANCE 3.4028235e38f

// Block found by camera_raycast.
struct CameraBlock {
    int x, y, z;                // map coordinates of the found block
    int prev_x, prev_y, prev_z; // the block the ray passed just before it
};

struct CameraHit {
    uint8_t type;               // CAMERA_HIT_*
    float x, y, z;              // block coordinates, or the player's pos
    float distance;             // squared; CAMERA_NO_HIT_DISTANCE when nothing
    int prev_x, prev_y, prev_z; // block hit: where a new block would go
    uint8_t player;             // player hit: id
    uint8_t parts;              // player hit: body-part bits
};

// What first person reads from modules outside the camera: the match state's
// local slot, the weapon counters and the in-game screen's button state. The
// frame fills it before camera_apply and takes last_tool back afterwards.
struct CameraLocal {
    int player_id;      // local_player_id
    int ammo;           // local_ammo
    int ammo_reserve;   // local_ammo_reserve
    int blocks;         // local_blocks
    int grenades;       // local_grenades
    int primary_held;   // left button down
    int secondary_held; // right button down
    int last_tool;      // in/out: the tool held before the latest change
};

// World coordinates; read by the chunk scheduler and the renderers.
extern float camera_x, camera_y, camera_z; // eye, starts at (256, 60, 256)
extern float camera_rot_x;                 // horizontal angle, radians, 0..6.283
extern float camera_rot_y;                 // from straight up, radians, 0.005..3.14
extern uint8_t camera_mode;                // CAMERA_*, starts in free flight
extern float camera_fov;                   // degrees, vertical, of the held item; never changed
extern float camera_speed;                 // free flight, blocks per second
extern float camera_size[2];               // free-flight box: horizontal, vertical edge
extern float camera_movement_x, camera_movement_y, camera_movement_z; // free flight, this frame
extern float camera_velocity[3];           // for the sound listener
extern float camera_distance;              // current orbit distance; 0 on entering orbit
extern int camera_follow;                  // 1: modes 2 and 3 look through the followed player
extern int camera_follow_id;               // 0..255

// Per frame, after the local player's physics step; matrix_view must be
// current and identity. local is read and its last_tool written in first person.
void camera_apply(float dt, CameraLocal* local);
// Degrees for this frame's projection of the world: settings.fov, narrowed while aiming.
float camera_current_fov(int local_id);
// After any change of the two angles.
void camera_clamp_angles();
// Unit view direction from the two angles.
void camera_direction(float* dx, float* dy, float* dz);

// Walks the blocks along a unit direction for up to 128 blocks. Returns null
// when nothing is found or the ray leaves the map; otherwise a static result
// that the next call overwrites. Type CAMERA_RAY_PLACE gives the air block in
// front of the first solid one, CAMERA_RAY_HIT the solid block.
const CameraBlock* camera_raycast(int type, float x, float y, float z, float dx, float dy, float dz);
// camera_raycast from the camera along its view direction.
const CameraBlock* camera_raycast_view(int type);

// Nearest block or player (not exclude_id, -1 for none) along the ray within
// range; only body parts in part_mask count. Type CAMERA_HIT_NONE when neither.
void camera_hit_masked(CameraHit* hit, int exclude_id, float x, float y, float z,
                       float dx, float dy, float dz, float range, int part_mask);
void camera_hit(CameraHit* hit, int exclude_id, float x, float y, float z,
                float dx, float dy, float dz, float range);
// From a player's eye along its view (the camera's for the local player).
void camera_hit_fromplayer(CameraHit* hit, int player_id, float range, int local_id);
