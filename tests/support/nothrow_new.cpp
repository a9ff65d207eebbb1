// SPDX-License-Identifier: Apache-2.0
// The test programs' replacement of the non-throwing operator new: every
// object the code under test makes with new (std::nothrow) counts as one
// allocation on the Tos heap's fail-after switch and can be made to fail, so
// an out-of-memory loop reaches those objects as well as the Tos blocks. The
// memory itself comes from the throwing operator new, so delete (and the
// sanitizers' bookkeeping of new against delete) stays as it was.
#include <new>

#include "toscore/tos.h"

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    if (TosHeapCountAlloc() != 0) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    if (TosHeapCountAlloc() != 0) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
