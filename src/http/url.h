// SPDX-License-Identifier: Apache-2.0
/* The URL parser of the HTTP client: splits an absolute http or https URL into
 * the client record's URL fields and normalises its path, resolves a relative
 * reference against a base URL, and follows a client to a new URL with the
 * rule for the credentials it carries. The exported
 * url_parse and Tolower are declared in tgwhttp/http.h. */
#ifndef TGW_SRC_URL_H
#define TGW_SRC_URL_H

#include <stdint.h>

#include "tgwhttp/http.h"

/* Replaces each "/./" of path by "/", in place. */
void remove_dot(char *path);
/* Removes "/segment/../" pairs from the front of path, in place, stopping at
 * a "/../" that opens the path or that has no segment before it. */
void remove_dotdot(char *path);

/* Resolves reference against the absolute URL base (RFC 3986 section 5.2):
 * a reference with a scheme stands for itself; otherwise it takes the base's
 * scheme, and unless it names an authority ("//host") the base's authority,
 * and a path relative to the base's (or the base's path and query, for an
 * empty path). Dot segments are removed (section 5.2.4) and the fragment is
 * dropped: it never goes to a server. The base's user information does not
 * pass to a reference that takes its authority: a relative reference names a
 * place on the base's server, not credentials for it (those follow by the
 * origin rule of http_follow_url), and so the base's password never appears
 * in the result. *out becomes a new text from TosHeapAlloc that the caller
 * frees with TosHeapFree. Results: HttpErrNone; HttpErrInvalidCall null
 * arguments; HttpErrBadUrl base has no scheme; HttpErrNoMemory. On failure
 * *out is null. The result is not checked beyond that: whether it is a URL
 * the client can follow is url_parse's to say. */
[[nodiscard]] HttpError url_resolve(const char *base, const char *reference, char **out);

/* Scheme, host and port of the URL a client holds: two URLs with the same
 * three lead to the same server, and only that server gets the credentials
 * given for it (RFC 6454 section 4). */
struct HttpOrigin {
    uint16_t scheme = 0;
    uint16_t port = 0;
    char *host = nullptr; /* owned; null when the client had no host */

    HttpOrigin() = default;
    HttpOrigin(const HttpOrigin &) = delete;
    HttpOrigin &operator=(const HttpOrigin &) = delete;
    ~HttpOrigin();

    /* Copies the client's origin; false when memory is exhausted (the origin
     * is then empty). */
    [[nodiscard]] bool Copy(const HttpClientRec *client);
    /* Takes the client's origin over, host text and all: the client's host
     * becomes null. */
    void Take(HttpClientRec *client);
    /* True when the client's URL leads to this origin; never for an origin
     * or a client without a host. */
    bool Same(const HttpClientRec *client) const;
};

/* Parses url into client (url_parse) as the next URL of an exchange whose
 * last URL had the origin from. The credentials are set aside first: they
 * stay only when the client's URL fields afterwards name the same origin and
 * the new URL brings no user part of its own. Otherwise they are wiped and
 * freed, and so are the realm and scheme of the old server's challenge and
 * the Cookie and Authorization lines of addedHeaders (its echoed cookies and
 * the extra headers' credentials). It serves the URL given to a call (from:
 * the client's last origin, empty for a new client) and every redirect target
 * (from: the origin the redirected request went to). The result is
 * url_parse's. */
[[nodiscard]] HttpError http_follow_url(HttpClientRec *client, const char *url,
                                        const HttpOrigin &from);

#endif
