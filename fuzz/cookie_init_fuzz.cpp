// SPDX-License-Identifier: Apache-2.0
// Fuzzes the Set-Cookie parser: the first byte picks the request host and
// whether there is a request; the rest is the Set-Cookie value. A cookie that
// Init accepts is checked against the rules (a name-value with '=', lengths
// that fit, a domain that domain-matches the host at a label boundary), then
// stored and asked for; the same bytes also go through the reply parser as a
// header text. Traces are on, so the masking runs on every input too.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cookies/chttpparser_parser.h"
#include "toscore/tos.h"

namespace {

const char *const kHosts[] = {"shop.example.com", "example.com",      "a.b.example.org",
                              "localhost",        "SHOP.Example.COM", ""};
const char *const kPaths[] = {"/a/b.html", "", "/", "/docs"};

int32_t sink(void *, int16_t, const char *text) {
    /* Touch the text so a dangling pointer would show. */
    return text != nullptr ? static_cast<int32_t>(strlen(text)) : 0;
}

void check(bool ok) {
    if (!ok) abort();
}

bool label_match(const char *domain, const char *host) {
    const char *d = domain[0] == '.' ? domain + 1 : domain;
    size_t dl = strlen(d), hl = strlen(host);
    if (dl == 0 || dl > hl || strcasecmp(host + hl - dl, d) != 0) return false;
    return dl == hl || host[hl - dl - 1] == '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    /* A table per input, so memory does not grow with the run. */
    CStringsTree table;
    check(table.Init(nullptr) == 0);
    CStringsTree *strings = &table;
    const unsigned pick = data[0];
    const char *host = kHosts[pick % 6];
    const char *path = kPaths[(pick >> 3) % 4];
    const unsigned char withoutRequest = (pick & 0x80) ? 1 : 0;
    std::string value(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string copy = value.c_str(); /* up to the first NUL, as a C text */

    AppDataStruct app{};
    app.errFunc = sink;
    app.traceFlags = 64;

    CCookieTree store;
    check(store.Init(nullptr) == 0);
    CCookie cookie;
    std::string work = copy;
    unsigned char rc = cookie.Init(&app, strings, &work[0], host, path, withoutRequest);
    check(rc == kCookieOk || rc == kCookieBadInput || rc == kCookieNoMemory);
    if (rc == kCookieOk) {
        check(cookie.m_nameValue != nullptr && cookie.m_path != nullptr &&
              cookie.m_domain != nullptr);
        const char *eq = strchr(cookie.m_nameValue, '=');
        check(eq != nullptr && cookie.m_nameLength == eq - cookie.m_nameValue + 1);
        check(cookie.m_pathLength == static_cast<int16_t>(strlen(cookie.m_path)));
        check(cookie.m_pathLength >= 0);
        if (!withoutRequest)
            check(cookie.m_domain == strings->GetString(nullptr, host) ||
                  label_match(cookie.m_domain, host));
        check(store.AddCookie(&app, &cookie) == kCookieOk);
        CCookie **found = nullptr;
        uint32_t count = 0;
        check(store.GetCookies(&app, &found, &count, cookie.m_domain, cookie.m_path, 1) ==
              kCookieOk);
        for (uint32_t i = 0; i < count; ++i)
            check(found[i]->m_nameValue != nullptr);
        store.ReleaseCookies(&app, found);
    }

    /* The same bytes as a reply head, and the request header afterwards. */
    CHTTPParser parser;
    check(parser.Init(&app, strings) == 0);
    std::string headers = "Set-Cookie: " + copy;
    check(parser.GetCookiesFromResp(&app, headers.c_str(), host, path, &store, 0) == 0 || !*host);
    char *header = nullptr;
    rc = parser.GetCookieReqHeader(&app, host, path, &store, &header, pick & 1);
    check(rc == kCookieOk || rc == kCookieNoMemory);
    if (header != nullptr) {
        size_t n = strlen(header);
        check(n >= 9 && strncmp(header, "Cookie:", 7) == 0 && header[n - 2] == '\r' &&
              header[n - 1] == '\n');
    }
    TosHeapFree(nullptr, header);
    return 0;
}
