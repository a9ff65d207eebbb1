// SPDX-License-Identifier: Apache-2.0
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

/* Lets go of the certificate attached for (moduleId, repositoryId), through
 * its release. 0; kXamFailed when there is none; kXamBadArgument for a null
 * user. The certificate must not be in use by other threads. */
XAM_API int32_t XamUserDetachCertificate(XamUser *user, uint16_t moduleId, uint32_t repositoryId);

/* How the security framework prepares a certificate for a sign-on. */
#define TSEC_PREPARE_MODULE 0 /* none: the module makes the certificate */
#define TSEC_PREPARE_HOST 1   /* the host's certificate, flag 0x100: the module makes the payload */
#define TSEC_PREPARE_HOST_PAYLOAD \
    2 /* the host's certificate and a zero-filled payload of its own */

/* Sign-on request (16 bytes), zero-filled by the sender. */
typedef struct TSecSignOnRq {
    uint16_t size;         /*  0: 16 */
    uint16_t version;      /*  2: XAM_VERSION */
    uint16_t moduleId;     /*  4: the module that signs the user on */
    uint16_t prepare;      /*  6: TSEC_PREPARE_* */
    uint32_t repositoryId; /*  8: the host's certificate's repository id */
    uint32_t flags;        /* 12: further flags of the host's certificate (0x2, 0x4, 0x8) */
} TSecSignOnRq;

/* Signs user on through the module's authenticate with credential (null:
 * the module finds one itself) and attaches the resulting certificate to
 * the user under its module id and repository id, replacing and releasing
 * an earlier one. The certificate is released through the module's
 * releaseObject (type 16) when the user lets go of it; after a failed
 * sign-on whatever the module left is released at once. *result, when not
 * null, receives a copy of the certificate as the module left it (all zero
 * when it left none); on 0 its payload belongs to the attached certificate.
 * Returns the module's status (0 signed on); kXamBadArgument for a null
 * user or request, or a request smaller than 16 bytes or with an unknown
 * preparation; kXamFailed when no module has the id; kXamNoMemory (then
 * nothing is attached). */
XAM_API int16_t TSecSignOn(XamUser *user, const TSecSignOnRq *request,
                           const TSecCredential *credential, TSecCertificate *result);
/* Signs user off: releases the certificate attached for (moduleId,
 * repositoryId). Results as XamUserDetachCertificate. */
XAM_API int32_t TSecSignOff(XamUser *user, uint16_t moduleId, uint32_t repositoryId);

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
