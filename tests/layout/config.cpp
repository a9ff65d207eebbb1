// SPDX-License-Identifier: Apache-2.0
// Offsets and sizes of the configuration's records in the 32-bit layout: the
// gateway configuration and repository records, the settings and login form blocks, the
// app-data block and its size base, the SessionNew argument, the driver
// record, the host session object, and the keyword table's arrays.
#include <cstddef>
#include <type_traits>

#include "layout_check.h"
#include "tgwhttp/config.h"
#include "config/ugw_cfg.h"
#include "frame/ugw_drvr.h"
#include "xam_session.h"

// The offsets below count pointers as 4 bytes; with 8-byte pointers nearly all of them would
// shift.
static_assert(sizeof(void *) == 4, "this check is compiled with -m32");

// offsetof is fully defined for standard-layout types, so this is checked before the offsets. The
// numbers in each line are the field's offset and its size.
static_assert(std::is_standard_layout<TgwHttpConfig>::value, "");
TGW_LAYOUT_FIELD(TgwHttpConfig, repositories, 0, 4);
// Two bytes at 4 end at 6; the next pointer needs a multiple of 4, so bytes 6 and 7 are padding.
// The same happens after proxyPort.
TGW_LAYOUT_FIELD(TgwHttpConfig, repositoryCount, 4, 2);
TGW_LAYOUT_FIELD(TgwHttpConfig, proxyHost, 8, 4);
TGW_LAYOUT_FIELD(TgwHttpConfig, proxyPort, 12, 2);
TGW_LAYOUT_FIELD(TgwHttpConfig, proxyUser, 16, 4);
TGW_LAYOUT_FIELD(TgwHttpConfig, proxyPassword, 20, 4);
TGW_LAYOUT_FIELD(TgwHttpConfig, noProxy, 24, 4);
TGW_LAYOUT_FIELD(TgwHttpConfig, userAgent, 28, 4);
TGW_LAYOUT_FIELD(TgwHttpConfig, extraHeader, 32, 4);
// Shares one word with retries: 36 + 2 = 38 and 38 + 2 = 40, so no padding follows.
TGW_LAYOUT_FIELD(TgwHttpConfig, timeout, 36, 2);
TGW_LAYOUT_FIELD(TgwHttpConfig, retries, 38, 2);
TGW_LAYOUT_FIELD(TgwHttpConfig, hostCache, 40, 4);
TGW_LAYOUT_FIELD(TgwHttpConfig, reserved44, 44, 4);
TGW_LAYOUT_FIELD(TgwHttpConfig, gsv, 48, 4);
TGW_LAYOUT_FIELD(TgwHttpConfig, db, 52, 4);
TGW_LAYOUT_FIELD(TgwHttpConfig, autoLogin, 56, 4);
TGW_LAYOUT_FIELD(TgwHttpConfig, httpOnly, 60, 4);
TGW_LAYOUT_FIELD(TgwHttpConfig, security, 64, 4);
// The last field starts at 64 and takes 4 bytes, so there is no padding at the end.
static_assert(sizeof(TgwHttpConfig) == 68, "");

static_assert(std::is_standard_layout<TgwHttpRepository>::value, "");
TGW_LAYOUT_FIELD(TgwHttpRepository, type, 0, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, name, 4, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, securityModuleId, 8, 2);
TGW_LAYOUT_FIELD(TgwHttpRepository, reserved10, 10, 2);
TGW_LAYOUT_FIELD(TgwHttpRepository, id, 12, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, appData, 16, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, appDataSize, 20, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, loginForm, 24, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, reserved28, 28, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, urls, 32, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, compiled, 36, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, reserved40, 40, 8);
TGW_LAYOUT_FIELD(TgwHttpRepository, loginUrls, 48, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, cookies, 52, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, redirect, 56, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, security, 60, 4);
TGW_LAYOUT_FIELD(TgwHttpRepository, moduleData, 64, 4);
static_assert(sizeof(TgwHttpRepository) == 68, "");

TGW_LAYOUT_FIELD(CookieConfig, cookieHeadersOnly, 0, 1);
TGW_LAYOUT_FIELD(CookieConfig, useCookies, 1, 1);
TGW_LAYOUT_FIELD(CookieConfig, cookieUrls, 4, 4);
TGW_LAYOUT_FIELD(CookieConfig, cookieUrlCount, 8, 4);
static_assert(sizeof(CookieConfig) == 12, "");
static_assert(sizeof(RedirectConfig) == 1, "");
TGW_LAYOUT_FIELD(SecurityConfig, cacheTimeout, 0, 4);
TGW_LAYOUT_FIELD(SecurityConfig, cacheCgiUrl, 4, 1);
TGW_LAYOUT_FIELD(SecurityConfig, usePreauthentication, 5, 1);
TGW_LAYOUT_FIELD(SecurityConfig, concurrency, 6, 1);
TGW_LAYOUT_FIELD(SecurityConfig, keepAlive, 7, 1);
TGW_LAYOUT_FIELD(SecurityConfig, mode, 8, 4);
static_assert(sizeof(SecurityConfig) == 12, "");

