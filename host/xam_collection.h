// SPDX-License-Identifier: Apache-2.0
/* Collections of the Xam host kit: the handle a host passes to a plug-in's
 * SessionNew for one collection, the collection information record it hands
 * out on request (with the collection directory), and the two functions a
 * host gives DriverNew as "CollGetInfo" and "CollGetInfoFree". A handle and
 * an information record each start with the address of a function table. */
#ifndef TGW_HOST_XAM_COLLECTION_H
#define TGW_HOST_XAM_COLLECTION_H

#include <stdint.h>

#include "xam.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XamCollection XamCollection;
typedef struct XamCollInfo XamCollInfo;

/* Collection information request (36 bytes), zero-filled by the sender. */
typedef struct XamCollInfoRq {
    uint16_t size;         /* 0: 36 */
    uint16_t version;      /* 2: XAM_VERSION */
    uint32_t reserved4[8]; /* 4 */
} XamCollInfoRq;

/* Function table of a collection handle. */
typedef struct XamCollectionFuncs {
    void (*reserved[11])(void);
    /* Twelfth entry: answers an information request with a new record in
     * *info, released through the record's owner. 0 on success. */
    int16_t (*collectionInfo)(XamCollection *handle, XamCollInfoRq *request, XamCollInfo **info);
} XamCollectionFuncs;

struct XamCollection {
    const XamCollectionFuncs *funcs;
};

/* Function table of the object that owns an information record. */
typedef struct XamCollInfoOwnerFuncs {
    void (*reserved[12])(void);
    /* Thirteenth entry: releases the record it is called with. */
    int16_t (*release)(XamCollInfo *info);
} XamCollInfoOwnerFuncs;

typedef struct XamCollInfoOwner {
    const XamCollInfoOwnerFuncs *funcs;
} XamCollInfoOwner;

/* Collection information record (24 bytes); its texts live as long as it. */
struct XamCollInfo {
    uint16_t size;           /*  0: 24 */
    uint16_t version;        /*  2: XAM_VERSION */
    XamCollInfoOwner *owner; /*  4: releases this record */
    uint32_t reserved8[2];   /*  8 */
    const char *directory;   /* 16: the collection directory */
    const char *name;        /* 20: the collection's name */
};

/* The callbacks a host may hand DriverNew ("CollGetInfo", "CollGetInfoFree"). */
typedef int16_t (*XamCollGetInfoFunc)(XamCollection *handle, XamCollInfoRq *request,
                                      XamCollInfo **info);
typedef int16_t (*XamCollGetInfoFreeFunc)(XamCollInfo *info);

/* Makes a collection handle for directory (copied; the name is its last
 * path element). Returns 0 and *out; kXamBadArgument for a null out or
 * directory; kXamNoMemory (then *out is null). */
XAM_API int32_t XamCollectionNew(XamCollection **out, const char *directory);
/* Releases a handle; its information records must be released before. Null
 * is ignored. */
XAM_API void XamCollectionFree(XamCollection *handle);

/* As the handle's own twelfth entry: 0 and a new record in *info;
 * kXamBadArgument for a null handle, request or info, or a request smaller
 * than 36 bytes (then *info is null); kXamNoMemory. */
XAM_API int16_t CollGetInfo(XamCollection *handle, XamCollInfoRq *request, XamCollInfo **info);
/* Releases a record from CollGetInfo or from the handle's entry. Null is
 * accepted. Returns 0. */
XAM_API int16_t CollGetInfoFree(XamCollInfo *info);

#ifdef __cplusplus
}
#endif

#endif
