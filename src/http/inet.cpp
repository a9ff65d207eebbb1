/* Opening and closing a client's connection: the SSL object first (https),
 * then the socket and its connection, through the proxy when the client goes
 * through one, with a CONNECT tunnel for https, and the SSL handshake last.
 * Every failure closes whatever was opened. */
#include "base/secret.h"
#include "http/inet.h"

#define TGW_LOG_MODULE "inet"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "http/credentials.h"
#include "http/http.h"
#include "http/socket.h"
#include "http/ssl.h"
#include "base/tgwlog.h"
#include "toscore/tos.h"

namespace {

/* Asks the proxy for a tunnel to the client's host and port, reads its answer
 * once and accepts whatever status it gives; 15 when the proxy closes (or
 * fails) before answering. work is the 16234-byte work area. */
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
    int32_t error = 0;
    int32_t got = SocketRead(client->socket, work, kHttpWorkSize, &error);
    if (got <= 0) return HttpErrSslHandshake;
    return HttpErrNone;
}

}  // namespace

HttpError HttpOpen(HttpClientRec *client) {
    if (client == nullptr || client->options == nullptr) return HttpErrInvalidCall;
    const HttpClientOptions *options = client->options;
    const bool https = client->scheme == kHttpSchemeHttps;
    HttpError result = HttpErrNone;
    auto *work = static_cast<char *>(TosHeapAlloc(nullptr, kHttpWorkSize));
    if (work == nullptr) return HttpErrNoMemory;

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
        TGW_LOG(1, "%s", "Cannot connect to socket");
        (void)HttpClose(client);
        goto out;
    }
    if (https) {
        if (client->useProxy && http_has_proxy(options)) {
            result = open_tunnel(client, work);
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
