// test_weapon.cpp -- firing rates, reloads, lockouts, block damage, pellets, recoil, simulated shots and the spade
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera.h"
#include "hud.h"
#include "main.h"
#include "map.h"
#include "map_physics.h"
#include "network.h"
#include "network_blocks.h"
#include "network_packets.h"
#include "particle.h"
#include "player.h"
#include "player_render.h"
#include "sound.h"
#include "test_sent.h"
#include "test_support.h"
#include "tracer.h"
#include "weapon.h"
#include "window.h"

namespace {

std::vector<PacketBlockChange> sent_block_changes() {
    std::vector<PacketBlockChange> out;
    for(const Sent& s : sent) {
        if(s.id != PACKET_BLOCK_CHANGE)
            continue;
        PacketBlockChange p;
        EXPECT_TRUE(packet_decode(s.payload.data(), (int)s.payload.size(), &p));
        out.push_back(p);
    }
    return out;
}

int active_tracers() {
    int n = 0;
    for(int i = 0; i < TRACERS_MAX; i++)
        n += tracers[i].active;
    return n;
}

// The shooter stands at eye height 30 looking along +x; the ray leaves 1.1
// above the eye.
const float EYE_X = 100.5f, EYE_Y = 30.0f, EYE_Z = 100.5f;
const int RAY_Y = 31;

class Weapon : public ::testing::Test {
protected:
    void SetUp() override {
        test_map_empty(); // the shots meet only what the test builds
        player_init();
        particle_init();
        tracer_init();
        // Damage marks last 10 s: every test starts long after the last one,
        // at clock values small enough to keep a float's steps below 1 ms.
        now = 1000.0f + 20.0f * (float)(test_counter++ % 200);
        window_clock_pin(now);
        main_random_seed(1); // the same spread in every run
        local_player_id = 0;
        local = place(0, EYE_X, EYE_Y, EYE_Z);
        local->held_item = TOOL_GUN;
        local->input_buttons = BUTTON_PRIMARY;
        camera_mode = CAMERA_FIRST_PERSON;
        camera_rot_x = 1.5707964f; // along +x
        camera_rot_y = 1.5707964f; // level
        hud_selection_menu = 0;
        local_last_shot_time = 0.0f;
        last_fire_input_sent = 0;
        net_connected = true;
        net_send_tap = capture;
        net_blocks_reset();
        sent.clear();
        arm(WEAPON_RIFLE);
    }
    void TearDown() override {
        net_send_tap = nullptr;
        net_connected = false;
        window_clock_unpin();
        for(size_t i : touched)
            map_colors[i] = MAP_AIR;
        player_init();
    }
    static Player* place(int id, float x, float y, float z) {
        Player* p = &players[id];
        player_reset(p);
        p->connected = 1;
        p->alive = 1;
        p->team = TEAM_1;
        p->pos[0] = p->eye[0] = x;
        p->pos[1] = p->eye[1] = y;
        p->pos[2] = p->eye[2] = z;
        const float ahead[3] = {1.0f, 0.0f, 0.0f};
        memcpy(p->orientation, ahead, sizeof(ahead));
        memcpy(p->orientation_smooth, ahead, sizeof(ahead));
        p->last_climb_time = -10.0f;
        p->item_disabled_time = -10.0f;
        p->item_use_time = -10.0f;
        // A slot keeps its spade state across a reset.
        p->spade_used = 0;
        p->spade_use_type = 0;
        p->spade_use_time = 0.0f;
        p->last_shot_time = 0.0f;
        return p;
    }
    void arm(int weapon) {
        local->weapon = (uint8_t)weapon;
        weapon_reset_ammo();
    }
    void solid(int x, int y, int z, uint32_t colour = 0x406080) {
        size_t i = (size_t)x + 512u * ((size_t)z + 512u * (size_t)y);
        map_colors[i] = colour;
        touched.push_back(i);
    }
    void at(float t) {
        now = t;
        window_clock_pin(t);
    }
    // Frames of the local weapon update every 10 ms for the given time;
    // returns the clock of every frame in which a round left.
    std::vector<float> hold_trigger(float seconds) {
        std::vector<float> shots;
        float start = now;
        for(int frame = 1; frame <= (int)(seconds * 100.0f); frame++) {
            at(start + (float)frame * 0.01f);
            int before = local_ammo;
            weapon_update();
            if(local_ammo < before)
                shots.push_back(now);
        }
        return shots;
    }
    // Damage marks are built by the block physics; without them no block
    // ever reaches 100.
    static bool damage_marks_work() {
        window_clock_pin(1.0f);
        // Repeated: the mark adds up to its cap of 100.
        int first = map_damage(0, 63, 0, 1);
        bool works = map_damage(0, 63, 0, 1) == std::min(first + 1, 100);
        return works;
    }
    Player* local;
    float now;
    std::vector<size_t> touched;
    static int test_counter;
};
int Weapon::test_counter;

TEST_F(Weapon, TableAccessorsGiveNothingOutsideTheThreeGuns) {
    for(int w : {-1, 3, 255}) {
        EXPECT_EQ(weapon_magazine(w), 0);
        EXPECT_EQ(weapon_pellets(w), 0);
        EXPECT_EQ(weapon_shoot_sound(w), nullptr);
        EXPECT_EQ(weapon_reload_sound(w), nullptr);
        EXPECT_EQ(weapon_tracer_model(w), nullptr);
        EXPECT_EQ(weapon_casing_model(w), nullptr);
    }
    EXPECT_EQ(weapon_shoot_sound(WEAPON_SMG), &sound_smgshoot);
    EXPECT_EQ(weapon_reload_sound(WEAPON_SHOTGUN), &sound_shotgunreload);
    EXPECT_EQ(weapon_tracer_model(WEAPON_RIFLE), &model_semitracer);
    EXPECT_EQ(weapon_casing_model(WEAPON_SHOTGUN), &model_shotguncasing);
}

// Every value of the three guns, each checked through what it does where
// the value shows: rounds after a reset, the time between shots while the
// trigger is held, pellets per shot, the scatter, the recoil, the kick.
struct GunRow {
    const char* label;
    int weapon;
    int magazine, reserve;
    float fire_delay;
    int pellets;
    float spread;
    int block_damage;
    float recoil_vertical, recoil_horizontal;
    float view_kick;
    const char *shot_file, *reload_file;
    KV6Model *tracer, *casing;
    const char* name;
};
void PrintTo(const GunRow& c, std::ostream* out) { *out << c.label; }

class WeaponTable : public Weapon, public ::testing::WithParamInterface<GunRow> {};

TEST_P(WeaponTable, EveryValueOfTheGun) {
    const GunRow& c = GetParam();
    arm(c.weapon);
    EXPECT_EQ(weapon_magazine(c.weapon), c.magazine);
    EXPECT_EQ(weapon_reserve(c.weapon), c.reserve);
    EXPECT_EQ(local_ammo, c.magazine);
    EXPECT_EQ(local_ammo_reserve, c.reserve);
    EXPECT_FLOAT_EQ(weapon_fire_delay(c.weapon), c.fire_delay);
    EXPECT_EQ(weapon_pellets(c.weapon), c.pellets);
    EXPECT_FLOAT_EQ(weapon_spread(c.weapon), c.spread);
    EXPECT_EQ(weapon_block_damage(c.weapon), c.block_damage);
    EXPECT_FLOAT_EQ(weapon_recoil_vertical(c.weapon), c.recoil_vertical);
    EXPECT_FLOAT_EQ(weapon_recoil_horizontal(c.weapon), c.recoil_horizontal);
    EXPECT_FLOAT_EQ(weapon_view_kick(c.weapon), c.view_kick);
    EXPECT_EQ(weapon_shoot_sound(c.weapon), sound_from_file(c.shot_file));
    EXPECT_EQ(weapon_reload_sound(c.weapon), sound_from_file(c.reload_file));
    EXPECT_NE(weapon_shoot_sound(c.weapon), nullptr);
    EXPECT_EQ(weapon_tracer_model(c.weapon), c.tracer);
    EXPECT_EQ(weapon_casing_model(c.weapon), c.casing);
    EXPECT_STREQ(weapon_name(c.weapon), c.name);

    // Held trigger: the rounds leave one fire delay apart (the first frame
    // at or past it, frames every 10 ms).
    std::vector<float> shots = hold_trigger(2.55f);
    ASSERT_GE(shots.size(), 2u);
    for(size_t i = 1; i < shots.size(); i++) {
        EXPECT_GE(shots[i] - shots[i - 1], c.fire_delay - 0.001f) << i;
        EXPECT_LE(shots[i] - shots[i - 1], c.fire_delay + 0.012f) << i;
    }

    // A round leaves in the frame the delay has passed, not a frame later
    // (where the clock can hold the delay exactly).
    at(1024.0f);
    local->input_buttons = BUTTON_PRIMARY;
    local_ammo = 3;
    local_last_shot_time = 1024.0f - c.fire_delay;
    if(1024.0f - local_last_shot_time == c.fire_delay) {
        weapon_update();
        EXPECT_EQ(local_ammo, 2);
    }
    local_last_shot_time = 1024.0f - c.fire_delay + 0.001f;
    local_ammo = 3;
    weapon_update();
    EXPECT_EQ(local_ammo, 3);

    // One shot: a view message per pellet, and the view kicks by the
    // recoil. At 1000.25 s the clock gives 1000250 ms: 314 mod 512 and
    // 826 mod 1024, so the sideways kick is +(314 - 255.5) x the factor.
    at(1000.25f);
    sent.clear();
    local->input_keys = 0;
    local->input_buttons = 0;
    local->airborne = 0;
    camera_rot_x = 1.0f;
    camera_rot_y = 1.5f;
    int tracers_before = active_tracers();
    weapon_shoot();
    EXPECT_EQ(sent_count(PACKET_ORIENTATION), c.pellets);
    EXPECT_EQ(active_tracers() - tracers_before, c.pellets);
    EXPECT_NEAR(camera_rot_x - 1.0f, 58.5f * c.recoil_horizontal, 1e-6f);
    EXPECT_NEAR(1.5f - camera_rot_y, c.recoil_vertical, 1e-6f);

    // The scatter of one direction: two fresh randoms per axis, scaled by
    // the spread of the gun.
    main_random_seed(99);
    int r[6];
    for(int& v : r)
        v = main_random();
    main_random_seed(99);
    float d[3] = {1.0f, 0.0f, 0.0f};
    weapon_spread_apply(local, d);
    EXPECT_NEAR(d[0], 1.0f + (float)(r[0] - r[1]) / 16383.0f * c.spread, 1e-6f);
    EXPECT_NEAR(d[1], (float)(r[2] - r[3]) / 16383.0f * c.spread, 1e-6f);
    EXPECT_NEAR(d[2], (float)(r[4] - r[5]) / 16383.0f * c.spread, 1e-6f);

    // The first-person kick a quarter of the delay after a shot, with
    // rounds left: three quarters of the kick.
    camera_mode = CAMERA_FIRST_PERSON;
    local->item_use_time = -10.0f;
    local_ammo = 3;
    local_last_shot_time = now - 0.25f * c.fire_delay;
    float offset[3];
    player_view_offset(local, offset);
    EXPECT_NEAR(offset[2], -0.75f * c.view_kick, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Guns, WeaponTable, ::testing::Values(
    GunRow{"rifle", WEAPON_RIFLE, 10, 50, 0.5f, 1, 0.006f, 50, 0.050000001f, 0.0001f, 0.3f,
           "wav/semishoot.wav", "wav/semireload.wav", &model_semitracer, &model_semicasing, "Rifle"},
    GunRow{"SMG", WEAPON_SMG, 30, 120, 0.1f, 1, 0.012f, 34, 0.0125f, 0.00005f, 0.125f,
           "wav/smgshoot.wav", "wav/smgreload.wav", &model_smgtracer, &model_smgcasing, "SMG"},
    GunRow{"shotgun", WEAPON_SHOTGUN, 6, 48, 1.0f, 8, 0.024f, 20, 0.1f, 0.0002f, 0.75f,
           "wav/shotgunshoot.wav", "wav/shotgunreload.wav", &model_shotguntracer, &model_shotguncasing,
           "Shotgun"}));

TEST_F(Weapon, SmgHeldFromAFullMagazineFiresThirtyRoundsATenthApart) {
    arm(WEAPON_SMG);
    std::vector<float> shots = hold_trigger(4.0f);
    ASSERT_EQ(shots.size(), 30u);
    for(size_t i = 1; i < shots.size(); i++) {
        EXPECT_GE(shots[i] - shots[i - 1], 0.099f) << i;
        EXPECT_LE(shots[i] - shots[i - 1], 0.112f) << i; // the first frame past 0.1 s
    }
    EXPECT_EQ(local_ammo, 0);
    EXPECT_EQ(local_ammo_reserve, 120);
    EXPECT_EQ(sent_count(PACKET_ORIENTATION), 30);
    EXPECT_EQ(active_tracers(), 30); // none is older than half a second by the clock of its birth
}

TEST_F(Weapon, EmptyGunPressGivesTheReloadHint) {
    arm(WEAPON_SMG);
    local_ammo = 0;
    hud_change(&hud_ingame);
    memset(&hud_alert, 0, sizeof(hud_alert));
    hud_ingame.on_mouse_click(0, 0, 0, WINDOW_PRESS, 0);
    EXPECT_STREQ(hud_alert.text, "RELOAD");
    EXPECT_EQ(hud_alert.colour, 0xFFu);
    EXPECT_TRUE(hold_trigger(0.5f).empty());
}

struct ReloadCase {
    const char* label;
    int weapon;
    int ammo, reserve;
    int ammo_after, reserve_after;
    float ends_after; // seconds; 0: no reload starts
};
void PrintTo(const ReloadCase& c, std::ostream* out) { *out << c.label; }

class WeaponReload : public Weapon, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(WeaponReload, CountersMoveAsTheReloadProceeds) {
    const ReloadCase& c = GetParam();
    arm(c.weapon);
    local_ammo = (uint8_t)c.ammo;
    local_ammo_reserve = (uint8_t)c.reserve;
    local->input_buttons = 0;
    float start = now;
    weapon_reload();
    if(c.ends_after == 0.0f) {
        EXPECT_EQ(local_reloading, 0);
        EXPECT_EQ(sent_count(PACKET_RELOAD), 0);
        return;
    }
    ASSERT_EQ(local_reloading, 1);
    ASSERT_EQ(sent_count(PACKET_RELOAD), 1);
    PacketReload told;
    ASSERT_TRUE(packet_decode(sent[0].payload.data(), (int)sent[0].payload.size(), &told));
    EXPECT_EQ(told.ammo, c.ammo); // the counters the reload starts from
    EXPECT_EQ(told.reserve, c.reserve);
    weapon_reload(); // a second press while it runs changes nothing
    EXPECT_EQ(sent_count(PACKET_RELOAD), 1);

    float ended = 0.0f;
    std::vector<float> shells;
    for(int frame = 1; frame <= 500 && !ended; frame++) {
        at(start + (float)frame * 0.01f);
        int before = local_ammo;
        weapon_update();
        if(local_ammo > before)
            shells.push_back(now - start);
        if(!local_reloading)
            ended = now - start;
    }
    EXPECT_NEAR(ended, c.ends_after, 0.015f);
    EXPECT_EQ(local_ammo, c.ammo_after);
    EXPECT_EQ(local_ammo_reserve, c.reserve_after);
    if(c.weapon == WEAPON_SHOTGUN) {
        // One shell every half second.
        for(size_t i = 0; i < shells.size(); i++)
            EXPECT_NEAR(shells[i], 0.5f * (float)(i + 1), 0.015f * (float)(i + 1)) << i;
    } else {
        EXPECT_EQ(shells.size(), 1u); // the whole magazine at once
    }
    // The gun was lowered in the frame the reload ended.
    EXPECT_EQ(local->item_disabled_time, now);
    EXPECT_EQ(local->items_show, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, WeaponReload, ::testing::Values(
    ReloadCase{"rifle 4 left, 50 in reserve", WEAPON_RIFLE, 4, 50, 10, 44, 2.5f},
    ReloadCase{"rifle 4 left, 3 in reserve", WEAPON_RIFLE, 4, 3, 7, 0, 2.5f},
    ReloadCase{"SMG empty", WEAPON_SMG, 0, 120, 30, 90, 2.5f},
    ReloadCase{"rifle full", WEAPON_RIFLE, 10, 50, 10, 50, 0.0f},
    ReloadCase{"rifle without reserve", WEAPON_RIFLE, 3, 0, 3, 0, 0.0f},
    ReloadCase{"shotgun 2 left, 48 in reserve", WEAPON_SHOTGUN, 2, 48, 6, 44, 2.0f},
    ReloadCase{"shotgun 2 left, 2 in reserve", WEAPON_SHOTGUN, 2, 2, 4, 0, 1.0f},
    ReloadCase{"shotgun 5 left", WEAPON_SHOTGUN, 5, 48, 6, 47, 0.5f}));

TEST_F(Weapon, ShotgunShellsNeverOverfillWhenTheServerChangesTheCounters) {
    arm(WEAPON_SHOTGUN);
    local_ammo = 2;
    weapon_reload();
    // The server's reload answer fills the magazine while shells go in.
    local_ammo = 6;
    local_ammo_reserve = 0;
    at(now + 0.5f);
    weapon_update();
    EXPECT_EQ(local_reloading, 0);
    EXPECT_EQ(local_ammo, 6);
    EXPECT_EQ(local_ammo_reserve, 0);
}

TEST_F(Weapon, FireDuringAShotgunReloadStopsItAndShootsAtOnce) {
    arm(WEAPON_SHOTGUN);
    local_ammo = 2;
    local->input_buttons = 0;
    weapon_reload();
    at(now + 0.6f);
    weapon_update(); // one shell in, the gun lowered
    ASSERT_EQ(local_ammo, 3);
    // The press goes through the in-game screen's click handler.
    hud_change(&hud_ingame);
    hud_ingame.on_mouse_click(0, 0, 0, WINDOW_PRESS, 0);
    EXPECT_EQ(local_reloading, 0);
    EXPECT_EQ(local->items_show, 0);
    local->input_buttons = BUTTON_PRIMARY;
    at(now + 0.01f);
    weapon_update();
    EXPECT_EQ(local_ammo, 2);
}

TEST_F(Weapon, FireDuringARifleReloadWaitsForItsEndAndTheLockout) {
    local_ammo = 4;
    weapon_reload();
    weapon_reload_cancel(); // only a shotgun reload can be stopped
    EXPECT_EQ(local_reloading, 1);
    float start = now;
    std::vector<float> shots = hold_trigger(3.2f);
    ASSERT_FALSE(shots.empty());
    EXPECT_NEAR(shots[0] - start, 3.0f, 0.015f); // 2.5 s reload, then 0.5 s lowered
    EXPECT_EQ(local_ammo_reserve, 44);
}

TEST_F(Weapon, NoShotWithinHalfASecondOfATooLSwitchSprintOrReloadStep) {
    const struct {
        float since; // seconds since item_disabled_time
        bool fires;
    } cases[] = {{0.0f, false}, {0.25f, false}, {0.49f, false}, {0.5f, true}, {2.0f, true}};
    for(const auto& c : cases) {
        arm(WEAPON_RIFLE);
        local_last_shot_time = 0.0f;
        local->item_disabled_time = now - c.since;
        weapon_update();
        EXPECT_EQ(local_ammo == 9, c.fires) << c.since;
    }
}

TEST_F(Weapon, NoShotWithAMenuOpenAnotherToolOrNoTrigger) {
    hud_selection_menu = 2;
    weapon_update();
    hud_selection_menu = 0;
    local->held_item = TOOL_SPADE;
    weapon_update();
    local->held_item = TOOL_GUN;
    local->input_buttons = 0;
    weapon_update();
    EXPECT_EQ(local_ammo, 10);
    local->input_buttons = BUTTON_PRIMARY;
    weapon_update();
    EXPECT_EQ(local_ammo, 9);
}

struct DamageCase {
    const char* label;
    int weapon;
    int height;      // map y of the target block
    int destroyed_at; // shot that reports the block destroyed; 0 never
};
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.label; }

class WeaponBlockDamage : public Weapon, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(WeaponBlockDamage, ShotsUntilTheBlockIsReportedDestroyed) {
    const DamageCase& c = GetParam();
    if(!damage_marks_work())
        GTEST_SKIP() << "block damage marks are not built in";
    at(now);
    arm(c.weapon);
    // The ray runs at height 31; move the shooter so it meets the target.
    local->eye[1] = (float)c.height + 0.5f - 1.1f;
    solid(103, c.height, 100, 0x0000C0);
    int destroyed_at = 0;
    for(int shot = 1; shot <= 4 && !destroyed_at; shot++) {
        int before = particle_count();
        sent.clear();
        weapon_shoot();
        std::vector<PacketBlockChange> changes = sent_block_changes();
        if(!changes.empty()) {
            destroyed_at = shot;
            EXPECT_EQ(changes[0].action, BLOCK_ACTION_DESTROY);
            EXPECT_EQ(changes[0].x, 103);
            EXPECT_EQ(changes[0].y, 100);
            EXPECT_EQ(changes[0].z, 63 - c.height);
        } else if(c.height > 0) {
            // Chips of the block's colour fly from the face that was hit.
            EXPECT_GE(particle_count() - before, 4) << shot;
            EXPECT_EQ(particles[(particle_end + PARTICLES_MAX - 2) % PARTICLES_MAX].color, 0x0000C0u) << shot;
        }
        at(now + 0.6f);
    }
    EXPECT_EQ(destroyed_at, c.destroyed_at);
    EXPECT_EQ(map_damage_get(103, c.height, 100) > 0, c.height > 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WeaponBlockDamage, ::testing::Values(
    DamageCase{"rifle: two hits", WEAPON_RIFLE, 20, 2},
    DamageCase{"SMG: three hits", WEAPON_SMG, 20, 3},
    DamageCase{"shotgun: one shot of eight pellets", WEAPON_SHOTGUN, 20, 1},
    DamageCase{"rifle: height 2 still goes", WEAPON_RIFLE, 2, 2},
    DamageCase{"rifle: height 1 never", WEAPON_RIFLE, 1, 0},
    DamageCase{"rifle: height 0 counts as no hit", WEAPON_RIFLE, 0, 0}));

TEST_F(Weapon, ShotgunSendsOneViewPerPelletAndReportsEveryPelletHit) {
    if(!test_models_ready())
        GTEST_SKIP() << "models not generated";
    arm(WEAPON_SHOTGUN);
    local->orientation[0] = 0.6f;
    local->orientation[2] = 0.8f;
    // The target stands close ahead, his head on the ray.
    place(7, EYE_X + 0.6f * 3.0f, EYE_Y + 0.2f, EYE_Z + 0.8f * 3.0f);
    weapon_shoot();
    EXPECT_EQ(sent_count(PACKET_FIRE_INPUT), 1);
    ASSERT_EQ(sent_count(PACKET_ORIENTATION), 8);
    for(const Sent& s : sent) {
        if(s.id != PACKET_ORIENTATION)
            continue;
        PacketOrientation o;
        ASSERT_TRUE(packet_decode(s.payload.data(), (int)s.payload.size(), &o));
        // The view itself in wire order, not the scattered pellet.
        EXPECT_FLOAT_EQ(o.x, 0.6f);
        EXPECT_FLOAT_EQ(o.y, 0.8f);
        EXPECT_FLOAT_EQ(o.z, -0.0f);
    }
    int hits = 0;
    for(const Sent& s : sent) {
        if(s.id != PACKET_HIT)
            continue;
        PacketHit h;
        h.player = s.payload[0];
        h.kind = s.payload[1];
        EXPECT_EQ(h.player, 7);
        // The spread scatters the pellets over head and shoulders.
        EXPECT_TRUE(h.kind == HITTYPE_HEAD || h.kind == HITTYPE_TORSO || h.kind == HITTYPE_ARMS) << (int)h.kind;
        hits++;
    }
    EXPECT_EQ(hits, 8);
    EXPECT_EQ(active_tracers(), 8);
    EXPECT_EQ(particle_count(), 8 * 8 + 1); // blood per pellet, one casing
    // The fire input went once: it is sent only when the buttons change.
    sent.clear();
    weapon_shoot();
    EXPECT_EQ(sent_count(PACKET_FIRE_INPUT), 0);
}

TEST_F(Weapon, RifleHitReportsTheBodyPartOnTheRay) {
    if(!test_models_ready())
        GTEST_SKIP() << "models not generated";
    const struct {
        float above; // target eye height above the shooter's eye
        int part;
    } cases[] = {{-0.4f, HITTYPE_HEAD}, {0.2f, HITTYPE_HEAD}, {0.4f, HITTYPE_TORSO}, {1.4f, HITTYPE_TORSO}};
    for(const auto& c : cases) {
        place(9, EYE_X + 6.0f, EYE_Y + c.above, EYE_Z);
        sent.clear();
        weapon_shoot();
        ASSERT_EQ(sent_count(PACKET_HIT), 1) << c.above;
        for(const Sent& s : sent) {
            if(s.id == PACKET_HIT) {
                EXPECT_EQ((std::vector<uint8_t>{9, (uint8_t)c.part}), s.payload) << c.above;
            }
        }
    }
}

struct RecoilCase {
    const char* label;
    uint8_t keys;
    uint8_t buttons;
    uint8_t airborne;
    float factor;
};
void PrintTo(const RecoilCase& c, std::ostream* out) { *out << c.label; }

class WeaponRecoil : public Weapon, public ::testing::WithParamInterface<RecoilCase> {};

TEST_P(WeaponRecoil, KickScalesWithMovement) {
    const RecoilCase& c = GetParam();
    // At 1000.25 s the clock gives 1000250 ms: 314 mod 512, 826 mod 1024,
    // so the sideways kick is +(314 - 255.5) x 0.0001 for the rifle.
    at(1000.25f);
    local->input_keys = c.keys;
    local->input_buttons = c.buttons;
    local->airborne = c.airborne;
    camera_rot_x = 1.0f;
    camera_rot_y = 1.5f;
    weapon_shoot();
    EXPECT_NEAR(camera_rot_x - 1.0f, 58.5f * 0.0001f * c.factor, 1e-6f);
    EXPECT_NEAR(1.5f - camera_rot_y, 0.05f * c.factor, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Cases, WeaponRecoil, ::testing::Values(
    RecoilCase{"standing", 0, 0, 0, 1.0f},
    RecoilCase{"walking", KEY_FORWARD, 0, 0, 2.0f},
    RecoilCase{"strafing", KEY_LEFT, 0, 0, 2.0f},
    RecoilCase{"walking aimed", KEY_BACKWARD, BUTTON_SECONDARY, 0, 1.0f},
    RecoilCase{"airborne", 0, 0, 1, 2.0f},
    RecoilCase{"walking airborne", KEY_RIGHT, 0, 1, 4.0f},
    RecoilCase{"crouching", KEY_CROUCH, 0, 0, 0.5f},
    RecoilCase{"crouching airborne", KEY_CROUCH, 0, 1, 2.0f},
    RecoilCase{"crouch walking", KEY_CROUCH | KEY_FORWARD, 0, 0, 1.0f}));

TEST_F(Weapon, LookingStraightUpOrDownKicksOnlyUpwards) {
    at(1000.25f);
    for(float oy : {1.0f, -1.0f}) {
        local->orientation[0] = 0.0f;
        local->orientation[1] = oy;
        camera_rot_x = 1.0f;
        camera_rot_y = 1.5f;
        weapon_shoot();
        EXPECT_FLOAT_EQ(camera_rot_x, 1.0f);
        EXPECT_NEAR(camera_rot_y, 1.45f, 1e-6f);
    }
}

TEST_F(Weapon, SpreadUsesTwoRandomsPerAxisAndStaysWithinItsCone) {
    const struct {
        int weapon;
        uint8_t keys, buttons;
        float scale;
    } cases[] = {
        {WEAPON_RIFLE, 0, 0, 1.0f},
        {WEAPON_RIFLE, 0, BUTTON_SECONDARY, 0.5f},
        {WEAPON_SMG, KEY_CROUCH, 0, 0.5f},
        {WEAPON_SHOTGUN, KEY_CROUCH, 0, 1.0f}, // crouching does not steady the shotgun
        {WEAPON_SHOTGUN, KEY_CROUCH, BUTTON_SECONDARY, 0.5f},
    };
    for(const auto& c : cases) {
        Player p = *local;
        p.weapon = (uint8_t)c.weapon;
        p.input_keys = c.keys;
        p.input_buttons = c.buttons;
        main_random_seed(77);
        int r[6];
        for(int& v : r)
            v = main_random();
        main_random_seed(77);
        float d[3] = {1.0f, 0.0f, 0.0f};
        weapon_spread_apply(&p, d);
        float s = weapon_spread(c.weapon) * c.scale;
        EXPECT_NEAR(d[0], 1.0f + (float)(r[0] - r[1]) / 16383.0f * s, 1e-6f);
        EXPECT_NEAR(d[1], (float)(r[2] - r[3]) / 16383.0f * s, 1e-6f);
        EXPECT_NEAR(d[2], (float)(r[4] - r[5]) / 16383.0f * s, 1e-6f);
    }
}

TEST_F(Weapon, SimulatedShotsOfOthersAreEffectsOnly) {
    solid(110, RAY_Y, 100);
    Player* other = place(4, EYE_X, EYE_Y, EYE_Z);
    local->pos[2] = local->eye[2] = 50.0f; // out of the way
    other->weapon = WEAPON_RIFLE;
    other->held_item = TOOL_GUN;
    other->input_buttons = BUTTON_PRIMARY;
    other->ammo = 2;
    other->last_shot_time = 0.0f;
    int shots = 0;
    for(int frame = 0; frame < 200; frame++) {
        at(now + 0.01f);
        int before = other->ammo;
        weapon_simulate_shot(other, 4, true);
        shots += other->ammo < before;
    }
    EXPECT_EQ(shots, 2); // then the magazine is empty
    EXPECT_EQ(other->ammo, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(map_damage_get(110, RAY_Y, 100), 0);
    EXPECT_EQ(local_ammo, 10);
    // Per shot: one tracer, one casing and four chips from the wall.
    EXPECT_EQ(active_tracers(), 2);
    EXPECT_EQ(particle_count(), 2 * 5);
    // A shooter outside the view leaves no casing.
    other->ammo = 1;
    at(now + 1.0f);
    weapon_simulate_shot(other, 4, false);
    EXPECT_EQ(particle_count(), 2 * 5 + 4);
}

TEST_F(Weapon, SpadeDigLandsOneSecondAfterThePressThenEverySecond) {
    local->held_item = TOOL_SPADE;
    local->input_buttons = BUTTON_SECONDARY;
    solid(102, RAY_Y, 100);
    float start = now;
    std::vector<float> digs;
    for(int frame = 1; frame <= 320; frame++) {
        at(start + (float)frame * 0.01f);
        size_t before = sent_block_changes().size();
        weapon_spade(local, 0, 0);
        if(sent_block_changes().size() > before) {
            digs.push_back(now - start);
            // The server answers; the block stays for the next dig.
            net_blocks_echo_change(0, BLOCK_ACTION_SPADE, 102, RAY_Y, 100);
        }
    }
    // The press starts the motion in the first frame (10 ms); each dig comes
    // in the first frame more than a second after the previous action.
    ASSERT_EQ(digs.size(), 3u);
    EXPECT_NEAR(digs[0], 1.02f, 0.006f);
    EXPECT_NEAR(digs[1] - digs[0], 1.01f, 0.006f);
    EXPECT_NEAR(digs[2] - digs[1], 1.01f, 0.006f);
    PacketBlockChange dig = sent_block_changes()[0];
    EXPECT_EQ(dig.action, BLOCK_ACTION_SPADE);
    EXPECT_EQ(dig.x, 102);
    EXPECT_EQ(dig.y, 100);
    EXPECT_EQ(dig.z, 63 - RAY_Y);
    EXPECT_EQ(local->spade_use_type, 2);
}

TEST_F(Weapon, PlayerUpdateDigsAgainOnlyASecondAfterANewPress) {
    // Through the per-frame update: letting go of the button forgets the
    // last dig, so every new press starts the one-second motion again.
    local->held_item = TOOL_SPADE;
    solid(102, RAY_Y, 100);
    std::vector<float> digs;
    float start = now;
    for(int frame = 1; frame <= 400; frame++) {
        at(start + (float)frame * 0.01f);
        // Held for 1.5 s, released for half a second, held again.
        bool held = frame <= 150 || frame > 200;
        local->input_buttons = held ? BUTTON_SECONDARY : 0;
        size_t before = sent_block_changes().size();
        player_update(0.01f, 0);
        if(sent_block_changes().size() > before) {
            digs.push_back(now - start);
            net_blocks_echo_change(0, BLOCK_ACTION_SPADE, 102, RAY_Y, 100);
        }
    }
    ASSERT_EQ(digs.size(), 2u);
    EXPECT_NEAR(digs[0], 1.02f, 0.006f);
    EXPECT_NEAR(digs[1], 3.02f, 0.006f); // pressed again at 2.01 s
}

TEST_F(Weapon, SpadeWaitsForTheItemCooldownAndSwingsFiveTimesASecond) {
    local->held_item = TOOL_SPADE;
    local->input_buttons = BUTTON_PRIMARY;
    local->item_use_time = now - 0.3f; // a block was placed just before
    float start = now;
    int swings = 0;
    float first = 0.0f;
    for(int frame = 1; frame <= 100; frame++) {
        at(start + (float)frame * 0.01f);
        float before = local->spade_use_time;
        weapon_spade(local, 0, 0);
        if(local->spade_use_time != before) {
            if(!swings)
                first = now - start;
            swings++;
        }
    }
    EXPECT_NEAR(first, 0.2f, 0.015f);
    EXPECT_EQ(swings, 4); // at 0.2, 0.41, 0.62, 0.83 s
    EXPECT_EQ(local->spade_use_type, 1);
}

TEST_F(Weapon, SpadeSwingBreaksABlockInTwoAndGivesItBack) {
    if(!damage_marks_work())
        GTEST_SKIP() << "block damage marks are not built in";
    at(now);
    local->held_item = TOOL_SPADE;
    local->input_buttons = BUTTON_PRIMARY;
    local_blocks = 49;
    solid(102, RAY_Y, 100);
    weapon_spade(local, 0, 0);
    EXPECT_TRUE(sent_block_changes().empty());
    EXPECT_EQ(particle_count(), 4);
    at(now + 0.25f);
    weapon_spade(local, 0, 0);
    ASSERT_EQ(sent_block_changes().size(), 1u);
    EXPECT_EQ(sent_block_changes()[0].action, BLOCK_ACTION_DESTROY);
    EXPECT_EQ(local_blocks, 50);
    at(now + 0.25f);
    weapon_spade(local, 0, 0); // the server has not removed it yet: a third blow
    EXPECT_EQ(local_blocks, 50);
}

TEST_F(Weapon, SpadeOnAPlayerReportsAMeleeHit) {
    if(!test_models_ready())
        GTEST_SKIP() << "models not generated";
    local->held_item = TOOL_SPADE;
    local->input_buttons = BUTTON_PRIMARY;
    place(8, EYE_X + 1.5f, EYE_Y + 0.2f, EYE_Z);
    weapon_spade(local, 0, 0);
    ASSERT_EQ(sent_count(PACKET_HIT), 1);
    EXPECT_EQ(sent.back().payload, (std::vector<uint8_t>{8, 4}));
    EXPECT_EQ(particle_count(), 8);
    // Another player's blow only shows.
    sent.clear();
    Player* other = place(5, EYE_X, EYE_Y, EYE_Z - 3.0f);
    other->held_item = TOOL_SPADE;
    other->input_buttons = BUTTON_PRIMARY;
    other->orientation[0] = 0.0f;
    other->orientation[2] = 1.0f;
    weapon_spade(other, 5, 0);
    EXPECT_TRUE(sent.empty());
}


// What keeps the gun from firing for half a second, and what does not: each
// event happens at T with the trigger held; at T + 0.49 no round leaves,
// at T + 0.5 one does; without a lock-out one leaves at once.
TEST_F(Weapon, ToolChangesSprintAndReloadStepsLockTheGunForHalfASecond) {
    OnExit clean_up([] {
        window_key_state[BINDING_SPRINT] = 0;
        hud_last_tool = TOOL_GUN;
        local_grenades = 0;
    });
    auto key = [](int binding) {
        hud_ingame.on_keyboard(binding, 1, 0, 0);
        hud_ingame.on_keyboard(binding, 0, 0, 0);
    };
    // One first-person camera frame with the trigger held.
    auto frame = [] {
        CameraLocal cl = {local_player_id, local_ammo, local_ammo_reserve, local_blocks, local_grenades, 1, 0,
                          hud_last_tool};
        camera_apply(0.01f, &cl);
    };
    struct Case {
        const char* label;
        std::function<void()> event; // at T; ends with the gun in hand
        bool locks;
    } cases[] = {
        {"a digit picks the gun", [&]() { local->held_item = TOOL_SPADE; key(BINDING_TOOL3); }, true},
        {"the digit of the gun in hand", [&]() { key(BINDING_TOOL3); }, false},
        {"the last-tool key, twice",
         [&]() {
             local->held_item = TOOL_GUN;
             hud_last_tool = TOOL_SPADE;
             key(BINDING_LAST_TOOL);
             key(BINDING_LAST_TOOL);
         },
         true},
        {"the wheel onto the gun", [&]() { local->held_item = TOOL_BLOCK; hud_ingame.on_scroll(-1.0); },
         true},
        {"a colour pick",
         [&]() {
             local->held_item = TOOL_BLOCK;
             key(BINDING_CUBE_COLOR_SAMPLE);
             local->held_item = TOOL_GUN; // not a switch of its own
         },
         true},
        {"a frame sprinting",
         [&]() {
             window_key_state[BINDING_SPRINT] = 1;
             frame();
             window_key_state[BINDING_SPRINT] = 0;
         },
         true},
        {"a frame walking", [&]() { frame(); }, false},
        {"the last grenade gone",
         [&]() {
             local->held_item = TOOL_GRENADE;
             local_grenades = 0;
             frame(); // hands the gun over
         },
         true},
        {"the end of a rifle reload",
         [&]() {
             local_ammo = 4;
             at(now - 2.5f);
             weapon_reload();
             at(now + 2.5f);
             weapon_update(); // the last reload step
         },
         true},
        {"a shotgun reload stopped by the trigger",
         [&]() {
             arm(WEAPON_SHOTGUN);
             local_ammo = 2;
             at(now - 0.2f);
             weapon_reload();
             at(now + 0.1f);
             weapon_update(); // a step of the reload lowers the gun
             at(now + 0.1f);
             weapon_reload_cancel();
         },
         false},
    };
    float t = now;
    for(const Case& c : cases) {
        t += 10.0f;
        at(t);
        arm(WEAPON_RIFLE);
        local_last_shot_time = 0.0f;
        local->held_item = TOOL_GUN;
        local->input_buttons = BUTTON_PRIMARY;
        local->item_disabled_time = -10.0f;
        local_blocks = 50;
        local_grenades = 3;
        c.event();
        ASSERT_EQ(local->held_item, TOOL_GUN) << c.label;
        ASSERT_FLOAT_EQ(now, t) << c.label;
        int before = local_ammo;
        if(c.locks) {
            at(t + 0.49f);
            weapon_update();
            EXPECT_EQ(local_ammo, before) << c.label << ": fired within 0.5 s";
            at(t + 0.5f);
        } else {
            at(t + 0.01f);
        }
        weapon_update();
        EXPECT_EQ(local_ammo, before - 1) << c.label << (c.locks ? ": no shot after 0.5 s" : ": no shot at once");
    }
}

} // namespace
