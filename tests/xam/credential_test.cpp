// SPDX-License-Identifier: Apache-2.0
// Packed credentials of the security framework stand-in: the round trip,
// repository items resolved to the host's live records or carried as ids
// alone, and the refusal of truncated, oversized and malformed input.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tgwhttp/config.h"
#include "xam_security.h"

namespace {

// Packed bytes read back through a reader, as from a file.
struct Bytes {
    // Must stay the first member: Read turns the context pointer straight back into a Bytes, so a
    // member placed ahead of it would make that cast yield a wrong address.
    TSecUnpackRq request{};
    std::string data;
    size_t at = 0;
    explicit Bytes(std::string d) : data(std::move(d)) {
        request.size = sizeof request;
        request.version = XAM_VERSION;
        request.reader = &Bytes::Read;
    }
    // Delivers the full count or nothing: a short remainder returns 1 and leaves the position
    // alone. A negative count becomes a huge size_t and is refused the same way.
    static int32_t Read(void *context, void *buffer, int32_t count) {
        Bytes *b = reinterpret_cast<Bytes *>(context);  // request is the first member
        if (b->data.size() - b->at < static_cast<size_t>(count)) return 1;
        memcpy(buffer, b->data.data() + b->at, static_cast<size_t>(count));
        b->at += static_cast<size_t>(count);
        return 0;
    }
    // The read position carries over between calls, so each successful call leaves the next one at
    // the start of the following credential.
    int16_t Unpack(TSecCredential **out) { return TSecUnpackCredential(&request, out, 0); }
};

// Least significant byte first whatever the host's byte order: 57332 (0xDFF4) becomes f4 df 00 00.
std::string word(uint32_t v) {
    return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                       char(v >> 24)};
}
// Both lengths precede both texts, and no terminators are written: item(1, "", "alice") takes 12 +
// 5 = 17 bytes.
std::string item(uint32_t type, const std::string &name, const std::string &value) {
    return word(type) + word(uint32_t(name.size())) + word(uint32_t(value.size())) + name + value;
}
std::string credential(const std::vector<std::string> &items, uint32_t version = 1) {
    std::string out = word(version) + word(uint32_t(items.size()));
    for (const std::string &i : items)
        out += i;
    return out;
}

// The packed block belongs to the caller and is released with free, so the bytes are copied out
// first.
std::string pack(std::vector<TSecCredItem> items) {
    TSecCredential c{static_cast<uint32_t>(items.size()), items.data()};
    uint8_t *packed = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(TSecPackCredential(&c, &packed, &size), 0);
    std::string out(reinterpret_cast<const char *>(packed), size);
    free(packed);
    return out;
}

TEST(Credential, RoundTripResolvesLiveRepositories) {
    TgwHttpRepository live{}, gone{};
    // Both records share the module id, so only id 7 against id 9 tells them apart; just the first
    // one is registered below.
    live.securityModuleId = gone.securityModuleId = 57332;
    live.id = 7;
    gone.id = 9;
    void *records[1] = {&live};
    ASSERT_EQ(TSecSetRepositories(records, 1), 0);
    std::vector<TSecCredItem> items(6);
    items[0] = {TSEC_ITEM_USER, const_cast<char *>("alice"), nullptr, 0};
    items[1] = {TSEC_ITEM_PASSWORD, const_cast<char *>("s3cret"), nullptr, 0};
    items[2] = {TSEC_ITEM_REPOSITORY, &live, nullptr, 0};
    items[3] = {TSEC_ITEM_REPOSITORY, &gone, nullptr, 0};
    items[4] = {TSEC_ITEM_NAMED, const_cast<char *>("Set-Cookie: a=1"),
                const_cast<char *>("Cookie"), 0};
    // The value serves as a flag, not an address: 1 points to no object, and after unpacking only
    // non-null is expected.
    items[5] = {TSEC_ITEM_PREAUTH, reinterpret_cast<void *>(uintptr_t(1)), nullptr, 0};
    // Two credentials back to back, of six items and one, to show that unpacking stops exactly at
    // the end of the first.
    Bytes b(pack(items) + pack({items[0]}));
    TSecCredential *c = nullptr;
    ASSERT_EQ(b.Unpack(&c), 0);
    ASSERT_EQ(c->count, 6u);
    EXPECT_STREQ(static_cast<const char *>(c->items[0].value), "alice");
    EXPECT_STREQ(static_cast<const char *>(c->items[1].value), "s3cret");
    // The registered record itself comes back, not a copy. It is a local variable, so freeing the
    // credential must leave it alone.
    EXPECT_EQ(c->items[2].value, &live);
    // No live record: the ids alone, without repository data.
    const TgwHttpRepository *standIn = static_cast<const TgwHttpRepository *>(c->items[3].value);
    ASSERT_NE(standIn, nullptr);
    EXPECT_NE(standIn, &gone);
    EXPECT_EQ(standIn->securityModuleId, 57332);
    EXPECT_EQ(standIn->id, 9u);
    EXPECT_EQ(standIn->appData, nullptr);
    EXPECT_STREQ(c->items[4].name, "Cookie");
    EXPECT_STREQ(static_cast<const char *>(c->items[4].value), "Set-Cookie: a=1");
    EXPECT_NE(c->items[5].value, nullptr);
    EXPECT_EQ(TSecFreeCredential(c), 0);
    // The next credential of the same input, then the end.
    ASSERT_EQ(b.Unpack(&c), 0);
    EXPECT_EQ(c->count, 1u);
    EXPECT_EQ(TSecFreeCredential(c), 0);
    EXPECT_EQ(b.Unpack(&c), kXamFailed);
    // The variable still held the freed credential's address, so null here proves that a failed
    // unpack overwrites the output.
    EXPECT_EQ(c, nullptr);
    // The registered record is local to this test, so the table is emptied before it goes out of
    // scope.
    ASSERT_EQ(TSecSetRepositories(nullptr, 0), 0);
}

