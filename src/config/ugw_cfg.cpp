// SPDX-License-Identifier: Apache-2.0
/* ugw_cfg: the keyword table of "tgwhttp.cfg" and its reader. The host's
 * configuration database parses and checks the file against p_root; the
 * reader walks the checked tree into a TgwHttpConfig with one
 * TgwHttpRepository per `repository` block, compiles the URL patterns and
 * has the app-data blocks built. The one-argument settings of every level
 * are rows of one table (keyword, field, kind) that one loop stores. Before
 * anything is built, every number of the file is checked against the range
 * of the field it goes to, so that none wraps into another value. Texts of
 * the file stay in the database, which lives as long as the configuration. */
#define TGW_LOG_MODULE "ugw_cfg"
#include "config/ugw_cfg.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <limits>
#include <type_traits>

#include "config/regexp.h"
#include "base/tgwlog.h"
#include "base/report.h"
#include "toscore/tos.h"
#include "config/ugw_session.h"

/* ---- Keyword table ---- */

const CdbChoice gw_cdbcg_bool[7] = {{0, "NO"}, {1, "YES"}, {0, "FALSE"}, {1, "TRUE"},
                                    {0, "0"},  {1, "1"},   {0, nullptr}};
// Pairs each security mode word with its number. The null text in the last row ends the table, and
// the size 6 counts that row, so adding a mode means changing the size here and in the header's
// extern declaration together.
const CdbChoice gw_cdbcg_secmode[6] = {
    {TGW_SECMODE_DOCUMENT, "DOCUMENT"},   {TGW_SECMODE_WEBSERVER, "WEBSERVER"},
    {TGW_SECMODE_DIRECTORY, "DIRECTORY"}, {TGW_SECMODE_REALM, "REALM"},
    {TGW_SECMODE_NONE, "NONE"},           {0, nullptr}};

// These constants have external linkage only because ugw_cfg.h declares them extern first; a
// namespace-scope const in C++ is otherwise local to its file. Text and integer arguments need no
// choice table, the two CHOICE types below point to theirs.
const CdbValDesc gw_pv_str = {CDB_VT_TEXT, 0, nullptr, 0};
const CdbValDesc gw_pv_int = {CDB_VT_INT, 0, nullptr, 0};
const CdbValDesc gw_pv_bool = {CDB_VT_CHOICE, 0, gw_cdbcg_bool, 0};
const CdbValDesc gw_pv_secmode = {CDB_VT_CHOICE, 0, gw_cdbcg_secmode, 0};

// Argument type lists, one entry per argument in order. They carry no terminator: the count given
// to TGW_KW is the only bound, so a list must hold at least that many entries.
const CdbValDesc *const kwArgsStr[1] = {&gw_pv_str};
const CdbValDesc *const kwArgsInt[1] = {&gw_pv_int};
const CdbValDesc *const kwArgsStrInt[2] = {&gw_pv_str, &gw_pv_int};
const CdbValDesc *const kwArgsStrStr[2] = {&gw_pv_str, &gw_pv_str};
const CdbValDesc *const kwArgsBool[1] = {&gw_pv_bool};
const CdbValDesc *const kwArgsSecMode[1] = {&gw_pv_secmode};

const char kwstr_repository[] = "repository";
const char kwstr_proxy[] = "proxy";
const char kwstr_timeout[] = "timeout";
const char kwstr_retries[] = "retries";
const char kwstr_header[] = "header";
const char kwstr_hostCache[] = "hostCache";
const char kwstr_userAgent[] = "userAgent";
const char kwstr_autoLogin[] = "autoLogin";
const char kwstr_httpOnly[] = "httpOnly";
const char kwstr_cookies[] = "cookies";
const char kwstr_redirect[] = "redirect";
const char kwstr_security[] = "security";
const char kwstr_securityModuleId[] = "securityModuleId";
const char kwstr_realm[] = "realm";
const char kwstr_url[] = "url";
const char kwstr_loginURL[] = "loginURL";
const char kwstr_server[] = "server";
const char kwstr_domain[] = "domain";
const char kwstr_moduleData[] = "moduleData";
const char kwstr_proxyAuth2[] = "proxyAuth2";
const char kwstr_proxyAuth[] = "proxyAuth";
const char kwstr_noProxy[] = "noProxy";
const char kwstr_cookieheadersonly[] = "cookieheadersonly";
const char kwstr_useCookies[] = "useCookies";
const char kwstr_cookieUrlFile[] = "cookieUrlFile";
const char kwstr_redirectheadersonly[] = "redirectheadersonly";
const char kwstr_mode[] = "mode";
const char kwstr_cachetimeout[] = "cachetimeout";
const char kwstr_usePreauthentication[] = "usePreauthentication";
const char kwstr_cacheCgiUrl[] = "cacheCgiUrl";
const char kwstr_loginForm[] = "loginForm";
const char kwstr_formURL[] = "formURL";
const char kwstr_userField[] = "userField";
const char kwstr_passwordField[] = "passwordField";
const char kwstr_field[] = "field";
const char kwstr_successCookie[] = "successCookie";
const char kwstr_concurrency[] = "concurrency";
const char kwstr_keepAlive[] = "keepAlive";

/* Descriptor rows: text, id, argument bounds, types, children, repetition. */
#define TGW_KW(name, id, n, args, kids, flags)       \
    {                                                \
        kwstr_##name, id, n, n, args, kids, flags, { \
            0                                        \
        }                                            \
    }

