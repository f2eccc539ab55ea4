// matrix.h -- the software matrix stack, its upload to OpenGL, and the frustum tests
#pragma once

// Matrices are 16 floats in OpenGL's column-major order (element 4 * column +
// row); vectors are columns, v' = M * v, elements 12..14 are the translation.
enum { MATRIX_STACK_DEPTH = 8 };

// All zero until the first frame sets them.
extern float matrix_projection[16];
extern float matrix_view[16];
extern float matrix_model[16];
// The matrix every operation below changes (K); starts at matrix_view.
extern float* matrix_current;

void matrix_select(float* m);
void matrix_identity();
void matrix_load(const float* m);
// K = m * K: m applies after everything already in K (unlike the transforms).
void matrix_multiply(const float* m);

// Transforms post-multiply, K = K * T, as OpenGL's fixed-function calls do.
void matrix_translate(float x, float y, float z);
// Angle in degrees; the axis is normalised; a zero axis leaves K unchanged.
void matrix_rotate(float angle, float x, float y, float z);
void matrix_scale3(float x, float y, float z);
void matrix_scale(float s);
// Turns a model's +x axis toward the direction (need not be normalised).
void matrix_pointAt(float dx, float dy, float dz);
void matrix_ortho(float left, float right, float bottom, float top, float near_plane, float far_plane);
// fovy in degrees.
void matrix_perspective(float fovy, float aspect, float near_plane, float far_plane);
void matrix_lookAt(double eye_x, double eye_y, double eye_z, double center_x, double center_y,
                   double center_z, double up_x, double up_y, double up_z);

// One stack of MATRIX_STACK_DEPTH shared by all three matrices. A push onto a
// full stack logs FATAL "Matrix stack overflow!", a pop of an empty one
// "Matrix stack underflow!"; either then leaves K and the stack unchanged.
void matrix_push();
void matrix_pop();

// v (x, y, z, w; in and out) = K * v with x, y, z divided by the new w; w keeps
// the undivided value. A resulting w of 0 leaves x, y, z undivided.
void matrix_vector(float* v);

// Need a current GL context. OpenGL model-view = matrix_view * matrix_model.
void matrix_upload();
// OpenGL projection = matrix_projection; leaves GL in model-view mode.
void matrix_upload_p();

// Frustum planes from projection * view * model; once per frame after the
// camera has set the view, before any visibility test. K is left as it was.
void camera_frustum_extract();
// True when the point is strictly inside all six planes (on a plane is out).
bool camera_point_in_frustum(float x, float y, float z);
// Box of horizontal half-size size around (x, z) reaching up to y + height.
// Its bottom is y - size along the z - size side and y along the z + size
// side. Returns 0 outside, 1 intersecting, 2 fully inside.
int camera_cube_in_frustum(float x, float y, float z, float size, float height);
// Whether any of the axis-aligned box may be in view (the box is wholly
// outside one of the planes otherwise).
bool camera_box_in_frustum(const float low[3], const float high[3]);
