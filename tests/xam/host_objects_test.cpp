// SPDX-License-Identifier: Apache-2.0
// The host kit's objects that plug-ins call back into: the session
// information request, collection information, index reads of document
// sets, users with their certificates, and the registry of security modules.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "xam.h"
#include "xam_user.h"

namespace {

XamSessionInfoRq infoRequest(uint32_t kind = XAM_SESSION_INFO_KIND) {
    XamSessionInfoRq rq{};
    rq.size = sizeof rq;
    rq.version = XAM_VERSION;
    rq.kind = kind;
    return rq;
}

TEST(HostSession, InformationRequestAnswersTheSetMasksOrRefuses) {
    XamSession *s = nullptr;
    ASSERT_EQ(XamSessionNew(&s, "c"), 0);
    XamSessionInfoRq rq = infoRequest();
    void *answer = reinterpret_cast<void *>(1);
    ASSERT_EQ(s->funcs->sessionInfo(s, &rq, &answer), 0);
    auto *info = static_cast<XamSessionInfo *>(answer);
    EXPECT_EQ(info->messageMask, 0);
    EXPECT_EQ(info->traceMask, 0);
    // An answer goes back through its own owner's function table, so the caller needs no knowledge
    // of how it was allocated.
    EXPECT_EQ(info->owner->funcs->release(info), 0);

    // The last argument is the status of later requests: with 0 they answer with the two masks,
    // with kXamFailed they fail with that code.
    XamSessionSetInfo(s, 64, 2, 0);
    ASSERT_EQ(s->funcs->sessionInfo(s, &rq, &answer), 0);
    info = static_cast<XamSessionInfo *>(answer);
    EXPECT_EQ(info->messageMask, 64);
    EXPECT_EQ(info->traceMask, 2);
    info->owner->funcs->release(info);

    XamSessionSetInfo(s, 64, 2, kXamFailed);
    EXPECT_EQ(s->funcs->sessionInfo(s, &rq, &answer), kXamFailed);
    EXPECT_EQ(answer, nullptr);
    XamSessionSetInfo(s, 0, 0, 0);
    XamSessionInfoRq other = infoRequest(3);
    EXPECT_EQ(s->funcs->sessionInfo(s, &other, &answer), kXamBadArgument);
    EXPECT_EQ(answer, nullptr);
    XamSessionFree(s);
}

TEST(HostCollection, InformationThroughTheHandleAndTheExportedPair) {
    XamCollection *c = nullptr;
    ASSERT_EQ(XamCollectionNew(&c, "/data/collections/webdocs/"), 0);
    XamCollInfoRq rq{};
    rq.size = sizeof rq;
    rq.version = XAM_VERSION;
    XamCollInfo *info = nullptr;
    ASSERT_EQ(c->funcs->collectionInfo(c, &rq, &info), 0);
    EXPECT_STREQ(info->directory, "/data/collections/webdocs/");
    // The name is the last component of the directory, with the trailing slash left out.
    EXPECT_STREQ(info->name, "webdocs");
    EXPECT_EQ(info->owner->funcs->release(info), 0);

    ASSERT_EQ(CollGetInfo(c, &rq, &info), 0);
    EXPECT_STREQ(info->directory, "/data/collections/webdocs/");
    EXPECT_EQ(CollGetInfoFree(info), 0);
    EXPECT_EQ(CollGetInfoFree(nullptr), 0);

    XamCollInfoRq shortRq{};
    // A request with too small a size is refused, and info, still holding the freed pointer, is
    // set to null.
    shortRq.size = 20;
    EXPECT_EQ(CollGetInfo(c, &shortRq, &info), kXamBadArgument);
    EXPECT_EQ(info, nullptr);
    XamCollectionFree(c);
}

// Three documents with ids 0 to 2, each with a key, and a URL on document 1 alone, so a missing
// field can be told from a misplaced value. Each test gets a new set, so read modes do not carry
// over.
class Index : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(XamDocSetNew(&set), 0);
        const char *const keys[] = {"http://a/1", "http://a/2", "http://a/3"};
        for (const char *key : keys) {
            uint32_t id = 99;
            ASSERT_EQ(XamDocSetAddDoc(set, &id), 0);
            ASSERT_EQ(XamDocSetSetField(set, id, "XamTgwKey", key), 0);
        }
        ASSERT_EQ(XamDocSetSetField(set, 1, "URL", "http://mirror/2"), 0);
    }
    void TearDown() override { XamDocSetFree(set); }

    // The request borrows the set and the names array from the fixture and must not outlive it;
    // first and count may reach past the last document.
    XamDocSetReadRq request(uint32_t first, uint32_t count) {
        XamDocSetReadRq rq{};
        rq.size = sizeof rq;
        rq.version = XAM_VERSION;
        rq.docSet = reinterpret_cast<uintptr_t>(set);
        rq.firstDoc = first;
        rq.docCount = count;
        rq.maxValueLength = 32000;
        rq.fieldCount = 2;
        rq.fieldNames = names;
        return rq;
    }
    const char *const names[2] = {"XamTgwKey", "URL"};
    XamDocSet *set = nullptr;
};

