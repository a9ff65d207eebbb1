// SPDX-License-Identifier: Apache-2.0
// The repositories' app-data blocks: fields, the text area's order and
// alignment, the size formula, and the packed module data.
#include <gtest/gtest.h>

#include <string.h>

#include "config_support.h"

using namespace cfgtest;

namespace {

// The unit for pointer arrays in the size formula: W is one array entry.
constexpr size_t W = sizeof(void *);

// Strictly beyond p: the low three bits are cleared and 8 is added, so an address ending in 3
// moves to the next multiple of 8, and one already on a multiple of 8 still moves on by a full 8.
char *beyond8(const char *p) {
    return reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) & ~uintptr_t{7}) + 8);
}

// Counts the terminating zero, so "ph" takes 3 bytes and an empty text 1.
size_t textSize(const char *s) {
    return strlen(s) + 1;
}

// The cast fits only a repository that has the full block; one with another module's data holds a
// pointer array in appData and must be cast differently. The index is not checked.
const TgwHttpReposAppData *blockOf(const Collection &c, int i) {
    return static_cast<const TgwHttpReposAppData *>(c.config()->repositories[i]->appData);
}

// Every pointer of the block lies inside it.
void expectInside(const TgwHttpRepository *repo, const void *p, size_t bytes) {
    const char *start = static_cast<const char *>(repo->appData);
    const char *at = static_cast<const char *>(p);
    EXPECT_GE(at, start);
    // at + bytes is one past the last byte, so it may equal the end of the block.
    EXPECT_LE(at + bytes, start + repo->appDataSize);
}

