// network_map.cpp -- map download, decompression and the map cache
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <sys/mman.h>

#include "cache.h"
#include "camera.h"
#include "chunk.h"
#include "file.h"
#include "hud.h"
#include "log.h"
#include "map.h"
#include "model.h"
#include "network.h"
#include "network_blocks.h"
#include "network_updates.h"
#include "network_packets.h"
#include "player.h"
#include "sound.h"
#include "network_link.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

int32_t net_map_expected_size;
int32_t net_map_received_size;
int net_map_decompress_attempts;

// One download; the buffer lives from map start to state data (or an abort).
static struct {
    uint8_t* buffer;  // compressed stream received so far
    int capacity;     // bytes allocated for buffer
    bool cache_hit;   // the announced map came from the cache
    float last_chunk; // window clock of the map start or the last chunk
    bool started;     // a map start came on this connection
    libdeflate_decompressor* decompressor; // made once, reused for every map
} transfer;

// Why the last download was given up, "" while none was.
static char map_failure[64];

const char* net_map_failure() {
    return map_failure;
}

// The server's map cannot be used: the client leaves that server, and the
// player sees reason. The caller has logged the details.
static void net_map_leave(const char* reason) {
    snprintf(map_failure, sizeof(map_failure), "%s", reason);
    net_fail(reason);
}

float net_map_progress() {
    if(net_map_expected_size <= 0)
        return 0.0f;
    float p = (float)net_map_received_size / (float)net_map_expected_size;
    return p > 1.0f ? 1.0f : p;
}

void net_map_progress_text(char* out, int size) {
    snprintf(out, (size_t)size, "Loading Map %iKB/%iKB", net_map_received_size / 1024,
             net_map_expected_size / 1024);
}

void net_map_connection_start() {
    transfer.started = false;
    map_failure[0] = 0;
}

bool net_map_started() {
    return transfer.started;
}

void net_map_mark_started() {
    transfer.started = true;
}

void net_map_check_wait(float now, float connected) {
    if(!transfer.started && connected >= NET_MAP_WAIT) {
        log_error("Leaving the server: it sent no map in %i s", (int)NET_MAP_WAIT);
        net_map_leave("The server sent no map");
        return;
    }
    // The announced size may be an estimate: only the quiet after it tells.
    bool whole = net_map_expected_size > 0 && net_map_received_size >= net_map_expected_size;
    if(net_map_transfer && whole && now - transfer.last_chunk >= NET_MAP_WAIT) {
        log_error("Leaving the server: the whole map came, but no game state in %i s", (int)NET_MAP_WAIT);
        net_map_leave("The server sent the map but no game state");
    }
}

void net_map_abort() {
    free(transfer.buffer);
    transfer.buffer = nullptr;
    transfer.capacity = 0;
    net_map_transfer = false;
}

// The map of a cache entry: the stored zlib stream unpacked, or the
// unpacked map of an older entry; nullptr when there is none it can read.
static uint8_t* net_map_read_cached(const char* path, bool stream, size_t* length) {
    char reason[128];
    size_t size = 0;
    unsigned char* data =
        file_load_regular(path, stream ? NET_MAP_COMPRESSED_MAX : NET_MAP_RAW_MAX, &size, reason, sizeof(reason));
    if(!data) {
        if(reason[0])
            log_warn("Cannot use the cached map %s (%s); downloading it", path, reason);
        return nullptr;
    }
    if(!stream) {
        *length = size;
        return data;
    }
    bool too_large = false;
    int result = 0;
    uint8_t* map = net_map_inflate(data, size, length, &too_large, &result);
    free(data);
    if(!map)
        log_warn("The cached map %s does not unpack; downloading it again", path);
    return map;
}

