// Starts the scripted loopback game server for one test and reads what the
// client sent it.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string log_path; // the server's record of the client's packets
};

// One packet the client sent, as the server logged it.
struct ServerPacket {
    double time; // seconds since the server started
    int id;
    std::vector<uint8_t> payload;
};

// Path of the server binary beside the client's build.
std::string server_binary();
// Writes script to dir/server.script and starts the server on a free port of
// 127.0.0.1. Returns false when it did not start or print its port in 10 s.
bool server_start(const std::string& dir, const std::string& script, Server* out);
// Waits for the server to end by itself; false (and killed) after timeout.
bool server_wait(Server* s, double timeout_seconds);
void server_kill(Server* s);
std::string server_log(const Server& s);
std::vector<ServerPacket> server_packets(const Server& s, int id = -1);
