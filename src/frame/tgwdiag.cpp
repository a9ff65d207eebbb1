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
    *status = TgwCallStatus{};
    const char *derived = nullptr;
    if (code < 22) {
        status->function = kOpNames[code];
        derived = argument_key(code, argument);
    }
    status->key = key != nullptr ? key : derived;
    status->entering = static_cast<uint8_t>(entering & 0xff);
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
    const TgwCallStatus *status = static_cast<const TgwCallStatus *>(dump->data);
    if (status == nullptr) {
        snprintf(line, sizeof line, "Empty Dump data (crash=%d)\n", crash);
        TDiagDumpLog(line);
        return dump;
    }
    snprintf(line, sizeof line, "Callback Dump data (crash=%d)\n", crash);
    TDiagDumpLog(line);
    snprintf(line, sizeof line, "Last function: %s\n",
             status->function != nullptr ? status->function : "Unknown");
    TDiagDumpLog(line);
    snprintf(line, sizeof line, "Entering function?: %s\n", status->entering ? "true" : "false");
    TDiagDumpLog(line);
    /* Keep the line feed when the key is cut: the key gets what room is left. */
    const char *key = status->key != nullptr ? status->key : "None";
    snprintf(line, sizeof line, "Last Key: %.*s\n", static_cast<int>(sizeof line - 12), key);
    TDiagDumpLog(line);
    return dump;
}
