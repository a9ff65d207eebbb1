// SPDX-License-Identifier: Apache-2.0
// CStringsTree and CACLTree: interning, CRC collisions and their report,
// sequence numbers, the readers-writer lock, and exhausted heaps.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "containers/chttpparser_tables.h"
#include "container_test_util.h"

namespace {

using cont_test::Crc;
using cont_test::Recorder;
using cont_test::WithCrc;

const char kCollide1[] = "tuaen.example.org";  // the shared collision pair
const char kCollide2[] = "cautger.example.org";

template <typename Table>
std::unique_ptr<Table> make_table() {
    auto t = std::make_unique<Table>();
    EXPECT_EQ(t->Init(nullptr), 0);
    return t;
}

TEST(CStringsTree, LifecycleAndLockRecord) {
    static const XamSemaRec zero{};
    {
        CStringsTree never;  // destroyed without Init
        EXPECT_EQ(memcmp(&never.m_semaphore, &zero, sizeof zero), 0);
    }
    CStringsTree t;
    ASSERT_EQ(t.Init(nullptr), 0);
    EXPECT_NE(memcmp(&t.m_semaphore, &zero, sizeof zero), 0) << "Init sets the semaphore up";
    CACLTree acl;
    EXPECT_EQ(acl.m_nextSequence, 0u);
    ASSERT_EQ(acl.Init(nullptr), 0);
}

TEST(CStringsTree, InternReturnsStoredCopy) {
    auto t = make_table<CStringsTree>();
    Recorder rec;
    AppDataStruct app = rec.App();
    EXPECT_EQ(t->GetString(&app, "www.example.org"), nullptr) << "empty table";
    EXPECT_EQ(t->GetString(&app, static_cast<const char *>(nullptr)), nullptr);
    EXPECT_EQ(t->AddString(&app, static_cast<const char *>(nullptr)), nullptr);

    char first[] = "www.example.org";
    const char *stored = t->AddString(&app, first);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, first) << "the table keeps its own copy";
    strcpy(first, "overwritten....");

    std::string other = "www.example.org";  // equal text in another buffer
    EXPECT_EQ(t->GetString(&app, other.c_str()), stored);
    EXPECT_STREQ(stored, "www.example.org");
    EXPECT_EQ(t->GetString(&app, "WWW.example.org"), nullptr) << "comparison is exact";
    EXPECT_EQ(t->GetString(&app, "www.example.or"), nullptr);

    // Adding an equal string again hands back the stored copy (no duplicate).
    EXPECT_EQ(t->AddString(&app, other.c_str()), stored);
    EXPECT_EQ(t->m_count, 1u);
    EXPECT_TRUE(rec.calls.empty());

    const unsigned char *u =
        t->GetString(&app, reinterpret_cast<const unsigned char *>("www.example.org"));
    EXPECT_EQ(reinterpret_cast<const char *>(u), stored);
}

TEST(CStringsTree, ConstructedSuffixCollides) {
    std::string a = "alpha.example.org/path";
    std::string b = WithCrc("beta.example.org/", Crc(a));
    EXPECT_NE(a, b);
    EXPECT_EQ(Crc(a), Crc(b));
    EXPECT_EQ(Crc(kCollide1), Crc(kCollide2));
}

// Both strings of a colliding pair stay retrievable; the second addition,
// and only that one, is reported (code 16) and logged at level 2.
TEST(CStringsTree, CollisionBothRetrievableOneReport) {
    cont_test::DiagLevel level(2);
    std::string a = "alpha.example.org/path";
    std::string b = WithCrc("beta.example.org/", Crc(a));
    std::string c = WithCrc("gamma.example.org/", Crc(a));
    auto t = make_table<CStringsTree>();
    Recorder rec;
    AppDataStruct app = rec.App();
    size_t logged = cont_test::LogLinesWith("Hash collision");

    const char *sa = t->AddString(&app, a.c_str());
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(rec.calls.size(), 0u);
    EXPECT_EQ(t->GetString(&app, b.c_str()), nullptr) << "same CRC, different text";

    const char *sb = t->AddString(&app, b.c_str());
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.Count(16, "Hash collision"), 1u);
    EXPECT_EQ(cont_test::LogLinesWith("Hash collision"), logged + 1);

    EXPECT_EQ(t->GetString(&app, a.c_str()), sa);
    EXPECT_EQ(t->GetString(&app, b.c_str()), sb);
    EXPECT_EQ(t->AddString(&app, b.c_str()), sb) << "re-adding is no collision";
    EXPECT_EQ(rec.calls.size(), 1u);

    const char *sc = t->AddString(&app, c.c_str());  // a third one grows the bucket again
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(rec.Count(16, "Hash collision"), 2u);
    EXPECT_EQ(t->m_count, 1u) << "one bucket for one CRC";
    StringBucket key{};
    key.crc = Crc(a);
    auto *bucket = static_cast<StringBucket *>(t->FindNode(&key));
    ASSERT_NE(bucket, nullptr);
    ASSERT_EQ(bucket->count, 3u);
    EXPECT_EQ(reinterpret_cast<const char *>(bucket->strings[0]), sa) << "kept in order added";
    EXPECT_EQ(reinterpret_cast<const char *>(bucket->strings[2]), sc);
    for (const std::string *s : {&a, &b, &c})
        EXPECT_STREQ(t->GetString(&app, s->c_str()), s->c_str());
}

