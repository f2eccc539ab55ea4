// network_handlers.cpp -- what each packet from the server does to the game state
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera.h"
#include "grenade.h"
#include "hud.h"
#include "log.h"
#include "map.h"
#include "map_physics.h"
#include "network.h"
#include "network_blocks.h"
#include "network_packets.h"
#include "network_updates.h"
#include "particle.h"
#include "player.h"
#include "player_interp.h"
#include "sound.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

// Applies what the server sends to the client's shared state: the players table, the local_
// counters, the camera, the map, the game mode data and the chat. Where a payload is decoded, a
// failed decode ends the handler before anything is changed. Points and directions arrive in wire
// coordinates and pass through the packet_ helpers on their way into players, grenades and the
// damage source, while objectives keep the wire's form. Creating a player fills its slot first,
// since chat, kill and objective packets later read name, team and colour from there. Block
// packets settle the local player's pending actions before they touch the map.
enum : unsigned {
    // Packed with red in the low byte, then green, then blue, the same order net_block_colour
    // builds.
    COLOUR_RED = 0x0000FF,
    COLOUR_YELLOW = 0x00FFFF,
    COLOUR_WHITE = 0xFFFFFF,
};

// Squared distance beyond which a remote player's reported position replaces
// the simulated one.
static const float NET_POSITION_CORRECTION = 0.010000001f;

// teams is indexed for the two playing teams only, so a spectator or an odd team number from the
// wire reads as "Spectator".
static const char* net_team_name(int team) {
    return (team == TEAM_1 || team == TEAM_2) ? teams[team].name : "Spectator";
}

// The team whose intel a player of this team goes for; -1 for neither team.
static int net_enemy_team(int team) {
    // Callers use the result as a shift count and an index, so they must return on -1 first.
    return team == TEAM_1 ? TEAM_2 : team == TEAM_2 ? TEAM_1 : -1;
}

// Packs the three bytes with red lowest: the spawn default of 111, 111, 111 becomes 0x6F6F6F.
static uint32_t net_block_colour(const Player* p) {
    return (uint32_t)p->block_color[0] | ((uint32_t)p->block_color[1] << 8) |
           ((uint32_t)p->block_color[2] << 16);
}

// A team the server left unnamed is not named in the line.
static void net_join_line(const char* name, int team) {
    // The name comes from the packet, not the slot, because net_player_create announces a player
    // before its caller stores the name. Longer lines are cut to 127 characters.
    char line[128];
    const char* team_name = net_team_name(team);
    if(team_name[0])
        snprintf(line, sizeof(line), "%s joined the %s team", name, team_name);
    else
        snprintf(line, sizeof(line), "%s joined", name);
    chat_add(0, COLOUR_RED, line);
}

// A point the server sent as no number in a packet the game cannot do
// without: said once a connection, naming what it was and where it is put.
static void net_warn_repaired(uint8_t id, const char* what, const char* instead) {
    // The id keys the warning, so each kind of packet gets its own single line and a server
    // repeating the fault does not flood the log.
    if(net_warn_once(id))
        log_warn("The server sent %s as no number, which is the server's fault; %s", what, instead);
}

// Fills the ammo of a player slot from the weapon it holds, so the weapon must be set first. The
// local player's real counters are local_ammo and local_ammo_reserve, which are kept apart from
// these.
static void net_fill_ammo(Player* p) {
    p->ammo = weapon_magazine(p->weapon);
    p->ammo_reserve = weapon_reserve(p->weapon);
}

// Player motion and input.

void read_PacketPosition(const uint8_t* payload, int length) {
    PacketPosition p;
    if(packet_decode(payload, length, &p))
        packet_point_to_map(p.x, p.y, p.z, players[local_player_id].pos);
}

void read_PacketOrientation(const uint8_t* payload, int length) {
    PacketOrientation p;
    if(packet_decode(payload, length, &p))
        packet_direction_to_map(p.x, p.y, p.z, players[local_player_id].orientation);
}