// Descriptors are written leaves first, since a parent's child list takes the addresses of its
// children. TGW_KW puts the argument count in both bounds, so this keyword takes exactly one
// argument, no fewer and no more.
const CdbKwDesc p_securityModuleId =
    TGW_KW(securityModuleId, kKwSecurityModuleId, 1, kwArgsInt, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_realm = TGW_KW(realm, kKwRealm, 1, kwArgsStr, nullptr, CDB_KW_REPEAT);
const CdbKwDesc p_url = TGW_KW(url, kKwUrl, 1, kwArgsStr, nullptr, CDB_KW_REPEAT);
const CdbKwDesc p_loginURL = TGW_KW(loginURL, kKwLoginUrl, 1, kwArgsStr, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_server = TGW_KW(server, kKwServer, 1, kwArgsStr, nullptr, CDB_KW_REPEAT);
const CdbKwDesc p_domain = TGW_KW(domain, kKwDomain, 1, kwArgsStr, nullptr, CDB_KW_REPEAT);
// Each moduleData keyword holds one name and one value; repeating the keyword gives further pairs,
// which getReposFromCdb lays out in one flat array.
const CdbKwDesc p_moduleData =
    TGW_KW(moduleData, kKwModuleData, 2, kwArgsStrStr, nullptr, CDB_KW_REPEAT);

const CdbKwDesc p_cookieheadersonly =
    TGW_KW(cookieheadersonly, kKwCookieHeadersOnly, 1, kwArgsBool, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_useCookies =
    TGW_KW(useCookies, kKwUseCookies, 1, kwArgsBool, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_cookieUrlFile =
    TGW_KW(cookieUrlFile, kKwCookieUrlFile, 1, kwArgsStr, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_redirectheadersonly =
    TGW_KW(redirectheadersonly, kKwRedirectHeadersOnly, 1, kwArgsBool, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_mode = TGW_KW(mode, kKwMode, 1, kwArgsSecMode, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_cachetimeout =
    TGW_KW(cachetimeout, kKwCacheTimeout, 1, kwArgsInt, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_usePreauthentication =
    TGW_KW(usePreauthentication, kKwUsePreauthentication, 1, kwArgsBool, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_cacheCgiUrl =
    TGW_KW(cacheCgiUrl, kKwCacheCgiUrl, 1, kwArgsBool, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_concurrency =
    TGW_KW(concurrency, kKwConcurrency, 1, kwArgsInt, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_keepAlive = TGW_KW(keepAlive, kKwKeepAlive, 1, kwArgsBool, nullptr, CDB_KW_ONCE);

const CdbKwDesc *const kwKids_cookies[4] = {&p_cookieheadersonly, &p_useCookies, &p_cookieUrlFile,
                                            nullptr};
const CdbKwDesc *const kwKids_redirect[2] = {&p_redirectheadersonly, nullptr};
const CdbKwDesc *const kwKids_security[5] = {&p_mode, &p_cachetimeout, &p_usePreauthentication,
                                             &p_cacheCgiUrl, nullptr};
const CdbKwDesc p_cookies = TGW_KW(cookies, kKwCookies, 0, nullptr, kwKids_cookies, CDB_KW_ONCE);
const CdbKwDesc p_redirect =
    TGW_KW(redirect, kKwRedirect, 0, nullptr, kwKids_redirect, CDB_KW_ONCE);
const CdbKwDesc p_security =
    TGW_KW(security, kKwSecurity, 0, nullptr, kwKids_security, CDB_KW_ONCE);
const CdbKwDesc *const kwKids_topSecurity[7] = {
    &p_mode,      &p_cachetimeout, &p_usePreauthentication, &p_cacheCgiUrl, &p_concurrency,
    &p_keepAlive, nullptr};
const CdbKwDesc p_topSecurity =
    TGW_KW(security, kKwSecurity, 0, nullptr, kwKids_topSecurity, CDB_KW_ONCE);

const CdbKwDesc p_formURL = TGW_KW(formURL, kKwFormUrl, 1, kwArgsStr, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_userField = TGW_KW(userField, kKwUserField, 1, kwArgsStr, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_passwordField =
    TGW_KW(passwordField, kKwPasswordField, 1, kwArgsStr, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_field = TGW_KW(field, kKwField, 2, kwArgsStrStr, nullptr, CDB_KW_REPEAT);
const CdbKwDesc p_successCookie =
    TGW_KW(successCookie, kKwSuccessCookie, 1, kwArgsStr, nullptr, CDB_KW_ONCE);
const CdbKwDesc *const kwKids_loginForm[6] = {&p_formURL, &p_userField,     &p_passwordField,
                                              &p_field,   &p_successCookie, nullptr};
const CdbKwDesc p_loginForm =
    TGW_KW(loginForm, kKwLoginForm, 0, nullptr, kwKids_loginForm, CDB_KW_ONCE);

const CdbKwDesc *const kwKids_noProxy[4] = {&p_url, &p_server, &p_domain, nullptr};
// Holds a user and a scrambled password, while proxyAuth below holds a user and a clear one. The
// table lets both appear in one proxy block; readProxy settles which one counts.
const CdbKwDesc p_proxyAuth2 =
    TGW_KW(proxyAuth2, kKwProxyAuth2, 2, kwArgsStrStr, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_proxyAuth =
    TGW_KW(proxyAuth, kKwProxyAuth, 2, kwArgsStrStr, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_noProxy = TGW_KW(noProxy, kKwNoProxy, 0, nullptr, kwKids_noProxy, CDB_KW_ONCE);
const CdbKwDesc *const kwKids_proxy[4] = {&p_proxyAuth2, &p_proxyAuth, &p_noProxy, nullptr};

const CdbKwDesc *const kwKids_repository[12] = {
    &p_securityModuleId, &p_realm,    &p_url,      &p_loginURL,   &p_server,    &p_domain,
    &p_cookies,          &p_redirect, &p_security, &p_moduleData, &p_loginForm, nullptr};

const CdbKwDesc p_repository =
    TGW_KW(repository, kKwRepository, 1, kwArgsStr, kwKids_repository, CDB_KW_REPEAT);
// The order of the types is the order in which readProxy fetches the arguments: the host text is
// argument 1, the port number argument 2.
const CdbKwDesc p_proxy = TGW_KW(proxy, kKwProxy, 2, kwArgsStrInt, kwKids_proxy, CDB_KW_ONCE);
const CdbKwDesc p_timeout = TGW_KW(timeout, kKwTimeout, 1, kwArgsInt, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_retries = TGW_KW(retries, kKwRetries, 1, kwArgsInt, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_header = TGW_KW(header, kKwHeader, 1, kwArgsStr, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_hostCache = TGW_KW(hostCache, kKwHostCache, 1, kwArgsInt, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_userAgent = TGW_KW(userAgent, kKwUserAgent, 1, kwArgsStr, nullptr, CDB_KW_ONCE);
// autoLogin and httpOnly are declared as plain text, not as a choice, so the bool table is not
// applied to them; isTrueText interprets the word in configRead.
const CdbKwDesc p_autoLogin = TGW_KW(autoLogin, kKwAutoLogin, 1, kwArgsStr, nullptr, CDB_KW_ONCE);
const CdbKwDesc p_httpOnly = TGW_KW(httpOnly, kKwHttpOnly, 1, kwArgsStr, nullptr, CDB_KW_ONCE);

const CdbKwDesc *const p_root[13] = {
    &p_repository, &p_proxy,    &p_timeout, &p_retries,  &p_header,      &p_hostCache, &p_userAgent,
    &p_autoLogin,  &p_httpOnly, &p_cookies, &p_redirect, &p_topSecurity, nullptr};

#undef TGW_KW

const char tgwhttpRepositoryType[] = "HTTP gateway repository (Kelvane)";
// Also feeds the hash in the repository id, so changing this text changes the id of each
// repository that has no name.
const char defaultRepositoryName[] = "Kelvane HTTP gateway repository";
const char tgwhttpDefaultUserAgent[] = "Kelvane-URL-Gateway/3.0";
const char tgwhttpConfigFileName[] = "tgwhttp.cfg";

namespace {

/* What configRead allocates: the public record and what only the reader
 * knows, the clear proxy password that it made (the other texts point into
 * the database). */
struct ConfigBlock {
    // Has to stay the first member: configRead hands out the address of config, and
    // configReadOutFree casts that address back to the whole block and frees it.
    TgwHttpConfig config;
    // Kept apart from config.proxyPassword because that pointer may also lead into the database,
    // and such a text must not be passed to free.
    char *clearPassword; /* from decryptAdminPwd (malloc), or null */
};

/* A text argument of kw (its texts live in the database). */
char *argText(GsvRec *gsv, CDB_KW *kw, int32_t i) {
    // Arguments are numbered from 1. The database returns each value as an integer, which for a
    // text argument is the address of the text.
    return reinterpret_cast<char *>(CDB_get_argval(gsv, kw, i));
}

int32_t argInt(GsvRec *gsv, CDB_KW *kw, int32_t i) {
    return static_cast<int32_t>(CDB_get_argval(gsv, kw, i));
}

/* A message through the host's message service. */
__attribute__((format(printf, 2, 3))) void hostMessage(GsvRec *gsv, const char *format, ...) {
    // vsnprintf cuts a longer message at 1199 characters plus the terminator, so a very long URL
    // pattern is shown shortened.
    char text[1200];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    MSG_message(gsv, 2, -3, text);
}

/* The texts of the children with id id of kw, skipping null ones, in a new
 * null-terminated heap array of room + 1 slots. False when memory fails. */
bool collectTexts(GsvRec *gsv, CDB_KW *kw, int32_t id, char ***out) {
    int32_t n = CDB_get_childct(gsv, kw, id);
    // The extra slot is for the terminator. With no children the result is still a real array
    // holding just the null, so a caller that wants null for "none" has to check the count first.
    char **array = static_cast<char **>(TosHeapAlloc(nullptr, (n + 1) * sizeof(char *)));
    if (array == nullptr) return false;
    int32_t used = 0;
    for (int32_t i = 0; i < n; i++) {
        char *text = argText(gsv, CDB_get_childkw(gsv, kw, id, i), 1);
        // Packs the texts without gaps, because readers stop at the first null. Texts a, null, b
        // become a, b, null.
        if (text != nullptr) array[used++] = text;
    }
    array[used] = nullptr;
    *out = array;
    return true;
}

/* Reads the `proxy` keyword into config. False when memory fails. */
bool readProxy(GsvRec *gsv, CDB_KW *kw, ConfigBlock *block) {
    TgwHttpConfig *config = &block->config;
    config->proxyHost = argText(gsv, kw, 1);
    config->proxyPort = static_cast<int16_t>(argInt(gsv, kw, 2));

    CDB_KW *noProxy = CDB_get_childkw(gsv, kw, kKwNoProxy, 0);
    // A noProxy block without servers gives an empty list rather than null. An array stored here
    // is released by configReadOutFree, also when a later step of this method fails.
    if (noProxy != nullptr && !collectTexts(gsv, noProxy, kKwServer, &config->noProxy))
        return false;

    CDB_KW *auth2 = CDB_get_childkw(gsv, kw, kKwProxyAuth2, 0);
    if (auth2 != nullptr) {
        config->proxyUser = argText(gsv, auth2, 1);
        char *scrambled = argText(gsv, auth2, 2);
        // decryptAdminPwd returns null for an empty text as well as for lack of memory. Testing
        // for empty first leaves null below with one meaning, memory exhausted.
        if (scrambled != nullptr && scrambled[0] != '\0') {
            block->clearPassword = decryptAdminPwd(scrambled);
            if (block->clearPassword == nullptr) return false;
            config->proxyPassword = block->clearPassword;
        } else {
            // A null or empty password is kept as the database gave it; clearPassword stays null,
            // so nothing is freed for it later.
            config->proxyPassword = scrambled;
        }
    }
    /* Clear credentials win over scrambled ones. */
    CDB_KW *auth = CDB_get_childkw(gsv, kw, kKwProxyAuth, 0);
    // This block is read after proxyAuth2 so that it overwrites both user and password. The
    // password decoded above is then no longer referenced and is freed here; clearing the pointer
    // keeps configReadOutFree from freeing it a second time.
    if (auth != nullptr) {
        config->proxyUser = argText(gsv, auth, 1);
        config->proxyPassword = argText(gsv, auth, 2);
        free(block->clearPassword);
        block->clearPassword = nullptr;
    }
    return true;
}

/* The top-level block's `concurrency` into security (1 when absent). False
 * for a number outside 1 to TGW_CONCURRENCY_MAX. */
bool readConcurrency(GsvRec *gsv, CDB_KW *block, SecurityConfig *security) {
    CDB_KW *kw = CDB_get_childkw(gsv, block, kKwConcurrency, 0);
    const int32_t n = kw != nullptr ? argInt(gsv, kw, 1) : 1;
    if (n < 1 || n > TGW_CONCURRENCY_MAX) {
        hostMessage(gsv, "tgwhttp: concurrency %d is out of range: 1 to %d", static_cast<int>(n),
                    TGW_CONCURRENCY_MAX);
        return false;
    }
    if (security != nullptr) security->concurrency = static_cast<uint8_t>(n);
    return true;
}

// Accepts "True" in any letter case, or "1". Every other text, and null, counts as false.
bool isTrueText(const char *text) {
    return text != nullptr && (TosStrCaseCmp(text, "True") == 0 || TosStrCaseCmp(text, "1") == 0);
}

/* ---- Scalar settings ---- */

/* How the first argument of a setting is stored in its field. */
enum ScalarKind : uint8_t {
    kScalarNumber, /* an integer, or a choice's value, in the field's 1, 2 or 4 bytes; the
                      reader has checked that it lies within the row's range */
    kScalarText,   /* a text of the database (char *) */
    kScalarYesNo   /* a text: 1 for "True" or "1" in any letter case, else 0 (int32_t) */
};

/* The values a field of type T holds (0 for a field that holds no number). */
template <typename T>
constexpr int64_t fieldMin() {
    if constexpr (std::is_arithmetic<T>::value) return std::numeric_limits<T>::min();
    return 0;
}
template <typename T>
constexpr int64_t fieldMax() {
    if constexpr (std::is_arithmetic<T>::value) return std::numeric_limits<T>::max();
    return 0;
}

/* One setting: where its keyword stands, which keyword, its field, and for a
 * number the values the file may give: those its field holds, or fewer. */
struct ScalarRow {
    int32_t block;   /* id of the parent block keyword, TGW_KW_TOP_LEVEL for the root */
    int32_t id;      /* the setting's keyword */
    uint16_t offset; /* of the field in the parent's record */
    uint8_t size;    /* of the field */
    ScalarKind kind;
    int64_t min, max; /* kScalarNumber: the range of the argument */
};

#define TGW_SCALAR_RANGE(block, id, Record, field, kind, min, max) \
    { block, id, offsetof(Record, field), sizeof(Record::field), kind, min, max }
#define TGW_SCALAR(block, id, Record, field, kind)                                        \
    TGW_SCALAR_RANGE(block, id, Record, field, kind, fieldMin<decltype(Record::field)>(), \
                     fieldMax<decltype(Record::field)>())

/* Every keyword with one argument that the reader stores as it is. Keywords
 * with more to them (repository, proxy, the blocks, cookieUrlFile) have
 * readers of their own. */
constexpr ScalarRow kScalars[] = {
    TGW_SCALAR(TGW_KW_TOP_LEVEL, kKwTimeout, TgwHttpConfig, timeout, kScalarNumber),
    TGW_SCALAR(TGW_KW_TOP_LEVEL, kKwRetries, TgwHttpConfig, retries, kScalarNumber),
    TGW_SCALAR(TGW_KW_TOP_LEVEL, kKwHostCache, TgwHttpConfig, hostCache, kScalarNumber),
    TGW_SCALAR(TGW_KW_TOP_LEVEL, kKwHeader, TgwHttpConfig, extraHeader, kScalarText),
    TGW_SCALAR(TGW_KW_TOP_LEVEL, kKwUserAgent, TgwHttpConfig, userAgent, kScalarText),
    TGW_SCALAR(TGW_KW_TOP_LEVEL, kKwAutoLogin, TgwHttpConfig, autoLogin, kScalarYesNo),
    TGW_SCALAR(TGW_KW_TOP_LEVEL, kKwHttpOnly, TgwHttpConfig, httpOnly, kScalarYesNo),
    TGW_SCALAR(kKwCookies, kKwCookieHeadersOnly, CookieConfig, cookieHeadersOnly, kScalarNumber),
    TGW_SCALAR(kKwCookies, kKwUseCookies, CookieConfig, useCookies, kScalarNumber),
    TGW_SCALAR(kKwRedirect, kKwRedirectHeadersOnly, RedirectConfig, redirectHeadersOnly,
               kScalarNumber),
    TGW_SCALAR(kKwSecurity, kKwMode, SecurityConfig, mode, kScalarNumber),
    /* A user's access cache keeps its answers 48 hours at most. */
    TGW_SCALAR_RANGE(kKwSecurity, kKwCacheTimeout, SecurityConfig, cacheTimeout, kScalarNumber, 0,
                     TGW_CACHE_TIMEOUT_MAX),
    TGW_SCALAR(kKwSecurity, kKwUsePreauthentication, SecurityConfig, usePreauthentication,
               kScalarNumber),
    TGW_SCALAR(kKwSecurity, kKwCacheCgiUrl, SecurityConfig, cacheCgiUrl, kScalarNumber),
    /* Only the top-level block knows the keyword. */
    TGW_SCALAR(kKwSecurity, kKwKeepAlive, SecurityConfig, keepAlive, kScalarNumber),
};

#undef TGW_SCALAR
#undef TGW_SCALAR_RANGE

/* The numbers of the keywords with readers of their own, each with the
 * range of the field it goes to. */
struct NumberRow {
    int32_t block;    /* id of the parent keyword, TGW_KW_TOP_LEVEL for the root */
    int32_t id;       /* the keyword */
    int32_t argument; /* which of its arguments, from 1 */
    int64_t min, max;
};

constexpr NumberRow kNumbers[] = {
    /* A port: its 16 bits go to TgwHttpConfig::proxyPort. */
    {TGW_KW_TOP_LEVEL, kKwProxy, 2, 0, 65535},
    {kKwRepository, kKwSecurityModuleId, 1,
     fieldMin<decltype(TgwHttpRepository::securityModuleId)>(),
     fieldMax<decltype(TgwHttpRepository::securityModuleId)>()},
};

/* Whether argument i of kw lies within min to max; one that does not is
 * reported with the file's path, the keyword's line and the range. */
bool argumentInRange(GsvRec *gsv, CDB_KW *kw, int32_t i, int64_t min, int64_t max,
                     const char *path) {
    const int64_t value = static_cast<int32_t>(CDB_get_argval(gsv, kw, i));
    if (value >= min && value <= max) return true;
    hostMessage(gsv, "%s:%d: argument %d of '%s' is out of range %lld to %lld: %lld", path,
                static_cast<int>(CDB_get_line(gsv, kw)), static_cast<int>(i),
                reinterpret_cast<const char *>(CDB_get_argval(gsv, kw, 0)),
                static_cast<long long>(min), static_cast<long long>(max),
                static_cast<long long>(value));
    return false;
}

/* Whether every number below kw (the keyword with id kwId) lies within the
 * range of the field it goes to, at every depth: the numbers of kScalars and
 * of kNumbers. False after reporting the first that does not. */
bool numbersInRange(GsvRec *gsv, CDB_KW *kw, int32_t kwId, const char *path) {
    const int32_t n = CDB_get_childct(gsv, kw, 0);
    for (int32_t c = 0; c < n; c++) {
        CDB_KW *child = CDB_get_childkw(gsv, kw, 0, c);
        const int32_t id = static_cast<int32_t>(CDB_get_argval(gsv, child, -1));
        for (const ScalarRow &row : kScalars)
            if (row.block == kwId && row.id == id && row.kind == kScalarNumber &&
                !argumentInRange(gsv, child, 1, row.min, row.max, path))
                return false;
        for (const NumberRow &row : kNumbers)
            if (row.block == kwId && row.id == id &&
                !argumentInRange(gsv, child, row.argument, row.min, row.max, path))
                return false;
        if (!numbersInRange(gsv, child, id, path)) return false;
    }
    return true;
}

/* Every field has the width that its kind stores. */
constexpr bool scalarWidthsFit() {
    for (const ScalarRow &row : kScalars) {
        bool fits = row.kind == kScalarText    ? row.size == sizeof(char *)
                    : row.kind == kScalarYesNo ? row.size == sizeof(int32_t)
                                               : row.size == 1 || row.size == 2 || row.size == 4;
        if (!fits) return false;
    }
    return true;
}
static_assert(scalarWidthsFit(), "a scalar setting's field does not fit its kind");

void storeScalar(const ScalarRow &row, intptr_t argument, void *record) {
    char *field = static_cast<char *>(record) + row.offset;
    switch (row.kind) {
        case kScalarText: {
            char *text = reinterpret_cast<char *>(argument);
            memcpy(field, &text, sizeof text);
            break;
        }
        case kScalarYesNo: {
            int32_t yes = isTrueText(reinterpret_cast<const char *>(argument)) ? 1 : 0;
            memcpy(field, &yes, sizeof yes);
            break;
        }
        case kScalarNumber:
            if (row.size == 1) {
                uint8_t v = static_cast<uint8_t>(argument);
                memcpy(field, &v, sizeof v);
            } else if (row.size == 2) {
                uint16_t v = static_cast<uint16_t>(argument);
                memcpy(field, &v, sizeof v);
            } else {
                int32_t v = static_cast<int32_t>(argument);
                memcpy(field, &v, sizeof v);
            }
            break;
    }
}

}  // namespace

void readScalarSettings(GsvRec *gsv, CDB_KW *block, int32_t blockId, void *record) {
    for (const ScalarRow &row : kScalars) {
        if (row.block != blockId) continue;
        /* Each may appear once (the keyword table says so): its first instance. */
        CDB_KW *kw = CDB_get_childkw(gsv, block, row.id, 0);
        if (kw != nullptr) storeScalar(row, CDB_get_argval(gsv, kw, 1), record);
    }
}

/* ---- Paths ---- */

bool configFilePath(char *out, const char *directory, const char *name) {
    size_t dirLength = strlen(directory);
    bool needsSlash = dirLength > 0 && directory[dirLength - 1] != '/';
    if (dirLength + (needsSlash ? 1 : 0) + strlen(name) + 1 > TGW_CFG_PATH_SIZE) {
        snprintf(out, TGW_CFG_PATH_SIZE, "%s", directory);
        return false;
    }
    memcpy(out, directory, dirLength + 1);
    TosPathAddChild(out, name);
    return true;
}

/* ---- Passwords ---- */

/* The scramble shifts printable bytes (blank to tilde) within that range of
 * 95; every other byte stays as it is, so any password reads back to itself. */
namespace {
constexpr int kPrintFirst = 32;
constexpr int kPrintLast = 126;
constexpr int kPrintCount = kPrintLast - kPrintFirst + 1;

// Returns a shifted copy in malloc memory that the caller frees. With the shift of 3, 'a' becomes
// 'd' going up, and '~' (126) becomes 129, then 129 - 95 = 34, the double quote; going down, 34
// gives 31 and then 126 again.
char *shiftText(const char *text, bool up) {
    size_t n = strlen(text);
    char *out = static_cast<char *>(malloc(n + 1));
    if (out == nullptr) return nullptr;
    // Running to i equal to n copies the terminator too: 0 lies outside the printable range and so
    // passes unshifted.
    for (size_t i = 0; i <= n; i++) {
        // The signed cast makes bytes from 128 up negative, so they fall below kPrintFirst and are
        // copied unchanged whether plain char is signed or not.
        int c = static_cast<signed char>(text[i]);
        if (c >= kPrintFirst && c <= kPrintLast) {
            if (up) {
                c += TGW_PWD_SHIFT;
                // One correction by the range length is enough as long as TGW_PWD_SHIFT lies
                // between 0 and 95.
                if (c > kPrintLast) c -= kPrintCount;
            } else {
                c -= TGW_PWD_SHIFT;
                if (c < kPrintFirst) c += kPrintCount;
            }
        }
        out[i] = static_cast<char>(c);
    }
    return out;
}
}  // namespace

char *decryptAdminPwd(const char *text) {
    if (text == nullptr || text[0] == '\0') return nullptr;
    return shiftText(text, false);
}

char *encryptAdminPwd(const char *text) {
    // Differs from decryptAdminPwd for an empty text: here the result is an empty heap copy, so
    // null means either null input or no memory.
    if (text == nullptr) return nullptr;
    return shiftText(text, true);
}

/* ---- Repositories ---- */

namespace {

/* The name, value, ..., null array of the two-argument children with id of
 * kw into *out (heap); null when there are none. False when memory fails. */
bool collectPairs(GsvRec *gsv, CDB_KW *kw, int32_t id, char ***out) {
    int32_t n = CDB_get_childct(gsv, kw, id);
    if (n <= 0) return true;
    char **pairs = static_cast<char **>(TosHeapAlloc(nullptr, (2 * n + 1) * sizeof(char *)));
    if (pairs == nullptr) return false;
    for (int32_t i = 0; i < n; i++) {
        CDB_KW *pair = CDB_get_childkw(gsv, kw, id, i);
        pairs[2 * i] = argText(gsv, pair, 1);
        pairs[2 * i + 1] = argText(gsv, pair, 2);
    }
    pairs[2 * n] = nullptr;
    *out = pairs;
    return true;
}

bool present(const char *text) {
    return text != nullptr && text[0] != '\0';
}

/* The text of kw's child with id, or null when there is none. */
char *childText(GsvRec *gsv, CDB_KW *kw, int32_t id) {
    CDB_KW *child = CDB_get_childkw(gsv, kw, id, 0);
    return child != nullptr ? argText(gsv, child, 1) : nullptr;
}

/* The repository's `loginForm` block, when it has one, into repo->loginForm.
 * False when memory fails or the block names no user or password input,
 * which a form login cannot do without (reported with the repository). */
bool readLoginForm(GsvRec *gsv, CDB_KW *kw, TgwHttpRepository *repo) {
    CDB_KW *block = CDB_get_childkw(gsv, kw, kKwLoginForm, 0);
    if (block == nullptr) return true;
    TgwLoginForm *form = static_cast<TgwLoginForm *>(TosHeapAlloc(nullptr, sizeof(TgwLoginForm)));
    if (form == nullptr) return false;
    repo->loginForm = form;
    form->formUrl = childText(gsv, block, kKwFormUrl);
    form->userField = childText(gsv, block, kKwUserField);
    form->passwordField = childText(gsv, block, kKwPasswordField);
    form->successCookie = childText(gsv, block, kKwSuccessCookie);
    if (!present(form->userField) || !present(form->passwordField)) {
        const char *name = argText(gsv, kw, 1);
        hostMessage(gsv,
                    "tgwhttp: the loginForm of repository '%s' needs userField and passwordField",
                    name != nullptr ? name : "");
        return false;
    }
    return collectPairs(gsv, block, kKwField, &form->fields);
}

}  // namespace

TgwHttpRepository *getReposFromCdb(GsvRec *gsv, CDB *db, CDB_KW *kw, int32_t position,
                                   uint16_t defaultModuleId, const char *collectionDirectory) {
    TgwHttpRepository *repo =
        static_cast<TgwHttpRepository *>(TosHeapAlloc(nullptr, sizeof(TgwHttpRepository)));
    if (repo == nullptr) return nullptr;

    /* URL patterns and their compiled forms, slot for slot; a pattern that
     * does not compile keeps its slot with a null program. */
    int32_t nUrls = CDB_get_childct(gsv, kw, kKwUrl);
    if (nUrls > 0) {
        repo->urls = static_cast<char **>(TosHeapAlloc(nullptr, (nUrls + 1) * sizeof(char *)));
        repo->compiled = static_cast<tgwhttp_regexp **>(
            TosHeapAlloc(nullptr, (nUrls + 1) * sizeof(tgwhttp_regexp *)));
        if (repo->urls == nullptr || repo->compiled == nullptr) goto fail;
        int32_t slot = 0;
        for (int32_t i = 0; i < nUrls; i++) {
            char *pattern = argText(gsv, CDB_get_childkw(gsv, kw, kKwUrl, i), 1);
            if (pattern == nullptr) continue;
            repo->urls[slot] = pattern;
            repo->compiled[slot] = tgwhttp_regcomp(pattern);
            if (repo->compiled[slot] == nullptr)
                hostMessage(gsv, "tgwhttp: bad regular expression string: '%s'", pattern);
            slot++;
        }
        repo->urls[slot] = nullptr;
        repo->compiled[slot] = nullptr;
    }

    /* Module data for other security modules: name, value, ..., null. */
    if (!collectPairs(gsv, kw, kKwModuleData, &repo->moduleData)) goto fail;
    if (!readLoginForm(gsv, kw, repo)) goto fail;

    if (CDB_get_childct(gsv, kw, kKwLoginUrl) > 0 &&
        !collectTexts(gsv, kw, kKwLoginUrl, &repo->loginUrls))
        goto fail;

    /* A repository without a block of its own takes the top-level one. */
    repo->cookies =
        getCookieConfig(gsv, db, CDB_get_childkw(gsv, kw, kKwCookies, 0), collectionDirectory);
    repo->redirect = getRedirectConfig(gsv, db, CDB_get_childkw(gsv, kw, kKwRedirect, 0));
    repo->security = getSecurityConfig(gsv, db, CDB_get_childkw(gsv, kw, kKwSecurity, 0));
    /* Settings of the top-level block alone. */
    if (repo->security != nullptr) {
        repo->security->usePreauthentication = 0;
        repo->security->keepAlive = 0;
    }

    repo->type = const_cast<char *>(tgwhttpRepositoryType);
    /* The file format always carries the name argument; an empty one counts
     * as no name. */
    repo->name = argText(gsv, kw, 1);
    if (repo->name == nullptr || repo->name[0] == '\0')
        repo->name = const_cast<char *>(defaultRepositoryName);

    {
        CDB_KW *module = CDB_get_childkw(gsv, kw, kKwSecurityModuleId, 0);
        uint16_t id =
            module != nullptr ? static_cast<uint16_t>(argInt(gsv, module, 1)) : defaultModuleId;
        repo->securityModuleId = defaultModuleId == 0 ? 0 : id;
    }
    if (position >= 65536) hostMessage(gsv, "tgwhttp: maximum number of repositories exceeded");
    repo->id = (static_cast<uint32_t>(repo->securityModuleId) << 16) +
               (UTL_strhash(gsv, repo->name, -3) & 0xFFFFu);
    return repo;

fail:
    freeReposFromCdb(repo);
    return nullptr;
}

void freeReposFromCdb(TgwHttpRepository *repo) {
    if (repo == nullptr) return;
    TosHeapFree(nullptr, repo->loginUrls);
    freeCookieConfig(repo->cookies);
    TosHeapFree(nullptr, repo->redirect);
    TosHeapFree(nullptr, repo->security);
    TosHeapFree(nullptr, repo->moduleData);
    if (repo->loginForm != nullptr) TosHeapFree(nullptr, repo->loginForm->fields);
    TosHeapFree(nullptr, repo->loginForm);
    /* Compiled slots may be null in the middle (bad patterns): walk the
     * pattern array, which is terminated at the same index. */
    if (repo->compiled != nullptr) {
        for (int32_t i = 0; repo->urls != nullptr && repo->urls[i] != nullptr; i++)
            free(repo->compiled[i]);
    }
    TosHeapFree(nullptr, repo->urls);
    TosHeapFree(nullptr, repo->compiled);
    TosHeapFree(nullptr, repo);
}

/* ---- The reader ---- */

namespace {

/* The repository count is 16 bits wide. */
constexpr int32_t kMaxRepositories =
    std::numeric_limits<decltype(TgwHttpConfig::repositoryCount)>::max();

}  // namespace

int16_t configRead(const TgwSessionNewArg *argument, TgwHttpConfig **out, TgwAppSession *session) {
    if (argument == nullptr || argument->hostSession == nullptr || argument->directory == nullptr ||
        out == nullptr)
        return kXamBadArgument;
    GsvRec *gsv = XamSessionGetGsv(static_cast<XamSession *>(argument->hostSession), 0);

    ConfigBlock *block = static_cast<ConfigBlock *>(TosHeapAlloc(nullptr, sizeof(ConfigBlock)));
    if (block == nullptr) return kXamNoMemory;
    TgwHttpConfig *config = &block->config;
    config->gsv = gsv;

    int16_t status = 0;
    char path[TGW_CFG_PATH_SIZE];
    const char *directory = argument->directory;
    /* No userAgent keyword: the gateway's own name. */
    config->userAgent = const_cast<char *>(tgwhttpDefaultUserAgent);

    if (!configFilePath(path, directory, tgwhttpConfigFileName)) {
        status = kXamBadConfig;
        goto fail;
    }

    if (CDB_create(gsv, &config->db, path) != 0 || CDB_read(gsv, config->db, path, 0, 0, 0) != 0 ||
        CDB_parse(gsv, config->db, p_root) != 0) {
        status = kXamBadConfig;
        goto fail;
    }

    {
        CDB_KW *root = CDB_get_rootkw(gsv, config->db);
        /* Every number must fit where it goes, rather than wrap into another
         * value: the fields, and the 16-bit repository count. */
        if (!numbersInRange(gsv, root, TGW_KW_TOP_LEVEL, path)) {
            status = kXamBadConfig;
            goto fail;
        }
        int32_t nRepos = CDB_get_childct(gsv, root, kKwRepository);
        if (nRepos > kMaxRepositories) {
            hostMessage(
                gsv, "%s:%d: 'repository' number %d is out of range: a configuration holds 0 to %d",
                path,
                static_cast<int>(
                    CDB_get_line(gsv, CDB_get_childkw(gsv, root, kKwRepository, kMaxRepositories))),
                static_cast<int>(kMaxRepositories + 1), static_cast<int>(kMaxRepositories));
            status = kXamBadConfig;
            goto fail;
        }
        if (nRepos > 0) {
            config->repositories = static_cast<TgwHttpRepository **>(
                TosHeapAlloc(nullptr, nRepos * sizeof(TgwHttpRepository *)));
            if (config->repositories == nullptr) {
                status = kXamNoMemory;
                goto fail;
            }
        }

        readScalarSettings(gsv, root, TGW_KW_TOP_LEVEL, config);

        int32_t nKeywords = CDB_get_childct(gsv, root, 0);
        for (int32_t i = 0; i < nKeywords; i++) {
            CDB_KW *kw = CDB_get_childkw(gsv, root, 0, i);
            switch (CDB_get_argval(gsv, kw, -1)) {
                case kKwRepository: {
                    TgwHttpRepository *repo = getReposFromCdb(gsv, config->db, kw, i,
                                                              argument->defaultModuleId, directory);
                    if (repo == nullptr) {
                        TGW_ERROR(session != nullptr ? session->context : nullptr,
                                  "Bad repository definition in '%s'", path);
                        status = kXamBadConfig;
                        goto fail;
                    }
                    config->repositories[config->repositoryCount++] = repo;
                    break;
                }
                case kKwProxy:
                    if (!readProxy(gsv, kw, block)) {
                        status = kXamNoMemory;
                        goto fail;
                    }
                    break;
                case kKwSecurity:
                    config->security = getSecurityConfig(gsv, config->db, kw);
                    if (!readConcurrency(gsv, kw, config->security)) {
                        status = kXamBadConfig;
                        goto fail;
                    }
                    break;
                default:
                    /* The one-argument settings were read above; the
                     * top-level cookies and redirect blocks serve as the
                     * repositories' defaults only. */
                    break;
            }
        }
    }

    /* An empty userAgent: none. */
    if (config->userAgent != nullptr && config->userAgent[0] == '\0') config->userAgent = nullptr;

    *out = config;
    createHttpTgwHttpReposAppData(config);
    return 0;

fail:
    configReadOutFree(config);
    TGW_ERROR(session != nullptr ? session->context : nullptr,
              "Failed reading http gateway configuration from '%s'", path);
    return status;
}

int16_t configReadOutFree(TgwHttpConfig *config) {
    if (config == nullptr) return 0;
    // Valid only for a pointer that configRead made, since it assumes a ConfigBlock around the
    // record.
    ConfigBlock *block = reinterpret_cast<ConfigBlock *>(config);
    for (uint16_t i = 0; config->repositories != nullptr && i < config->repositoryCount; i++) {
        TgwHttpRepository *repo = config->repositories[i];
        if (repo == nullptr) continue;
        // The app-data block is made by createHttpTgwHttpReposAppData, not by getReposFromCdb, so
        // freeReposFromCdb leaves it to this line.
        TosHeapFree(nullptr, repo->appData);
        freeReposFromCdb(repo);
    }
    TosHeapFree(nullptr, config->repositories);
    TosHeapFree(nullptr, config->noProxy);
    free(block->clearPassword);
    TosHeapFree(nullptr, config->security);
    // Ends the life of all texts that config and its repositories point to, so copies of those
    // pointers kept elsewhere become invalid. It must precede the release of the block, which
    // holds gsv and db.
    CDB_destroy(config->gsv, config->db);
    TosHeapFree(nullptr, block);
    return 0;
}