// Texts of one CRC are told apart whether they share the stored texts' length
// or not, while the bucket holds texts of one length and after it holds
// several lengths.
TEST(CStringsTree, CollisionsOfOneAndOfMixedLengths) {
    const std::string a = "alpha.example.org/path";
    const std::string same = WithCrc("beta.example.org/x", Crc(a));
    const std::string shorter = WithCrc("delta.org/", Crc(a));
    const std::string absentSame = WithCrc("zeta.example.org/x", Crc(a));
    const std::string absentLonger = WithCrc("omega.example.org/xy", Crc(a));
    ASSERT_EQ(same.size(), a.size());
    ASSERT_EQ(absentSame.size(), a.size());
    ASSERT_LT(shorter.size(), a.size());
    ASSERT_GT(absentLonger.size(), a.size());
    for (const std::string *s : {&same, &shorter, &absentSame, &absentLonger})
        ASSERT_EQ(Crc(*s), Crc(a));

    auto t = make_table<CStringsTree>();
    std::vector<std::pair<const std::string *, const char *>> stored;
    for (const std::string *add : {&a, &same, &shorter}) {
        const char *copy = t->AddString(nullptr, add->c_str());
        ASSERT_NE(copy, nullptr);
        stored.emplace_back(add, copy);
        for (const auto &[text, expect] : stored)
            EXPECT_EQ(t->GetString(nullptr, text->c_str()), expect) << stored.size();
        for (const std::string *miss : {&absentSame, &absentLonger})
            EXPECT_EQ(t->GetString(nullptr, miss->c_str()), nullptr) << stored.size();
        EXPECT_EQ(t->AddString(nullptr, add->c_str()), copy) << "re-adding keeps the copy";
    }
    EXPECT_EQ(t->GetString(nullptr, shorter.substr(0, shorter.size() - 1).c_str()), nullptr);
    EXPECT_EQ(t->m_count, 1u);
}

TEST(CStringsTree, CollisionWithoutContextStillHandled) {
    cont_test::DiagLevel level(2);
    auto t = make_table<CStringsTree>();
    size_t logged = cont_test::LogLinesWith("Hash collision");
    const char *s1 = t->AddString(nullptr, kCollide1);
    const char *s2 = t->AddString(nullptr, kCollide2);
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(t->GetString(nullptr, kCollide1), s1);
    EXPECT_EQ(t->GetString(nullptr, kCollide2), s2);
    EXPECT_EQ(cont_test::LogLinesWith("Hash collision"), logged + 1)
        << "the log line depends on the diagnostics level only";
}

TEST(CStringsTree, CollisionNotLoggedBelowLevelTwo) {
    cont_test::DiagLevel level(1);
    auto t = make_table<CStringsTree>();
    Recorder rec;
    AppDataStruct app = rec.App();
    size_t logged = cont_test::LogLinesWith("Hash collision");
    t->AddString(&app, kCollide1);
    t->AddString(&app, kCollide2);
    EXPECT_EQ(rec.Count(16, "Hash collision"), 1u);
    EXPECT_EQ(cont_test::LogLinesWith("Hash collision"), logged);
}

// A collision whose extra slot cannot be had is still reported; nothing is
// added, no sequence number is used up, and the text can be added later.
TEST(Tables, CollisionReportedWhenSlotFails) {
    auto strs = make_table<CStringsTree>();
    auto acl = make_table<CACLTree>();
    Recorder rec;
    AppDataStruct app = rec.App();
    const char *s1 = strs->AddString(&app, kCollide1);
    aclEntry *e1 = acl->AddEntry(&app, kCollide1);
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(e1, nullptr);

    CHeapEx::FailAllocAfter(1);  // the grown array is the first allocation
    EXPECT_EQ(strs->AddString(&app, kCollide2), nullptr);
    EXPECT_EQ(CHeapEx::FailAllocAfter(1), 0) << "the fault fired";
    EXPECT_EQ(acl->AddEntry(&app, kCollide2), nullptr);
    EXPECT_EQ(CHeapEx::FailAllocAfter(0), 0) << "the fault fired";
    EXPECT_EQ(rec.Count(16, "Hash collision"), 2u);
    EXPECT_EQ(strs->GetString(&app, kCollide2), nullptr);
    EXPECT_EQ(acl->GetEntry(&app, kCollide2), nullptr);
    EXPECT_EQ(acl->m_nextSequence, 1u);

    const char *s2 = strs->AddString(&app, kCollide2);
    ASSERT_NE(s2, nullptr);
    aclEntry *e2 = acl->AddEntry(&app, kCollide2);
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(e2->sequence, 1u);
    EXPECT_EQ(rec.Count(16, "Hash collision"), 4u);
    EXPECT_EQ(strs->GetString(&app, kCollide1), s1);
    EXPECT_EQ(strs->GetString(&app, kCollide2), s2);
    EXPECT_EQ(acl->GetEntry(&app, kCollide1), e1);
    EXPECT_EQ(acl->GetEntry(&app, kCollide2), e2);
}

