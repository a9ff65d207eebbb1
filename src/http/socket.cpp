// SPDX-License-Identifier: Apache-2.0
/* Sockets of the HTTP client, and the client's one wait for a socket
 * (SocketWait). The time limits of a connection live in the socket itself:
 * the send time-out (SO_SNDTIMEO) bounds the blocking connect with the
 * connect time-out and then every write with readTimeout, and the receive
 * time-out (SO_RCVTIMEO) bounds every read of a body with readTimeout. They
 * are set once per connection, so such a read or a write costs one system
 * call and no wait before it. Only the reads of a reply head, which has one
 * deadline for the whole of it, wait with SocketWait first. */
#include "http/socket.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <climits>

#include "http/dncache.h"
#include "http/http_base.h"
#include "toscore/tos.h"

namespace {

/* The address of name in network byte order: from the cache, or resolved and
 * entered into it. 0 when it cannot be resolved. The cache's lock is not held
 * while resolving. */
uint32_t resolve(const char *name) {
    size_t length = strlen(name);
    int32_t len = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    uint32_t address = hostname_lookup(name, len);
    if (address != 0) return address;
    struct hostent *entry = tos_gethostbyname(name, nullptr);
    if (entry == nullptr) return 0;
    if (entry->h_addrtype == AF_INET && entry->h_length == 4 && entry->h_addr_list != nullptr &&
        entry->h_addr_list[0] != nullptr) {
        memcpy(&address, entry->h_addr_list[0], 4);
        hostname_add(address, name, len);
    }
    tos_freehost(entry);
    return address;
}

HttpError connect_error(int error) {
    switch (error) {
        case ETIMEDOUT:
            return HttpErrConnTimeout;
        case ECONNREFUSED:
            return HttpErrConnRefused;
        default:
            return HttpErrSocket;
    }
}

/* Sets the receive or send time-out (option) of fd to seconds. */
bool set_wait(int fd, int option, uint32_t seconds) {
    struct timeval limit = {static_cast<time_t>(seconds), 0};
    return setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit) == 0;
}

/* The connection attempt. The socket's send time-out holds the connect time-out
 * here, and a blocking connect that it ends returns EINPROGRESS with the
 * handshake still going; the look at the socket then finds it writable only
 * when the connection completed meanwhile. An interrupted connect goes on in
 * the kernel (EALREADY on the repeat) and is waited for until the deadline. */
HttpError connect_within(int fd, const struct sockaddr_in &to, SocketClock::time_point deadline) {
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const struct sockaddr *>(&to), sizeof to);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return HttpErrNone;
    if (errno == EISCONN) return HttpErrNone;
    if (errno != EINPROGRESS && errno != EALREADY) return connect_error(errno);
    HttpError waited = SocketWait(fd, POLLOUT, deadline);
    if (waited != HttpErrNone) return waited;
    int pending = 0;
    socklen_t size = sizeof pending;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) return HttpErrSocket;
    return pending == 0 ? HttpErrNone : connect_error(pending);
}

}  // namespace

HttpError SocketWait(int fd, short events, SocketClock::time_point deadline) {
    for (;;) {
        int64_t left = SocketMillisecondsLeft(deadline);
        if (left < 0) left = 0;
        struct pollfd p = {fd, events, 0};
        int rc = poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (rc > 0) return HttpErrNone;
        if (rc < 0 && errno == EINTR && left > 0) continue;
        return HttpErrIoTimeout;
    }
}

HttpError SocketOpen(HttpClientRec *client) {
    if (client == nullptr) return HttpErrInvalidCall;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return HttpErrSocket;
    client->socket = fd;
    int32_t on = 1;
    int32_t receive = 65536;
    (void)setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return HttpErrNone;
}

HttpError SocketConnect(HttpClientRec *client) {
    if (client == nullptr || client->socket < 0) return HttpErrInvalidCall;
    const HttpClientOptions *options = client->options;
    const uint32_t seconds = http_connect_seconds(options);

    const char *name = client->host;
    uint16_t port = client->port;
    if (http_has_proxy(options) && client->useProxy == 1) {
        name = options->proxyHost;
        port = options->proxyPort;
    }
    if (name == nullptr) return HttpErrHostUnknown;
    uint32_t address = resolve(name);
    if (address == 0) return HttpErrHostUnknown;

    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;

    const int fd = client->socket;
    const uint32_t io_seconds = http_read_seconds(options);
    if (!set_wait(fd, SO_SNDTIMEO, seconds) || !set_wait(fd, SO_RCVTIMEO, io_seconds))
        return HttpErrSocket;
    HttpError result = connect_within(fd, to, SocketDeadline(seconds));
    /* From now on the send time-out bounds the writes. */
    if (result == HttpErrNone && io_seconds != seconds && !set_wait(fd, SO_SNDTIMEO, io_seconds))
        result = HttpErrSocket;
    return result;
}

void SocketClose(HttpClientRec *client) {
    if (client == nullptr) return;
    if (client->socket >= 0) close(client->socket);
    client->socket = -1;
}

HttpError SocketWrite(HttpClientRec *client, const void *bytes, int32_t count) {
    if (client == nullptr || bytes == nullptr || client->socket == -1 || count < 0)
        return HttpErrInvalidCall;
    const int fd = client->socket;
    const char *at = static_cast<const char *>(bytes);
    size_t left = static_cast<size_t>(count);
    while (left > 0) {
        /* A blocking send, bounded by the socket's send time-out (and without
         * the broken-pipe signal, whatever the process's disposition): a peer that
         * stops reading ends it with EAGAIN once no room came within
         * readTimeout (a partial send comes back first when some bytes were
         * taken before the stall, and the next send waits the stall out). */
        ssize_t n = send(fd, at, left, MSG_NOSIGNAL);
        if (n > 0) {
            at += n;
            left -= static_cast<size_t>(n);
        } else if (n == 0 || errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) {
            return HttpErrIoTimeout;
        } else {
            return HttpErrSocket;
        }
    }
    return HttpErrNone;
}

int32_t SocketRead(int32_t descriptor, void *buffer, int32_t capacity, int32_t *error) {
    if (buffer == nullptr || capacity < 0) {
        if (error != nullptr) *error = EINVAL;
        return -1;
    }
    for (;;) {
        ssize_t n = read(descriptor, buffer, static_cast<size_t>(capacity));
        if (n >= 0) return static_cast<int32_t>(n);
        if (errno == EINTR) continue;
        /* The receive time-out ran out: the read timed out. */
        const int code = errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
        if (error != nullptr) *error = code;
        return -1;
    }
}
