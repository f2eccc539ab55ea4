// loopback_server.cpp -- a scripted game server on 127.0.0.1 for the integration tests
//
// Usage: loopback_server <script> <log> [port]
// Port 0 or none: a free port, printed as "port N" on standard output.
// Every packet the client sends is written to the log as
//   packet t=<seconds> id=<id> len=<payload bytes> data=<hex>
// and connects and disconnects as "event t=<seconds> connect version=<v>"
// and "event t=<seconds> disconnect". Script steps, one a line, '#' comments:
//   accept <version>              wait (40 s at most) for a connect request with that
//                                 version (0: any version)
//   reject <version> <code>       wait for one and refuse it with the code
//   map <vxl> <chunk> <msb|lsb|v3> [corrupt] [interleave] [announce <bytes>] [hold <seconds>]
//                                 map start (CRC byte order, or the version-3
//                                 form), then the zlib stream in chunks, unless
//                                 the client answers PacketMapCached 1; hold
//                                 waits that long with half the stream sent
//   state [player id] [tc x:y:z:team...]
//                                 state data with the default teams: capture the
//                                 flag, or territory control with those territories
//   send <id> <field>...          u8:N i8:N u32:N i32:N f32:X hex:AABB text:rest of line
//   wait <id> [seconds]           wait for a client packet with that id
//   echo                          send the last client packet back unchanged
//                                 (after a wait: the awaited one)
//   sleep <seconds>
//   await <name> [seconds]        serve the client until the test creates the
//                                 file <name> beside the script: the test says
//                                 when the client is ready for what follows
//   disconnect <code>
//   record <name>                 from here on every packet the server sends is
//                                 appended to the file <name> beside the script
//                                 (u32 little-endian length, then the packet)
//   blocks <refuse every> [remover]
//                                 from here on the server keeps the client's
//                                 block count (50 at first) as a game server
//                                 does: a block change or run coming less than
//                                 0.1 s after the last one is dropped, every
//                                 Nth build (0: none) is refused, the rest are
//                                 echoed (runs are echoed, not counted); with
//                                 a remover id, that player then
//                                 takes each built block away again. Logged as
//                                 "event t=<s> block <dropped|refused|echoed>
//                                 action=<a> at=<x>,<y>,<z> count=<n>"
//   track <id> <x> <y> <z> <vx> <vy> <interval> <seconds> [reliable|unsequenced]
//                                 moves player id from the wire point along
//                                 (vx, vy) blocks per second, looking that
//                                 way: version-3 player states every interval
//                                 seconds for that long, reliable by default
// The server ends after the last step, or after 100 s whatever happens.
// Whatever the script does, a raw "HELLO" datagram (the browser's ping) is
// answered with "HI" and logged as "event t=<seconds> ping".
#include <enet/enet.h>
#include <libdeflate.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

static const double SERVER_LIFETIME = 100.0; // seconds
static const double WAIT_DEFAULT = 10.0;
// The client may come a long while after the server has started: a loaded
// machine starts it slowly, and the server browser's tests fetch a list,
// ping and look at it before anyone connects.
static const double CONNECT_WAIT = 40.0;

static struct {
    ENetHost* host;
    ENetPeer* peer;
    FILE* log;
    std::chrono::steady_clock::time_point start;
    int last_id;                 // id of the last client packet
    std::vector<uint8_t> last_payload;
    FILE* record;                // the record step's file, or null
    // The blocks step: the client's block actions handled as a game server does.
    bool blocks;
    int blocks_refuse_every;     // 0: none refused
    int blocks_remover;          // player id that takes built blocks away, -1 none
    int blocks_count;            // the client's blocks as the server counts them
    int blocks_builds;           // builds seen, for the refusals
    double blocks_last;          // server time of the last block action, < 0 none
} server;

static double server_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - server.start).count();
}

static void server_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(server.log, "event t=%.3f ", server_now());
    vfprintf(server.log, format, args);
    fputc('\n', server.log);
    fflush(server.log);
    va_end(args);
}

[[noreturn]] static void server_fail(const char* what) {
    server_log("error %s", what);
    fprintf(stderr, "loopback_server: %s\n", what);
    exit(2);
}

static void server_block_action(int id, const std::vector<uint8_t>& payload);

