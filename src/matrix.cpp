// matrix.cpp -- software matrices for all 3-D drawing, loaded whole into OpenGL
#include "matrix.h"

#include <GL/glew.h>
#include <cmath>
#include <cstring>

#include "log.h"

static const float MATRIX_PI = 3.1415927f;

// Column-major as OpenGL expects: row r of column c is element c * 4 + r, so a translation sits in
// elements 12 to 14.
float matrix_projection[16];
float matrix_view[16];
float matrix_model[16];
// The target of the operations below that change K; the uploads and the frustum extraction name
// their matrices directly and ignore it.
float* matrix_current = matrix_view;

// Shared by all three matrices; never cleared.
static struct {
    // An entry does not record which matrix it came from, so a pop writes into whichever matrix is
    // selected at that moment. Select the same matrix again before popping.
    float entries[MATRIX_STACK_DEPTH][16];
    int depth; // 0..MATRIX_STACK_DEPTH
} matrix_stack;

// Planes (a, b, c, d) with unit normals, inner side where a x + b y + c z + d > 0.
// Rebuilt by camera_frustum_extract every frame.
enum { FRUSTUM_RIGHT, FRUSTUM_LEFT, FRUSTUM_BOTTOM, FRUSTUM_TOP, FRUSTUM_FAR, FRUSTUM_NEAR };
static float frustum[6][4];

// out = a * b; out may alias neither.
static void matrix_product(float* out, const float* a, const float* b) {
    for(int column = 0; column < 4; column++)
        for(int row = 0; row < 4; row++) {
            float sum = 0.0F;
            for(int k = 0; k < 4; k++)
                sum += a[k * 4 + row] * b[column * 4 + k];
            out[column * 4 + row] = sum;
        }
}

// K = K * m
static void matrix_post_multiply(const float* m) {
    // The product needs a separate buffer because K is one of its inputs.
    float result[16];
    matrix_product(result, matrix_current, m);
    memcpy(matrix_current, result, sizeof(result));
}

static void matrix_set_identity(float* m) {
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0F;
}

void matrix_select(float* m) {
    matrix_current = m;
}

void matrix_identity() {
    matrix_set_identity(matrix_current);
}

void matrix_load(const float* m) {
    // memmove keeps this defined even when m is the current matrix itself.
    memmove(matrix_current, m, 16 * sizeof(float));
}

// K = m * K, the reverse order of the other operations: m acts on points after what K already
// does.
void matrix_multiply(const float* m) {
    float result[16];
    matrix_product(result, m, matrix_current);
    memcpy(matrix_current, result, sizeof(result));
}

// K = K * T written out, since a translation changes just the last column. With K scaling by 2,
// moving x by 3 adds 3 * 2 = 6 to element 12. Row 3 is included so that it also holds for a
// projection matrix.
void matrix_translate(float x, float y, float z) {
    float* k = matrix_current;
    for(int row = 0; row < 4; row++)
        k[12 + row] += x * k[row] + y * k[4 + row] + z * k[8 + row];
}

// Angle in degrees, counter-clockwise when the axis points at the viewer. The axis may have any
// length except zero, which leaves K unchanged.
void matrix_rotate(float angle, float x, float y, float z) {
    float length = sqrtf(x * x + y * y + z * z);
    if(length == 0.0F)
        return;
    if(length != 1.0F) {
        x /= length;
        y /= length;
        z /= length;
    }
    float radians = angle / 180.0F * MATRIX_PI;
    float c = cosf(radians);
    float s = sinf(radians);
    float t = 1.0F - c;
    // Axis-angle rotation, one column per source line. For 90 degrees about y, c = 0 and s = 1, so
    // the first column is (0, 0, -1): +x turns to -z.
    float r[16] = {
        x * x * t + c,     y * x * t + z * s, x * z * t - y * s, 0.0F,
        x * y * t - z * s, y * y * t + c,     y * z * t + x * s, 0.0F,
        x * z * t + y * s, y * z * t - x * s, z * z * t + c,     0.0F,
        0.0F,              0.0F,              0.0F,              1.0F,
    };
    matrix_post_multiply(r);
}

void matrix_scale3(float x, float y, float z) {
    float* k = matrix_current;
    for(int row = 0; row < 4; row++) {
        k[row] *= x;
        k[4 + row] *= y;
        k[8 + row] *= z;
    }
}

void matrix_scale(float s) {
    matrix_scale3(s, s, s);
}

