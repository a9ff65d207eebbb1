// SPDX-License-Identifier: Apache-2.0
/* CHeapEx: chunked block heap with a size-ordered free list and bulk release.
 * Blocks are a signed 32-bit size word (padded to one machine word) followed
 * by the payload; a free block keeps its size and links to the next free block
 * through the first word of its payload. */
#include "containers/cheap.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "toscore/tos.h"

namespace {

/* Largest request: the chunk size (request + header + slack, rounded) must fit
 * the unsigned 32-bit chunk fields and the request the signed size word. */
constexpr long kMaxRequest = 0x7FFFFFFFL - 2 * static_cast<long>(kHeapChunkSlack);

std::atomic<int32_t> g_faultCountdown{0};

int32_t &size_word(char *block) {
    return *reinterpret_cast<int32_t *>(block);
}

char *&free_link(char *block, uint16_t headerLength) {
    return *reinterpret_cast<char **>(block + headerLength);
}

/* True when the armed fault fires on this call: the heap's own switch, or
 * the Tos heap's fail-after switch, which counts every block as one
 * allocation so that an out-of-memory loop reaches the tables too. */
bool fault_fires() {
    if (TosHeapCountAlloc() != 0) return true;
    int32_t left = g_faultCountdown.load(std::memory_order_relaxed);
    while (left > 0) {
        if (g_faultCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return left == 1;
    }
    return false;
}

}  // namespace

CHeapEx::CHeapEx()
    : m_minBlockSize(kHeapMinBlock),
      m_sizeFieldWidth(kHeapWord),
      m_headerLength(kHeapWord),
      m_firstChunk(nullptr),
      m_lastChunk(nullptr),
      m_freeList(nullptr),
      m_totalObtained(0) {}

CHeapEx::~CHeapEx() {
    CHeapChunk *chunk = m_firstChunk;
    while (chunk != nullptr) {
        CHeapChunk *next = chunk->next; /* the record lives inside the chunk */
        free(chunk->rawStart);
        chunk = next;
    }
    m_firstChunk = m_lastChunk = nullptr;
    m_freeList = nullptr;
}

char *CHeapEx::NormalizePointerAddress(char *p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t rounded = (a + (kHeapWord - 1)) & ~static_cast<uintptr_t>(kHeapWord - 1);
    return p + (rounded - a);
}

int32_t CHeapEx::StoredSize(const char *payload) {
    int32_t size;
    memcpy(&size, payload - kHeapWord, sizeof size);
    return size;
}

int32_t CHeapEx::FailAllocAfter(int32_t n) {
    return g_faultCountdown.exchange(n < 0 ? 0 : n, std::memory_order_relaxed);
}

/* Carves a block of size bytes from the last chunk, which the caller has
 * checked has room for it. */
char *CHeapEx::carve(long size) {
    CHeapChunk *chunk = m_lastChunk;
    char *block = chunk->rawStart + chunk->usedOffset;
    size_word(block) = static_cast<int32_t>(size);
    char *payload = block + m_headerLength;
    chunk->usedOffset =
        static_cast<uint32_t>(NormalizePointerAddress(payload + size) - chunk->rawStart);
    return payload;
}

char *CHeapEx::HeapAllocMemory(const long requested) {
    long size = requested;
    if (size == 0) return nullptr;
    if (size < static_cast<long>(m_minBlockSize - m_sizeFieldWidth))
        size = m_minBlockSize - m_sizeFieldWidth;
    if (size > kMaxRequest) return nullptr;
    if (fault_fires()) return nullptr;

    /* The free list is sorted ascending, so the first fit is the smallest. */
    char *prev = nullptr;
    for (char *block = m_freeList; block != nullptr; block = free_link(block, m_headerLength)) {
        if (size_word(block) >= size) {
            char *next = free_link(block, m_headerLength);
            if (prev == nullptr)
                m_freeList = next;
            else
                free_link(prev, m_headerLength) = next;
            return block + m_headerLength;
        }
        prev = block;
    }

    if (m_lastChunk != nullptr && static_cast<uint64_t>(m_lastChunk->usedOffset) + m_headerLength +
                                          static_cast<uint64_t>(size) <
                                      m_lastChunk->chunkSize)
        return carve(size);

    uint32_t chunkSize = static_cast<uint32_t>(size) + kHeapChunkSlack + m_headerLength;
    char *raw = static_cast<char *>(malloc(chunkSize));
    if (raw == nullptr) return nullptr;
    CHeapChunk *chunk = new (NormalizePointerAddress(raw)) CHeapChunk;
    chunk->rawStart = raw;
    chunk->usedOffset =
        static_cast<uint32_t>(NormalizePointerAddress(reinterpret_cast<char *>(chunk + 1)) - raw);
    chunk->chunkSize = chunkSize;
    chunk->next = nullptr;
    m_totalObtained += chunkSize;
    if (m_lastChunk == nullptr)
        m_firstChunk = chunk;
    else
        m_lastChunk->next = chunk;
    m_lastChunk = chunk;
    return carve(size);
}

char *CHeapEx::HeapAllocZeroedMemory(const long size) {
    char *p = HeapAllocMemory(size);
    if (p != nullptr && size > 0) memset(p, 0, static_cast<size_t>(size));
    return p;
}

void CHeapEx::HeapFreeMemory(char *p) {
    if (p == nullptr) return;
    char *block = p - m_headerLength;
    /* Look for the block before touching its link: clearing the link of a
     * block that is already on the list would cut the list behind it. */
    for (char *b = m_freeList; b != nullptr; b = free_link(b, m_headerLength))
        if (b == block) return;
    free_link(block, m_headerLength) = nullptr;
    if (m_freeList == nullptr) {
        m_freeList = block;
        return;
    }
    /* In front of the first block of equal or greater size, so the newest of
     * equal sizes is reused first. */
    int32_t size = size_word(block);
    char *prev = nullptr;
    char *b = m_freeList;
    while (b != nullptr && size_word(b) < size) {
        prev = b;
        b = free_link(b, m_headerLength);
    }
    free_link(block, m_headerLength) = b;
    if (prev == nullptr)
        m_freeList = block;
    else
        free_link(prev, m_headerLength) = block;
}

char *CHeapEx::HeapStringCopy(const char *s) {
    if (s == nullptr) return nullptr;
    size_t length = strlen(s);
    if (length >= static_cast<size_t>(kMaxRequest)) return nullptr;
    char *copy = HeapAllocMemory(static_cast<long>(length) + 1);
    if (copy != nullptr) memcpy(copy, s, length + 1);
    return copy;
}

unsigned char *CHeapEx::HeapStringCopy(const unsigned char *s) {
    return reinterpret_cast<unsigned char *>(HeapStringCopy(reinterpret_cast<const char *>(s)));
}