TEST(CACLTree, DenseSequenceNumbers) {
    auto t = make_table<CACLTree>();
    Recorder rec;
    AppDataStruct app = rec.App();
    EXPECT_EQ(t->GetEntry(&app, "http://a.example.org/"), nullptr);
    EXPECT_EQ(t->AddEntry(&app, static_cast<const char *>(nullptr)), nullptr);
    EXPECT_EQ(t->GetEntry(&app, static_cast<const char *>(nullptr)), nullptr);

    const char *urls[] = {"http://z.example.org/last", "http://a.example.org/", kCollide1,
                          kCollide2, "http://m.example.org/x?y"};
    std::vector<aclEntry *> entries;
    for (const char *u : urls) {
        aclEntry *e = t->AddEntry(&app, u);
        ASSERT_NE(e, nullptr) << u;
        entries.push_back(e);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]->sequence, i) << urls[i];
        EXPECT_STREQ(reinterpret_cast<const char *>(entries[i]->url), urls[i]);
        EXPECT_NE(reinterpret_cast<const char *>(entries[i]->url), urls[i]);
        std::string copy = urls[i];
        EXPECT_EQ(t->GetEntry(&app, copy.c_str()), entries[i]);
    }
    EXPECT_EQ(rec.Count(16, "Hash collision"), 1u) << "the pair collides once";
    EXPECT_EQ(t->AddEntry(&app, urls[1]), entries[1]) << "an existing URL keeps its entry";
    EXPECT_EQ(t->m_nextSequence, 5u);
    EXPECT_EQ(t->AddEntry(&app, "http://new.example.org/")->sequence, 5u);
}

// A lookup waits while a writer holds every unit of the table's semaphore.
TEST(CStringsTree, ReaderWaitsForWriter) {
    auto t = make_table<CStringsTree>();
    const char *stored = t->AddString(nullptr, "held.example.org");
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(SemaBumpCount(0, &t->m_semaphore, -kTableLockUnits), 0);  // a writer's hold
    std::atomic<bool> done{false};
    const char *seen = nullptr;
    std::thread reader([&] {
        seen = t->GetString(nullptr, "held.example.org");
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(done.load()) << "the lookup ran while the writer held the table";
    ASSERT_EQ(SemaBumpCount(0, &t->m_semaphore, kTableLockUnits), 0);
    for (int i = 0; i < 500 && !done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done.load());
    reader.join();
    EXPECT_EQ(seen, stored);
}

// Every allocation of a scenario fails in turn. Each call ends in a valid
// result or null; whatever was added can be found, nothing else can; the
// tree stays consistent and ACL sequence numbers stay dense.
TEST(Tables, ExhaustedHeapAtEveryStep) {
    const std::string strs[] = {kCollide1, kCollide2, "www.example.org", "third"};
    int n = 1;
    for (;; ++n) {
        CStringsTree t;
        CACLTree acl;
        ASSERT_EQ(t.Init(nullptr), 0);
        ASSERT_EQ(acl.Init(nullptr), 0);
        std::vector<const char *> added;
        std::vector<aclEntry *> entries;
        CHeapEx::FailAllocAfter(n);
        for (const std::string &s : strs) {
            added.push_back(t.AddString(nullptr, s.c_str()));
            entries.push_back(acl.AddEntry(nullptr, s.c_str()));
        }
        int32_t left = CHeapEx::FailAllocAfter(0);
        uint32_t nextSeq = 0;
        for (size_t i = 0; i < added.size(); ++i) {
            EXPECT_EQ(t.GetString(nullptr, strs[i].c_str()), added[i])
                << "n " << n << " " << strs[i];
            if (added[i] != nullptr) {
                EXPECT_EQ(strs[i], added[i]);
            }
            EXPECT_EQ(acl.GetEntry(nullptr, strs[i].c_str()), entries[i]) << "n " << n;
            if (entries[i] != nullptr) {
                EXPECT_EQ(entries[i]->sequence, nextSeq++) << "n " << n;
            }
        }
        EXPECT_EQ(acl.m_nextSequence, nextSeq);
        // After the fault, the missing ones can still be added.
        for (const std::string &s : strs) {
            EXPECT_STREQ(t.AddString(nullptr, s.c_str()), s.c_str());
            EXPECT_NE(acl.AddEntry(nullptr, s.c_str()), nullptr);
        }
        EXPECT_EQ(t.m_count, 3u);
        if (left > 0) break;  // the fault never fired: every step was covered
        ASSERT_LT(n, 200);
    }
    EXPECT_GT(n, 16) << "every addition allocates at least twice";
}

}  // namespace
