// SPDX-License-Identifier: Apache-2.0
// A web document streamed over https from OpenSSL's own test server on
// 127.0.0.1, verified against a private CA: the fields of the reply arrive
// as over http, but no "URL" field, since the host takes only http: and
// file: addresses from it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "openssl_server.h"
#include "stream_fixture.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

class HttpsFetch : public tgwtest::StreamHost {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(temp_.Make("tgw-https-stream-"));
        dir_ = temp_.path();
        const std::string make = std::string("sh ") + TGW_MAKE_CERTS + " " + dir_.string();
        ASSERT_EQ(system(make.c_str()), 0) << make;
        std::ofstream(dir_ / "note.txt") << "hello over TLS\n";
        www_ = new tgwtest::OpensslServer;
        ASSERT_TRUE(www_->Start(dir_, {"-cert", "good.pem", "-key", "good.key"}));
        setenv("TSSL_CA_FILE", (dir_ / "ca.pem").c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete www_;
        www_ = nullptr;
        unsetenv("TSSL_CA_FILE");
        temp_.Remove();
    }
    static tgwtest::TempDir temp_;
    static fs::path dir_;
    static tgwtest::OpensslServer *www_;
};

tgwtest::TempDir HttpsFetch::temp_;
fs::path HttpsFetch::dir_;
tgwtest::OpensslServer *HttpsFetch::www_ = nullptr;

TEST_F(HttpsFetch, FieldsWithoutTheUrl) {
    open("timeout 10\n");
    const std::string key = "https://127.0.0.1:" + std::to_string(www_->port()) + "/note.txt";
    tgwtest::Streamed r = streamAs(nullptr, key);
    ASSERT_EQ(r.status, 0) << recorder.All();
    EXPECT_EQ(r.content, "hello over TLS\n");
    EXPECT_EQ(r.field("URL"), "(absent)");
    EXPECT_NE(r.field("Mime-Type"), "(absent)");
    EXPECT_NE(r.field("HTTP_HEADERS"), "(absent)");
    EXPECT_EQ(r.field("Ext"), "txt");
    EXPECT_EQ(r.field("Size"), "15");
    EXPECT_EQ(r.names().back(), "Size");
}

}  // namespace
