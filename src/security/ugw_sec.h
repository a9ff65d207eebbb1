// SPDX-License-Identifier: Apache-2.0
/* ugw_sec: the HTTP security module: its driver table and method table for
 * the host's security framework, the sign-on that leaves the user's security
 * object (name, password, cookie store, access cache) as the payload of the
 * user's certificate and its release, the credentials callback that answers
 * a web server's challenge from it, and the single-document access checks of
 * the module and of the result-set check and DocExist: against the web
 * server with the user's credentials and cookies, or through a foreign
 * security module. */
#ifndef TGW_SRC_SECURITY_UGW_SEC_H
#define TGW_SRC_SECURITY_UGW_SEC_H

#include <stdint.h>

#include "tgwhttp/config.h"
#include "tgwhttp/http.h"
#include "xam.h"
#include "xam_security.h"
#include "xam_user.h"

#ifdef __cplusplus
class CCookieTree;
class CMemoryCache;
class TgwDocRecord;
class HttpKeptConnections;
extern "C" {
#else
typedef struct CCookieTree CCookieTree;
typedef struct CMemoryCache CMemoryCache;
#endif

struct TgwAppSession;

/* The user's security object (44 bytes in the 32-bit layout): the payload of
 * a certificate of the HTTP security module, made zero-filled at sign-on. */
typedef struct TgwSecUser {
    TSecCertificate *certificate;       /*  0: the certificate that owns the object */
    char *userName;                     /*  4: "DOMAIN\user" or "user", in the text buffer */
    char *password;                     /*  8: in the same buffer, after the name's room */
    uint32_t reserved12;                /* 12 */
    TSecCertificate certificateStorage; /* 16: the certificate when the host handed in none */
    CCookieTree *cookieStore;           /* 36: owned: the user's cookies, or null */
    CMemoryCache *accessCache;          /* 40: owned: the user's access answers, or null */
} TgwSecUser;

/* The context of secThcAuthFunc for one check: whose credentials, and the
 * server (host in lower case, port) that may have them. */
typedef struct TgwSecAuthContext {
    TSecCertificate *certificate; /* the user's certificate, or null */
    const char *host;             /* host of the URL being checked, or null: nobody */
    uint16_t port;                /* its port */
    uint8_t challenged;           /* set once a server asked for credentials */
} TgwSecAuthContext;

/* The user's security object of certificate: its payload when that is one
 * (the payload's first word points back to the certificate), else null. */
TgwSecUser *TgwSecUserOf(const TSecCertificate *certificate);

/* Credentials callback (ThcAuthFunc) over a TgwSecAuthContext: marks the
 * context challenged and, when host and port are those of the context and
 * its certificate carries a security object, copies the user's name and
 * password into the buffers (each cut to its capacity less one); otherwise
 * both buffers are empty. 0, or (uint8_t)kXamBadArgument for a null
 * context. */
uint8_t secThcAuthFunc(void *context, const char *host, uint16_t port, const char *realm,
                       char *user, uint16_t userSize, char *password, uint16_t passwordSize);

/* ---- The module ---- */

/* The module's identity: id (57332 until the framework renumbers it), name
 * "HTTP Security", and the module data text, the credential file's path
 * (malloc), null until information request 3 sets it. Process-wide; the
 * framework's set-up calls change it and must not run during sign-ons. */
extern TSecModuleIden httpdata;

/* The driver table's "GetSecurityModule": a non-zero id replaces the module
 * id of httpdata; *out is the method table. 0; kXamBadArgument for null out. */
int16_t httpGetSecurityModule(const TSecAuthModule **out, uint16_t id);
/* 0; nothing else. */
int16_t httpInitializeSec(void);
int16_t httpFinalizeSec(void);
/* The address of httpdata. */
void *httpIdentify(void);
/* Information request (TSecModuleRq): code 0 gives output 0, 1 gives -1, 2
 * the credential templates, 3 makes a copy of the input text the module
 * data text (a null or empty input, or a failed copy, keeps the old one), 4
 * gives the module data text. 0 for these and for a null request;
 * kXamBadArgument for other codes. */
int16_t httpGetModuleInfo(void *request);

/* Signs a user on: prepares the user's security object as the payload of
 * *certificate (a new object holding the certificate when *certificate is
 * null; a new payload for a certificate with TSEC_CERT_HOST_PAYLOAD; else
 * the host's non-null payload, reused), fills it from credential (null: the
 * user's credential from the credential file), sets up the user's cookie
 * store and access cache from the repository data of the credential's
 * repository item, logs the user in at the login page or takes the
 * pre-authenticated cookies, and requests the cookie URLs. An earlier
 * sign-on's contents of the object are released first. 0 signed on;
 * kXamSignOnRefused when the login page refused (flag 0x20 set, the object
 * released as httpReleaseObject does); kXamBadArgument for a null
 * certificate pointer or a host payload that is null; kXamNoMemory (the
 * certificate is left prepared, for the caller to release). */
int16_t httpAuthenticate(void *credential, TSecCertificate **certificate);
/* Type 1: DocAccessCheck for each URL i whose bit i is clear in bitmap,
 * setting bit i when it passes; 0. Types 4 and 64: TSEC_NOT_SERVED. Other
 * types: 0, nothing checked. kXamBadArgument for a null object, or a type 1
 * object without reference or bitmap. */
int16_t httpCheckAccess(TSecCertificate *certificate, TSecAcObject *object, uint8_t *bitmap);
/* Type 16: releases the security object of the certificate that the
 * reference points to, by where it lives: the object holding the certificate
 * is freed and the caller's pointer cleared; a payload made for
 * TSEC_CERT_HOST_PAYLOAD is freed and the payload pointer cleared; in the
 * host's payload only what the module put there is freed and zeroed. Flag
 * 0x1 is cleared in a certificate that stays. Types 4 and 64: frees (free)
 * the block the referenced word holds and clears the word. 0;
 * TSEC_NOT_SERVED for a null object or reference or another type. */
int16_t httpReleaseObject(TSecAcObject *object);
/* A HEAD request for url with the user's credentials for url's own server
 * and the client's default time-outs. 0 when the server answered with the
 * document, kXamFailed otherwise. */
int16_t DocAccessCheck(const char *url, TSecCertificate *certificate);

/* True when the client's last reply (a download's) had a real status line:
 * "HTTP/1." and a digit, and a code of exactly three digits. A reply without
 * one downloads as a document, but it is no web server's answer to an access
 * question, so a check that gets it fails closed. */
bool TgwSecReplyAnswered(const HttpClientRec *client);

#ifdef __cplusplus
}

