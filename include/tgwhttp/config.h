// SPDX-License-Identifier: Apache-2.0
/* The gateway configuration of a collection, as read from its "tgwhttp.cfg"
 * and written back: the configuration record, the repository records that
 * the host receives, the cookie, redirect and security settings, and the
 * exported reader and writer. Other programs of the kit declare the same
 * records from the same field lists, so the field order and widths here are
 * part of the binary interface. The byte offsets in the comments are those of
 * the 32-bit layout; the native build keeps the order with natural alignment.
 *
 * Ownership and threads. A configuration from configRead is the caller's
 * until configReadOutFree; every record and text in it belongs to it (texts
 * of the file live in its database) and goes with it. It is read-only:
 * several threads may read it at once, but none while configReadOutFree
 * runs. configRead and configWrite may run on several threads at once for
 * different host sessions and directories. */
#ifndef TGWHTTP_CONFIG_H
#define TGWHTTP_CONFIG_H

#include <stdint.h>

#include "tgwhttp/export.h"
#include "xam_args.h"

#ifdef __cplusplus
extern "C" {
#endif

struct GsvRec;         /* the host session's service record (host kit) */
struct CDB;            /* an open configuration database (host kit) */
struct tgwhttp_regexp; /* a compiled URL pattern */
struct TgwAppSession;  /* the gateway's collection session (opaque here) */

/* Security module id of the gateway's own "HTTP Security" module. */
#define TGW_HTTP_SECURITY_MODULE_ID 57332

/* Security modes of SecurityConfig.mode. */
#define TGW_SECMODE_DOCUMENT 0
#define TGW_SECMODE_WEBSERVER 1
#define TGW_SECMODE_DIRECTORY 2
#define TGW_SECMODE_REALM 3
#define TGW_SECMODE_NONE 4

/* Settings of a `cookies` block (12 bytes). */
typedef struct CookieConfig {
    uint8_t cookieHeadersOnly; /*  0: `cookieheadersonly`, default 1 */
    uint8_t useCookies;        /*  1: `useCookies`, default 1 */
    uint16_t reserved2;        /*  2: zero */
    char **cookieUrls;         /*  4: lines of the `cookieUrlFile`, each a heap copy; or null */
    int32_t cookieUrlCount;    /*  8: entries of cookieUrls */
} CookieConfig;

/* Settings of a `redirect` block (1 byte). */
typedef struct RedirectConfig {
    uint8_t redirectHeadersOnly; /* 0: `redirectheadersonly`, default 1 */
} RedirectConfig;

/* The longest time-out of a user's access cache in seconds (48 hours):
 * `cachetimeout` takes 0 to this. */
#define TGW_CACHE_TIMEOUT_MAX 172800

/* Settings of a `security` block (12 bytes). */
#define TGW_CONCURRENCY_MAX 64 /* the largest `concurrency` */
typedef struct SecurityConfig {
    int32_t cacheTimeout;         /*  0: `cachetimeout` in seconds, default 3600 */
    uint8_t cacheCgiUrl;          /*  4: `cacheCgiUrl`, default 0 */
    uint8_t usePreauthentication; /*  5: `usePreauthentication`, default 0 */
    uint8_t concurrency;          /*  6: `concurrency`, documents one result-set check asks
                                     at once: 1 to 64, default 1; top-level block only, zero
                                     in a repository's */
    uint8_t keepAlive;            /*  7: `keepAlive`, default 0: the HEAD requests of one
                                     check reuse connections; top-level block only */
    int32_t mode;                 /*  8: `mode`, a TGW_SECMODE_* value, default DOCUMENT */
} SecurityConfig;

/* Settings of a repository's `loginForm` block (20 bytes): a web site
 * that signs users on through an HTML form rather than an HTTP challenge.
 * The form is posted to the repository's first `loginURL`. Texts point into
 * the configuration's database. */
typedef struct TgwLoginForm {
    char *formUrl;       /*  0: `formURL`, the page that holds the form, or null */
    char *userField;     /*  4: `userField`, the name of the user name input */
    char *passwordField; /*  8: `passwordField`, the name of the password input */
    char **fields;       /* 12: `field` pairs, name, value, ..., null; or null */
    char *successCookie; /* 16: `successCookie`: a login succeeds only when the
                            server sets this cookie; or null */
} TgwLoginForm;

/* One repository (68 bytes); the host receives these as its repository
 * records. Texts from the file point into the configuration's database. */
typedef struct TgwHttpRepository {
    char *type;                       /*  0: "HTTP gateway repository (Kelvane)" */
    char *name;                       /*  4: `repository` argument or the default name */
    uint16_t securityModuleId;        /*  8: 0 for none */
    uint16_t reserved10;              /* 10: zero */
    uint32_t id;                      /* 12: module id << 16 | low 16 bits of the name hash */
    void *appData;                    /* 16: the repository's app-data block, or null */
    uint32_t appDataSize;             /* 20: its size in bytes */
    TgwLoginForm *loginForm;          /* 24: the `loginForm` block, or null */
    uint32_t reserved28;              /* 28: zero */
    char **urls;                      /* 32: URL patterns, null-terminated, or null */
    struct tgwhttp_regexp **compiled; /* 36: parallel to urls; null where a pattern is bad */
    uint32_t reserved40[2];           /* 40: zero */
    char **loginUrls;                 /* 48: null-terminated, or null */
    CookieConfig *cookies;            /* 52: or null (memory) */
    RedirectConfig *redirect;         /* 56: or null */
    SecurityConfig *security;         /* 60: or null */
    char **moduleData;                /* 64: name, value, ..., null; or null */
} TgwHttpRepository;

/* A collection's gateway configuration (68 bytes). */
typedef struct TgwHttpConfig {
    TgwHttpRepository **repositories; /*  0: in file order, or null */
    uint16_t repositoryCount;         /*  4 */
    uint16_t reserved6;               /*  6: zero */
    char *proxyHost;                  /*  8: `proxy` argument 1, or null */
    int16_t proxyPort;                /* 12: `proxy` argument 2 */
    uint16_t reserved14;              /* 14: zero */
    char *proxyUser;                  /* 16: or null */
    char *proxyPassword;              /* 20: in clear, or null */
    char **noProxy;                   /* 24: hosts reached directly, null-terminated; or null */
    char *userAgent;                  /* 28: or null for none */
    char *extraHeader;                /* 32: `header`, or null */
    uint16_t timeout;                 /* 36: `timeout` */
    uint16_t retries;                 /* 38: `retries` */
    int32_t hostCache;                /* 40: `hostCache` */
    uint32_t reserved44;              /* 44: zero */
    struct GsvRec *gsv;               /* 48: the session's service record */
    struct CDB *db;                   /* 52: the open configuration database */
    int32_t autoLogin;                /* 56: 0 or 1 */
    int32_t httpOnly;                 /* 60: 0 or 1 */
    SecurityConfig *security;         /* 64: the top-level `security` block, or null */
} TgwHttpConfig;

/* Reads the "tgwhttp.cfg" of the collection that argument names (its host
 * session, collection directory and default security module id) into a new
 * configuration stored in *out; on failure *out is untouched. session is the
 * calling gateway session or null; its context's error function receives the
 * failure messages. Returns 0; -14 for a missing argument, host session or
 * directory; -22 when memory is exhausted; -31 when the file cannot be
 * opened, read or parsed, a repository cannot be built, or the directory is
 * too long for a path. The caller frees the result with configReadOutFree. */
TGW_EXPORT int16_t configRead(const TgwSessionNewArg *argument, TgwHttpConfig **out,
                              struct TgwAppSession *session);

/* Releases a configuration made by configRead and everything it owns,
 * including its configuration database. Null is accepted. Returns 0. */
TGW_EXPORT int16_t configReadOutFree(TgwHttpConfig *config);

/* Writes config to directory/"tgwhttp.cfg" with every setting the reader
 * keeps, so that reading the file gives the same configuration: the
 * repositories (names, module ids, URL patterns, login URL, login form,
 * module data and their cookies, redirect and security settings, each in the repository's
 * own block), the proxy with credentials and no-proxy hosts, the user agent
 * (a null one as ""), timeout, retries, header, host cache, autoLogin,
 * httpOnly and the top-level security block (with its concurrency). A repository's cookie URLs are
 * written as the `cookieUrlFile` of the file they were read from (found in
 * config's database; a configuration built without one keeps no cookie URL
 * file). The realms, servers and domains, which the reader does not keep,
 * are not written. The text goes to a temporary file in the same
 * directory that replaces the old file only when it is complete, so a failed
 * write leaves the old file as it was and no temporary file behind. Returns
 * 0; -14 for a null configuration or directory, or when the temporary file
 * cannot be created or put in place; -31 when the keyword tree cannot be
 * built or written (for example a repository without name or patterns). */
TGW_EXPORT int16_t configWrite(const TgwHttpConfig *config, const char *directory);

#ifdef __cplusplus
}
#endif

#endif
