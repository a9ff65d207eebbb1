// SPDX-License-Identifier: Apache-2.0
/* CCookieTree: the cookie store of one user, its query for a request, the
 * ordering function of its results and the cookie dump of CHTTPUtil.
 * Buckets, entries, lists and the register come from the process heap; tree
 * nodes and result arrays from the tree's own block heap, which only the
 * holder of the store's mutex touches. */
#define TGW_LOG_MODULE "chttpparser"
#include "cookies/chttpparser_store.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "base/redact.h"
#include "base/report.h"
#include "toscore/tos.h"

namespace {

/* The store's bucket memory: the process heap, and every new bucket goes in
 * the register, which the destructor walks (the tree has no traversal). */
class RegisterStorage {
  public:
    explicit RegisterStorage(CCookieTree &store) : m_store(store) {}

    void *Alloc(size_t bytes) { return TosHeapAlloc(nullptr, static_cast<int32_t>(bytes)); }
    void Free(void *p) { TosHeapFree(nullptr, p); }
    CookieDomainEntry **Grow(CookieDomainEntry **slots, uint32_t count) {
        return static_cast<CookieDomainEntry **>(TosHeapRealloc(
            nullptr, slots, static_cast<int32_t>(sizeof(CookieDomainEntry *) * (count + 1))));
    }
    /* The register grows before the bucket exists, so a failure leaves
     * nothing half made. */
    bool Reserve() {
        CCookieTree &s = m_store;
        if (s.m_bucketCount + 1 < s.m_bucketBlocks * kCookieRegisterBlock) return true;
        int32_t bytes = static_cast<int32_t>(sizeof(CookieDomainBucket *) * kCookieRegisterBlock *
                                             (s.m_bucketBlocks + 1));
        void *grown = TosHeapRealloc(nullptr, s.m_register, bytes);
        if (grown == nullptr) return false;
        s.m_register = static_cast<CookieDomainBucket **>(grown);
        s.m_bucketBlocks++;
        return true;
    }
    void Adopt(CookieDomainBucket *bucket) { m_store.m_register[m_store.m_bucketCount++] = bucket; }

  private:
    CCookieTree &m_store;
};

/* A domain entry for domain with a new empty list; null when memory runs out. */
CookieDomainEntry *new_domain_entry(const char *domain) {
    auto *entry =
        static_cast<CookieDomainEntry *>(TosHeapAlloc(nullptr, sizeof(CookieDomainEntry)));
    if (entry == nullptr) return nullptr;
    entry->list = new (std::nothrow) CCookieList;
    if (entry->list == nullptr) {
        TosHeapFree(nullptr, entry);
        return nullptr;
    }
    entry->domain = domain;
    return entry;
}

/* Appends c to the result array, which grows from the block heap in steps of
 * kCookieResultStep pointers. False when it cannot grow. */
bool append_result(CHeapEx *heap, CCookie ***array, uint32_t *count, CCookie *c) {
    if (*count % kCookieResultStep == 0) {
        long bytes = static_cast<long>(sizeof(CCookie *)) * (*count + kCookieResultStep);
        CCookie **grown = reinterpret_cast<CCookie **>(heap->HeapAllocMemory(bytes));
        if (grown == nullptr) return false;
        if (*count > 0) memcpy(grown, *array, sizeof(CCookie *) * *count);
        heap->HeapFreeMemory(reinterpret_cast<char *>(*array));
        *array = grown;
    }
    (*array)[(*count)++] = c;
    return true;
}

}  // namespace

extern "C" int thttp_qCompare(const void *a, const void *b) {
    const CCookie *x = a != nullptr ? *static_cast<CCookie *const *>(a) : nullptr;
    const CCookie *y = b != nullptr ? *static_cast<CCookie *const *>(b) : nullptr;
    if (x == nullptr || y == nullptr) return 0;
    if (x->m_pathLength > y->m_pathLength) return -1;
    if (x->m_pathLength < y->m_pathLength) return 1;
    return 0;
}

