// SPDX-License-Identifier: Apache-2.0
/* ugw_cfg: the gateway configuration inside the plug-in. The keyword table
 * that the host's configuration database checks "tgwhttp.cfg" against, the
 * file path builder, the table of one-argument settings, the reader of the
 * settings blocks (cookies, redirect, security) with the cookie
 * URL file, the repository reader, the per-repository app-data blocks, the
 * password scramble and the writer's tree builder. The exported reader and
 * writer are declared in tgwhttp/config.h. */
#ifndef TGW_SRC_UGW_CFG_H
#define TGW_SRC_UGW_CFG_H

#include <stdint.h>

#include "tgwhttp/config.h"
#include "xam.h"
#include "xam_cdb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Keyword table ---- */

/* Keyword ids; unique among the children of one parent only. */
enum {
    kKwRepository = 1,
    kKwProxy = 2,
    kKwTimeout = 3,
    kKwRetries = 4,
    kKwHeader = 5,
    kKwUserAgent = 6,
    kKwHostCache = 7,
    kKwAutoLogin = 8,
    kKwLoginUrl = 9,
    kKwSecurityModuleId = 11,
    kKwRealm = 12,
    kKwUrl = 13,
    kKwServer = 14,
    kKwDomain = 15,
    kKwHttpOnly = 16,
    kKwProxyAuth2 = 20,
    kKwProxyAuth = 21,
    kKwNoProxy = 22,
    kKwCookies = 23,
    kKwRedirect = 24,
    kKwSecurity = 25,
    kKwModuleData = 40,
    kKwLoginForm = 41,
    /* inside `cookies` */
    kKwCookieHeadersOnly = 1,
    kKwUseCookies = 2,
    kKwCookieUrlFile = 3,
    /* inside `redirect` */
    kKwRedirectHeadersOnly = 1,
    /* inside `security` */
    kKwMode = 1,
    kKwCacheTimeout = 2,
    kKwUsePreauthentication = 3,
    kKwCacheCgiUrl = 4,
    kKwConcurrency = 5, /* the top-level block only */
    kKwKeepAlive = 6,   /* the top-level block only */
    /* inside `loginForm` */
    kKwFormUrl = 1,
    kKwUserField = 2,
    kKwPasswordField = 3,
    kKwField = 4,
    kKwSuccessCookie = 5
};

/* Value descriptors of the argument types and the choice tables. */
extern const CdbValDesc gw_pv_str, gw_pv_int, gw_pv_bool, gw_pv_secmode;
extern const CdbChoice gw_cdbcg_bool[7];
extern const CdbChoice gw_cdbcg_secmode[6];
extern const CdbValDesc *const kwArgsStr[1];
extern const CdbValDesc *const kwArgsInt[1];
extern const CdbValDesc *const kwArgsStrInt[2];
extern const CdbValDesc *const kwArgsStrStr[2];
extern const CdbValDesc *const kwArgsBool[1];
extern const CdbValDesc *const kwArgsSecMode[1];

/* Keyword texts. */
extern const char kwstr_repository[], kwstr_proxy[], kwstr_timeout[], kwstr_retries[],
    kwstr_header[], kwstr_hostCache[], kwstr_userAgent[], kwstr_autoLogin[], kwstr_httpOnly[],
    kwstr_cookies[], kwstr_redirect[], kwstr_security[], kwstr_securityModuleId[], kwstr_realm[],
    kwstr_url[], kwstr_loginURL[], kwstr_server[], kwstr_domain[], kwstr_moduleData[],
    kwstr_proxyAuth2[], kwstr_proxyAuth[], kwstr_noProxy[], kwstr_cookieheadersonly[],
    kwstr_useCookies[], kwstr_cookieUrlFile[], kwstr_redirectheadersonly[], kwstr_mode[],
    kwstr_cachetimeout[], kwstr_usePreauthentication[], kwstr_cacheCgiUrl[], kwstr_loginForm[],
    kwstr_formURL[], kwstr_userField[], kwstr_passwordField[], kwstr_field[], kwstr_successCookie[],
    kwstr_concurrency[], kwstr_keepAlive[];

