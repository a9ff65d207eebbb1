// SPDX-License-Identifier: Apache-2.0
/* CRedirectList: redirect loop detection over a private CStringsTree. */
#define TGW_LOG_MODULE "chttpparser"
#include "containers/chttpparser_redirect.h"

#include <new>

#include "base/redact.h"
#include "base/tgwlog.h"
#include "base/report.h"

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
        TGW_ERROR(app, "Could not initialize URL tree for redirect");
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
    /* The URL may carry a password in its user part: show it masked. The
     * message has a buffer of 256 bytes. */
    TGW_TRACE_CUT(app, 256, "Circular link detected for: %s", Redacted(url, redact_url).text());
    return 1;
}
