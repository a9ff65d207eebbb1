// SPDX-License-Identifier: Apache-2.0
/* CCookie and CCookieList: parsing of one Set-Cookie value with its request
 * defaults and domain check, duplicate and path tests, expiry and the secure
 * rule, and the path-ordered list of one domain's cookies. Trace texts show
 * cookie names and attributes; cookie values are masked. */
#define TGW_LOG_MODULE "chttpparser"
#include "cookies/chttpparser_cookie.h"

#include <string.h>

#include <new>

#include "base/chars.h"
#include "base/redact.h"
#include "base/report.h"
#include "toscore/tos.h"

namespace {

constexpr int32_t kMaxFieldLength = 32767; /* lengths are kept in 16 bits */

XamLocale *locale_of(const AppDataStruct *app) {
    return app != nullptr && app->gsv != nullptr ? XamGsvLocale(app->gsv) : nullptr;
}

GsvRec *gsv_of(const AppDataStruct *app) {
    return app != nullptr ? app->gsv : nullptr;
}

/* The cookie's name with its value masked, for traces. */
void shown_name(const char *nameValue, char *out, size_t size) {
    redact_cookie_pairs(nameValue, out, size);
}

/* Domain-match at a label boundary (RFC 6265 section 5.1.3): the attribute,
 * without one leading dot, equals the host ignoring case, or the host ends
 * with "." and it. A bare suffix test would let evilexample.com set cookies
 * for example.com. */
bool domain_matches(const char *attribute, const char *host) {
    const char *d = attribute[0] == '.' ? attribute + 1 : attribute;
    size_t dlen = strlen(d);
    size_t hlen = strlen(host);
    if (dlen == 0 || dlen > hlen) return false;
    const char *tail = host + (hlen - dlen);
    if (TosStrCaseCmp(tail, d) != 0) return false;
    return tail == host || tail[-1] == '.';
}

bool starts_with_ci(const AppDataStruct *app, const char *token, const char *word) {
    return locStrnicmp(locale_of(app), token, word, static_cast<int32_t>(strlen(word))) == 0;
}

/* Attributes of RFC 6265 (and its successors) that this client does not use.
 * They are skipped like known attributes: counted as unknown parts, they
 * would drop the name-value of nearly every session cookie that servers set
 * today ("SID=x; path=/; HttpOnly"). */
bool ignored_attribute(const char *token) {
    static const char *const kNames[] = {"httponly", "max-age", "samesite", "priority",
                                         "partitioned"};
    size_t len = strcspn(token, "=");
    while (len > 0 && tgw_is_blank(token[len - 1]))
        --len;
    for (const char *name : kNames)
        if (strlen(name) == len && TosStrCaseCmpN(token, name, static_cast<int16_t>(len)) == 0)
            return true;
    return false;
}

}  // namespace

/* ---- CCookie ---- */

CCookie::CCookie() {
    InitializeMembers();
}

CCookie::CCookie(const AppDataStruct *, const CCookie *src) {
    InitializeMembers();
    if (src == nullptr) return;
    if (src->m_nameValue != nullptr) m_nameValue = TosHeapStrCpy(nullptr, src->m_nameValue);
    m_path = src->m_path;
    m_domain = src->m_domain;
    m_expiry = src->m_expiry;
    m_secure = src->m_secure;
    m_nameLength = src->m_nameLength;
    m_pathLength = src->m_pathLength;
}

CCookie::~CCookie() {
    TosHeapFree(nullptr, m_nameValue);
}

void CCookie::InitializeMembers() {
    m_nameValue = nullptr;
    m_path = nullptr;
    m_domain = nullptr;
    m_expiry = 0;
    m_secure = 0;
    m_nameLength = 0;
    m_pathLength = 0;
    m_next = nullptr;
}

unsigned char CCookie::Init(const AppDataStruct *app, CStringsTree *table, char *value,
                            const char *host, const char *path, unsigned char withoutRequest) {
    if (value == nullptr) return kCookieBadInput;
    if (!withoutRequest && (host == nullptr || path == nullptr)) return kCookieBadInput;

    const char *nameValue = nullptr;
    const char *pathAttr = nullptr;
    const char *domainAttr = nullptr;
    const char *expiry = nullptr;
    unsigned char secure = 0;
    char *save = nullptr;
    GsvRec *gsv = gsv_of(app);
    for (char *tok = STR_strtok(gsv, value, ";", &save); tok != nullptr;
         tok = STR_strtok(gsv, nullptr, ";", &save)) {
        char *t = StripLeadWSpace(tok);
        if (starts_with_ci(app, t, "path=")) {
            pathAttr = StripLeadWSpace(t + 5);
        } else if (starts_with_ci(app, t, "domain=")) {
            domainAttr = StripLeadWSpace(t + 7);
        } else if (starts_with_ci(app, t, "expires=")) {
            expiry = StripLeadWSpace(t + 8);
        } else if (starts_with_ci(app, t, "secure")) {
            secure = 1;
        } else if (ignored_attribute(t)) {
            continue;
        } else if (nameValue == nullptr) {
            nameValue = t;
        } else if (*t != '\0') {
            /* A second unknown part: what looked like the name-value is
             * dropped, so such a value makes no cookie. */
            nameValue = nullptr;
        }
    }

    if (!withoutRequest) {
        /* A request to the site's root has an empty cookie path; it is "/". */
        if (pathAttr == nullptr) pathAttr = path[0] != '\0' ? path : "/";
        if (domainAttr == nullptr) {
            domainAttr = host;
        } else if (!domain_matches(domainAttr, host)) {
            TGW_WARNING(app, "Domain set in cookie does not match host");
            return kCookieBadInput;
        }
    }

    unsigned char rc = Init(app, table, nameValue, domainAttr, pathAttr, expiry, secure);
    if (rc != kCookieOk) TGW_ERROR(app, "Cannot initialize Cookie");
    return rc;
}