// Turns the local +x axis onto the direction: first the heading about y, then the climb about z.
// For (0, 0, 1) atan2f gives 90 degrees, and the rotation by -90 about y carries +x to +z. The
// order matters, as the climb must happen about the already turned z axis.
void matrix_pointAt(float dx, float dy, float dz) {
    float length = sqrtf(dx * dx + dy * dy + dz * dz);
    if(length != 0.0F) {
        dx /= length;
        dy /= length;
        dz /= length;
    }
    matrix_rotate(-atan2f(dz, dx) / MATRIX_PI * 180.0F, 0.0F, 1.0F, 0.0F);
    if(dy != 0.0F) {
        // Rounding may leave a normalised component just beyond 1.
        float sine = fminf(fmaxf(dy, -1.0F), 1.0F);
        matrix_rotate(asinf(sine) / MATRIX_PI * 180.0F, 0.0F, 0.0F, 1.0F);
    }
}

// Maps the box to -1..1 on each axis, looking down -z. With left 0 and right 800, x = 800 gives
// 800 * 0.0025 - 1 = 1. Opposite bounds must differ, or the divisions are by zero. It multiplies
// K, so load the identity first for a plain projection.
void matrix_ortho(float left, float right, float bottom, float top, float near_plane, float far_plane) {
    float m[16] = {0};
    m[0] = 2.0F / (right - left);
    m[5] = 2.0F / (top - bottom);
    m[10] = -2.0F / (far_plane - near_plane);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(far_plane + near_plane) / (far_plane - near_plane);
    m[15] = 1.0F;
    matrix_post_multiply(m);
}

void matrix_perspective(float fovy, float aspect, float near_plane, float far_plane) {
    // fovy is the full vertical angle in degrees; dividing by 360 instead of 180 halves it. 90
    // degrees gives tan 45 = 1, so f = 1.
    float f = 1.0F / tanf(fovy / 360.0F * MATRIX_PI);
    float m[16] = {0};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (far_plane + near_plane) / (near_plane - far_plane);
    // Puts -z into w, so the later division by w shrinks things with distance.
    m[11] = -1.0F;
    m[14] = 2.0F * far_plane * near_plane / (near_plane - far_plane);
    matrix_post_multiply(m);
}

static void vector_normalise(double* v) {
    double length = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if(length == 0.0)
        return;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

static void vector_cross(double* out, const double* a, const double* b) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The up vector need not be perpendicular to the view direction, but must not be parallel to it:
// the cross product would be zero and leave no sideways axis.
void matrix_lookAt(double eye_x, double eye_y, double eye_z, double center_x, double center_y,
                   double center_z, double up_x, double up_y, double up_z) {
    double f[3] = {center_x - eye_x, center_y - eye_y, center_z - eye_z};
    double up[3] = {up_x, up_y, up_z};
    vector_normalise(f);
    vector_normalise(up);
    double s[3];
    vector_cross(s, f, up);
    vector_normalise(s);
    double u[3];
    // Already of unit length, because s and f are perpendicular unit vectors.
    vector_cross(u, s, f);

    float m[16] = {0};
    for(int i = 0; i < 3; i++) {
        m[i * 4 + 0] = (float)s[i];
        m[i * 4 + 1] = (float)u[i];
        m[i * 4 + 2] = (float)-f[i];
    }
    m[15] = 1.0F;
    matrix_post_multiply(m);
    // Multiplied in last, so it acts on points first: the eye moves to the origin before the axes
    // are turned.
    matrix_translate((float)-eye_x, (float)-eye_y, (float)-eye_z);
}

void matrix_push() {
    if(matrix_stack.depth == MATRIX_STACK_DEPTH) {
        log_fatal("Matrix stack overflow!");
        return;
    }
    memcpy(matrix_stack.entries[matrix_stack.depth++], matrix_current, 16 * sizeof(float));
}

void matrix_pop() {
    if(matrix_stack.depth == 0) {
        log_fatal("Matrix stack underflow!");
        return;
    }
    // depth counts the used entries, so the newest one is at depth - 1.
    memcpy(matrix_current, matrix_stack.entries[--matrix_stack.depth], 16 * sizeof(float));
}

// Transforms v in place by K. x, y and z come back divided by w, while v[3] keeps the undivided w:
// a result of (4, 2, 6, 2) is returned as (2, 1, 3, 2).
void matrix_vector(float* v) {
    const float* k = matrix_current;
    float result[4];
    for(int row = 0; row < 4; row++)
        result[row] = k[row] * v[0] + k[4 + row] * v[1] + k[8 + row] * v[2] + k[12 + row] * v[3];
    float w = result[3];
    if(w == 0.0F)
        w = 1.0F; // a point at infinity: keep the direction finite
    v[0] = result[0] / w;
    v[1] = result[1] / w;
    v[2] = result[2] / w;
    v[3] = result[3];
}

// Sends view * model whichever matrix is selected, and leaves OpenGL in modelview mode.
void matrix_upload() {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(matrix_view);
    glMultMatrixf(matrix_model);
}

void matrix_upload_p() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(matrix_projection);
    glMatrixMode(GL_MODELVIEW);
}