// Services the host for up to timeout seconds; returns the first event that
// is not a client packet (connect, disconnect) or type NONE. Packets are
// logged; a packet with id wanted_id (>= 0) ends the wait too, as RECEIVE.
static ENetEventType server_service(double timeout, int wanted_id, enet_uint32* data_out) {
    double until = server_now() + timeout;
    while(server_now() < until) {
        if(server_now() > SERVER_LIFETIME)
            server_fail("lifetime over");
        ENetEvent event;
        int result = enet_host_service(server.host, &event, 10);
        if(result < 0)
            server_fail("service failed");
        if(result == 0)
            continue;
        if(event.type == ENET_EVENT_TYPE_RECEIVE) {
            const ENetPacket* p = event.packet;
            int id = p->dataLength ? p->data[0] : -1;
            fprintf(server.log, "packet t=%.3f id=%d len=%d data=", server_now(), id,
                    p->dataLength ? (int)p->dataLength - 1 : 0);
            for(size_t i = 1; i < p->dataLength; i++)
                fprintf(server.log, "%02x", p->data[i]);
            fputc('\n', server.log);
            fflush(server.log);
            server.last_id = id;
            server.last_payload.assign(p->data + (p->dataLength ? 1 : 0), p->data + p->dataLength);
            enet_packet_destroy(event.packet);
            if(server.blocks && (id == 13 || id == 14))
                server_block_action(id, server.last_payload);
            if(wanted_id >= 0 && id == wanted_id)
                return ENET_EVENT_TYPE_RECEIVE;
            continue;
        }
        if(event.type == ENET_EVENT_TYPE_CONNECT) {
            server.peer = event.peer;
            // Lenient like a server on the internet: ENet's retransmissions
            // back off during a stall, and with its 5 s default the server
            // would give up on a client that a stall of 3 s delayed.
            enet_peer_timeout(event.peer, 0, 10000, 30000);
            server_log("connect version=%u", event.data);
        } else if(event.type == ENET_EVENT_TYPE_DISCONNECT) {
            server_log("disconnect");
            if(event.peer == server.peer)
                server.peer = nullptr;
        }
        if(data_out)
            *data_out = event.data;
        return event.type;
    }
    return ENET_EVENT_TYPE_NONE;
}

static void server_send(const std::vector<uint8_t>& bytes) {
    if(!server.peer)
        server_fail("send without a client");
    if(server.record) {
        uint8_t length[4];
        for(int i = 0; i < 4; i++)
            length[i] = (uint8_t)(bytes.size() >> (8 * i));
        fwrite(length, 1, 4, server.record);
        fwrite(bytes.data(), 1, bytes.size(), server.record);
        fflush(server.record);
    }
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(server.peer, 0, p);
    enet_host_flush(server.host);
}

static void put_u32(std::vector<uint8_t>* out, uint32_t v) {
    for(int i = 0; i < 4; i++)
        out->push_back((uint8_t)(v >> (8 * i)));
}

static void step_connect(int version, int reject_code) {
    enet_uint32 data = 0;
    ENetEventType type;
    do
        type = server_service(CONNECT_WAIT, -1, &data);
    while(type == ENET_EVENT_TYPE_DISCONNECT);
    if(type != ENET_EVENT_TYPE_CONNECT)
        server_fail("no connect request");
    if(version != 0 && (int)data != version)
        server_fail("unexpected protocol version");
    if(reject_code >= 0) {
        enet_peer_disconnect(server.peer, (enet_uint32)reject_code);
        server_service(3.0, -1, nullptr);
        server.peer = nullptr;
    }
}

