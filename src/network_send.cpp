// network_send.cpp -- what the client tells the server: the state step and the event messages
#include <cmath>
#include <cstdio>
#include <cstring>

#include "main.h"
#include "map.h"
#include "network.h"
#include "network_blocks.h"
#include "network_packets.h"
#include "player.h"
#include "weapon.h"

// Squared distance (0.1 block) and angle (half a degree) below which the
// server is not told about a move or a turn.
static const float NET_POSITION_THRESHOLD = 0.01f;
static const float NET_ANGLE_THRESHOLD = 0.008726389f;
// The interval is the shortest gap between two sends, not a period: a player who stays put sends
// no position however long that lasts.
static const float NET_POSITION_INTERVAL = 1.0f;     // seconds
static const float NET_ORIENTATION_INTERVAL = 0.05f; // seconds

// What was last sent; survives disconnects and map changes.
static struct {
    uint8_t input_keys;
    // The other fields start at zero, so no key packet goes out until input_keys first differs
    // from 0.
    uint8_t held_item = 255; // 255 makes the first check send
    float position[3];       // map coordinates
    float position_time;
    // Starts as the zero vector, which gives a dot product of 0 and an angle of about 1.57, far
    // over the threshold, so the first orientation check that is reached sends.
    float direction[3];
    float direction_time;
} sent;

// The record's type picks the packet_encode overload, while the id is passed separately; the
// caller must pair the two correctly.
template <typename Record>
static void net_send_record(uint8_t id, const Record& record) {
    PacketWriter w;
    packet_writer_init(&w);
    packet_encode(&w, record);
    net_send(id, w.data, w.length);
}

static void net_send_position(const float pos[3]) {
    PacketPosition p;
    packet_point_to_wire(pos, &p.x, &p.y, &p.z);
    net_send_record(PACKET_POSITION, p);
}

// Leaves sent.direction and its time alone, so a direct call does not delay the next orientation
// from net_send_state.
void net_send_orientation(const float direction[3]) {
    PacketOrientation p;
    packet_direction_to_wire(direction, &p.x, &p.y, &p.z);
    net_send_record(PACKET_ORIENTATION, p);
}

// Compares the whole button byte but sends only the primary and secondary bits. Because
// last_fire_input_sent is updated here, net_send_state can call this at every step and repeat
// nothing.
void net_send_fire_input() {
    Player* local = &players[local_player_id];
    if(local->input_buttons == last_fire_input_sent)
        return;
    last_fire_input_sent = local->input_buttons;
    net_send_record(PACKET_FIRE_INPUT, PacketFireInput{local_player_id,
                                                       (uint8_t)(local->input_buttons & (BUTTON_PRIMARY | BUTTON_SECONDARY))});
}

// The block update runs before the guard, so it also happens while the player is dead, spectating
// or not yet joined. After the guard, keys, buttons and tool go out on change; position and
// orientation also need their interval to have passed.
void net_send_state(float now) {
    net_blocks_update(now, net_ping());
    Player* local = &players[local_player_id];
    if(!net_joined || local->team == TEAM_SPECTATOR || !local->alive)
        return;
    if(local->input_keys != sent.input_keys) {
        sent.input_keys = local->input_keys;
        net_send_record(PACKET_MOVE_INPUT, PacketMoveInput{local_player_id, local->input_keys});
    }
    net_send_fire_input();
    if(local->held_item != sent.held_item) {
        sent.held_item = local->held_item;
        net_send_record(PACKET_TOOL, PacketTool{local_player_id, local->held_item});
    }
    if(now - sent.position_time > NET_POSITION_INTERVAL) {
        float dx = local->pos[0] - sent.position[0];
        float dy = local->pos[1] - sent.position[1];
        float dz = local->pos[2] - sent.position[2];
        // Measured from the last position sent, so slow drift adds up until it counts. Squares are
        // compared: 0.05 along one axis gives 0.0025 and stays silent, 0.3 gives 0.09 and is sent.
        // The time advances only on a send, so after a long rest the first real move goes out at
        // once.
        if(dx * dx + dy * dy + dz * dz > NET_POSITION_THRESHOLD) {
            sent.position_time = now;
            memcpy(sent.position, local->pos, sizeof(sent.position));
            net_send_position(local->pos);
        }
    }
    if(now - sent.direction_time > NET_ORIENTATION_INTERVAL) {
        const float* o = local->orientation;
        // The dot product is the cosine of the turn only while both vectors have unit length.
        float dot = o[0] * sent.direction[0] + o[1] * sent.direction[1] + o[2] * sent.direction[2];
        // Outside -1..1 the angle is undefined (acos gives NaN) and nothing is sent.
        if(acosf(dot) > NET_ANGLE_THRESHOLD) {
            sent.direction_time = now;
            memcpy(sent.direction, o, sizeof(sent.direction));
            net_send_orientation(o);
        }
    }
}

