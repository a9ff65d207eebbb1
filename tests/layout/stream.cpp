// SPDX-License-Identifier: Apache-2.0
// Offsets and sizes of the records of document streaming in the 32-bit
// layout: the token the host receives, with both readings of its two
// unions, and the out-of-band argument record of StreamNew.
#include <cstddef>
#include <type_traits>

#include "layout_check.h"
#include "xam_args.h"

static_assert(sizeof(void *) == 4, "this check is compiled with -m32");

static_assert(std::is_standard_layout<XamToken>::value, "");
TGW_LAYOUT_FIELD(XamToken, stream, 0, 4);
TGW_LAYOUT_FIELD(XamToken, reserved4, 4, 4);
TGW_LAYOUT_FIELD(XamToken, chunk, 8, 4);
TGW_LAYOUT_FIELD(XamToken, length, 12, 4);
TGW_LAYOUT_FIELD(XamToken, reserved16, 16, 4);
TGW_LAYOUT_FIELD(XamToken, flags, 20, 1);
TGW_LAYOUT_FIELD(XamToken, reserved21, 21, 1);
TGW_LAYOUT_FIELD(XamToken, type, 22, 2);
TGW_LAYOUT_FIELD(XamToken, u24.chunkLength, 24, 4);
TGW_LAYOUT_FIELD(XamToken, u24.name, 24, 4);
TGW_LAYOUT_FIELD(XamToken, u28.chunk, 28, 4);
TGW_LAYOUT_FIELD(XamToken, u28.kind, 28, 4);
TGW_LAYOUT_FIELD(XamToken, reserved32, 32, 4);
TGW_LAYOUT_FIELD(XamToken, value, 36, 4);
TGW_LAYOUT_FIELD(XamToken, text, 40, 4);
TGW_LAYOUT_FIELD(XamToken, reserved44, 44, 4);
static_assert(sizeof(XamToken) == 48, "");

static_assert(std::is_standard_layout<tgwHttpOOBArgRec>::value, "");
TGW_LAYOUT_FIELD(tgwHttpOOBArgRec, tag, 0, 4);
TGW_LAYOUT_FIELD(tgwHttpOOBArgRec, reserved4, 4, 4);
TGW_LAYOUT_FIELD(tgwHttpOOBArgRec, reserved8, 8, 4);
TGW_LAYOUT_FIELD(tgwHttpOOBArgRec, header, 12, 4);
static_assert(sizeof(tgwHttpOOBArgRec) == 16, "");
