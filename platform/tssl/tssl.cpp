// SPDX-License-Identifier: Apache-2.0
/* The TLS wrapper library over OpenSSL 3: a client context shared by all
 * connections, one SSL object per connection on a blocking TCP socket, and the
 * return codes the HTTP client's loader expects. Every connection verifies the
 * server: the chain against the system trust store (or the PEM file that
 * TSSL_CA_FILE names) and the name given to TSSL_set_host, which also goes out
 * as SNI. TLS 1.2 is the lowest version offered. Why a handshake failed (the
 * certificate check's reason, or OpenSSL's) and a trust file that cannot be
 * read are logged at level 1 on the plug-in's channel, module "tssl". */
#include "tssl.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "tdiag.h"

namespace {

/* One failure line in the log (level 1); errno is kept for the caller. */
void log_failure(int line, const char *format, const char *a, const char *b) {
    int saved = errno;
    char text[512];
    snprintf(text, sizeof text, format, a, b);
    TDiagLogEx(TDIAG_CHANNEL_TGW, 1, "tssl", line, text);
    errno = saved;
}

/* OpenSSL's reason for the oldest error in this thread's queue. */
const char *queued_reason() {
    unsigned long e = ERR_peek_error();
    const char *reason = e != 0 ? ERR_reason_error_string(e) : nullptr;
    return reason != nullptr ? reason : "the connection ended during the handshake";
}

/* One connection: the OpenSSL object and whether a server name was set. A
 * handshake without a name to check is refused, so that no caller can end up
 * with an encrypted but unauthenticated connection by forgetting it. */
struct TsslConn {
    SSL *ssl;
    bool named;
    char host[256]; /* the name given to TSSL_set_host, for the log */
};

bool socket_nonblocking(SSL *ssl) {
    int fd = SSL_get_fd(ssl);
    if (fd < 0) return false;
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

/* errno for an operation that OpenSSL wants repeated (SSL_ERROR_WANT_READ or
 * _WRITE) after the socket call left saved in errno. On a blocking socket the
 * only way there is a send or receive time-out of the socket running out
 * (EAGAIN from the system): that is reported as ETIMEDOUT, so that a caller
 * that repeats on EAGAIN does not wait forever. On a non-blocking socket it is
 * EAGAIN: call again when the socket is ready. */
int want_errno(SSL *ssl, int saved) {
    if (socket_nonblocking(ssl)) return EAGAIN;
    if (saved == EAGAIN || saved == EWOULDBLOCK || saved == 0) return ETIMEDOUT;
    return saved;
}

/* Classes of one failed SSL_connect/_read/_write call. */
enum class Outcome { Retry, Closed, Errno, Failed };

/* Looks at the result r of an SSL call and the errno it left (saved), and
 * sets errno for the caller. */
Outcome classify(SSL *ssl, int r, int saved) {
    switch (SSL_get_error(ssl, r)) {
        case SSL_ERROR_ZERO_RETURN:
            return Outcome::Closed;
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            if (saved == EINTR) return Outcome::Retry;
            errno = want_errno(ssl, saved);
            return Outcome::Errno;
        case SSL_ERROR_SYSCALL:
            if (saved == EINTR) return Outcome::Retry;
            if (saved != 0) {
                errno = saved;
                return Outcome::Errno;
            }
            /* The peer ended the stream without a TLS record saying so. */
            errno = ECONNRESET;
            return Outcome::Failed;
        default:
            errno = EPROTO;
            return Outcome::Failed;
    }
}

/* Empties OpenSSL's error queue of this thread, keeping errno. */
void clear_errors() {
    int saved = errno;
    ERR_clear_error();
    errno = saved;
}

}  // namespace

extern "C" {

void *TSSL_CTX_new(void) {
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) return nullptr;
    bool ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    /* HTTP/1.0 replies end when the server closes, and many servers close
     * without a close_notify alert: that counts as the end of the stream.
     * Renegotiation and compression are refused. */
    SSL_CTX_set_options(
        ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    /* Whole writes on blocking sockets; a write repeated after a time-out may
     * come from another address of the same bytes. */
    SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const char *ca_file = getenv("TSSL_CA_FILE");
    if (ca_file != nullptr && *ca_file != '\0') {
        /* A private trust anchor replaces the system store. A file that cannot
         * be read leaves the store empty, so every handshake fails: nothing
         * falls back to trusting more than was asked for. */
        if (SSL_CTX_load_verify_locations(ctx, ca_file, nullptr) != 1) {
            FILE *f = fopen(ca_file, "r");
            const char *why = f == nullptr ? strerror(errno) : "it holds no PEM certificate";
            if (f != nullptr) fclose(f);
            log_failure(__LINE__, "Cannot read the trusted certificates in %s (TSSL_CA_FILE): %s",
                        ca_file, why);
        }
    } else {
        ok = ok && SSL_CTX_set_default_verify_paths(ctx) == 1;
    }
    ERR_clear_error();
    if (!ok) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

void TSSL_CTX_free(void *ctx) {
    SSL_CTX_free(static_cast<SSL_CTX *>(ctx));
}

void *TSSL_new(void *ctx) {
    if (ctx == nullptr) return nullptr;
    auto *conn = new (std::nothrow) TsslConn{nullptr, false, {0}};
    if (conn == nullptr) return nullptr;
    conn->ssl = SSL_new(static_cast<SSL_CTX *>(ctx));
    if (conn->ssl == nullptr) {
        ERR_clear_error();
        delete conn;
        return nullptr;
    }
    /* RFC 6125 section 6.4.3: a wildcard stands for one whole label only. */
    SSL_set_hostflags(conn->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return conn;
}

int32_t TSSL_set_host(void *ssl, const char *host) {
    auto *conn = static_cast<TsslConn *>(ssl);
    if (conn == nullptr || host == nullptr || *host == '\0') return 0;
    unsigned char address[16];
    int ok;
    if (inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1) {
        /* An address literal is checked against the certificate's IP entries
         * and is not sent as SNI (RFC 6066 section 3 allows names only). */
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(conn->ssl), host);
    } else {
        ok = SSL_set_tlsext_host_name(conn->ssl, host) == 1 && SSL_set1_host(conn->ssl, host) == 1;
    }
    ERR_clear_error();
    conn->named = ok == 1;
    snprintf(conn->host, sizeof conn->host, "%s", host);
    return conn->named ? 1 : 0;
}

int32_t TSSL_set_fd(void *ssl, int32_t fd) {
    auto *conn = static_cast<TsslConn *>(ssl);
    if (conn == nullptr) return 0;
    /* The socket BIO does not own the descriptor: freeing leaves it open. */
    int ok = SSL_set_fd(conn->ssl, fd);
    ERR_clear_error();
    return ok == 1 ? 1 : 0;
}

int32_t TSSL_connect(void *ssl) {
    auto *conn = static_cast<TsslConn *>(ssl);
    if (conn == nullptr) {
        errno = EINVAL;
        return TSSL_CONNECT_SYSERR;
    }
    if (!conn->named) return TSSL_CONNECT_FAILED;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int r = SSL_connect(conn->ssl);
        int saved = errno;
        if (r == 1) return TSSL_CONNECT_DONE;
        Outcome outcome = classify(conn->ssl, r, saved);
        if (outcome == Outcome::Failed) {
            long verify = SSL_get_verify_result(conn->ssl);
            log_failure(
                __LINE__, "TLS handshake with %s failed: %s", conn->host,
                verify != X509_V_OK ? X509_verify_cert_error_string(verify) : queued_reason());
        }
        clear_errors();
        switch (outcome) {
            case Outcome::Retry:
                continue;
            case Outcome::Errno:
                return TSSL_CONNECT_SYSERR;
            default:
                /* Certificate, name, protocol, or the peer went away. */
                return TSSL_CONNECT_FAILED;
        }
    }
}

int32_t TSSL_read(void *ssl, void *buffer, int32_t capacity) {
    auto *conn = static_cast<TsslConn *>(ssl);
    if (conn == nullptr || buffer == nullptr || capacity <= 0) {
        errno = EINVAL;
        return -1;
    }
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int r = SSL_read(conn->ssl, buffer, capacity);
        int saved = errno;
        if (r > 0) return r;
        Outcome outcome = classify(conn->ssl, r, saved);
        clear_errors();
        if (outcome == Outcome::Retry) continue;
        if (outcome == Outcome::Closed) return 0;
        return -1;
    }
}

int32_t TSSL_write(void *ssl, const void *bytes, int32_t count) {
    auto *conn = static_cast<TsslConn *>(ssl);
    if (conn == nullptr || (bytes == nullptr && count != 0) || count < 0) {
        errno = EINVAL;
        return -1;
    }
    if (count == 0) return 0;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int r = SSL_write(conn->ssl, bytes, count);
        int saved = errno;
        if (r > 0) return r;
        Outcome outcome = classify(conn->ssl, r, saved);
        clear_errors();
        if (outcome == Outcome::Retry) continue;
        if (outcome == Outcome::Closed) errno = EPIPE;
        return -1;
    }
}

void TSSL_free(void *ssl) {
    auto *conn = static_cast<TsslConn *>(ssl);
    if (conn == nullptr) return;
    /* No close_notify: the connection ends with the socket, which the caller
     * closes; writing here could block on a stalled peer. */
    SSL_free(conn->ssl);
    delete conn;
}

}  // extern "C"
