// SPDX-License-Identifier: Apache-2.0
/* CHTTPParser: the link between the HTTP client and a cookie store. Before a
 * request it builds the "Cookie:" request header (RFC 6265 section 5.4) from
 * the stored cookies for the request's host and path; after a reply it turns
 * every "Set-Cookie:" header of the reply head into a cookie and stores it.
 * A parser belongs to one session (or one login exchange) and is used by one
 * request at a time: its work buffer is shared by its calls. The store and
 * the strings table lock themselves. */
#ifndef TGW_SRC_CHTTPPARSER_PARSER_H
#define TGW_SRC_CHTTPPARSER_PARSER_H

#include <stdint.h>

#include "base/appdata.h"
#include "cookies/chttpparser_cookie.h"
#include "cookies/chttpparser_store.h"
#include "containers/chttpparser_tables.h"

class CHTTPParser {
  public:
    /* All fields zero. */
    CHTTPParser();
    /* Frees the work buffer. */
    ~CHTTPParser();
    CHTTPParser(const CHTTPParser &) = delete;
    CHTTPParser &operator=(const CHTTPParser &) = delete;

    /* Keeps table (not owned) for the domains and paths of new cookies; a null
     * table leaves the one given before. Returns 0. */
    [[nodiscard]] unsigned char Init(const AppDataStruct *app, CStringsTree *table);

    /* Builds the Cookie request header for a request to host and path (the
     * request's cookie path; empty means the root) from store: "Cookie: a=1;
     * b=2" and CR LF, the cookies in the store's order (longest path first).
     * secureRequest is non-zero for a request over SSL (cookies marked secure
     * go only then). *header receives the text, allocated with TosHeapAlloc
     * and freed by the caller with TosHeapFree, or null when no cookie applies.
     * Results: 0 (also when *header is null); kCookieBadInput for a null store,
     * host, path or header pointer; kCookieNoMemory; or the store's failure
     * ("Could not query cookie tree for cookies", code 2). *header is null on
     * every failure. Traced: "Sending Cookie header:" and the header with its
     * cookie values masked. */
    unsigned char GetCookieReqHeader(const AppDataStruct *app, const char *host, const char *path,
                                     CCookieTree *store, char **header,
                                     unsigned char secureRequest);

    /* Stores in store every cookie that a "Set-Cookie:" header of headers sets
     * (the header name is found in any letter case, anywhere in a line). Each
     * value runs to the line's end. Unless withoutRequest, the request's host
     * and cookie path give the defaults and the domain check (CCookie::Init);
     * with it, host and path may be null and the cookies must name their own
     * domain and path. A value that makes no cookie is skipped after its
     * messages; the others are still stored. Results: 0; kCookieBadInput for
     * null headers or store (or null host or path without withoutRequest);
     * kCookieNoMemory when the work buffer cannot be had. Traced: "Set-Cookie
     * value:" and the value with the cookie's value masked. */
    unsigned char GetCookiesFromResp(const AppDataStruct *app, const char *headers,
                                     const char *host, const char *path, CCookieTree *store,
                                     unsigned char withoutRequest);

    /* The work buffer with room for at least size bytes, or null: a new
     * buffer is made zero-filled (none for size <= 0); a larger size grows it
     * (content kept); when growing fails, the buffer is gone. Owned by the
     * parser. */
    char *GetTempStr(int size);

    CStringsTree *m_strings; /* not owned: the interning table for domains and paths */
    char *m_work;            /* owned: the work buffer for one Set-Cookie value */
    int32_t m_workSize;      /* its capacity in bytes */
};

#endif
