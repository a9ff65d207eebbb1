// SPDX-License-Identifier: Apache-2.0
// A host for stream tests: the gateway host (driver with a recording error
// function, host session, a collection in a temporary folder root/coll/c1,
// so relative document paths are anchored at root/coll, and its gateway
// session), and a helper that puts one document into a document set, streams it through
// StreamNew and the token methods exactly as a host does, and checks the
// shape of every token on the way; the field read, DocExist and the
// result-set check of one document as a host calls them.
#ifndef TGW_TESTS_STREAM_STREAM_FIXTURE_H
#define TGW_TESTS_STREAM_STREAM_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame/methods.h"
#include "gateway_host.h"
#include "security/ugw_sec.h"
#include "frame/ugw_drvr.h"
#include "stream/ugw_strm.h"
#include "signed_on.h"
#include "test_util.h"
#include "toscore/tos.h"
#include "xam_args.h"
#include "xam_session.h"
#include "xam_user.h"

namespace tgwtest {

// One token as the host saw it.
struct Tok {
    uint16_t type = 0;
    std::string name;    // field
    uint32_t kind = 0;   // field
    std::string text;    // field of kind 1
    uint32_t value = 0;  // field: text length, number or date; chunk: length
    const char *chunk = nullptr;
};

struct Streamed {
    int16_t status = 1;
    std::vector<Tok> tokens;
    std::string content;  // the chunks joined

    // The field tokens as (name, value) pairs, numbers in decimal.
    std::vector<std::pair<std::string, std::string>> fields() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const Tok &t : tokens)
            if (t.type == XAM_TOKEN_FIELD)
                out.emplace_back(t.name,
                                 t.kind == XAM_VALUE_TEXT ? t.text : std::to_string(t.value));
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto &f : fields())
            out.push_back(f.first);
        return out;
    }
    std::string field(const std::string &name) const {
        for (auto &f : fields())
            if (f.first == name) return f.second;
        return "(absent)";
    }
    std::vector<uint32_t> chunks() const {
        std::vector<uint32_t> out;
        for (const Tok &t : tokens)
            if (t.type == XAM_TOKEN_TEXT) out.push_back(t.value);
        return out;
    }
};

// Index fields of the document: name to value.
using Fields = std::map<std::string, std::string>;

inline void *fnWord(TgwErrFunc f) {
    return reinterpret_cast<void *>(f);
}

// Checks that token has exactly the bytes its type sets and zeros elsewhere.
inline void ExpectTokenShape(const XamToken *token, const void *stream) {
    XamToken expect{};
    expect.stream = const_cast<void *>(stream);
    expect.type = token->type;
    switch (token->type) {
        case XAM_TOKEN_TEXT:
            expect.chunk = token->chunk;
            expect.length = token->length;
            expect.u24.chunkLength = token->length;
            expect.u28.chunk = token->chunk;
            break;
        case XAM_TOKEN_FIELD:
            expect.flags = XAM_TOKEN_FLAG_FIELD;
            expect.u24.name = token->u24.name;
            expect.u28.kind = token->u28.kind;
            expect.value = token->value;
            expect.text = token->text;
            if (token->u28.kind == XAM_VALUE_TEXT)
                EXPECT_EQ(token->value, strlen(token->text)) << token->u24.name;
            else
                EXPECT_EQ(token->text, nullptr) << token->u24.name;
            break;
        case XAM_TOKEN_END:
            break;
        default:
            ADD_FAILURE() << "unknown token type " << token->type;
    }
    EXPECT_EQ(memcmp(&expect, token, sizeof expect), 0) << "token type " << token->type;
}

class StreamHost : public GatewayHost {
  protected:
    // The collection in root/coll/c1, with the driver and a collection
    // handle; more adds parts (kRegisterOwnModule).
    explicit StreamHost(unsigned more = 0)
        : GatewayHost("stream test", "tgwstrm-", kDriver | kCollection | more, "coll/c1") {}

