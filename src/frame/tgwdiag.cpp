// SPDX-License-Identifier: Apache-2.0
/* Call-status record of a session and its crash-dump callback. */
#include "frame/tgwdiag.h"

#include <stdio.h>

#include "xam_args.h"

namespace {

/* Names of the operation codes 1..21; index 0 has none. */
const char *const kOpNames[22] = {
    nullptr,        "DriverNew",        "DriverFree",         "SessionNew",
    "SessionFree",  "SessionGetInfo",   "SessionGetInfoFree", "StreamNew",
    "StreamFree",   "StreamGetToken",   "StreamFreeToken",    "SynchSubscribe",
    "DocFieldRead", "DocFieldReadFree", "DocExist",           "SecurityCheckDocs",
    "DocSetNew",    "DocSetFree",       "DocSetRead",         "DocSetReadFree",
    "GetSchema",    "GetSchemaFree"};

/* The key that an operation's own argument record names, or null. */
const char *argument_key(uint32_t code, const void *argument) {
    if (argument == nullptr) return nullptr;
    switch (code) {
        case kTgwOpStreamNew:
            return static_cast<const TgwStreamNewArg *>(argument)->key;
        case kTgwOpDocFieldRead:
            return static_cast<const TgwDocFieldReadArg *>(argument)->key;
        case kTgwOpDocExist:
            return static_cast<const TgwDocExistArg *>(argument)->key;
        case kTgwOpDocSetNew:
            return static_cast<const TgwDocSetNewArg *>(argument)->key;
        default:
            return nullptr;
    }
}

}  // namespace

int16_t TgwDiagSetStatus(uint32_t code, int32_t entering, const void *argument, const char *key,
                         TgwCallStatus *status) {
    if (status == nullptr) return kXamBadArgument;
    const char *function = nullptr;
    const char *derived = nullptr;
    if (code < 22) {
        function = kOpNames[code];
        derived = argument_key(code, argument);
    }
    const uint8_t flag = static_cast<uint8_t>(entering & 0xff);
    /* A returned operation keeps no key: it points into a host record or a
     * stream that may be gone before a dump reads it. */
    const char *recorded = flag != 0 ? (key != nullptr ? key : derived) : nullptr;
    /* Every thread of a session writes the record and a dump may read it at
     * any time: each field is one relaxed atomic store, the layout unchanged. */
    __atomic_store_n(&status->key, recorded, __ATOMIC_RELAXED);
    __atomic_store_n(&status->function, function, __ATOMIC_RELAXED);
    __atomic_store_n(&status->entering, flag, __ATOMIC_RELAXED);
    return 0;
}

TDiagDumpRec *TgwDiagDumpStatus(TDiagDumpRec *dump) {
    if (dump == nullptr) {
        fputs("Fatal error: NULL arguments to the callback fn\n", stdout);
        fflush(stdout);
        return dump;
    }
    /* 512 bytes per line: snprintf cuts an over-long key so the line still fits. */
    char line[512];
    const int crash = static_cast<int>(static_cast<int32_t>(dump->crash));
    TgwCallStatus *status = static_cast<TgwCallStatus *>(dump->data);
    if (status == nullptr) {
        snprintf(line, sizeof line, "Empty Dump data (crash=%d)\n", crash);
        TDiagDumpLog(line);
        return dump;
    }
    snprintf(line, sizeof line, "Callback Dump data (crash=%d)\n", crash);
    TDiagDumpLog(line);
    /* The session's threads may be writing the record meanwhile. */
    const char *function = __atomic_load_n(&status->function, __ATOMIC_RELAXED);
    const uint8_t entering = __atomic_load_n(&status->entering, __ATOMIC_RELAXED);
    const char *key = __atomic_load_n(&status->key, __ATOMIC_RELAXED);
    snprintf(line, sizeof line, "Last function: %s\n", function != nullptr ? function : "Unknown");
    TDiagDumpLog(line);
    snprintf(line, sizeof line, "Entering function?: %s\n", entering ? "true" : "false");
    TDiagDumpLog(line);
    /* Keep the line feed when the key is cut: the key gets what room is left. */
    if (key == nullptr) key = "None";
    snprintf(line, sizeof line, "Last Key: %.*s\n", static_cast<int>(sizeof line - 12), key);
    TDiagDumpLog(line);
    return dump;
}
