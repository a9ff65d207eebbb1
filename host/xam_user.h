/* Users of the Xam host kit: the user on whose behalf a host calls a
 * plug-in, with the certificates that security modules keep for the user,
 * one per (module id, repository id). */
#ifndef TGW_HOST_XAM_USER_H
#define TGW_HOST_XAM_USER_H

#include <stdint.h>

#include "xam.h"
#include "xam_security.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XamUser XamUser;

/* Certificate lookup record (20 bytes), zero-filled by the sender. */
typedef struct XamCertRq {
    uint16_t size;          /*  0: 20 */
    uint16_t version;       /*  2: XAM_VERSION */
    uint16_t moduleId;      /*  4: security module id */
    uint16_t reserved6;     /*  6 */
    uint32_t repositoryId;  /*  8: repository identifier */
    uint32_t reserved12[2]; /* 12 */
} XamCertRq;

/* Called when the user lets go of an attached certificate (replaced, or the
 * user released), with the argument given at attachment. */
typedef void (*XamCertRelease)(void *arg, TSecCertificate *certificate);

/* A new user without certificates; name is copied (null gives "").
 * 0 and *out; kXamBadArgument for a null out; kXamNoMemory. */
XAM_API int32_t XamUserNew(XamUser **out, const char *name);
/* Releases the user, each attached certificate through its release. Null is
 * ignored. No lookup may run at the same time. */
XAM_API void XamUserFree(XamUser *user);
XAM_API const char *XamUserName(const XamUser *user);

/* Attaches certificate (not copied) under its module id and repository id,
 * replacing (and releasing) one attached under the same pair. release, when
 * not null, is called with releaseArg once the user lets go of it. Lookups
 * may run on other threads meanwhile; a replaced certificate must not be in
 * use by them. 0; kXamBadArgument for a null user or certificate;
 * kXamNoMemory (then nothing is attached and nothing released). */
XAM_API int32_t XamUserAttachCertificate(XamUser *user, TSecCertificate *certificate,
                                         XamCertRelease release, void *releaseArg);
/* Attaches a cookie credential for (moduleId, repositoryId): a certificate
 * with flag TSEC_CERT_FILLED whose payload is a TSecCookieCredential with
 * copies of name and value, all owned by the user. Results as above;
 * kXamBadArgument also for a null name or value. */
XAM_API int32_t XamUserAttachCookie(XamUser *user, uint16_t moduleId, uint32_t repositoryId,
                                    const char *name, const char *value);

/* The certificate attached for the request's module id and repository id:
 * 0 and *certificate (owned by the user); kXamFailed when there is none;
 * kXamBadArgument for a null user, request or certificate, or a request
 * smaller than 20 bytes. *certificate is null on every failure. Safe from
 * any number of threads. */
XAM_API int16_t XamUserFindCertificate(XamUser *user, XamCertRq *request,
                                       TSecCertificate **certificate);
/* Number of XamUserFindCertificate calls made for user so far (for tests
 * that must show a lookup was not made). */
XAM_API uint32_t XamUserFindCount(const XamUser *user);

#ifdef __cplusplus
}
#endif

#endif
