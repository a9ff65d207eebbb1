// SPDX-License-Identifier: Apache-2.0
// The host-name cache's LRU rules: level 1 for new names, level 2 for names
// asked for again, refreshing on re-add, and names too long to cache.
#include <gtest/gtest.h>

#include <string>

#include "http/dncache.h"

namespace {

std::string Name(const char *prefix, int i) {
    return std::string(prefix) + std::to_string(i) + ".example";
}

uint32_t Lookup(const std::string &name) {
    return hostname_lookup(name.c_str(), static_cast<int32_t>(name.size()));
}

void Add(const std::string &name, uint32_t address) {
    hostname_add(address, name.c_str(), static_cast<int32_t>(name.size()));
}

class HostCache : public ::testing::Test {
  protected:
    void SetUp() override { hostname_init(); }
    void TearDown() override { hostname_term(); }
};

TEST_F(HostCache, EmptyCacheMissesAndNamesAreCaseSensitive) {
    EXPECT_EQ(Lookup("docs.example"), 0u);
    EXPECT_EQ(Lookup(""), 0u);
    Add("Host", 0x01010101);
    Add("host", 0x02020202);
    EXPECT_EQ(Lookup("Host"), 0x01010101u);
    EXPECT_EQ(Lookup("host"), 0x02020202u);
    EXPECT_EQ(Lookup("HOST"), 0u);
}

TEST_F(HostCache, The129thNameDisplacesTheFirst) {
    for (int i = 0; i < 129; ++i)
        Add(Name("n", i), 1000 + i);
    EXPECT_EQ(Lookup(Name("n", 0)), 0u);
    for (int i = 1; i < 129; ++i)
        EXPECT_EQ(Lookup(Name("n", i)), 1000u + i) << i;
}

TEST_F(HostCache, APromotedNameSurvivesOneOffNames) {
    Add("kept.example", 42);
    EXPECT_EQ(Lookup("kept.example"), 42u);  // copied into level 2
    for (int i = 0; i < 128; ++i)
        Add(Name("once", i), 7);
    // Its level-1 entry is gone; the level-2 copy answers.
    EXPECT_EQ(Lookup("kept.example"), 42u);
    EXPECT_EQ(Lookup("kept.example"), 42u);
}

TEST_F(HostCache, APromotedNameIsLostWhenBothLevelsCycle) {
    Add("gone.example", 42);
    EXPECT_EQ(Lookup("gone.example"), 42u);
    for (int i = 0; i < 128; ++i) {
        Add(Name("busy", i), 100 + i);
        EXPECT_EQ(Lookup(Name("busy", i)), 100u + i);  // each promoted in turn
    }
    EXPECT_EQ(Lookup("gone.example"), 0u);
}

TEST_F(HostCache, ReAddingRefreshesTheEntry) {
    Add("a.example", 1);
    for (int i = 1; i < 128; ++i)
        Add(Name("n", i), 1);
    Add("a.example", 2);  // now the most recently used entry of level 1
    Add("next.example", 3);
    EXPECT_EQ(Lookup(Name("n", 1)), 0u) << "the oldest other name went instead";
    EXPECT_EQ(Lookup("a.example"), 2u);
    EXPECT_EQ(Lookup("next.example"), 3u);
}

TEST_F(HostCache, ReAddingAPromotedNameReplacesTheAddressThatLookupsSee) {
    Add("moved.example", 1);
    EXPECT_EQ(Lookup("moved.example"), 1u);  // level-2 copy made
    Add("moved.example", 9);
    EXPECT_EQ(Lookup("moved.example"), 9u);
    for (int i = 0; i < 128; ++i)
        Add(Name("once", i), 7);
    EXPECT_EQ(Lookup("moved.example"), 9u);
}

TEST_F(HostCache, OverLongNamesAreNeverCached) {
    for (int i = 0; i < 128; ++i)
        Add(Name("n", i), 500 + i);
    const std::string longest(255, 'x');
    const std::string too_long(256, 'y');
    Add(too_long, 77);
    EXPECT_EQ(Lookup(too_long), 0u);
    EXPECT_EQ(Lookup(Name("n", 0)), 500u) << "the ignored add displaced nothing";
    Add(longest, 88);
    EXPECT_EQ(Lookup(longest), 88u);
}

TEST(HostCacheHash, ElfHashOverSignedCharacters) {
    static const struct {
        const char *name;
        uint32_t hash;
    } kCases[] = {
        {"", 0x0},
        {"a", 0x61},
        {"printf", 0x077905a6},
        {"docs.example.com", 0x016e1bbd},
        {"\xff", 0x0fffff0f},  // 0xff counts as -1
        {"h\xe9te.example", 0x0a98ef65},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(namehash(c.name, static_cast<int32_t>(strlen(c.name))), c.hash) << c.name;
}

}  // namespace
