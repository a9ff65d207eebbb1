// SPDX-License-Identifier: Apache-2.0
// ILP32 layout of the cookie records: fields in their documented order, one
// 32-bit word per pointer.
#include <stddef.h>

#include <type_traits>

#include "layout_check.h"
#include "cookies/chttpparser_cookie.h"
#include "cookies/chttpparser_dates.h"
#include "cookies/chttpparser_parser.h"
#include "cookies/chttpparser_store.h"

// The store is polymorphic (its tree base), so offsetof is only
// conditionally supported there; g++ gives the plain field offsets.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

static_assert(std::is_standard_layout<ExpDate>::value, "ExpDate");
TGW_LAYOUT_FIELD(ExpDate, year, 0, 2);     // year
TGW_LAYOUT_FIELD(ExpDate, month, 2, 1);    // month
TGW_LAYOUT_FIELD(ExpDate, day, 3, 1);      // day
TGW_LAYOUT_FIELD(ExpDate, hour, 4, 1);     // hour
TGW_LAYOUT_FIELD(ExpDate, minute, 5, 1);   // minute
TGW_LAYOUT_FIELD(ExpDate, second, 6, 1);   // second
TGW_LAYOUT_FIELD(ExpDate, weekday, 7, 1);  // weekday
static_assert(sizeof(ExpDate) == 8, "ExpDate size");

static_assert(std::is_empty<CHTTPUtil>::value, "CHTTPUtil holds no data");

static_assert(std::is_standard_layout<CCookie>::value, "CCookie");
TGW_LAYOUT_FIELD(CCookie, m_nameValue, 0, 4);    // name-value
TGW_LAYOUT_FIELD(CCookie, m_path, 4, 4);         // path
TGW_LAYOUT_FIELD(CCookie, m_domain, 8, 4);       // domain
TGW_LAYOUT_FIELD(CCookie, m_expiry, 12, 4);      // expiry
TGW_LAYOUT_FIELD(CCookie, m_secure, 16, 1);      // secure
TGW_LAYOUT_FIELD(CCookie, m_nameLength, 18, 2);  // name length
TGW_LAYOUT_FIELD(CCookie, m_pathLength, 20, 2);  // path length
TGW_LAYOUT_FIELD(CCookie, m_next, 24, 4);        // next
static_assert(sizeof(CCookie) == 28, "CCookie size");

TGW_LAYOUT_FIELD(CCookieList, m_first, 0, 4);   // first
TGW_LAYOUT_FIELD(CCookieList, m_last, 4, 4);    // last
TGW_LAYOUT_FIELD(CCookieList, m_cursor, 8, 4);  // cursor
static_assert(sizeof(CCookieList) == 12, "CCookieList size");

TGW_LAYOUT_FIELD(CookieDomainBucket, crc, 0, 4);      // bucket crc: the tree key
TGW_LAYOUT_FIELD(CookieDomainBucket, entries, 4, 4);  // bucket entries
TGW_LAYOUT_FIELD(CookieDomainBucket, count, 8, 4);    // bucket count
static_assert(sizeof(CookieDomainBucket) == 12, "bucket size");

TGW_LAYOUT_FIELD(CookieDomainEntry, list, 0, 4);    // entry list
TGW_LAYOUT_FIELD(CookieDomainEntry, domain, 4, 4);  // entry domain
static_assert(sizeof(CookieDomainEntry) == 8, "entry size");

static_assert(sizeof(XamMutexRec) == 96, "host mutex record");
static_assert(offsetof(CCookieTree, m_bucketBlocks) == offsetof(CCookieTree, m_mutex) + 96,
              "bucket blocks after the mutex");
static_assert(offsetof(CCookieTree, m_bucketCount) == offsetof(CCookieTree, m_mutex) + 100,
              "bucket count");
static_assert(offsetof(CCookieTree, m_register) == offsetof(CCookieTree, m_mutex) + 104,
              "bucket register");
static_assert(sizeof(CCookieTree::m_mutex) == 96 && sizeof(CCookieTree::m_bucketBlocks) == 4 &&
                  sizeof(CCookieTree::m_bucketCount) == 4 && sizeof(CCookieTree::m_register) == 4,
              "widths of the mutex and the bucket fields");

TGW_LAYOUT_FIELD(CHTTPParser, m_strings, 0, 4);   // strings table
TGW_LAYOUT_FIELD(CHTTPParser, m_work, 4, 4);      // work buffer
TGW_LAYOUT_FIELD(CHTTPParser, m_workSize, 8, 4);  // work buffer size
static_assert(sizeof(CHTTPParser) == 12, "CHTTPParser size");
