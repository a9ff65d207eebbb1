// SPDX-License-Identifier: Apache-2.0
/* CHTTPParser: the Cookie request header from a store's cookies and the
 * Set-Cookie headers of a reply into the store. Traces mask cookie values. */
#define TGW_LOG_MODULE "chttpparser"
#include "cookies/chttpparser_parser.h"

#include <string.h>

#include <new>

#include "base/redact.h"
#include "base/report.h"
#include "toscore/tos.h"

namespace {

constexpr char kSetCookie[] = "Set-Cookie:";
constexpr size_t kSetCookieLength = sizeof kSetCookie - 1;
constexpr char kCookiePrefix[] = "Cookie:";

/* The masked form of a text, in a buffer of its own size (cut to the small
 * buffer when a larger one cannot be had, which never shows more). */

}  // namespace

CHTTPParser::CHTTPParser() : m_strings(nullptr), m_work(nullptr), m_workSize(0) {}

CHTTPParser::~CHTTPParser() {
    TosHeapFree(nullptr, m_work);
}

unsigned char CHTTPParser::Init(const AppDataStruct *, CStringsTree *table) {
    if (table != nullptr) m_strings = table;
    return kCookieOk;
}

char *CHTTPParser::GetTempStr(int size) {
    if (m_work == nullptr) {
        if (size <= 0) return nullptr;
        m_work = static_cast<char *>(TosHeapAlloc(nullptr, size));
        m_workSize = m_work != nullptr ? size : 0;
        return m_work;
    }
    if (size > m_workSize) {
        void *grown = TosHeapRealloc(nullptr, m_work, size);
        if (grown == nullptr) {
            TosHeapFree(nullptr, m_work);
            m_work = nullptr;
            m_workSize = 0;
            return nullptr;
        }
        m_work = static_cast<char *>(grown);
        m_workSize = size;
    }
    return m_work;
}

unsigned char CHTTPParser::GetCookieReqHeader(const AppDataStruct *app, const char *host,
                                              const char *path, CCookieTree *store, char **header,
                                              unsigned char secureRequest) {
    if (header != nullptr) *header = nullptr;
    if (store == nullptr || host == nullptr || path == nullptr || header == nullptr)
        return kCookieBadInput;

    CCookie **cookies = nullptr;
    uint32_t count = 0;
    unsigned char rc = store->GetCookies(app, &cookies, &count, host, path, secureRequest);
    /* From here the store is held until ReleaseCookies, so the cookies' texts
     * cannot change while the header is built. */
    if (rc != kCookieOk) {
        TGW_ERROR(app, "Could not query cookie tree for cookies");
        store->ReleaseCookies(app, cookies);
        return rc;
    }

    int64_t size = 11;
    uint32_t written = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (cookies[i]->m_nameValue != nullptr) {
            size += TosStrLen(cookies[i]->m_nameValue) + 2;
            written++;
        }
    char *text = nullptr;
    if (written > 0 && size <= INT32_MAX) {
        text = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(size)));
        if (text == nullptr) rc = kCookieNoMemory;
    } else if (written > 0) {
        rc = kCookieNoMemory;
    }
    if (text != nullptr) {
        /* "Cookie: a=1; b=2" CR LF (RFC 6265 section 5.4: pairs separated by
         * "; "). The texts are copied byte for byte with their known lengths,
         * which is what concatenation gives in any locale, without rescanning
         * the header for its end at every piece. */
        char *end = text;
        memcpy(end, kCookiePrefix, sizeof kCookiePrefix - 1);
        end += sizeof kCookiePrefix - 1;
        uint32_t done = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const char *nv = cookies[i]->m_nameValue;
            if (nv == nullptr) continue;
            size_t len = strlen(nv);
            *end++ = ' ';
            memcpy(end, nv, len);
            end += len;
            if (++done < written) *end++ = ';';
        }
        memcpy(end, "\r\n", 3);
        if (tgw_trace_on(app)) {
            TGW_TRACE(app, "Sending Cookie header:");
            Redacted shown(text, redact_header_text);
            TGW_TRACE(app, "%s", shown.text());
        }
    }
    store->ReleaseCookies(app, cookies);
    *header = text;
    return rc;
}

unsigned char CHTTPParser::GetCookiesFromResp(const AppDataStruct *app, const char *headers,
                                              const char *host, const char *path,
                                              CCookieTree *store, unsigned char withoutRequest) {
    if (headers == nullptr || store == nullptr) return kCookieBadInput;
    if (!withoutRequest && (host == nullptr || path == nullptr)) return kCookieBadInput;

    const char *at = headers;
    for (;;) {
        const char *found = TosStrStrICase(at, kSetCookie);
        if (found == nullptr) return kCookieOk;
        size_t rest = strlen(found);
        if (rest + 1 > static_cast<size_t>(INT32_MAX)) return kCookieNoMemory;
        char *work = GetTempStr(static_cast<int>(rest + 1));
        if (work == nullptr) return kCookieNoMemory;

        const char *value = CHTTPUtil::StripLeadWSpace(found + kSetCookieLength);
        size_t len = strcspn(value, "\r\n");
        memcpy(work, value, len);
        work[len] = '\0';
        if (tgw_trace_on(app)) {
            TGW_TRACE(app, "Set-Cookie value:");
            Redacted shown(work, redact_set_cookie);
            TGW_TRACE(app, "%s", shown.text());
        }

        CCookie *cookie = new (std::nothrow) CCookie;
        if (cookie != nullptr) {
            if (cookie->Init(app, m_strings, work, host, path, withoutRequest) == kCookieOk)
                (void)store->AddCookie(app, cookie);
            delete cookie;
        }
        at = value;
    }
}
