// SPDX-License-Identifier: Apache-2.0
/* chttpparser: the per-user access cache. It remembers, two bits per key,
 * whether the web server granted or refused a user access, where a key is a
 * web server (its origin) or a directory URL. The keys live once for the
 * whole process in the global ACL table, whose sequence numbers address the
 * bits; each user's cache holds only the bits, and forgets all of them when
 * its time-out has passed. A cache also remembers the sequence numbers of
 * the keys it has met, so that a lookup of a known key does not go to the
 * table, whose lock every thread of the process shares. */
#ifndef TGW_SRC_SECURITY_CHTTPPARSER_CACHE_H
#define TGW_SRC_SECURITY_CHTTPPARSER_CACHE_H

#include <stdint.h>

#include "base/appdata.h"
#include "tgwhttp/config.h"
#include "xam.h"

class CACLTree;
class TgwDocKey;
struct aclEntry;

/* Answers of HasAccess. */
constexpr int16_t kCacheDenied = 0;
constexpr int16_t kCacheGranted = 1;
constexpr int16_t kCacheUnknown = 3;

/* Keys per block of the bit array, and the longest time-out in seconds. */
constexpr uint32_t kCacheBlockKeys = 1024;
constexpr uint32_t kCacheMaxTimeout = TGW_CACHE_TIMEOUT_MAX;

class CMemoryCache {
  public:
    /* The clock-tick count that the cache measures its time-out with. */
    typedef uint32_t (*Clock)(void);

    /* An empty cache: no table, capacity 0, blocks 1, no bits. */
    CMemoryCache();
    /* Destroys the lock and frees the bits and the known keys; fine whether
     * or not Init ran. */
    ~CMemoryCache();
    CMemoryCache(const CMemoryCache &) = delete;
    CMemoryCache &operator=(const CMemoryCache &) = delete;

    /* Keeps table (not owned; it must outlive the cache; a new table
     * forgets the known keys), the time-out in
     * seconds (cut to kCacheMaxTimeout) and the cache-queries flag (non-zero:
     * URLs with a "?" are cached too), starts the clock and makes room for
     * 1024 keys, all unknown. 0; kXamBadArgument for a null table;
     * kXamNoMemory when the lock or the bits cannot be had. app is unused. */
    [[nodiscard]] int16_t Init(const AppDataStruct *app, CACLTree *table, uint32_t timeout,
                               uint8_t cacheQueries);

    /* The recorded answer for url's key under mode (TGW_SECMODE_WEBSERVER or
     * TGW_SECMODE_DIRECTORY): kCacheGranted, kCacheDenied or kCacheUnknown
     * (also for a null URL, a query URL while queries are not cached, a mode
     * without key or a URL without parts, the last two with the warning
     * "Cannot parse URL to its components"). */
    int16_t HasAccess(const AppDataStruct *app, int32_t mode, const char *url);

    /* Records access (non-zero: granted) for url's key under mode, growing
     * the bits in 1024-key blocks as the key's number needs. 0 (also when a
     * query URL is not cached); kXamBadArgument for a null URL, a URL or
     * mode without key (with the warning) or a failing table; kXamNoMemory
     * when the bits cannot grow (the cache stays as it was). Traced as
     * "Adding cache entry: KEY with access 1|0", the key's password masked. */
    int16_t AddEntry(const AppDataStruct *app, int32_t mode, const char *url, uint8_t access);

    /* The same two on a key made once (a resolved document's cache key):
     * Lookup answers as HasAccess, Record records as AddEntry, without
     * splitting a URL again. A key that marks a query goes unrecorded
     * while queries are not cached (Lookup kCacheUnknown, Record 0); a
     * missing key is the warned case above. */
    int16_t Lookup(const AppDataStruct *app, const TgwDocKey &key);
    int16_t Record(const AppDataStruct *app, const TgwDocKey &key, uint8_t access);

    /* Forgets every answer once the time-out has passed since the start or
     * the last clearing, or at every call with a time-out of 0, and traces
     * "Memory cache timeout". Always 0. */
    int16_t CheckTimeout(const AppDataStruct *app);

    /* url's key under mode into *key: for WEBSERVER the origin
     * "scheme://host:port" (host in lower case), for DIRECTORY the directory
     * URL; null for other modes or a URL without parts. The key is a heap
     * text (TosHeapAlloc) that the caller frees with TosHeapFree. 0, or
     * kXamBadArgument for a null key pointer. */
    int16_t ParseURL(const AppDataStruct *app, int32_t mode, const char *url, char **key);

    /* Bit k of bits: bit k % 8, from the least significant, of byte k / 8. */
    static uint8_t get_bit(const uint8_t *bits, uint32_t k) { return (bits[k / 8] >> (k % 8)) & 1; }
    static void set_bit(uint8_t *bits, uint32_t k) { bits[k / 8] |= uint8_t(1u << (k % 8)); }
    static void clear_bit(uint8_t *bits, uint32_t k) { bits[k / 8] &= uint8_t(~(1u << (k % 8))); }

    /* For tests: replaces the tick clock (null: times()); call before Init. */
    void SetClock(Clock clock) { m_clock = clock != nullptr ? clock : &CMemoryCache::Ticks; }
    /* The tick count of times(), as an unsigned 32-bit counter that wraps. */
    static uint32_t Ticks(void);

    CACLTree *m_table;         /* not owned: the global ACL table */
    uint32_t m_capacity;       /* keys the bits cover: 0, then a multiple of 1024 */
    uint8_t m_cacheQueries;    /* non-zero: URLs with "?" are cached too */
    uint8_t *m_bits;           /* owned: two bits per key */
    uint32_t m_blocks;         /* 1024-key blocks the bits hold */
    uint32_t m_start;          /* tick count at the start or last clearing (atomic) */
    uint32_t m_timeout;        /* seconds, at most kCacheMaxTimeout (atomic) */
    uint32_t m_ticksPerSecond; /* sysconf(_SC_CLK_TCK), or 100 when that is not positive */
    XamMutexRec m_lock;        /* guards the bits, the capacity, the start and the known keys */
    uint8_t m_lockReady;       /* m_lock was initialised */
    Clock m_clock;             /* the tick clock */

    /* A key this cache has met in the table: its text (the table's copy)
     * and sequence number. */
    struct KnownKey {
        const unsigned char *text; /* null: a free slot */
        uint32_t hash;
        uint32_t sequence;
    };
    KnownKey *m_known;     /* owned: open addressing, m_knownSlots slots (a power of 2) */
    uint32_t m_knownSlots; /* 0 before the first key */
    uint32_t m_knownCount; /* slots in use; at most half of them */

  private:
    const KnownKey *findKnown(const char *text, uint32_t hash) const;
    int16_t answerOf(uint32_t n) const;
    void addKnown(const aclEntry *entry, uint32_t hash);
};

#endif