/* Keyword descriptors (32 bytes each in the 32-bit layout). */
extern const CdbKwDesc p_repository, p_proxy, p_timeout, p_retries, p_header, p_hostCache,
    p_userAgent, p_autoLogin, p_httpOnly, p_cookies, p_redirect, p_security, p_securityModuleId,
    p_realm, p_url, p_loginURL, p_server, p_domain, p_moduleData, p_proxyAuth2, p_proxyAuth,
    p_noProxy, p_cookieheadersonly, p_useCookies, p_cookieUrlFile, p_redirectheadersonly, p_mode,
    p_cachetimeout, p_usePreauthentication, p_cacheCgiUrl, p_loginForm, p_formURL, p_userField,
    p_passwordField, p_field, p_successCookie, p_concurrency, p_keepAlive;
/* The top-level `security` block: a repository's settings and `concurrency`. */
extern const CdbKwDesc p_topSecurity;

/* Child lists, null-terminated. */
extern const CdbKwDesc *const kwKids_repository[12];
extern const CdbKwDesc *const kwKids_proxy[4];
extern const CdbKwDesc *const kwKids_noProxy[4];
extern const CdbKwDesc *const kwKids_cookies[4];
extern const CdbKwDesc *const kwKids_redirect[2];
extern const CdbKwDesc *const kwKids_security[5];
extern const CdbKwDesc *const kwKids_loginForm[6];
extern const CdbKwDesc *const kwKids_topSecurity[7];

/* The twelve top-level keywords in their fixed order, then null. */
extern const CdbKwDesc *const p_root[13];

/* ---- Fixed texts ---- */

extern const char tgwhttpRepositoryType[];   /* "HTTP gateway repository (Kelvane)" */
extern const char defaultRepositoryName[];   /* "Kelvane HTTP gateway repository" */
extern const char tgwhttpDefaultUserAgent[]; /* "Kelvane-URL-Gateway/3.0" */
extern const char tgwhttpConfigFileName[];   /* "tgwhttp.cfg" */

/* Capacity of the configuration file's path, terminator included. */
#define TGW_CFG_PATH_SIZE 1024

/* The path of the file name in directory, into out (TGW_CFG_PATH_SIZE
 * bytes): directory and name joined as TosPathAddChild joins them (one '/'
 * between, none after an empty directory). The reader, the writer and the
 * cookie URL file all name their files with it. A path that does not fit is
 * refused rather than cut, since a cut path could name some other file:
 * false, and out then holds the directory (cut to fit) for messages. */
bool configFilePath(char *out, const char *directory, const char *name);

/* ---- Scalar settings ---- */

/* The parent given to readScalarSettings for the file's top level. */
#define TGW_KW_TOP_LEVEL 0

/* Stores the one-argument settings below block, the keyword with id blockId
 * (TGW_KW_TOP_LEVEL for the root), into record: a TgwHttpConfig for the top
 * level, else the block's record (CookieConfig, RedirectConfig or
 * SecurityConfig). The settings come from one table of keyword, field and
 * kind; a setting whose keyword is absent leaves its field alone. */
void readScalarSettings(GsvRec *gsv, CDB_KW *block, int32_t blockId, void *record);

/* ---- Settings blocks ---- */

/* Each reads the block keyword given (one found inside a repository) or, for
 * a null block, the first block of that kind at the top level of db, into a
 * new zero-filled heap record with the defaults set; the caller frees it
 * (freeCookieConfig for cookies, TosHeapFree for the others).
 * getCookieConfig: a record with only the defaults when no block exists;
 * null only when memory is exhausted or both block and db are null. When use
 * cookies is 1 and `cookieUrlFile` is set, the file's lines become the URL
 * list; a missing, empty or unreadable file leaves the list empty.
 * getRedirectConfig, getSecurityConfig: null when no block exists or memory
 * is exhausted. */
CookieConfig *getCookieConfig(GsvRec *gsv, CDB *db, CDB_KW *block, const char *collectionDirectory);
RedirectConfig *getRedirectConfig(GsvRec *gsv, CDB *db, CDB_KW *block);
SecurityConfig *getSecurityConfig(GsvRec *gsv, CDB *db, CDB_KW *block);
/* Frees the URL texts, their array and the record. Null is accepted. */
void freeCookieConfig(CookieConfig *cookies);

/* ---- Repositories ---- */

