// SPDX-License-Identifier: Apache-2.0
/* CCookie: one HTTP cookie as a web server set it (RFC 6265 section 4.1 in
 * the client's simplified reading): its name=value text, the domain and path
 * it applies to, its expiry as a host date number and its secure mark. It
 * parses a Set-Cookie value, applies the defaults and the domain check that
 * depend on the request, and answers whether two cookies are the same cookie
 * and whether a cookie goes with a request. CCookieList keeps the cookies of
 * one domain of the cookie store, longest path first. Domains and paths are
 * interned in a CStringsTree; only the name=value text is each cookie's own. */
#ifndef TGW_SRC_CHTTPPARSER_COOKIE_H
#define TGW_SRC_CHTTPPARSER_COOKIE_H

#include <stdint.h>

#include "base/appdata.h"
#include "cookies/chttpparser_dates.h"
#include "containers/chttpparser_tables.h"

/* Results of the cookie operations, as bytes. */
constexpr unsigned char kCookieOk = 0;
constexpr unsigned char kCookieBadInput = static_cast<unsigned char>(kXamBadArgument);
constexpr unsigned char kCookieNoMemory = static_cast<unsigned char>(kXamNoMemory);

class CCookie : public CHTTPUtil {
  public:
    /* All fields zero. */
    CCookie();
    /* All fields zero, then from src (when not null): a fresh copy of its
     * name-value (m_nameValue stays null when that copy fails, which the
     * caller can tell from a source that has one), its path, domain, expiry,
     * secure mark and lengths as they are; m_next stays null. */
    CCookie(const AppDataStruct *app, const CCookie *src);
    /* Frees the name-value text. */
    ~CCookie();
    CCookie(const CCookie &) = delete;
    CCookie &operator=(const CCookie &) = delete;

    /* Sets every field to zero or null (frees nothing). */
    void InitializeMembers();

    /* Parses a Set-Cookie value. value is split in place at ';' (it is the
     * caller's buffer and is changed). Attributes path=, domain=, expires=
     * (any letter case) and anything starting with "secure"; the first other
     * piece is the name-value, and a second non-empty one drops it again.
     * Unless withoutRequest: a missing path is the request path (an empty one
     * counts as "/"), a missing domain is the request host, and a given domain
     * must domain-match the host at a label boundary: equal to it ignoring case
     * and one leading dot of the attribute, or the host ends with "." and the
     * attribute (without that dot); else the warning "Domain set in cookie does
     * not match host" (code 4) and kCookieBadInput. The domain text is stored as
     * the attribute gave it. With withoutRequest, the value brings its own path
     * and domain. Results: kCookieOk; kCookieBadInput for null value (or null
     * host or path without withoutRequest) and for a value that makes no
     * cookie ("Cannot initialize Cookie", code 2, after the specific message);
     * kCookieNoMemory. On failure the cookie is only fit for destruction. */
    [[nodiscard]] unsigned char Init(const AppDataStruct *app, CStringsTree *table, char *value,
                                     const char *host, const char *path,
                                     unsigned char withoutRequest);

    /* Fills the cookie from its parts: a copy of nameValue, domain and path
     * interned in table, expiry read with DateFromStrGmt when given (null: no
     * expiry), the secure mark. kCookieBadInput for a null table, name-value,
     * domain or path, for a string that cannot be interned, for a name-value
     * without '=' ("Missing '=' in cookie name value pair"), for a name or
     * path longer than 32767, and for an unreadable date ("Invalid date
     * format"); kCookieNoMemory when the copy cannot be had. */
    [[nodiscard]] unsigned char Init(const AppDataStruct *app, CStringsTree *table,
                                     const char *nameValue, const char *domain, const char *path,
                                     const char *expiry, unsigned char secure);

    /* 1 when other is the same cookie: equal paths (byte for byte) and equal
     * names (the first m_nameLength characters). The domain is not compared
     * (the store compares only cookies of one domain). A duplicate is traced
     * under the trace rule: "Overwriting old cookie value", this cookie's
     * name, "with", the other's name (values masked). */
    unsigned char IsDup(const AppDataStruct *app, const CCookie *other) const;

    /* 1 when the request path begins with the cookie's path (so /docs matches
     * /docs, /docs/a and /docsearch). An empty request path is the root "/".
     * 0 without a cookie path or for a null request path. */
    unsigned char MatchPath(const AppDataStruct *app, const char *requestPath) const;

    /* 1 when the cookie goes with a request at time now: it has not expired
     * (an expiry of 0 never expires; an expiry <= now has expired, traced as
     * "The following cookie timed-out: %s" with its name) and it is either not
     * marked secure or the request goes over SSL (secureRequest non-zero). */
    unsigned char IsValid(const AppDataStruct *app, uint32_t now,
                          unsigned char secureRequest) const;

    /* Replaces the name-value by a copy of text (null text: nothing). The name
     * length stays. kCookieNoMemory (old value kept) when the copy fails. */
    unsigned char SetNameValue(const char *text);

    char *m_nameValue;    /* owned: "name=value" as the server sent it */
    const char *m_path;   /* interned: the path the cookie applies to */
    const char *m_domain; /* interned: the host or domain it applies to */
    uint32_t m_expiry;    /* host date number; 0 when it never expires */
    uint8_t m_secure;     /* 1 when the Set-Cookie value had "secure" */
    int16_t m_nameLength; /* characters of the name including the '=' */
    int16_t m_pathLength; /* length of m_path */
    CCookie *m_next;      /* link of CCookieList */
};

/* The cookies of one domain, longest path first; a cookie added with the same
 * path length as stored ones goes before them. The list owns its cookies.
 * To walk it: set m_cursor = m_first, use it, then GetNext until null. */
class CCookieList {
  public:
    CCookieList();
    /* Destroys every cookie. */
    ~CCookieList();
    CCookieList(const CCookieList &) = delete;
    CCookieList &operator=(const CCookieList &) = delete;

    /* Inserts a copy of cookie at its place and returns the copy (owned by the
     * list); null (list unchanged) when the copy cannot be made or cookie is
     * null. The caller keeps its own cookie. */
    CCookie *AddCookie(const AppDataStruct *app, const CCookie *cookie);
    /* Moves the cursor on and returns the cookie there; null at the end or
     * when the cursor is null. */
    CCookie *GetNext();

    CCookie *m_first;  /* longest path; null when empty */
    CCookie *m_last;   /* shortest path; null when empty */
    CCookie *m_cursor; /* the walk's position; null when not walking */
};

#endif
