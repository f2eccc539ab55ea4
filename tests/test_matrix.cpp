// test_matrix.cpp -- matrix operations, the shared stack and the frustum tests
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "log.h"
#include "matrix.h"
#include "test_support.h"

namespace {

// Runs matrix operations, pushes and pops, and frustum checks on the global projection, view and
// model matrices, and compares the results with values worked out by hand. Most tests are tables
// whose rows carry a function to apply and the expected numbers. The tests share the three
// matrices, the choice of the current one and a single stack, so each test starts from a reset to
// identity, made by its fixture or by set_frustum. The reset ends with the model matrix selected
// and does not empty the stack, so a test that pushes must pop as often.
void reset_matrices() {
    for(float* m : {matrix_projection, matrix_view, matrix_model}) {
        matrix_select(m);
        matrix_identity();
    }
}

// The tolerance is needed because a float sine or cosine of 90 degrees leaves a tiny remainder
// where the tables say 0. Element i is row i % 4 of column i / 4.
void expect_matrix(const float* actual, const float* expected) {
    for(int i = 0; i < 16; i++)
        EXPECT_NEAR(actual[i], expected[i], 1e-5F) << "element " << i;
}

class Matrix : public ::testing::Test {
protected:
    void SetUp() override { reset_matrices(); }
};

// apply is a plain function pointer, so the lambdas in the table cannot capture anything and must
// build their input themselves.
struct OperationCase {
    const char* name;
    void (*apply)();
    // Read as four columns of four: the translation sits in elements 12, 13 and 14, not at the
    // ends of the first three groups.
    float expected[16]; // column-major
};

// Hand-computed results of each operation applied to the identity.
const OperationCase operation_cases[] = {
    {"Translate", [] { matrix_translate(1, 2, 3); },
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
    {"RotateZ", [] { matrix_rotate(90, 0, 0, 1); },
     {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"RotateAxisOfLengthTwo", [] { matrix_rotate(90, 0, 0, 2); },
     {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"RotateZeroAxisChangesNothing", [] { matrix_rotate(90, 0, 0, 0); },
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"RotateX", [] { matrix_rotate(90, 1, 0, 0); },
     {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
    {"RotateY", [] { matrix_rotate(90, 0, 1, 0); },
     {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
    {"Scale3", [] { matrix_scale3(2, 3, 4); },
     {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
    {"ScaleKeepsTranslation", [] { matrix_translate(1, 2, 3); matrix_scale(2); },
     {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}},
    // Moves first, then rotates in the moved frame.
    {"TranslateThenRotate", [] { matrix_translate(1, 0, 0); matrix_rotate(90, 0, 0, 1); },
     {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}},
    {"RotateThenTranslate", [] { matrix_rotate(90, 0, 0, 1); matrix_translate(1, 0, 0); },
     {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
    // The multiplied matrix applies after the translation already in K.
    {"MultiplyAppliesAfter",
     [] {
         // A quarter turn about z, which sends +x to +y. Applied after the move it turns the
         // offset (1, 0, 0) into (0, 1, 0), so element 13 ends up 1; TranslateThenRotate keeps the
         // 1 in element 12 instead.
         const float rotation[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         matrix_translate(1, 0, 0);
         matrix_multiply(rotation);
     },
     {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
    {"Load",
     [] {
         // Sixteen different values, so a transposed or shifted copy cannot pass.
         const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
         matrix_load(m);
     },
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    // f = 1 / tan(45 degrees) = 1
    {"Perspective", [] { matrix_perspective(90, 2, 1, 3); },
     {0.5F, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0}},
    {"Ortho", [] { matrix_ortho(0, 800, 0, 600, -1, 1); },
     {2.0F / 800, 0, 0, 0, 0, 2.0F / 600, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1}},
    {"LookAtDownMinusZ", [] { matrix_lookAt(1, 2, 3, 1, 2, 2, 0, 1, 0); },
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1}},
    // Unnormalised direction and up: +x in the world becomes -z in the eye.
    {"LookAtAlongPlusX", [] { matrix_lookAt(0, 0, 0, 5, 0, 0, 0, 2, 0); },
     {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
    {"PointAtTurnsXTowardZ", [] { matrix_pointAt(0, 0, 3); },
     {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
    {"PointAtTurnsXTowardY", [] { matrix_pointAt(0, 2, 0); },
     {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"PointAtZeroDirectionChangesNothing", [] { matrix_pointAt(0, 0, 0); },
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
};

class MatrixOperation : public ::testing::TestWithParam<OperationCase> {
protected:
    void SetUp() override { reset_matrices(); }
};

TEST_P(MatrixOperation, MatchesHandComputedResult) {
    matrix_select(matrix_model);
    GetParam().apply();
    // For the Perspective row with aspect 2, near 1 and far 3: element 0 is 1 / 2, element 10 is
    // (3 + 1) / (1 - 3) = -2 and element 14 is 2 * 3 * 1 / (1 - 3) = -3.
    expect_matrix(matrix_model, GetParam().expected);
}

// The row's name becomes part of the test's name, so it must be unique in its table and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, MatrixOperation, ::testing::ValuesIn(operation_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Matrix, OperationsChangeOnlyTheCurrentMatrix) {
    matrix_select(matrix_projection);
    matrix_translate(5, 0, 0);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expect_matrix(matrix_view, identity);
    expect_matrix(matrix_model, identity);
    EXPECT_EQ(matrix_projection[12], 5.0F);
}

struct VectorCase {
    const char* name;
    void (*apply)();
    float in[4];
    // x, y and z are expected after division by w, while w keeps its value. In DividedByW the
    // scale gives (2, 2, 2, 2) and the division (1, 1, 1, 2). With w 0 there is no division.
    float out[4];
};

const VectorCase vector_cases[] = {
    {"Translated", [] { matrix_translate(1, 2, 3); }, {0, 0, 0, 1}, {1, 2, 3, 1}},
    {"DividedByW", [] { matrix_scale(2); }, {1, 1, 1, 2}, {1, 1, 1, 2}},
    {"RotatedPoint", [] { matrix_translate(1, 0, 0); matrix_rotate(90, 0, 0, 1); },
     {1, 0, 0, 1}, {1, 1, 0, 1}},
    // w stays the undivided result: the perspective's -z.
    {"Projected", [] { matrix_perspective(90, 1, 1, 3); }, {1, 1, -2, 1}, {0.5F, 0.5F, 0.5F, 2}},
    {"ZeroWLeftUndivided", [] {}, {1, 2, 3, 0}, {1, 2, 3, 0}},
};

class MatrixVector : public ::testing::TestWithParam<VectorCase> {
protected:
    void SetUp() override { reset_matrices(); }
};

TEST_P(MatrixVector, TransformsAPoint) {
    matrix_select(matrix_model);
    GetParam().apply();
    float v[4];
    // matrix_vector overwrites its argument, and the test parameter is const, so it works on a
    // copy.
    memcpy(v, GetParam().in, sizeof(v));
    matrix_vector(v);
    for(int i = 0; i < 4; i++)
        EXPECT_NEAR(v[i], GetParam().out[i], 1e-5F) << "component " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, MatrixVector, ::testing::ValuesIn(vector_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Matrix, NinthPushOverflowsAndEightPopsRestoreInOrder) {
    LogCapture log;
    matrix_select(matrix_model);
    for(int i = 0; i < MATRIX_STACK_DEPTH; i++) {
        // Without this the translations would add up (0, 1, 3, 6) and no level would hold its own
        // index.
        matrix_identity();
        matrix_translate((float)i, 0, 0);
        matrix_push();
    }
    EXPECT_EQ(log.text(), "");

    matrix_identity();
    matrix_translate(100, 0, 0);
    // The stack is full here: this push must log the fatal message once, return to the caller and
    // leave the current matrix alone.
    matrix_push();
    EXPECT_EQ(count_of(log.text(), "Matrix stack overflow!"), 1);
    EXPECT_NE(log.text().find("FATAL"), std::string::npos);
    EXPECT_EQ(matrix_model[12], 100.0F);

    // The first pop must give the last index that fitted. Getting 100 instead would mean that the
    // rejected push had overwritten the top level.
    for(int i = MATRIX_STACK_DEPTH - 1; i >= 0; i--) {
        matrix_pop();
        EXPECT_EQ(matrix_model[12], (float)i);
    }
    EXPECT_EQ(count_of(log.text(), "Matrix stack underflow!"), 0);

    // A pop from the empty stack only logs; the matrix keeps the 0 restored by the last good pop.
    matrix_pop();
    EXPECT_EQ(count_of(log.text(), "Matrix stack underflow!"), 1);
    EXPECT_EQ(matrix_model[12], 0.0F);
}

TEST_F(Matrix, StackIsSharedBetweenMatrices) {
    matrix_select(matrix_view);
    matrix_translate(7, 0, 0);
    // Saved from the view and restored into the model matrix: a pop writes to whichever matrix is
    // current, not to the one that was pushed.
    matrix_push();
    matrix_select(matrix_model);
    matrix_pop();
    EXPECT_EQ(matrix_model[12], 7.0F);
}

// Camera at the origin looking down -z, 90 degrees both ways, near 1, far 100:
// the side planes are x = +-z and y = +-z.
void set_frustum(bool looking_toward_plus_z) {
    reset_matrices();
    matrix_select(matrix_projection);
    matrix_perspective(90, 1, 1, 100);
    matrix_select(matrix_view);
    if(looking_toward_plus_z)
        matrix_lookAt(0, 0, 0, 0, 0, 1, 0, 1, 0);
    matrix_select(matrix_model);
    // The planes come from the matrices as they stand at this call, so a test that moves a matrix
    // later has to extract again.
    camera_frustum_extract();
}

struct PointCase {
    const char* name;
    float x, y, z;
    bool inside;
};

// At z -10 the side planes lie 10 from the axis, so 9.9 is inside, and 10, exactly on a plane,
// already counts as outside. Each Out row breaks a single side plane, so a missing plane shows up
// by name.
const PointCase point_cases[] = {
    {"Ahead", 0, 0, -10, true},
    {"NearTheCorner", 9.9F, -9.9F, -10, true},
    {"Behind", 0, 0, 10, false},
    {"BeforeNear", 0, 0, -0.5F, false},
    {"BeyondFar", 0, 0, -101, false},
    {"OutRight", 20, 0, -10, false},
    {"OutLeft", -20, 0, -10, false},
    {"OutTop", 0, 20, -10, false},
    {"OutBottom", 0, -20, -10, false},
    {"OnRightPlane", 10, 0, -10, false},
    {"OnTopPlane", 0, 10, -10, false},
};

class FrustumPoint : public ::testing::TestWithParam<PointCase> {};

TEST_P(FrustumPoint, StrictlyInsideAllPlanes) {
    set_frustum(false);
    const PointCase& c = GetParam();
    EXPECT_EQ(camera_point_in_frustum(c.x, c.y, c.z), c.inside);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrustumPoint, ::testing::ValuesIn(point_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Frustum, FollowsTheViewAndModel) {
    set_frustum(true);
    EXPECT_TRUE(camera_point_in_frustum(0, 0, 10));
    EXPECT_FALSE(camera_point_in_frustum(0, 0, -10));

    matrix_select(matrix_model);
    matrix_translate(0, 0, -20); // model z 30 is world z 10
    camera_frustum_extract();
    // The view looks toward +z: model z 30 becomes world z 10, ahead of the camera, and model z 10
    // becomes -10, behind it.
    EXPECT_TRUE(camera_point_in_frustum(0, 0, 30));
    EXPECT_FALSE(camera_point_in_frustum(0, 0, 10));
}

TEST(Frustum, ExtractLeavesTheCurrentMatrixEvenWhenItIsTheView) {
    set_frustum(false);
    matrix_select(matrix_view);
    matrix_translate(0, 0, -50); // world z 40 is eye z -10
    float before[16];
    // Kept because the extraction has to combine matrices, and the selected one must not end up
    // holding the product.
    memcpy(before, matrix_view, sizeof(before));
    camera_frustum_extract();
    expect_matrix(matrix_view, before);
    EXPECT_TRUE(camera_point_in_frustum(0, 0, 40));
    EXPECT_FALSE(camera_point_in_frustum(0, 0, 60));
}

struct BoxCase {
    const char* name;
    bool looking_toward_plus_z;
    // size reaches out to both sides of x and z, so it is half the width: z -20 with size 1 covers
    // -21 to -19.
    float x, y, z, size, height;
    // 0 is outside, 1 partly inside, 2 wholly inside.
    int expected;
};

// ChunkBelowTheCamera is a close call: its near side is at z -32, where the bottom plane lies at y
// -32, just under the box's bottom at -30.
const BoxCase box_cases[] = {
    {"FullyInside", false, 0, -1, -20, 1, 2, 2},
    {"AcrossTheRightPlane", false, 19, 0, -20, 2, 1, 1},
    {"Behind", false, 0, 0, 20, 1, 2, 0},
    {"AcrossTheFarPlane", false, 0, 0, -100, 1, 1, 1},
    // Only the lowered bottom corners of the z - size side are below the top
    // plane (y < -z): the box counts as seen.
    {"LoweredBottomAtZMinusSize", false, 0, 21, -20, 1, 1, 1},
    // Looking toward +z the top plane is y < z; the z + size side keeps its
    // bottom at y, so nothing of this box is below it.
    {"BottomAtYOnZPlusSize", true, 0, 21.5F, 20, 1, 1, 0},
    {"ChunkBelowTheCamera", false, 8, -30, -40, 8, 30, 2},
};

class FrustumBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FrustumBox, ClassifiesTheBox) {
    const BoxCase& c = GetParam();
    set_frustum(c.looking_toward_plus_z);
    EXPECT_EQ(camera_cube_in_frustum(c.x, c.y, c.z, c.size, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrustumBox, ::testing::ValuesIn(box_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
