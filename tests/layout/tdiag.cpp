// ILP32 layout of the diagnostics records: the 24-byte initialisation record,
// the dump record's data pointer (second word) and crash indicator (fourth
// word), and the level word at byte 112 of gDiagInfo.
#include <stddef.h>

#include <type_traits>

#include "tdiag.h"

static_assert(sizeof(TDiagInitRec) == 24, "initialisation record");

static_assert(offsetof(TDiagDumpRec, channel) == 0, "dump channel");
static_assert(offsetof(TDiagDumpRec, data) == 4, "dump data pointer: second word");
static_assert(offsetof(TDiagDumpRec, serial) == 8, "dump serial");
static_assert(offsetof(TDiagDumpRec, crash) == 12, "crash indicator: fourth word");
static_assert(sizeof(TDiagDumpRec) == 16, "TDiagDumpRec");
static_assert(std::is_standard_layout<TDiagDumpRec>::value, "TDiagDumpRec layout");

static_assert(TDIAG_LEVEL_OFFSET == 112, "level word offset");
static_assert(sizeof(gDiagInfo) >= TDIAG_LEVEL_OFFSET + sizeof(int32_t), "level word fits");
static_assert(TDIAG_CHANNEL_TGW == 4, "plug-in channel");
