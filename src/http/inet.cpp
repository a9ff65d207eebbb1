// SPDX-License-Identifier: Apache-2.0
/* Opening and closing a client's connection: the SSL object first (https),
 * then the socket and its connection, through the proxy when the client goes
 * through one, with a CONNECT tunnel for https whose answer is judged before
 * the SSL handshake, which comes last. Every failure closes whatever was
 * opened. Also the sending and reading on an open connection, each bounded
 * by readTimeout. */
#include "http/inet.h"

#define TGW_LOG_MODULE "inet"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>

#include "base/secret.h"
#include "base/tgwlog.h"
#include "http/credentials.h"
#include "http/head.h"
#include "http/http_base.h"
#include "http/socket.h"
#include "http/ssl.h"
#include "toscore/tos.h"

namespace {

/* The length of a text without the carriage returns that end it, for logs. */
int text_length(const char *text) {
    size_t n = text != nullptr ? strlen(text) : 0;
    while (n > 0 && text[n - 1] == '\r')
        --n;
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

/* Reads the proxy's answer to CONNECT into work (kHttpWorkSize bytes) up to
 * the blank line that ends its head, so that the handshake starts on the
 * first byte from the origin, and judges its status line before a single TLS
 * byte is sent. One deadline of readTimeout (30 s for 0) covers the whole
 * head, so neither a silent proxy nor one that trickles bytes holds the open.
 * The proxy's status goes into statusCode, statusText and replyVersion.
 * Results: HttpErrNone a 2xx status; HttpErrProxyAuth status 407 (the proxy
 * wants credentials, or refused them); HttpErrProxyServer any other status,
 * an answer that is not HTTP, or a head larger than the work area;
 * HttpErrIoTimeout the time ran out; HttpErrSslHandshake the proxy closed the
 * connection (or it failed) before its head ended; HttpErrNoMemory. */
HttpError read_tunnel_answer(HttpClientRec *client, char *work) {
    const uint32_t seconds = http_read_seconds(client->options);
    const SocketClock::time_point deadline = SocketDeadline(seconds);
    HttpHeaderEnd scan;
    scan.afterLf = false; /* the scan starts at the status line */
    int32_t length = 0;
    bool ended = false;
    while (!ended && length < kHttpWorkSize - 1) {
        if (SocketWait(client->socket, POLLIN | POLLRDNORM, deadline) != HttpErrNone) {
            TGW_LOG(1, "Proxy did not answer the tunnel request within %u s", seconds);
            return HttpErrIoTimeout;
        }
        int32_t error = 0;
        const int32_t got =
            SocketRead(client->socket, work + length, kHttpWorkSize - 1 - length, &error);
        if (got <= 0) return HttpErrSslHandshake;
        ended = scan.Scan(work + length, got) >= 0;
        length += got;
    }
    work[length] = '\0';
    const char *lf = static_cast<const char *>(memchr(work, '\n', static_cast<size_t>(length)));
    const int32_t line = lf != nullptr ? static_cast<int32_t>(lf - work) : length;
    if (!http_take_status_line(client, work, line)) return HttpErrNoMemory;

    const uint16_t status = client->statusCode;
    const bool http = strcmp(client->replyVersion, "UNKNOWN") != 0;
    HttpError result = HttpErrProxyServer;
    if (ended && http && status >= 200 && status <= 299)
        result = HttpErrNone;
    else if (ended && http && status == 407)
        result = HttpErrProxyAuth;
    TGW_LOG(result == HttpErrNone ? 2 : 1, "Proxy answered the tunnel request with %s %u %.*s",
            client->replyVersion, static_cast<unsigned>(status), text_length(client->statusText),
            client->statusText);
    return result;
}

/* Asks the proxy for a tunnel to the client's host and port and judges its
 * answer (read_tunnel_answer). work is the 16234-byte work area. */
HttpError open_tunnel(HttpClientRec *client, char *work) {
    const HttpClientOptions *options = client->options;
    const char *host = client->host ? client->host : "";
    int length;
    if (options->proxyUser != nullptr && options->proxyPassword != nullptr) {
        char *credential = http_basic_credential(options->proxyUser, options->proxyPassword);
        if (credential == nullptr) return HttpErrNoMemory;
        length = snprintf(work, kHttpWorkSize,
                          "CONNECT %s:%d HTTP/1.0\r\nProxy-Authorization: Basic %s\r\n\r\n", host,
                          client->port, credential);
        tgw_wipe_text(credential);
        TosHeapFree(nullptr, credential);
    } else {
        length =
            snprintf(work, kHttpWorkSize, "CONNECT %s:%d HTTP/1.0\r\n\r\n", host, client->port);
    }
    /* A request that does not fit the work area would go out cut: refuse it. */
    if (length < 0 || length >= kHttpWorkSize) return HttpErrSslHandshake;
    HttpError result = SocketWrite(client, work, length);
    tgw_wipe(work, static_cast<size_t>(length));
    if (result != HttpErrNone) {
        TGW_LOG(1, "%s", "Cannot write to socket");
        return result;
    }
    return read_tunnel_answer(client, work);
}

/* Logs a failed connection with where it went (the proxy when the client
 * goes through one) and why, in the system's words where the result stands
 * for one error number. */
void log_connect_failure(const HttpClientRec *client, HttpError result) {
    const HttpClientOptions *options = client->options;
    const bool proxy = http_has_proxy(options) && client->useProxy == 1;
    const char *host = proxy ? options->proxyHost : client->host;
    const unsigned port = proxy ? options->proxyPort : client->port;
    const char *why = result == HttpErrConnRefused ? strerror(ECONNREFUSED)
                      : result == HttpErrConnTimeout || result == HttpErrIoTimeout
                          ? strerror(ETIMEDOUT)
                      : result == HttpErrHostUnknown ? "host not found"
                                                     : "socket error";
    TGW_LOG(1, "Cannot connect to socket (connect to %s%s:%u: %s)", proxy ? "proxy " : "",
            host != nullptr ? host : "", port, why);
}

}  // namespace

HttpError HttpOpen(HttpClientRec *client) {
    if (client == nullptr || client->options == nullptr) return HttpErrInvalidCall;
    const HttpClientOptions *options = client->options;
    const bool https = client->scheme == kHttpSchemeHttps;
    HttpError result = HttpErrNone;
    /* The work area of the proxy's CONNECT exchange, made only for a tunnel. */
    char *work = nullptr;

    if (https && options->sslEnabled == 0) {
        result = HttpErrSslUnsupported;
        goto out;
    }
    if (https) {
        result = SSLOpen(client);
        if (result != HttpErrNone) {
            TGW_LOG(1, "%s", "Cannot open SSL connection");
            (void)HttpClose(client);
            goto out;
        }
    }
    client->keepSocket = 0;
    if (client->ntlm) {
        /* The server wants NTLM, which this client cannot do. */
        client->keepSocket = 1;
        result = HttpErrNtlm;
        goto out;
    }
    result = SocketOpen(client);
    if (result != HttpErrNone) {
        TGW_LOG(1, "%s", "Cannot open HTTP socket connection");
        (void)HttpClose(client);
        goto out;
    }
    result = SocketConnect(client);
    if (result != HttpErrNone) {
        log_connect_failure(client, result);
        (void)HttpClose(client);
        goto out;
    }
    if (https) {
        if (client->useProxy && http_has_proxy(options)) {
            work = static_cast<char *>(TosHeapAlloc(nullptr, kHttpWorkSize));
            result = work != nullptr ? open_tunnel(client, work) : HttpErrNoMemory;
            if (result != HttpErrNone) {
                (void)HttpClose(client);
                goto out;
            }
        }
        result = SSLConnect(client);
        if (result != HttpErrNone) {
            (void)HttpClose(client);
            goto out;
        }
    }
out:
    TosHeapFree(nullptr, work);
    return result;
}

HttpError HttpClose(HttpClientRec *client) {
    if (client == nullptr) return HttpErrInvalidCall;
    /* The SSL object goes whatever the current scheme: after a redirect from
     * https to http the record still holds the object of the old connection. */
    SSLClose(client);
    client->ssl = nullptr;
    if (client->keepSocket == 0) SocketClose(client);
    client->socket = -1;
    return HttpErrNone;
}

HttpError http_send(HttpClientRec *client, const void *bytes, int32_t count) {
    if (client->scheme == kHttpSchemeHttps) return SSLWrite(client, bytes, count);
    return SocketWrite(client, bytes, count);
}

int32_t http_read(HttpClientRec *client, bool https, void *buffer, int32_t capacity, int32_t *error,
                  const SocketClock::time_point *deadline) {
    *error = 0;
    if (client->ntlm != 0) {
        *error = EPERM;
        return -1;
    }
    if (deadline != nullptr) {
        if (https)
            return SSLReadBy(client->ssl, client->socket, buffer, capacity, *deadline, error);
        /* A read that begins within the millisecond the deadline was set
         * (the first read of a head, right after the request) needs no wait
         * before it: the socket's receive time-out (readTimeout, as the
         * deadline) ends it by then, within the millisecond that the wait
         * rounds to. A later one waits for what is left; readable (data,
         * the end of the stream or an error) before the deadline, the read
         * then returns at once. */
        const int64_t whole = static_cast<int64_t>(http_read_seconds(client->options)) * 1000;
        if (SocketMillisecondsLeft(*deadline) >= whole - 1)
            return SocketRead(client->socket, buffer, capacity, error);
        if (SocketWait(client->socket, POLLIN | POLLRDNORM, *deadline) != HttpErrNone) {
            *error = ETIMEDOUT;
            return -1;
        }
        return SocketRead(client->socket, buffer, capacity, error);
    }
    /* No wait before the read: the socket's receive time-out (readTimeout,
     * set once at the connect) ends a stalled read with ETIMEDOUT, for the
     * plain socket and for the SSL object's reads on it alike. */
    if (https) return SSLRead(client->ssl, buffer, capacity, error);
    return SocketRead(client->socket, buffer, capacity, error);
}
