// SPDX-License-Identifier: Apache-2.0
// Host-name lookup: localhost resolves from the hosts file; names that the
// resolver rejects by their form fail without any query leaving the machine.
#include <arpa/inet.h>
#include <netdb.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "toscore/tos.h"

namespace {

TEST(TosHost, LocalhostResolves) {
    int32_t err = -1;
    struct hostent *h = tos_gethostbyname("localhost", &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h->h_addrtype, AF_INET);
    ASSERT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    // The names and addresses live in the block's own work area.
    TosHostBlock *block = reinterpret_cast<TosHostBlock *>(h);
    EXPECT_GE(h->h_addr_list[0], block->work);
    EXPECT_LT(h->h_addr_list[0], block->work + sizeof block->work);
    char text[INET_ADDRSTRLEN];
    ASSERT_NE(inet_ntop(AF_INET, h->h_addr_list[0], text, sizeof text), nullptr);
    EXPECT_EQ(std::string(text).rfind("127.", 0), 0u) << text;
    EXPECT_EQ(tos_freehost(h), nullptr);
}

TEST(TosHost, MalformedNamesFail) {
    std::string longLabel(64, 'a');
    const char *names[] = {"a..b", "x..invalid", (longLabel + ".example").c_str()};
    for (const char *name : names) {
        int32_t err = 0;
        EXPECT_EQ(tos_gethostbyname(name, &err), nullptr) << name;
        EXPECT_NE(err, 0) << name;                                     // the resolver's own value
        EXPECT_EQ(tos_gethostbyname(name, nullptr), nullptr) << name;  // null error pointer
    }
    EXPECT_EQ(tos_freehost(nullptr), nullptr);
}

// Without a name or without memory the resolver is never asked: no error
// value of its own, so 0 is stored.
TEST(TosHost, FailuresBeforeTheResolverStoreZero) {
    int32_t err = -7;
    EXPECT_EQ(tos_gethostbyname(nullptr, &err), nullptr);
    EXPECT_EQ(err, 0);
    err = -7;
    TosHeapFailAfter(1);
    EXPECT_EQ(tos_gethostbyname("localhost", &err), nullptr);
    TosHeapFailAfter(0);
    EXPECT_EQ(err, 0);
}

}  // namespace