TEST(ConfigAppData, FullBlock) {
    Collection c;
    // Written before the read because cookieUrlFile names it; its two lines give the two cookie
    // URLs expected below.
    writeFile(c.dir() + "/list.txt", "http://c1/\nhttp://c2/\n");
    c.setConfig(R"(timeout 45
header "X-H: 1"
userAgent "UA/1"
proxy "ph" 65534 {
    proxyAuth "pu" "pp"
    noProxy {
        server "s1"
        server "s22"
    }
}
security {
    usePreauthentication YES
}
repository "r" {
    url "u"
    loginURL "http://login/"
    cookies {
        cookieheadersonly NO
        cookieUrlFile "-local list.txt"
    }
    redirect {
        redirectheadersonly NO
    }
    security {
        mode WEBSERVER
        cachetimeout 99
        cacheCgiUrl YES
        usePreauthentication YES
    }
}
)");
    // Only the addresses of these two matter: the block has to carry the pointers that the globals
    // held during the read.
    int aclMark = 0, stringsMark = 0;
    g_pAclTree = reinterpret_cast<CACLTree *>(&aclMark);
    g_pcookieStr = reinterpret_cast<CStringsTree *>(&stringsMark);
    int16_t rc = c.read();
    // Reset before the first ASSERT, which would leave the test at once and let the globals point
    // at dead stack variables for the tests that follow.
    g_pAclTree = nullptr;
    g_pcookieStr = nullptr;
    ASSERT_EQ(rc, 0);
    const TgwHttpRepository *repo = c.config()->repositories[0];
    const TgwHttpReposAppData *d = blockOf(c, 0);
    ASSERT_NE(d, nullptr);

    // Base, then each text with its zero, one pointer for each no-proxy server and two for the
    // cookie URLs. The null entry of the no-proxy array and the alignment gaps have no term of
    // their own. With 8-byte pointers this is the base plus 42 bytes of text plus 32 of pointers.
    size_t expected = TGW_APPDATA_BASE + textSize("http://login/") + textSize("ph") +
                      textSize("pu") + textSize("pp") + textSize("UA/1") + textSize("X-H: 1") +
                      textSize("s1") + W + textSize("s22") + W + 2 * W;
    EXPECT_EQ(repo->appDataSize, expected);

    EXPECT_EQ(d->timeout, 45u);
    // 65534 is 0xFFFE, which read as a signed 16-bit number is -2.
    EXPECT_EQ(d->proxyPort, -2) << "sign-extended";
    EXPECT_EQ(d->aclTree, &aclMark);
    EXPECT_EQ(d->cookieStrings, &stringsMark);
    EXPECT_EQ(d->cookieHeadersOnly, 0u);
    EXPECT_EQ(d->useCookies, 1u);
    EXPECT_EQ(d->cookieUrlCount, 2);
    EXPECT_EQ(d->redirectHeadersOnly, 0);
    EXPECT_EQ(d->cacheTimeout, 99);
    EXPECT_EQ(d->cacheCgiUrl, 1);
    // Both the top level and the repository say YES, yet only the top-level value reaches the
    // block, in topUsePreauth.
    EXPECT_EQ(d->usePreauthentication, 0) << "always 0 for a repository";
    EXPECT_EQ(d->mode, TGW_SECMODE_WEBSERVER);
    EXPECT_EQ(d->topUsePreauth, 1);

    // The texts in their order, each right after the one before.
    const char *area = reinterpret_cast<const char *>(d + 1);
    struct Text {
        const char *field;
        const char *value;
    };
    // The password comes before the user here, although proxyAuth names the user first.
    const Text order[] = {{d->loginUrl, "http://login/"}, {d->extraHeader, "X-H: 1"},
                          {d->userAgent, "UA/1"},         {d->proxyHost, "ph"},
                          {d->proxyPassword, "pp"},       {d->proxyUser, "pu"}};
    const char *at = area;
    for (const Text &t : order) {
        // Compares addresses, so a gap or a swapped text fails here even when the contents are
        // right.
        EXPECT_EQ(t.field, at) << t.value;
        EXPECT_STREQ(t.field, t.value);
        at += textSize(t.value);
    }
    // The no-proxy array at the next 8-byte boundary beyond the texts, its
    // texts after it; then the cookie URL pointers at the next boundary.
    ASSERT_EQ(reinterpret_cast<const char *>(d->noProxy), beyond8(at));
    // Three entries, two servers and the closing null, come before the first server text.
    EXPECT_EQ(d->noProxy[0], reinterpret_cast<const char *>(d->noProxy + 3));
    EXPECT_STREQ(d->noProxy[0], "s1");
    EXPECT_STREQ(d->noProxy[1], "s22");
    EXPECT_EQ(d->noProxy[2], nullptr);
    EXPECT_NE(d->noProxy, c.config()->noProxy) << "a copy";
    // Continuing from offset 40: 24 bytes of pointers and 7 of text end at 71, so the cookie URL
    // pointers begin at 72.
    const char *serversEnd = d->noProxy[1] + textSize("s22");
    ASSERT_EQ(reinterpret_cast<const char *>(d->cookieUrls), beyond8(serversEnd));
    EXPECT_EQ(d->cookieUrls[0], repo->cookies->cookieUrls[0]) << "pointers into the cookies";
    EXPECT_EQ(d->cookieUrls[1], repo->cookies->cookieUrls[1]);
    expectInside(repo, d->cookieUrls, 2 * W);
}

TEST(ConfigAppData, TextsStartAfterAnEmptyLoginUrl) {
    Collection c;
    c.setConfig("header \"H\"\nrepository \"r\" {\n}\n");
    ASSERT_EQ(c.read(), 0);
    const TgwHttpRepository *repo = c.config()->repositories[0];
    const TgwHttpReposAppData *d = blockOf(c, 0);
    ASSERT_NE(d, nullptr);
    const char *area = reinterpret_cast<const char *>(d + 1);
    // Without a loginURL the field is an empty text, not null, and its zero takes the first byte
    // of the area.
    EXPECT_EQ(d->loginUrl, area);
    EXPECT_STREQ(d->loginUrl, "");
    EXPECT_EQ(d->extraHeader, area + 1);
    // One byte for the empty login URL and two for "H" put the user agent at offset 3; with none
    // configured it is the default text.
    EXPECT_EQ(d->userAgent, area + 3);
    EXPECT_STREQ(d->userAgent, "Kelvane-URL-Gateway/3.0");
    EXPECT_EQ(d->proxyHost, nullptr);
    EXPECT_EQ(d->noProxy, nullptr) << "no noProxy block";
    EXPECT_EQ(d->cookieUrls, nullptr);
    EXPECT_EQ(repo->appDataSize, TGW_APPDATA_BASE + 1 + 2 + textSize("Kelvane-URL-Gateway/3.0"));
    // No redirect or security block anywhere: those fields stay 0; cookies
    // have their defaults.
    EXPECT_EQ(d->redirectHeadersOnly, 0);
    EXPECT_EQ(d->cacheTimeout, 0);
    EXPECT_EQ(d->cacheCgiUrl, 0);
    EXPECT_EQ(d->mode, 0);
    EXPECT_EQ(d->topUsePreauth, 0);
    EXPECT_EQ(d->cookieHeadersOnly, 1u);
    EXPECT_EQ(d->useCookies, 1u);
}