    // Writes a file under root (made with its folders); returns its path.
    std::string file(const std::string &relative, const std::string &bytes) {
        std::string path = root + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A new document set holding one document with fields; freed by the caller.
    static XamDocSet *docSet(const Fields &fields) {
        XamDocSet *set = nullptr;
        EXPECT_EQ(XamDocSetNew(&set), 0);
        uint32_t id = 0;
        EXPECT_EQ(XamDocSetAddDoc(set, &id), 0);
        for (auto &f : fields)
            EXPECT_EQ(XamDocSetSetField(set, id, f.first.c_str(), f.second.c_str()), 0);
        return set;
    }

    static TgwStreamNewArg argument(const char *key, XamDocSet *set, uint32_t flags) {
        TgwStreamNewArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.key = key;
        a.flags = flags;
        a.docSet = reinterpret_cast<uintptr_t>(set);
        a.docId = 0;
        return a;
    }

    // Pulls every token up to the first end token, then extraEnds more,
    // returning each; then frees the stream.
    static void drain(void *stream, Streamed &r, int extraEnds = 0) {
        int ends = 0;
        for (int guard = 0; guard < 1000000 && ends <= extraEnds; guard++) {
            void *word = nullptr;
            int16_t status = TgwHttpStreamGetToken(stream, &word);
            if (status != 0) {
                ADD_FAILURE() << "StreamGetToken: " << status;
                break;
            }
            const XamToken *token = static_cast<const XamToken *>(word);
            ExpectTokenShape(token, stream);
            Tok t;
            t.type = token->type;
            if (token->type == XAM_TOKEN_FIELD) {
                t.name = token->u24.name;
                t.kind = token->u28.kind;
                if (t.kind == XAM_VALUE_TEXT) t.text = token->text;
                t.value = token->value;
            } else if (token->type == XAM_TOKEN_TEXT) {
                t.chunk = token->chunk;
                t.value = token->length;
                r.content.append(token->chunk, token->length);
            } else {
                ends++;
            }
            r.tokens.push_back(t);
            EXPECT_EQ(TgwHttpStreamFreeToken(stream, word), 0);
        }
        EXPECT_EQ(TgwHttpStreamFree(stream), 0);
    }

    // Streams key with the document's index fields, like a host.
    Streamed stream(const char *key, const Fields &fields = {}, uint32_t flags = 0,
                    int extraEnds = 0) {
        Streamed r;
        XamDocSet *set = docSet(fields);
        TgwStreamNewArg a = argument(key, set, flags);
        void *out = reinterpret_cast<void *>(1);
        r.status = TgwHttpStreamNew(session, nullptr, &a, &out);
        if (r.status == 0 && out != nullptr)
            drain(out, r, extraEnds);
        else
            EXPECT_EQ(out, nullptr) << "a failed StreamNew hands out no stream";
        XamDocSetFree(set);
        return r;
    }

    // Streams key for user with the index fields and an out-of-band record.
    Streamed streamAs(XamUser *user, const std::string &key, const Fields &fields = {},
                      const void *oob = nullptr) {
        Streamed r;
        XamDocSet *set = docSet(fields);
        TgwStreamNewArg a = argument(key.c_str(), set, 0);
        a.oob = const_cast<void *>(oob);
        void *out = nullptr;
        r.status = TgwHttpStreamNew(session, user, &a, &out);
        if (r.status == 0)
            drain(out, r);
        else
            EXPECT_EQ(out, nullptr);
        XamDocSetFree(set);
        return r;
    }

    // DocFieldRead of the field "Size" of key for user, as a host asks it;
    // the result (or null) in *out.
    int16_t fieldRead(const std::string &key, TgwFieldReadResult **out, XamUser *user = nullptr) {
        XamDocSet *set = docSet({});
        const char *names[1] = {"Size"};
        TgwDocFieldReadArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.key = key.c_str();
        a.fieldCount = 1;
        a.names = names;
        a.docSet = reinterpret_cast<uintptr_t>(set);
        void *word = reinterpret_cast<void *>(1);
        const int16_t status = TgwHttpDocFieldRead(session, user, &a, &word);
        *out = static_cast<TgwFieldReadResult *>(word);
        XamDocSetFree(set);
        return status;
    }
    // DocExist of key for user.
    int16_t exists(const std::string &key, XamUser *user = nullptr) {
        TgwDocExistArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.key = key.c_str();
        return TgwHttpDocExists(session, user, &a);
    }
    // The result-set check of one document for user: whether it passed.
    bool passes(const std::string &key, XamUser *user) {
        XamDocSet *set = docSet({{"XamTgwKey", key}});
        std::string passed;
        EXPECT_EQ(CheckDocs(session, set, 1, user, 0, &passed), 0);
        XamDocSetFree(set);
        return passed == "1";
    }

    // A new user (released with the fixture) under name.
    XamUser *newUser(const char *name = "u") {
        XamUser *user = nullptr;
        EXPECT_EQ(XamUserNew(&user, name), 0);
        users_.push_back(user);
        return user;
    }
    uint32_t repositoryId(size_t i) const { return session->config->repositories[i]->id; }
    // A user signed on for repository r with s's name and password.
    XamUser *signOn(SignedOn *s, size_t r = 0) {
        XamUser *user = SignOn(session, r, nullptr, s);
        users_.push_back(user);
        return user;
    }
};

// A StreamHost whose host knows the gateway's own security module (one
// without methods: it makes the users' certificates of its repositories
// findable), with an ACL table for users' access caches.
class SecuredStreamHost : public StreamHost {
  protected:
    void SetUp() override {
        StreamHost::SetUp();
        ASSERT_EQ(table_.Init(nullptr), 0);
        ASSERT_EQ(TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, &kOwnModule), 0);
    }
    void TearDown() override {
        TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, nullptr);
        StreamHost::TearDown();
    }

    static constexpr TSecAuthModule kOwnModule = {nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr};
    CACLTree table_;
};

}  // namespace tgwtest

#endif