void CHTTPUtil::PrintCookieInfo(const AppDataStruct *app, const CCookie *cookie) {
    if (cookie == nullptr) return;
    GsvRec *gsv = app != nullptr ? app->gsv : nullptr;
    char text[256];
    char shown[200];
    TGW_TRACE(app, "Cookie Info");
    STR_sprintf(gsv, text, sizeof text, "Path is %s", cookie->m_path ? cookie->m_path : "");
    TGW_TRACE(app, "%s", text);
    STR_sprintf(gsv, text, sizeof text, "Domain is %s", cookie->m_domain ? cookie->m_domain : "");
    TGW_TRACE(app, "%s", text);
    /* The name only: the value is the server's secret (a session key). */
    redact_cookie_pairs(cookie->m_nameValue, shown, sizeof shown);
    STR_sprintf(gsv, text, sizeof text, "Name/val is %s", shown);
    TGW_TRACE(app, "%s", text);
    if (cookie->m_secure) TGW_TRACE(app, "Cookie is secure");
}

/* ---- CCookieTree ---- */

CCookieTree::CCookieTree()
    : m_bucketBlocks(1), m_bucketCount(0), m_register(nullptr), m_queryHolder() {
    memset(&m_mutex, 0, sizeof m_mutex);
}

CCookieTree::~CCookieTree() {
    for (uint32_t b = 0; m_register != nullptr && b < m_bucketCount; ++b) {
        CookieDomainBucket *bucket = m_register[b];
        for (uint32_t i = 0; i < bucket->count; ++i) {
            if (bucket->entries[i] == nullptr) continue;
            delete bucket->entries[i]->list;
            TosHeapFree(nullptr, bucket->entries[i]);
        }
        TosHeapFree(nullptr, bucket->entries);
        TosHeapFree(nullptr, bucket);
    }
    TosHeapFree(nullptr, m_register);
    static const XamMutexRec zero{};
    if (memcmp(&m_mutex, &zero, sizeof zero) != 0) MutexDestroy(0, &m_mutex);
    memset(&m_mutex, 0, sizeof m_mutex);
    /* The tree's nodes and any result array go with its block heap. */
}

unsigned char CCookieTree::Init(const AppDataStruct *) {
    memset(&m_mutex, 0, sizeof m_mutex);
    if (MutexInit(0, &m_mutex, 0) != 0) {
        memset(&m_mutex, 0, sizeof m_mutex);
        return kCookieNoMemory;
    }
    m_register = static_cast<CookieDomainBucket **>(
        TosHeapAlloc(nullptr, static_cast<int32_t>(sizeof(CookieDomainBucket *) *
                                                   kCookieRegisterBlock * m_bucketBlocks)));
    return m_register != nullptr ? kCookieOk : kCookieNoMemory;
}

unsigned char CCookieTree::AddCookie(const AppDataStruct *app, const CCookie *cookie) {
    if (MutexLock(0, &m_mutex) != 0) return kCookieBadInput;
    unsigned char rc = add_locked(app, cookie);
    MutexUnlock(0, &m_mutex);
    return rc;
}

unsigned char CCookieTree::add_locked(const AppDataStruct *app, const CCookie *cookie) {
    if (cookie == nullptr || cookie->m_domain == nullptr) return kCookieOk;
    if (m_register == nullptr) return kCookieNoMemory;

    RegisterStorage storage(*this);
    const CookieDomainBuckets::Added added = CookieDomainBuckets::Add(
        *this, storage, cookie->m_domain, [&] { return new_domain_entry(cookie->m_domain); });
    /* Another domain text with the same CRC: reported also when its slot
     * could not be had. */
    if (added.collided) TGW_COLLISION(app, "Hash collision");
    CookieDomainEntry *entry = added.item;
    if (entry == nullptr) return kCookieNoMemory;

    /* A repeated cookie (a new entry's list is empty) takes the new value,
     * expiry and mark; its path, domain and place in the list stay. */
    CCookieList *list = entry->list;
    list->m_cursor = list->m_first;
    for (CCookie *c = list->m_cursor; c != nullptr; c = list->GetNext()) {
        if (!c->IsDup(app, cookie)) continue;
        unsigned char rc = c->SetNameValue(cookie->m_nameValue);
        c->m_expiry = cookie->m_expiry;
        c->m_secure = cookie->m_secure;
        list->m_cursor = nullptr;
        if (tgw_trace_on(app)) PrintCookieInfo(app, c);
        return rc;
    }
    list->m_cursor = nullptr;

    if (entry->list->AddCookie(app, cookie) == nullptr) {
        TGW_WARNING(app, "Cannot add cookie to the cookielist");
        return kCookieNoMemory;
    }
    if (tgw_trace_on(app)) PrintCookieInfo(app, cookie);
    return kCookieOk;
}