void read_PacketPlayerStates(const uint8_t* payload, int length) {
    // Static, so the table stays off the stack. Entries past count are left over from earlier
    // packets and must not be read.
    static PacketPlayerState states[PLAYERS_MAX];
    int count = packet_decode(payload, length, states);
    if(count <= 0)
        return;
    // Positions join the players' tracks, shown a short delay behind; an
    // update older than one already applied is left out whole.
    bool smooth = player_interp_enabled();
    // Taken once, so that all players in this update enter their tracks with the same time.
    float now = window_now();
    if(smooth && !net_updates_arrival(now, net_updates_ordered))
        return;
    float spacing = net_updates_spacing();
    for(int i = 0; i < count; i++) {
        const PacketPlayerState* s = &states[i];
        Player* p = &players[s->player];
        // The local player is skipped because its position and direction are set by
        // read_PacketPosition and read_PacketOrientation. Dead players stay where they fell.
        if(!p->connected || !p->alive || s->player == local_player_id)
            continue;
        float pos[3];
        packet_point_to_map(s->x, s->y, s->z, pos);
        // The first point of a track places the player as a correction does.
        if(!smooth || player_interp_push(s->player, pos, now, spacing)) {
            float dx = pos[0] - p->pos[0], dy = pos[1] - p->pos[1], dz = pos[2] - p->pos[2];
            // Small differences are left to the simulation to avoid jitter. Off by 0.05 on each
            // axis sums to 0.0075 and is ignored; 0.06 on each axis sums to 0.0108 and moves the
            // player.
            if(dx * dx + dy * dy + dz * dz > NET_POSITION_CORRECTION)
                memcpy(p->pos, pos, sizeof(pos));
        }
        // The direction is set at once, even when the position was only added to the track.
        packet_direction_to_map(s->ox, s->oy, s->oz, p->orientation);
    }
}

void read_PacketMoveInput(const uint8_t* payload, int length) {
    PacketMoveInput p;
    if(!packet_decode(payload, length, &p))
        return;
    Player* player = &players[p.player];
    // The local player's keys come from its own input, so an echo must not overwrite them. The
    // jump below is taken for every player, the local one included.
    if(p.player != local_player_id)
        player->input_keys = p.keys;
    player->jump = (p.keys & KEY_JUMP) ? 1 : 0;
}

void read_PacketFireInput(const uint8_t* payload, int length) {
    PacketFireInput p;
    if(!packet_decode(payload, length, &p) || p.player == local_player_id)
        return;
    Player* player = &players[p.player];
    const uint8_t mask = BUTTON_PRIMARY | BUTTON_SECONDARY;
    // Replaces just the two fire bits and keeps the others. With the primary bit set before and a
    // packet carrying only the secondary, the result has the secondary alone plus whatever
    // unrelated bits were there.
    player->input_buttons = (uint8_t)((player->input_buttons & ~mask) | (p.buttons & mask));
    // The time is stamped for each packet that has the button set, also when it was already down.
    if(p.buttons & BUTTON_PRIMARY)
        player->primary_down_time = window_now();
    if(p.buttons & BUTTON_SECONDARY)
        player->secondary_down_time = window_now();
}

void read_PacketTool(const uint8_t* payload, int length) {
    PacketTool p;
    // A tool number past the last one is dropped here, so held_item keeps its earlier value.
    if(packet_decode(payload, length, &p) && p.tool <= TOOL_GRENADE)
        players[p.player].held_item = p.tool;
}

void read_PacketBlockColor(const uint8_t* payload, int length) {
    PacketBlockColor p;
    if(!packet_decode(payload, length, &p))
        return;
    // Builds and block runs take their colour from this slot when they arrive, so a new colour
    // affects only blocks placed after it.
    Player* player = &players[p.player];
    player->block_color[0] = p.red;
    player->block_color[1] = p.green;
    player->block_color[2] = p.blue;
}

void read_ChangeWeaponPacket(const uint8_t* payload, int length) {
    ChangeWeaponPacket p;
    if(!packet_decode(payload, length, &p))
        return;
    // The local weapon is set by the spawn and player info packets through net_player_create, so a
    // change sent for the local player is logged and ignored.
    if(p.player == local_player_id) {
        log_warn("Unexpected ChangeWeaponPacket");
        return;
    }
    players[p.player].weapon = p.weapon;
}

void read_ShortPlayerDataPacket(const uint8_t* payload, int length) {
    (void)payload;
    (void)length;
    log_warn("Unexpected ShortPlayerDataPacket");
}

// Players joining, spawning and leaving.

// Fills a slot for a player the server creates; a newcomer is announced.
// The players already in the game come between the map start and our state
// data (which names the teams): they are no newcomers.
static Player* net_player_create(uint8_t id, const char* name, uint8_t team, uint8_t weapon) {
    // The connected test has to come before the flag is set below, or nobody would ever count as a
    // newcomer. A player who respawns is still connected and is not announced again.
    Player* player = &players[id];
    if(!player->connected && !net_map_transfer)
        net_join_line(name, team);
    // The reset comes before the fields are filled, so nothing of the slot's earlier life
    // overrides the new values. Callers add name, tool and colour afterwards for the same reason.
    player_reset(player);
    player->connected = 1;
    player->alive = 1;
    player->team = team;
    player->weapon = weapon;
    return player;
}