void net_send_block_run(int x1, int y1, int z1, int x2, int y2, int z2) {
    // The wire puts height last, so map z takes the second place and the converted map y the
    // third.
    PacketBlockRun p = {local_player_id, x1, z1, map_wire_z_from_y(y1), x2, z2, map_wire_z_from_y(y2)};
    net_send_record(PACKET_BLOCK_RUN, p);
}

void net_send_block_color() {
    const Player* local = &players[local_player_id];
    // block_color is stored red, green, blue, hence the reversed indices for the wire's blue-first
    // order.
    net_send_record(PACKET_BLOCK_COLOR, PacketBlockColor{local_player_id, local->block_color[2],
                                                          local->block_color[1], local->block_color[0]});
}

void net_send_join(uint8_t team, uint8_t weapon) {
    const Player* local = &players[local_player_id];
    PacketJoin p = {};
    p.player = local_player_id;
    p.team = team;
    p.weapon = weapon;
    p.tool = TOOL_GUN;
    p.kills = 0;
    p.blue = local->block_color[2];
    p.green = local->block_color[1];
    p.red = local->block_color[0];
    // Cuts a longer name to 19 characters plus the 0 byte: one of 25 loses its last 6.
    snprintf(p.name, sizeof(p.name), "%s", settings.name);
    net_send_record(PACKET_JOIN, p);
}

void net_send_team_change(uint8_t team) {
    net_send_record(PACKET_TEAM_CHANGE, PacketTeamChange{local_player_id, team});
}

void net_send_weapon_change(uint8_t weapon) {
    net_send_record(PACKET_CHANGE_WEAPON, ChangeWeaponPacket{local_player_id, weapon});
}

void net_send_chat(uint8_t kind, const char* text) {
    // The static record is reused between calls; player, kind and text are all rewritten each
    // time, with text cut to 255 bytes.
    static PacketChat p;
    p.player = local_player_id;
    p.kind = kind;
    snprintf(p.text, sizeof(p.text), "%s", text);
    net_send_record(PACKET_CHAT, p);
}

void net_send_grenade(float fuse, const float pos[3], const float velocity[3]) {
    PacketGrenade p;
    p.player = local_player_id;
    p.fuse = fuse;
    packet_point_to_wire(pos, &p.x, &p.y, &p.z);
    // Velocity takes the direction form, without the 63 offset: (1, 2, 3) becomes (1, 3, -2),
    // whereas the position (10, 20, 30) becomes (10, 30, 43).
    packet_direction_to_wire(velocity, &p.vx, &p.vy, &p.vz);
    PacketWriter w;
    packet_writer_init(&w);
    packet_encode(&w, p);
    net_send(PACKET_GRENADE, w.data, w.length);
    // The writer is kept here instead of using net_send_record, because the same encoded bytes are
    // also handed to the local reader.
    read_PacketGrenade(w.data, w.length);
}

void net_send_hit(uint8_t victim, uint8_t kind) {
    // The player field carries the victim, not the local player as in the other records.
    net_send_record(PACKET_HIT, PacketHit{victim, kind});
}

void net_send_reload() {
    net_send_record(PACKET_RELOAD, PacketReload{local_player_id, local_ammo, local_ammo_reserve});
}

void net_send_map_cached(bool cached) {
    net_send_record(PACKET_MAP_CACHED, PacketMapCached{(uint8_t)(cached ? 1 : 0)});
}

void net_send_challenge_reply(const uint8_t* payload, int length) {
    // Forwards the caller's bytes unchanged, without going through a PacketWriter.
    net_send(PACKET_CHALLENGE_REPLY, payload, length);
}

void net_send_version_info() {
    // The platform word names the system the client runs on.
    net_send_record(PACKET_VERSION_INFO,
                    PacketVersionInfo{(uint8_t)settings.client_letter, 0, 1, 4, "Grelmark (Linux)"});
}

void net_send_extensions() {
    // The leading 3 must match the number of id and version pairs listed after it.
    static const PacketExtensions own = {3, {{0xC0, 1}, {0xC1, 1}, {0xC2, 1}}};
    net_send_record(PACKET_EXTENSIONS, own);
}
