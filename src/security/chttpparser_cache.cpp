// SPDX-License-Identifier: Apache-2.0
/* chttpparser: the per-user access cache (see chttpparser_cache.h). The key
 * of a URL is made and looked up in the global table without the cache's
 * lock, since neither touches the cache; the lock covers only the bits, the
 * capacity, the start time and the known keys, and is never held across a
 * table call. */
#define TGW_LOG_MODULE "chttpparser"
#include "security/chttpparser_cache.h"

#include <stdio.h>
#include <string.h>
#include <sys/times.h>
#include <unistd.h>

#include "base/report.h"
#include "containers/chttpparser_tables.h"
#include "http/http.h"
#include "config/ugw_doc.h"
#include "tgwhttp/config.h"
#include "toscore/tos.h"

namespace {

constexpr uint32_t kBlockBytes = kCacheBlockKeys / 4; /* two bits per key */
const char kCannotParse[] = "Cannot parse URL to its components";

uint32_t loadRelaxed(const uint32_t *word) {
    return __atomic_load_n(word, __ATOMIC_RELAXED);
}
void storeRelaxed(uint32_t *word, uint32_t value) {
    __atomic_store_n(word, value, __ATOMIC_RELAXED);
}

/* A heap copy of text, or null. */
char *heapCopy(const char *text) {
    return text != nullptr ? TosHeapStrCpy(nullptr, text) : nullptr;
}

/* Known keys: the largest table, and the first. */
constexpr uint32_t kKnownMaxSlots = 32768;
constexpr uint32_t kKnownFirstSlots = 64;

/* Whether url is a query that the cache is told to leave alone. */
bool skippedQuery(uint8_t cacheQueries, const char *url) {
    return cacheQueries == 0 && strchr(url, '?') != nullptr;
}

/* url's key under mode; a query the cache leaves alone is not split. No
 * memory for a long key leaves it without key, as a URL without parts. */
void keyOf(uint8_t cacheQueries, int32_t mode, const char *url, TgwDocKey &key) {
    if (skippedQuery(cacheQueries, url))
        (void)key.Make(mode, url, nullptr);
    else
        (void)key.Make(mode, url);
}

}  // namespace

uint32_t CMemoryCache::Ticks(void) {
    struct tms unused;
    return static_cast<uint32_t>(times(&unused));
}

CMemoryCache::CMemoryCache()
    : m_table(nullptr),
      m_capacity(0),
      m_cacheQueries(0),
      m_bits(nullptr),
      m_blocks(1),
      m_start(0),
      m_timeout(0),
      m_ticksPerSecond(100),
      m_lock(),
      m_lockReady(0),
      m_clock(&CMemoryCache::Ticks),
      m_known(nullptr),
      m_knownSlots(0),
      m_knownCount(0) {
    /* -1 (no answer) as unsigned would mean a time-out that never comes. */
    const long rate = sysconf(_SC_CLK_TCK);
    if (rate > 0) m_ticksPerSecond = static_cast<uint32_t>(rate);
}

CMemoryCache::~CMemoryCache() {
    if (m_lockReady) MutexDestroy(0, &m_lock);
    m_lockReady = 0;
    memset(&m_lock, 0, sizeof m_lock);
    TosHeapFree(nullptr, m_bits);
    m_bits = nullptr;
    TosHeapFree(nullptr, m_known);
    m_known = nullptr;
}

int16_t CMemoryCache::Init(const AppDataStruct *, CACLTree *table, uint32_t timeout,
                           uint8_t cacheQueries) {
    storeRelaxed(&m_timeout, timeout > kCacheMaxTimeout ? kCacheMaxTimeout : timeout);
    storeRelaxed(&m_start, m_clock());
    if (!m_lockReady) {
        if (MutexInit(0, &m_lock, 0) != 0) return kXamNoMemory;
        m_lockReady = 1;
    }
    if (table != m_table) {
        TosHeapFree(nullptr, m_known);
        m_known = nullptr;
        m_knownSlots = m_knownCount = 0;
    }
    m_table = table;
    m_cacheQueries = cacheQueries;
    if (table == nullptr) return kXamBadArgument;
    uint8_t *bits = static_cast<uint8_t *>(TosHeapAlloc(nullptr, kBlockBytes));
    if (bits == nullptr) return kXamNoMemory;
    memset(bits, 0xFF, kBlockBytes);
    TosHeapFree(nullptr, m_bits);
    m_bits = bits;
    m_blocks = 1;
    m_capacity = kCacheBlockKeys;
    return 0;
}

int16_t CMemoryCache::ParseURL(const AppDataStruct *, int32_t mode, const char *url, char **key) {
    if (key == nullptr) return kXamBadArgument;
    *key = nullptr;
    TgwDocKey made;
    if (made.Make(mode, url)) *key = heapCopy(made.text());
    return 0;
}

int16_t CMemoryCache::HasAccess(const AppDataStruct *app, int32_t mode, const char *url) {
    if (url == nullptr) return kCacheUnknown;
    TgwDocKey key;
    keyOf(m_cacheQueries, mode, url, key);
    return Lookup(app, key);
}

int16_t CMemoryCache::Lookup(const AppDataStruct *app, const TgwDocKey &key) {
    if (key.query() && m_cacheQueries == 0) return kCacheUnknown;
    if (key.text() == nullptr) {
        TGW_WARNING(app, "%s", kCannotParse);
        return kCacheUnknown;
    }
    if (m_table == nullptr || !m_lockReady) return kCacheUnknown;
    const uint32_t hash = key.Hash();
    if (MutexLock(0, &m_lock) != 0) return kCacheUnknown;
    const KnownKey *known = findKnown(key.text(), hash);
    const int16_t answer = known != nullptr ? answerOf(known->sequence) : kCacheUnknown;
    MutexUnlock(0, &m_lock);
    if (known != nullptr) return answer;
    /* First met: the table knows it, or nobody has an answer for it. */
    const aclEntry *entry = m_table->GetEntry(app, key.text());
    if (entry == nullptr || MutexLock(0, &m_lock) != 0) return kCacheUnknown;
    addKnown(entry, hash);
    const int16_t found = answerOf(entry->sequence);
    MutexUnlock(0, &m_lock);
    return found;
}

