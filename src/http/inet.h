// SPDX-License-Identifier: Apache-2.0
/* Connections of the HTTP client: HttpOpen and HttpClose (exported, declared
 * in tgwhttp/http.h) with the proxy's CONNECT tunnel for https, and the
 * sending and reading on an open connection within the time-outs. Log lines
 * go to module "inet". */
#ifndef TGW_SRC_INET_H
#define TGW_SRC_INET_H

#include <stdint.h>

#include "http/socket.h"
#include "tgwhttp/http.h"

/* Size of the work area of a connection and of a download. */
constexpr int32_t kHttpWorkSize = 16234;

/* Sends count bytes on the client's connection: SSLWrite for https,
 * SocketWrite otherwise, each bounded by readTimeout; their results. */
[[nodiscard]] HttpError http_send(HttpClientRec *client, const void *bytes, int32_t count);

/* One read of at most capacity bytes of the reply into buffer. Without a
 * deadline it is bounded in time by the options' readTimeout (30 s for 0)
 * through the socket's receive time-out, with no wait before the read; with
 * one it waits only until *deadline, however the bytes trickle in (a reply
 * head must come whole within its time). https names the connection's kind
 * as it was when the exchange began (a redirect rule may have parsed another
 * scheme into the client meanwhile). Returns the count, 0 at the end of the
 * stream, or -1 with the error number in *error (ETIMEDOUT when the time ran
 * out). A client with the ntlm mark fails at once (EPERM). */
int32_t http_read(HttpClientRec *client, bool https, void *buffer, int32_t capacity, int32_t *error,
                  const SocketClock::time_point *deadline = nullptr);

#endif
