// SPDX-License-Identifier: Apache-2.0
// One row of a record's layout in the 32-bit build: the field's byte offset
// and its width. Both are checked, so neither a moved field nor one widened
// into the padding after it (which leaves every offset as it was) passes.
#ifndef TGW_TESTS_LAYOUT_LAYOUT_CHECK_H
#define TGW_TESTS_LAYOUT_LAYOUT_CHECK_H

#include <cstddef>

#define TGW_LAYOUT_FIELD(record, field, offset, width)                                 \
    static_assert(offsetof(record, field) == (offset), #record "::" #field " offset"); \
    static_assert(sizeof(record::field) == (width), #record "::" #field " width")

#endif
