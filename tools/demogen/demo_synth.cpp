// demo_synth.cpp -- demos made from packets of the catalogue
#include "demo_synth.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <libdeflate.h>

#include "demo_file.h"
#include "network.h"
#include "network_packets.h"
#include "player.h"
#include "terrain.h"

namespace {

// Builds recorded games as lists of timed packets and encodes them as demos. Two generators fill a
// Builder: one plays a fixed 15 second script, the other a game of chosen length and size driven
// by a pseudo-random sequence. Both set the clock in now, then call the add functions, which
// encode a packet and append it as sent or received. Map, game state and spawns come before the
// running game. The finished list goes either to a byte vector or to a file, under the same
// header.
struct Builder {
    std::vector<SynthRecord> records;
    // Milliseconds since the start of the demo. Nothing here advances it or sorts the records, so
    // a generator must raise it itself and add its packets in time order.
    uint32_t now = 0;

    // Stores the packet id as the first byte, followed by what the writer holds. The bytes are
    // copied, so the same writer can be added more than once.
    void add(uint8_t direction, uint8_t id, const PacketWriter& w) {
        SynthRecord r;
        r.direction = direction;
        r.time_ms = now;
        r.bytes.push_back(id);
        r.bytes.insert(r.bytes.end(), w.data, w.data + w.length);
        records.push_back(std::move(r));
    }
    void received(uint8_t id, const PacketWriter& w) { add(DEMO_RECEIVED, id, w); }
    void sent(uint8_t id, const PacketWriter& w) { add(DEMO_SENT, id, w); }
};

// Hands out an initialised, empty writer. The packet id is not written here, because Builder::add
// puts it in front.
PacketWriter writer() {
    PacketWriter w;
    packet_writer_init(&w);
    return w;
}

void write_name(PacketWriter* w, const char* name) {
    packet_write_text(w, name, true);
}

// The flat test map, compressed as a server sends it: map start (the
// version-3 form, so no cache is asked), then chunks of 8 KiB.
void add_map(Builder* b) {
    VxlMap m;
    // Found by name, so the order of the fixture table does not matter.
    for(int i = 0; i < kMapFixtureCount; i++)
        if(!strcmp(kMapFixtures[i].name, "flat"))
            kMapFixtures[i].build(&m);
    std::vector<uint8_t> vxl = vxl_write(m);
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    // Sized to the worst case for this input, so compression cannot run out of room; the vector is
    // cut to the real length n afterwards.
    std::vector<uint8_t> z(libdeflate_zlib_compress_bound(c, vxl.size()));
    size_t n = libdeflate_zlib_compress(c, vxl.data(), vxl.size(), z.data(), z.size());
    libdeflate_free_compressor(c);
    z.resize(n);
    PacketWriter w = writer();
    // This is the compressed size, the total of the chunk bytes that follow, not the size of the
    // raw map.
    packet_write_u32(&w, (uint32_t)z.size());
    b->received(PACKET_MAP_START, w);
    // Chunks go straight into records without a PacketWriter. The last one takes what is left:
    // 20000 bytes would become 8192, 8192 and 3616. All carry the same time.
    for(size_t at = 0; at < z.size(); at += 8192) {
        size_t len = z.size() - at < 8192 ? z.size() - at : 8192;
        SynthRecord r;
        r.direction = DEMO_RECEIVED;
        r.time_ms = b->now;
        r.bytes.push_back(PACKET_MAP_CHUNK);
        r.bytes.insert(r.bytes.end(), z.begin() + (long)at, z.begin() + (long)(at + len));
        b->records.push_back(std::move(r));
    }
}

void add_point(PacketWriter* w, float x, float y, float z) {
    packet_write_f32(w, x);
    packet_write_f32(w, y);
    packet_write_f32(w, z);
}

// Capture the flag, limit 3; intel and bases on the flat ground (depth 32).
void add_state(Builder* b, uint8_t local_id) {
    PacketWriter w = writer();
    packet_write_u8(&w, local_id);
    const uint8_t colours[9] = {255, 232, 128, 200, 40, 40, 40, 200, 40}; // fog, team 1 blue, team 2 green (b, g, r)
    packet_write_bytes(&w, colours, 9);
    // Team names are fixed ten-byte fields. The whole array goes out, so it is zeroed before each
    // name to keep the padding clean.
    char name[10] = {};
    snprintf(name, sizeof(name), "Blue");
    packet_write_bytes(&w, name, 10);
    memset(name, 0, sizeof(name));
    snprintf(name, sizeof(name), "Green");
    packet_write_bytes(&w, name, 10);
    packet_write_u8(&w, GAMEMODE_CTF);
    packet_write_u8(&w, 0); // scores
    packet_write_u8(&w, 0);
    packet_write_u8(&w, 3); // capture limit
    packet_write_u8(&w, 0); // nobody carries an intel
    add_point(&w, 120.0f, 256.0f, 31.0f); // team 1 intel
    add_point(&w, 390.0f, 256.0f, 31.0f); // team 2 intel
    add_point(&w, 110.0f, 250.0f, 31.0f); // team 1 base
    add_point(&w, 400.0f, 250.0f, 31.0f); // team 2 base
    b->received(PACKET_STATE_DATA, w);
}

void add_spawn(Builder* b, uint8_t id, uint8_t team, float x, float y, const char* name) {
    PacketWriter w = writer();
    packet_write_u8(&w, id);
    packet_write_u8(&w, 0); // rifle
    packet_write_u8(&w, team);
    // Depth grows downwards, so 29.5 is 2.5 above the flat ground at 32. World updates and local
    // positions use the same value and must change along with it.
    add_point(&w, x, y, 29.5f);
    write_name(&w, name);
    b->received(PACKET_PLAYER_SPAWN, w);
}

// Describes a player by score and held tool, without a position; the fixture sends a spawn for the
// same id later.
void add_player_info(Builder* b, uint8_t id, uint8_t team, uint32_t kills, const char* name) {
    PacketWriter w = writer();
    packet_write_u8(&w, id);
    packet_write_u8(&w, team);
    packet_write_u8(&w, 0);        // weapon
    packet_write_u8(&w, TOOL_GUN); // tool
    packet_write_u32(&w, kills);
    packet_write_u8(&w, 111);
    packet_write_u8(&w, 111);
    packet_write_u8(&w, 111);
    write_name(&w, name);
    b->received(PACKET_PLAYER_INFO, w);
}

// State of one remote player, kept by the generator from one world update to the next.
struct Mover {
    float x, y;     // wire position (depth fixed on the ground)
    float heading;  // radians
};

// One world update in the version-4 form (id byte per record).
void add_world_update(Builder* b, const std::vector<Mover>& movers, int first_id) {
    PacketWriter w = writer();
    // The index decides the id: with first_id 1, movers[0] is player 1. Both generators leave out
    // player 0, the local one, whose view and position are recorded as sent packets instead. Each
    // record takes 25 bytes, one for the id and six floats.
    for(size_t i = 0; i < movers.size(); i++) {
        const Mover& m = movers[i];
        packet_write_u8(&w, (uint8_t)(first_id + (int)i));
        add_point(&w, m.x, m.y, 29.5f);
        add_point(&w, std::cos(m.heading), std::sin(m.heading), 0.0f);
    }
    b->received(PACKET_PLAYER_STATES, w);
}

// down: radians below the horizon (the wire's z points down).
void add_local_view(Builder* b, float heading, float down) {
    PacketWriter w = writer();
    // The horizontal part shrinks by cos(down), which keeps the vector at length 1. Heading 0 and
    // down 0.15 give about (0.989, 0, 0.149).
    packet_encode(&w, PacketOrientation{std::cos(heading) * std::cos(down), std::sin(heading) * std::cos(down),
                                        std::sin(down)});
    b->sent(PACKET_ORIENTATION, w);
}

void add_local_position(Builder* b, float x, float y) {
    PacketWriter w = writer();
    packet_encode(&w, PacketPosition{x, y, 29.5f});
    b->sent(PACKET_POSITION, w);
}

// The direction depends on whose input it is: sent for the local player, received for the others.
// A keys value of 0 means nothing is held any more, so a press needs a later call to end it.
void add_move_input(Builder* b, uint8_t id, uint8_t keys, bool sent) {
    PacketWriter w = writer();
    packet_encode(&w, PacketMoveInput{id, keys});
    b->add(sent ? DEMO_SENT : DEMO_RECEIVED, PACKET_MOVE_INPUT, w);
}

void add_fire_input(Builder* b, uint8_t id, uint8_t buttons, bool sent) {
    PacketWriter w = writer();
    packet_encode(&w, PacketFireInput{id, buttons});
    b->add(sent ? DEMO_SENT : DEMO_RECEIVED, PACKET_FIRE_INPUT, w);
}

void add_tool(Builder* b, uint8_t id, uint8_t tool, bool sent) {
    PacketWriter w = writer();
    packet_encode(&w, PacketTool{id, tool});
    b->add(sent ? DEMO_SENT : DEMO_RECEIVED, PACKET_TOOL, w);
}

// The client's request and the server's answer, as a real game records both.
void add_block(Builder* b, uint8_t id, uint8_t action, int x, int y, int z, bool by_local) {
    PacketWriter w = writer();
    packet_encode(&w, PacketBlockChange{id, action, x, y, z});
    // A local change yields two records with the same bytes and time, request first. Changes by
    // others appear only as received.
    if(by_local)
        b->sent(PACKET_BLOCK_CHANGE, w);
    b->received(PACKET_BLOCK_CHANGE, w);
}

// The victim comes before the killer: add_kill(b, 2, 1, ...) means that player 1 killed player 2.
void add_kill(Builder* b, uint8_t victim, uint8_t killer, uint8_t kind, uint8_t respawn) {
    PacketWriter w = writer();
    packet_write_u8(&w, victim);
    packet_write_u8(&w, killer);
    packet_write_u8(&w, kind);
    packet_write_u8(&w, respawn);
    b->received(PACKET_KILL, w);
}

void add_chat(Builder* b, uint8_t id, const char* text) {
    PacketWriter w = writer();
    packet_write_u8(&w, id);
    packet_write_u8(&w, CHAT_KIND_ALL);
    packet_write_text(&w, text, true);
    b->received(PACKET_CHAT, w);
}

void add_intel_taken(Builder* b, uint8_t id) {
    PacketWriter w = writer();
    packet_write_u8(&w, id);
    b->received(PACKET_INTEL_TAKEN, w);
}

void add_intel_scored(Builder* b, uint8_t id) {
    PacketWriter w = writer();
    packet_write_u8(&w, id);
    packet_write_u8(&w, 0);
    b->received(PACKET_INTEL_SCORED, w);
}

} // namespace

