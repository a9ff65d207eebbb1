// SPDX-License-Identifier: Apache-2.0
// ILP32 layout of the diagnostics records: the 24-byte initialisation record,
// the dump record's data pointer (second word) and crash indicator (fourth
// word), and the level word at byte 112 of gDiagInfo.
#include <stddef.h>

#include <type_traits>

#include "layout_check.h"
#include "tdiag.h"

static_assert(sizeof(TDiagInitRec) == 24, "initialisation record");

TGW_LAYOUT_FIELD(TDiagDumpRec, channel, 0, 4);  // dump channel
TGW_LAYOUT_FIELD(TDiagDumpRec, data, 4, 4);     // dump data pointer: second word
TGW_LAYOUT_FIELD(TDiagDumpRec, serial, 8, 4);   // dump serial
TGW_LAYOUT_FIELD(TDiagDumpRec, crash, 12, 4);   // crash indicator: fourth word
static_assert(sizeof(TDiagDumpRec) == 16, "TDiagDumpRec");
static_assert(std::is_standard_layout<TDiagDumpRec>::value, "TDiagDumpRec layout");

static_assert(TDIAG_LEVEL_OFFSET == 112, "level word offset");
static_assert(sizeof(gDiagInfo) >= TDIAG_LEVEL_OFFSET + sizeof(int32_t), "level word fits");
static_assert(TDIAG_CHANNEL_TGW == 4, "plug-in channel");