// The map in a cache entry counts only when its CRC-32 is the one its name
// promises and it decodes; anything else (a damaged or unreadable file, a
// folder or FIFO of that name) is downloaded again, and the download
// replaces it where it can. The entry of the stream comes first; an
// unpacked one is what earlier versions stored.
static bool net_map_load_entry(const char* path, bool stream, uint32_t expected_crc) {
    size_t length = 0;
    uint8_t* data = net_map_read_cached(path, stream, &length);
    if(!data)
        return false;
    uint32_t crc = (uint32_t)libdeflate_crc32(0, data, length);
    if(crc != expected_crc) {
        log_warn("%s holds a map with CRC-32 %08X, not the one its name says; downloading it again",
                 path, crc);
        free(data);
        return false;
    }
    bool decoded = map_vxl_load(data, length, map_colors);
    free(data);
    if(!decoded) {
        log_warn("The cached map %s does not decode; downloading it again", path);
        return false;
    }
    cache_touch(path);
    chunk_rebuild_all();
    return true;
}

static bool net_map_load_cached(uint32_t crc) {
    char path[64];
    cache_path_stream("cache", crc, path, sizeof(path));
    if(file_exists(path)) {
        log_info("%s", path);
        if(net_map_load_entry(path, true, crc))
            return true;
    }
    cache_path_unpacked("cache", crc, path, sizeof(path));
    log_info("%s", path);
    return file_exists(path) && net_map_load_entry(path, false, crc);
}

void read_PacketMapStart(const uint8_t* payload, int length) {
    PacketMapStart p;
    if(!packet_decode(payload, length, &p))
        return;
    free(transfer.buffer);
    transfer.buffer = (uint8_t*)malloc(NET_MAP_BUFFER_STEP);
    CHECK_ALLOCATION(transfer.buffer, "read_PacketMapStart");
    transfer.capacity = NET_MAP_BUFFER_STEP;
    net_map_received_size = 0;
    net_joined = false;
    net_map_transfer = true;
    transfer.cache_hit = false;
    transfer.started = true;
    transfer.last_chunk = window_now();
    net_map_expected_size = (int32_t)p.size;
    capture_progress.active = false; // a capture ends with its map
    map_failure[0] = 0;

    if(p.has_crc) {
        uint32_t crc_le = (uint32_t)p.crc[0] | ((uint32_t)p.crc[1] << 8) | ((uint32_t)p.crc[2] << 16) |
                          ((uint32_t)p.crc[3] << 24);
        log_info("map name: %s", p.name);
        log_info("map crc32: 0x%08X", crc_le);
        // The name prints the bytes as they came: most significant first.
        uint32_t crc_be = ((uint32_t)p.crc[0] << 24) | ((uint32_t)p.crc[1] << 16) |
                          ((uint32_t)p.crc[2] << 8) | (uint32_t)p.crc[3];
        transfer.cache_hit = net_map_load_cached(crc_be);
        if(net_connected)
            net_send_map_cached(transfer.cache_hit);
    }
    player_init();
    camera_mode = CAMERA_OVERVIEW;
}

void read_PacketMapChunk(const uint8_t* payload, int length) {
    if(!net_map_transfer || !transfer.buffer || length <= 0)
        return;
    if(length > NET_MAP_COMPRESSED_MAX - net_map_received_size) {
        log_error("Leaving the server: its map data goes beyond %i bytes, and no map is that large",
                  (int)NET_MAP_COMPRESSED_MAX);
        net_map_abort();
        net_map_leave("Map too large");
        return;
    }
    int needed = net_map_received_size + length;
    if(needed > transfer.capacity) {
        int capacity = transfer.capacity;
        while(capacity < needed)
            capacity += NET_MAP_BUFFER_STEP;
        uint8_t* grown = (uint8_t*)realloc(transfer.buffer, (size_t)capacity);
        CHECK_ALLOCATION(grown, "read_PacketMapChunk");
        transfer.buffer = grown;
        transfer.capacity = capacity;
    }
    memcpy(transfer.buffer + net_map_received_size, payload, (size_t)length);
    net_map_received_size += length;
    transfer.last_chunk = window_now();
}

