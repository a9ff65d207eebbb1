// SPDX-License-Identifier: Apache-2.0
// CHeapEx: stored sizes, alignment, smallest-fit reuse without splitting,
// sorted free list, harmless double free, chunk sizing and zeroed reuse.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "containers/cheap.h"

namespace {

// Sizes of the free list from its head, as stored in the blocks.
std::vector<int32_t> free_sizes(const CHeapEx &heap) {
    std::vector<int32_t> sizes;
    for (char *b = heap.m_freeList; b != nullptr;
         b = *reinterpret_cast<char **>(b + heap.m_headerLength))
        sizes.push_back(CHeapEx::StoredSize(b + heap.m_headerLength));
    return sizes;
}

std::vector<char *> free_payloads(const CHeapEx &heap) {
    std::vector<char *> out;
    for (char *b = heap.m_freeList; b != nullptr;
         b = *reinterpret_cast<char **>(b + heap.m_headerLength))
        out.push_back(b + heap.m_headerLength);
    return out;
}

TEST(CHeapEx, FreshHeapFields) {
    CHeapEx heap;
    EXPECT_EQ(heap.m_minBlockSize, 2 * sizeof(void *));
    EXPECT_EQ(heap.m_sizeFieldWidth, sizeof(void *));
    EXPECT_EQ(heap.m_headerLength, heap.m_sizeFieldWidth);
    EXPECT_EQ(heap.m_firstChunk, nullptr);
    EXPECT_EQ(heap.m_lastChunk, nullptr);
    EXPECT_EQ(heap.m_freeList, nullptr);
    EXPECT_EQ(heap.m_totalObtained, 0u);
}

TEST(CHeapEx, NormalizePointerAddress) {
    alignas(16) static char base[64];
    struct Case {
        int offset, expected;
    };
    const int w = kHeapWord;
    const Case cases[] = {{0, 0}, {1, w}, {w - 1, w}, {w, w}, {w + 1, 2 * w}, {3 * w, 3 * w}};
    for (const Case &c : cases)
        EXPECT_EQ(CHeapEx::NormalizePointerAddress(base + c.offset), base + c.expected)
            << "offset " << c.offset;
}

TEST(CHeapEx, StoredSizesAndMinimum) {
    CHeapEx heap;
    EXPECT_EQ(heap.HeapAllocMemory(0), nullptr);
    EXPECT_EQ(heap.m_firstChunk, nullptr) << "a zero request obtains nothing";
    struct Case {
        long request;
        int32_t stored;
    };
    const Case cases[] = {{1, kHeapMinPayload},
                          {-7, kHeapMinPayload},
                          {kHeapMinPayload, kHeapMinPayload},
                          {kHeapMinPayload + 1, kHeapMinPayload + 1},
                          {40, 40},
                          {4097, 4097}};
    for (const Case &c : cases) {
        char *p = heap.HeapAllocMemory(c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(CHeapEx::StoredSize(p), c.stored) << "request " << c.request;
    }
}

// Random sizes: every block is aligned, lies inside a chunk, and no two
// blocks overlap (each keeps the pattern written into it).
TEST(CHeapEx, AlignedAndDisjoint) {
    CHeapEx heap;
    std::mt19937 rng(7);
    struct Block {
        unsigned char *p;
        long size;
        unsigned char fill;
    };
    std::vector<Block> blocks;
    for (int i = 0; i < 3000; ++i) {
        long size = 1 + static_cast<long>(rng() % (i % 50 == 0 ? 9000 : 70));
        auto *p = reinterpret_cast<unsigned char *>(heap.HeapAllocMemory(size));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % kHeapWord, 0u) << "size " << size;
        bool inside = false;
        for (CHeapChunk *c = heap.m_firstChunk; c != nullptr; c = c->next)
            inside |= reinterpret_cast<char *>(p) >= c->rawStart &&
                      reinterpret_cast<char *>(p) + size <= c->rawStart + c->chunkSize;
        ASSERT_TRUE(inside) << "block outside every chunk, size " << size;
        unsigned char fill = static_cast<unsigned char>(i);
        memset(p, fill, static_cast<size_t>(size));
        blocks.push_back({p, size, fill});
        if (i % 7 == 3) {  // free some, so reuse is exercised as well
            size_t victim = rng() % blocks.size();
            heap.HeapFreeMemory(reinterpret_cast<char *>(blocks[victim].p));
            blocks.erase(blocks.begin() + static_cast<long>(victim));
        }
    }
    for (const Block &b : blocks)
        for (long k = 0; k < b.size; ++k)
            ASSERT_EQ(b.p[k], b.fill) << "overlap at byte " << k;
}

TEST(CHeapEx, ReusesFreedBlockWithoutSplitting) {
    CHeapEx heap;
    char *p40 = heap.HeapAllocMemory(40);
    ASSERT_NE(p40, nullptr);
    heap.HeapFreeMemory(p40);

    char *big = heap.HeapAllocMemory(50);  // too big for the free block: carved anew
    EXPECT_NE(big, p40);
    EXPECT_EQ(free_payloads(heap), std::vector<char *>{p40});

    char *small = heap.HeapAllocMemory(10);
    EXPECT_EQ(small, p40);
    EXPECT_EQ(CHeapEx::StoredSize(small), 40) << "a reused block keeps its stored size";
    EXPECT_EQ(heap.m_freeList, nullptr);
}

TEST(CHeapEx, FreeListSortedAndSmallestFitFirst) {
    CHeapEx heap;
    char *b8 = heap.HeapAllocMemory(8);
    char *b16old = heap.HeapAllocMemory(16);
    char *b32 = heap.HeapAllocMemory(32);
    char *b16new = heap.HeapAllocMemory(16);
    heap.HeapFreeMemory(b32);
    heap.HeapFreeMemory(b8);
    heap.HeapFreeMemory(b16old);
    EXPECT_EQ(free_sizes(heap), (std::vector<int32_t>{8, 16, 32}));
    heap.HeapFreeMemory(b16new);  // before the older block of equal size
    EXPECT_EQ(free_payloads(heap), (std::vector<char *>{b8, b16new, b16old, b32}));

    EXPECT_EQ(heap.HeapAllocMemory(9), b16new);
    EXPECT_EQ(heap.HeapAllocMemory(16), b16old);
    EXPECT_EQ(heap.HeapAllocMemory(17), b32);
    EXPECT_EQ(heap.HeapAllocMemory(1), b8);
    EXPECT_EQ(heap.m_freeList, nullptr);
}

TEST(CHeapEx, DoubleFreeIsHarmless) {
    CHeapEx heap;
    char *a = heap.HeapAllocMemory(8);
    char *b = heap.HeapAllocMemory(16);
    char *c = heap.HeapAllocMemory(24);
    heap.HeapFreeMemory(a);
    heap.HeapFreeMemory(a);
    EXPECT_EQ(free_payloads(heap), std::vector<char *>{a});
    heap.HeapFreeMemory(b);
    heap.HeapFreeMemory(c);
    // Freeing a block in the middle of the list again must not cut the list.
    heap.HeapFreeMemory(b);
    heap.HeapFreeMemory(a);
    EXPECT_EQ(free_payloads(heap), (std::vector<char *>{a, b, c}));
    heap.HeapFreeMemory(nullptr);
    EXPECT_EQ(free_payloads(heap).size(), 3u);
}

TEST(CHeapEx, ChunkSizingAndCarving) {
    CHeapEx heap;
    char *p = heap.HeapAllocMemory(5000);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(heap.m_firstChunk, nullptr);
    EXPECT_EQ(heap.m_firstChunk, heap.m_lastChunk);
    const uint32_t expected = 5000 + 4096 + heap.m_headerLength + 16;  // 9116 in ILP32
    EXPECT_EQ(heap.m_firstChunk->chunkSize, expected);
    EXPECT_EQ(heap.m_totalObtained, expected);
    // The record sits at the (aligned) raw start and the first block follows it.
    EXPECT_EQ(reinterpret_cast<char *>(heap.m_firstChunk),
              CHeapEx::NormalizePointerAddress(heap.m_firstChunk->rawStart));
    EXPECT_EQ(p - heap.m_headerLength,
              CHeapEx::NormalizePointerAddress(reinterpret_cast<char *>(heap.m_firstChunk + 1)));

    char *q = heap.HeapAllocMemory(100);
    EXPECT_EQ(heap.m_firstChunk, heap.m_lastChunk) << "100 bytes fit the same chunk";
    EXPECT_EQ(q, CHeapEx::NormalizePointerAddress(p + 5000) + heap.m_headerLength);
    EXPECT_EQ(heap.m_totalObtained, expected);

    // A request that does not fit the rest gets a new chunk of its own size;
    // the tail of the first is never used again.
    char *r = heap.HeapAllocMemory(9000);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(heap.m_lastChunk, heap.m_firstChunk);
    EXPECT_EQ(heap.m_firstChunk->next, heap.m_lastChunk);
    EXPECT_EQ(heap.m_lastChunk->chunkSize, 9000 + 4096 + heap.m_headerLength + 16);
    EXPECT_EQ(heap.m_totalObtained, expected + heap.m_lastChunk->chunkSize);
    uint32_t usedBefore = heap.m_firstChunk->usedOffset;
    char *s = heap.HeapAllocMemory(8);
    EXPECT_GE(s, heap.m_lastChunk->rawStart);
    EXPECT_EQ(heap.m_firstChunk->usedOffset, usedBefore);
}

TEST(CHeapEx, ZeroedReuseClearsOnlyTheRequest) {
    CHeapEx heap;
    auto *p = reinterpret_cast<unsigned char *>(heap.HeapAllocMemory(40));
    memset(p, 0xAB, 40);
    heap.HeapFreeMemory(reinterpret_cast<char *>(p));
    auto *z = reinterpret_cast<unsigned char *>(heap.HeapAllocZeroedMemory(12));
    ASSERT_EQ(z, p);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(z[i], 0) << i;
    for (int i = 12; i < 40; ++i)
        EXPECT_EQ(z[i], 0xAB) << i;
    EXPECT_EQ(heap.HeapAllocZeroedMemory(0), nullptr);
}

TEST(CHeapEx, StringCopies) {
    CHeapEx heap;
    EXPECT_EQ(heap.HeapStringCopy(static_cast<const char *>(nullptr)), nullptr);
    EXPECT_EQ(heap.HeapStringCopy(static_cast<const unsigned char *>(nullptr)), nullptr);
    char text[] = "cookie.example.org";
    char *copy = heap.HeapStringCopy(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    EXPECT_EQ(CHeapEx::StoredSize(copy), static_cast<int32_t>(sizeof text));
    const unsigned char *u = heap.HeapStringCopy(reinterpret_cast<const unsigned char *>(""));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u[0], 0);
}

TEST(CHeapEx, FailedAllocationLeavesHeapAsItWas) {
    CHeapEx heap;
    char *a = heap.HeapAllocMemory(16);
    heap.HeapFreeMemory(a);
    CHeapChunk *last = heap.m_lastChunk;
    uint32_t used = last->usedOffset, total = heap.m_totalObtained;
    CHeapEx::FailAllocAfter(1);
    EXPECT_EQ(heap.HeapAllocMemory(8), nullptr);
    EXPECT_EQ(CHeapEx::FailAllocAfter(0), 0) << "the fault fired";
    EXPECT_EQ(heap.m_lastChunk, last);
    EXPECT_EQ(last->usedOffset, used);
    EXPECT_EQ(heap.m_totalObtained, total);
    EXPECT_EQ(free_payloads(heap), std::vector<char *>{a});
    EXPECT_EQ(heap.HeapAllocMemory(8), a);
    // Requests too large for a 32-bit size word are refused, not truncated.
    EXPECT_EQ(heap.HeapAllocMemory(0x7FFFFFFFL), nullptr);
}

}  // namespace