/* Builds one repository from a `repository` keyword at index position among
 * the top-level keywords. Texts point into db; arrays and records are heap
 * memory, compiled patterns come from malloc. A pattern that does not compile
 * keeps its slot with a null compiled expression (and is reported). A
 * `loginForm` block becomes the repository's TgwLoginForm (heap). Returns
 * null when memory is exhausted or a `loginForm` block lacks its userField or
 * passwordField (reported through MSG_message); nothing is then left
 * allocated. */
TgwHttpRepository *getReposFromCdb(GsvRec *gsv, CDB *db, CDB_KW *repository, int32_t position,
                                   uint16_t defaultModuleId, const char *collectionDirectory);
/* Releases what getReposFromCdb made (not the app-data block), the login
 * form included. Null is accepted. */
void freeReposFromCdb(TgwHttpRepository *repository);

/* ---- Passwords ---- */

/* The scramble shift of stored proxy passwords; the reader and the writer
 * must agree on it. */
#define TGW_PWD_SHIFT 3

/* The clear form of a scrambled password, allocated with malloc (free()),
 * or null for a null or empty text or when memory is exhausted. */
char *decryptAdminPwd(const char *text);
/* The scrambled form of a clear password (its inverse), allocated with
 * malloc; null for null text or no memory. */
char *encryptAdminPwd(const char *text);

/* ---- App data ---- */

/* The app-data block of a repository of the HTTP security module (or of one
 * without module data). Every field is one machine word (32-bit in the
 * 32-bit layout, whose offsets the comments give); the text area follows the
 * record at sizeof(TgwHttpReposAppData). Fields whose source is absent are 0. */
typedef struct TgwHttpReposAppData {
    uintptr_t timeout;           /*  0: the configuration's timeout, zero-extended */
    intptr_t proxyPort;          /*  4: sign-extended */
    char *loginUrl;              /*  8: first login URL, or an empty text; never null */
    char *userAgent;             /* 12: or null */
    char *proxyHost;             /* 16: or null */
    char *proxyPassword;         /* 20: or null */
    char *proxyUser;             /* 24: or null */
    char **noProxy;              /* 28: null-terminated, or null */
    char *extraHeader;           /* 32: or null */
    void *aclTree;               /* 36: g_pAclTree */
    void *cookieStrings;         /* 40: g_pcookieStr */
    uintptr_t cookieHeadersOnly; /* 44 */
    uintptr_t useCookies;        /* 48 */
    char **cookieUrls;           /* 52: into the repository's CookieConfig, or null */
    intptr_t cookieUrlCount;     /* 56 */
    uint8_t redirectHeadersOnly; /* 60 */
    uint8_t reserved61[sizeof(uintptr_t) - 1];
    intptr_t cacheTimeout;        /* 64 */
    uint8_t cacheCgiUrl;          /* 68 */
    uint8_t usePreauthentication; /* 69: always 0 for a repository */
    uint8_t reserved70[sizeof(uintptr_t) - 2];
    intptr_t mode;          /* 72 */
    intptr_t topUsePreauth; /* 76: of the top-level `security` block, 0 without one */
} TgwHttpReposAppData;      /* 80: the text area */

/* Bytes that the size formula adds to the texts and pointers: 112 in the
 * 32-bit layout (the record, room for the two 8-byte alignments and the
 * no-proxy terminator). */
#define TGW_APPDATA_BASE (28 * sizeof(uintptr_t))

/* Builds the app-data block of every repository of config and stores its
 * address and size in the repository. A null configuration or one without
 * repositories is left unchanged. When an allocation fails, that repository
 * and the following ones keep no block. */
void createHttpTgwHttpReposAppData(TgwHttpConfig *config);

/* The app-data block of repository when it is a TgwHttpReposAppData (a
 * repository of the HTTP security module, or one without module data), else
 * null: also for a null repository or one without block. */
const TgwHttpReposAppData *TgwReposHttpData(const TgwHttpRepository *repository);

/* ---- Writer ---- */

/* A new configuration database holding the keyword tree of config: every
 * setting the reader keeps (see configWrite), built with config's service
 * record; the caller destroys it with CDB_destroy. Texts set into the tree
 * point into config or its database, except the scrambled password, which
 * goes to *scrambled (malloc; the caller frees it after destroying the
 * database). Null when config is null, a repository lacks its name or
 * patterns, or a database call fails (nothing then stays allocated). */
CDB *cdbFromConfigStruct(GsvRec *gsv, const TgwHttpConfig *config, char **scrambled);

#ifdef __cplusplus
}
#endif

#endif
