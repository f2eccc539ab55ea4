// test_particle.cpp -- the ring's full rule, cube creation, casings, falling, bouncing and coming to rest
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "camera.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "network.h"
#include "network_packets.h"
#include "particle.h"
#include "test_support.h"
#include "player.h"
#include "test_gl.h"
#include "window.h"

namespace {

const float DT = 1.0f / 60.0f;
const int FLOOR = 10; // map y of the ground layer; its top is at height 11

// Each test starts with an empty map, an empty ring and the clock pinned at 20 s. The two kinds of
// time are separate: particle_update(DT) moves particles by one frame, while their age comes from
// the pinned clock. A test ages a particle by pinning a later time, and the ring's first record
// lands in slot 0.
class ParticleWorld : public ::testing::Test {
protected:
    void SetUp() override {
        test_map_empty();
        particle_init();
        window_clock_pin(20.0f);
    }
    void TearDown() override {
        window_clock_unpin();
        // Only cells written through solid() are put back to air, so a test that writes map_colors
        // directly would leave its blocks to the next one.
        for(size_t i : touched)
            map_colors[i] = MAP_AIR;
        player_init();
    }
    // Writes straight into the grid, x running fastest, then z, then y. For example (100, 10, 100)
    // is index 100 + 512 * (100 + 512 * 10) = 2672740. Setting a cell twice is fine, as it is
    // merely cleared twice.
    void solid(int x, int y, int z, uint32_t colour = 0x406080) {
        size_t i = (size_t)x + 512u * ((size_t)z + 512u * (size_t)y);
        map_colors[i] = colour;
        touched.push_back(i);
    }
    // One still cube of size 0.1 placed by hand.
    static Particle* cube(float x, float y, float z, float vx, float vy, float vz) {
        // Speed 0 and equal size limits take the spread out of particle_create, so the velocity
        // set below is the whole motion.
        particle_create(0x00FF00, x, y, z, 0.0f, 1.0f, 1, 0.1f, 0.1f);
        // particle_end is one past the newest record. Adding PARTICLES_MAX - 1 before the modulo
        // steps back one slot and also works when the end has wrapped to 0. The pointer refers to
        // the slot, so it is only good until the ring reuses it.
        Particle* p = &particles[(particle_end + PARTICLES_MAX - 1) % PARTICLES_MAX];
        p->velocity[0] = vx, p->velocity[1] = vy, p->velocity[2] = vz;
        return p;
    }
    std::vector<size_t> touched;
};

TEST_F(ParticleWorld, FullRingDropsItsOldestCube) {
    // Colours number the cubes 1, 2, 3, ...
    for(uint32_t n = 1; n < PARTICLES_MAX; n++)
        particle_create(n, 0, 70, 0, 1.0f, 1.0f, 1, 0.1f, 0.2f);
    EXPECT_EQ(particle_count(), PARTICLES_MAX - 1);
    EXPECT_EQ(particles[particle_start].color, 1u);
    // The ring keeps one slot free: the next cube already pushes the first out.
    particle_create(PARTICLES_MAX, 0, 70, 0, 1.0f, 1.0f, 1, 0.1f, 0.2f);
    EXPECT_EQ(particle_count(), PARTICLES_MAX - 1);
    EXPECT_EQ(particles[particle_start].color, 2u);
    // The 8193rd takes the first cube's slot, and the oldest left goes.
    particle_create(PARTICLES_MAX + 1, 0, 70, 0, 1.0f, 1.0f, 1, 0.1f, 0.2f);
    // After PARTICLES_MAX creations the end has wrapped to 0, so this one is written there while
    // the start moves from slot 1 to slot 2, which holds colour 3.
    EXPECT_EQ(particles[0].color, (uint32_t)PARTICLES_MAX + 1);
    EXPECT_EQ(particles[particle_start].color, 3u);
    EXPECT_EQ(particle_count(), PARTICLES_MAX - 1);
}

TEST_F(ParticleWorld, CasingsIntoAFullRingDropTheOldestToo) {
    // A single call for PARTICLES_MAX - 1 cubes fills the ring to its limit, so the casing below
    // has to push one out.
    particle_create(0x123456, 0, 70, 0, 1.0f, 1.0f, PARTICLES_MAX - 1, 0.1f, 0.2f);
    // Taken before casing_create, which moves the start on by one.
    int oldest = particle_start;
    Player shooter = {};
    shooter.weapon = WEAPON_SHOTGUN;
    shooter.casing_pos[0] = 5.0f, shooter.casing_pos[1] = 6.0f, shooter.casing_pos[2] = 7.0f;
    shooter.casing_dir[0] = 0.0f, shooter.casing_dir[1] = 0.0f, shooter.casing_dir[2] = -1.0f;
    shooter.orientation[0] = 1.0f;
    casing_create(&shooter);
    EXPECT_EQ(particle_count(), PARTICLES_MAX - 1);
    EXPECT_EQ(particle_start, (oldest + 1) % PARTICLES_MAX);
    const Particle* c = &particles[(particle_end + PARTICLES_MAX - 1) % PARTICLES_MAX];
    // The type field tells the two kinds apart: a casing carries its weapon there, a cube
    // PARTICLE_CUBE.
    EXPECT_EQ(c->type, WEAPON_SHOTGUN);
    EXPECT_FLOAT_EQ(c->pos[2], 7.0f);
    // The casing leaves along casing_dir at 3.5 blocks per second: -1 * 3.5.
    EXPECT_FLOAT_EQ(c->velocity[2], -3.5f);
    EXPECT_FLOAT_EQ(c->orientation[0], 1.0f);
    EXPECT_FLOAT_EQ(c->size, 0.1f);
    EXPECT_EQ(c->created, 20.0f);
}

TEST_F(ParticleWorld, CubesFlyOutAtTheirSpeedWithTheVerticalScaled) {
    particle_create(0xABCDEF, 1.0f, 2.0f, 3.0f, 2.5f, 1.0f, 50, 0.1f, 0.25f);
    particle_create(0xABCDEF, 1.0f, 2.0f, 3.0f, 2.0f, 0.0f, 50, 0.3f, 0.3f);
    // An assertion that stops the test, because the loop relies on slots 0 to 49 coming from the
    // first call and 50 to 99 from the second.
    ASSERT_EQ(particle_count(), 100);
    for(int i = 0; i < 100; i++) {
        const Particle* p = &particles[i];
        EXPECT_EQ(p->type, PARTICLE_CUBE);
        EXPECT_EQ(p->color, 0xABCDEFu);
        EXPECT_FLOAT_EQ(p->pos[1], 2.0f);
        const float* v = p->velocity;
        if(i < 50) {
            EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 2.5f, 1e-4f);
            EXPECT_GE(p->size, 0.1f);
            EXPECT_LE(p->size, 0.25f);
        } else {
            EXPECT_EQ(v[1], 0.0f); // vertical factor 0: flat
            // The vertical part is removed without stretching the rest back to full length, so 2.0
            // is an upper limit here, not the exact speed.
            EXPECT_LE(std::sqrt(v[0] * v[0] + v[2] * v[2]), 2.0f + 1e-4f);
            EXPECT_FLOAT_EQ(p->size, 0.3f);
        }
    }
}

