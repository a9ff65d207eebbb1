// SPDX-License-Identifier: Apache-2.0
/* Heap functions of the portability layer: zero-filled allocation from the
 * process heap, the fault-injection hook that tests use to make the n-th
 * allocation fail (every Tos allocation passes one counting point), and the
 * test hook that sees each block as it is freed. */
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "toscore/tos.h"

namespace {

/* Whether any test has called TosHeapFailAfter: until then no allocation is
 * counted, and the switch costs each allocation one relaxed load of a word
 * that is never written and shares its cache line with nothing, so threads
 * that allocate at once do not contend for it. */
alignas(64) std::atomic<bool> gCounting{false};

/* One word for both the counter and the injection target, so that a counted
 * allocation costs one relaxed fetch_add: the high 32 bits count allocations
 * since the last TosHeapFailAfter, the low 32 bits hold the number of the
 * allocation that fails (0: none). The count wraps off the top harmlessly. */
alignas(64) std::atomic<uint64_t> gAllocState{0};

/* The free hook of the tests; null in normal use. A line of its own: every
 * free reads it. */
alignas(64) std::atomic<TosHeapFreeHook> gFreeHook{nullptr};

/* Counts one allocation; true when this one is to fail. */
inline bool CountAlloc() {
    if (!gCounting.load(std::memory_order_relaxed)) return false;
    uint64_t old = gAllocState.fetch_add(uint64_t{1} << 32, std::memory_order_relaxed);
    uint32_t target = static_cast<uint32_t>(old);
    if (target == 0) return false;
    uint32_t count = static_cast<uint32_t>(old >> 32) + 1;
    return count == target;
}

/* Zero-filled block of size bytes (one byte for a size of 0, so a valid
 * request never looks like exhaustion). */
void *RawAlloc(int32_t size) {
    if (size < 0) return nullptr;
    return calloc(1, size == 0 ? 1 : static_cast<size_t>(size));
}

}  // namespace

extern "C" {

int32_t TosHeapFailAfter(int32_t n) {
    uint64_t next = n > 0 ? static_cast<uint32_t>(n) : 0;
    /* Counting starts with the first call and stays on: a test counts a
     * scenario's allocations with a call before and one after it. */
    gCounting.store(true, std::memory_order_relaxed);
    uint64_t old = gAllocState.exchange(next, std::memory_order_relaxed);
    return static_cast<int32_t>(old >> 32);
}

int32_t TosHeapCountAlloc(void) {
    return CountAlloc() ? 1 : 0;
}

void *TosHeapAlloc(void *heap, int32_t size) {
    (void)heap;
    if (CountAlloc()) return nullptr;
    return RawAlloc(size);
}

void *TosHeapRealloc(void *heap, void *p, int32_t size) {
    (void)heap;
    if (CountAlloc()) return nullptr;
    if (p == nullptr) return RawAlloc(size);
    if (size < 0) return nullptr;
    /* realloc(p, 0) would free p and return null, which a caller would take
     * for a failure with p still valid: keep a one-byte block instead. */
    return realloc(p, size == 0 ? 1 : static_cast<size_t>(size));
}

void TosHeapSetFreeHook(TosHeapFreeHook hook) {
    gFreeHook.store(hook, std::memory_order_relaxed);
}

void TosHeapFree(void *heap, void *p) {
    (void)heap;
    if (p == nullptr) return;
    TosHeapFreeHook hook = gFreeHook.load(std::memory_order_relaxed);
    if (hook != nullptr) hook(p);
    free(p);
}

char *TosHeapStrCpy(void *heap, const char *s) {
    (void)heap;
    if (s == nullptr) return nullptr;
    if (CountAlloc()) return nullptr;
    size_t len = strlen(s);
    if (len >= INT32_MAX) return nullptr;
    char *copy = static_cast<char *>(RawAlloc(static_cast<int32_t>(len + 1)));
    if (copy != nullptr) memcpy(copy, s, len + 1);
    return copy;
}

}  // extern "C"