void read_PacketPlayerInfo(const uint8_t* payload, int length) {
    PacketPlayerInfo p;
    if(!packet_decode(payload, length, &p))
        return;
    Player* player = net_player_create(p.player, p.name, p.team, p.weapon);
    player->held_item = p.tool;
    // The wire's kills are unsigned; a count past what a score holds is
    // shown as the largest, never as a negative number.
    player->score = p.kills > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)p.kills;
    player->block_color[0] = p.red;
    player->block_color[1] = p.green;
    player->block_color[2] = p.blue;
    // Needs the weapon that net_player_create has just stored.
    net_fill_ammo(player);
    snprintf(player->name, sizeof(player->name), "%s", p.name);
}

void read_PacketPlayerSpawn(const uint8_t* payload, int length) {
    PacketPlayerSpawn p;
    if(!packet_decode(payload, length, &p))
        return;
    // p.z is still a wire height, which grows downwards, so taking 3 away lifts the point. This
    // must happen before the conversion to map coordinates below.
    if(p.repaired) {
        // Above the ground at the safe point: the player lands there.
        p.z = net_safe_ground_z() - 3.0f;
        net_warn_repaired(PACKET_PLAYER_SPAWN, "a spawn point", "the player spawns at the map's centre");
    }
    Player* player = net_player_create(p.player, p.name, p.team, p.weapon);
    player->held_item = TOOL_GUN;
    packet_point_to_map(p.x, p.y, p.z, player->pos);
    snprintf(player->name, sizeof(player->name), "%s", p.name);
    // Team 1 starts looking along positive x, anyone else along negative x.
    float facing = p.team == TEAM_1 ? 1.0f : -1.0f;
    float orientation[3] = {facing, 0.0f, 0.0f};
    memcpy(player->orientation, orientation, sizeof(orientation));
    // The smoothed direction is set as well, so the player does not visibly turn from an old
    // direction after spawning.
    memcpy(player->orientation_smooth, orientation, sizeof(orientation));
    player->block_color[0] = 111;
    player->block_color[1] = 111;
    player->block_color[2] = 111;
    net_fill_ammo(player);

    // Everything above applies to any player; from here on only the local player's camera,
    // counters and HUD are set.
    if(p.player != local_player_id)
        return;
    if(p.team == TEAM_SPECTATOR) {
        camera_mode = CAMERA_FREE_FLIGHT;
        camera_x = player->pos[0];
        camera_y = player->pos[1];
        camera_z = player->pos[2];
        camera_rot_x = 4.71225f;
    } else {
        camera_mode = CAMERA_FIRST_PERSON;
        // The two angles differ by 3.1415, half a turn in radians, which matches the opposite
        // facings given to the teams above.
        camera_rot_x = p.team == TEAM_1 ? 1.57075f : 4.71225f;
    }
    camera_rot_y = 1.57075f;
    net_joined = true;
    local_health = 100;
    // Must go along with the new count: an action still pending from the last life would otherwise
    // be given back later and change the fresh 50.
    net_blocks_reset();
    local_blocks = 50;
    local_grenades = 3;
    hud_last_tool = TOOL_GUN;
    weapon_reset_ammo();
}

void read_PacketPlayerGone(const uint8_t* payload, int length) {
    PacketPlayerGone p;
    if(!packet_decode(payload, length, &p))
        return;
    // The slot's name is kept, so it can still be printed below. With connected cleared, the next
    // player created in this slot is announced as a newcomer.
    Player* player = &players[p.player];
    player->alive = 0;
    player->connected = 0;
    char line[64];
    snprintf(line, sizeof(line), "%s disconnected", player->name);
    chat_add(0, COLOUR_RED, line);
}

// Health, kills and resupply.

void read_PacketHealth(const uint8_t* payload, int length) {
    PacketHealth p;
    if(!packet_decode(payload, length, &p))
        return;
    // Stored before the repaired check, so a bad direction never costs the health value itself.
    local_health = p.health;
    // Only kind 1 counts as being hit, with its sound and damage time; other kinds just set the
    // health.
    if(p.kind == 1) {
        damage_time = window_now();
        sound_create(nullptr, SOUND_LOCAL, &sound_hitplayer, 0.0f, 0.0f, 0.0f);
    }
    if(p.repaired) {
        net_warn_repaired(PACKET_HEALTH, "where the damage came from", "the health is taken, the direction not");
        // The player's own position stands in for the source, replacing the one left by an earlier
        // hit.
        memcpy(damage_source, players[local_player_id].pos, sizeof(damage_source));
        return;
    }
    packet_point_to_map(p.x, p.y, p.z, damage_source);
}

