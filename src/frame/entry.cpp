// SPDX-License-Identifier: Apache-2.0
/* The entry that the host looks up, and the attribute table through which it
 * learns the kit version, the lock storage, the threading model and the
 * methods of the plug-in. */
#include "frame/entry.h"

#include "frame/methods.h"
#include "xam.h"

namespace {

template <typename F>
const void *method(F *f) {
    return reinterpret_cast<const void *>(f);
}

const void *integer(uintptr_t v) {
    return reinterpret_cast<const void *>(v);
}

}  // namespace

unsigned char tlock[256];

/* The order of the pairs is part of the interface: hosts walk it in order. */
const void *const TgwHttpAttributes[1 + 2 * (TGW_ATTRIBUTE_PAIRS + 1)] = {
    "Tgw",
    "XamVersion",
    integer(XAM_VERSION),
    "NeedLock",
    tlock,
    "DriverNew",
    method(TgwHttpDriverNew),
    "DriverFree",
    method(TgwHttpDriverFree),
    "Multithreading",
    integer(1),
    "SessionNew",
    method(TgwHttpSessionNew),
    "SessionFree",
    method(TgwHttpSessionFree),
    "GetSchema",
    method(TgwHttpGetSchema),
    "GetSchemaFree",
    method(TgwHttpGetSchemaFree),
    "StreamNew",
    method(TgwHttpStreamNew),
    "StreamFree",
    method(TgwHttpStreamFree),
    "StreamGetToken",
    method(TgwHttpStreamGetToken),
    "StreamFreeToken",
    method(TgwHttpStreamFreeToken),
    "SessionGetInfo",
    method(TgwHttpSessionGetInfo),
    "SessionGetInfoFree",
    method(TgwHttpSessionGetInfoFree),
    "DocExist",
    method(TgwHttpDocExists),
    "SecurityCheckDocs",
    method(TgwHttpSecurityCheckDocs),
    "DocFieldRead",
    method(TgwHttpDocFieldRead),
    "DocFieldReadFree",
    method(TgwHttpDocFieldReadFree),
    nullptr,
    nullptr,
};

int32_t tgwhttp(const void *const **out) {
    *out = TgwHttpAttributes;
    return 0;
}
