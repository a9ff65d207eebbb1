// SPDX-License-Identifier: Apache-2.0
// The schema, the field read of one document and the existence check:
// the columns in table order, names matched without regard to case, the
// empty column for names that are no readable column, the values of a
// local file and of a fetched document (the security value a pointer to a
// 32-bit word ended by a zero word), the argument failures, and DocExist
// against scripted loopback servers for each kind of repository.
#include "script_peer.h"
#include "stream_fixture.h"
#include "xam_security.h"

namespace {

using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

// Default answer of a server that refuses everyone. Content-Length 0 ends the reply at its
// headers, and the Basic challenge is what lets a signed-on user try again with a password.
const char kDenied[] =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";

// A module whose eight entry points are all null. Registering it only makes its id known to the
// host; it decides nothing about access itself.
constexpr TSecAuthModule kNoChecks = {nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr};

// Runs the field read and the existence check as a host would, with arguments built afresh for
// each call, so a test names only the key, the fields and the user.
class Fields : public tgwtest::StreamHost {
  protected:
    // TSecRegisterModule takes no session, so a registration is not tied to one test's host. Both
    // ids used here are cleared before the base class tears its host down; id 5 points at a struct
    // local to its test.
    void TearDown() override {
        TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, nullptr);
        TSecRegisterModule(5, nullptr);
        StreamHost::TearDown();
    }

    // DocFieldRead of key with names; the result in *out.
    // With failAt, that allocation of the field read itself fails (the
    // host's document set is made before and freed after).
    int16_t read(const char *key, const std::vector<const char *> &names, TgwFieldReadResult **out,
                 int32_t failAt = 0, XamUser *user = nullptr) {
        XamDocSet *set = docSet({});
        TgwDocFieldReadArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.key = key;
        a.fieldCount = static_cast<uint16_t>(names.size());
        a.names = names.data();
        a.docSet = reinterpret_cast<uintptr_t>(set);
        // Starts as a non-null marker. A test that expects null after a failure thus proves that
        // the call cleared the word, not that it was never touched.
        void *word = reinterpret_cast<void *>(1);
        if (failAt != 0) TosHeapFailAfter(failAt);
        int16_t status = TgwHttpDocFieldRead(session, user, &a, &word);
        // Switches the countdown off again, so that a count the read did not use up cannot fail a
        // later allocation, such as one made by the next assertion.
        if (failAt != 0) TosHeapFailAfter(0);
        *out = static_cast<TgwFieldReadResult *>(word);
        // The set goes before the caller looks at the result, so the values a test reads
        // afterwards must not depend on it.
        XamDocSetFree(set);
        return status;
    }

    // Hides the base class's exists, which takes a user: the checks here are made without one.
    int16_t exists(const std::string &key) {
        TgwDocExistArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.key = key.c_str();
        return TgwHttpDocExists(session, nullptr, &a);
    }
};