// Scores stop at the largest value instead of wrapping to negative ones.
static int32_t net_score_add(int32_t score, int32_t points) {
    // Compares before adding, because signed overflow is undefined in C++. With 5 left below the
    // limit, 10 points give INT32_MAX. points must not be negative, or the subtraction itself
    // would overflow.
    return score > INT32_MAX - points ? INT32_MAX : score + points;
}

// Clears keys and buttons too, so a player who died while running or firing does not go on doing
// so.
static void net_player_dies(Player* p) {
    p->alive = 0;
    p->input_keys = 0;
    p->input_buttons = 0;
}

void read_PacketKill(const uint8_t* payload, int length) {
    PacketKill p;
    // A kind past the last known one is refused before any state changes, so the default case
    // below does not have to deal with unknown kinds.
    if(!packet_decode(payload, length, &p) || p.kind > KILL_WEAPON_CHANGE)
        return;
    Player* victim = &players[p.victim];
    Player* killer = &players[p.killer];
    // The local player's death turns the camera to orbit its own body and starts the respawn
    // countdown from death_time.
    if(p.victim == local_player_id) {
        camera_mode = CAMERA_ORBIT;
        camera_distance = 0.0f;
        camera_follow_id = local_player_id;
        death_time = window_now();
        respawn_delay = p.respawn;
        hud_last_countdown = 255;
        sound_create(nullptr, SOUND_LOCAL, &sound_death, 0.0f, 0.0f, 0.0f);
    }
    // Deaths with no other killer, such as a fall, show no damage direction. death_time was set
    // just above, because this condition includes the one before it.
    if(p.victim == local_player_id && p.killer != p.victim) {
        damage_time = death_time;
        memcpy(damage_source, killer->pos, sizeof(damage_source));
    }
    net_player_dies(victim);
    // When killer and victim are the same player, no point is given.
    if(p.killer != p.victim)
        killer->score = net_score_add(killer->score, 1);

    char line[160];
    switch(p.kind) {
        case KILL_WEAPON: {
            // The name may be null for an unknown weapon, and null must not reach %s.
            const char* weapon = weapon_name(killer->weapon);
            snprintf(line, sizeof(line), "%s killed %s (%s)", killer->name, victim->name, weapon ? weapon : "");
            break;
        }
        case KILL_HEADSHOT: snprintf(line, sizeof(line), "%s killed %s (Headshot)", killer->name, victim->name); break;
        case KILL_SPADE: snprintf(line, sizeof(line), "%s killed %s (Spade)", killer->name, victim->name); break;
        case KILL_GRENADE: snprintf(line, sizeof(line), "%s killed %s (Grenade)", killer->name, victim->name); break;
        case KILL_FALL: snprintf(line, sizeof(line), "%s fell to far", victim->name); break;
        case KILL_TEAM_CHANGE: snprintf(line, sizeof(line), "%s changed teams", victim->name); break;
        default: snprintf(line, sizeof(line), "%s changed weapons", victim->name); break;
    }
    // Kills that involve the local player are red, others take the killer's team colour. If the
    // killer is on neither team and the local player is not involved, no line is shown.
    if(p.killer == local_player_id || p.victim == local_player_id)
        chat_add(1, COLOUR_RED, line);
    else if(killer->team == TEAM_1 || killer->team == TEAM_2)
        chat_add(1, net_team_colour(killer->team), line);
}

void read_PacketResupply(const uint8_t* payload, int length) {
    (void)payload;
    (void)length;
    local_health = 100;
    // Actions still on their way reach the server after its refill.
    int refill = NET_BLOCKS_CARRIED_MAX + net_blocks_outstanding();
    // Three builds still pending make outstanding -3, so the counter shows 47. A pending spade
    // block would make 51, which is held at 50. The clamp comes before the cast, since a negative
    // number would wrap in a uint8_t.
    local_blocks = (uint8_t)(refill < 0 ? 0 : refill > NET_BLOCKS_CARRIED_MAX ? NET_BLOCKS_CARRIED_MAX : refill);
    local_grenades = 3;
    weapon_reset_ammo();
    sound_create(nullptr, SOUND_LOCAL, &sound_switch, 0.0f, 0.0f, 0.0f);
}

void read_PacketReload(const uint8_t* payload, int length) {
    PacketReload p;
    if(!packet_decode(payload, length, &p))
        return;
    // The local player gets the server's exact numbers. For others, only the sound matters and
    // their ammo is taken as full.
    if(p.player == local_player_id) {
        local_ammo = p.ammo;
        local_ammo_reserve = p.reserve;
        return;
    }
    Player* player = &players[p.player];
    sound_on_player(SOUND_WORLD, weapon_reload_sound(player->weapon), p.player);
    net_fill_ammo(player);
}

// Blocks.