TEST(ConfigAppData, EmptyNoProxyBlockGivesAnEmptyArray) {
    Collection c;
    c.setConfig(
        "userAgent \"\"\nproxy \"p\" 1 {\n    noProxy {\n    }\n}\nrepository \"r\" {\n}\n");
    ASSERT_EQ(c.read(), 0);
    const TgwHttpReposAppData *d = blockOf(c, 0);
    ASSERT_NE(d, nullptr);
    const char *area = reinterpret_cast<const char *>(d + 1);
    // An explicit empty userAgent gives null and takes no space, unlike a missing one, which gives
    // the default text.
    EXPECT_EQ(d->userAgent, nullptr);
    EXPECT_EQ(d->proxyHost, area + 1);
    // The texts end at offset 3, so the array starts at 8 if the area itself is aligned.
    ASSERT_EQ(reinterpret_cast<const char *>(d->noProxy), beyond8(area + 1 + textSize("p")));
    EXPECT_EQ(d->noProxy[0], nullptr);
    // The lone null entry adds nothing to the size.
    EXPECT_EQ(c.config()->repositories[0]->appDataSize, TGW_APPDATA_BASE + 1 + textSize("p"));
}

TEST(ConfigAppData, ModuleData) {
    Collection c;
    c.setConfig(R"(repository "own" {
    securityModuleId 57332
    moduleData "a" "b"
}
repository "other" {
    securityModuleId 5
    moduleData "k1" "v1"
    moduleData "key2" "value2"
}
repository "other without data" {
    securityModuleId 5
}
)");
    ASSERT_EQ(c.read(), 0);
    ASSERT_EQ(c.config()->repositoryCount, 3);

    // The gateway's own security module: the full block, pairs not copied.
    const TgwHttpRepository *own = c.config()->repositories[0];
    // The same size as a block without moduleData: the pair "a", "b" adds no bytes.
    EXPECT_EQ(own->appDataSize, TGW_APPDATA_BASE + 1 + textSize("Kelvane-URL-Gateway/3.0"));
    EXPECT_STREQ(static_cast<const TgwHttpReposAppData *>(own->appData)->loginUrl, "");

    // Another module: the pointer array, then the texts it points to.
    const TgwHttpRepository *other = c.config()->repositories[1];
    // Five entries, four texts and a closing null, and no TGW_APPDATA_BASE. With 8-byte pointers
    // that is 40 + 18 = 58 bytes.
    EXPECT_EQ(other->appDataSize,
              W * 5 + textSize("k1") + textSize("v1") + textSize("key2") + textSize("value2"));
    char *const *pairs = static_cast<char *const *>(other->appData);
    EXPECT_EQ(texts(pairs), (std::vector<std::string>{"k1", "v1", "key2", "value2"}));
    EXPECT_EQ(pairs[0], reinterpret_cast<const char *>(pairs + 5));
    // The last text ends exactly where the block does, with no padding after it.
    EXPECT_EQ(pairs[3] + textSize("value2"),
              static_cast<const char *>(other->appData) + other->appDataSize);
    EXPECT_NE(pairs[0], other->moduleData[0]) << "a copy";

    // Without module data, another module's repository gets the full block.
    const TgwHttpRepository *plain = c.config()->repositories[2];
    // This repository has the same module id as the one before it, so the missing pairs alone make
    // the difference.
    EXPECT_EQ(plain->appDataSize, own->appDataSize);
}

}  // namespace
