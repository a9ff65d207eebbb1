// SPDX-License-Identifier: Apache-2.0
// Growable buffers: growth by tripling, the terminating zero byte, and
// content that survives a failed growth.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "alloc_fault.h"
#include "http/buffer.h"
#include "toscore/tos.h"

namespace {

// Lets unique_ptr release the buffer with free_buffer, so a test that stops at a failed ASSERT
// does not leak it.
struct BufferDeleter {
    void operator()(growable_buffer *b) const { free_buffer(b); }
};
using Buffer = std::unique_ptr<growable_buffer, BufferDeleter>;

// The zero byte needs room too: 16233 + 1 is exactly 16234. One more byte needs 16235, so the size
// becomes 3 * 16234 = 48702.
TEST(Buffer, NewBufferFillsToOneShortOfItsSizeThenTriples) {
    Buffer b(create_buffer(kHttpBufferSize));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->length, 0);
    EXPECT_EQ(b->size, 16234);
    EXPECT_EQ(b->init_size, 16234);

    std::string fill(16233, 'x');
    ASSERT_EQ(add_buffer(b.get(), fill.data(), 16233), 0);
    EXPECT_EQ(b->size, 16234) << "16233 bytes and the zero byte fit without growing";
    EXPECT_EQ(b->data[16233], '\0');

    ASSERT_EQ(add_buffer(b.get(), "y", 1), 0);
    EXPECT_EQ(b->size, 48702);
    EXPECT_EQ(b->length, 16234);
    EXPECT_EQ(std::string(b->data, 16233), fill);
    EXPECT_EQ(b->data[16233], 'y');
    EXPECT_EQ(b->data[16234], '\0');
}

// The append needs 1000 + 1 bytes. 900 is still too small, so a third tripling follows within the
// same call.
TEST(Buffer, OneLargeAppendTriplesAsOftenAsNeeded) {
    Buffer b(create_buffer(100));
    ASSERT_TRUE(b);
    std::string big(1000, 'z');
    ASSERT_EQ(add_buffer(b.get(), big.data(), 1000), 0);
    EXPECT_EQ(b->size, 2700) << "100 -> 300 -> 900 -> 2700";
    EXPECT_EQ(b->length, 1000);
    EXPECT_EQ(b->data[1000], '\0');
}

TEST(Buffer, AnExactReservationGrowsOnceToTheSizeAskedThenTriples) {
    Buffer b(create_buffer(100));
    ASSERT_TRUE(b);
    ASSERT_EQ(add_buffer(b.get(), "abc", 3), 0);
    // 3 bytes held, 50 asked and the zero byte make 54, which fits in 100.
    ASSERT_EQ(reserve_exact_buffer(b.get(), 50), 0);
    EXPECT_EQ(b->size, 100) << "room enough: unchanged";
    ASSERT_EQ(reserve_exact_buffer(b.get(), 1000), 0);
    EXPECT_EQ(b->size, 1004) << "content, the bytes asked and the zero byte";
    EXPECT_EQ(std::string(b->data, 3), "abc");
    std::string fill(1000, 'f');
    // The content is now 1003 bytes, and with the zero byte it fills the 1004 exactly. The next
    // byte needs 1005 and triples the size to 3012.
    ASSERT_EQ(add_buffer(b.get(), fill.data(), 1000), 0);
    EXPECT_EQ(b->size, 1004);
    ASSERT_EQ(add_buffer(b.get(), "g", 1), 0);
    EXPECT_EQ(b->size, 3012) << "past the reservation the size triples";
    EXPECT_EQ(reserve_exact_buffer(b.get(), -1), -1);
    // The content already held counts towards the limit, so asking for the whole maximum on top of
    // it is refused and the size stays as it was.
    EXPECT_EQ(reserve_exact_buffer(b.get(), kHttpMaxBufferLength), -1);
    EXPECT_EQ(b->size, 3012);
}

TEST(Buffer, NothingToAppendChangesNothing) {
    Buffer b(create_buffer(16));
    ASSERT_TRUE(b);
    ASSERT_EQ(add_buffer(b.get(), "abc", 3), 0);
    EXPECT_EQ(add_buffer(b.get(), "def", 0), 0);
    EXPECT_EQ(add_buffer(b.get(), "def", -5), 0);
    EXPECT_EQ(b->length, 3);
    EXPECT_STREQ(b->data, "abc");
}