// Removes a block above the ground layers.
static void net_block_remove(int x, int y, int z, int lowest) {
    if(y > lowest)
        map_set(x, y, z, MAP_AIR);
    // Whatever the removal left hanging falls; outside the map nothing was removed.
    if(y > lowest && x >= 0 && x < map_size_x && y < map_size_y && z >= 0 && z < map_size_z)
        map_update_physics(x, y, z);
}

// Removes a block above the ground layers in a burst of its colour; a block
// that is already gone leaves no burst.
static void net_block_shatter(int x, int y, int z, int lowest) {
    if(y <= lowest || map_isair(x, y, z))
        return;
    // The colour must be read before the removal, because afterwards the block is air.
    uint32_t colour = map_get(x, y, z);
    net_block_remove(x, y, z, lowest);
    particle_create(colour, x + 0.5f, y + 0.5f, z + 0.5f, 2.5f, 1.0f, 8, 0.1f, 0.25f);
}

// A wire block the server names may be anything; only one whose 3 x 3 x 3
// neighbourhood touches the map is converted (and then cannot overflow).
static bool net_block_near_map(int32_t x, int32_t y, int32_t z) {
    // One block outside still counts, because a grenade centred at x -1 clears x 0, and one at 512
    // clears 511.
    return x >= -1 && x <= 512 && y >= -1 && y <= 512 && z >= -1 && z <= 64;
}

void read_PacketBlockChange(const uint8_t* payload, int length) {
    PacketBlockChange p;
    if(!packet_decode(payload, length, &p) || !net_block_near_map(p.x, p.y, p.z))
        return;
    // The wire has its height in z while the map has it in y, so the wire's y becomes the map's z.
    int x = p.x, y = map_y_from_wire_z(p.z), z = p.y;
    // Called for every player's change, with the player's number passed along, and before the map
    // is altered.
    net_blocks_echo_change(p.player, p.action, x, y, z);
    switch(p.action) {
        case BLOCK_ACTION_BUILD:
            map_set(x, y, z, net_block_colour(&players[p.player]));
            sound_create(nullptr, SOUND_WORLD, &sound_build, x + 0.5f, y + 0.5f, z + 0.5f);
            break;
        case BLOCK_ACTION_DESTROY: net_block_shatter(x, y, z, 0); break;
        // The spade takes a column of three, and only the middle block bursts. Layers 0 and 1 are
        // spared: a hit at y 1 removes nothing but the block at y 2.
        case BLOCK_ACTION_SPADE:
            net_block_remove(x, y - 1, z, 1);
            net_block_shatter(x, y, z, 1);
            net_block_remove(x, y + 1, z, 1);
            break;
        case BLOCK_ACTION_GRENADE:
            // Clears the 27 blocks around the centre without bursts. Each removal runs the physics
            // on its own, so hanging parts may fall while the loop is still going.
            for(int dy = -1; dy <= 1; dy++)
                for(int dz = -1; dz <= 1; dz++)
                    for(int dx = -1; dx <= 1; dx++)
                        net_block_remove(x + dx, y + dy, z + dz, 1);
            break;
        default: break;
    }
}

// Both ends are compared and drawn in wire coordinates, and each block is converted only when it
// is set. The sound plays even if no block lies near the map. Its height comes from the two wire
// heights: both at 60 give (126 - 120) * 0.5 + 0.5 = 3.5.
void read_PacketBlockRun(const uint8_t* payload, int length) {
    PacketBlockRun p;
    if(!packet_decode(payload, length, &p))
        return;
    net_blocks_echo_run(p.player, p.start_x, p.start_y, p.start_z, p.end_x, p.end_y, p.end_z);
    uint32_t colour = net_block_colour(&players[p.player]);
    if(p.start_x == p.end_x && p.start_y == p.end_y && p.start_z == p.end_z) {
        if(net_block_near_map(p.start_x, p.start_y, p.start_z))
            map_set(p.start_x, map_y_from_wire_z(p.start_z), p.start_y, colour);
    } else {
        // Room for 64 blocks with three wire coordinates each, so map_cube_line must not yield
        // more.
        int line[64 * 3];
        int count = map_cube_line(p.start_x, p.start_y, p.start_z, p.end_x, p.end_y, p.end_z, line);
        for(int i = count - 1; i >= 0; i--) {
            const int* b = &line[i * 3];
            // Checked for each block, so a line that runs off the map still builds the part that
            // lies on it.
            if(net_block_near_map(b[0], b[1], b[2]))
                map_set(b[0], map_y_from_wire_z(b[2]), b[1], colour);
        }
    }
    // At the middle of the line, in world coordinates.
    sound_create(nullptr, SOUND_WORLD, &sound_build, ((float)p.start_x + (float)p.end_x) * 0.5f + 0.5f,
                 (126.0f - (float)p.start_z - (float)p.end_z) * 0.5f + 0.5f,
                 ((float)p.start_y + (float)p.end_y) * 0.5f + 0.5f);
}

