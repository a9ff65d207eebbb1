// SPDX-License-Identifier: Apache-2.0
// Offsets and sizes of the configuration database's keyword-table records in
// the 32-bit layout: keyword descriptors (32 bytes), value descriptors
// (12 bytes) and choice-table entries (8 bytes).
#include <cstddef>
#include <type_traits>

#include "layout_check.h"
#include "xam_cdb.h"

static_assert(sizeof(void *) == 4, "this check is compiled with -m32");

static_assert(std::is_standard_layout<CdbKwDesc>::value, "");
TGW_LAYOUT_FIELD(CdbKwDesc, name, 0, 4);
TGW_LAYOUT_FIELD(CdbKwDesc, id, 4, 4);
TGW_LAYOUT_FIELD(CdbKwDesc, minArgs, 8, 4);
TGW_LAYOUT_FIELD(CdbKwDesc, maxArgs, 12, 4);
TGW_LAYOUT_FIELD(CdbKwDesc, argTypes, 16, 4);
TGW_LAYOUT_FIELD(CdbKwDesc, kids, 20, 4);
TGW_LAYOUT_FIELD(CdbKwDesc, flags, 24, 2);
static_assert(sizeof(((CdbKwDesc *)0)->flags) == 2, "");
TGW_LAYOUT_FIELD(CdbKwDesc, reserved, 26, 6);
static_assert(sizeof(((CdbKwDesc *)0)->reserved) == 6, "");
static_assert(sizeof(CdbKwDesc) == 32, "");

static_assert(std::is_standard_layout<CdbValDesc>::value, "");
TGW_LAYOUT_FIELD(CdbValDesc, type, 0, 2);
static_assert(sizeof(((CdbValDesc *)0)->type) == 2, "");
TGW_LAYOUT_FIELD(CdbValDesc, reserved1, 2, 2);
TGW_LAYOUT_FIELD(CdbValDesc, choices, 4, 4);
TGW_LAYOUT_FIELD(CdbValDesc, reserved2, 8, 4);
static_assert(sizeof(((CdbValDesc *)0)->reserved2) == 4, "");
static_assert(sizeof(CdbValDesc) == 12, "");

static_assert(std::is_standard_layout<CdbChoice>::value, "");
TGW_LAYOUT_FIELD(CdbChoice, value, 0, 4);
static_assert(sizeof(((CdbChoice *)0)->value) == 4, "");
TGW_LAYOUT_FIELD(CdbChoice, word, 4, 4);
static_assert(sizeof(CdbChoice) == 8, "");

// The value codes and repetition flags that keyword tables carry.
static_assert(CDB_VT_TEXT == 0 && CDB_VT_INT == 2 && CDB_VT_CHOICE == 3, "");
static_assert(CDB_KW_REPEAT == 2 && CDB_KW_ONCE == 4, "");
