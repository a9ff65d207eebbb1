// SPDX-License-Identifier: Apache-2.0
/* Kept connections: a short list of idle connections, newest first, each
 * with the origin and the way it was opened. */
#include "http/connections.h"

#include <poll.h>
#include <string.h>

#include "http/http_base.h"
#include "toscore/tos.h"

// Pools idle sockets so that a later request to the same origin by the same route can skip
// connecting. Keep moves socket and SSL object out of a client into a new entry at the front; Take
// searches from the front, unlinks a match and moves both into another client. Ownership thus
// passes from client to entry to client, and what is not passed on is closed by release. The list
// and both counters are shared under m_lock.
struct HttpKeptConnections::Idle {
    Idle *next;
    uint16_t scheme;
    uint16_t port;
    char *host;      /* owned */
    char *proxyHost; /* owned; null for a connection straight to the server */
    uint16_t proxyPort;
    int32_t socket;
    void *ssl;
};

namespace {

bool same_text(const char *a, const char *b) {
    // With a null on either side the pointers are compared, so a direct connection matches only
    // another direct one.
    return a == nullptr || b == nullptr ? a == b : strcmp(a, b) == 0;
}

/* The proxy a request of client goes through, or null. */
const char *proxy_of(const HttpClientRec *client) {
    return client->useProxy != 0 && http_has_proxy(client->options) ? client->options->proxyHost
                                                                    : nullptr;
}

/* Whether the connection has nothing to read: no byte, no end of stream, no
 * error. A kept connection with any of them is out of step or closed. */
bool idle(int32_t socket) {
    // The zero timeout makes poll return at once. Hang-up and error are reported without being
    // requested, and a failed poll gives -1, so neither counts as idle.
    struct pollfd p = {socket, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

}  // namespace

// Takes no lock: no other thread may still be using the object.
HttpKeptConnections::~HttpKeptConnections() {
    while (m_newest != nullptr) {
        Idle *idle = m_newest;
        m_newest = idle->next;
        release(idle);
    }
}

// Unlink the entry first. Take and Keep call this holding m_lock, which is not recursive, so it
// must not lock again.
void HttpKeptConnections::release(Idle *idle) {
    HttpClientRec closing{};
    closing.socket = idle->socket;
    closing.ssl = idle->ssl;
    (void)HttpClose(&closing);
    TosHeapFree(nullptr, idle->host);
    TosHeapFree(nullptr, idle->proxyHost);
    TosHeapFree(nullptr, idle);
    m_count--;
}

bool HttpKeptConnections::Take(HttpClientRec *client) {
    if (client == nullptr || client->host == nullptr || client->options == nullptr) return false;
    const char *proxy = proxy_of(client);
    const uint16_t proxyPort = proxy != nullptr ? client->options->proxyPort : 0;
    std::lock_guard<std::mutex> hold(m_lock);
    for (Idle **at = &m_newest; *at != nullptr;) {
        Idle *kept = *at;
        if (kept->scheme != client->scheme || kept->port != client->port ||
            kept->proxyPort != proxyPort || strcmp(kept->host, client->host) != 0 ||
            !same_text(kept->proxyHost, proxy)) {
            at = &kept->next;
            continue;
        }
        *at = kept->next;
        // A stale entry is already unlinked and at refers to its successor, so the search goes on
        // without advancing.
        if (!idle(kept->socket)) {
            release(kept);
            continue;
        }
        client->socket = kept->socket;
        client->ssl = kept->ssl;
        client->keepSocket = 0;
        // The client owns the connection now; cleared fields leave release only the entry to free
        // and count off.
        kept->socket = -1;
        kept->ssl = nullptr;
        release(kept);
        m_reused++;
        return true;
    }
    return false;
}

void HttpKeptConnections::Keep(const HttpOrigin &origin, HttpClientRec *client) {
    if (client == nullptr || client->socket < 0 || client->keepSocket != 0 ||
        origin.host == nullptr || client->options == nullptr)
        return;
    const char *proxy = proxy_of(client);
    auto *kept = static_cast<Idle *>(TosHeapAlloc(nullptr, sizeof(Idle)));
    if (kept == nullptr) return;
    // Both copies are made before the client is touched, so a failure leaves its connection in
    // place.
    kept->host = TosHeapStrCpy(nullptr, origin.host);
    kept->proxyHost = proxy != nullptr ? TosHeapStrCpy(nullptr, proxy) : nullptr;
    if (kept->host == nullptr || (proxy != nullptr && kept->proxyHost == nullptr)) {
        TosHeapFree(nullptr, kept->host);
        TosHeapFree(nullptr, kept->proxyHost);
        TosHeapFree(nullptr, kept);
        return;
    }
    kept->scheme = origin.scheme;
    kept->port = origin.port;
    kept->proxyPort = proxy != nullptr ? client->options->proxyPort : 0;
    kept->socket = client->socket;
    kept->ssl = client->ssl;
    client->socket = -1;
    client->ssl = nullptr;

    std::lock_guard<std::mutex> hold(m_lock);
    kept->next = m_newest;
    m_newest = kept;
    m_count++;
    // The 65th entry makes m_count 65; releasing the tail brings it back to 64.
    if (m_count > kMaxIdle) {
        Idle **last = &m_newest;
        while ((*last)->next != nullptr)
            last = &(*last)->next;
        Idle *oldest = *last;
        *last = nullptr;
        release(oldest);
    }
}

uint32_t HttpKeptConnections::reused() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_reused;
}