void read_PacketGrenade(const uint8_t* payload, int length) {
    PacketGrenade p;
    if(!packet_decode(payload, length, &p))
        return;
    // A fuse or motion that is not a number would never go off or land.
    const float values[7] = {p.fuse, p.x, p.y, p.z, p.vx, p.vy, p.vz};
    // All seven values are checked before grenade_add, so a refused packet leaves no half-filled
    // grenade in the list.
    for(float v : values)
        if(!std::isfinite(v))
            return;
    Grenade* g = grenade_add();
    g->thrower = p.player;
    g->fuse = p.fuse;
    packet_point_to_map(p.x, p.y, p.z, g->pos);
    packet_direction_to_map(p.vx, p.vy, p.vz, g->velocity);
}

// Chat and messages.

static void net_chat_line(const PacketChat* p) {
    const Player* sender = &players[p->player];
    // Lines from no player (the server's own broadcasts) are system lines.
    if(!sender->connected) {
        chat_add(0, COLOUR_RED, p->text);
        return;
    }
    // Stays empty for a sender on no known team, whose line then starts with the colon.
    char prefix[64] = "";
    if(sender->team == TEAM_1 || sender->team == TEAM_2)
        snprintf(prefix, sizeof(prefix), "%s (%s)", sender->name, teams[sender->team].name);
    else if(sender->team == TEAM_SPECTATOR)
        snprintf(prefix, sizeof(prefix), "%s (Spectator)", sender->name);
    // The whole line is cut to 255 characters.
    char line[CHAT_TEXT_MAX + 1];
    // The prefix holds at most 63 characters, so n is at most 65 and the room left below cannot go
    // negative. "Bob (Blue): " takes 12, leaving 243 of 255 for the text.
    int n = snprintf(line, sizeof(line), "%s: ", prefix);
    size_t room = sizeof(line) - 1 - (size_t)n;
    // Stops at the room left, so a long text is cut instead of running past the line.
    size_t text_length = strnlen(p->text, room);
    memcpy(line + n, p->text, text_length);
    line[n + text_length] = 0;
    unsigned colour = COLOUR_WHITE;
    // Team chat takes the team's colour; from a sender on neither team it is 0, black.
    if(p->kind == CHAT_KIND_TEAM) {
        int team = sender->team;
        colour = (team == TEAM_1 || team == TEAM_2) ? net_team_colour(team) : 0;
    }
    chat_add(0, colour, line);
}

void read_PacketChat(const uint8_t* payload, int length) {
    PacketChat p;
    if(!packet_decode(payload, length, &p))
        return;
    switch(p.kind) {
        case CHAT_KIND_ALL:
        case CHAT_KIND_TEAM: net_chat_line(&p); break;
        case CHAT_KIND_SYSTEM:
            // From the server itself it explains the disconnect that follows.
            if(p.player == 255)
                net_set_custom_reason(p.text);
            else
                chat_add(0, COLOUR_RED, p.text);
            break;
        case CHAT_KIND_BIG_RED: alert_show(p.text, 5.0f, COLOUR_RED); break;
        case CHAT_KIND_BIG_WHITE: alert_show(p.text, 5.0f, COLOUR_WHITE); break;
        case CHAT_KIND_INFO:
            sound_create(nullptr, SOUND_LOCAL, &sound_beep1, 0.0f, 0.0f, 0.0f);
            alert_show(p.text, 5.0f, COLOUR_YELLOW);
            break;
        case CHAT_KIND_WARNING:
            sound_create(nullptr, SOUND_LOCAL, &sound_beep2, 0.0f, 0.0f, 0.0f);
            alert_show(p.text, 5.0f, COLOUR_RED);
            break;
        default: chat_add(0, COLOUR_WHITE, p.text); break;
    }
}

// Game mode events; intel and territory positions stay in wire coordinates.

static IntelSlot* net_intel_of(int team) {
    // read_PacketObjectMove passes object numbers 0 and 1 here as teams. Anything but TEAM_1 gives
    // the second team's intel, so callers must rule out other values first.
    return team == TEAM_1 ? &gamemode_data.ctf.team_1_intel : &gamemode_data.ctf.team_2_intel;
}

// format must be a literal with exactly two %s, the player's name first and the team's name
// second. Text from the server must never be passed as the format.
static void net_intel_line(const char* format, const Player* player, int enemy) {
    char line[128];
    snprintf(line, sizeof(line), format, player->name, teams[enemy].name);
    chat_add(0, COLOUR_RED, line);
}

