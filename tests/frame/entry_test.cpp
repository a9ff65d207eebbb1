// SPDX-License-Identifier: Apache-2.0
// The entry and the attribute table, as a host walks them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/entry.h"

namespace {

TEST(Entry, StoresTheSameTableEveryTime) {
    const void *const *first = nullptr;
    const void *const *second = nullptr;
    EXPECT_EQ(tgwhttp(&first), 0);
    EXPECT_EQ(tgwhttp(&second), 0);
    // Pointers are compared, not contents, so every call has to hand out the one static table and
    // never a copy.
    EXPECT_EQ(first, TgwHttpAttributes);
    EXPECT_EQ(second, first);
}

TEST(Entry, TableHoldsTheNineteenPairsInOrder) {
    const void *const *table = nullptr;
    ASSERT_EQ(tgwhttp(&table), 0);
    EXPECT_STREQ(static_cast<const char *>(table[0]), "Tgw");

    const std::vector<std::string> expected = {
        "XamVersion",        "NeedLock",       "DriverNew",          "DriverFree",
        "Multithreading",    "SessionNew",     "SessionFree",        "GetSchema",
        "GetSchemaFree",     "StreamNew",      "StreamFree",         "StreamGetToken",
        "StreamFreeToken",   "SessionGetInfo", "SessionGetInfoFree", "DocExist",
        "SecurityCheckDocs", "DocFieldRead",   "DocFieldReadFree"};
    std::vector<std::string> keys;
    size_t i = 1;
    // Slot 0 is the tag, so keys sit at odd indexes and each value right after its key. The limit
    // of 64 keys ends the walk if the closing null is lost.
    for (; table[i] != nullptr && keys.size() < 64; i += 2) {
        keys.push_back(static_cast<const char *>(table[i]));
        EXPECT_NE(table[i + 1], nullptr) << keys.back();
    }
    EXPECT_EQ(keys, expected);
    // Nineteen pairs from slot 1 leave i at 1 + 2 * 19 = 39, where the null must be.
    EXPECT_EQ(table[i], nullptr);

    // The value of pair n, counted from 0, is at 2 + 2n: NeedLock is pair 1 in slot 4,
    // Multithreading pair 4 in slot 10.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table[2]), 0x550u);  // XamVersion
    EXPECT_EQ(table[4], static_cast<const void *>(tlock));     // NeedLock
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table[10]), 1u);     // Multithreading
}

TEST(Entry, LockStorageIsZeroAtLoad) {
    static_assert(sizeof tlock == 256, "the host asks for 256 bytes");
    unsigned char zero[256] = {};
    EXPECT_EQ(std::memcmp(tlock, zero, sizeof zero), 0);
}

}  // namespace