unsigned char CCookieTree::GetCookies(const AppDataStruct *app, CCookie ***cookies, uint32_t *count,
                                      const char *host, const char *path,
                                      unsigned char secureRequest) {
    if (cookies != nullptr) *cookies = nullptr;
    if (count != nullptr) *count = 0;
    if (cookies == nullptr || count == nullptr) return kCookieBadInput;
    /* The clock is read before the lock (its conversion takes the C
     * library's own time-zone lock), which keeps the store's critical
     * section to the search itself. */
    uint32_t now = DateNow();
    if (MutexLock(0, &m_mutex) != 0) return kCookieBadInput;
    m_queryHolder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (now == 0) TGW_WARNING(app, "Cannot get the current date");
    unsigned char rc = DoGetCookies(app, cookies, count, host, path, now, secureRequest);
    if (rc != kCookieOk) TGW_WARNING(app, "Problem getting cookies for user");
    /* The mutex stays held until ReleaseCookies: the caller reads the stored
     * cookies' texts, which a concurrent AddCookie of the same cookie would
     * free, and the array belongs to the block heap that only the holder may
     * touch. */
    return rc;
}

void CCookieTree::ReleaseCookies(const AppDataStruct *, CCookie **cookies) {
    /* Only the thread whose GetCookies took the mutex releases it; after a
     * GetCookies that did not get it, nothing was handed out. */
    if (m_queryHolder.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    HeapFreeMemory(reinterpret_cast<char *>(cookies));
    m_queryHolder.store(std::thread::id(), std::memory_order_relaxed);
    MutexUnlock(0, &m_mutex);
}

unsigned char CCookieTree::DoGetCookies(const AppDataStruct *app, CCookie ***cookies,
                                        uint32_t *count, const char *host, const char *path,
                                        uint32_t now, unsigned char secureRequest) {
    *cookies = nullptr;
    *count = 0;
    if (host == nullptr || path == nullptr) return kCookieBadInput;

    XamLocale *loc = app != nullptr && app->gsv != nullptr ? XamGsvLocale(app->gsv) : nullptr;
    const char *lastDot = locStrrchr(loc, host, '.');
    uint32_t levelsWithBucket = 0;
    bool sort = false;
    /* Candidates: the host, then each suffix from one of its dots, dot
     * included, except the one from the last dot (".com" is never asked). A
     * dot at the host's very start would repeat the host; it is skipped. */
    for (const char *candidate = host; candidate != nullptr;) {
        const CookieDomainBucket *bucket =
            CookieDomainBuckets::FindBucket(*this, CookieDomainBuckets::Crc(candidate));
        if (bucket != nullptr) {
            levelsWithBucket++;
            CookieDomainEntry *entry = CookieDomainBuckets::FindInBucket(bucket, candidate);
            CCookieList *list = entry != nullptr ? entry->list : nullptr;
            for (CCookie *c = list != nullptr ? list->m_first : nullptr; c != nullptr;
                 c = c->m_next) {
                if (!c->IsValid(app, now, secureRequest)) continue;
                if (!c->MatchPath(app, path)) continue;
                if (!append_result(this, cookies, count, c)) {
                    if (*count == 0) *cookies = nullptr;
                    return kCookieNoMemory;
                }
                if (levelsWithBucket > 1) sort = true;
            }
        }
        const char *next = strchr(candidate + (candidate == host ? 0 : 1), '.');
        if (next == host) next = strchr(host + 1, '.');
        candidate = (next != nullptr && next != lastDot) ? next : nullptr;
    }
    /* Across domain levels, longer paths still come first. */
    if (sort && *count > 1) qsort(*cookies, *count, sizeof(CCookie *), thttp_qCompare);
    return kCookieOk;
}
