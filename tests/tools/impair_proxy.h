// impair_proxy.h -- UDP impairment proxy for tests and benches; binds 127.0.0.1 only
//
// Sits between a client and a server on loopback and makes the link behave
// like one over the internet: delay, jitter, loss, duplication, reordering in
// each direction, and scripted stalls. Runs on a thread of its own inside the
// calling process. The same seed and the same traffic give the same fate to
// every datagram.
#pragma once

struct ImpairDirection {
    int delay_ms = 0;         // added to every datagram
    int jitter_ms = 0;        // uniform extra delay in 0..jitter_ms
    double loss = 0;          // probability a datagram is dropped
    double duplicate = 0;     // probability a datagram is sent twice
    double reorder = 0;       // probability a datagram is held back reorder_extra_ms more than the others
    int reorder_extra_ms = 0;
};
struct ImpairProxy;

// Listens on 127.0.0.1:<ephemeral>, forwards to 127.0.0.1:upstream_port.
// to_server applies to client->server datagrams. nullptr when no socket or
// thread could be had.
ImpairProxy* impair_proxy_start(int upstream_port, const ImpairDirection& to_server, const ImpairDirection& to_client,
                                unsigned seed);
// The port clients send to.
int impair_proxy_port(const ImpairProxy* proxy);
// New impairments for datagrams from now on; those in flight keep theirs.
void impair_proxy_set(ImpairProxy* proxy, const ImpairDirection& to_server, const ImpairDirection& to_client);
// Drops every datagram both ways from now for ms (also those already in
// flight that would be delivered in that time).
void impair_proxy_stall(ImpairProxy* proxy, int ms);
// Counts of datagrams since start, for benches and test diagnostics.
struct ImpairCounts {
    long received[2];  // [0] client->server, [1] server->client
    long delivered[2];
    long dropped[2];   // lost, stalled or undeliverable
};
void impair_proxy_counts(ImpairProxy* proxy, ImpairCounts* out);
// Stops the thread, closes the sockets and frees the proxy; nullptr is fine.
void impair_proxy_stop(ImpairProxy* proxy);