// Player 0 is the local player; others[0] and others[1] are players 1 and 2. Every event has a
// fixed time.
std::vector<SynthRecord> demo_synth_fixture() {
    Builder b;
    add_map(&b);
    b.now = 100;
    add_player_info(&b, 1, 1, 2, "Bravo");
    b.now = 150;
    add_state(&b, 0);
    b.now = 300;
    add_spawn(&b, 0, 0, 200.0f, 256.0f, "Alpha");
    add_spawn(&b, 1, 1, 214.0f, 258.0f, "Bravo");
    b.now = 400;
    add_spawn(&b, 2, 0, 206.0f, 250.0f, "Charlie");
    add_chat(&b, 2, "hello from Charlie");

    std::vector<Mover> others = {{214.0f, 258.0f, 3.1416f}, {206.0f, 250.0f, 0.5f}};
    float local_x = 200.0f, heading = 0.0f;
    // The clock moves in steps of 50 ms, and the events below compare t for equality. An event
    // time must therefore be a multiple of 50 from 500 to 15000; one at 5025 would not happen.
    for(uint32_t t = 500; t <= 15000; t += 50) {
        b.now = t;
        heading = 0.3f * std::sin((float)t / 3000.0f);
        add_local_view(&b, heading, 0.15f);
        // World updates come at half the rate of the local view, every 100 ms.
        if(t % 100 == 0) {
            others[0].y = 258.0f + 3.0f * std::sin((float)t / 2000.0f);
            others[1].heading = 0.5f + (float)t / 4000.0f;
            add_world_update(&b, others, 1);
        }
        if(t % 1000 == 0)
            add_local_position(&b, local_x, 256.0f);
        if(t == 1000)
            add_move_input(&b, 0, KEY_FORWARD, true);
        if(t == 1000)
            add_move_input(&b, 1, KEY_LEFT, false);
        // The position for t = 3000 has already been added above with x = 200, so 203 first shows
        // in the report at 4000.
        if(t == 3000) {
            add_move_input(&b, 0, 0, true);
            local_x = 203.0f;
        }
        if(t == 3500)
            add_tool(&b, 0, TOOL_BLOCK, true);
        // Five blocks in a row, one every 100 ms: t = 4000 gives y = 256 and t = 4400 gives y =
        // 260. The switch to the block tool at 3500 has to come first.
        if(t >= 4000 && t <= 4400 && t % 100 == 0)
            add_block(&b, 0, BLOCK_ACTION_BUILD, 208, 256 + (int)(t - 4000) / 100, 31, true);
        if(t == 5000) {
            add_tool(&b, 0, TOOL_GUN, true);
            add_fire_input(&b, 1, BUTTON_PRIMARY, false);
        }
        if(t == 5500) {
            add_fire_input(&b, 1, 0, false);
            add_kill(&b, 2, 1, KILL_HEADSHOT, 5);
        }
        if(t == 6000)
            add_chat(&b, 1, "good game");
        // Taking and scoring are stated by the packets alone; the reported position of player 0
        // does not travel to the intel or the base.
        if(t == 7000)
            add_intel_taken(&b, 0);
        if(t == 9000)
            add_intel_scored(&b, 0);
        if(t == 10000)
            add_fire_input(&b, 0, BUTTON_PRIMARY, true);
        if(t == 10300) {
            add_fire_input(&b, 0, 0, true);
            add_kill(&b, 1, 0, KILL_WEAPON, 5);
        }
        // Removes the middle one of the five blocks, built at t = 4200, so the target exists when
        // it is destroyed.
        if(t == 11000)
            add_block(&b, 1, BLOCK_ACTION_DESTROY, 208, 258, 31, false);
        if(t == 11500)
            add_spawn(&b, 2, 0, 206.0f, 250.0f, "Charlie");
    }
    return b.records;
}

