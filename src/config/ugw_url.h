// SPDX-License-Identifier: Apache-2.0
/* ugw_util: a URL split into its parts by the HTTP client's own parser, for
 * the gateway code that compares origins and builds cache keys. The parts
 * live in a client record of the object's own that never connects; its texts
 * are freed with the object. */
#ifndef TGW_SRC_CONFIG_UGW_URL_H
#define TGW_SRC_CONFIG_UGW_URL_H

#include <string.h>
#include <strings.h>

#include "tgwhttp/http.h"

class TgwUrl {
  public:
    TgwUrl() {
        m_options.sslEnabled = 1; /* https URLs split like http ones */
        m_client.options = &m_options;
        m_client.socket = -1;
    }
    ~TgwUrl() { (void)HttpClientReset(&m_client); }
    TgwUrl(const TgwUrl &) = delete;
    TgwUrl &operator=(const TgwUrl &) = delete;

    /* Splits url (an absolute http or https URL), replacing earlier parts.
     * True when it parsed and has a host. */
    bool Parse(const char *url) { return Split(url) == HttpErrNone; }
    /* Parse that tells why not: HttpErrNone; HttpErrNoMemory when the parts
     * could not be kept; HttpErrBadUrl for a null URL or one without host;
     * else url_parse's code. */
    HttpError Split(const char *url) {
        if (url == nullptr) return HttpErrBadUrl;
        const HttpError result = url_parse(url, &m_client);
        if (result != HttpErrNone) return result;
        return m_client.host != nullptr && m_client.host[0] != '\0' ? HttpErrNone : HttpErrBadUrl;
    }
    /* The parts after a successful Parse: host in lower case, path unescaped
     * without query, baseUrl the directory URL (user information kept). */
    const HttpClientRec &parts() const { return m_client; }

  private:
    HttpClientOptions m_options{};
    HttpClientRec m_client{};
};

/* Whether the URLs held by two client records have the same origin (scheme,
 * host, port) and, when withPath, also the same path. */
inline bool TgwSameOrigin(const HttpClientRec &a, const HttpClientRec &b, bool withPath) {
    if (a.scheme != b.scheme || a.port != b.port) return false;
    if (a.host == nullptr || b.host == nullptr || strcasecmp(a.host, b.host) != 0) return false;
    if (!withPath) return true;
    const char *pa = a.path != nullptr && a.path[0] != '\0' ? a.path : "/";
    const char *pb = b.path != nullptr && b.path[0] != '\0' ? b.path : "/";
    return strcmp(pa, pb) == 0;
}

#endif
