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

/* Makes a session of a host program: its service record and a function table
 * whose information entry is not served yet (it answers kXamFailed). name labels the
 * session in messages (copied; null gives ""). Returns 0 and *out, kXamBadArgument for a
 * null out, kXamNoMemory when memory is exhausted (then *out is null). */
XAM_API int32_t XamSessionNew(XamSession **out, const char *name);
/* Releases a session made by XamSessionNew and its service record. Null is
 * ignored. */
XAM_API void XamSessionFree(XamSession *session);
/* The session's service record; flags must be 0. Null for a null session.
 * The record lives as long as the session. */
XAM_API GsvRec *XamSessionGetGsv(XamSession *session, int32_t flags);
/* The name given to XamSessionNew ("" for a null session or record). */
XAM_API const char *XamGsvName(GsvRec *gsv);

#ifdef __cplusplus
}
#endif

#endif
