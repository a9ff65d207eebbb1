// SPDX-License-Identifier: Apache-2.0
// Streams of local and cached files through StreamNew and the token methods:
// the exact token sequence and chunking, path completion against the
// collection, the choice among "DOC_FN", "_Cache_Fn" and the key, cached
// copies of secured documents, the failures, the field batch under memory
// exhaustion, and memory exhaustion at every allocation of StreamNew.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <set>

#include "alloc_fault.h"
#include "stream/ugw_fsr.h"
#include "stream_fixture.h"
#include "xam_security.h"

namespace {

using tgwtest::Fields;
using tgwtest::Streamed;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

// Host dates count from 1904, Unix times from 1970.
constexpr int64_t kHostEpochOffset = 2082844800;

const char kConfig[] =
    "repository \"secure\" {\n  securityModuleId 57332\n  url \"^http://secure/\"\n}\n"
    "repository \"open\" {\n  securityModuleId 0\n  url \"^http://open/\"\n}\n";

std::string bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

std::string utcText(time_t t) {
    struct tm tm;
    char text[32];
    gmtime_r(&t, &tm);
    asctime_r(&tm, text);
    return text;
}

class Stream : public tgwtest::StreamHost {
  protected:
    void SetUp() override {
        StreamHost::SetUp();
        // The gateway's own module is unknown to the host unless a test
        // registers it.
        TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, nullptr);
    }
};

TEST_F(Stream, FortyThousandByteFileYieldsItsFieldsChunksAndEnd) {
    open();
    const std::string content = bytes(40000);
    const std::string path = file("docs/a.txt", content);
    const std::string key = "file://" + path;
    Streamed r = stream(key.c_str(), {}, 0, /*extraEnds=*/3);
    ASSERT_EQ(r.status, 0) << recorder.All();

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const Pairs want = {
        {"URL", key},
        {"DOC_FN", path},
        {"Mime-Type", "text/plain"},
        {"Modified", std::to_string(st.st_mtime + kHostEpochOffset)},
        {"_Modified", utcText(st.st_mtime)},
        {"Created", std::to_string(st.st_ctime + kHostEpochOffset)},
        {"_Created", utcText(st.st_ctime)},
        {"Ext", "txt"},
        {"Size", "40000"},
    };
    EXPECT_EQ(r.fields(), want);
    for (const auto &t : r.tokens) {
        if (t.name == "Modified" || t.name == "Created" || t.name == "Size") {
            EXPECT_EQ(t.kind, t.name == "Size" ? XAM_VALUE_NUMBER : XAM_VALUE_DATE) << t.name;
        }
    }
    EXPECT_EQ(r.chunks(), (std::vector<uint32_t>{16384, 16384, 7232}));
    EXPECT_EQ(r.content, content);

    // Field batch, three chunks, then an end token for this and every later call.
    ASSERT_EQ(r.tokens.size(), want.size() + 3 + 4);
    for (size_t i = r.tokens.size() - 4; i < r.tokens.size(); i++)
        EXPECT_EQ(r.tokens[i].type, XAM_TOKEN_END) << i;
    // The chunks point into one buffer, one after the other: nothing is copied.
    const size_t first = want.size();
    EXPECT_EQ(r.tokens[first + 1].chunk, r.tokens[first].chunk + 16384);
    EXPECT_EQ(r.tokens[first + 2].chunk, r.tokens[first].chunk + 32768);
}

