// SPDX-License-Identifier: Apache-2.0
/* The SSL loader of the HTTP client: the wrapper library loaded at run time on
 * the first https connection, and the wrappers that bind an SSL object to a
 * client's socket. Results are HttpError codes unless stated. */
#ifndef TGW_SRC_SSL_H
#define TGW_SRC_SSL_H

#include <stdint.h>

#include "http/socket.h"
#include "tgwhttp/http.h"

/* Loads the wrapper library once per process (concurrent first callers wait
 * for the one load): HttpErrNone ready; HttpErrSslUnsupported no library, or
 * one without an entry point (final: later calls return it without trying
 * again); HttpErrNoMemory the library loaded but made no context (also
 * returned by later calls). */
[[nodiscard]] HttpError SSLInit();
/* Loads the library when needed and creates the client's SSL object into
 * client->ssl; sets client->socket to -1 (no socket yet). HttpErrNone;
 * HttpErrInvalidCall null client; HttpErrNoMemory no context or no object;
 * HttpErrSslUnsupported as SSLInit. The object is released by
 * SSLClose. */
[[nodiscard]] HttpError SSLOpen(HttpClientRec *client);
/* Names the client's host to the library (SNI and certificate check), binds
 * the SSL object to the connected socket and makes the handshake. The socket
 * gets send and receive time-outs of readTimeout seconds (30 for 0) unless it
 * has its own, and the whole handshake ends within that time. HttpErrNone;
 * HttpErrInvalidCall no record, no socket or no SSL object;
 * HttpErrSslHandshake the handshake failed, the certificate or the
 * name did not verify, or the time ran out. */
[[nodiscard]] HttpError SSLConnect(HttpClientRec *client);
/* Writes all count bytes: HttpErrNone (also for count 0, without calling the
 * library); HttpErrInvalidCall null record or bytes, no socket, no SSL object
 * or a negative count; HttpErrIoTimeout the library reports ETIMEDOUT, or no
 * byte was taken for readTimeout seconds; HttpErrSocket other errors. */
[[nodiscard]] HttpError SSLWrite(HttpClientRec *client, const void *bytes, int32_t count);
/* One read: bytes stored (0 at the end of the stream) or negative with the
 * system error number in *error (when error is given); EAGAIN is retried.
 * A null ssl or buffer or a negative capacity gives -1 with EINVAL. */
int32_t SSLRead(void *ssl, void *buffer, int32_t capacity, int32_t *error);
/* One read as SSLRead, on the SSL object's socket fd, that waits only until
 * deadline: fd is non-blocking for the read, and the wait for more bytes is
 * the client's one wait (SocketWait), so that neither the socket's receive
 * time-out nor a record that trickles in can stretch it. Returns as SSLRead,
 * with ETIMEDOUT in *error when the deadline passed first. */
int32_t SSLReadBy(void *ssl, int32_t fd, void *buffer, int32_t capacity,
                  SocketClock::time_point deadline, int32_t *error);
/* Frees the client's SSL object when it has one (the caller clears the field). */
void SSLClose(HttpClientRec *client);
/* Releases the context and the library (from HttpTerm) when a load succeeded;
 * the next https connection loads it again. After a failed load nothing
 * changes: https stays unavailable for the life of the process. */
void SSLFinish();
/* The dynamic loader's error text of the last failed load or look-up ("" when
 * there was none), for diagnostics. */
const char *SSLGetMessage();

/* Test hooks. ssl_test_set_library_names replaces the two file names tried
 * (null for either restores its default, "tssl_us.so" or "tssl_exp.so");
 * ssl_test_reset puts the loader back to its initial state whatever the state
 * is, closing a loaded library; ssl_test_load_attempts counts the library
 * opens tried since start-up. Not for use outside tests. */
void ssl_test_set_library_names(const char *first, const char *second);
void ssl_test_reset();
uint32_t ssl_test_load_attempts();

#endif