TEST_F(Index, ReadsValuesInDocumentAndFieldOrder) {
    XamDocSetReadRq rq = request(0, 3);
    XamDocSetReadResult *r = nullptr;
    ASSERT_EQ(XamDocSetRead(&rq, &r), 0);
    ASSERT_EQ(r->docCount, 3u);
    ASSERT_EQ(r->fieldCount, 2u);
    // Values lie in one flat array at document * fieldCount + field: the URL of document 1 is at 1
    // * 2 + 1 = 3.
    EXPECT_STREQ(r->values[0], "http://a/1");
    EXPECT_EQ(r->values[1], nullptr);  // the first document has no URL field
    EXPECT_STREQ(r->values[2], "http://a/2");
    EXPECT_STREQ(r->values[3], "http://mirror/2");
    EXPECT_STREQ(r->values[4], "http://a/3");
    EXPECT_EQ(XamDocSetReadFree(r), 0);
}

TEST_F(Index, ShortResultsCarryTheirOwnCount) {
    // A range past the end is shortened and not refused: from document 1 a count of 10 yields 2,
    // and a start of 3 or 500 yields 0 with success. So callers must go by the result's docCount,
    // not by what they asked for.
    struct Case {
        uint32_t first, count, wantDocs;
        const char *wantFirstKey;
    } cases[] = {{1, 10, 2, "http://a/2"},
                 {2, 1, 1, "http://a/3"},
                 {3, 5, 0, nullptr},
                 {500, 1, 0, nullptr}};
    for (const Case &c : cases) {
        XamDocSetReadRq rq = request(c.first, c.count);
        XamDocSetReadResult *r = nullptr;
        ASSERT_EQ(XamDocSetRead(&rq, &r), 0) << c.first;
        EXPECT_EQ(r->docCount, c.wantDocs) << c.first;
        if (c.wantFirstKey != nullptr) {
            EXPECT_STREQ(r->values[0], c.wantFirstKey) << c.first;
        }
        XamDocSetReadFree(r);
    }
}

TEST_F(Index, ValuesAreCutToTheRequestedLength) {
    XamDocSetReadRq rq = request(0, 1);
    rq.maxValueLength = 4;
    XamDocSetReadResult *r = nullptr;
    ASSERT_EQ(XamDocSetRead(&rq, &r), 0);
    EXPECT_STREQ(r->values[0], "http");
    XamDocSetReadFree(r);
}

TEST_F(Index, RefusedReadsAndAnswersWithoutValues) {
    XamDocSetReadRq rq = request(0, 3);
    XamDocSetReadResult *r = reinterpret_cast<XamDocSetReadResult *>(1);
    // Scripts the reads that follow: kXamReadFail makes them return the given code.
    XamDocSetSetReads(set, kXamReadFail, kXamNoMemory);
    EXPECT_EQ(XamDocSetRead(&rq, &r), kXamNoMemory);
    EXPECT_EQ(r, nullptr);

    // Success does not promise values: here the array is null, so a caller has to test it before
    // indexing.
    XamDocSetSetReads(set, kXamReadNoValues, 0);
    ASSERT_EQ(XamDocSetRead(&rq, &r), 0);
    EXPECT_EQ(r->values, nullptr);
    EXPECT_EQ(r->docCount, 0u);
    XamDocSetReadFree(r);

    XamDocSetSetReads(set, kXamReadValues, 0);
    rq.fieldNames = nullptr;
    EXPECT_EQ(XamDocSetRead(&rq, &r), kXamBadArgument);
    rq = request(0, 1);
    rq.size = 20;
    EXPECT_EQ(XamDocSetRead(&rq, &r), kXamBadArgument);
    EXPECT_EQ(XamDocSetSetField(set, 3, "URL", "x"), kXamBadArgument);  // no document 3
}

XamCertRq certRequest(uint16_t module, uint32_t repository) {
    XamCertRq rq{};
    rq.size = sizeof rq;
    rq.version = XAM_VERSION;
    rq.moduleId = module;
    rq.repositoryId = repository;
    return rq;
}

// Notes the order in which certificates are released and frees nothing, since those in the test
// are locals.
struct Released {
    std::vector<TSecCertificate *> certificates;
    static void Record(void *arg, TSecCertificate *c) {
        static_cast<Released *>(arg)->certificates.push_back(c);
    }
};

