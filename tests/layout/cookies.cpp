// ILP32 layout of the cookie records: fields in their documented order, one
// 32-bit word per pointer.
#include <stddef.h>

#include <type_traits>

#include "cookies/chttpparser_cookie.h"
#include "cookies/chttpparser_dates.h"
#include "cookies/chttpparser_parser.h"
#include "cookies/chttpparser_store.h"

// The store is polymorphic (its tree base), so offsetof is only
// conditionally supported there; g++ gives the plain field offsets.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

static_assert(std::is_standard_layout<ExpDate>::value, "ExpDate");
static_assert(offsetof(ExpDate, year) == 0, "year");
static_assert(offsetof(ExpDate, month) == 2, "month");
static_assert(offsetof(ExpDate, day) == 3, "day");
static_assert(offsetof(ExpDate, hour) == 4, "hour");
static_assert(offsetof(ExpDate, minute) == 5, "minute");
static_assert(offsetof(ExpDate, second) == 6, "second");
static_assert(offsetof(ExpDate, weekday) == 7, "weekday");
static_assert(sizeof(ExpDate) == 8, "ExpDate size");

static_assert(std::is_empty<CHTTPUtil>::value, "CHTTPUtil holds no data");

static_assert(std::is_standard_layout<CCookie>::value, "CCookie");
static_assert(offsetof(CCookie, m_nameValue) == 0, "name-value");
static_assert(offsetof(CCookie, m_path) == 4, "path");
static_assert(offsetof(CCookie, m_domain) == 8, "domain");
static_assert(offsetof(CCookie, m_expiry) == 12, "expiry");
static_assert(offsetof(CCookie, m_secure) == 16, "secure");
static_assert(offsetof(CCookie, m_nameLength) == 18, "name length");
static_assert(offsetof(CCookie, m_pathLength) == 20, "path length");
static_assert(offsetof(CCookie, m_next) == 24, "next");
static_assert(sizeof(CCookie) == 28, "CCookie size");

static_assert(offsetof(CCookieList, m_first) == 0, "first");
static_assert(offsetof(CCookieList, m_last) == 4, "last");
static_assert(offsetof(CCookieList, m_cursor) == 8, "cursor");
static_assert(sizeof(CCookieList) == 12, "CCookieList size");

static_assert(offsetof(CookieDomainBucket, crc) == 0, "bucket crc: the tree key");
static_assert(offsetof(CookieDomainBucket, entries) == 4, "bucket entries");
static_assert(offsetof(CookieDomainBucket, count) == 8, "bucket count");
static_assert(sizeof(CookieDomainBucket) == 12, "bucket size");

static_assert(offsetof(CookieDomainEntry, list) == 0, "entry list");
static_assert(offsetof(CookieDomainEntry, domain) == 4, "entry domain");
static_assert(sizeof(CookieDomainEntry) == 8, "entry size");

static_assert(sizeof(XamMutexRec) == 96, "host mutex record");
static_assert(offsetof(CCookieTree, m_bucketBlocks) == offsetof(CCookieTree, m_mutex) + 96,
              "bucket blocks after the mutex");
static_assert(offsetof(CCookieTree, m_bucketCount) == offsetof(CCookieTree, m_mutex) + 100,
              "bucket count");
static_assert(offsetof(CCookieTree, m_register) == offsetof(CCookieTree, m_mutex) + 104,
              "bucket register");

static_assert(offsetof(CHTTPParser, m_strings) == 0, "strings table");
static_assert(offsetof(CHTTPParser, m_work) == 4, "work buffer");
static_assert(offsetof(CHTTPParser, m_workSize) == 8, "work buffer size");
static_assert(sizeof(CHTTPParser) == 12, "CHTTPParser size");
