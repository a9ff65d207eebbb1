// Offsets and sizes of the configuration's records in the 32-bit layout: the
// gateway configuration and repository records, the settings blocks, the
// app-data block and its size base, the SessionNew argument, the driver
// record, the host session object, and the keyword table's arrays.
#include <cstddef>
#include <type_traits>

#include "tgwhttp/config.h"
#include "config/ugw_cfg.h"
#include "frame/ugw_drvr.h"
#include "xam_session.h"

static_assert(sizeof(void *) == 4, "this check is compiled with -m32");

static_assert(std::is_standard_layout<TgwHttpConfig>::value, "");
static_assert(offsetof(TgwHttpConfig, repositories) == 0, "");
static_assert(offsetof(TgwHttpConfig, repositoryCount) == 4, "");
static_assert(offsetof(TgwHttpConfig, proxyHost) == 8, "");
static_assert(offsetof(TgwHttpConfig, proxyPort) == 12, "");
static_assert(offsetof(TgwHttpConfig, proxyUser) == 16, "");
static_assert(offsetof(TgwHttpConfig, proxyPassword) == 20, "");
static_assert(offsetof(TgwHttpConfig, noProxy) == 24, "");
static_assert(offsetof(TgwHttpConfig, userAgent) == 28, "");
static_assert(offsetof(TgwHttpConfig, extraHeader) == 32, "");
static_assert(offsetof(TgwHttpConfig, timeout) == 36, "");
static_assert(offsetof(TgwHttpConfig, retries) == 38, "");
static_assert(offsetof(TgwHttpConfig, hostCache) == 40, "");
static_assert(offsetof(TgwHttpConfig, reserved44) == 44, "");
static_assert(offsetof(TgwHttpConfig, gsv) == 48, "");
static_assert(offsetof(TgwHttpConfig, db) == 52, "");
static_assert(offsetof(TgwHttpConfig, autoLogin) == 56, "");
static_assert(offsetof(TgwHttpConfig, httpOnly) == 60, "");
static_assert(offsetof(TgwHttpConfig, security) == 64, "");
static_assert(sizeof(TgwHttpConfig) == 68, "");

static_assert(std::is_standard_layout<TgwHttpRepository>::value, "");
static_assert(offsetof(TgwHttpRepository, type) == 0, "");
static_assert(offsetof(TgwHttpRepository, name) == 4, "");
static_assert(offsetof(TgwHttpRepository, securityModuleId) == 8, "");
static_assert(offsetof(TgwHttpRepository, reserved10) == 10, "");
static_assert(offsetof(TgwHttpRepository, id) == 12, "");
static_assert(offsetof(TgwHttpRepository, appData) == 16, "");
static_assert(offsetof(TgwHttpRepository, appDataSize) == 20, "");
static_assert(offsetof(TgwHttpRepository, reserved24) == 24, "");
static_assert(offsetof(TgwHttpRepository, urls) == 32, "");
static_assert(offsetof(TgwHttpRepository, compiled) == 36, "");
static_assert(offsetof(TgwHttpRepository, reserved40) == 40, "");
static_assert(offsetof(TgwHttpRepository, loginUrls) == 48, "");
static_assert(offsetof(TgwHttpRepository, cookies) == 52, "");
static_assert(offsetof(TgwHttpRepository, redirect) == 56, "");
static_assert(offsetof(TgwHttpRepository, security) == 60, "");
static_assert(offsetof(TgwHttpRepository, moduleData) == 64, "");
static_assert(sizeof(TgwHttpRepository) == 68, "");

static_assert(offsetof(CookieConfig, cookieHeadersOnly) == 0, "");
static_assert(offsetof(CookieConfig, useCookies) == 1, "");
static_assert(offsetof(CookieConfig, cookieUrls) == 4, "");
static_assert(offsetof(CookieConfig, cookieUrlCount) == 8, "");
static_assert(sizeof(CookieConfig) == 12, "");
static_assert(sizeof(RedirectConfig) == 1, "");
static_assert(offsetof(SecurityConfig, cacheTimeout) == 0, "");
static_assert(offsetof(SecurityConfig, cacheCgiUrl) == 4, "");
static_assert(offsetof(SecurityConfig, usePreauthentication) == 5, "");
static_assert(offsetof(SecurityConfig, mode) == 8, "");
static_assert(sizeof(SecurityConfig) == 12, "");

