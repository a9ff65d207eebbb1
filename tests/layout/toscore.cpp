// SPDX-License-Identifier: Apache-2.0
// ILP32 layout of the portability layer's records: the file handle and the
// host entry block of tos_gethostbyname.
#include <stddef.h>

#include <type_traits>

#include "layout_check.h"
#include "toscore/tos.h"

TGW_LAYOUT_FIELD(TosFile, descriptor, 0, 4);  // file descriptor
TGW_LAYOUT_FIELD(TosFile, position, 4, 4);    // file position
static_assert(sizeof(TosFile) == 8, "TosFile");
static_assert(std::is_standard_layout<TosFile>::value, "TosFile layout");

static_assert(sizeof(struct hostent) == 20, "system host entry");
TGW_LAYOUT_FIELD(TosHostBlock, entry, 0, 20);    // host entry first
TGW_LAYOUT_FIELD(TosHostBlock, work, 20, 1024);  // work area after the entry
static_assert(sizeof(TosHostBlock) == 1044, "host entry block");

static_assert(TOS_ERR_NOMEM == -1001 && TOS_ERR_BADARG == -1002 && TOS_ERR_OPEN == -1003, "codes");