// The edge is size * (1 - age / 2) and the limit is 0.01. At 1.79 s it is 0.1 * 0.105 = 0.0105 and
// the cube stays; at 1.81 s it is 0.0095 and the cube goes.
TEST_F(ParticleWorld, ShrunkCubesRetireAfterAbout1Point8Seconds) {
    particle_create(1, 100, 70, 100, 0.0f, 1.0f, 1, 0.1f, 0.1f);
    window_clock_pin(21.79f);
    particle_update(DT);
    EXPECT_EQ(particle_count(), 1);
    window_clock_pin(21.81f);
    particle_update(DT);
    EXPECT_EQ(particle_count(), 0);
}

TEST_F(ParticleWorld, FallsInTheAirAndBouncesOffTheGround) {
    for(int x = 98; x <= 102; x++)
        for(int z = 98; z <= 102; z++)
            solid(x, FLOOR, z);
    Particle* p = cube(100.5f, 14.0f, 100.5f, 0.0f, 0.0f, 0.0f);
    particle_update(DT);
    // Gravity is added first and the drag then applies to the sum: -32 / 60 = -0.533, times
    // 0.4^(1/60) = 0.985, gives about -0.525.
    EXPECT_NEAR(p->velocity[1], -32.0f * DT * std::pow(0.4f, DT), 1e-5f);
    float lowest = 14.0f;
    bool bounced = false;
    // The clock stays at 20 s, so the cube does not age or shrink during these frames and p stays
    // valid.
    for(int frame = 0; frame < 100; frame++) {
        float before = p->velocity[1];
        particle_update(DT);
        lowest = std::fmin(lowest, p->pos[1]);
        // A bounce is a change from falling faster than 1 to rising within one frame; the
        // threshold keeps tiny movements at rest from counting.
        bounced |= before < -1.0f && p->velocity[1] > 0.0f;
    }
    EXPECT_TRUE(bounced);
    EXPECT_GE(lowest, (float)FLOOR + 1.0f); // never inside the ground
}

