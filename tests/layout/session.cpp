// SPDX-License-Identifier: Apache-2.0
// Offsets and sizes of the records of the gateway's session in the 32-bit
// layout: the session information record that SessionGetInfo hands the host
// and a stream's collection record. Each row checks a field's offset and its
// width.
#include <cstddef>
#include <type_traits>

#include "config/ugw_xam.h"
#include "xam_args.h"

static_assert(sizeof(void *) == 4, "this check is compiled with -m32");

#define FIELD(type, field, offset, width)                                         \
    static_assert(offsetof(type, field) == (offset), #type "." #field " offset"); \
    static_assert(sizeof(((type *)0)->field) == (width), #type "." #field " width")

static_assert(std::is_standard_layout<TgwSessionInfoRec>::value, "");
FIELD(TgwSessionInfoRec, reserved0, 0, 4);
FIELD(TgwSessionInfoRec, name, 4, 4);
FIELD(TgwSessionInfoRec, versionMajor, 8, 2);
FIELD(TgwSessionInfoRec, versionMinor, 10, 2);
FIELD(TgwSessionInfoRec, textCount, 12, 2);
FIELD(TgwSessionInfoRec, reserved14, 14, 2);
FIELD(TgwSessionInfoRec, texts, 16, 4);
FIELD(TgwSessionInfoRec, reserved20, 20, 4);
FIELD(TgwSessionInfoRec, session, 24, 4);
FIELD(TgwSessionInfoRec, reserved28, 28, 48);
FIELD(TgwSessionInfoRec, repositoryCount, 76, 2);
FIELD(TgwSessionInfoRec, reserved78, 78, 2);
FIELD(TgwSessionInfoRec, repositories, 80, 4);
FIELD(TgwSessionInfoRec, reserved84, 84, 20);
static_assert(sizeof(TgwSessionInfoRec) == 104, "");

FIELD(TCollectionRec, valid, 0, 4);
FIELD(TCollectionRec, handle, 4, 4);
FIELD(TCollectionRec, info, 8, 4);
static_assert(sizeof(TCollectionRec) == 12, "");
