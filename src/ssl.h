/* The SSL loader of the HTTP client: the wrapper library loaded at run time on
 * the first https connection, and the wrappers that bind an SSL object to a
 * client's socket. Results are HttpError codes unless stated. */
#ifndef TGW_SRC_SSL_H
#define TGW_SRC_SSL_H

#include <stdint.h>

#include "tgwhttp/http.h"

/* Loads the wrapper library once: 0 ready, 14 unusable, 2 no context. */
[[nodiscard]] HttpError SSLInit();
/* Creates the client's SSL object (socket not bound yet): 0, 1, 2 or 14. */
[[nodiscard]] HttpError SSLOpen(HttpClientRec *client);
/* Binds the SSL object to the connected socket and makes the handshake:
 * 0, 1 (no record or no socket) or 15. */
[[nodiscard]] HttpError SSLConnect(HttpClientRec *client);
/* Writes all count bytes: 0, 1, 7 or 8. */
[[nodiscard]] HttpError SSLWrite(HttpClientRec *client, const void *bytes, int32_t count);
/* One read: bytes stored (0 at the end of the stream) or negative with the
 * system error number in *error. */
int32_t SSLRead(void *ssl, void *buffer, int32_t capacity, int32_t *error);
/* Frees the client's SSL object when it has one (the caller clears the field). */
void SSLClose(HttpClientRec *client);
/* Releases the context and the library (from HttpTerm). */
void SSLFinish();
/* The dynamic loader's last error text. */
const char *SSLGetMessage();

#endif