TEST(Credential, TruncatedAtEveryLengthIsRefused) {
    // 8 header bytes, 17 for the first item and 20 for the second make 45. The repository value is
    // two words, 57332 and 7, and needs its explicit length because of the embedded zeros.
    const std::string whole =
        credential({item(1, "", "alice"), item(4, "", std::string("\xf4\xdf\0\0\x07\0\0\0", 8))});
    // Covers cuts between items too: 25 bytes end cleanly after the first item, but the header
    // promises two.
    for (size_t n = 0; n < whole.size(); n++) {
        Bytes b(whole.substr(0, n));
        TSecCredential *c = nullptr;
        EXPECT_EQ(b.Unpack(&c), kXamFailed) << n;
        EXPECT_EQ(c, nullptr);
    }
    Bytes b(whole);
    TSecCredential *c = nullptr;
    // The uncut bytes are accepted, so the refusals above come from the missing tail alone.
    ASSERT_EQ(b.Unpack(&c), 0);
    EXPECT_EQ(TSecFreeCredential(c), 0);
}

TEST(Credential, MalformedInputIsRefused) {
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"version", credential({item(1, "", "u")}, 2)},
        {"count", word(1) + word(TSEC_PACK_MAX_ITEMS + 1)},
        {"text length", word(1) + word(1) + word(1) + word(0) + word(TSEC_PACK_MAX_TEXT + 1)},
        {"name length", word(1) + word(1) + word(13) + word(0xffffffff) + word(0)},
        {"unknown type", credential({item(5, "", "u")})},
        {"repository value", credential({item(4, "", "1234")})},
        {"switch value", credential({item(14, "", "1")})},
    };
    for (const auto &c : cases) {
        Bytes b(c.bytes);
        TSecCredential *out = nullptr;
        EXPECT_EQ(b.Unpack(&out), kXamFailed) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    TSecCredential foreign{};
    EXPECT_EQ(TSecFreeCredential(nullptr), kXamBadArgument);
    TSecUnpackRq small{};
    TSecCredential *out = nullptr;
    // A zeroed request, without size, version or reader, counts as a bad argument, unlike the
    // malformed bytes above, which give kXamFailed.
    EXPECT_EQ(TSecUnpackCredential(&small, &out, 0), kXamBadArgument);
    // Packing refuses what it cannot represent.
    std::vector<TSecCredItem> bad = {{TSEC_ITEM_REPOSITORY, nullptr, nullptr, 0}};
    TSecCredential c{1, bad.data()};
    // Both outputs start non-zero so that the checks below can show that a refused pack resets
    // them; the address is only a placeholder and is never freed.
    uint8_t *packed = reinterpret_cast<uint8_t *>(&foreign);
    uint32_t size = 1;
    EXPECT_EQ(TSecPackCredential(&c, &packed, &size), kXamBadArgument);
    EXPECT_EQ(packed, nullptr);
    EXPECT_EQ(size, 0u);
    // The credential points at this vector's storage, so changing the item here changes what is
    // packed next.
    bad[0].type = 99;
    EXPECT_EQ(TSecPackCredential(&c, &packed, &size), kXamBadArgument);
}

}  // namespace
