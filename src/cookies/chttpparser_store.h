// SPDX-License-Identifier: Apache-2.0
/* CCookieTree: a user's cookie jar. Cookies are grouped by the exact domain
 * text they were stored under, in buckets of a red-black tree keyed by the
 * CRC-32 of that text (a bucket holds every domain of one CRC); a repeated
 * cookie replaces the stored value in place; a query returns the stored
 * cookies for a host and path, longest path first. One host mutex guards the
 * whole store, so several requests of one user may share it. Cookies are never
 * removed: expired ones are skipped by queries. */
#ifndef TGW_SRC_CHTTPPARSER_STORE_H
#define TGW_SRC_CHTTPPARSER_STORE_H

#include <stdint.h>

#include <atomic>
#include <thread>

#include "base/appdata.h"
#include "cookies/chttpparser_cookie.h"
#include "cookies/chttpparser_dates.h"
#include "containers/crc_buckets.h"
#include "containers/redblack.h"
#include "xam.h"

/* The cookies of one domain text. */
struct CookieDomainEntry {
    CCookieList *list;  /* owned: the domain's cookies */
    const char *domain; /* interned domain text of the first cookie stored here */
};

/* One bucket per distinct CRC: the node data of the tree. */
struct CookieDomainBucket {
    uint32_t crc;                /* CRC-32 of the domain texts: the tree key */
    CookieDomainEntry **entries; /* exactly count slots (one while count is 0) */
    uint32_t count;              /* entries in use */
};

inline const char *CookieDomainKey(const CookieDomainEntry *entry) {
    return entry->domain;
}

using CookieDomainBuckets = CrcBuckets<&CookieDomainBucket::entries, &CookieDomainKey>;

/* Entries of the bucket register per block. */
constexpr uint32_t kCookieRegisterBlock = 1024;
/* Result arrays of GetCookies grow by this many pointers. */
constexpr uint32_t kCookieResultStep = 64;

/* Orders cookie pointers for qsort, longest path first: -1 when the first
 * cookie's path is longer, 1 when shorter, 0 when equal or either is null.
 * a and b point to CCookie pointers. */
extern "C" int thttp_qCompare(const void *a, const void *b);

class CCookieTree final : public CHashRedBlack, public CHTTPUtil {
  public:
    /* An empty store; Init must follow. */
    CCookieTree();
    /* Frees every bucket, entry, list and cookie, the register and the mutex. */
    ~CCookieTree();

    /* Sets up the mutex and the bucket register. 0, or kCookieNoMemory (then
     * the store is only fit for destruction). app is not used. */
    [[nodiscard]] unsigned char Init(const AppDataStruct *app);

    /* Stores a copy of cookie, or, when the store holds the same cookie (same
     * domain text, path and name), gives that one the new value, expiry and
     * secure mark in place. A null cookie or one without domain: 0, nothing
     * changes. A new domain whose CRC is already taken is reported as "Hash
     * collision" (code 16). 0, or kCookieNoMemory (with the warning "Cannot
     * add cookie to the cookielist" when the copy itself failed). The caller
     * keeps its cookie. Takes the mutex; must not be called by a thread that
     * holds the store through GetCookies. */
    unsigned char AddCookie(const AppDataStruct *app, const CCookie *cookie);

    /* The stored cookies that go with a request to host and path: those
     * stored under the host itself or one of its dotted suffixes (except the
     * one starting at the last dot), matching the path, not expired, and not
     * marked secure unless secureRequest. Longest path first.
     *
     * The mutex stays held when GetCookies returns, so the cookies in
     * *cookies stay valid (no concurrent AddCookie can replace their texts)
     * while the caller reads them. Every call, whatever its result, must be
     * followed by exactly one ReleaseCookies(app, *cookies) from the same
     * thread, which gives the array back and unlocks; in between the thread
     * must not call AddCookie or GetCookies on this store.
     *
     * Results: 0; kCookieBadInput for a null host or path (or a store without
     * a working mutex), with *cookies null and *count 0; kCookieNoMemory when
     * the array could not grow (the cookies found so far are delivered). A
     * failed search is reported as "Problem getting cookies for user". The
     * array holds pointers to the stored cookies and is null when none
     * matched. */
    unsigned char GetCookies(const AppDataStruct *app, CCookie ***cookies, uint32_t *count,
                             const char *host, const char *path, unsigned char secureRequest);
    /* Gives back the array of a GetCookies call (null is fine) and releases
     * the store. */
    void ReleaseCookies(const AppDataStruct *app, CCookie **cookies);

    /* The search behind GetCookies, with the mutex held and now as the host
     * date number of the current time. Results as GetCookies. */
    unsigned char DoGetCookies(const AppDataStruct *app, CCookie ***cookies, uint32_t *count,
                               const char *host, const char *path, uint32_t now,
                               unsigned char secureRequest);

    /* The tree's key is the first word of a bucket: its CRC. */
    unsigned char compLT(const void *key, const void *data) const override {
        return CookieDomainBuckets::Less(key, data);
    }
    unsigned char compEQ(const void *key, const void *data) const override {
        return CookieDomainBuckets::Equal(key, data);
    }

    XamMutexRec m_mutex;             /* guards the whole store; zero until Init */
    uint32_t m_bucketBlocks;         /* register capacity in units of 1024 entries */
    uint32_t m_bucketCount;          /* buckets registered */
    CookieDomainBucket **m_register; /* every bucket ever made, for the destructor */

  private:
    unsigned char add_locked(const AppDataStruct *app, const CCookie *cookie);
    /* The thread whose GetCookies holds the mutex until its ReleaseCookies;
     * no thread otherwise. Atomic, because ReleaseCookies reads it before it
     * knows whether its caller is the holder. */
    std::atomic<std::thread::id> m_queryHolder;
};

#endif
