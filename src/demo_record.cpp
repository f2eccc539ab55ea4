// demo_record.cpp -- recording the game being played into a demo file
#include "demo_record.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <libdeflate.h>
#include <string>

#include "demo_file.h"
#include "demo_state.h"
#include "file.h"
#include "hud.h"
#include "log.h"
#include "map.h"
#include "network.h"
#include "network_packets.h"
#include "player.h"
#include "settings.h"
#include "weapon.h"
#include "window.h"

enum : unsigned { DEMO_COLOUR_RED = 0x0000FF };
// Compressed map bytes per synthesised chunk packet.
static const size_t DEMO_MAP_CHUNK = 8192;
// Offset of the local player's id in the header (after magic, format,
// protocol), patched at the end when it was not known at the start.
enum { DEMO_HEADER_LOCAL_OFFSET = 8 + 2 + 1 };

static struct {
    DemoWriter writer;
    bool active;
    char path[64];
    std::chrono::steady_clock::time_point start;
    bool local_unknown;  // the header says DEMO_PLAYER_UNKNOWN
    int local_id;        // from the last state data of this connection, -1 before
    bool auto_done;      // record_demos has started its recording for this connection
    bool start_pending;  // F8 while the map was loading
} rec = {{}, false, "", {}, false, -1, false, false};

bool demo_record_active() {
    return rec.active;
}

const char* demo_record_path() {
    return rec.path;
}

uint32_t demo_record_elapsed_ms() {
    if(!rec.active)
        return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - rec.start);
    return (uint32_t)ms.count();
}

// A write failed: the recording ends, the game goes on.
static void demo_record_failed() {
    int error = errno;
    char line[160];
    snprintf(line, sizeof(line), "Demo recording stopped: could not write %s (%s)", rec.path, strerror(error));
    log_error("%s", line);
    chat_add(0, DEMO_COLOUR_RED, line);
    alert_show("Demo recording stopped", 5.0f, DEMO_COLOUR_RED);
    demo_writer_close(&rec.writer);
    rec.active = false;
    log_info("Demo state: %s", demo_state_summary().c_str());
}

static void demo_record_add(int direction, const uint8_t* data, size_t length) {
    if(!rec.active)
        return;
    if(!demo_writer_add(&rec.writer, direction, demo_record_elapsed_ms(), data, (uint32_t)length))
        demo_record_failed();
}

// "demos/YYYY-MM-DD_HH-MM-SS.demo" in local time, "-2", "-3", ... when taken;
// the writer's exclusive create settles a race with another client.
static bool demo_record_open(const DemoHeader* header) {
    char stem[48];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stem, sizeof(stem), "demos/%Y-%m-%d_%H-%M-%S", &local);
    for(int n = 1; n < 1000; n++) {
        if(n == 1)
            snprintf(rec.path, sizeof(rec.path), "%s.demo", stem);
        else
            snprintf(rec.path, sizeof(rec.path), "%s-%d.demo", stem, n);
        if(file_exists(rec.path))
            continue;
        if(demo_writer_open(&rec.writer, rec.path, header))
            return true;
        if(errno != EEXIST)
            return false;
    }
    return false;
}

void demo_record_compress_map(std::vector<uint8_t>* out) {
    std::vector<uint8_t> vxl;
    map_vxl_encode(map_colors, &vxl);
    // Level 1: a whole map every F8 must not hold up the game for long.
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    CHECK_ALLOCATION(c, "demo_record_compress_map");
    out->resize(libdeflate_zlib_compress_bound(c, vxl.size()));
    out->resize(libdeflate_zlib_compress(c, vxl.data(), vxl.size(), out->data(), out->size()));
    libdeflate_free_compressor(c);
}