TEST_F(Fields, SchemaHasItsFourteenColumnsInTableOrder) {
    open();
    void *word = nullptr;
    ASSERT_EQ(TgwHttpGetSchema(session, nullptr, &word), 0);
    const TgwSchemaRec *schema = static_cast<const TgwSchemaRec *>(word);
    EXPECT_EQ(schema->size, sizeof(TgwSchemaRec));
    EXPECT_EQ(schema->version, XAM_VERSION);
    EXPECT_EQ(schema->session, session);
    // Stops the test on a wrong count, because the loop below reads fourteen entries of columns
    // without looking at the count again.
    ASSERT_EQ(schema->columnCount, 14);
    // Row i is compared with column i, so the order matters. The id is not the position: "Size" is
    // at index 1 with id 3, and ids 2 and 9 do not occur.
    const struct {
        const char *name;
        uint32_t type, flags;
        uint16_t form;
        uint32_t id;
    } want[14] = {
        {"DOC", 6, 0, 0, 1},          {"Size", 3, 4, 2, 3},        {"Mime-Type", 1, 0, 0, 4},
        {"Encoding", 1, 0, 0, 5},     {"Language", 1, 0x40, 0, 6}, {"Modified", 4, 4, 2, 7},
        {"Created", 4, 4, 2, 8},      {"Ext", 1, 0, 0, 10},        {"HTTP_HEADERS", 1, 0, 0, 11},
        {"AUTH_COOKIE", 1, 0, 0, 12}, {"_SECURITY", 1, 0, 0, 13},  {"_Modified", 1, 0, 0, 14},
        {"_Created", 1, 0, 0, 15},    {"tlang", 1, 0x40, 0, 16},
    };
    for (int i = 0; i < 14; i++) {
        const TgwColumnInfo *c = schema->columns[i];
        EXPECT_STREQ(c->name, want[i].name) << i;
        EXPECT_EQ(c->type, want[i].type) << want[i].name;
        EXPECT_EQ(c->flags, want[i].flags) << want[i].name;
        EXPECT_EQ(c->form, want[i].form) << want[i].name;
        EXPECT_EQ(c->size, 50) << want[i].name;
        EXPECT_EQ(c->id, want[i].id) << want[i].name;
    }
    EXPECT_EQ(TgwHttpGetSchemaFree(word), 0);
    EXPECT_EQ(TgwHttpGetSchema(nullptr, nullptr, &word), kXamBadArgument);
    EXPECT_EQ(TgwHttpGetSchema(session, nullptr, nullptr), kXamBadArgument);
    // Lets the first allocation succeed and the second fail, so the schema is abandoned half
    // built. The call must then report no memory and null the word, which is set to a marker
    // first.
    TosHeapFailAfter(2);
    word = reinterpret_cast<void *>(1);
    EXPECT_EQ(TgwHttpGetSchema(session, nullptr, &word), kXamNoMemory);
    EXPECT_EQ(word, nullptr);
}

TEST_F(Fields, FieldReadOfALocalFile) {
    open();
    const std::string path = file("docs/a.txt", std::string(1234, 'x'));
    TgwFieldReadResult *result = nullptr;
    // The names differ in case from the schema on purpose; the columns that come back carry the
    // schema's own spelling.
    const std::vector<const char *> names = {"size",  "mime-type", "DOC",       "URL",
                                             nullptr, "_Modified", "_SECURITY", "Modified"};
    ASSERT_EQ(read(("file://" + path).c_str(), names, &result), 0) << recorder.All();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->size, sizeof(TgwFieldReadResult));
    EXPECT_EQ(result->version, XAM_VERSION);
    EXPECT_EQ(result->one, 1u);
    // Names without a readable column still take a slot, so values[i] and columns[i] belong to
    // names[i].
    EXPECT_EQ(result->count, names.size());
    const TgwAppStream *stream = static_cast<const TgwAppStream *>(result->stream);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->tokens, nullptr) << "a field read makes no token queue";

    auto column = [&](size_t i) { return result->columns[i]; };
    EXPECT_STREQ(column(0)->name, "Size");
    // A number is held in the value word itself, here the 1234 bytes written above, while a text
    // column's word is a pointer to its characters.
    EXPECT_EQ(result->values[0], 1234u);
    EXPECT_EQ(column(0)->form, 2);
    EXPECT_STREQ(column(1)->name, "Mime-Type");
    EXPECT_STREQ(reinterpret_cast<const char *>(result->values[1]), "text/plain");
    // "DOC", "URL" and a null name answer the empty column.
    for (size_t i : {2, 3, 4}) {
        EXPECT_EQ(column(i)->type, 0u) << i;
        EXPECT_EQ(column(i)->name, nullptr) << i;
        EXPECT_EQ(column(i)->form, 1) << i;
        EXPECT_EQ(column(i)->id, 0u) << i;
        EXPECT_EQ(result->values[i], 0u) << i;
    }
    const std::string modified = reinterpret_cast<const char *>(result->values[5]);
    EXPECT_EQ(modified.back(), '\n');
    EXPECT_EQ(modified, stream->modified);
    // The security value read as the text its column is typed: it ends at once.
    const uint32_t *security = reinterpret_cast<const uint32_t *>(result->values[6]);
    // The address itself is compared: the value points into the stream record and is no copy, so
    // it is read before the result is freed.
    EXPECT_EQ(security, &stream->securityValue);
    EXPECT_EQ(security[0], 0u);
    EXPECT_EQ(security[1], 0u);
    // That zero word is the record's own, right after the value, not whatever
    // the layout puts there.
    EXPECT_EQ(reinterpret_cast<const char *>(&stream->securityEnd),
              reinterpret_cast<const char *>(security + 1));
    // The file's time differs from run to run, so only a non-zero date is asked for.
    EXPECT_NE(result->values[7], 0u);
    EXPECT_EQ(column(7)->form, 2);
    EXPECT_EQ(TgwHttpDocFieldReadFree(result), 0);
}