static_assert(std::is_standard_layout<TgwLoginForm>::value, "");
TGW_LAYOUT_FIELD(TgwLoginForm, formUrl, 0, 4);
TGW_LAYOUT_FIELD(TgwLoginForm, userField, 4, 4);
TGW_LAYOUT_FIELD(TgwLoginForm, passwordField, 8, 4);
TGW_LAYOUT_FIELD(TgwLoginForm, fields, 12, 4);
TGW_LAYOUT_FIELD(TgwLoginForm, successCookie, 16, 4);
static_assert(sizeof(TgwLoginForm) == 20, "");

static_assert(std::is_standard_layout<TgwHttpReposAppData>::value, "");
TGW_LAYOUT_FIELD(TgwHttpReposAppData, timeout, 0, 4);
// Four bytes wide here but two in TgwHttpConfig, so the value must be converted and not copied as
// raw bytes.
TGW_LAYOUT_FIELD(TgwHttpReposAppData, proxyPort, 4, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, loginUrl, 8, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, userAgent, 12, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, proxyHost, 16, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, proxyPassword, 20, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, proxyUser, 24, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, noProxy, 28, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, extraHeader, 32, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, aclTree, 36, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, cookieStrings, 40, 4);
// This switch and useCookies take 4 bytes each here but one in CookieConfig, so that block can't
// be copied over these fields as a whole.
TGW_LAYOUT_FIELD(TgwHttpReposAppData, cookieHeadersOnly, 44, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, useCookies, 48, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, cookieUrls, 52, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, cookieUrlCount, 56, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, redirectHeadersOnly, 60, 1);
// From here to mode the fields lie as in SecurityConfig, moved by 64: offsets 0, 4, 5 and 8 become
// 64, 68, 69 and 72.
TGW_LAYOUT_FIELD(TgwHttpReposAppData, cacheTimeout, 64, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, cacheCgiUrl, 68, 1);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, usePreauthentication, 69, 1);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, mode, 72, 4);
TGW_LAYOUT_FIELD(TgwHttpReposAppData, topUsePreauth, 76, 4);
static_assert(sizeof(TgwHttpReposAppData) == 80, "the text area starts at 80");
// This base is 32 bytes more than the record itself, so it must not be replaced by
// sizeof(TgwHttpReposAppData).
static_assert(TGW_APPDATA_BASE == 112, "the block size formula starts at 112");

// Just the named fields are pinned; the offsets between them, such as 0 to 7 and 20 to 23, are not
// checked.
TGW_LAYOUT_FIELD(TgwSessionNewArg, driver, 8, 4);
TGW_LAYOUT_FIELD(TgwSessionNewArg, hostSession, 12, 4);
TGW_LAYOUT_FIELD(TgwSessionNewArg, collection, 16, 4);
TGW_LAYOUT_FIELD(TgwSessionNewArg, directory, 24, 4);
// Ends at 42; alignment to 4 rounds the record up to 44.
TGW_LAYOUT_FIELD(TgwSessionNewArg, defaultModuleId, 40, 2);
static_assert(sizeof(TgwSessionNewArg) == 44, "");

static_assert(sizeof(TgwAppDriver) == 5 * 4, "five machine words");
TGW_LAYOUT_FIELD(TgwAppDriver, errFunc, 12, 4);
TGW_LAYOUT_FIELD(TgwAppDriver, errArg, 16, 4);

TGW_LAYOUT_FIELD(XamSession, funcs, 0, 4);              // a host object starts with its table
// With 4-byte entries, offset 12 is index 3. An entry added or removed ahead of it would make
// calls through the table reach the wrong function.
TGW_LAYOUT_FIELD(XamSessionFuncs, sessionInfo, 12, 4);  // the fourth entry

// The keyword table: twelve top-level descriptors and the null end, child
// lists with their ends, one value descriptor per argument, choice tables
// of (value, text) pairs ended by a null text.
static_assert(sizeof(CdbKwDesc) == 32, "");
static_assert(sizeof(CdbValDesc) == 12, "");
static_assert(sizeof(p_root) == 13 * 4, "");
static_assert(sizeof(kwKids_repository) == 12 * 4, "");
static_assert(sizeof(kwKids_proxy) == 4 * 4, "");
static_assert(sizeof(kwKids_noProxy) == 4 * 4, "");
static_assert(sizeof(kwKids_cookies) == 4 * 4, "");
static_assert(sizeof(kwKids_redirect) == 2 * 4, "");
static_assert(sizeof(kwKids_security) == 5 * 4, "");
static_assert(sizeof(kwKids_loginForm) == 6 * 4, "");
static_assert(sizeof(kwKids_topSecurity) == 7 * 4, "");
static_assert(sizeof(kwArgsStr) == 4 && sizeof(kwArgsInt) == 4, "");
static_assert(sizeof(kwArgsStrInt) == 8 && sizeof(kwArgsStrStr) == 8, "");
static_assert(sizeof(kwArgsBool) == 4 && sizeof(kwArgsSecMode) == 4, "");
static_assert(sizeof(gw_cdbcg_bool) == 7 * 8, "six words and the end");
static_assert(sizeof(gw_cdbcg_secmode) == 6 * 8, "five modes and the end");