// Builds one packet of the server's catalogue, id byte first.
struct DemoPacket {
    std::vector<uint8_t> b;
    explicit DemoPacket(int id) { b.push_back((uint8_t)id); }
    DemoPacket& u8(int v) {
        b.push_back((uint8_t)v);
        return *this;
    }
    DemoPacket& i8(int v) { return u8((uint8_t)(int8_t)v); }
    DemoPacket& u32(uint32_t v) {
        for(int i = 0; i < 4; i++)
            b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    DemoPacket& f32(float v) {
        uint32_t u;
        memcpy(&u, &v, 4);
        return u32(u);
    }
    DemoPacket& bytes(const void* data, size_t n) {
        b.insert(b.end(), (const uint8_t*)data, (const uint8_t*)data + n);
        return *this;
    }
    // A name in a field of size bytes, 0-padded.
    DemoPacket& field(const char* text, size_t size) {
        size_t n = strnlen(text, size);
        bytes(text, n);
        for(size_t i = n; i < size; i++)
            u8(0);
        return *this;
    }
    DemoPacket& text(const char* t) { return bytes(t, strlen(t)); }
    DemoPacket& point(const float map[3]) {
        float x, y, z;
        packet_point_to_wire(map, &x, &y, &z);
        return f32(x).f32(y).f32(z);
    }
    DemoPacket& direction(const float map[3]) {
        float x, y, z;
        packet_direction_to_wire(map, &x, &y, &z);
        return f32(x).f32(y).f32(z);
    }
};

static uint8_t demo_channel(float v) {
    float c = roundf(v * 255.0f);
    return (uint8_t)(c < 0.0f ? 0.0f : c > 255.0f ? 255.0f : c);
}

static DemoPacket demo_player_info(int id) {
    const Player* p = &players[id];
    DemoPacket info(PACKET_PLAYER_INFO);
    info.u8(id).u8(p->team).u8(p->weapon).u8(p->held_item).u32((uint32_t)p->score);
    info.u8(p->block_color[2]).u8(p->block_color[1]).u8(p->block_color[0]);
    info.text(p->name);
    return info;
}

// Dead without a kill: a fall of the player himself counts for nobody.
static DemoPacket demo_player_dead(int id, int respawn) {
    DemoPacket kill(PACKET_KILL);
    kill.u8(id).u8(id).u8(KILL_FALL).u8(respawn);
    return kill;
}

void demo_record_snapshot(std::vector<DemoSnapshotPacket>* out) {
    out->clear();
    auto add = [&](const DemoPacket& p) { out->push_back({p.b, false}); };
    int local = local_player_id;

    std::vector<uint8_t> map;
    demo_record_compress_map(&map);
    // The size-only form: playback must not take a map from its own cache.
    add(DemoPacket(PACKET_MAP_START).u32((uint32_t)map.size()));
    for(size_t at = 0; at < map.size(); at += DEMO_MAP_CHUNK) {
        size_t n = map.size() - at < DEMO_MAP_CHUNK ? map.size() - at : DEMO_MAP_CHUNK;
        add(DemoPacket(PACKET_MAP_CHUNK).bytes(map.data() + at, n));
    }

    // The players already there come before the state data, as on joining.
    for(int i = 0; i < PLAYERS_MAX; i++)
        if(players[i].connected)
            add(demo_player_info(i));

    DemoPacket state(PACKET_STATE_DATA);
    state.u8(local);
    state.u8(demo_channel(fog_color[2])).u8(demo_channel(fog_color[1])).u8(demo_channel(fog_color[0]));
    for(const Team& t : teams)
        state.u8(t.blue).u8(t.green).u8(t.red);
    state.field(teams[0].name, 10).field(teams[1].name, 10);
    state.u8(gamemode);
    if(gamemode == GAMEMODE_CTF)
        state.bytes(&gamemode_data.ctf, PACKET_MODE_CTF_SIZE);
    else if(gamemode == GAMEMODE_TC)
        state.bytes(&gamemode_data.tc, PACKET_MODE_TC_SIZE);
    add(state);

    const Player* me = &players[local];
    if(net_joined && me->connected) {
        // The join the menus sent, as in a recording from the connection: a
        // player of the demo learns from it that the menus closed.
        PacketJoin join = {};
        join.player = (uint8_t)local;
        join.team = me->team;
        join.weapon = me->weapon;
        join.tool = TOOL_GUN;
        join.blue = me->block_color[2];
        join.green = me->block_color[1];
        join.red = me->block_color[0];
        snprintf(join.name, sizeof(join.name), "%s", me->name);
        PacketWriter w;
        packet_writer_init(&w);
        packet_encode(&w, join);
        DemoPacket sent_join(PACKET_JOIN);
        sent_join.bytes(w.data, (size_t)w.length);
        out->push_back({sent_join.b, true});
        // The spawn gives the camera and the HUD their game; the rest puts
        // back what the spawn resets.
        DemoPacket spawn(PACKET_PLAYER_SPAWN);
        spawn.u8(local).u8(me->weapon).u8(me->team).point(me->pos).text(me->name);
        add(spawn);
        add(DemoPacket(PACKET_TOOL).u8(local).u8(me->held_item));
        add(DemoPacket(PACKET_BLOCK_COLOR)
                .u8(local)
                .u8(me->block_color[2])
                .u8(me->block_color[1])
                .u8(me->block_color[0]));
        add(DemoPacket(PACKET_ORIENTATION).direction(me->orientation));
        add(DemoPacket(PACKET_HEALTH).u8(local_health).u8(0).point(damage_source));
        add(DemoPacket(PACKET_RELOAD).u8(local).u8(local_ammo).u8(local_ammo_reserve));
    }
    for(int i = 0; i < PLAYERS_MAX; i++) {
        const Player* p = &players[i];
        if(!p->connected)
            continue;
        if(!p->alive) {
            int respawn = 0;
            if(i == local) {
                float left = (float)respawn_delay - (window_now() - death_time);
                respawn = left > 0.0f ? (int)ceilf(left) : 0;
            }
            add(demo_player_dead(i, respawn));
            continue;
        }
        if(i == local)
            continue;
        add(DemoPacket(PACKET_PLAYER_STATES).u8(i).point(p->pos).direction(p->orientation));
        add(DemoPacket(PACKET_MOVE_INPUT).u8(i).u8(p->input_keys));
    }
    if(gamemode == GAMEMODE_TC && capture_progress.active) {
        add(DemoPacket(PACKET_CAPTURE_PROGRESS)
                .u8(capture_progress.territory)
                .u8(capture_progress.team)
                .i8((int)capture_progress.rate)
                .f32(capture_progress.progress));
    }
}

bool demo_record_start(bool snapshot) {
    if(rec.active)
        return false;
    rec.start_pending = false;
    file_dir_create("demos");
    DemoHeader header = {};
    header.format = DEMO_FORMAT_VERSION;
    // Before any connect there is no version yet; 3 is the first one offered.
    header.protocol = net_protocol_version() == PROTOCOL_VERSION_4 ? PROTOCOL_VERSION_4 : PROTOCOL_VERSION_3;
    header.local_player = snapshot && rec.local_id >= 0 ? (uint8_t)local_player_id : (uint8_t)DEMO_PLAYER_UNKNOWN;
    header.start_time = (int64_t)time(nullptr);
    net_server_address(header.address, sizeof(header.address));
    snprintf(header.client_version, sizeof(header.client_version), "%s", GRELMARK_VERSION);
    if(!demo_record_open(&header)) {
        char line[160];
        snprintf(line, sizeof(line), "Could not start a demo: %s", strerror(errno));
        chat_add(0, DEMO_COLOUR_RED, line);
        rec.path[0] = 0;
        return false;
    }
    rec.active = true;
    rec.local_unknown = header.local_player == DEMO_PLAYER_UNKNOWN;
    rec.start = std::chrono::steady_clock::now();
    log_info("Recording demo %s", rec.path);
    if(snapshot) {
        std::vector<DemoSnapshotPacket> packets;
        demo_record_snapshot(&packets);
        size_t bytes = 0;
        for(const DemoSnapshotPacket& p : packets)
            bytes += p.bytes.size();
        log_info("Demo snapshot: %zu packets, %zu bytes, made in %u ms", packets.size(), bytes,
                 demo_record_elapsed_ms());
        for(const DemoSnapshotPacket& p : packets) {
            if(!rec.active)
                break;
            if(!demo_writer_add(&rec.writer, p.sent ? DEMO_SENT : DEMO_RECEIVED, 0, p.bytes.data(),
                                (uint32_t)p.bytes.size()))
                demo_record_failed();
        }
        if(rec.active && !demo_writer_flush(&rec.writer))
            demo_record_failed();
    }
    return rec.active;
}

static void demo_record_finish(bool discard) {
    if(!rec.active)
        return;
    rec.active = false;
    // Known only once the state data came: the header learns it now.
    if(rec.local_unknown && rec.local_id >= 0 && demo_writer_flush(&rec.writer)) {
        if(fseek(rec.writer.file, DEMO_HEADER_LOCAL_OFFSET, SEEK_SET) != 0 || fputc(rec.local_id, rec.writer.file) == EOF)
            rec.writer.failed = true;
    }
    bool ok = demo_writer_close(&rec.writer);
    if(discard) {
        remove(rec.path);
        log_info("Deleted the demo %s of a connection that did not get into a game", rec.path);
        return;
    }
    char line[160];
    if(ok) {
        snprintf(line, sizeof(line), "Demo saved as %s", rec.path);
        chat_add(0, DEMO_COLOUR_RED, line); // the chat logs it
    } else {
        snprintf(line, sizeof(line), "Demo %s is incomplete: the last write failed", rec.path);
        log_error("%s", line);
        chat_add(0, DEMO_COLOUR_RED, line);
    }
    log_info("Demo state: %s", demo_state_summary().c_str());
}

void demo_record_stop() {
    demo_record_finish(false);
}

void demo_record_connection_closed(bool connect_pending) {
    demo_record_finish(connect_pending);
    rec.start_pending = false;
    rec.auto_done = false;
    rec.local_id = -1;
}

void demo_record_received(const uint8_t* data, size_t length) {
    if(length >= 2 && data[0] == PACKET_STATE_DATA)
        rec.local_id = data[1];
    if(!rec.active && settings.record_demos && !rec.auto_done && net_connected) {
        rec.auto_done = true;
        demo_record_start(false);
    }
    demo_record_add(DEMO_RECEIVED, data, length);
}

void demo_record_sent(uint8_t id, const uint8_t* payload, int length) {
    if(!rec.active || length < 0)
        return;
    std::vector<uint8_t> packet(1 + (size_t)length);
    packet[0] = id;
    if(length > 0)
        memcpy(packet.data() + 1, payload, (size_t)length);
    demo_record_add(DEMO_SENT, packet.data(), packet.size());
    // A map the client had cached never comes from the server: the demo gets
    // it from the block array the cache has just filled, so that playback
    // needs no cache of its own.
    if(rec.active && id == PACKET_MAP_CACHED && length >= 1 && payload[0] == 1) {
        std::vector<uint8_t> map;
        demo_record_compress_map(&map);
        DemoPacket start(PACKET_MAP_START);
        start.u32((uint32_t)map.size());
        demo_record_add(DEMO_RECEIVED, start.b.data(), start.b.size());
        for(size_t at = 0; at < map.size() && rec.active; at += DEMO_MAP_CHUNK) {
            size_t n = map.size() - at < DEMO_MAP_CHUNK ? map.size() - at : DEMO_MAP_CHUNK;
            DemoPacket chunk(PACKET_MAP_CHUNK);
            chunk.bytes(map.data() + at, n);
            demo_record_add(DEMO_RECEIVED, chunk.b.data(), chunk.b.size());
        }
    }
}

void demo_record_frame() {
    if(rec.start_pending && net_connected && !net_connect_pending() && !net_map_transfer && rec.local_id >= 0)
        demo_record_start(true);
    if(rec.active && !demo_writer_tick(&rec.writer, demo_record_elapsed_ms()))
        demo_record_failed();
}

void demo_record_toggle() {
    if(rec.active) {
        demo_record_stop();
        return;
    }
    if(rec.start_pending) {
        rec.start_pending = false;
        chat_add(0, DEMO_COLOUR_RED, "Demo recording cancelled");
        return;
    }
    if(!net_connected || net_connect_pending())
        return;
    if(net_map_transfer || rec.local_id < 0) {
        rec.start_pending = true;
        chat_add(0, DEMO_COLOUR_RED, "Demo recording starts when the map has loaded");
        return;
    }
    demo_record_start(true);
}
