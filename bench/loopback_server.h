// SPDX-License-Identifier: Apache-2.0
// The loopback HTTP server of the client benchmarks: a child process on
// 127.0.0.1 with an ephemeral port that reads each request head and lets the
// benchmark answer it, so that every client under test fetches from the same
// server in one run.
#ifndef TGW_BENCH_LOOPBACK_SERVER_H
#define TGW_BENCH_LOOPBACK_SERVER_H

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

namespace benchsrv {

inline bool SendAll(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The request up to its blank line (at most 64 KiB, 10 s per read).
inline std::string ReadRequestHead(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
    }
    return request;
}

// FIN first, then wait for the client's close, so that an unread byte cannot
// turn the close into a reset; then close.
inline void FinishConnection(int fd) {
    char buf[4096];
    shutdown(fd, SHUT_WR);
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0 || recv(fd, buf, sizeof buf, 0) <= 0) break;
    }
    close(fd);
}

// Forks the server. serve(fd) answers one connection and finishes it; with
// threaded, each connection gets a thread, otherwise they are served one at
// a time (no thread start per request). Returns the write end of the control
// pipe (closing it stops the server) and the port, or -1.
template <typename Serve>
int StartServer(Serve serve, bool threaded, uint16_t *port, pid_t *pid) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(listener, 512) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return -1;
    *port = ntohs(a.sin_port);
    int control[2];
    if (pipe(control) != 0) return -1;
    *pid = fork();
    if (*pid == 0) {
        close(control[1]);
        for (;;) {
            pollfd p[2] = {{listener, POLLIN, 0}, {control[0], POLLIN, 0}};
            if (poll(p, 2, -1) < 0 && errno != EINTR) break;
            if (p[1].revents != 0) break;  // the benchmark ended
            if (!(p[0].revents & POLLIN)) continue;
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            if (threaded)
                std::thread(serve, fd).detach();
            else
                serve(fd);
        }
        _exit(0);
    }
    close(listener);
    close(control[0]);
    return *pid > 0 ? control[1] : -1;
}

}  // namespace benchsrv

#endif
