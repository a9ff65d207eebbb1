/* CRedirectList: redirect loop detection over a private CStringsTree. */
#define TGW_LOG_MODULE "chttpparser"
#include "chttpparser_redirect.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "tgwlog.h"
#include "tgwreport.h"

namespace {

/* The trace text names the URL, which may carry credentials in its user
 * part (scheme://user:password@host/...): the password is replaced by a mark
 * so that it never reaches the host's messages or the log. */
void redact_url(const char *url, char *out, size_t size) {
    const char *scheme = strstr(url, "://");
    const char *user = scheme != nullptr ? scheme + 3 : nullptr;
    const char *at = nullptr;
    const char *colon = nullptr;
    if (user != nullptr) {
        size_t authority = strcspn(user, "/?#");
        for (const char *p = user; p < user + authority; ++p)
            if (*p == '@') at = p; /* the last '@' ends the user part */
        if (at != nullptr) colon = static_cast<const char *>(memchr(user, ':', at - user));
    }
    if (colon == nullptr) {
        snprintf(out, size, "%s", url);
        return;
    }
    snprintf(out, size, "%.*s:***%s", static_cast<int>(colon - url), url, at);
}

}  // namespace

CRedirectList::CRedirectList() : m_urls(nullptr) {}

CRedirectList::~CRedirectList() {
    delete m_urls;
}

unsigned char CRedirectList::Init(const AppDataStruct *app) {
    delete m_urls; /* a second Init starts a fresh list */
    m_urls = new (std::nothrow) CStringsTree;
    if (m_urls == nullptr) return kTableNoMemory;
    unsigned char rc = m_urls->Init(app);
    if (rc != 0) {
        tgw_report(app, kTgwMsgError, "Could not initialize URL tree for redirect");
        TGW_LOG(1, "Could not initialize URL tree for redirect");
    }
    return rc;
}

unsigned char CRedirectList::IsCircular(const AppDataStruct *app, const char *url) {
    if (m_urls == nullptr || url == nullptr) return 0;
    if (m_urls->GetString(app, url) == nullptr) {
        /* A memory failure here only means the URL is not remembered. */
        (void)m_urls->AddString(app, url);
        return 0;
    }
    if (tgw_trace_on(app)) {
        char shown[256];
        char text[256];
        redact_url(url, shown, sizeof shown);
        STR_sprintf(app->gsv, text, sizeof text, "Circular link detected for: %s", shown);
        tgw_report(app, kTgwMsgTrace, text);
        TGW_LOG(2, "%s", text);
    }
    return 1;
}