// One run over the stream into room for the largest possible map. Only the
// pages the map fills are ever touched, so a map costs memory for its own
// size, and a stream that would unpack beyond the largest map is stopped
// there.
uint8_t* net_map_inflate(const uint8_t* stream, size_t size, size_t* length_out, bool* too_large,
                         int* result_out) {
    *too_large = false;
    if(!transfer.decompressor) {
        transfer.decompressor = libdeflate_alloc_decompressor();
        CHECK_ALLOCATION(transfer.decompressor, "read_PacketStateData");
    }
    uint8_t* out = (uint8_t*)malloc((size_t)NET_MAP_RAW_MAX);
    CHECK_ALLOCATION(out, "read_PacketStateData");
    // Large pages where the system gives them on request: faulting in 4 KiB
    // pages one by one would add about half of the inflate's own time.
    const uintptr_t huge = (uintptr_t)2 << 20;
    uintptr_t from = ((uintptr_t)out + huge - 1) & ~(huge - 1);
    uintptr_t to = ((uintptr_t)out + (size_t)NET_MAP_RAW_MAX) & ~(huge - 1);
    if(to > from)
        madvise((void*)from, to - from, MADV_HUGEPAGE);
    net_map_decompress_attempts = 1;
    size_t actual = 0;
    libdeflate_result result =
        libdeflate_zlib_decompress(transfer.decompressor, stream, size, out, (size_t)NET_MAP_RAW_MAX, &actual);
    *result_out = result;
    if(result == LIBDEFLATE_SUCCESS) {
        // The rest of the room goes back at once.
        uint8_t* fitted = (uint8_t*)realloc(out, actual ? actual : 1);
        *length_out = actual;
        return fitted ? fitted : out;
    }
    *too_large = result == LIBDEFLATE_INSUFFICIENT_SPACE;
    free(out);
    return nullptr;
}

// Decodes the download, stores it in the cache under its CRC-32 and queues
// every chunk. A stream that does not decompress (the map stays as it was)
// or does not decode makes the client leave the server; neither is cached.
static void net_map_finish_download() {
    size_t length = 0;
    bool too_large = false;
    int result = LIBDEFLATE_BAD_DATA;
    uint8_t* map = net_map_inflate(transfer.buffer, (size_t)net_map_received_size, &length, &too_large, &result);
    if(!map) {
        if(too_large) {
            log_error("Leaving the server: its map unpacks to more than %i bytes, and no map is that large",
                      (int)NET_MAP_RAW_MAX);
            net_map_leave("Map too large");
        } else {
            log_error("Leaving the server: its map data (%i bytes) does not decompress (%s)",
                      net_map_received_size,
                      result == LIBDEFLATE_SHORT_OUTPUT ? "the stream ends early"
                                                        : "corrupt or truncated zlib stream");
            net_map_leave("Corrupt map");
        }
        return;
    }
    bool decoded = map_vxl_load(map, length, map_colors);
    // The meshes follow the blocks even of a broken map, so that nothing
    // drawn later disagrees with what the collision sees.
    chunk_rebuild_all();
    if(!decoded) {
        log_error("Leaving the server: its map (%zu bytes unpacked) is not a valid VXL map", length);
        net_map_leave("Invalid map");
        free(map);
        return;
    }
    // The stream as it came is the map's smallest form at hand: stored as
    // it is, within the cache's bound.
    uint32_t crc = (uint32_t)libdeflate_crc32(0, map, length);
    free(map);
    if(file_dir_exists("cache"))
        cache_store("cache", crc, transfer.buffer, (size_t)net_map_received_size, cache_limit());
}

// Takes over the match state; positions of the mode block stay in wire
// coordinates.
static void net_take_state(const PacketStateData* s) {
    snprintf(teams[0].name, sizeof(teams[0].name), "%s", s->team_1_name);
    snprintf(teams[1].name, sizeof(teams[1].name), "%s", s->team_2_name);
    teams[0].red = s->team_1_red;
    teams[0].green = s->team_1_green;
    teams[0].blue = s->team_1_blue;
    teams[1].red = s->team_2_red;
    teams[1].green = s->team_2_green;
    teams[1].blue = s->team_2_blue;
    gamemode = s->gamemode;
    if(s->mode_length > 0)
        memcpy(&gamemode_data, s->mode_block, (size_t)s->mode_length);
    else
        log_error("Unknown gamemode!");
    fog_color[0] = s->fog_red / 255.0f;
    fog_color[1] = s->fog_green / 255.0f;
    fog_color[2] = s->fog_blue / 255.0f;
    local_player_id = s->player_id;
}

