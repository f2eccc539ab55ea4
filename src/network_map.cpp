// network_map.cpp -- map download, decompression and the map cache
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <sys/mman.h>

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
#include "texture.h"
#include "weapon.h"

int32_t net_map_expected_size;
int32_t net_map_received_size;
int net_map_decompress_attempts;

// One download; the buffer lives from map start to state data (or an abort).
static struct {
    uint8_t* buffer;  // compressed stream received so far
    int capacity;     // bytes allocated for buffer
    bool cache_hit;   // the announced map came from the cache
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

void net_map_abort() {
    free(transfer.buffer);
    transfer.buffer = nullptr;
    transfer.capacity = 0;
    net_map_transfer = false;
}

// The map in a cache file counts only when its CRC-32 is the one its name
// promises and it decodes; anything else (a damaged or unreadable file, a
// folder or FIFO of that name) is downloaded again, and the download
// replaces it where it can.
static bool net_map_load_cached(const char* path, uint32_t expected_crc) {
    size_t length = 0;
    char reason[128];
    unsigned char* data = file_load_regular(path, NET_MAP_RAW_MAX, &length, reason, sizeof(reason));
    if(!data) {
        if(reason[0])
            log_warn("Cannot use the cached map %s (%s); downloading it", path, reason);
        return false;
    }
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
    chunk_rebuild_all();
    return true;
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
    net_map_expected_size = (int32_t)p.size;
    capture_progress.active = false; // a capture ends with its map
    map_failure[0] = 0;

    if(p.has_crc) {
        uint32_t crc_le = (uint32_t)p.crc[0] | ((uint32_t)p.crc[1] << 8) | ((uint32_t)p.crc[2] << 16) |
                          ((uint32_t)p.crc[3] << 24);
        log_info("map name: %s", p.name);
        log_info("map crc32: 0x%08X", crc_le);
        // The name prints the bytes as they came: most significant first.
        char path[32];
        snprintf(path, sizeof(path), "cache/%02X%02X%02X%02X.vxl", p.crc[0], p.crc[1], p.crc[2], p.crc[3]);
        log_info("%s", path);
        uint32_t crc_be = ((uint32_t)p.crc[0] << 24) | ((uint32_t)p.crc[1] << 16) |
                          ((uint32_t)p.crc[2] << 8) | (uint32_t)p.crc[3];
        transfer.cache_hit = net_map_load_cached(path, crc_be);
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
    char path[32];
    snprintf(path, sizeof(path), "cache/%08X.vxl", (uint32_t)libdeflate_crc32(0, map, length));
    log_info("%s", path);
    char reason[128] = "";
    if(!file_write_atomic(path, map, length, reason, sizeof(reason)))
        log_warn("Could not cache the map as %s: %s", path, reason);
    free(map);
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
    kv6_rebuild_team(); // the team-coloured models take the new colours
}