static void step_map(std::istringstream& args) {
    std::string path, order, option;
    int chunk = 0;
    args >> path >> chunk >> order;
    bool corrupt = false, interleave = false;
    long announce = -1;
    double hold = 0.0;
    while(args >> option) {
        if(option == "corrupt")
            corrupt = true;
        else if(option == "interleave")
            interleave = true;
        else if(option == "announce")
            args >> announce;
        else if(option == "hold")
            args >> hold;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if(raw.empty() || chunk <= 0)
        server_fail("map file missing or chunk size 0");
    libdeflate_compressor* c = libdeflate_alloc_compressor(9);
    std::vector<uint8_t> stream(libdeflate_zlib_compress_bound(c, raw.size()));
    stream.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), stream.data(), stream.size()));
    libdeflate_free_compressor(c);
    if(corrupt)
        for(size_t i = 16; i < stream.size(); i += 97)
            stream[i] ^= 0xA5;
    uint32_t crc = (uint32_t)libdeflate_crc32(0, raw.data(), raw.size());

    std::vector<uint8_t> start = {18};
    put_u32(&start, announce >= 0 ? (uint32_t)announce : (uint32_t)stream.size());
    if(order != "v3") {
        for(int i = 0; i < 4; i++)
            start.push_back((uint8_t)(crc >> (order == "msb" ? 24 - 8 * i : 8 * i)));
        const char name[] = "loopback";
        start.insert(start.end(), name, name + sizeof(name));
    }
    server_send(start);
    server_log("map crc=%08X compressed=%zu", crc, stream.size());
    if(order != "v3") {
        if(server_service(WAIT_DEFAULT, 31, nullptr) != ENET_EVENT_TYPE_RECEIVE)
            server_fail("no map cached answer");
        if(!server.last_payload.empty() && server.last_payload[0] == 1)
            return;
    }
    int sent = 0;
    for(size_t at = 0; at < stream.size(); at += (size_t)chunk, sent++) {
        std::vector<uint8_t> p = {19};
        p.insert(p.end(), stream.begin() + (long)at, stream.begin() + (long)std::min(stream.size(), at + (size_t)chunk));
        server_send(p);
        if(interleave && sent == 1) {
            const std::vector<uint8_t> housekeeping[] = {{31, 1, 2, 3, 4}, {33}, {60, 1, 0xC0, 1}};
            for(const std::vector<uint8_t>& p : housekeeping)
                server_send(p);
        }
        server_service(0.0, -1, nullptr);
        if(hold > 0.0 && at < stream.size() / 2 && at + (size_t)chunk >= stream.size() / 2) {
            double until = server_now() + hold;
            while(server_now() < until)
                server_service(until - server_now(), -2, nullptr);
        }
    }
}

// Capture the flag, or territory control with the territories given as
// "x:y:z:team" (wire coordinates).
static void step_state(int player_id, std::istringstream& args) {
    std::string mode;
    args >> mode;
    std::vector<uint8_t> p(mode == "tc" ? 241 : 84, 0);
    p[0] = 15;
    p[1] = (uint8_t)player_id;
    p[2] = 255; // fog blue
    p[3] = 232; // green
    p[4] = 128; // red
    p[5] = 200;           // team 1 colour, blue green red
    p[9] = 200;
    memcpy(&p[11], "Blue", 4);
    memcpy(&p[21], "Green", 5);
    if(mode == "tc") {
        p[31] = 1;
        int count = 0;
        for(std::string t; args >> t && count < 16; count++) {
            float x = 0, y = 0, z = 0;
            int team = 2;
            sscanf(t.c_str(), "%f:%f:%f:%d", &x, &y, &z, &team);
            uint8_t* r = &p[33 + 13 * count];
            memcpy(r, &x, 4);
            memcpy(r + 4, &y, 4);
            memcpy(r + 8, &z, 4);
            r[12] = (uint8_t)team;
        }
        p[32] = (uint8_t)count;
    } else {
        p[31] = 0;  // capture the flag
        p[34] = 10; // capture limit
    }
    server_send(p);
}

// Fields of a send step; text takes the rest of the line.
static void step_send(std::istringstream& args) {
    int id;
    args >> id;
    std::vector<uint8_t> p = {(uint8_t)id};
    std::string field;
    while(args >> field) {
        size_t colon = field.find(':');
        if(colon == std::string::npos)
            server_fail("field without a type");
        std::string type = field.substr(0, colon), value = field.substr(colon + 1);
        if(type == "u8" || type == "i8") {
            p.push_back((uint8_t)strtol(value.c_str(), nullptr, 0));
        } else if(type == "u32" || type == "i32") {
            put_u32(&p, (uint32_t)strtoll(value.c_str(), nullptr, 0));
        } else if(type == "f32") {
            float f = strtof(value.c_str(), nullptr);
            uint32_t bits;
            memcpy(&bits, &f, 4);
            put_u32(&p, bits);
        } else if(type == "hex") {
            for(size_t i = 0; i + 1 < value.size(); i += 2)
                p.push_back((uint8_t)strtol(value.substr(i, 2).c_str(), nullptr, 16));
        } else if(type == "text") {
            std::string rest;
            std::getline(args, rest);
            value += rest;
            p.insert(p.end(), value.begin(), value.end());
        } else {
            server_fail("unknown field type");
        }
    }
    server_send(p);
}

