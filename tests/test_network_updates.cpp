// test_network_updates.cpp -- the interval, jitter and order of the server's world updates
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network_updates.h"

namespace {

struct Arrival {
    float gap;    // seconds after the one before
    bool ordered; // delivered in the connection's order
    bool taken;   // expected answer
};

// The expected values are what the module reports after the whole pattern has been played `times`
// times.
struct UpdatesCase {
    const char* name;
    std::vector<Arrival> arrivals; // repeated `times` times
    int times;
    float interval, jitter, delay; // expected afterwards
};

std::vector<Arrival> regular(float gap, int n) {
    return std::vector<Arrival>((size_t)n, Arrival{gap, true, true});
}

// The interval is the usual gap, not the mean: 0.1, 0.25 and 0 average about 0.117 but give 0.1.
// The delay is interval plus jitter, 0.1 + 0.15 = 0.25, held at 0.4 when 0.1 + 0.8 would pass it.
// In the unsequenced case the refused update does not restart the clock: 0.05 + 0.05 makes a
// regular 0.1 since the last one taken, so the jitter stays 0.
const UpdatesCase updates_cases[] = {
    {"nothing measured yet", {{0.3f, true, true}, {0.3f, true, true}}, 1, 0.1f, 0.0f, 0.1f},
    {"ten a second", regular(0.1f, 1), 40, 0.1f, 0.0f, 0.1f},
    {"twenty a second stays above the least delay", regular(0.05f, 1), 40, 0.05f, 0.0f, 0.05f},
    {"every third held back and then in a burst",
     {{0.1f, true, true}, {0.25f, true, true}, {0.0f, true, true}},
     12, 0.1f, 0.15f, 0.25f},
    {"a long hold now and then stays within the most delay",
     {{0.1f, true, true}, {0.1f, true, true}, {0.9f, true, true}},
     12, 0.1f, 0.8f, 0.4f},
    {"unsequenced: one well before the next was due is older",
     {{0.1f, false, true}, {0.1f, false, true}, {0.05f, false, false}, {0.05f, false, true}},
     10, 0.1f, 0.0f, 0.1f},
    {"in order: a burst is newer", {{0.1f, true, true}, {0.1f, true, true}, {0.01f, true, true}}, 10, 0.1f, 0.09f,
     0.19f},
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of UpdatesCase.
void PrintTo(const UpdatesCase& c, std::ostream* out) {
    *out << c.name;
}

class NetUpdates : public ::testing::TestWithParam<UpdatesCase> {
protected:
    // The measurements are shared by the whole module, so they are cleared on both sides of each
    // case.
    void SetUp() override { net_updates_reset(); }
    void TearDown() override { net_updates_reset(); }
};

TEST_P(NetUpdates, MeasuresAndOrders) {
    const UpdatesCase& c = GetParam();
    float now = 100.0f;
    // This arrival only starts the clock; the first gap is measured from it.
    ASSERT_TRUE(net_updates_arrival(now, true)); // the first is always taken
    for(int round = 0; round < c.times; round++)
        for(size_t i = 0; i < c.arrivals.size(); i++) {
            const Arrival& a = c.arrivals[i];
            now += a.gap;
            EXPECT_EQ(net_updates_arrival(now, a.ordered), a.taken) << "round " << round << " arrival " << i;
        }
    EXPECT_NEAR(net_updates_interval(), c.interval, 0.002f);
    EXPECT_NEAR(net_updates_jitter(), c.jitter, 0.002f);
    EXPECT_NEAR(net_updates_delay(), c.delay, 0.002f);
    EXPECT_NEAR(net_updates_spacing(), c.interval, 0.002f);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetUpdates, ::testing::ValuesIn(updates_cases),
                         [](const ::testing::TestParamInfo<UpdatesCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so "ten a second" becomes "ten_a_second".
                             std::string name;
                             for(const char* p = info.param.name; *p; p++)
                                 name += std::isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

TEST(NetUpdatesReset, ForgetsTheMeasurements) {
    net_updates_reset();
    float now = 5.0f;
    for(int i = 0; i < 20; i++)
        net_updates_arrival(now += 0.25f, true);
    EXPECT_NEAR(net_updates_interval(), 0.25f, 1e-4f);
    // Without this, an unsequenced update 0.01 s after the last one would look far too early for a
    // 0.25 s interval.
    net_updates_reset();
    EXPECT_FLOAT_EQ(net_updates_interval(), NET_UPDATES_INTERVAL_DEFAULT);
    // After a reset the first update is taken whenever it comes.
    EXPECT_TRUE(net_updates_arrival(now + 0.01f, false));
    net_updates_reset();
}

} // namespace
