// SPDX-License-Identifier: Apache-2.0
// The token loop of a stream on arbitrary index fields and file contents: a
// document set with the fields the stream reads ("DOC_FN", "_Cache_Fn",
// "_Cache_Delete", "URL"), any of them present or not, a key and a file of
// arbitrary bytes, streamed through StreamNew and the token methods as a host
// streams them. The first input byte picks the fields and the key; the rest,
// split at the first two zero bytes, is the URL field, the key text and the
// file's content. Every token must have the documented shape, the chunks must
// add up to the file, and the stream must end with its end token.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "fuzz_gateway.h"
#include "fuzz_peer.h"
#include "stream/ugw_strm.h"
#include "xam_args.h"
#include "xam_index.h"

namespace {

// The gateway over a collection in root/coll/c1, documents under root/coll
// and cached copies under root/cache.
struct Host {
    tgwfuzz::FuzzGateway gateway;
    TgwAppSession *session = nullptr;
    std::string root;
    bool ready = false;

    Host() {
        // Keys and URL fields of http: or https: are fetched: every server
        // but a loopback one is reached through a proxy on a loopback port
        // where nothing listens, so no input sends a byte off the machine.
        const char config[] =
            "repository \"open\" {\n  securityModuleId 0\n  url \"^http://open/\"\n}\n"
            "proxy \"127.0.0.1\" 1\ntimeout 1\n";
        if (!gateway.Open("tgw-tokenfuzz-", "coll/c1", config, 0)) return;
        session = gateway.session;
        root = gateway.root;
        if (system(("mkdir -p '" + root + "/cache'").c_str()) != 0) return;
        ready = true;
    }
};

void write_file(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

void check_token(const XamToken *t, const void *stream) {
    if (t->stream != stream) abort();
    switch (t->type) {
        case XAM_TOKEN_TEXT:
            if (t->chunk == nullptr || t->length == 0 || t->length > 16384) abort();
            break;
        case XAM_TOKEN_FIELD:
            if (t->u24.name == nullptr) abort();
            if (t->u28.kind == XAM_VALUE_TEXT &&
                (t->text == nullptr || strlen(t->text) != t->value))
                abort();
            if (t->u28.kind != XAM_VALUE_TEXT && t->text != nullptr) abort();
            break;
        case XAM_TOKEN_END:
            break;
        default:
            abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Host h;
    if (!h.ready) abort();
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    data++;
    size--;
    const std::string url = tgwfuzz::NextPiece(data, size);
    const std::string keyText = tgwfuzz::NextPiece(data, size);
    const std::string document = h.root + "/coll/a.html";
    const std::string copy = h.root + "/cache/copy";
    write_file(document, data, size);
    write_file(copy, data, size);

    static const char *const kDocNames[4] = {"./a.html", "a.html", "./missing.html", "./"};
    XamDocSet *set = nullptr;
    uint32_t id = 0;
    if (XamDocSetNew(&set) != 0 || XamDocSetAddDoc(set, &id) != 0) abort();
    if (mode & 1) XamDocSetSetField(set, id, "DOC_FN", kDocNames[(mode >> 6) & 3]);
    if (mode & 2) XamDocSetSetField(set, id, "_Cache_Fn", copy.c_str());
    if (mode & 4) XamDocSetSetField(set, id, "_Cache_Delete", "");
    if (mode & 8) XamDocSetSetField(set, id, "URL", url.c_str());
    const char *keys[4] = {"./a.html", "http://open/a.html", keyText.c_str(), "./gone.html"};
    TgwStreamNewArg a{};
    a.size = sizeof a;
    a.version = XAM_VERSION;
    a.key = keys[(mode >> 4) & 3];
    a.docSet = reinterpret_cast<uintptr_t>(set);
    void *stream = nullptr;
    const int16_t status = TgwHttpStreamNew(h.session, nullptr, &a, &stream);
    if (status != 0) {
        if (stream != nullptr) abort();
    } else {
        // A key of arbitrary text may name any file of the machine, even an
        // endless one: its stream is read for a bounded number of tokens.
        const bool ownFile = ((mode >> 4) & 3) != 2 && (mode & 8) == 0;
        size_t delivered = 0;
        bool ended = false;
        for (int guard = 0; guard < 1000 && !ended; guard++) {
            void *word = nullptr;
            if (TgwHttpStreamGetToken(stream, &word) != 0 || word == nullptr) abort();
            const XamToken *t = static_cast<const XamToken *>(word);
            check_token(t, stream);
            if (t->type == XAM_TOKEN_TEXT) delivered += t->length;
            ended = t->type == XAM_TOKEN_END;
            if (TgwHttpStreamFreeToken(stream, word) != 0) abort();
        }
        // Every source of our own holds the same bytes; an empty file
        // streams as one zero byte.
        if (ownFile && (!ended || delivered != (size == 0 ? 1 : size))) abort();
        if (TgwHttpStreamFree(stream) != 0) abort();
    }
    XamDocSetFree(set);
    return 0;
}