TEST_F(ParticleWorld, RestingCubeKeepsOnlyAHorizontalSpeedOfATenthOrMore) {
    for(int x = 98; x <= 102; x++)
        for(int z = 98; z <= 102; z++)
            solid(x, FLOOR, z);
    // Contact slows the cube by 0.1^DT, about 0.962 per frame, in place of the air's 0.4^DT, about
    // 0.985; the two are not multiplied together.
    const float touch = std::pow(0.1f, DT), air = std::pow(0.4f, DT);
    const struct {
        float height;
        float vx;
        float expected;
    } cases[] = {
        // On the ground and moving down into it: contact.
        {FLOOR + 1.001f, 0.05f, 0.0f},
        {FLOOR + 1.001f, 0.1f, 0.0f}, // 0.1 x 0.96 is below 0.1
        {FLOOR + 1.001f, 0.2f, 0.2f * touch},
        {FLOOR + 1.001f, -0.5f, -0.5f * touch},
        // In the air only the drag applies.
        {FLOOR + 5.0f, 0.05f, 0.05f * air},
    };
    for(const auto& c : cases) {
        particle_init();
        // The downward speed of 1 covers at least 0.016 in a frame, more than the gap of 0.001, so
        // the low cases touch the ground in this single step while the high one stays clear.
        Particle* p = cube(100.5f, c.height, 100.5f, c.vx, -1.0f, 0.0f);
        particle_update(DT);
        EXPECT_NEAR(p->velocity[0], c.expected, 1e-6f) << c.height << " " << c.vx;
    }
}

TEST_F(ParticleWorld, WallTurnsTheCubeBack) {
    for(int y = FLOOR; y <= FLOOR + 6; y++)
        solid(101, y, 100);
    // One frame at speed 6 covers about 0.1, which would take the cube from 100.95 past the wall's
    // face at x = 101.
    Particle* p = cube(100.95f, FLOOR + 3.5f, 100.5f, 6.0f, 0.0f, 0.0f);
    particle_update(DT);
    EXPECT_FLOAT_EQ(p->pos[0], 100.95f);
    EXPECT_LT(p->velocity[0], 0.0f);
    // The blocked axis is reversed and keeps 0.6 of its speed, 6 * -0.6 = -3.6. The contact drag
    // then applies to walls as it does to the ground, leaving about -3.46.
    EXPECT_NEAR(p->velocity[0], -3.6f * std::pow(0.1f, DT), 1e-5f);
}

TEST_F(ParticleWorld, BrokenPositionsStayHarmless) {
    // Neither coordinates near the limit of float nor NAN have an int value, and converting them
    // to a map cell would be undefined behaviour. The test asks only that the update returns and
    // keeps the record.
    cube(3e38f, -3e38f, NAN, 1.0f, 1.0f, 1.0f);
    particle_update(DT);
    EXPECT_EQ(particle_count(), 1);
}

TEST_F(ParticleWorld, DestroyedBlocksBurstInTheirColour) {
    net_connected = false;
    const struct {
        int action;
        int height;
        int count;
    } cases[] = {{BLOCK_ACTION_DESTROY, 30, 8}, {BLOCK_ACTION_DESTROY, 0, 0}, {BLOCK_ACTION_SPADE, 30, 8},
                 {BLOCK_ACTION_SPADE, 1, 0}};
    for(const auto& c : cases) {
        // Restarting the ring puts this case's cubes in slots 0 to 7 again. The wall is rebuilt as
        // well, since the previous case may have cut it.
        particle_init();
        // A wall three columns wide, so what stays above a cut rests on its
        // neighbours instead of falling.
        for(int x = 149; x <= 151; x++)
            for(int y = 0; y < 64; y++)
                solid(x, y, 250, 0x0A0B0C);
        PacketWriter w;
        packet_writer_init(&w);
        packet_write_u8(&w, 3);
        packet_write_u8(&w, (uint8_t)c.action);
        packet_write_i32(&w, 150);
        packet_write_i32(&w, 250);
        // Height on the wire counts down from the top: height 30 is sent as 63 - 30 = 33. The
        // coordinate before it is the map's z.
        packet_write_i32(&w, 63 - c.height);
        read_PacketBlockChange(w.data, w.length);
        ASSERT_EQ(particle_count(), c.count) << c.action << " at " << c.height;
        for(int i = 0; i < c.count; i++) {
            EXPECT_EQ(particles[i].color, 0x0A0B0Cu);
            // No update has run, so all the cubes still sit at the centre of the block named in
            // the packet.
            EXPECT_FLOAT_EQ(particles[i].pos[0], 150.5f);
            EXPECT_FLOAT_EQ(particles[i].pos[1], c.height + 0.5f);
            EXPECT_FLOAT_EQ(particles[i].pos[2], 250.5f);
        }
        // The server's echo of a block that is already gone shows nothing.
        if(c.action == BLOCK_ACTION_DESTROY && c.count) {
            // The same packet again finds air, so the count stays at 8 instead of growing to 16.
            read_PacketBlockChange(w.data, w.length);
            EXPECT_EQ(particle_count(), c.count);
        }
    }
}

