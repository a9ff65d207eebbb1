// SPDX-License-Identifier: Apache-2.0
// Offsets and sizes of the plug-in frame's records in the 32-bit layout:
// host argument records, call status, lock records, diagnostics records,
// the portability layer's file and host blocks, and the context record.
#include <cstddef>
#include <type_traits>

#include "layout_check.h"
#include "base/appdata.h"
#include "tdiag.h"
#include "frame/tgwdiag.h"
#include "toscore/tos.h"
#include "xam.h"
#include "xam_args.h"

// Turns the frame's binary layout into compile-time facts: nothing here runs, and a record that
// drifts stops the build. TGW_LAYOUT_FIELD rows pin single fields, while the separate sizeof
// checks catch growth or shrinkage past the last row. The expected numbers hold just for 4-byte
// pointers, so the pointer width is asserted before the records.
static_assert(sizeof(void *) == 4, "this check is compiled with -m32");

static_assert(std::is_standard_layout<TgwStreamNewArg>::value, "");
TGW_LAYOUT_FIELD(TgwStreamNewArg, size, 0, 2);
TGW_LAYOUT_FIELD(TgwStreamNewArg, version, 2, 2);
// Bytes 4 to 7 have no row, and neither do 12 to 19 or 32 to 47; only the offsets after them and
// the total size hold those gaps in place.
TGW_LAYOUT_FIELD(TgwStreamNewArg, collection, 8, 4);
TGW_LAYOUT_FIELD(TgwStreamNewArg, oob, 20, 4);
TGW_LAYOUT_FIELD(TgwStreamNewArg, flags, 24, 4);
TGW_LAYOUT_FIELD(TgwStreamNewArg, key, 28, 4);
TGW_LAYOUT_FIELD(TgwStreamNewArg, docSet, 48, 4);
TGW_LAYOUT_FIELD(TgwStreamNewArg, docId, 52, 4);
TGW_LAYOUT_FIELD(TgwStreamNewArg, fieldValue, 56, 2);
// The last field ends at 56 + 2 = 58, and 4-byte alignment rounds the record up to 60.
static_assert(sizeof(TgwStreamNewArg) == 60, "");

TGW_LAYOUT_FIELD(TgwDocFieldReadArg, key, 4, 4);
TGW_LAYOUT_FIELD(TgwDocFieldReadArg, fieldValue, 8, 2);
// Two 16-bit fields share the word at 8, so the pointer after them lands on 12 with no padding.
TGW_LAYOUT_FIELD(TgwDocFieldReadArg, fieldCount, 10, 2);
TGW_LAYOUT_FIELD(TgwDocFieldReadArg, names, 12, 4);
TGW_LAYOUT_FIELD(TgwDocFieldReadArg, docSet, 16, 4);
TGW_LAYOUT_FIELD(TgwDocFieldReadArg, docId, 20, 4);
TGW_LAYOUT_FIELD(TgwDocExistArg, key, 4, 4);

TGW_LAYOUT_FIELD(TgwColumnInfo, type, 0, 4);
TGW_LAYOUT_FIELD(TgwColumnInfo, name, 4, 4);
TGW_LAYOUT_FIELD(TgwColumnInfo, flags, 8, 4);
TGW_LAYOUT_FIELD(TgwColumnInfo, form, 12, 2);
TGW_LAYOUT_FIELD(TgwColumnInfo, size, 14, 2);
TGW_LAYOUT_FIELD(TgwColumnInfo, id, 16, 4);
static_assert(sizeof(TgwColumnInfo) == 20, "");
TGW_LAYOUT_FIELD(TgwSchemaRec, size, 0, 2);
TGW_LAYOUT_FIELD(TgwSchemaRec, version, 2, 2);
TGW_LAYOUT_FIELD(TgwSchemaRec, session, 4, 4);
TGW_LAYOUT_FIELD(TgwSchemaRec, columnCount, 10, 2);
TGW_LAYOUT_FIELD(TgwSchemaRec, columns, 12, 4);
static_assert(sizeof(TgwSchemaRec) == 20, "");
TGW_LAYOUT_FIELD(TgwFieldReadResult, size, 0, 2);
TGW_LAYOUT_FIELD(TgwFieldReadResult, version, 2, 2);
TGW_LAYOUT_FIELD(TgwFieldReadResult, session, 4, 4);
// A full word, unlike the 16-bit count at 12, which leaves two bytes unused before columns at 16.
TGW_LAYOUT_FIELD(TgwFieldReadResult, one, 8, 4);
TGW_LAYOUT_FIELD(TgwFieldReadResult, count, 12, 2);
TGW_LAYOUT_FIELD(TgwFieldReadResult, columns, 16, 4);
TGW_LAYOUT_FIELD(TgwFieldReadResult, values, 20, 4);
TGW_LAYOUT_FIELD(TgwFieldReadResult, stream, 24, 4);
static_assert(sizeof(TgwFieldReadResult) == 28, "");
TGW_LAYOUT_FIELD(TgwDocSetNewArg, key, 4, 4);
static_assert(sizeof(XamAttrPair) == 8, "");

TGW_LAYOUT_FIELD(TgwCallStatus, key, 0, 4);
TGW_LAYOUT_FIELD(TgwCallStatus, function, 4, 4);
// One byte at 8, rounded up to a 12-byte record. Widening it to 4 bytes would keep that size, so
// only the width check would notice.
TGW_LAYOUT_FIELD(TgwCallStatus, entering, 8, 1);
static_assert(sizeof(TgwCallStatus) == 12, "");

// The cookie tree's bucket fields are checked at 96, 100 and 104 bytes past its mutex, so a new
// size here moves them too.
static_assert(sizeof(XamMutexRec) == 96, "");
static_assert(sizeof(XamSemaRec) == 128, "");

static_assert(sizeof(TDiagInitRec) == 24, "");
TGW_LAYOUT_FIELD(TDiagDumpRec, data, 4, 4);    // second word: the registered data
TGW_LAYOUT_FIELD(TDiagDumpRec, crash, 12, 4);  // fourth word: the crash indicator
// The 32-bit level must end inside gDiagInfo; the highest offset that passes is its size minus 4.
static_assert(TDIAG_LEVEL_OFFSET + sizeof(int32_t) <= sizeof(gDiagInfo), "");

TGW_LAYOUT_FIELD(TosFile, descriptor, 0, 4);
TGW_LAYOUT_FIELD(TosFile, position, 4, 4);
static_assert(sizeof(struct hostent) == 20, "");
static_assert(sizeof(TosHostBlock) == 1044, "");

TGW_LAYOUT_FIELD(AppDataStruct, gsv, 0, 4);
TGW_LAYOUT_FIELD(AppDataStruct, errFunc, 4, 4);
TGW_LAYOUT_FIELD(AppDataStruct, errArg, 8, 4);
TGW_LAYOUT_FIELD(AppDataStruct, traceFlags, 12, 2);
// Two padding bytes follow the 16-bit traceFlags, putting this at 16, not 14. No size is asserted,
// so fields appended after it go unnoticed here.
TGW_LAYOUT_FIELD(AppDataStruct, logLevel, 16, 4);
