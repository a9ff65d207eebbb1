// SPDX-License-Identifier: Apache-2.0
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

/* What a module's checkAccess or releaseObject answers for an object it
 * does not serve. */
#define TSEC_NOT_SERVED (-1)

/* Access-check object types. */
#define TSEC_AC_URLS 1         /* reference: an array of count URL texts */
#define TSEC_AC_BLOCK 4        /* reference: a word holding a malloc block */
#define TSEC_AC_CERTIFICATE 16 /* reference: the caller's certificate pointer */
#define TSEC_AC_BLOCK64 64     /* as TSEC_AC_BLOCK */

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

/* ---- Credentials ---- */

/* Item types of a credential. */
#define TSEC_ITEM_USER 1     /* value: user name (text) */
#define TSEC_ITEM_PASSWORD 2 /* value: password (text) */
#define TSEC_ITEM_DOMAIN 3   /* value: domain (text) */
#define TSEC_ITEM_REPOSITORY                                                                   \
    4                        /* value: the host's repository record (module id at 8, id at 12) \
                              */
#define TSEC_ITEM_NAMED 13   /* name and value texts; "Cookie" holds Set-Cookie header lines */
#define TSEC_ITEM_PREAUTH 14 /* value word: non-zero when the "Cookie" item replaces a login */

/* One item of a credential (16 bytes). */
typedef struct TSecCredItem {
    uint32_t type;       /*  0: TSEC_ITEM_* */
    void *value;         /*  4: text, record or word, by type */
    char *name;          /*  8: name of a named item, or null */
    uint32_t reserved12; /* 12 */
} TSecCredItem;

/* A credential: what a user presents to a security module at sign-on (8 bytes). */
typedef struct TSecCredential {
    uint32_t count;      /* 0: number of items */
    TSecCredItem *items; /* 4 */
} TSecCredential;

/* Reader of a packed credential: reads count bytes into buffer for the
 * unpack request context. 0 when all were read, 1 when fewer could be, -1
 * for a null context or buffer or a negative count. */
typedef int32_t (*TSecCredReader)(void *context, void *buffer, int32_t count);

/* Unpack request (28 bytes), zero-filled by the sender. */
typedef struct TSecUnpackRq {
    uint16_t size;         /*  0: 28 */
    uint16_t version;      /*  2: XAM_VERSION */
    uint8_t reserved4[12]; /*  4 */
    void *file;            /* 16: the reader's source (an open FILE) */
    uint32_t reserved20;   /* 20 */
    TSecCredReader reader; /* 24: called with the request as its context */
} TSecUnpackRq;

/* The packed form of a credential, all words little-endian:
 *   version (32 bits, TSEC_PACK_VERSION), item count (32 bits, at most
 *   TSEC_PACK_MAX_ITEMS), then per item: type, name length and value length
 *   (32 bits each, lengths at most TSEC_PACK_MAX_TEXT), the name bytes and the
 *   value bytes. Texts carry no terminator. A repository item's value is 8
 *   bytes: module id (16 bits), 16 zero bits, repository id (32 bits); a
 *   pre-authentication item's value is one 32-bit word. Other types than the
 *   TSEC_ITEM_* ones are refused. */
#define TSEC_PACK_VERSION 1
#define TSEC_PACK_MAX_ITEMS 64
#define TSEC_PACK_MAX_TEXT 65536

/* Packs credential into a new buffer: *out (malloc; the caller frees it with
 * free) of *size bytes. 0; kXamBadArgument for a null argument, an unknown
 * item type, a repository item without record, or a text longer than
 * TSEC_PACK_MAX_TEXT or more items than TSEC_PACK_MAX_ITEMS; kXamNoMemory.
 * *out is null and *size 0 on every failure. */
XAM_API int16_t TSecPackCredential(const TSecCredential *credential, uint8_t **out, uint32_t *size);
/* Reads the next packed credential through the request's reader into a new
 * credential *out, owned by the caller (TSecFreeCredential). A repository
 * item becomes the host's live repository record of that module id and
 * repository id when one is known (TSecSetRepositories), else a zero-filled
 * record of the host's repository type that carries only the two ids (no
 * repository data). flags are accepted and have no effect. 0; kXamFailed at
 * the end of the input, for truncated input or a bad version, count, length
 * or item; kXamBadArgument for a null argument or a request smaller than 28
 * bytes or without reader; kXamNoMemory. *out is null on every failure. */
