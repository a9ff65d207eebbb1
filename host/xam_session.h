// SPDX-License-Identifier: Apache-2.0
/* Host sessions of the Xam host kit: the object a host hands to a plug-in's
 * SessionNew (and to the exported configRead) for one collection, with the
 * session's service record. A host object starts with the address of its
 * function table; the plug-in calls the entries it needs through it. */
#ifndef TGW_HOST_XAM_SESSION_H
#define TGW_HOST_XAM_SESSION_H

#include <stdint.h>

#include "xam.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XamSession XamSession;

/* Function table of a host session. Entries without a use for the plug-in
 * are kept as reserved words so that the order stays that of the kit. */
typedef struct XamSessionFuncs {
    void (*reserved0)(void);
    void (*reserved1)(void);
    void (*reserved2)(void);
    /* Fourth entry: answers an information request record into *result (a
     * record of the host, released through its own object). 0 on success. */
    int16_t (*sessionInfo)(XamSession *session, void *request, void **result);
} XamSessionFuncs;

/* The host session; the host's own fields follow the table pointer. */
struct XamSession {
    const XamSessionFuncs *funcs;
};

/* Kind of the session information request. */
#define XAM_SESSION_INFO_KIND 11

/* Session information request (60 bytes), zero-filled by the sender. */
typedef struct XamSessionInfoRq {
    uint16_t size;           /*  0: 60 */
    uint16_t version;        /*  2: XAM_VERSION */
    uint32_t reserved4[2];   /*  4 */
    uint32_t kind;           /* 12: XAM_SESSION_INFO_KIND */
    uint32_t reserved16[11]; /* 16 */
} XamSessionInfoRq;

typedef struct XamSessionInfo XamSessionInfo;

/* Function table of the object that owns an information result. */
typedef struct XamInfoOwnerFuncs {
    void (*reserved0)(void);
    void (*reserved1)(void);
    void (*reserved2)(void);
    void (*reserved3)(void);
    /* Fifth entry: releases the result record it is called with. */
    int16_t (*release)(XamSessionInfo *result);
} XamInfoOwnerFuncs;

typedef struct XamInfoOwner {
    const XamInfoOwnerFuncs *funcs;
} XamInfoOwner;

/* The answer to the session information request (72 bytes); the host owns
 * it until the owner's release entry is called with it. */
struct XamSessionInfo {
    uint16_t size;          /*  0: 72 */
    uint16_t version;       /*  2: XAM_VERSION */
    uint32_t reserved4[7];  /*  4 */
    uint16_t reserved32;    /* 32 */
    uint16_t messageMask;   /* 34: message codes the host wants to receive */
    uint16_t traceMask;     /* 36: message codes the host traces */
    uint16_t reserved38;    /* 38 */
    uint32_t reserved40[7]; /* 40 */
    XamInfoOwner *owner;    /* 68: releases this record */
};

/* Makes a session of a host program: its service record and a function table
 * whose fourth entry answers the session information request (kind 11) with
 * the masks set by XamSessionSetInfo (0 and 0 at first); other kinds are
 * refused with kXamBadArgument. name labels the session in messages (copied;
 * null gives ""). Returns 0 and *out, kXamBadArgument for a null out,
 * kXamNoMemory when memory is exhausted (then *out is null). */
XAM_API int32_t XamSessionNew(XamSession **out, const char *name);
/* Releases a session made by XamSessionNew and its service record. Null is
 * ignored. Results of the information request must be released before. */
XAM_API void XamSessionFree(XamSession *session);
/* What later information requests answer: the two masks, and status: 0 to
 * answer, any other value to refuse the request with that status. */
XAM_API void XamSessionSetInfo(XamSession *session, uint16_t messageMask, uint16_t traceMask,
                               int16_t status);
/* The session's service record; flags must be 0. Null for a null session.
 * The record lives as long as the session. */
XAM_API GsvRec *XamSessionGetGsv(XamSession *session, int32_t flags);
/* The name given to XamSessionNew ("" for a null session or record). */
XAM_API const char *XamGsvName(GsvRec *gsv);

#ifdef __cplusplus
}
#endif

#endif
