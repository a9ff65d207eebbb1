// SPDX-License-Identifier: Apache-2.0
// The request header that the gateway builds from a configured header, the
// host's out-of-band text and a cookie credential, all of arbitrary bytes,
// as a loopback server receives it. The input's first byte picks the request
// (bit 0: a stream's GET with the out-of-band record, else DocExist's HEAD),
// whether the user holds a cookie credential (bit 1) and whether the record
// carries its tag (bit 2); the rest, split at its first three zero bytes, is
// the configured header, the out-of-band text, the cookie's name and its
// value. Asserted for the request that arrives: its head ends with the one
// blank line, every line of it ends with CR LF and holds no CR or LF, and
// after the request line, User-Agent, Host and Accept come exactly the lines
// the inputs ask for: the configured header's, then the out-of-band text's
// (a CR, an LF or both end a line; empty lines ask for nothing), then
// "Cookie: NAME=VALUE" when the name is not empty and neither part holds a
// line end.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "config/ugw_session.h"
#include "frame/methods.h"
#include "fuzz_gateway.h"
#include "fuzz_peer.h"
#include "tgwhttp/config.h"
#include "xam_args.h"
#include "xam_index.h"
#include "xam_security.h"
#include "xam_user.h"

namespace {

using tgwfuzz::PeerExchange;

const TSecAuthModule kOwnModule{};

struct World {
    tgwfuzz::FuzzPeer peer;
    tgwfuzz::FuzzGateway gateway;
    std::string url;           // the document
    std::string host;          // its Host line
    XamDocSet *set = nullptr;  // the index: one document without fields
    uint32_t id = 0;
    bool ready = false;

    World() {
        if (!peer.Start()) return;
        const std::string own = tgwfuzz::BaseUrl(peer, 0);
        url = own + "/doc";
        host = "Host: " + tgwfuzz::OwnHost(peer);
        const std::string config = "timeout 1\nrepository \"r\" {\n  url \"^" + own + "/\"\n}\n";
        if (!gateway.Open("tgw-headerfuzz-", "", config, TGW_HTTP_SECURITY_MODULE_ID)) return;
        if (gateway.session->config->repositoryCount != 1) return;
        if (TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, &kOwnModule) != 0) return;
        if (XamDocSetNew(&set) != 0 || XamDocSetAddDoc(set, &id) != 0) return;
        ready = true;
    }
};

// The lines a text asks for: its pieces between CR and LF characters, the
// empty ones left out.
void linesOf(const std::string &text, std::vector<std::string> *lines) {
    size_t from = 0;
    while (from <= text.size()) {
        const size_t end = text.find_first_of("\r\n", from);
        const std::string line = text.substr(from, end == std::string::npos ? end : end - from);
        if (!line.empty()) lines->push_back(line);
        if (end == std::string::npos) break;
        from = end + 1;
    }
}

[[noreturn]] void violated(const char *rule, const std::vector<PeerExchange> &exchanges) {
    tgwfuzz::Violated(std::string("header_fuzz: ") + rule, exchanges);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static World w;
    if (!w.ready) abort();
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    data++;
    size--;
    const std::string configured = tgwfuzz::NextPiece(data, size);
    const std::string oobText = tgwfuzz::NextPiece(data, size);
    const std::string cookieName = tgwfuzz::NextPiece(data, size);
    const std::string cookieValue(reinterpret_cast<const char *>(data),
                                  strnlen(reinterpret_cast<const char *>(data), size));
    const bool stream = (mode & 1) != 0;
    const bool cookie = (mode & 2) != 0;
    const bool tagged = (mode & 4) != 0;

    std::vector<std::string> expected;
    linesOf(configured, &expected);
    if (stream && tagged) linesOf(oobText, &expected);
    if (cookie && !cookieName.empty() &&
        (cookieName + cookieValue).find_first_of("\r\n") == std::string::npos)
        expected.push_back("Cookie: " + cookieName + "=" + cookieValue);

    w.peer.Play({}, tgwfuzz::PeerReply{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false});
    TgwAppSession *session = w.gateway.session;
    char *const kept = session->config->extraHeader;
    std::string configuredText = configured;
    session->config->extraHeader = configured.empty() ? nullptr : &configuredText[0];
    XamUser *user = nullptr;
    if (XamUserNew(&user, "alice") != 0) abort();
    if (cookie &&
        XamUserAttachCookie(user, TGW_HTTP_SECURITY_MODULE_ID, session->config->repositories[0]->id,
                            cookieName.c_str(), cookieValue.c_str()) != 0)
        abort();

    if (stream) {
        tgwHttpOOBArgRec oob{};
        memcpy(oob.tag, tagged ? TGW_OOB_TAG : "none", sizeof oob.tag);
        oob.header = oobText.c_str();
        TgwStreamNewArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.oob = &oob;
        a.key = w.url.c_str();
        a.docSet = reinterpret_cast<uintptr_t>(w.set);
        a.docId = w.id;
        void *out = nullptr;
        if (TgwHttpStreamNew(session, user, &a, &out) == 0 && TgwHttpStreamFree(out) != 0) abort();
    } else {
        TgwDocExistArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.key = w.url.c_str();
        (void)TgwHttpDocExists(session, user, &a);
    }
    session->config->extraHeader = kept;
    XamUserFree(user);

    const std::vector<PeerExchange> exchanges = w.peer.Settle();
    if (exchanges.size() != 1) violated("not one request", exchanges);
    const std::string &request = exchanges[0].request;
    std::string head;
    if (!tgwfuzz::HeadOf(request, &head)) violated("no blank line ends the head", exchanges);
    if (request.size() != head.size() + 2) violated("bytes after the head", exchanges);
    std::vector<std::string> lines;
    for (size_t from = 0; from < head.size();) {
        const size_t end = head.find("\r\n", from);
        const std::string line = head.substr(from, end - from);
        if (line.find_first_of("\r\n") != std::string::npos)
            violated("a CR or LF inside a line", exchanges);
        lines.push_back(line);
        from = end + 2;
    }
    if (lines.size() < 4 || lines[0] != (stream ? "GET /doc HTTP/1.0" : "HEAD /doc HTTP/1.0") ||
        lines[1].compare(0, 12, "User-Agent: ") != 0 || lines[2] != w.host ||
        lines[3] != "Accept: */*")
        violated("not the request's own first lines", exchanges);
    if (std::vector<std::string>(lines.begin() + 4, lines.end()) != expected)
        violated("not the lines the inputs asked for", exchanges);
    return 0;
}
