// SPDX-License-Identifier: Apache-2.0
/* The TLS wrapper library ("tssl_us.so", or "tssl_exp.so") as the HTTP client
 * calls it: eight entry points looked up by name at run time, plus an optional
 * ninth that names the server for SNI and certificate checking. The client
 * links against none of this; it finds the entry points with tos_dlsym under
 * the names below and calls them through the pointer types. */
#ifndef TGW_HOST_TSSL_H
#define TGW_HOST_TSSL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TSSL_API __attribute__((visibility("default")))

/* Library files, tried in this order. */
#define TSSL_LIBRARY_US "tssl_us.so"
#define TSSL_LIBRARY_EXP "tssl_exp.so"

/* Entry point names, looked up in this order. */
#define TSSL_NAME_CTX_NEW "TSSL_CTX_new"
#define TSSL_NAME_CTX_FREE "TSSL_CTX_free"
#define TSSL_NAME_NEW "TSSL_new"
#define TSSL_NAME_SET_FD "TSSL_set_fd"
#define TSSL_NAME_CONNECT "TSSL_connect"
#define TSSL_NAME_READ "TSSL_read"
#define TSSL_NAME_WRITE "TSSL_write"
#define TSSL_NAME_FREE "TSSL_free"
/* Optional: a library without it still loads (and then checks no name). */
#define TSSL_NAME_SET_HOST "TSSL_set_host"

/* Results of TSSL_connect. Any other value: not finished, call again. */
#define TSSL_CONNECT_DONE 1
#define TSSL_CONNECT_SYSERR (-2) /* system error; errno tells which */
#define TSSL_CONNECT_FAILED (-3) /* the handshake failed (protocol, certificate) */

/* A new client context shared by all connections (safe to use from several
 * threads at once); null on failure. Freed with TSSL_CTX_free. */
typedef void *(*TsslCtxNewFn)(void);
/* Releases a context; null is ignored. */
typedef void (*TsslCtxFreeFn)(void *ctx);
/* A new SSL object for one connection on ctx; null on failure. */
typedef void *(*TsslNewFn)(void *ctx);
/* Binds ssl to an already connected TCP socket; 1 on success, 0 on failure
 * (the client does not look at it). */
typedef int32_t (*TsslSetFdFn)(void *ssl, int32_t fd);
/* One step of the client handshake: TSSL_CONNECT_DONE, _SYSERR (errno set),
 * _FAILED, or any other value to be called again with the same object. */
typedef int32_t (*TsslConnectFn)(void *ssl);
/* Reads plaintext: the bytes stored, 0 when the peer closed the connection,
 * negative on error with errno set (ETIMEDOUT when the socket's receive
 * time-out ran out, EAGAIN when a non-blocking socket has nothing yet). */
typedef int32_t (*TsslReadFn)(void *ssl, void *buffer, int32_t capacity);
/* Writes plaintext: the bytes taken (at most count), negative on error with
 * errno set (ETIMEDOUT, EAGAIN as for TSSL_read). */
typedef int32_t (*TsslWriteFn)(void *ssl, const void *bytes, int32_t count);
/* Releases an SSL object; does not close its socket. Null is ignored. */
typedef void (*TsslFreeFn)(void *ssl);
/* Names the server (a DNS name or an IPv4/IPv6 literal) before the handshake:
 * the name goes out as SNI (DNS names only) and the certificate must match it.
 * 1 on success, 0 on failure (null arguments, memory). */
typedef int32_t (*TsslSetHostFn)(void *ssl, const char *host);

/* The entry points as the wrapper library defines them. */
TSSL_API void *TSSL_CTX_new(void);
TSSL_API void TSSL_CTX_free(void *ctx);
TSSL_API void *TSSL_new(void *ctx);
TSSL_API int32_t TSSL_set_fd(void *ssl, int32_t fd);
TSSL_API int32_t TSSL_connect(void *ssl);
TSSL_API int32_t TSSL_read(void *ssl, void *buffer, int32_t capacity);
TSSL_API int32_t TSSL_write(void *ssl, const void *bytes, int32_t count);
TSSL_API void TSSL_free(void *ssl);
TSSL_API int32_t TSSL_set_host(void *ssl, const char *host);

#ifdef __cplusplus
}
#endif

#endif