std::vector<SynthRecord> demo_synth_game(int minutes, int player_count) {
    // At least two players, because the draws below divide by player_count - 1.
    if(player_count < 2)
        player_count = 2;
    // With 20 players an update lists 19 others, 475 bytes at 25 each.
    if(player_count > 20)
        player_count = 20; // one world update must fit a packet writer
    Builder b;
    add_map(&b);
    b.now = 100;
    add_state(&b, 0);
    char name[16];
    std::vector<Mover> others;
    // Even ids join team 0 near x = 150, odd ids team 1 near x = 360, 6 apart in y. Player 3 gets
    // x = 357, y = 218. Skipping player 0 makes others[i] player i + 1, which matches the first id
    // of 1 in the world updates.
    for(int id = 0; id < player_count; id++) {
        snprintf(name, sizeof(name), "Player%d", id);
        float x = id % 2 == 0 ? 150.0f + (float)id : 360.0f - (float)id;
        add_spawn(&b, (uint8_t)id, (uint8_t)(id % 2), x, 200.0f + 6.0f * (float)id, name);
        if(id > 0)
            others.push_back({x, 200.0f + 6.0f * (float)id, 0.0f});
    }
    uint32_t end = (uint32_t)minutes * 60000u;
    unsigned seed = 12345;
    // Linear congruential generator whose unsigned overflow wraps by definition. The low bits of
    // such a generator repeat quickly, so 15 higher bits are returned, 0 to 32767. Each call moves
    // the shared seed, so an added or removed draw changes everything drawn after it.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    int captures = 0;
    for(uint32_t t = 200; t <= end; t += 50) {
        b.now = t;
        add_local_view(&b, (float)t / 5000.0f, 0.1f);
        if(t % 100 == 0) {
            for(size_t i = 0; i < others.size(); i++) {
                Mover& m = others[i];
                // Turns by -0.05, 0 or 0.05 radians. The cast to int comes before the subtraction,
                // since an unsigned 0 - 1 would wrap to a huge value.
                m.heading += 0.05f * (float)((int)(next() % 3) - 1);
                m.x += 0.5f * std::cos(m.heading);
                m.y += 0.5f * std::sin(m.heading);
                // Keeps players inside the map. The heading is left alone, so a player at the
                // limit slides along it until its heading turns away.
                m.x = m.x < 20.0f ? 20.0f : m.x > 490.0f ? 490.0f : m.x;
                m.y = m.y < 20.0f ? 20.0f : m.y > 490.0f ? 490.0f : m.y;
            }
            add_world_update(&b, others, 1);
        }
        if(t % 1000 == 0) {
            add_local_position(&b, 150.0f + 20.0f * std::sin((float)t / 20000.0f), 200.0f);
            add_move_input(&b, 0, (t / 1000) % 2 ? KEY_FORWARD : 0, true);
        }
        if(t % 250 == 0) {
            // Somebody builds or digs a block; somebody fires or stops.
            uint8_t id = (uint8_t)(next() % (unsigned)player_count);
            // Both coordinates fall in 20 to 489. The depth is either 31, just above the ground,
            // or 32, the ground itself.
            int x = 20 + (int)(next() % 470), y = 20 + (int)(next() % 470);
            add_block(&b, id, next() % 2 ? BLOCK_ACTION_BUILD : BLOCK_ACTION_DESTROY, x, y, next() % 2 ? 31 : 32,
                      id == 0);
            // Yields 1 to player_count - 1, so the local player is left out and the packet is
            // rightly marked received.
            uint8_t shooter = (uint8_t)(1 + next() % (unsigned)(player_count - 1));
            add_fire_input(&b, shooter, next() % 2 ? BUTTON_PRIMARY : 0, false);
        }
        if(t % 5000 == 0) {
            uint8_t victim = (uint8_t)(next() % (unsigned)player_count);
            // Steps 1 to player_count - 1 places on from the victim, so nobody kills themselves.
            // With 4 players and victim 3, draws of 0, 1 and 2 give killers 0, 1 and 2.
            uint8_t killer = (uint8_t)((victim + 1 + next() % (unsigned)(player_count - 1)) % (unsigned)player_count);
            add_kill(&b, victim, killer, KILL_WEAPON, 3);
            add_chat(&b, killer, "got one");
        }
        // Spawns go round by id and do not look at whom the kill above picked: t = 8000 gives
        // player 1, t = 13000 player 2. The second condition skips t = 3000, before the first
        // kill.
        if(t % 5000 == 3000 && t > 5000) {
            uint8_t victim = (uint8_t)((t / 5000) % (unsigned)player_count);
            snprintf(name, sizeof(name), "Player%d", victim);
            add_spawn(&b, victim, (uint8_t)(victim % 2), 150.0f + (float)victim, 220.0f, name);
        }
        // In a cycle of three minutes the intel is taken at 1:30 and scored at 3:00. Scoring stops
        // after two, below the limit of 3 announced in add_state.
        if(t % 180000 == 90000 && captures < 3) {
            add_intel_taken(&b, 0);
        } else if(t % 180000 == 0 && captures < 2) {
            add_intel_scored(&b, 0);
            captures++;
        }
    }
    return b.records;
}