TEST(Buffer, BinaryContentIsCountedAndTerminated) {
    Buffer b(create_buffer(4));
    ASSERT_TRUE(b);
    const char bytes[] = {'a', '\0', 'b', '\0', 'c'};
    // The first append needs 6 bytes and takes the size from 4 to 12; the second needs 11 and
    // fits. Embedded zero bytes must not shorten either one, so lengths are counted and strlen is
    // of no use here.
    ASSERT_EQ(add_buffer(b.get(), bytes, 5), 0);
    ASSERT_EQ(add_buffer(b.get(), bytes, 5), 0);
    EXPECT_EQ(b->length, 10);
    EXPECT_EQ(std::string(b->data, 10), std::string(bytes, 5) + std::string(bytes, 5));
    EXPECT_EQ(b->data[10], '\0');
    EXPECT_GE(b->size, b->length + 1);
}

TEST(Buffer, ShrinkKeepsStorageThatNeverGrewAndReplacesStorageThatDid) {
    Buffer b(create_buffer(16));
    ASSERT_TRUE(b);
    ASSERT_EQ(add_buffer(b.get(), "hello", 5), 0);
    // The address is kept to show that shrinking a buffer of its first size only resets the length
    // and does not allocate.
    char *before = b->data;
    shrink_buffer(b.get());
    EXPECT_EQ(b->length, 0);
    EXPECT_EQ(b->data, before);
    EXPECT_EQ(std::string(b->data, 5), "hello") << "content of a buffer that never grew stays";

    std::string big(100, 'q');
    // 101 bytes are needed, so 16 grows to 48 and then to 144. Shrinking afterwards must return to
    // init_size.
    ASSERT_EQ(add_buffer(b.get(), big.data(), 100), 0);
    ASSERT_GT(b->size, 16);
    shrink_buffer(b.get());
    EXPECT_EQ(b->length, 0);
    EXPECT_EQ(b->size, 16);
    EXPECT_EQ(std::string(b->data, 16), std::string(16, '\0')) << "new storage is zero-filled";
    ASSERT_EQ(add_buffer(b.get(), "ok", 2), 0);
    EXPECT_STREQ(b->data, "ok");
}

TEST(Buffer, FailedGrowthKeepsTheContent) {
    Buffer b(create_buffer(8));
    ASSERT_TRUE(b);
    ASSERT_EQ(add_buffer(b.get(), "1234567", 7), 0);
    // Makes the next heap allocation fail; 0 switches the failure off again. The append needs 7 +
    // 2 + 1 = 10 bytes in a buffer of 8, so it has to allocate.
    TosHeapFailAfter(1);
    EXPECT_EQ(add_buffer(b.get(), "89", 2), -1);
    TosHeapFailAfter(0);
    EXPECT_EQ(b->length, 7);
    EXPECT_EQ(b->size, 8);
    EXPECT_STREQ(b->data, "1234567");
    EXPECT_EQ(add_buffer(b.get(), "89", 2), 0);
    EXPECT_STREQ(b->data, "123456789");
}

TEST(Buffer, GrowAndIncrease) {
    Buffer b(create_buffer(10));
    ASSERT_TRUE(b);
    ASSERT_EQ(add_buffer(b.get(), "abc", 3), 0);
    // These two calls do not triple: the first takes 10 to 20, the second adds just the 5 bytes
    // asked.
    ASSERT_EQ(grow_buffer(b.get()), 0);
    EXPECT_EQ(b->size, 20);
    ASSERT_EQ(increase_buffer(b.get(), 5), 0);
    EXPECT_EQ(b->size, 25);
    EXPECT_STREQ(b->data, "abc");
    EXPECT_EQ(increase_buffer(b.get(), INT32_MAX), -1) << "a size past 2^31 - 1 is refused";
    EXPECT_EQ(b->size, 25);
}

TEST(Buffer, CreationFailuresGiveNullAndLeakNothing) {
    EXPECT_EQ(create_buffer(0), nullptr);
    // The run is armed only around create_buffer, so no other allocation is made to fail. Creation
    // may succeed only in the counting run; in the others the result is null, which free_buffer
    // accepts.
    const int32_t allocations = tgwtest::EveryAllocationFailsInTurn([](tgwtest::AllocRun &run) {
        run.Arm();
        growable_buffer *b = create_buffer(64);
        run.Disarm();
        EXPECT_EQ(b != nullptr, run.counting());
        free_buffer(b);
    });
    EXPECT_GE(allocations, 2) << "the record and its data";
    free_buffer(nullptr);
}

}  // namespace