// A cube is drawn with half edge (1 - age / 2) * size / 2: a cube of size 1
// seen face on covers half the view's width when new, a quarter after 1 s.
TEST_F(ParticleWorld, CubesShrinkWithAge) {
    GLFWwindow* window = test_gl_window(64, 64);
    if(!window)
        GTEST_SKIP() << "no display";
    OnExit close([window] { glfwDestroyWindow(window); });
    const struct {
        float age;
        int lit; // pixels
    } cases[] = {{0.0f, 32 * 32}, {1.0f, 16 * 16}};
    Scoped<float> distance(settings.render_distance, 128.0f);
    for(const auto& c : cases) {
        particle_init();
        particle_create(0xFFFFFF, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1, 1.0f, 1.0f);
        // The cube is created before this line, at the time left on the clock. That is 20 s in
        // both passes because the age 0 case comes first, so the order of the cases matters.
        window_clock_pin(20.0f + c.age);
        // The camera stands over the cube so that the render distance cannot hide it.
        camera_x = camera_z = 0.0f;
        glViewport(0, 0, 64, 64);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for(float* m : {matrix_projection, matrix_view, matrix_model}) {
            matrix_select(m);
            matrix_identity();
        }
        matrix_select(matrix_projection);
        // Two units span 64 pixels, so an edge of 1 covers 32 of them, and the edge of 0.5 left
        // after 1 s covers 16.
        matrix_ortho(-1, 1, -1, 1, -10, 10);
        matrix_upload_p();
        matrix_select(matrix_model);
        matrix_upload();
        particle_render();
        std::vector<uint8_t> rgba(64 * 64 * 4);
        glFinish();
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        int lit = 0;
        for(int i = 0; i < 64 * 64; i++)
            lit += rgba[i * 4] > 128;
        // The margin of 64 pixels is two full edges of the larger square, room for rounding at the
        // outline.
        EXPECT_NEAR(lit, c.lit, 2 * 32) << "age " << c.age;
    }
}


// A particle retires once its shrinking edge is below 0.01: cubes of 0.1,
// 0.25 and 0.5 after 1.8, 1.92 and 1.96 s, a casing (0.1) after 1.8 s.
TEST_F(ParticleWorld, LifetimeGrowsWithTheSize) {
    // Solving size * (1 - age / 2) = 0.01 for the age gives 2 * (1 - 0.01 / size): 1.92 s for
    // 0.25, as 0.01 / 0.25 = 0.04.
    struct Case {
        float size; // 0: a casing
        float lifetime;
    } cases[] = {{0.1f, 1.8f}, {0.25f, 1.92f}, {0.5f, 1.96f}, {0.0f, 1.8f}};
    for(const Case& c : cases) {
        for(float age : {c.lifetime - 0.005f, c.lifetime + 0.005f}) {
            particle_init();
            // Pinned again before creating, because the previous pass left the clock at a later
            // time.
            window_clock_pin(20.0f);
            if(c.size > 0.0f) {
                particle_create(1, 100, 70, 100, 0.0f, 1.0f, 1, c.size, c.size);
            } else {
                Player shooter = {};
                shooter.weapon = WEAPON_RIFLE;
                shooter.casing_pos[0] = shooter.casing_pos[2] = 100.0f;
                shooter.casing_pos[1] = 70.0f;
                casing_create(&shooter);
            }
            window_clock_pin(20.0f + age);
            particle_update(DT);
            EXPECT_EQ(particle_count(), age < c.lifetime ? 1 : 0) << "size " << c.size << " at " << age;
        }
    }
}