TEST(HostUser, CertificatesAreKeyedByModuleAndRepository) {
    XamUser *u = nullptr;
    ASSERT_EQ(XamUserNew(&u, "alice"), 0);
    EXPECT_STREQ(XamUserName(u), "alice");
    ASSERT_EQ(XamUserAttachCookie(u, 57332, 0xDFF40001u, "SID", "s3cr3t"), 0);
    Released released;
    TSecCertificate other{};
    other.moduleId = 5;
    other.repositoryId = 0xDFF40001u;
    ASSERT_EQ(XamUserAttachCertificate(u, &other, Released::Record, &released), 0);

    XamCertRq rq = certRequest(57332, 0xDFF40001u);
    TSecCertificate *found = nullptr;
    ASSERT_EQ(XamUserFindCertificate(u, &rq, &found), 0);
    EXPECT_EQ(found->flags & TSEC_CERT_FILLED, TSEC_CERT_FILLED);
    auto *cookie = static_cast<TSecCookieCredential *>(found->payload);
    EXPECT_EQ(cookie->type, static_cast<uint32_t>(TSEC_CRED_COOKIE));
    EXPECT_STREQ(cookie->name, "SID");
    EXPECT_STREQ(cookie->value, "s3cr3t");

    rq = certRequest(5, 0xDFF40001u);
    ASSERT_EQ(XamUserFindCertificate(u, &rq, &found), 0);
    EXPECT_EQ(found, &other);

    // Misses: another repository, another module, a short request.
    const XamCertRq misses[] = {certRequest(57332, 0xDFF40002u), certRequest(6, 0xDFF40001u)};
    // Each request keeps one half of a stored key and changes the other. found held a hit before,
    // so the null shows that a miss resets it.
    for (XamCertRq miss : misses) {
        EXPECT_EQ(XamUserFindCertificate(u, &miss, &found), kXamFailed);
        EXPECT_EQ(found, nullptr);
    }
    rq.size = 8;
    EXPECT_EQ(XamUserFindCertificate(u, &rq, &found), kXamBadArgument);
    // Two hits and two misses make 4.
    EXPECT_EQ(XamUserFindCount(u), 4u);  // the refused request looked nothing up

    // Replacing releases the old certificate; releasing the user the rest.
    TSecCertificate replacement = other;
    // A copy under the same key at another address: the old certificate is handed to Record during
    // the attach, not when the user is freed.
    ASSERT_EQ(XamUserAttachCertificate(u, &replacement, Released::Record, &released), 0);
    ASSERT_EQ(released.certificates.size(), 1u);
    EXPECT_EQ(released.certificates[0], &other);
    // Record still writes to released here, so it and the certificates have to outlive the user.
    // The cookie was attached without a callback and does not show up in the list, which ends at
    // 2.
    XamUserFree(u);
    ASSERT_EQ(released.certificates.size(), 2u);
    EXPECT_EQ(released.certificates[1], &replacement);
}

TEST(HostUser, ConcurrentLookupsWhileCertificatesAreAdded) {
    XamUser *u = nullptr;
    ASSERT_EQ(XamUserNew(&u, "bob"), 0);
    ASSERT_EQ(XamUserAttachCookie(u, 57332, 1, "A", "1"), 0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; t++) {
        threads.emplace_back([u, t, &wrong] {
            // 16 threads make 500 lookups each of the same certificate, while thread 0 adds
            // repositories 100 to 199 in its first 100 rounds. The payload is read only after a
            // successful lookup, and it must stay valid while the user's certificates grow in
            // number.
            for (int i = 0; i < 500; i++) {
                XamCertRq rq = certRequest(57332, 1);
                TSecCertificate *c = nullptr;
                if (XamUserFindCertificate(u, &rq, &c) != 0 ||
                    std::string(static_cast<TSecCookieCredential *>(c->payload)->value) != "1")
                    wrong++;
                // Certificates of other repositories, added meanwhile.
                if (t == 0 && i < 100) XamUserAttachCookie(u, 57332, 100 + i, "B", "2");
            }
        });
    }
    // The joins come before the user is freed and before wrong leaves scope, as the threads use
    // both.
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    // 199 = 100 + 99 is the last repository thread 0 added.
    XamCertRq rq = certRequest(57332, 199);
    TSecCertificate *c = nullptr;
    EXPECT_EQ(XamUserFindCertificate(u, &rq, &c), 0);
    XamUserFree(u);
}

int16_t grantAll(TSecCertificate *, TSecAcObject *, uint8_t *bitmap) {
    bitmap[0] = 0xff;
    return 0;
}

TEST(SecurityModules, RegistryById) {
    // Static because the registry keeps the address it is given, as the pointer comparison below
    // shows. grantAll is placed by position, so it depends on the member order of TSecAuthModule.
    static const TSecAuthModule withCheck = {nullptr, nullptr,  nullptr, nullptr,
                                             nullptr, grantAll, nullptr, nullptr};
    static const TSecAuthModule withoutCheck = {};
    EXPECT_EQ(TSecModuleFromId(4711), nullptr);
    ASSERT_EQ(TSecRegisterModule(4711, &withCheck), 0);
    ASSERT_EQ(TSecRegisterModule(4712, &withoutCheck), 0);
    EXPECT_EQ(TSecModuleFromId(4711), &withCheck);
    EXPECT_EQ(TSecModuleFromId(4712)->checkAccess, nullptr);
    EXPECT_EQ(TSecRegisterModule(0, &withCheck), kXamBadArgument);
    EXPECT_EQ(TSecModuleFromId(0), nullptr);
    // A null module removes the entry, which leaves the ids free again for other tests in the
    // process.
    ASSERT_EQ(TSecRegisterModule(4711, nullptr), 0);
    ASSERT_EQ(TSecRegisterModule(4712, nullptr), 0);
    EXPECT_EQ(TSecModuleFromId(4711), nullptr);
}

}  // namespace
