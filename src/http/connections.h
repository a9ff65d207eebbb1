// SPDX-License-Identifier: Apache-2.0
/* Kept connections of the HTTP client: the idle connections that one
 * caller's HEAD requests hand on to each other (HttpService with a
 * HttpKeptConnections). A connection is kept only for the origin it was
 * opened to (scheme, host, port) and the way it went (straight, or through
 * the proxy of the options: its host and port), and it is handed out only
 * while it is idle: a socket with something to read (a stray byte, the
 * server's close, an error) is closed instead. The owner decides how long
 * connections live: all of them close when the object goes. One object
 * serves one user: connections carry that user's credentials and cookies to
 * their servers, so they are never shared between users. */
#ifndef TGW_SRC_HTTP_CONNECTIONS_H
#define TGW_SRC_HTTP_CONNECTIONS_H

#include <stdint.h>

#include <mutex>

#include "http/url.h"
#include "tgwhttp/http.h"

class HttpKeptConnections {
  public:
    /* Most idle connections kept at once; keeping one more closes the one
     * idle longest, so a check over many servers holds few descriptors. */
    static constexpr uint32_t kMaxIdle = 64;

    HttpKeptConnections() = default;
    /* Closes every idle connection. */
    ~HttpKeptConnections();
    HttpKeptConnections(const HttpKeptConnections &) = delete;
    HttpKeptConnections &operator=(const HttpKeptConnections &) = delete;

    /* Gives client (without a connection of its own) an idle connection to
     * the origin its URL fields name, the way useProxy and its options'
     * proxy say: socket and SSL object installed, true; false when there is
     * none. Any thread may call it. */
    bool Take(HttpClientRec *client);

    /* Takes over client's open connection, which was opened to origin the
     * way client->useProxy and its options say: the client is left without
     * one (socket -1, no SSL object). Without memory the connection stays
     * with the client, which closes it as usual. Any thread may call it. */
    void Keep(const HttpOrigin &origin, HttpClientRec *client);

    /* Connections handed out again so far. */
    uint32_t reused() const;

  private:
    struct Idle;
    /* Closes idle's connection (if it still holds one) and frees the entry,
     * which is no longer in the list. */
    void release(Idle *idle);

    mutable std::mutex m_lock;
    Idle *m_newest = nullptr; /* idle connections, newest first */
    uint32_t m_count = 0;
    uint32_t m_reused = 0;
};

#endif