// A clip-space point is inside when -w < x < w, and likewise for y and z. Hence row 3 minus a row
// gives the upper bound and row 3 plus it the lower. Dividing d along with the normal makes the
// plane equation yield a distance.
static void frustum_set_plane(int plane, const float (*rows)[4], int row, float sign) {
    float* p = frustum[plane];
    for(int i = 0; i < 4; i++)
        p[i] = rows[3][i] + sign * rows[row][i];
    float length = sqrtf(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if(length == 0.0F)
        return;
    for(int i = 0; i < 4; i++)
        p[i] /= length;
}

// Computed aside rather than in K through the stack: K may itself be the view
// or projection, and a full stack must not lose it.
void camera_frustum_extract() {
    float view_model[16];
    float clip[16];
    // The model matrix is included, so the camera tests below take coordinates as they are before
    // matrix_model is applied. Extract again after changing any of the three matrices.
    matrix_product(view_model, matrix_view, matrix_model);
    matrix_product(clip, matrix_projection, view_model);
    float rows[4][4];
    for(int row = 0; row < 4; row++)
        for(int column = 0; column < 4; column++)
            rows[row][column] = clip[column * 4 + row];

    frustum_set_plane(FRUSTUM_RIGHT, rows, 0, -1.0F);
    frustum_set_plane(FRUSTUM_LEFT, rows, 0, 1.0F);
    frustum_set_plane(FRUSTUM_BOTTOM, rows, 1, 1.0F);
    frustum_set_plane(FRUSTUM_TOP, rows, 1, -1.0F);
    frustum_set_plane(FRUSTUM_FAR, rows, 2, -1.0F);
    frustum_set_plane(FRUSTUM_NEAR, rows, 2, 1.0F);
}

static bool frustum_inside(const float* p, float x, float y, float z) {
    return p[0] * x + p[1] * y + p[2] * z + p[3] > 0.0F;
}

// A point exactly on a plane counts as outside. Before the first extraction the planes are all
// zero, so every point does.
bool camera_point_in_frustum(float x, float y, float z) {
    for(int plane = 0; plane < 6; plane++)
        if(!frustum_inside(frustum[plane], x, y, z))
            return false;
    return true;
}

// If even the best corner is behind a plane, the whole box is. For normal (1, 0, 0) and d = -5, a
// box spanning x 0..4 gives 4 - 5 = -1 and is rejected. A box beyond an edge of the frustum can
// still pass, so true means possibly visible.
bool camera_box_in_frustum(const float low[3], const float high[3]) {
    for(int plane = 0; plane < 6; plane++) {
        const float* p = frustum[plane];
        // The corner furthest along the plane's inward normal.
        float x = p[0] > 0.0F ? high[0] : low[0];
        float y = p[1] > 0.0F ? high[1] : low[1];
        float z = p[2] > 0.0F ? high[2] : low[2];
        if(!frustum_inside(p, x, y, z))
            return false;
    }
    return true;
}

// Returns 0 when outside, 2 when wholly inside and 1 when undecided or cut by a plane.
int camera_cube_in_frustum(float x, float y, float z, float size, float height) {
    // The z - size side reaches size further down than the z + size side.
    const float corners[8][3] = {
        {x - size, y - size, z - size},   {x + size, y - size, z - size},
        {x - size, y + height, z - size}, {x + size, y + height, z - size},
        {x - size, y, z + size},          {x + size, y, z + size},
        {x - size, y + height, z + size}, {x + size, y + height, z + size},
    };
    int full_passes = 0;
    for(int plane = 0; plane < 6; plane++) {
        int inside = 0;
        for(int corner = 0; corner < 8; corner++)
            inside += frustum_inside(frustum[plane], corners[corner][0], corners[corner][1],
                                     corners[corner][2]);
        // All eight corners must be behind the same plane; corners behind different planes do not
        // prove the box invisible.
        if(inside == 0)
            return 0;
        if(inside == 8)
            full_passes++;
    }
    return full_passes == 6 ? 2 : 1;
}