XAM_API int16_t TSecUnpackCredential(TSecUnpackRq *request, TSecCredential **out, uint32_t flags);
/* Releases a credential made by TSecUnpackCredential. 0; kXamBadArgument
 * for null or a credential that unpacking did not make. */
XAM_API int16_t TSecFreeCredential(TSecCredential *credential);

/* Makes records (the host's repository records, as SessionGetInfo handed
 * them out; not copied) the ones that unpacked repository items resolve to,
 * by module id and repository id, replacing the earlier ones; a count of 0
 * forgets them. The records must stay alive until they are replaced or
 * forgotten. 0, or kXamNoMemory (then the earlier ones stay). */
XAM_API int16_t TSecSetRepositories(void *const *records, uint32_t count);

/* ---- Modules and drivers ---- */

/* Identity of a security module (12 bytes). */
typedef struct TSecModuleIden {
    uint16_t id;        /* 0: module id */
    uint16_t reserved2; /* 2 */
    const char *name;   /* 4: module name */
    char *data;         /* 8: module data text, or null */
} TSecModuleIden;

/* Module information request (12 bytes): code, input, output. */
typedef struct TSecModuleRq {
    int32_t code; /* 0: TSEC_INFO_* */
    void *input;  /* 4 */
    void *output; /* 8 */
} TSecModuleRq;

/* Information request codes. */
#define TSEC_INFO_ZERO 0      /* output 0 */
#define TSEC_INFO_MINUS_ONE 1 /* output -1 */
#define TSEC_INFO_TEMPLATES 2 /* output: the credential templates (TSecCredTemplates) */
#define TSEC_INFO_SET_DATA 3  /* input: new module data text (copied) */
#define TSEC_INFO_GET_DATA 4  /* output: the module data text */

/* The credential items a module asks for (16 bytes): required and optional
 * item templates, 16 bytes each, of which only the type word is set. */
typedef struct TSecCredTemplates {
    uint32_t requiredCount;       /*  0 */
    const TSecCredItem *required; /*  4 */
    uint32_t optionalCount;       /*  8 */
    const TSecCredItem *optional; /* 12 */
} TSecCredTemplates;

/* The driver table's "GetSecurityModule": a non-zero id renumbers the
 * module; stores the method table in *out. */
typedef int16_t (*TSecGetSecurityModule)(const TSecAuthModule **out, uint16_t id);
/* A security driver's entry: stores the driver table (tag "TSecDriver",
 * then key and value pairs, then a null key) in *out. */
typedef int32_t (*TSecDriverEntry)(const void *const **out);

typedef struct TSecDriver TSecDriver;

/* Loads the security driver whose entry is named entry from library, a
 * library that the host has already loaded (a dlopen handle), so that the
 * driver shares that copy's globals: reads the driver table, gets the
 * module (renumbered to moduleId when that is not 0), initialises it and
 * registers it under its identity's id. *out (release with TSecUnloadDriver)
 * on 0; kXamBadArgument for a null argument; kXamFailed when the entry, the
 * table's tag or "GetSecurityModule" is missing or the module fails;
 * kXamNoMemory. *out is null on every failure. */
XAM_API int16_t TSecLoadDriver(void *library, const char *entry, uint16_t moduleId,
                               TSecDriver **out);
/* Unregisters and finalises the driver's module and releases the record.
 * Certificates it made must have been released. Null is ignored. */
XAM_API void TSecUnloadDriver(TSecDriver *driver);
/* The id the driver's module is registered under; 0 for null. */
XAM_API uint16_t TSecDriverModuleId(const TSecDriver *driver);
/* Asks module moduleId for information code with input; its output goes to
 * *output when not null. The module's status, or kXamFailed when no module
 * has that id. */
XAM_API int16_t TSecModuleInfo(uint16_t moduleId, int32_t code, void *input, void **output);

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
