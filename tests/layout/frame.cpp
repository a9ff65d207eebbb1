// Offsets and sizes of the plug-in frame's records in the 32-bit layout:
// host argument records, call status, lock records, diagnostics records,
// the portability layer's file and host blocks, and the context record.
#include <cstddef>
#include <type_traits>

#include "base/appdata.h"
#include "tdiag.h"
#include "frame/tgwdiag.h"
#include "toscore/tos.h"
#include "xam.h"
#include "xam_args.h"

static_assert(sizeof(void *) == 4, "this check is compiled with -m32");

static_assert(std::is_standard_layout<TgwStreamNewArg>::value, "");
static_assert(offsetof(TgwStreamNewArg, size) == 0, "");
static_assert(offsetof(TgwStreamNewArg, version) == 2, "");
static_assert(offsetof(TgwStreamNewArg, collection) == 8, "");
static_assert(offsetof(TgwStreamNewArg, oob) == 20, "");
static_assert(offsetof(TgwStreamNewArg, flags) == 24, "");
static_assert(offsetof(TgwStreamNewArg, key) == 28, "");
static_assert(offsetof(TgwStreamNewArg, docSet) == 48, "");
static_assert(offsetof(TgwStreamNewArg, docId) == 52, "");
static_assert(offsetof(TgwStreamNewArg, fieldValue) == 56, "");
static_assert(sizeof(TgwStreamNewArg) == 60, "");

static_assert(offsetof(TgwDocFieldReadArg, key) == 4, "");
static_assert(offsetof(TgwDocFieldReadArg, fieldValue) == 8, "");
static_assert(offsetof(TgwDocFieldReadArg, fieldCount) == 10, "");
static_assert(offsetof(TgwDocFieldReadArg, names) == 12, "");
static_assert(offsetof(TgwDocFieldReadArg, docSet) == 16, "");
static_assert(offsetof(TgwDocFieldReadArg, docId) == 20, "");
static_assert(offsetof(TgwDocExistArg, key) == 4, "");
static_assert(offsetof(TgwDocSetNewArg, key) == 4, "");
static_assert(sizeof(XamAttrPair) == 8, "");

static_assert(offsetof(TgwCallStatus, key) == 0, "");
static_assert(offsetof(TgwCallStatus, function) == 4, "");
static_assert(offsetof(TgwCallStatus, entering) == 8, "");
static_assert(sizeof(TgwCallStatus) == 12, "");

static_assert(sizeof(XamMutexRec) == 96, "");
static_assert(sizeof(XamSemaRec) == 128, "");

static_assert(sizeof(TDiagInitRec) == 24, "");
static_assert(offsetof(TDiagDumpRec, data) == 4, "second word: the registered data");
static_assert(offsetof(TDiagDumpRec, crash) == 12, "fourth word: the crash indicator");
static_assert(TDIAG_LEVEL_OFFSET + sizeof(int32_t) <= sizeof(gDiagInfo), "");

static_assert(offsetof(TosFile, descriptor) == 0, "");
static_assert(offsetof(TosFile, position) == 4, "");
static_assert(sizeof(struct hostent) == 20, "");
static_assert(sizeof(TosHostBlock) == 1044, "");

static_assert(offsetof(AppDataStruct, gsv) == 0, "");
static_assert(offsetof(AppDataStruct, errFunc) == 4, "");
static_assert(offsetof(AppDataStruct, errArg) == 8, "");
static_assert(offsetof(AppDataStruct, traceFlags) == 12, "");
static_assert(offsetof(AppDataStruct, logLevel) == 16, "");