static_assert(std::is_standard_layout<TgwHttpReposAppData>::value, "");
static_assert(offsetof(TgwHttpReposAppData, timeout) == 0, "");
static_assert(offsetof(TgwHttpReposAppData, proxyPort) == 4, "");
static_assert(offsetof(TgwHttpReposAppData, loginUrl) == 8, "");
static_assert(offsetof(TgwHttpReposAppData, userAgent) == 12, "");
static_assert(offsetof(TgwHttpReposAppData, proxyHost) == 16, "");
static_assert(offsetof(TgwHttpReposAppData, proxyPassword) == 20, "");
static_assert(offsetof(TgwHttpReposAppData, proxyUser) == 24, "");
static_assert(offsetof(TgwHttpReposAppData, noProxy) == 28, "");
static_assert(offsetof(TgwHttpReposAppData, extraHeader) == 32, "");
static_assert(offsetof(TgwHttpReposAppData, aclTree) == 36, "");
static_assert(offsetof(TgwHttpReposAppData, cookieStrings) == 40, "");
static_assert(offsetof(TgwHttpReposAppData, cookieHeadersOnly) == 44, "");
static_assert(offsetof(TgwHttpReposAppData, useCookies) == 48, "");
static_assert(offsetof(TgwHttpReposAppData, cookieUrls) == 52, "");
static_assert(offsetof(TgwHttpReposAppData, cookieUrlCount) == 56, "");
static_assert(offsetof(TgwHttpReposAppData, redirectHeadersOnly) == 60, "");
static_assert(offsetof(TgwHttpReposAppData, cacheTimeout) == 64, "");
static_assert(offsetof(TgwHttpReposAppData, cacheCgiUrl) == 68, "");
static_assert(offsetof(TgwHttpReposAppData, usePreauthentication) == 69, "");
static_assert(offsetof(TgwHttpReposAppData, mode) == 72, "");
static_assert(offsetof(TgwHttpReposAppData, topUsePreauth) == 76, "");
static_assert(sizeof(TgwHttpReposAppData) == 80, "the text area starts at 80");
static_assert(TGW_APPDATA_BASE == 112, "the block size formula starts at 112");

static_assert(offsetof(TgwSessionNewArg, driver) == 8, "");
static_assert(offsetof(TgwSessionNewArg, hostSession) == 12, "");
static_assert(offsetof(TgwSessionNewArg, collection) == 16, "");
static_assert(offsetof(TgwSessionNewArg, directory) == 24, "");
static_assert(offsetof(TgwSessionNewArg, defaultModuleId) == 40, "");
static_assert(sizeof(TgwSessionNewArg) == 44, "");

static_assert(sizeof(TgwAppDriver) == 5 * 4, "five machine words");
static_assert(offsetof(TgwAppDriver, errFunc) == 12, "");
static_assert(offsetof(TgwAppDriver, errArg) == 16, "");

static_assert(offsetof(XamSession, funcs) == 0, "a host object starts with its table");
static_assert(offsetof(XamSessionFuncs, sessionInfo) == 12, "the fourth entry");

// The keyword table: twelve top-level descriptors and the null end, child
// lists with their ends, one value descriptor per argument, choice tables
// of (value, text) pairs ended by a null text.
static_assert(sizeof(CdbKwDesc) == 32, "");
static_assert(sizeof(CdbValDesc) == 12, "");
static_assert(sizeof(p_root) == 13 * 4, "");
static_assert(sizeof(kwKids_repository) == 11 * 4, "");
static_assert(sizeof(kwKids_proxy) == 4 * 4, "");
static_assert(sizeof(kwKids_noProxy) == 4 * 4, "");
static_assert(sizeof(kwKids_cookies) == 4 * 4, "");
static_assert(sizeof(kwKids_redirect) == 2 * 4, "");
static_assert(sizeof(kwKids_security) == 5 * 4, "");
static_assert(sizeof(kwArgsStr) == 4 && sizeof(kwArgsInt) == 4, "");
static_assert(sizeof(kwArgsStrInt) == 8 && sizeof(kwArgsStrStr) == 8, "");
static_assert(sizeof(kwArgsBool) == 4 && sizeof(kwArgsSecMode) == 4, "");
static_assert(sizeof(gw_cdbcg_bool) == 7 * 8, "six words and the end");
static_assert(sizeof(gw_cdbcg_secmode) == 6 * 8, "five modes and the end");
