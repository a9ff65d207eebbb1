// SPDX-License-Identifier: Apache-2.0
/* AppDataStruct: the per-session context that the cookie, redirect, string and
 * ACL operations and the request loop take first. Null is allowed everywhere:
 * then nothing goes to the error function and no trace texts are made. */
#ifndef TGW_SRC_APPDATA_H
#define TGW_SRC_APPDATA_H

#include <stdint.h>

#include "xam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host's message callback: (error argument, 16-bit code, text); result ignored. */
typedef int32_t (*TgwErrFunc)(void *arg, int16_t code, const char *text);

/* Codes given to the error function. */
enum {
    kTgwMsgError = 2,      /* a failure */
    kTgwMsgWarning = 4,    /* input that is skipped */
    kTgwMsgCollision = 16, /* hash collision in an interned table */
    kTgwMsgTrace = 64      /* trace banners and progress lines */
};

typedef struct AppDataStruct {
    GsvRec *gsv;         /* host service record (locale, STR_sprintf); may be null */
    TgwErrFunc errFunc;  /* the host's ERRFUNC; may be null */
    void *errArg;        /* its ERRARG */
    uint16_t traceFlags; /* bit 64 asks for trace texts through errFunc */
    int32_t logLevel;    /* diagnostics level of the gateway's log at session start */
} AppDataStruct;

#ifdef __cplusplus
}
#endif

#endif