static int32_t get_i32(const std::vector<uint8_t>& p, size_t at) {
    uint32_t v = 0;
    for(int i = 0; i < 4; i++)
        v |= (uint32_t)p[at + (size_t)i] << (8 * i);
    return (int32_t)v;
}

// A block change (13) or run (14) of the client under the blocks step.
static void server_block_action(int id, const std::vector<uint8_t>& payload) {
    if(payload.size() != (id == 13 ? 14u : 25u))
        return;
    double now = server_now();
    int action = id == 13 ? payload[1] : -1;
    size_t at = id == 13 ? 2 : 1;
    int32_t x = get_i32(payload, at), y = get_i32(payload, at + 4), z = get_i32(payload, at + 8);
    bool too_soon = server.blocks_last >= 0.0 && now - server.blocks_last < 0.1;
    server.blocks_last = now;
    const char* outcome = "echoed";
    if(too_soon) {
        outcome = "dropped";
    } else if(action == 0 && (server.blocks_count <= 0 ||
                              (server.blocks_refuse_every > 0 &&
                               ++server.blocks_builds % server.blocks_refuse_every == 0))) {
        outcome = "refused";
    } else {
        if(action == 0)
            server.blocks_count--;
        std::vector<uint8_t> echo = {(uint8_t)id};
        echo.insert(echo.end(), payload.begin(), payload.end());
        server_send(echo);
        if(action == 0 && server.blocks_remover >= 0) {
            std::vector<uint8_t> take = {13, (uint8_t)server.blocks_remover, 1};
            for(int32_t v : {x, y, z})
                put_u32(&take, (uint32_t)v);
            server_send(take);
        }
    }
    server_log("block %s action=%d at=%d,%d,%d count=%d", outcome, action, x, y, z, server.blocks_count);
}

static void put_f32(std::vector<uint8_t>* out, float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    put_u32(out, bits);
}

// Player states of one player moving along a straight line, version-3 form:
// records 0 to id, only the last one filled.
static void step_track(std::istringstream& args) {
    int id = 0;
    float x = 0, y = 0, z = 0, vx = 0, vy = 0;
    double interval = 0.1, seconds = 0;
    std::string mode;
    args >> id >> x >> y >> z >> vx >> vy >> interval >> seconds >> mode;
    if(id < 0 || id > 31 || interval <= 0.0)
        server_fail("bad track");
    float speed = std::sqrt(vx * vx + vy * vy);
    float ox = speed > 0 ? vx / speed : 1.0f, oy = speed > 0 ? vy / speed : 0.0f;
    enet_uint32 flags = mode == "unsequenced" ? ENET_PACKET_FLAG_UNSEQUENCED : ENET_PACKET_FLAG_RELIABLE;
    double start = server_now();
    for(int n = 0;; n++) {
        double due = start + n * interval;
        if(due - start > seconds)
            break;
        while(server_now() < due)
            server_service(due - server_now(), -2, nullptr);
        if(!server.peer)
            server_fail("track without a client");
        float t = (float)(due - start);
        std::vector<uint8_t> p = {2};
        p.resize(1 + 24 * (size_t)id, 0);
        put_f32(&p, x + vx * t);
        put_f32(&p, y + vy * t);
        put_f32(&p, z);
        put_f32(&p, ox);
        put_f32(&p, oy);
        put_f32(&p, 0.0f);
        enet_peer_send(server.peer, 0, enet_packet_create(p.data(), p.size(), flags));
        enet_host_flush(server.host);
        fprintf(server.log, "track t=%.3f at=%.4f,%.4f\n", server_now(), (double)(x + vx * t), (double)(y + vy * t));
    }
    fflush(server.log);
}