static void net_win_alert(const char* team_name) {
    char line[64];
    snprintf(line, sizeof(line), "%s Team Wins!", team_name);
    alert_show(line, 5.0f, COLOUR_RED);
}

void read_PacketObjectMove(const uint8_t* payload, int length) {
    PacketObjectMove p;
    if(!packet_decode(payload, length, &p))
        return;
    // A move to no number still happens (an intel goes back to its base),
    // and a base or territory stays where it was; its owner changes.
    if(p.repaired)
        net_warn_repaired(PACKET_OBJECT_MOVE, "an objective's position",
                          "an intel is put at its base, a base or territory stays");
    if(gamemode == GAMEMODE_CTF) {
        ModeCTF* ctf = &gamemode_data.ctf;
        // In this mode objects 0 and 1 are the intels, 2 and 3 the bases; other numbers are
        // ignored.
        switch(p.object) {
            case 0:
            case 1: {
                IntelSlot* intel = net_intel_of(p.object);
                // An intel that is moved is no longer carried. For object 1 the mask is 0xFD,
                // which leaves the other intel's bit alone.
                ctf->intel_flags &= (uint8_t)~(1 << p.object);
                if(p.repaired) {
                    const auto& base = p.object == 0 ? ctf->team_1_base : ctf->team_2_base;
                    p.x = base.x;
                    p.y = base.y;
                    p.z = base.z;
                }
                intel->pos.x = p.x;
                intel->pos.y = p.y;
                intel->pos.z = p.z;
                break;
            }
            case 2:
                if(!p.repaired)
                    ctf->team_1_base = {p.x, p.y, p.z};
                break;
            case 3:
                if(!p.repaired)
                    ctf->team_2_base = {p.x, p.y, p.z};
                break;
            default: break;
        }
    } else if(gamemode == GAMEMODE_TC) {
        ModeTC* tc = &gamemode_data.tc;
        // The index must be below both the count in use and 16, so a larger count cannot lead past
        // the sixteenth entry.
        if(p.object >= tc->territory_count || p.object >= 16)
            return;
        Territory* t = &tc->territory[p.object];
        if(!p.repaired) {
            t->x = p.x;
            t->y = p.y;
            t->z = p.z;
        }
        t->team = p.team;
    }
}

void read_PacketIntelTaken(const uint8_t* payload, int length) {
    PacketIntelTaken p;
    if(!packet_decode(payload, length, &p) || gamemode != GAMEMODE_CTF)
        return;
    // Heard everywhere, also when the player is on neither team.
    sound_create(nullptr, SOUND_LOCAL, &sound_pickup, 0.0f, 0.0f, 0.0f);
    const Player* player = &players[p.player];
    int enemy = net_enemy_team(player->team);
    if(enemy < 0)
        return;
    // The bit belongs to the team that owns the intel, not to the carrier's team. It stays set
    // until a drop or an object move clears it.
    gamemode_data.ctf.intel_flags |= (uint8_t)(1 << enemy);
    net_intel_of(enemy)->carrier = p.player;
    net_intel_line("%s has the %s Intel", player, enemy);
}

void read_PacketIntelDropped(const uint8_t* payload, int length) {
    PacketIntelDropped p;
    if(!packet_decode(payload, length, &p) || gamemode != GAMEMODE_CTF)
        return;
    const Player* player = &players[p.player];
    int enemy = net_enemy_team(player->team);
    if(enemy < 0)
        return;
    // The carrier field keeps its old value, so it means something only while this bit is set.
    gamemode_data.ctf.intel_flags &= (uint8_t)~(1 << enemy);
    IntelSlot* intel = net_intel_of(enemy);
    if(p.repaired) {
        // Dropped, but nowhere the client can tell: at its base.
        net_warn_repaired(PACKET_INTEL_DROPPED, "where an intel was dropped", "it is shown at its base");
        const auto& base = enemy == 0 ? gamemode_data.ctf.team_1_base : gamemode_data.ctf.team_2_base;
        p.x = base.x;
        p.y = base.y;
        p.z = base.z;
    }
    intel->pos.x = p.x;
    intel->pos.y = p.y;
    intel->pos.z = p.z;
    net_intel_line("%s has dropped the %s Intel", player, enemy);
}