TEST_F(Fields, FieldReadFailures) {
    open();
    TgwFieldReadResult *result = nullptr;
    EXPECT_EQ(read("", {"Size"}, &result), kXamBadArgument);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(read(nullptr, {"Size"}, &result), kXamBadArgument);
    EXPECT_EQ(result, nullptr);
    // Pins the status for a file that does not exist: it is kXamPathTooLong, not kXamFailed.
    EXPECT_EQ(read(("file://" + root + "/missing.txt").c_str(), {"Size"}, &result),
              kXamPathTooLong);
    EXPECT_EQ(result, nullptr);
    TgwDocFieldReadArg a{};
    void *word = nullptr;
    EXPECT_EQ(TgwHttpDocFieldRead(nullptr, nullptr, &a, &word), kXamBadArgument);
    EXPECT_EQ(TgwHttpDocFieldRead(session, nullptr, nullptr, &word), kXamBadArgument);
    EXPECT_EQ(TgwHttpDocFieldReadFree(nullptr), 0);

    // Every allocation failing in turn ends in success or -22, never a leak.
    const std::string path = file("b.txt", "abc");
    const std::string key = "file://" + path;
    bool succeeded = false;
    // The first n beyond the number of allocations the read makes lets it succeed and ends the
    // loop. With 12 allocations, n = 1 to 12 would fail and 13 succeed. The limit of 200 only
    // stops a read that never succeeds.
    for (int n = 1; n < 200 && !succeeded; n++) {
        int16_t status = read(key.c_str(), {"Size", "Ext"}, &result, n);
        if (status == 0) {
            succeeded = true;
            EXPECT_EQ(result->values[0], 3u);
            TgwHttpDocFieldReadFree(result);
        } else {
            EXPECT_EQ(status, kXamNoMemory) << "allocation " << n;
            EXPECT_EQ(result, nullptr);
        }
    }
    EXPECT_TRUE(succeeded);
}

TEST_F(Fields, FieldReadOfAFetchedDocumentKeepsItsReplyInTheStream) {
    ScriptPeer peer;
    // The replies are used in order, one for each connection: first the challenge, then the
    // document.
    ASSERT_TRUE(peer.Start(
        {PeerReply::Http(kDenied), PeerReply::Http("HTTP/1.0 200 OK\r\nContent-Language: fr\r\n"
                                                   "Content-Length: 2\r\n\r\nhi")}))
        << peer.error();
    // The port is known only once the peer has started, so the configuration that names it is
    // opened afterwards.
    open("repository \"r\" {\n  url \"^http://127.0.0.1:" + std::to_string(peer.port()) +
         "/\"\n}\n");
    const std::string key = "http://127.0.0.1:" + std::to_string(peer.port()) + "/a";
    TgwFieldReadResult *result = nullptr;
    // The signed-on user answers the challenge; the server lets her in.
    ASSERT_EQ(TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, &kNoChecks), 0);
    tgwtest::SignedOn signedOn;
    XamUser *user = tgwtest::SignOn(session, 0, nullptr, &signedOn);
    ASSERT_EQ(read(key.c_str(), {"tlang", "HTTP_HEADERS", "_SECURITY", "Size"}, &result, 0, user),
              0)
        << recorder.All();
    // Received counts from 0, so this is the second request, the one repeated with the user's name
    // and password.
    EXPECT_NE(peer.Received(1).find("Authorization: Basic YWxpY2U6c2VjcmV0\r\n"), std::string::npos)
        << peer.Received(1);
    EXPECT_STREQ(reinterpret_cast<const char *>(result->values[0]), "fr");
    EXPECT_NE(strstr(reinterpret_cast<const char *>(result->values[1]), "Content-Language: fr"),
              nullptr);
    const uint32_t *security = reinterpret_cast<const uint32_t *>(result->values[2]);
    // Unlike the local file, whose value is 0, this document was given out only after a challenge,
    // and the value records that. The zero word still follows it.
    EXPECT_EQ(security[0], TGW_SECURITY_CHALLENGED);
    EXPECT_EQ(security[1], 0u);
    EXPECT_EQ(result->values[3], 2u);
    TgwHttpDocFieldReadFree(result);
    XamUserFree(user);
}

