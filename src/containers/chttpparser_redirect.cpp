/* CRedirectList: redirect loop detection over a private CStringsTree. */
#define TGW_LOG_MODULE "chttpparser"
#include "containers/chttpparser_redirect.h"

#include <new>

#include "base/redact.h"
#include "base/tgwlog.h"
#include "base/tgwreport.h"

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
        /* The URL may carry a password in its user part: show it masked. */
        char shown[256];
        char text[256];
        redact_url(url, shown, sizeof shown);
        STR_sprintf(app->gsv, text, sizeof text, "Circular link detected for: %s", shown);
        tgw_report(app, kTgwMsgTrace, text);
        TGW_LOG(2, "%s", text);
    }
    return 1;
}