/* Frees the texts, cookie store and access cache that a sign-on put into
 * object (the text buffer wiped first) and zeroes those fields. Null is
 * ignored. */
void TgwSecUserClear(TgwSecUser *object);

/* The access check of url by a foreign module: an access-check object of
 * type 1 with url as its one entry goes to the module's checkAccess with
 * certificate. 0 granted (also without module or checkAccess); kXamAccessRefused
 * when the module leaves the result bit clear; the module's own status when
 * it fails. repository is not read. */
int16_t httpModuleCheckAccess(const TgwHttpRepository *repository, const TSecAuthModule *module,
                              TSecCertificate *certificate, const char *url);

/* The access check of url by its web server: a HEAD request (HttpDocExists)
 * with the session's connection settings and configured header, the user's
 * credentials for url's own server only, the user's cookie credential as a
 * Cookie line (TgwSecExtraHeader), and, when the user has a cookie store,
 * the user's cookies through a cookie parser of this check's own. 0 granted;
 * kXamAccessRefused when the server refuses the credentials, or when the
 * request was redirected to repository's login URL or its login form's page
 * (same origin and path); kXamFailed for any other failure. repository and
 * certificate may be null. */
int16_t httpAccessCheck2(const struct TgwAppSession *session, const TgwHttpRepository *repository,
                         TSecCertificate *certificate, const char *url);

/* The single-document check: a repository of another module than the HTTP
 * security module goes to httpModuleCheckAccess, everything else (also no
 * repository) to httpAccessCheck2. Results as theirs. */
int16_t httpCheckDocAccess(const struct TgwAppSession *session, const TgwHttpRepository *repository,
                           const TSecAuthModule *module, TSecCertificate *certificate,
                           const char *url);

/* The single-document check of a resolved document: as httpCheckDocAccess
 * with the record's repository, module, certificate and URL, its URL split
 * once by the record; the HEAD request takes a connection from kept and
 * leaves its own there when kept is given (the same user's connections). */
int16_t TgwSecCheckDocument(const struct TgwAppSession *session, const TgwDocRecord &doc,
                            HttpKeptConnections *kept = nullptr);

/* Whether the session's configuration keeps the connections of a check
 * (`keepAlive` of the top-level security block). */
bool TgwSecKeepsConnections(const struct TgwAppSession *session);

/* The per-document policy of the result-set check: TgwSecCheck
 * (security/ugw_sec_check.h). */

/* DocExist of key for user: whether the user may still reach the document,
 * asked as httpCheckDocAccess asks (credentials only when the repository's
 * module is known and the user holds a certificate). Results as
 * httpCheckDocAccess's. */
int16_t tgwHttpDocExists(const struct TgwAppSession *session, XamUser *user, const char *key);
#endif

#endif
