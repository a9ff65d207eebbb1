// Offsets and sizes of the configuration database's keyword-table records in
// the 32-bit layout: keyword descriptors (32 bytes), value descriptors
// (12 bytes) and choice-table entries (8 bytes).
#include <cstddef>
#include <type_traits>

#include "xam_cdb.h"

static_assert(sizeof(void *) == 4, "this check is compiled with -m32");

static_assert(std::is_standard_layout<CdbKwDesc>::value, "");
static_assert(offsetof(CdbKwDesc, name) == 0, "");
static_assert(offsetof(CdbKwDesc, id) == 4, "");
static_assert(offsetof(CdbKwDesc, minArgs) == 8, "");
static_assert(offsetof(CdbKwDesc, maxArgs) == 12, "");
static_assert(offsetof(CdbKwDesc, argTypes) == 16, "");
static_assert(offsetof(CdbKwDesc, kids) == 20, "");
static_assert(offsetof(CdbKwDesc, flags) == 24, "");
static_assert(sizeof(((CdbKwDesc *)0)->flags) == 2, "");
static_assert(offsetof(CdbKwDesc, reserved) == 26, "");
static_assert(sizeof(((CdbKwDesc *)0)->reserved) == 6, "");
static_assert(sizeof(CdbKwDesc) == 32, "");

static_assert(std::is_standard_layout<CdbValDesc>::value, "");
static_assert(offsetof(CdbValDesc, type) == 0, "");
static_assert(sizeof(((CdbValDesc *)0)->type) == 2, "");
static_assert(offsetof(CdbValDesc, reserved1) == 2, "");
static_assert(offsetof(CdbValDesc, choices) == 4, "");
static_assert(offsetof(CdbValDesc, reserved2) == 8, "");
static_assert(sizeof(((CdbValDesc *)0)->reserved2) == 4, "");
static_assert(sizeof(CdbValDesc) == 12, "");

static_assert(std::is_standard_layout<CdbChoice>::value, "");
static_assert(offsetof(CdbChoice, value) == 0, "");
static_assert(sizeof(((CdbChoice *)0)->value) == 4, "");
static_assert(offsetof(CdbChoice, word) == 4, "");
static_assert(sizeof(CdbChoice) == 8, "");

// The value codes and repetition flags that keyword tables carry.
static_assert(CDB_VT_TEXT == 0 && CDB_VT_INT == 2 && CDB_VT_CHOICE == 3, "");
static_assert(CDB_KW_REPEAT == 2 && CDB_KW_ONCE == 4, "");