void read_PacketIntelScored(const uint8_t* payload, int length) {
    PacketIntelScored p;
    if(!packet_decode(payload, length, &p) || gamemode != GAMEMODE_CTF)
        return;
    sound_create(nullptr, SOUND_LOCAL, p.winning == 1 ? &sound_horn : &sound_pickup, 0.0f, 0.0f, 0.0f);
    Player* player = &players[p.player];
    // The 10 points are added before the team is looked at, so they count even for a player on
    // neither team.
    player->score = net_score_add(player->score, 10);
    int enemy = net_enemy_team(player->team);
    if(enemy < 0)
        return;
    // The intel's flag and position are not changed here; it goes back only through an object move
    // or a drop.
    if(player->team == TEAM_1)
        gamemode_data.ctf.team_1_score++;
    else
        gamemode_data.ctf.team_2_score++;
    net_intel_line("%s has captured the %s Intel", player, enemy);
    if(p.winning == 1)
        net_win_alert(teams[player->team].name);
}

// Grid cell letter or digit of a wire coordinate, kept on the map.
static int net_grid_cell(float v) {
    // Written as a negated test so that a value that is not a number also gives cell 0.
    if(!(v >= 0.0f))
        return 0;
    // The upper limit is tested before the cast, since a huge float does not fit an int. 130.7
    // becomes 130, and 130 / 64 is cell 2.
    return v >= 511.0f ? 7 : (int)v / 64;
}

void read_PacketTerritoryTaken(const uint8_t* payload, int length) {
    PacketTerritoryTaken p;
    if(!packet_decode(payload, length, &p) || gamemode != GAMEMODE_TC)
        return;
    ModeTC* tc = &gamemode_data.tc;
    if(p.territory >= tc->territory_count || p.territory >= 16)
        return;
    Territory* t = &tc->territory[p.territory];
    t->team = p.team;
    // Only the capture of this same territory is ended; progress shown for another one goes on.
    if(capture_progress.territory == p.territory)
        capture_progress.active = false; // that capture is over
    sound_create(nullptr, SOUND_LOCAL, p.winning == 1 ? &sound_horn : &sound_pickup, 0.0f, 0.0f, 0.0f);
    const char* name = p.team == TEAM_2 ? teams[1].name : teams[0].name;
    char line[64];
    // The wire x gives the letter and the wire y the digit: x 130 and y 300 are cells 2 and 4,
    // printed as C5.
    snprintf(line, sizeof(line), "%s have captured %c%c", name, 'A' + net_grid_cell(t->x),
             '1' + net_grid_cell(t->y));
    chat_add(0, COLOUR_RED, line);
    if(p.winning == 1)
        net_win_alert(name);
}

void read_PacketCaptureProgress(const uint8_t* payload, int length) {
    PacketCaptureProgress p;
    if(!packet_decode(payload, length, &p) || gamemode != GAMEMODE_TC)
        return;
    if(p.territory >= gamemode_data.tc.territory_count || p.territory >= 16)
        return;
    capture_progress.territory = p.territory;
    capture_progress.team = p.team;
    capture_progress.rate = (float)p.rate;
    float progress = p.progress;
    // Kept within 0 to 1. A value that is not a number fails both comparisons and ends as 0.
    capture_progress.progress = progress > 1.0f ? 1.0f : progress >= 0.0f ? progress : 0.0f;
    // Marks when the progress value was current, so it belongs together with the rate stored
    // above.
    capture_progress.start_time = window_now();
    capture_progress.active = true;
}

void read_PacketFog(const uint8_t* payload, int length) {
    PacketFog p;
    if(!packet_decode(payload, length, &p))
        return;
    fog_color[0] = p.red / 255.0f;
    fog_color[1] = p.green / 255.0f;
    fog_color[2] = p.blue / 255.0f;
    // Comes after all three channels are set, so the gradient is built from the whole new colour.
    texture_gradient_update(fog_color);
}

// Protocol housekeeping.

void read_PacketChallenge(const uint8_t* payload, int length) {
    // The payload is handed on undecoded, so its length must go with it. Nothing is sent unless
    // the connection is up.
    if(net_connected)
        net_send_challenge_reply(payload, length);
}

void read_PacketVersionQuery(const uint8_t* payload, int length) {
    (void)payload;
    (void)length;
    if(net_connected)
        net_send_version_info();
}

void read_PacketExtensions(const uint8_t* payload, int length) {
    // Static to keep the extension table off the stack; its contents are valid only up to count
    // after a successful decode.
    static PacketExtensions p;
    if(!packet_decode(payload, length, &p))
        return;
    log_info("Server supports the following extensions:");
    for(int i = 0; i < p.count; i++) {
        log_info("Extension 0x%02X of version %i", p.pairs[i][0], p.pairs[i][1]);
        if(p.pairs[i][0] >= 192)
            log_info("(which is packetless)");
    }
    // The client's own list is sent in reply, and only after the server's list has decoded.
    if(net_connected)
        net_send_extensions();
}