TEST_F(Stream, ChunkBoundariesAndTheEmptyFile) {
    open();
    struct Case {
        size_t size;
        std::vector<uint32_t> chunks;
        const char *sizeField;
    } cases[] = {
        // An empty file is delivered as one zero byte.
        {0, {1}, "1"},
        {1, {1}, "1"},
        {16383, {16383}, "16383"},
        {16384, {16384}, "16384"},
        {16385, {16384, 1}, "16385"},
        {32768, {16384, 16384}, "32768"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const std::string content = bytes(c.size);
        const std::string path = file("sizes/" + std::to_string(c.size), content);
        Streamed r = stream(path.c_str());
        ASSERT_EQ(r.status, 0) << recorder.All();
        EXPECT_EQ(r.chunks(), c.chunks);
        EXPECT_EQ(r.content, c.size == 0 ? std::string(1, '\0') : content);
        // No extension, no MIME type; Size is the last field all the same.
        EXPECT_EQ(r.names(),
                  (Names{"DOC_FN", "Modified", "_Modified", "Created", "_Created", "Size"}));
        EXPECT_EQ(r.field("Size"), c.sizeField);
    }
}

TEST_F(Stream, PathsAreCompletedAgainstTheFolderThatHoldsTheCollection) {
    open();
    file("coll/docs/a.txt", "in docs");
    file("up.txt", "one up");
    const std::string absolute = file("elsewhere/b.html", "<p>absolute</p>");
    struct Case {
        std::string key;
        std::string content;
        std::string docFn;  // the path as the key gave it
        std::string url;    // "URL" field: only for file: and http: keys
    } cases[] = {
        {"./docs/a.txt", "in docs", "./docs/a.txt", "(absent)"},
        {"docs/a.txt", "in docs", "docs/a.txt", "(absent)"},
        {"./../up.txt", "one up", "./../up.txt", "(absent)"},
        {"../up.txt", "one up", "../up.txt", "(absent)"},
        {"fsys://docs/a%2Etxt", "in docs", "docs/a.txt", "(absent)"},
        {absolute, "<p>absolute</p>", absolute, "(absent)"},
        {"file://" + absolute, "<p>absolute</p>", absolute, "file://" + absolute},
        // Keys stay as the host gives them, ".." and all: what the index
        // may name is the host's business.
        {"docs/../../up.txt", "one up", "docs/../../up.txt", "(absent)"},
        {"file://" + root + "/coll/docs/../../up.txt", "one up", root + "/coll/docs/../../up.txt",
         "file://" + root + "/coll/docs/../../up.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        Streamed r = stream(c.key.c_str());
        ASSERT_EQ(r.status, 0) << recorder.All();
        EXPECT_EQ(r.content, c.content);
        EXPECT_EQ(r.field("DOC_FN"), c.docFn);
        EXPECT_EQ(r.field("URL"), c.url);
    }
    // The indexed URL is read instead of the key, which still names the document.
    Streamed r = stream("http://open/a.txt", {{"URL", "./docs/a.txt"}});
    ASSERT_EQ(r.status, 0) << recorder.All();
    EXPECT_EQ(r.content, "in docs");
}

TEST_F(Stream, FailuresHandOutNoStream) {
    open();
    const std::string dir = root + "/coll/adir";
    std::filesystem::create_directories(dir);
    const std::string huge = root + "/huge";
    {
        // Sparse: 5 GiB and 3 bytes, which a 32-bit length would take for 3.
        int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, (off_t{5} << 30) + 3), 0);
        close(fd);
    }
    struct Case {
        std::string key;
        int16_t status;
    } cases[] = {
        {"./missing.txt", kXamPathTooLong},
        {"/nonexistent/x", kXamPathTooLong},
        {"./adir", kXamCannotRead},
        {"file://" + dir, kXamCannotRead},
        {huge, kXamNoMemory},
        {"./" + std::string(1100, 'x'), kXamPathTooLong},
        {"http://open/x.html", kXamFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.substr(0, 60));
        EXPECT_EQ(stream(c.key.c_str()).status, c.status) << recorder.All();
    }
    // Without a key and an indexed URL there is nothing to stream.
    EXPECT_EQ(stream(nullptr).status, kXamBadArgument);
    // The host's failed index read is passed on.
    XamDocSet *set = docSet({});
    XamDocSetSetReads(set, kXamReadFail, -77);
    TgwStreamNewArg a = argument("/etc/hostname", set, 0);
    void *out = &a;
    EXPECT_EQ(TgwHttpStreamNew(session, nullptr, &a, &out), -77);
    EXPECT_EQ(out, nullptr);
    XamDocSetFree(set);
    EXPECT_EQ(TgwHttpStreamNew(nullptr, nullptr, &a, &out), kXamBadArgument);
    EXPECT_EQ(TgwHttpStreamNew(session, nullptr, nullptr, &out), kXamBadArgument);
    EXPECT_EQ(TgwHttpStreamFree(nullptr), kXamBadArgument);
}

TEST_F(Stream, HttpOnlyRefusesEveryOtherKey) {
    open("httpOnly \"True\"\n");
    const std::string path = file("a.txt", "x");
    for (const std::string &key : {"file://" + path, path, std::string("fsys://a.txt")}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(stream(key.c_str()).status, kXamRefused);
    }
    // An http key passes the rule (and fails only for want of an HTTP fetch).
    EXPECT_EQ(stream("HTTP://open/a.txt").status, kXamFailed);
}

