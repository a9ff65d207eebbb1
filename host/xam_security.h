/* The security framework of the Xam host kit as plug-ins see it: the
 * certificate that a security module keeps for a user and a repository, the
 * access-check object, the method table of a security module, and the
 * registry of modules by id. */
#ifndef TGW_HOST_XAM_SECURITY_H
#define TGW_HOST_XAM_SECURITY_H

#include <stdint.h>

#include "xam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Certificate flag bits. */
#define TSEC_CERT_FILLED 0x1         /* the module filled the certificate's payload */
#define TSEC_CERT_LOGIN_FAILED 0x20  /* the login failed and the payload was released */
#define TSEC_CERT_HOST_PAYLOAD 0x100 /* the host asks the module to allocate the payload */

/* A user's certificate for one (module id, repository id) (20 bytes). */
typedef struct TSecCertificate {
    uint16_t moduleId;     /*  0: security module id */
    uint16_t reserved2;    /*  2 */
    uint32_t repositoryId; /*  4: repository identifier */
    uint32_t flags;        /*  8: TSEC_CERT_* bits */
    uint32_t payloadSize;  /* 12: bytes of the payload */
    void *payload;         /* 16: the module's object for the user, or null */
} TSecCertificate;

/* Payload type word of a cookie credential. */
#define TSEC_CRED_COOKIE 128

/* Payload of a cookie credential (12 bytes): a cookie the user presents to
 * the repository's web server. */
typedef struct TSecCookieCredential {
    uint32_t type;     /* 0: TSEC_CRED_COOKIE */
    const char *name;  /* 4: cookie name */
    const char *value; /* 8: cookie value */
} TSecCookieCredential;

/* Access-check object (12 bytes). Type 1: reference points to an array of
 * count URL texts; type 16: to the caller's certificate pointer. */
typedef struct TSecAcObject {
    uint32_t type;   /* 0 */
    uint32_t count;  /* 4 */
    void *reference; /* 8 */
} TSecAcObject;

/* Method table of a security module, in slot order, ended by a null slot.
 * A slot may be empty (null); a module without checkAccess cannot be asked
 * about single documents. */
typedef struct TSecAuthModule {
    int16_t (*initialize)(void);
    int16_t (*getModuleInfo)(void *request);
    void *(*identify)(void);
    int16_t (*finalize)(void);
    int16_t (*authenticate)(void *credential, TSecCertificate **certificate);
    /* (certificate, object, result bitmap): sets bit i for each granted URL i. */
    int16_t (*checkAccess)(TSecCertificate *certificate, TSecAcObject *object, uint8_t *bitmap);
    int16_t (*releaseObject)(TSecAcObject *object);
    void *end; /* null */
} TSecAuthModule;

/* Registers module (not copied; it must outlive its registration) under id,
 * replacing an earlier one; a null module removes the id. 0, or
 * kXamBadArgument for id 0 (no module), or kXamNoMemory. */
XAM_API int16_t TSecRegisterModule(uint16_t id, const TSecAuthModule *module);
/* The module registered under id, or null. Safe from any thread. */
XAM_API const TSecAuthModule *TSecModuleFromId(uint16_t id);

#ifdef __cplusplus
}
#endif

#endif
