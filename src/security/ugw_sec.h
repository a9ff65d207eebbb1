/* ugw_sec: the HTTP security module's side of a user: the security object
 * that a sign-on leaves as the payload of the user's certificate (name,
 * password, cookie store, access cache), the credentials callback that
 * answers a web server's challenge from it, and the single-document access
 * checks of the result-set check and of DocExist: against the web server
 * with the user's credentials and cookies, or through a foreign security
 * module. */
#ifndef TGW_SRC_SECURITY_UGW_SEC_H
#define TGW_SRC_SECURITY_UGW_SEC_H

#include <stdint.h>

#include "tgwhttp/config.h"
#include "xam.h"

#ifdef __cplusplus
class CCookieTree;
class CMemoryCache;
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

#ifdef __cplusplus
}

/* The access check of url by a foreign module: an access-check object of
 * type 1 with url as its one entry goes to the module's checkAccess with
 * certificate. 0 granted (also without module or checkAccess); kXamAccessRefused
 * when the module leaves the result bit clear; the module's own status when
 * it fails. repository is not read. */
int16_t httpModuleCheckAccess(const TgwHttpRepository *repository, const TSecAuthModule *module,
                              TSecCertificate *certificate, const char *url);

/* The access check of url by its web server: a HEAD request (HttpDocExists)
 * with the session's connection settings, the user's credentials for
 * url's own server only, and, when the user has a cookie store, the user's
 * cookies through a cookie parser of this check's own. 0 granted;
 * kXamAccessRefused when the server refuses the credentials, or when the
 * request was redirected to repository's login page (same origin and path);
 * kXamFailed for any other failure. repository and certificate may be null. */
int16_t httpAccessCheck2(const struct TgwAppSession *session, const TgwHttpRepository *repository,
                         TSecCertificate *certificate, const char *url);

/* The single-document check: a repository of another module than the HTTP
 * security module goes to httpModuleCheckAccess, everything else (also no
 * repository) to httpAccessCheck2. Results as theirs. */
int16_t httpCheckDocAccess(const struct TgwAppSession *session, const TgwHttpRepository *repository,
                           const TSecAuthModule *module, TSecCertificate *certificate,
                           const char *url);
#endif

#endif
