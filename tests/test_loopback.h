// test_loopback.h -- sockets on 127.0.0.1 for the tests that talk to the client
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket of the type (SOCK_DGRAM, SOCK_STREAM) bound to a free port on
// 127.0.0.1; port_out gets the port. -1 when none could be made.
inline int loopback_bind(int type, int* port_out) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&a, sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(fd, (sockaddr*)&a, &n);
    *port_out = ntohs(a.sin_port);
    return fd;
}

// A free TCP port on 127.0.0.1 that nothing listens on: bound, read, closed.
inline int loopback_closed_port() {
    int port = 0;
    close(loopback_bind(SOCK_STREAM, &port));
    return port;
}

// A UDP port on 127.0.0.1 that takes the connect requests and never answers.
class SilentPort {
public:
    SilentPort() { fd_ = loopback_bind(SOCK_DGRAM, &port_); }
    ~SilentPort() { close(fd_); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return port_; }
    // Datagrams that arrived so far.
    int drain() {
        char buffer[2048];
        int n = 0;
        while(recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT) > 0)
            n++;
        return n;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};