TEST_F(Fields, DocExistForEachKindOfRepository) {
    ScriptPeer denying, granting;
    // Start gets no scripted replies below, so each connection is answered with the default.
    denying.SetDefault(PeerReply::Http(kDenied));
    granting.SetDefault(PeerReply::Http(kOk));
    ASSERT_TRUE(denying.Start({})) << denying.error();
    ASSERT_TRUE(granting.Start({})) << granting.error();
    const std::string d = std::to_string(denying.port()), g = std::to_string(granting.port());
    // Only addresses under /foreign/ on the granting server fall into the second repository; /doc
    // on the same port matches neither pattern.
    open("repository \"own\" {\n  url \"^http://127.0.0.1:" + d +
         "/\"\n}\n"
         "repository \"foreign\" {\n  securityModuleId 5\n  url \"^http://127.0.0.1:" +
         g + "/foreign/\"\n}\n");
    ASSERT_EQ(TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, &kNoChecks), 0);
    // Module 5 is not registered while these rows run. On the last row's port nothing listens,
    // which gives a plain failure and not a refusal.
    const struct {
        std::string key;
        int16_t status;
    } rows[] = {
        {"http://127.0.0.1:" + d + "/doc", kXamAccessRefused},  // the server refuses
        {"http://127.0.0.1:" + g + "/doc", 0},                  // no repository: HEAD
        {"http://127.0.0.1:" + g + "/foreign/doc", 0},          // module 5 unknown: not asked
        {"http://127.0.0.1:" + std::to_string(tgwtest::UnusedLoopbackPort()) + "/x", kXamFailed},
    };
    for (const auto &row : rows)
        EXPECT_EQ(exists(row.key), row.status) << row.key;
    // Two rows name this server's port, so a count of 1 shows that the /foreign/ row was granted
    // without a connection.
    EXPECT_EQ(granting.Accepted(), 1u) << "only the document outside any repository is asked";
    // Searching from position 0 only matches at the start of the request, and the blank after /doc
    // makes sure the path ends there.
    EXPECT_NE(granting.Received(0).rfind("HEAD /doc ", 0), std::string::npos);

    // A foreign module that the host knows answers for its documents itself.
    TSecAuthModule foreign = kNoChecks;
    // Returns 0, so the check itself succeeds, but leaves the document's bit clear. The refusal
    // below therefore comes from the bitmap, not from an error status.
    foreign.checkAccess = [](TSecCertificate *, TSecAcObject *, uint8_t *bitmap) -> int16_t {
        bitmap[0] = 0;
        return 0;
    };
    ASSERT_EQ(TSecRegisterModule(5, &foreign), 0);
    EXPECT_EQ(exists("http://127.0.0.1:" + g + "/foreign/doc"), kXamAccessRefused);
    // Still the one connection from the rows above: the module's answer was enough and the server
    // was not asked.
    EXPECT_EQ(granting.Accepted(), 1u);

    TgwDocExistArg a{};
    // The zeroed argument has no size, version or key, so it is refused even with a valid session.
    EXPECT_EQ(TgwHttpDocExists(session, nullptr, &a), kXamBadArgument);
    EXPECT_EQ(TgwHttpDocExists(nullptr, nullptr, &a), kXamBadArgument);
    EXPECT_EQ(TgwHttpDocExists(session, nullptr, nullptr), kXamBadArgument);
}

}  // namespace
