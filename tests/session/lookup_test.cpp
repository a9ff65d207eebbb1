// SPDX-License-Identifier: Apache-2.0
// Repository lookup and the request helpers: the last matching repository,
// the user's certificate for a repository, the collection record of a
// stream with its directory, the URL pieces, text copies and dates.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/ugw_util.h"
#include "config/ugw_xam.h"
#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "gateway_host.h"
#include "test_util.h"
#include "toscore/tos.h"
#include "xam_args.h"
#include "xam_user.h"

namespace {

// A session without driver callbacks over a configuration given as text.
class Lookup : public tgwtest::GatewayHost {
  protected:
    Lookup() : GatewayHost("lookup", "tgwlookup-", kHostOnly) {}
    const char *lookup(const char *url, int16_t *status = nullptr) {
        TgwHttpRepository *r = reinterpret_cast<TgwHttpRepository *>(1);
        int16_t rc = GetRepository(session, nullptr, url, &r);
        if (status != nullptr) *status = rc;
        return r != nullptr ? r->name : nullptr;
    }
};

// The order of the blocks decides the results below. A /docs/ page over http fits both "all" and
// "docs", and "docs" wins because it stands later. In "broken" the first pattern does not compile,
// and the second one, which would fit, is not used either.
const char kRepositories[] =
    "repository \"all\" {\n  url \"^http://\"\n}\n"
    "repository \"docs\" {\n  url \"/docs/\"\n  url \"\\.pdf$\"\n}\n"
    "repository \"broken\" {\n  url \"(unclosed\"\n  url \"/broken/\"\n}\n"
    "repository \"plain\" {\n  securityModuleId 0\n  url \"^file:\"\n}\n";

TEST_F(Lookup, LastMatchingRepositoryWins) {
    open(kRepositories);
    struct Case {
        const char *url;
        const char *want;  // null: no repository
        int16_t status;
    } cases[] = {
        {"http://www.example.com/index.html", "all", 0},
        {"http://www.example.com/docs/a.html", "docs", 0},         // both match: the later one
        {"http://www.example.com/report.pdf", "docs", 0},          // its second pattern
        {"ftp://example.com/docs/a.html", "docs", 0},              // searched anywhere
        {"HTTP://www.example.com/", nullptr, kXamBadArgument},     // case-sensitive
        {"ftp://example.com/broken/x", nullptr, kXamBadArgument},  // after a bad pattern
        {"file:///tmp/x", "plain", 0},
        {"gopher://x/", nullptr, kXamBadArgument},
        {nullptr, nullptr, 0},
    };
    for (const Case &c : cases) {
        // No case expects 1, so a call that never sets the status fails the comparison. A null URL
        // is not an error: it gives status 0 and no repository, while a URL that fits no pattern
        // gives kXamBadArgument.
        int16_t status = 1;
        const char *name = lookup(c.url, &status);
        const std::string label = c.url != nullptr ? c.url : "(null)";
        EXPECT_EQ(status, c.status) << label;
        // EXPECT_STREQ takes two null pointers as equal and a null against a text as different, so
        // it covers the cases without a repository too.
        EXPECT_STREQ(name, c.want) << label;
    }
}

TEST_F(Lookup, NoRepositoriesAndBadArguments) {
    // With no repository configured at all, a URL that finds nothing is a success with status 0;
    // the error for an unmatched URL arises only when there are repositories to choose from.
    open("timeout 5\n");
    int16_t status = 1;
    EXPECT_EQ(lookup("http://x/", &status), nullptr);
    EXPECT_EQ(status, 0);
    TgwHttpRepository *r = nullptr;
    EXPECT_EQ(GetRepository(nullptr, nullptr, "http://x/", &r), kXamBadArgument);
    EXPECT_EQ(GetRepository(session, nullptr, "http://x/", nullptr), kXamBadArgument);
    // A zeroed session has a null configuration pointer, which is refused, unlike a configuration
    // that merely lists no repositories.
    TgwAppSession bare{};
    EXPECT_EQ(GetRepository(&bare, nullptr, "http://x/", &r), kXamBadArgument);
}

// Answers 0 without reading or writing its arguments; it fills the single slot of the module table
// below that is not null.
int16_t grant(TSecCertificate *, TSecAcObject *, uint8_t *) {
    return 0;
}

TEST_F(Lookup, UserCertificates) {
    // The position of each block matters: repos[0] below is "own" and repos[1] is "foreign".
    // Module 6 is left unregistered on purpose, so "unknown" names a module the host has never
    // heard of.
    open(
        "repository \"own\" {\n  url \"^http://own/\"\n}\n"
        "repository \"foreign\" {\n  securityModuleId 5\n  url \"^http://foreign/\"\n}\n"
        "repository \"unknown\" {\n  securityModuleId 6\n  url \"^http://unknown/\"\n}\n"
        "repository \"open\" {\n  securityModuleId 0\n  url \"^http://open/\"\n}\n");
    static const TSecAuthModule module = {nullptr, nullptr, nullptr, nullptr,
                                          nullptr, grant,   nullptr, nullptr};
    ASSERT_EQ(TSecRegisterModule(57332, &module), 0);
    ASSERT_EQ(TSecRegisterModule(5, &module), 0);
    XamUser *user = nullptr;
    ASSERT_EQ(XamUserNew(&user, "carol"), 0);
    TgwHttpRepository *const *repos = session->config->repositories;
    ASSERT_EQ(XamUserAttachCookie(user, 57332, repos[0]->id, "SID", "1"), 0);
    // The user does hold a certificate for "foreign". Its null result below, after one host
    // lookup, therefore comes from module 5 differing from the session's 57332 and not from a
    // missing certificate.
    ASSERT_EQ(XamUserAttachCookie(user, 5, repos[1]->id, "SID", "2"), 0);
    TSecCertificate *own = nullptr;
    XamCertRq rq{sizeof rq, XAM_VERSION, 57332, 0, repos[0]->id, {}};
    // The certificate is fetched straight from the host so that the cases can compare its payload
    // by address. This lookup raises the find count as well, which is why each case measures a
    // difference.
    ASSERT_EQ(XamUserFindCertificate(user, &rq, &own), 0);

    struct Case {
        const char *url;
        const TgwHttpRepository *repository;
        int16_t status;
        void *want;
        uint32_t lookups;  // host lookups the call makes
    } cases[] = {
        {"http://own/a", nullptr, 0, own->payload, 1},
        {nullptr, repos[0], 0, own->payload, 1},
        {"http://foreign/a", nullptr, 0, nullptr, 1},               // another module: no object
        {"http://unknown/a", nullptr, 0, nullptr, 0},               // module the host does not know
        {"http://open/a", nullptr, 0, nullptr, 0},                  // module 0
        {"http://nowhere/", nullptr, kXamBadArgument, nullptr, 0},  // no repository
    };
    for (const Case &c : cases) {
        // The count keeps growing over the user's life. Taking it before each call shows that
        // module 0, an unknown module and an unmatched URL are settled without asking the host.
        const uint32_t before = XamUserFindCount(user);
        // The dummy value proves that GetUserCert writes null itself, both when it fails and when
        // it succeeds without an object.
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(GetUserCert(session, user, c.url, c.repository, &out), c.status)
            << (c.url ? c.url : "repository");
        EXPECT_EQ(out, c.want) << (c.url ? c.url : "repository");
        EXPECT_EQ(XamUserFindCount(user) - before, c.lookups) << (c.url ? c.url : "repository");
    }
    // A user without a certificate for the repository: the host's status.
    XamUser *stranger = nullptr;
    // This user exists but has nothing attached. The repository and its module are in order, so
    // the host is asked and its kXamFailed comes through, where the cases above gave status 0 with
    // a null object.
    ASSERT_EQ(XamUserNew(&stranger, "dave"), 0);
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(GetUserCert(session, stranger, "http://own/a", nullptr, &out), kXamFailed);
    EXPECT_EQ(out, nullptr);
    XamUserFree(stranger);
    XamUserFree(user);
    // Registration is not tied to a session or a fixture, so it would last into later tests of the
    // same process; a null module withdraws it.
    TSecRegisterModule(57332, nullptr);
    TSecRegisterModule(5, nullptr);
}

TEST_F(Lookup, CollectionRecordThroughEitherPath) {
    open("");
    XamCollection *handle = nullptr;
    ASSERT_EQ(XamCollectionNew(&handle, dir.c_str()), 0);
    for (bool viaDriver : {false, true}) {
        // The driver's callbacks when given, else the handle's own table.
        session->collGetInfo = viaDriver ? reinterpret_cast<void *>(CollGetInfo) : nullptr;
        session->collGetInfoFree = viaDriver ? reinterpret_cast<void *>(CollGetInfoFree) : nullptr;
        TCollectionRec *rec = nullptr;
        ASSERT_EQ(TCollectionNew(session, &rec, handle), 0);
        // A new record is valid but carries no information yet. TCollectionGetPath fetches it on
        // first use, and the later TCollectionGetInfo must keep the same pointer.
        EXPECT_EQ(rec->valid, 1);
        EXPECT_EQ(rec->info, nullptr);
        char path[TGW_COLLECTION_PATH_SIZE] = "stale";
        EXPECT_EQ(TCollectionGetPath(session, rec, path), 0);
        // One side is a std::string, so this compares the characters and not the addresses.
        EXPECT_EQ(path, dir);
        XamCollInfo *first = rec->info;
        EXPECT_EQ(TCollectionGetInfo(session, rec), 0);
        EXPECT_EQ(rec->info, first);  // fetched once
        // The record is passed by address so that the caller's pointer can be cleared. The handle
        // is only borrowed: it survives this call, serves the second pass and is released
        // separately with XamCollectionFree.
        TCollectionFree(session, &rec);
        EXPECT_EQ(rec, nullptr);
    }
    // A record without handle has no directory; an invalid one is refused.
    TCollectionRec *rec = nullptr;
    ASSERT_EQ(TCollectionNew(session, &rec, nullptr), 0);
    char path[TGW_COLLECTION_PATH_SIZE] = "stale";
    EXPECT_EQ(TCollectionGetPath(session, rec, path), 0);
    EXPECT_STREQ(path, "");
    // The handle is filled in first, so that valid = 0 is the only thing left that can cause the
    // refusal.
    rec->handle = handle;
    rec->valid = 0;
    EXPECT_EQ(TCollectionGetInfo(session, rec), kXamBadArgument);
    TCollectionFree(session, &rec);
    EXPECT_EQ(TCollectionNew(session, nullptr, handle), kXamBadArgument);
    EXPECT_EQ(TCollectionGetPath(session, nullptr, path), kXamBadArgument);
    TCollectionFree(session, nullptr);
    XamCollectionFree(handle);

    // A directory longer than the path room is cut to 1024 characters.
    const std::string deep = "/" + std::string(1500, 'd');
    // The text has 1501 characters and names no real directory, as only the text is used. The cut
    // to 1024 is not reported: the status stays 0, so a caller cannot tell a shortened path from a
    // whole one.
    ASSERT_EQ(XamCollectionNew(&handle, deep.c_str()), 0);
    ASSERT_EQ(TCollectionNew(session, &rec, handle), 0);
    EXPECT_EQ(TCollectionGetPath(session, rec, path), 0);
    EXPECT_EQ(std::string(path), deep.substr(0, 1024));
    TCollectionFree(session, &rec);
    XamCollectionFree(handle);
}

// The scheme is matched without regard to case and handed back in lower case. It must be followed
// directly by a colon: "FiLe:x" passes without slashes, while "https" fails although it begins
// with "http". On failure the result is null and the buffer is emptied, so no stale text remains.
TEST(UrlHelpers, Protocol) {
    const struct {
        const char *url, *want;
    } cases[] = {{"http://a/", "http"}, {"HTTP://A/", "http"},   {"file:///x", "file"},
                 {"FiLe:x", "file"},    {"https://a/", nullptr}, {"fsys://x", nullptr},
                 {"htt", nullptr}};
    for (const auto &c : cases) {
        char out[8] = "stale";
        EXPECT_STREQ(UrlGetProtocol(c.url, out), c.want) << c.url;
        if (c.want == nullptr) {
            EXPECT_STREQ(out, "") << c.url;
        }
    }
}

TEST(UrlHelpers, FilePath) {
    const struct {
        const char *url;
        int32_t size;
        const char *want;
    } cases[] = {{"file:///tmp/a%20b", 64, "/tmp/a%20b"},
                 {"file://tmp/a", 64, "/tmp/a"},
                 {"FILE:/tmp/a", 64, "/tmp/a"},
                 {"fsys://tmp/a%20b", 64, "tmp/a b"},
                 {"/var/docs/x.html", 64, "/var/docs/x.html"},
                 {"/var/docs/x.html", 5, "/var"},
                 {"fsys://abcdef", 4, "abc"},
                 {"x", 0, nullptr}};
    for (const auto &c : cases) {
        char out[64] = "stale";
        const char *got = UrlGetFilePath(c.url, out, c.size);
        EXPECT_STREQ(got, c.want) << c.url << " " << c.size;
    }
}

// The name starts after the last slash or backslash and ends at the last '#', so "a/b#x#y" gives
// "b#x". Unlike UrlGetFilePath, a name that is too long is refused, not cut, and an empty name
// gives null as well.
TEST(UrlHelpers, FileName) {
    const struct {
        const char *url;
        int32_t size;
        const char *want;
    } cases[] = {{"a/b/c.html#top", 64, "c.html"},
                 {"a/b/", 64, nullptr},
                 {"c:\\dir\\file.txt", 64, "file.txt"},
                 {"plain", 64, "plain"},
                 {"a/#frag", 64, nullptr},
                 {"a/b#x#y", 64, "b#x"},
                 {"a/12345", 6, nullptr},  // five characters need more than size - 1
                 {"a/1234", 6, "1234"}};
    for (const auto &c : cases) {
        char out[64] = "stale";
        EXPECT_STREQ(UrlGetFileName(c.url, out, c.size), c.want) << c.url;
    }
}

// The last dot splits the name, except that a leading dot stays in it: "r.tar.gz" gives "r.tar"
// and "gz", ".profile" has no extension. Each part is cut to its own size, so 5 and 4 leave "long"
// and "ext". An empty name still succeeds, with both texts empty.
TEST(UrlHelpers, NameAndExtension) {
    const struct {
        const char *url;
        int32_t nameSize, extSize;
        const char *name, *ext;
    } cases[] = {
        {"x/.profile", 64, 64, ".profile", ""},        {"x/r.tar.gz", 64, 64, "r.tar", "gz"},
        {"x/page.html#top", 64, 64, "page", "html"},   {"x/README", 64, 64, "README", ""},
        {"x/longname.extension", 5, 4, "long", "ext"}, {"x/", 64, 64, "", ""}};
    for (const auto &c : cases) {
        char name[64] = "stale", ext[64] = "stale";
        // This compares addresses: on success the function returns the caller's name buffer.
        EXPECT_EQ(UrlGetNameAndExt(c.url, name, c.nameSize, ext, c.extSize), name) << c.url;
        EXPECT_STREQ(name, c.name) << c.url;
        EXPECT_STREQ(ext, c.ext) << c.url;
    }
    char name[8], ext[8];
    // A name of 1023 characters is refused with null, not cut to the 8-byte buffer as "longname"
    // was cut to its size above.
    const std::string tooLong = "x/" + std::string(1023, 'n');
    EXPECT_EQ(UrlGetNameAndExt(tooLong.c_str(), name, 8, ext, 8), nullptr);
}

TEST(UrlHelpers, CopiesAndDates) {
    char *copy = StrDup("text");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "text");
    // The copy belongs to the caller and is released with plain free, not with TosHeapFree.
    free(copy);
    EXPECT_EQ(StrDup(nullptr), nullptr);
    // 1994-11-06 08:49:37 UTC in seconds since 1904.
    EXPECT_EQ(str2xamdate(nullptr, "Sun, 06 Nov 1994 08:49:37 GMT"), 2866956577u);
    EXPECT_EQ(str2xamdate(nullptr, "not a date"), 0u);
    EXPECT_EQ(str2xamdate(nullptr, nullptr), 0u);
}

}  // namespace