std::vector<uint8_t> demo_synth_bytes(const std::vector<SynthRecord>& records) {
    // Zero-filled first, so unused bytes of the header start out as zero. The values must match
    // those in demo_synth_write if both outputs are to describe the same demo, and local_player
    // must agree with the id passed to add_state. A constant start time keeps the clock out of the
    // result.
    DemoHeader h = {};
    h.format = DEMO_FORMAT_VERSION;
    h.protocol = 3;
    h.local_player = 0;
    h.start_time = 1766300000;
    snprintf(h.address, sizeof(h.address), "oxa://127.0.0.1:32887");
    snprintf(h.client_version, sizeof(h.client_version), "demogen");
    std::vector<uint8_t> out;
    demo_encode_header(&h, &out);
    for(const SynthRecord& r : records)
        demo_encode_record(r.direction, r.time_ms, r.bytes.data(), (uint32_t)r.bytes.size(), &out);
    return out;
}

// Returns false if the file cannot be created or if any record or the closing step fails. After a
// failed write the file is not removed here.
bool demo_synth_write(const char* path, const std::vector<SynthRecord>& records) {
    DemoHeader h = {};
    h.format = DEMO_FORMAT_VERSION;
    h.protocol = 3;
    h.local_player = 0;
    h.start_time = 1766300000;
    snprintf(h.address, sizeof(h.address), "oxa://127.0.0.1:32887");
    snprintf(h.client_version, sizeof(h.client_version), "demogen");
    DemoWriter w;
    if(!demo_writer_open(&w, path, &h)) {
        fprintf(stderr, "demogen: cannot create %s\n", path);
        return false;
    }
    bool ok = true;
    // The call stands before && ok so that it always runs: a failure is remembered while later
    // records are still tried, and the writer is closed in either case.
    for(const SynthRecord& r : records)
        ok = demo_writer_add(&w, r.direction, r.time_ms, r.bytes.data(), (uint32_t)r.bytes.size()) && ok;
    ok = demo_writer_close(&w) && ok;
    if(!ok)
        fprintf(stderr, "demogen: writing %s failed\n", path);
    return ok;
}