TEST_F(Stream, IndexedFileCachedCopyAndKeyInThatOrder) {
    open(kConfig);
    const std::string docFn = file("coll/own/doc.html", "own copy");
    const std::string cacheFn = file("cache/c1", "cached copy");
    file("coll/key.txt", "the key's file");
    struct Case {
        const char *label;
        std::string key;
        Fields fields;
        std::string content;  // "" for a fetch, which fails here
        std::string docFn;
    } cases[] = {
        {"DOC_FN wins",
         "http://open/a.html",
         {{"DOC_FN", "./own/doc.html"}, {"_Cache_Fn", cacheFn}},
         "own copy",
         docFn},
        {"missing DOC_FN falls through to the copy",
         "http://open/a.html",
         {{"DOC_FN", "./own/gone.html"}, {"_Cache_Fn", cacheFn}},
         "cached copy",
         "(absent)"},
        {"empty names fall through to the key",
         "./key.txt",
         {{"DOC_FN", ""}, {"_Cache_Fn", ""}},
         "the key's file",
         "./key.txt"},
        {"missing DOC_FN falls through to the key",
         "key.txt",
         {{"DOC_FN", "/gone"}},
         "the key's file",
         "key.txt"},
        // The key is taken against the collection, as the reader takes it,
        // also when the index has another URL to fetch.
        {"a relative key under an http URL",
         "./key.txt",
         {{"URL", "http://open/key.txt"}},
         "the key's file",
         "./key.txt"},
        {"no copy, an http key is fetched", "http://open/a.html", {}, "", "(absent)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Streamed r = stream(c.key.c_str(), c.fields);
        if (c.content.empty()) {
            EXPECT_EQ(r.status, kXamFailed);
            continue;
        }
        ASSERT_EQ(r.status, 0) << recorder.All();
        EXPECT_EQ(r.content, c.content);
        EXPECT_EQ(r.field("DOC_FN"), c.docFn);
    }
    EXPECT_TRUE(std::filesystem::exists(cacheFn)) << "a copy without _Cache_Delete stays";
}

TEST_F(Stream, CachedCopyMarkedForDeletionIsGoneAndNamedByItsKey) {
    open(kConfig);
    struct Case {
        const char *key;
        const char *ext;
    } cases[] = {
        {"http://open/x/report.pdf", "pdf"},
        // The query is no part of the name.
        {"http://open/x/report.pdf?page=2", "pdf"},
        {"http://open/get?name=report.pdf", "(absent)"},
        {"http://open", "(absent)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const std::string copy = file("cache/tmp1234.tmp", "%PDF-1.4");
        Streamed r = stream(c.key, {{"_Cache_Fn", copy}, {"_Cache_Delete", ""}});
        ASSERT_EQ(r.status, 0) << recorder.All();
        EXPECT_EQ(r.content, "%PDF-1.4");
        EXPECT_EQ(r.field("Ext"), c.ext);
        EXPECT_EQ(r.field("URL"), c.key);
        EXPECT_FALSE(std::filesystem::exists(copy));
    }
    // Removed also when the copy cannot be read.
    const std::string dirCopy = root + "/cache/dircopy";
    std::filesystem::create_directories(dirCopy + "/inner");
    EXPECT_EQ(stream("http://open/d", {{"_Cache_Fn", dirCopy}, {"_Cache_Delete", "1"}}).status,
              kXamCannotRead);
}

int16_t grantAll(TSecCertificate *, TSecAcObject *, uint8_t *bitmap) {
    *bitmap = 1;
    return 0;
}

TEST_F(Stream, CopiesOfSecuredDocumentsNeedFlagBitZero) {
    open(kConfig + std::string("repository \"foreign\" {\n  securityModuleId 9\n  url "
                               "\"^http://foreign/\"\n}\n"));
    const std::string copy = file("cache/secured", "secret page");
    static const TSecAuthModule module = {nullptr, nullptr,  nullptr, nullptr,
                                          nullptr, grantAll, nullptr, nullptr};
    struct Case {
        const char *key;
        uint32_t flags;
        bool moduleLoaded;
        bool served;
    } cases[] = {
        {"http://secure/a", 0, false, false},  // the gateway's module, not loaded
        {"http://secure/a", 0, true, false},
        {"http://secure/a", 1, false, true},
        {"http://foreign/a", 0, true, false},
        {"http://foreign/a", 0, false, true},  // a module the host does not know
        {"http://open/a", 0, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " flags " + std::to_string(c.flags) +
                     (c.moduleLoaded ? " loaded" : ""));
        const uint16_t id = strncmp(c.key, "http://foreign", 14) == 0 ? 9 : 57332;
        TSecRegisterModule(id, c.moduleLoaded ? &module : nullptr);
        Streamed r = stream(c.key, {{"_Cache_Fn", copy}}, c.flags);
        TSecRegisterModule(id, nullptr);
        EXPECT_EQ(r.status, c.served ? 0 : kXamFailed);
        if (c.served) {
            EXPECT_EQ(r.content, "secret page");
        }
    }
}

TEST_F(Stream, MissingCopyIsReportedWithoutThePassword) {
    open(kConfig);
    Streamed r = stream("http://ann:s3cret@open/a.html", {{"_Cache_Fn", root + "/nope"}});
    EXPECT_EQ(r.status, kXamFailed);
    EXPECT_EQ(recorder.Count(64, "The CACHE_FN: '" + root +
                                     "/nope' does not exist, the url is: "
                                     "http://ann:***@open/a.html"),
              1u)
        << recorder.All();
    EXPECT_EQ(recorder.All().find("s3cret"), std::string::npos) << recorder.All();
    recorder.Clear();
    const std::string path = file("doc.txt", "by URL");
    r = stream(nullptr, {{"URL", path}, {"_Cache_Fn", root + "/nope"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        recorder.Count(64, "The CACHE_FN: '" + root + "/nope' does not exist, the url is: N/A"), 1u)
        << recorder.All();
}

TEST_F(Stream, FieldTokenWithoutMemoryFailsTheBatchWhichIsBuiltAgain) {
    open();
    const std::string path = file("a.txt", "hello");
    XamDocSet *set = docSet({});
    TgwStreamNewArg a = argument(path.c_str(), set, 0);
    void *stream = nullptr;
    ASSERT_EQ(TgwHttpStreamNew(session, nullptr, &a, &stream), 0);
    // The batch of eight fields fails at its third token and again at its last.
    for (int fail : {3, 8}) {
        TosHeapFailAfter(fail);
        void *token = nullptr;
        EXPECT_EQ(TgwHttpStreamGetToken(stream, &token), kXamNoMemory) << fail;
        TosHeapFailAfter(0);
        EXPECT_EQ(token, nullptr);
    }
    Streamed r;
    drain(stream, r);
    EXPECT_EQ(r.names(), (Names{"DOC_FN", "Mime-Type", "Modified", "_Modified", "Created",
                                "_Created", "Ext", "Size"}));
    EXPECT_EQ(r.content, "hello");
    XamDocSetFree(set);
}

std::set<const void *> *gFreed = nullptr;
void recordFree(const void *block) {
    if (gFreed != nullptr) gFreed->insert(block);
}

TEST_F(Stream, FreeingAStreamFreesTheTokensStillQueued) {
    open();
    const std::string path = file("a.txt", "hello");
    XamDocSet *set = docSet({});
    TgwStreamNewArg a = argument(path.c_str(), set, 0);
    void *word = nullptr;
    ASSERT_EQ(TgwHttpStreamNew(session, nullptr, &a, &word), 0);
    TgwAppStream *stream = static_cast<TgwAppStream *>(word);
    void *token = nullptr;
    ASSERT_EQ(TgwHttpStreamGetToken(stream, &token), 0);
    EXPECT_EQ(TgwHttpStreamFreeToken(stream, token), 0);
    ASSERT_GT(stream->tokenCount, stream->tokenNext + 1);
    std::vector<const void *> queued(stream->tokens + stream->tokenNext,
                                     stream->tokens + stream->tokenCount);
    std::set<const void *> freed;
    gFreed = &freed;
    TosHeapSetFreeHook(recordFree);
    EXPECT_EQ(TgwHttpStreamFree(stream), 0);
    TosHeapSetFreeHook(nullptr);
    gFreed = nullptr;
    for (const void *t : queued)
        EXPECT_EQ(freed.count(t), 1u) << "queued token " << t << " not freed";
    XamDocSetFree(set);
}

TEST_F(Stream, MemoryExhaustionAtEveryAllocationOfStreamNew) {
    open(kConfig);
    const std::string content = bytes(20000);
    const std::string path = file("coll/a.html", content);
    const int32_t total = tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        const std::string copy = file("cache/copy", content);
        struct Source {
            const char *key;
            Fields fields;
        } sources[] = {
            {"./a.html", {}},
            {"http://open/a.html", {{"_Cache_Fn", copy}, {"_Cache_Delete", ""}}},
        };
        for (const Source &s : sources) {
            XamDocSet *set = docSet(s.fields);
            TgwStreamNewArg a = argument(s.key, set, 0);
            void *stream = reinterpret_cast<void *>(1);
            run.Arm();
            int16_t status = TgwHttpStreamNew(session, nullptr, &a, &stream);
            run.Disarm();
            if (status == 0) {
                Streamed r;
                drain(stream, r);
                EXPECT_EQ(r.content, content);
                EXPECT_EQ(r.fields().back(),
                          (std::pair<std::string, std::string>("Size", "20000")));
            } else {
                EXPECT_EQ(status, kXamNoMemory);
                EXPECT_EQ(stream, nullptr);
            }
            if (run.counting()) {
                EXPECT_EQ(status, 0);
            }
            XamDocSetFree(set);
        }
    });
    EXPECT_GE(total, 10);
}

}  // namespace