float net_safe_ground_z() {
    for(int y = 63; y >= 0; y--)
        if(!map_isair(PACKET_SAFE_X, y, PACKET_SAFE_Y))
            return (float)map_wire_z_from_y(y);
    return (float)map_wire_z_from_y(0);
}

// Objects of the state data whose position the server sent as no number
// (repaired in the decoder): one warning, and those put at the safe point
// set down on its ground once the map is there.
static void net_state_place_repaired(uint32_t repaired) {
    if(!repaired)
        return;
    static const char* const ctf_names[4] = {"team 1's intel", "team 2's intel", "team 1's base", "team 2's base"};
    char what[160] = "";
    for(int k = 0; k < 16; k++) {
        if(!(repaired & (1u << k)))
            continue;
        char one[32];
        if(gamemode == GAMEMODE_CTF && k < 4)
            snprintf(one, sizeof(one), "%s", ctf_names[k]);
        else
            snprintf(one, sizeof(one), "territory %i", k + 1);
        size_t used = strlen(what);
        snprintf(what + used, sizeof(what) - used, "%s%s", used ? ", " : "", one);
    }
    log_warn("The server sent the game state with a position that is not a number (%s), which is the "
             "server's fault; an intel is put at its base, anything else at the map's centre",
             what);
    float ground = net_safe_ground_z();
    if(gamemode == GAMEMODE_CTF) {
        ModeCTF* ctf = &gamemode_data.ctf;
        IntelSlot* slots[4] = {&ctf->team_1_intel, &ctf->team_2_intel, (IntelSlot*)&ctf->team_1_base,
                               (IntelSlot*)&ctf->team_2_base};
        for(int k = 0; k < 4; k++) {
            bool carried = k < 2 && (ctf->intel_flags & (1 << k));
            if((repaired & (1u << k)) && !carried && slots[k]->pos.x == (float)PACKET_SAFE_X && slots[k]->pos.y == (float)PACKET_SAFE_Y &&
               slots[k]->pos.z == (float)PACKET_SAFE_Z)
                slots[k]->pos.z = ground;
        }
    } else if(gamemode == GAMEMODE_TC) {
        for(int k = 0; k < 16; k++)
            if(repaired & (1u << k))
                gamemode_data.tc.territory[k].z = ground;
    }
}

void read_PacketStateData(const uint8_t* payload, int length) {
    PacketStateData s;
    if(!packet_decode(payload, length, &s))
        return;
    net_take_state(&s);
    sound_create(nullptr, SOUND_LOCAL, &sound_intro, 0.0f, 0.0f, 0.0f);
    texture_gradient_update(fog_color);

    local_health = 100;
    net_blocks_reset();
    net_updates_reset();
    local_blocks = 50;
    local_grenades = 3;
    weapon_reset_ammo();
    Player* local = &players[local_player_id];
    local->block_color[0] = 111;
    local->block_color[1] = 111;
    local->block_color[2] = 111;
    hud_alert.duration = 0.0f;
    camera_mode = CAMERA_OVERVIEW;
    hud_selection_menu = 1; // the team menu opens on every new map
    bool downloading = net_map_transfer && transfer.buffer;
    net_map_transfer = false;

    log_info("map data was %i bytes", net_map_received_size);
    if(downloading && !transfer.cache_hit)
        net_map_finish_download();
    free(transfer.buffer);
    transfer.buffer = nullptr;
    transfer.capacity = 0;
    net_state_place_repaired(s.repaired);
    kv6_rebuild_team(); // the team-coloured models take the new colours
}
