// SPDX-License-Identifier: Apache-2.0
/* The per-session call-status record: which operation a session is running,
 * on which key, and whether it is still inside it. Every session method sets
 * it on entry and on return; a crash dump prints it through TgwDiagDumpStatus. */
#ifndef TGW_SRC_TGWDIAG_H
#define TGW_SRC_TGWDIAG_H

#include <stdint.h>

#include "tdiag.h"
#include "xam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Written by every thread of a session and read by a dump at any time: its
 * fields are only accessed with relaxed atomic loads and stores. */
typedef struct TgwCallStatus {
    const char *key;      /* document key or URL of the running operation, not owned; or null */
    const char *function; /* static name of the operation, or null */
    uint8_t entering;     /* 1 while the operation runs, 0 after it returned */
} TgwCallStatus;

/* Operation codes; 0 and every code from 22 up record no name. */
enum TgwOpCode {
    kTgwOpDriverNew = 1,
    kTgwOpDriverFree = 2,
    kTgwOpSessionNew = 3,
    kTgwOpSessionFree = 4,
    kTgwOpSessionGetInfo = 5,
    kTgwOpSessionGetInfoFree = 6,
    kTgwOpStreamNew = 7,
    kTgwOpStreamFree = 8,
    kTgwOpStreamGetToken = 9,
    kTgwOpStreamFreeToken = 10,
    kTgwOpSynchSubscribe = 11,
    kTgwOpDocFieldRead = 12,
    kTgwOpDocFieldReadFree = 13,
    kTgwOpDocExist = 14,
    kTgwOpSecurityCheckDocs = 15,
    kTgwOpDocSetNew = 16,
    kTgwOpDocSetFree = 17,
    kTgwOpDocSetRead = 18,
    kTgwOpDocSetReadFree = 19,
    kTgwOpGetSchema = 20,
    kTgwOpGetSchemaFree = 21
};

/* Records operation code (with its name), the entering flag, and, while
 * entering, the key: the key parameter when not null, else the key field of
 * the argument record for StreamNew, DocFieldRead, DocExist and DocSetNew.
 * A leaving record (entering 0) keeps no key. Returns 0, or kXamBadArgument
 * (nothing changed) for a null status. */
int16_t TgwDiagSetStatus(uint32_t code, int32_t entering, const void *argument, const char *key,
                         TgwCallStatus *status);

/* Crash-dump callback, registered on channel 4 with a session's record as its
 * data: writes the record's lines into the dump. Returns dump. */
TDiagDumpRec *TgwDiagDumpStatus(TDiagDumpRec *dump);

#ifdef __cplusplus
}
#endif

#endif