// Pings arrive on the game port outside the ENet protocol.
static int ENET_CALLBACK server_intercept(ENetHost* host, ENetEvent*) {
    if(host->receivedDataLength != 5 || memcmp(host->receivedData, "HELLO", 5) != 0)
        return 0;
    ENetBuffer answer;
    answer.data = (void*)"HI";
    answer.dataLength = 2;
    enet_socket_send(host->socket, &host->receivedAddress, &answer, 1);
    server_log("ping");
    return 1;
}

int main(int argc, char** argv) {
    if(argc < 3) {
        fprintf(stderr, "usage: loopback_server <script> <log> [port]\n");
        return 1;
    }
    server.start = std::chrono::steady_clock::now();
    server.log = fopen(argv[2], "w");
    if(!server.log || enet_initialize() != 0)
        return 1;
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = (enet_uint16)(argc > 3 ? atoi(argv[3]) : 0);
    server.host = enet_host_create(&address, 4, 1, 0, 0);
    if(!server.host)
        server_fail("cannot bind");
    enet_host_compress_with_range_coder(server.host);
    server.host->intercept = server_intercept;
    ENetAddress bound;
    enet_socket_get_address(server.host->socket, &bound);
    printf("port %u\n", bound.port);
    fflush(stdout);

    std::ifstream script(argv[1]);
    if(!script)
        server_fail("no script");
    std::string line;
    while(std::getline(script, line)) {
        std::istringstream args(line);
        std::string step;
        if(!(args >> step) || step[0] == '#')
            continue;
        server_log("step %s", line.c_str());
        if(step == "accept") {
            int version = 0;
            args >> version;
            step_connect(version, -1);
        } else if(step == "reject") {
            int version = 0, code = 0;
            args >> version >> code;
            step_connect(version, code);
        } else if(step == "map") {
            step_map(args);
        } else if(step == "state") {
            int id = 0;
            args >> id;
            step_state(id, args);
        } else if(step == "send") {
            step_send(args);
        } else if(step == "wait") {
            int id = 0;
            double seconds = WAIT_DEFAULT;
            args >> id >> seconds;
            if(server_service(seconds, id, nullptr) != ENET_EVENT_TYPE_RECEIVE)
                server_fail("awaited packet did not come");
        } else if(step == "echo") {
            std::vector<uint8_t> p = {(uint8_t)server.last_id};
            p.insert(p.end(), server.last_payload.begin(), server.last_payload.end());
            server_send(p);
        } else if(step == "sleep") {
            double seconds = 0;
            args >> seconds;
            double until = server_now() + seconds;
            while(server_now() < until)
                server_service(until - server_now(), -2, nullptr);
        } else if(step == "await") {
            std::string name;
            double seconds = WAIT_DEFAULT;
            args >> name >> seconds;
            std::string path = std::string(argv[1]);
            size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
            double until = server_now() + seconds;
            while(!std::ifstream(path)) {
                if(server_now() >= until)
                    server_fail("the test did not go on");
                server_service(0.02, -2, nullptr);
            }
        } else if(step == "record") {
            std::string name;
            args >> name;
            std::string path = std::string(argv[1]);
            size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
            server.record = fopen(path.c_str(), "wb");
            if(!server.record)
                server_fail("cannot open the record file");
        } else if(step == "blocks") {
            int refuse_every = 0, remover = -1;
            if(!(args >> refuse_every))
                refuse_every = 0;
            else if(!(args >> remover))
                remover = -1;
            server.blocks = true;
            server.blocks_refuse_every = refuse_every;
            server.blocks_remover = remover;
            server.blocks_count = 50;
            server.blocks_last = -1.0;
        } else if(step == "track") {
            step_track(args);
        } else if(step == "disconnect") {
            int code = 0;
            args >> code;
            // Later, not at once: a plain disconnect drops packets still
            // queued, and a slow client may not have taken them all yet.
            if(server.peer)
                enet_peer_disconnect_later(server.peer, (enet_uint32)code);
            server_service(5.0, -1, nullptr);
        } else {
            server_fail("unknown step");
        }
    }
    server_log("done");
    if(server.peer) {
        enet_peer_disconnect_now(server.peer, 0);
        enet_host_flush(server.host);
    }
    enet_host_destroy(server.host);
    enet_deinitialize();
    fclose(server.log);
    return 0;
}
