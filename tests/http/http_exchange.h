// SPDX-License-Identifier: Apache-2.0
// A fixture for request and reply tests: the shared client fixture plus one
// download from a fresh scripted peer.
#ifndef TGW_TESTS_HTTP_HTTP_EXCHANGE_H
#define TGW_TESTS_HTTP_HTTP_EXCHANGE_H

#include <gtest/gtest.h>

#include <string>

#include "client_fixture.h"
#include "http/http.h"
#include "script_peer.h"
#include "test_util.h"

namespace tgwtest {

class Exchange : public ClientTest {
  protected:
    // One download of url from a fresh peer that plays reply; *request gets
    // the bytes the peer received (when given).
    HttpError Fetch(const PeerReply &reply, const char *path = "/doc",
                    std::string *request = nullptr) {
        ScriptPeer peer;
        EXPECT_TRUE(peer.Start({reply})) << peer.error();
        HttpError opened = Open(Url("http", "docs.example", peer.port(), path));
        if (opened != HttpErrNone) return opened;
        HttpError result = HttpDownload(client_);
        EXPECT_EQ(HttpClose(client_), HttpErrNone);
        if (request != nullptr) *request = peer.Received(0);
        return result;
    }
};

}  // namespace tgwtest

#endif
