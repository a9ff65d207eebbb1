// SPDX-License-Identifier: Apache-2.0
/* CHeapEx: the block heap of the keyed containers. It takes memory from the
 * system allocator in large chunks, carves word-aligned blocks from the newest
 * chunk, keeps freed blocks on a size-ordered free list for reuse (never split)
 * and gives everything back at once when it is destroyed. It has no lock: the
 * container that owns it serialises every call. */
#ifndef TGW_SRC_CHEAP_H
#define TGW_SRC_CHEAP_H

#include <stddef.h>
#include <stdint.h>

/* The machine word: blocks and chunk records are aligned to it, the size word
 * of a block takes one word in front of the payload, and a free block keeps
 * its free-list link in the first word of its payload. 4 bytes in ILP32. */
enum : uint32_t {
    kHeapWord = sizeof(void *),
    kHeapMinBlock = 2 * kHeapWord,               /* smallest block, size word included */
    kHeapMinPayload = kHeapMinBlock - kHeapWord, /* smallest payload: room for the link */
    kHeapChunkSlack = 4096 + 16                  /* added to a request when a chunk is obtained */
};

/* One piece of memory from the system allocator. The record lies at the raw
 * start rounded up to a word; the first block begins right after it. */
struct CHeapChunk {
    char *rawStart;      /* address as the system allocator returned it */
    uint32_t usedOffset; /* from rawStart to the first byte not yet handed out */
    uint32_t chunkSize;  /* bytes obtained from the system */
    CHeapChunk *next;    /* next chunk, null for the last */
};

class CHeapEx {
  public:
    CHeapEx();
    /* Frees every chunk; every pointer handed out becomes invalid. */
    ~CHeapEx();
    CHeapEx(const CHeapEx &) = delete;
    CHeapEx &operator=(const CHeapEx &) = delete;

    /* p rounded up to the next multiple of the word (unchanged when aligned). */
    static char *NormalizePointerAddress(char *p);

    /* A block of at least size bytes, not cleared, or null (size 0, a size too
     * large for a 32-bit size word, or no memory). Sizes below the minimum
     * payload (negative ones too) are raised to it. The heap owns the block:
     * give it back with HeapFreeMemory or let the destructor release it. */
    char *HeapAllocMemory(const long size);
    /* As HeapAllocMemory, then the first size bytes are zero. */
    char *HeapAllocZeroedMemory(const long size);
    /* Puts the block on the free list; null and a block already there are ignored.
     * Only pointers from this heap may be passed. */
    void HeapFreeMemory(char *p);
    /* A heap copy of s with its terminator; null for null s or no memory. */
    char *HeapStringCopy(const char *s);
    unsigned char *HeapStringCopy(const unsigned char *s);

    /* The stored size of a block handed out by a CHeapEx. */
    static int32_t StoredSize(const char *payload);

    /* Fault injection for tests, shared by every CHeapEx of the process: the
     * n-th following HeapAllocMemory call (1 = the next) returns null; 0 turns
     * it off. Returns how many calls were still left before the fault, so 0
     * means it fired (or was off) and a positive value that it never did. */
    static int32_t FailAllocAfter(int32_t n);

    uint16_t m_minBlockSize;   /* smallest block, size word included */
    uint16_t m_sizeFieldWidth; /* width of the size word in front of every block */
    uint16_t m_headerLength;   /* from a block's start to the caller's pointer */
    CHeapChunk *m_firstChunk;  /* head of the chunk list, null while empty */
    CHeapChunk *m_lastChunk;   /* the chunk that new blocks are carved from */
    char *m_freeList;          /* first free block (its start), null while empty */
    uint32_t m_totalObtained;  /* sum of the sizes of all chunks obtained */

  private:
    char *carve(long size);
};

#endif
