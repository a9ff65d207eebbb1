// SPDX-License-Identifier: Apache-2.0
/* ugw_drvr: the collection session record, at the bottom of the gateway so
 * that the configuration, security, stream and frame code can all read it
 * without including the frame; and the two process-wide interned tables
 * that the first DriverNew sets up. Forward declarations only. */
#ifndef TGW_SRC_CONFIG_UGW_SESSION_H
#define TGW_SRC_CONFIG_UGW_SESSION_H

#include <stdint.h>

#include "base/appdata.h"

class CStringsTree;
class CACLTree;
class CHTTPParser;
struct TgwHttpConfig;
struct TgwCallStatus;
class TgwWorkerPool;

extern "C" {

/* One per SessionNew, owned by the host until SessionFree. */
struct TgwAppSession {
    void *collGetInfo;                /* copied from the driver */
    void *collGetInfoFree;            /* copied from the driver */
    void *docRead;                    /* copied from the driver */
    TgwErrFunc errFunc;               /* copied from the driver */
    void *errArg;                     /* copied from the driver */
    struct TgwHttpConfig *config;     /* the collection's gateway configuration */
    int32_t filterMode;               /* from the environment; nonzero lets every document pass */
    CHTTPParser *cookieParser;        /* the session's cookie parser */
    AppDataStruct *context;           /* the session's context */
    struct TgwCallStatus *callStatus; /* registered with the diagnostics library */
    void *collection;                 /* the host's collection handle */
    uint8_t statusRegistered;         /* callStatus is registered for dumps */
    TgwWorkerPool *checkPool;         /* owned: the threads of concurrent checks, or null */
};

}  // extern "C"

/* The interned cookie strings and the ACL lookup table, or null. Written
 * only by DriverNew and DriverFree, which never run beside other methods. */
extern CStringsTree *g_pcookieStr;
extern CACLTree *g_pAclTree;

#endif
