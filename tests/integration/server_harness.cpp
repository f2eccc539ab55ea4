// server_harness.cpp -- start the loopback game server and read its record
#include "server_harness.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the loopback server as a child process and turns its log into packets a test can check.
// server_start writes the script, forks, and learns the port from the line the server prints to a
// pipe. After that the log file is the source for server_log and server_packets, and the pid stays
// positive until the server has been reaped.
std::string server_binary() {
    return std::string(GRELMARK_RUN_DIR) + "/../tests/server/loopback_server";
}

bool server_start(const std::string& dir, const std::string& script, Server* out) {
    std::string script_path = dir + "/server.script";
    // The temporary stream closes at the end of the statement, so the script is on disk before the
    // fork.
    std::ofstream(script_path) << script;
    out->log_path = dir + "/server.log";
    int pipe_fds[2];
    if(pipe(pipe_fds) != 0)
        return false;
    std::string binary = server_binary();
    pid_t pid = fork();
    if(pid < 0)
        return false;
    if(pid == 0) {
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        execl(binary.c_str(), binary.c_str(), script_path.c_str(), out->log_path.c_str(), "0", (char*)nullptr);
        _exit(127);
    }
    // Without this, read could not report end of file when the server dies early.
    close(pipe_fds[1]);
    out->pid = pid;
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while(std::chrono::steady_clock::now() < until && line.find('\n') == std::string::npos) {
        // Short polls let the loop look at its deadline even when nothing is printed.
        pollfd p = {pipe_fds[0], POLLIN, 0};
        if(poll(&p, 1, 100) <= 0)
            continue;
        char buffer[64];
        ssize_t n = read(pipe_fds[0], buffer, sizeof(buffer));
        if(n <= 0)
            break;
        // A read may split the line, as in "port 42" and "311\n"; waiting for the newline avoids a
        // truncated port.
        line.append(buffer, (size_t)n);
    }
    close(pipe_fds[0]);
    if(sscanf(line.c_str(), "port %d", &out->port) != 1) {
        server_kill(out);
        return false;
    }
    return true;
}

bool server_wait(Server* s, double timeout_seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while(s->pid > 0 && std::chrono::steady_clock::now() < until) {
        int status;
        if(waitpid(s->pid, &status, WNOHANG) == s->pid) {
            s->pid = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if(s->pid <= 0)
        return true;
    server_kill(s);
    return false;
}

void server_kill(Server* s) {
    if(s->pid <= 0)
        return;
    kill(s->pid, SIGKILL);
    waitpid(s->pid, nullptr, 0);
    s->pid = -1;
}

std::string server_log(const Server& s) {
    std::ifstream in(s.log_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<ServerPacket> server_packets(const Server& s, int id) {
    std::vector<ServerPacket> out;
    std::istringstream lines(server_log(s));
    std::string line;
    while(std::getline(lines, line)) {
        ServerPacket p;
        int length;
        char data[4096] = "";
        // Three fields suffice, so a packet with empty data is kept. At most 4095 digits are read,
        // which is 2047 whole bytes. For example, "data=0aff" yields 10 and 255.
        if(sscanf(line.c_str(), "packet t=%lf id=%d len=%d data=%4095s", &p.time, &p.id, &length, data) < 3)
            continue;
        // A negative id selects every packet.
        if(id >= 0 && p.id != id)
            continue;
        for(size_t i = 0; data[i] && data[i + 1]; i += 2) {
            char byte[3] = {data[i], data[i + 1], 0};
            p.payload.push_back((uint8_t)strtol(byte, nullptr, 16));
        }
        out.push_back(p);
    }
    return out;
}