// A record that has shrunk away retires the oldest of the ring in its place:
// the ring only ever loses from its start.
TEST_F(ParticleWorld, ShrunkRecordRetiresTheOldest) {
    particle_create(1, 100, 70, 100, 0.0f, 1.0f, 1, 0.5f, 0.5f); // the oldest, lives 1.96 s
    particle_create(2, 100, 70, 100, 0.0f, 1.0f, 1, 0.1f, 0.1f); // lives 1.8 s
    // At age 1.85 s the first cube still has an edge of 0.5 * 0.075 = 0.0375, the second only
    // 0.0075. The second triggers the removal, yet it is the first that goes.
    window_clock_pin(21.85f);
    particle_update(DT);
    ASSERT_EQ(particle_count(), 1);
    EXPECT_EQ(particles[particle_start].color, 2u);
}

// Only particles within the render distance of the camera, measured on the
// ground (height does not count), are drawn; the limit itself is drawn.
TEST_F(ParticleWorld, DrawnWithinTheRenderDistanceOnTheGround) {
    GLFWwindow* window = test_gl_window(64, 64);
    if(!window)
        GTEST_SKIP() << "no display";
    OnExit close([window] { glfwDestroyWindow(window); });
    Scoped<float> distance(settings.render_distance, 100.0f);
    camera_x = 200.0f, camera_y = 30.0f, camera_z = 200.0f;
    // The diagonal cases show that the distance is a true circle: (70, 70) is 98.99 away and
    // drawn, (71, 71) is 100.41 and not, though each axis alone is below 100.
    struct Case {
        float dx, dy, dz;
        bool drawn;
    } cases[] = {
        {99.9f, 0, 0, true},   {100.0f, 0, 0, true},  {100.1f, 0, 0, false}, {0, 0, -99.0f, true},
        {0, 0, -101.0f, false}, {70.0f, 0, 70.0f, true}, {71.0f, 0, 71.0f, false}, {-71.0f, 0, -71.0f, false},
        {0, 300.0f, 0, true},  {1.0f, -200.0f, 1.0f, true},
    };
    particle_init();
    // Red is the lowest byte of the colour, so the table can hold at most 12 cases before 20 n
    // passes 255 and spills into green.
    uint32_t n = 0; // cube n has red 20 n
    for(const Case& c : cases)
        particle_create(20 * ++n, camera_x + c.dx, camera_y + c.dy, camera_z + c.dz, 0.0f, 1.0f, 1, 0.2f, 0.2f);
    glViewport(0, 0, 64, 64);
    for(float* m : {matrix_projection, matrix_view, matrix_model}) {
        matrix_select(m);
        matrix_identity();
    }
    matrix_select(matrix_projection);
    matrix_ortho(-1000, 1000, -1000, 1000, -1000, 1000); // everything in view
    matrix_upload_p();
    matrix_select(matrix_model);
    matrix_upload();
    // Collects the primitives that were drawn instead of reading pixels, so cubes that overlap on
    // screen can still be told apart by colour.
    std::vector<TestGlPrimitive> drawn = test_gl_feedback([] { particle_render(); });
    n = 0;
    for(const Case& c : cases) {
        n++;
        int faces = 0;
        for(const TestGlPrimitive& p : drawn)
            faces += p.is(20.0f * (float)n / 255.0f, 0, 0); // red 20 n
        // One face in the case's exact red is enough; the number of faces is not fixed here.
        EXPECT_EQ(faces > 0, c.drawn) << c.dx << "," << c.dy << "," << c.dz;
    }

    // Casings by the same rule; one of no gun is never drawn.
    if(!test_models_ready())
        return;
    // Weapon 7 is placed well inside the distance, so only its missing gun can keep it from being
    // drawn.
    struct CasingCase {
        int weapon;
        float dx;
        bool drawn;
    } casings[] = {{WEAPON_SMG, 99.0f, true}, {WEAPON_SMG, 101.0f, false}, {7, 10.0f, false}};
    for(const CasingCase& c : casings) {
        particle_init();
        Player shooter = {};
        shooter.weapon = (uint8_t)c.weapon;
        shooter.casing_pos[0] = camera_x + c.dx, shooter.casing_pos[1] = camera_y, shooter.casing_pos[2] = camera_z;
        shooter.orientation[0] = 1.0f;
        casing_create(&shooter);
        // The casing is alone in the ring, so any primitive at all must come from it and no colour
        // is needed.
        EXPECT_EQ(!test_gl_feedback([] { particle_render(); }).empty(), c.drawn) << c.weapon << " at " << c.dx;
    }
}

} // namespace
