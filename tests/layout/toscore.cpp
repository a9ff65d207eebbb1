// ILP32 layout of the portability layer's records: the file handle and the
// host entry block of tos_gethostbyname.
#include <stddef.h>

#include <type_traits>

#include "toscore/tos.h"

static_assert(offsetof(TosFile, descriptor) == 0, "file descriptor");
static_assert(offsetof(TosFile, position) == 4, "file position");
static_assert(sizeof(TosFile) == 8, "TosFile");
static_assert(std::is_standard_layout<TosFile>::value, "TosFile layout");

static_assert(sizeof(struct hostent) == 20, "system host entry");
static_assert(offsetof(TosHostBlock, entry) == 0, "host entry first");
static_assert(offsetof(TosHostBlock, work) == 20, "work area after the entry");
static_assert(sizeof(TosHostBlock) == 1044, "host entry block");

static_assert(TOS_ERR_NOMEM == -1001 && TOS_ERR_BADARG == -1002 && TOS_ERR_OPEN == -1003, "codes");