/* Under the lock: the answer for sequence number n. */
int16_t CMemoryCache::answerOf(uint32_t n) const {
    if (m_bits == nullptr || n >= m_capacity || get_bit(m_bits, 2 * n)) return kCacheUnknown;
    return get_bit(m_bits, 2 * n + 1) ? kCacheGranted : kCacheDenied;
}

const CMemoryCache::KnownKey *CMemoryCache::findKnown(const char *text, uint32_t hash) const {
    if (m_known == nullptr) return nullptr;
    const uint32_t mask = m_knownSlots - 1;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        const KnownKey &k = m_known[i];
        if (k.text == nullptr) return nullptr;
        if (k.hash == hash && strcmp(reinterpret_cast<const char *>(k.text), text) == 0) return &k;
    }
}

/* Under the lock. Without room (or past the largest table) the key stays
 * unknown here, and its lookups go to the table. */
void CMemoryCache::addKnown(const aclEntry *entry, uint32_t hash) {
    if (entry->url == nullptr ||
        findKnown(reinterpret_cast<const char *>(entry->url), hash) != nullptr)
        return;
    if (2 * (m_knownCount + 1) > m_knownSlots) {
        const uint32_t slots = m_knownSlots == 0 ? kKnownFirstSlots : 2 * m_knownSlots;
        if (slots > kKnownMaxSlots) return;
        KnownKey *grown = static_cast<KnownKey *>(
            TosHeapAlloc(nullptr, static_cast<int32_t>(slots * sizeof(KnownKey))));
        if (grown == nullptr) return;
        for (uint32_t i = 0; i < m_knownSlots; i++) {
            const KnownKey &k = m_known[i];
            if (k.text == nullptr) continue;
            uint32_t j = k.hash & (slots - 1);
            while (grown[j].text != nullptr)
                j = (j + 1) & (slots - 1);
            grown[j] = k;
        }
        TosHeapFree(nullptr, m_known);
        m_known = grown;
        m_knownSlots = slots;
    }
    uint32_t j = hash & (m_knownSlots - 1);
    while (m_known[j].text != nullptr)
        j = (j + 1) & (m_knownSlots - 1);
    m_known[j] = KnownKey{entry->url, hash, entry->sequence};
    m_knownCount++;
}

int16_t CMemoryCache::AddEntry(const AppDataStruct *app, int32_t mode, const char *url,
                               uint8_t access) {
    if (url == nullptr) return kXamBadArgument;
    TgwDocKey key;
    keyOf(m_cacheQueries, mode, url, key);
    return Record(app, key, access);
}

int16_t CMemoryCache::Record(const AppDataStruct *app, const TgwDocKey &key, uint8_t access) {
    if (key.query() && m_cacheQueries == 0) return 0;
    if (key.text() == nullptr) {
        TGW_WARNING(app, "%s", kCannotParse);
        return kXamBadArgument;
    }
    int16_t status = 0;
    const aclEntry *entry = m_table != nullptr ? m_table->AddEntry(app, key.text()) : nullptr;
    if (entry == nullptr || m_bits == nullptr || !m_lockReady || MutexLock(0, &m_lock) != 0)
        return kXamBadArgument;
    addKnown(entry, key.Hash());
    const uint32_t n = entry->sequence;
    if (n >= m_capacity) {
        uint32_t blocks = m_blocks;
        while (n >= blocks * kCacheBlockKeys)
            blocks++;
        uint8_t *bits = static_cast<uint8_t *>(
            TosHeapRealloc(nullptr, m_bits, static_cast<int32_t>(blocks * kBlockBytes)));
        if (bits == nullptr) {
            status = kXamNoMemory;
        } else {
            /* The keys of the new blocks are unknown. */
            memset(bits + m_capacity / 4, 0xFF, (blocks * kCacheBlockKeys - m_capacity) / 4);
            m_bits = bits;
            m_blocks = blocks;
            m_capacity = blocks * kCacheBlockKeys;
        }
    }
    if (status == 0) {
        clear_bit(m_bits, 2 * n);
        if (access)
            set_bit(m_bits, 2 * n + 1);
        else
            clear_bit(m_bits, 2 * n + 1);
    }
    MutexUnlock(0, &m_lock);
    /* A directory key keeps the URL's user information: mask its password. */
    if (status == 0)
        TGW_TRACE_CUT(app, 256, "Adding cache entry: %s with access %d",
                      Redacted(key.text(), redact_url).text(), access ? 1 : 0);
    return status;
}

int16_t CMemoryCache::CheckTimeout(const AppDataStruct *app) {
    /* Unsigned tick arithmetic: a wrap of the counter is harmless. */
    const uint32_t timeout = loadRelaxed(&m_timeout);
    const uint32_t elapsed = (m_clock() - loadRelaxed(&m_start)) / m_ticksPerSecond;
    if (elapsed <= timeout && timeout != 0) return 0;
    if (!m_lockReady || MutexLock(0, &m_lock) != 0) return 0;
    if (m_bits != nullptr) memset(m_bits, 0xFF, (m_capacity * 2 + 7) / 8);
    storeRelaxed(&m_start, m_clock());
    MutexUnlock(0, &m_lock);
    TGW_TRACE(app, "Memory cache timeout");
    return 0;
}