unsigned char CCookie::Init(const AppDataStruct *app, CStringsTree *table, const char *nameValue,
                            const char *domain, const char *path, const char *expiry,
                            unsigned char secure) {
    if (table == nullptr || nameValue == nullptr || domain == nullptr || path == nullptr)
        return kCookieBadInput;
    TosHeapFree(nullptr, m_nameValue);
    m_nameValue = TosHeapStrCpy(nullptr, nameValue);
    if (m_nameValue == nullptr) return kCookieNoMemory;

    m_domain = table->GetString(app, domain);
    if (m_domain == nullptr) m_domain = table->AddString(app, domain);
    m_path = table->GetString(app, path);
    if (m_path == nullptr) m_path = table->AddString(app, path);
    m_secure = secure ? 1 : 0;
    if (m_domain == nullptr || m_path == nullptr) return kCookieBadInput;

    const char *eq = strchr(m_nameValue, '=');
    if (eq == nullptr) {
        TGW_ERROR(app, "Missing '=' in cookie name value pair");
        return kCookieBadInput;
    }
    int32_t nameLength = static_cast<int32_t>(eq - m_nameValue) + 1;
    int32_t pathLength = TosStrLen(m_path);
    /* Lengths beyond 16 bits would wrap and make the path test match any path. */
    if (nameLength > kMaxFieldLength || pathLength > kMaxFieldLength) return kCookieBadInput;
    m_nameLength = static_cast<int16_t>(nameLength);
    m_pathLength = static_cast<int16_t>(pathLength);

    if (expiry == nullptr) return kCookieOk;
    if (!DateFromStrGmt(gsv_of(app), expiry, &m_expiry)) {
        TGW_ERROR(app, "Invalid date format");
        return kCookieBadInput;
    }
    return kCookieOk;
}

unsigned char CCookie::IsDup(const AppDataStruct *app, const CCookie *other) const {
    if (other == nullptr || m_path == nullptr || m_nameValue == nullptr || m_nameLength == 0 ||
        other->m_path == nullptr || other->m_nameValue == nullptr)
        return 0;
    if (TosStrCmp(m_path, other->m_path) != 0) return 0;
    if (!locStrneq(locale_of(app), m_nameValue, other->m_nameValue, m_nameLength)) return 0;
    if (tgw_trace_on(app)) {
        char shown[256];
        TGW_TRACE(app, "Overwriting old cookie value");
        shown_name(m_nameValue, shown, sizeof shown);
        TGW_TRACE(app, "%s", shown);
        TGW_TRACE(app, "with");
        shown_name(other->m_nameValue, shown, sizeof shown);
        TGW_TRACE(app, "%s", shown);
    }
    return 1;
}

unsigned char CCookie::MatchPath(const AppDataStruct *app, const char *requestPath) const {
    if (m_path == nullptr || requestPath == nullptr) return 0;
    if (requestPath[0] == '\0') requestPath = "/";
    return locStrneq(locale_of(app), m_path, requestPath, m_pathLength) ? 1 : 0;
}

unsigned char CCookie::IsValid(const AppDataStruct *app, uint32_t now,
                               unsigned char secureRequest) const {
    if (m_expiry != 0 && m_expiry <= now) {
        if (tgw_trace_on(app)) {
            char shown[200];
            char text[256];
            shown_name(m_nameValue, shown, sizeof shown);
            STR_sprintf(app->gsv, text, sizeof text, "The following cookie timed-out: %s", shown);
            TGW_TRACE(app, "%s", text);
        }
        return 0;
    }
    /* A cookie marked secure goes only over SSL; the others go everywhere. */
    return (m_secure == 0 || secureRequest != 0) ? 1 : 0;
}

unsigned char CCookie::SetNameValue(const char *text) {
    if (text == nullptr) return kCookieOk;
    char *copy = TosHeapStrCpy(nullptr, text);
    if (copy == nullptr) return kCookieNoMemory;
    TosHeapFree(nullptr, m_nameValue);
    m_nameValue = copy;
    return kCookieOk;
}

/* ---- CCookieList ---- */

CCookieList::CCookieList() : m_first(nullptr), m_last(nullptr), m_cursor(nullptr) {}

CCookieList::~CCookieList() {
    CCookie *c = m_first;
    while (c != nullptr) {
        CCookie *next = c->m_next;
        delete c;
        c = next;
    }
}

CCookie *CCookieList::AddCookie(const AppDataStruct *app, const CCookie *cookie) {
    if (cookie == nullptr) return nullptr;
    CCookie *copy = new (std::nothrow) CCookie(app, cookie);
    if (copy == nullptr) return nullptr;
    if (cookie->m_nameValue != nullptr && copy->m_nameValue == nullptr) {
        delete copy; /* the name-value could not be copied */
        return nullptr;
    }
    /* Before the first cookie whose path is not longer than the new one's. */
    CCookie *prev = nullptr;
    CCookie *at = m_first;
    while (at != nullptr && at->m_pathLength > copy->m_pathLength) {
        prev = at;
        at = at->m_next;
    }
    copy->m_next = at;
    if (prev == nullptr)
        m_first = copy;
    else
        prev->m_next = copy;
    if (at == nullptr) m_last = copy;
    return copy;
}

CCookie *CCookieList::GetNext() {
    if (m_cursor == nullptr) return nullptr;
    m_cursor = m_cursor->m_next;
    return m_cursor;
}
