// SPDX-License-Identifier: Apache-2.0
/* The socket layer of the HTTP client: one IPv4 stream socket per connection,
 * name resolution through the host-name cache, a connect bounded by the
 * options' time-out, and writes and reads that map system errors to HttpError
 * codes. */
#ifndef TGW_SRC_SOCKET_H
#define TGW_SRC_SOCKET_H

#include <stdint.h>

#include <chrono>

#include "tgwhttp/http.h"

/* The clock of every deadline of the client's waits. */
using SocketClock = std::chrono::steady_clock;

/* The deadline seconds from now. */
inline SocketClock::time_point SocketDeadline(uint32_t seconds) {
    return SocketClock::now() + std::chrono::seconds(seconds);
}

/* Whole milliseconds from now to deadline (cut towards zero; negative once it
 * has passed). */
inline int64_t SocketMillisecondsLeft(SocketClock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SocketClock::now())
        .count();
}

/* The one wait of the client for a socket: until fd reports one of events
 * (POLLIN, POLLOUT, ...; an error or hang-up also ends it) or the deadline
 * passes. An interrupted wait resumes with the time left. HttpErrNone when fd is
 * ready; HttpErrIoTimeout when the time ran out or the wait itself failed. A deadline already past
 * still looks once, without waiting. */
[[nodiscard]] HttpError SocketWait(int fd, short events, SocketClock::time_point deadline);

/* Creates the client's socket (keep-alive, 64 KiB receive buffer, no delay):
 * HttpErrNone; HttpErrInvalidCall for null; HttpErrSocket when no socket can
 * be made. */
[[nodiscard]] HttpError SocketOpen(HttpClientRec *client);
/* Connects the client's socket to the proxy (when useProxy and a proxy host are
 * set) or to the URL's host and port, within connectTimeout seconds (30 when
 * 0). HttpErrNone; HttpErrInvalidCall null client or no socket;
 * HttpErrHostUnknown the name cannot be resolved; HttpErrConnRefused refused;
 * HttpErrConnTimeout timed out by the system; HttpErrIoTimeout not connected
 * within the time-out; HttpErrSocket other.
 * The socket stays blocking; once connected, its receive and send time-outs
 * are readTimeout (30 for 0), so every later read and write is bounded. */
[[nodiscard]] HttpError SocketConnect(HttpClientRec *client);
/* Closes the descriptor when there is one; socket becomes -1. */
void SocketClose(HttpClientRec *client);
/* Writes all count bytes, each send bounded by the socket's send time-out
 * (readTimeout, set by SocketConnect): HttpErrNone; HttpErrInvalidCall null
 * arguments or no socket; HttpErrIoTimeout no byte taken within that time,
 * or ETIMEDOUT; HttpErrSocket other errors. */
[[nodiscard]] HttpError SocketWrite(HttpClientRec *client, const void *bytes, int32_t count);
/* One read of at most capacity bytes, repeated on EINTR: the count, 0 at the
 * end of the stream, or negative with errno stored in *error (when given).
 * A read that the socket's receive time-out ends stores ETIMEDOUT. */
int32_t SocketRead(int32_t descriptor, void *buffer, int32_t capacity, int32_t *error);

#endif
