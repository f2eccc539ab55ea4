// test_player_interp.cpp -- other players shown a delay behind their updates: the track, bursts, blends, the delay
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "camera.h"
#include "main.h"
#include "network.h"
#include "network_packets.h"
#include "network_updates.h"
#include "player.h"
#include "player_interp.h"
#include "test_support.h"
#include "window.h"

namespace {

const int ID = 7;

struct Point {
    float arrival; // window clock
    float x;       // map x; y and z stay 0
};

struct TrackCase {
    const char* name;
    std::vector<Point> points;
    float spacing; // of the pushes
    float now, delay;
    bool predicted; // the track does not reach now - delay: the player is left where it is
    float x;        // expected x otherwise
};

const TrackCase track_cases[] = {
    {"between two updates", {{10.0f, 0}, {10.1f, 1}, {10.2f, 3}}, 0.05f, 10.25f, 0.1f, false, 2.0f},
    {"on an update", {{10.0f, 0}, {10.1f, 1}, {10.2f, 3}}, 0.05f, 10.2f, 0.1f, false, 1.0f},
    {"a quarter of the way", {{10.0f, 0}, {10.1f, 1}, {10.2f, 3}}, 0.05f, 10.125f, 0.1f, false, 0.25f},
    {"before the oldest: held there", {{10.0f, 4}, {10.1f, 5}}, 0.05f, 10.05f, 0.1f, false, 4.0f},
    {"past the newest: the prediction's", {{10.0f, 0}, {10.1f, 1}}, 0.05f, 10.25f, 0.1f, true, 0.0f},
    // Updates of a burst left the server an interval apart, the last one
    // freshest: the ones before it go back in time.
    {"a burst is spread back over its interval", {{10.0f, 0}, {10.2f, 1}, {10.2f, 2}, {10.2f, 3}}, 0.05f,
     10.225f, 0.1f, false, 1.5f},
    {"an update just after a burst pushes it back further", {{10.0f, 0}, {10.1f, 1}, {10.1f, 2}, {10.12f, 3}},
     0.05f, 10.145f, 0.1f, false, 1.5f},
};

void PrintTo(const TrackCase& c, std::ostream* out) {
    *out << c.name;
}

class PlayerInterpTrack : public ::testing::TestWithParam<TrackCase> {
protected:
    void SetUp() override {
        player_interp_set_enabled(true);
        player_interp_reset_all();
        memset(&p, 0, sizeof(p));
    }
    void TearDown() override { player_interp_reset_all(); }
    Player p;
};

TEST_P(PlayerInterpTrack, ShowsWhereTheTrackStoodADelayAgo) {
    const TrackCase& c = GetParam();
    for(const Point& point : c.points) {
        const float pos[3] = {point.x, 0.0f, 0.0f};
        player_interp_push(ID, pos, point.arrival, c.spacing);
    }
    // The player stands a block behind; the same moment shown again once the
    // blend is over puts it on the track. When the track does not reach,
    // it stays where it is.
    p.pos[0] = p.eye[0] = c.x - 1.0f;
    player_interp_apply(&p, ID, c.now, c.delay);
    player_interp_apply(&p, ID, c.now + 0.25f, c.delay + 0.25f);
    if(c.predicted) {
        EXPECT_FLOAT_EQ(p.pos[0], c.x - 1.0f);
        return;
    }
    EXPECT_NEAR(p.pos[0], c.x, 1e-4f);
    EXPECT_NEAR(p.eye[0], c.x, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerInterpTrack, ::testing::ValuesIn(track_cases),
                         [](const ::testing::TestParamInfo<TrackCase>& info) {
                             std::string name;
                             for(const char* q = info.param.name; *q; q++)
                                 name += std::isalnum((unsigned char)*q) ? *q : '_';
                             return name;
                         });

class PlayerInterp : public ::testing::Test {
protected:
    void SetUp() override {
        player_interp_set_enabled(true);
        player_interp_reset_all();
        memset(&p, 0, sizeof(p));
    }
    void TearDown() override {
        player_interp_reset_all();
        player_init();
        window_clock_unpin();
    }
    void push(float arrival, float x) {
        const float pos[3] = {x, 0.0f, 0.0f};
        player_interp_push(ID, pos, arrival, 0.05f);
    }
    Player p;
};

TEST_F(PlayerInterp, BackFromThePredictionTheDifferenceFadesWithoutAJump) {
    // A track along +x at 10 blocks a second; the prediction ran 0.5 ahead.
    for(int i = 0; i <= 10; i++)
        push(10.0f + 0.1f * (float)i, (float)i);
    p.pos[0] = p.eye[0] = 5.5f + 0.5f; // where the track stands at 10.55, and half a block more
    p.eye[1] = 1.0f;
    float last = p.pos[0];
    for(int frame = 0; frame <= 30; frame++) {
        float now = 10.65f + (float)frame / 100.0f;
        float before = p.pos[0];
        player_interp_apply(&p, ID, now, 0.1f);
        float track = (now - 0.1f - 10.0f) * 10.0f;
        if(frame == 0) {
            EXPECT_FLOAT_EQ(p.pos[0], before) << "no jump onto the track";
        }
        // Fades over 0.2 s: never back, never past the prediction's lead.
        EXPECT_GE(p.pos[0], last - 1e-4f) << frame;
        EXPECT_LE(p.pos[0], track + 0.5f + 1e-4f) << frame;
        if(frame >= 20) {
            EXPECT_NEAR(p.pos[0], track, 1e-3f) << frame;
        }
        EXPECT_FLOAT_EQ(p.eye[1], 1.0f) << "the eye moves with the body, keeping its height";
        last = p.pos[0];
    }
}

TEST_F(PlayerInterp, AheadOfASlowTrackThePlayerWaitsForIt) {
    // The track walks a block a second; the prediction got 1.5 ahead.
    for(int i = 0; i <= 30; i++)
        push(10.0f + 0.1f * (float)i, 0.1f * (float)i);
    p.pos[0] = p.eye[0] = 2.0f;
    p.pos[2] = p.eye[2] = 0.5f; // and half a block aside, which fades
    float last = p.pos[0];
    for(int frame = 0; frame <= 240; frame++) {
        float now = 10.6f + (float)frame / 100.0f;
        player_interp_apply(&p, ID, now, 0.1f);
        EXPECT_GE(p.pos[0], last - 1e-4f) << frame;
        last = p.pos[0];
        if(frame == 30) {
            EXPECT_NEAR(p.pos[0], 2.0f, 1e-3f) << "waits where it is";
            EXPECT_NEAR(p.pos[2], 0.0f, 1e-3f) << "back on the track's line";
        }
    }
    // The track has passed the spot: on it again.
    EXPECT_NEAR(p.pos[0], 10.6f + 2.4f - 0.1f - 10.0f, 1e-3f);
}

TEST_F(PlayerInterp, AFarTrackIsTakenOnlyWhenItStaysFar) {
    // After a stall the first updates lag far behind the prediction: it goes on.
    for(int i = 0; i <= 10; i++)
        push(10.0f + 0.1f * (float)i, (float)i);
    float far = 1.0f + PLAYER_INTERP_SNAP_DISTANCE + 0.5f;
    p.pos[0] = p.eye[0] = far;
    player_interp_apply(&p, ID, 10.2f, 0.1f);
    EXPECT_FLOAT_EQ(p.pos[0], far);
    player_interp_apply(&p, ID, 10.2f + PLAYER_INTERP_FAR_WAIT - 0.05f, 0.1f + PLAYER_INTERP_FAR_WAIT - 0.05f);
    EXPECT_FLOAT_EQ(p.pos[0], far);
    // Still far: the server's correction, taken at once.
    player_interp_apply(&p, ID, 10.2f + PLAYER_INTERP_FAR_WAIT + 0.05f, 0.1f + PLAYER_INTERP_FAR_WAIT + 0.05f);
    EXPECT_NEAR(p.pos[0], 1.0f, 1e-3f);
}

TEST_F(PlayerInterp, ATrackFarAheadOfASlowPredictionIsBlendedInto) {
    for(int i = 0; i <= 10; i++)
        push(10.0f + 0.1f * (float)i, (float)i);
    p.pos[0] = p.eye[0] = 0.5f; // the track at 5.5, five blocks ahead
    player_interp_apply(&p, ID, 10.65f, 0.1f);
    EXPECT_FLOAT_EQ(p.pos[0], 0.5f) << "no jump";
    player_interp_apply(&p, ID, 10.75f, 0.1f);
    EXPECT_NEAR(p.pos[0], 6.5f - 2.5f, 1e-3f) << "half the difference faded";
    player_interp_apply(&p, ID, 10.9f, 0.1f);
    EXPECT_NEAR(p.pos[0], 8.0f, 1e-3f);
}

TEST_F(PlayerInterp, ATrackThatCatchesUpIsBlendedInto) {
    for(int i = 0; i <= 10; i++)
        push(10.0f + 0.1f * (float)i, (float)i);
    p.pos[0] = p.eye[0] = 5.0f;
    player_interp_apply(&p, ID, 10.2f, 0.1f); // the track at 1: too far
    EXPECT_FLOAT_EQ(p.pos[0], 5.0f);
    p.pos[0] = p.eye[0] = 5.2f;               // the prediction walked on
    player_interp_apply(&p, ID, 10.6f, 0.1f); // the track at 5: near
    EXPECT_FLOAT_EQ(p.pos[0], 5.2f) << "blended, no jump";
    player_interp_apply(&p, ID, 10.85f, 0.1f);
    EXPECT_NEAR(p.pos[0], 7.5f, 1e-3f);
}

TEST_F(PlayerInterp, ATrackIsForgottenWhenItsSlotIsReset) {
    players[ID].pos[0] = players[ID].eye[0] = 3.0f;
    push(10.0f, 0.0f);
    push(10.1f, 1.0f);
    player_reset(&players[ID]);
    player_interp_apply(&players[ID], ID, 10.15f, 0.1f);
    EXPECT_FLOAT_EQ(players[ID].pos[0], 3.0f);
    // The first point of a new track tells the caller to place the player.
    const float pos[3] = {1.0f, 0.0f, 0.0f};
    EXPECT_TRUE(player_interp_push(ID, pos, 10.2f, 0.05f));
    EXPECT_FALSE(player_interp_push(ID, pos, 10.3f, 0.05f));
}

TEST_F(PlayerInterp, AfterASeekPlayersStandAtTheirNewestUpdate) {
    Player* q = &players[ID];
    q->connected = q->alive = 1;
    q->pos[0] = q->eye[0] = 1.0f;
    q->eye[1] = 2.0f;
    push(10.0f, 5.0f);
    push(10.0f, 6.0f); // fed at once, as a seek does
    player_interp_settle_all();
    EXPECT_FLOAT_EQ(q->pos[0], 6.0f);
    EXPECT_FLOAT_EQ(q->eye[0], 6.0f);
    EXPECT_FLOAT_EQ(q->eye[1], 2.0f);
    const float pos[3] = {7.0f, 0.0f, 0.0f};
    EXPECT_TRUE(player_interp_push(ID, pos, 10.1f, 0.05f)) << "a new track";
}

TEST_F(PlayerInterp, DrawnAsTheyComeWhenSwitchedOff) {
    push(10.0f, 0.0f);
    push(10.1f, 1.0f);
    player_interp_set_enabled(false);
    p.pos[0] = 9.0f;
    player_interp_apply(&p, ID, 10.15f, 0.1f);
    EXPECT_FLOAT_EQ(p.pos[0], 9.0f);
    player_interp_set_enabled(true);
}

TEST_F(PlayerInterp, ThePerFrameUpdatePlacesOtherPlayersOnTheirTracks) {
    // Far beyond the render distance, so nothing is drawn; the track runs along +x.
    float distance = settings.render_distance;
    settings.render_distance = 16.0f;
    camera_x = camera_y = camera_z = 0.0f;
    test_map_empty();
    net_updates_reset();
    Player* q = &players[ID];
    player_reset(q);
    q->connected = q->alive = 1;
    q->pos[1] = q->eye[1] = 0.0f; // at the track's height
    for(int i = 0; i <= 10; i++)
        push(50.0f + 0.1f * (float)i, 100.0f + (float)i);
    q->pos[0] = q->eye[0] = 103.0f;
    window_clock_pin(50.4f); // the track at 50.3 with the first delay, one interval
    player_update(0.0f, 0);
    EXPECT_NEAR(q->pos[0], 103.0f, 1e-3f);
    window_clock_pin(50.7f);
    player_update(0.3f, 0);
    EXPECT_NEAR(q->pos[0], 106.0f, 1e-3f);
    settings.render_distance = distance;
}

TEST(PlayerInterpDelay, FollowsTheMeasuredDelayAtATenthOfTheClock) {
    player_interp_reset_all();
    struct Step {
        float target, now, shown;
    } steps[] = {{0.1f, 20.0f, 0.1f}, {0.3f, 20.5f, 0.15f}, {0.3f, 21.0f, 0.2f}, {0.3f, 23.0f, 0.3f},
                 {0.05f, 23.1f, 0.29f}, {0.29f, 23.2f, 0.29f}};
    for(const Step& s : steps)
        EXPECT_NEAR(player_interp_delay(s.target, s.now), s.shown, 1e-4f) << s.now;
    player_interp_reset_all();
}

// Through the player-state handler: the first update places a player, later
// ones join the track, an unsequenced one that is older is left out whole.
TEST(PlayerInterpHandler, UpdatesJoinTheTrackAndAnOlderOneIsLeftOut) {
    player_interp_set_enabled(true);
    player_init();
    net_updates_reset();
    local_player_id = 0;
    Player* other = &players[1];
    other->connected = other->alive = 1;
    auto states = [](float wire_x, float direction_x) {
        // Version-3 records: 0 the local player, 1 the other one.
        std::vector<uint8_t> b(24, 0);
        const float fields[6] = {wire_x, 200.0f, 23.0f, direction_x, 0.0f, 0.0f};
        const uint8_t* bytes = (const uint8_t*)fields;
        b.insert(b.end(), bytes, bytes + sizeof(fields));
        return b;
    };
    float now = 300.0f;
    for(int i = 0; i < 8; i++) {
        window_clock_pin(now);
        std::vector<uint8_t> b = states(100.0f + (float)i, 1.0f);
        read_PacketPlayerStates(b.data(), (int)b.size());
        if(i == 0)
            EXPECT_FLOAT_EQ(other->pos[0], 100.0f) << "placed by the first";
        else
            EXPECT_FLOAT_EQ(other->pos[0], 100.0f) << "later ones wait on the track";
        now += 0.1f;
    }
    // Held back on the way: comes 0.03 s after a newer one.
    window_clock_pin(now - 0.07f);
    net_updates_ordered = false;
    std::vector<uint8_t> old = states(103.0f, -1.0f);
    read_PacketPlayerStates(old.data(), (int)old.size());
    net_updates_ordered = true;
    EXPECT_FLOAT_EQ(other->orientation[0], 1.0f) << "nothing of it is taken";
    // Shown a delay behind (0.1 s, one interval): halfway between the
    // updates that came at 300.6 and 300.7.
    float delay = net_updates_delay();
    EXPECT_NEAR(delay, 0.1f, 1e-3f);
    other->pos[0] = other->eye[0] = 106.5f;
    player_interp_apply(other, 1, 300.75f, delay);
    EXPECT_NEAR(other->pos[0], 106.5f, 0.02f);
    window_clock_unpin();
    player_init();
    net_updates_reset();
}

} // namespace
