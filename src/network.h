// network.h -- the connection to one game server and packet dispatch
#pragma once

#include <cstdint>

enum { NET_DEFAULT_PORT = 32887, NET_HOST_MAX = 31 };

extern bool net_connected;    // handshake done, not yet disconnected
extern bool net_joined;       // the server created the local player
extern bool net_map_transfer; // a map download is in progress

// One handler per packet id; payload excludes the id byte.
typedef void (*PacketHandler)(const uint8_t* payload, int length);
extern PacketHandler packet_handlers[256];

// Start-up: ENet and the client host.
void net_start();
// "...oxa://host[:port]". Returns false when the text is not an address;
// host_out receives at most NET_HOST_MAX characters plus the 0 byte.
bool net_parse_address(const char* address, char* host_out, int* port_out);
// Parses, then connects with protocol version 3, falling back to 4.
// Returns true when connected.
bool net_connect(const char* address);
void net_disconnect();
// Per frame while connected; false when the connection has just been lost.
bool net_service();
void net_send(uint8_t id, const void* payload, int length);
int net_ping(); // round trip in ms, 0 while not connected
