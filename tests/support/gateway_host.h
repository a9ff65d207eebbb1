// SPDX-License-Identifier: Apache-2.0
// A host for tests of the gateway's collection session: a directory of the
// test's own holding the collection, a host session of the kit, and as the
// fixture asks the driver (with an error function that records), a
// collection handle and a stand-in for the gateway's own security module;
// the gateway session opened over a tgwhttp.cfg written there, as a host
// opens it; all of it released in reverse order after each test.
#ifndef TGW_TESTS_SUPPORT_GATEWAY_HOST_H
#define TGW_TESTS_SUPPORT_GATEWAY_HOST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "temp_dir.h"
#include "test_util.h"
#include "tgwhttp/config.h"
#include "xam_args.h"
#include "xam_collection.h"
#include "xam_security.h"
#include "xam_session.h"
#include "xam_user.h"

namespace tgwtest {

// The SessionNew argument a host gives for a collection in directory
// (which must outlive the record), with moduleId as the repositories'
// default security module.
TgwSessionNewArg SessionNewArg(XamSession *host, const char *directory, void *driver = nullptr,
                               void *collection = nullptr,
                               uint16_t moduleId = TGW_HTTP_SECURITY_MODULE_ID);

// SecurityCheckDocs over the first count documents of set for user (null:
// nobody) with limit (0: all), as a host calls it: the passing documents as
// a string of '0' and '1' in *passed and the host's bitmap in *bytes (either
// may be null). Returns the method's status.
inline int16_t CheckDocs(TgwAppSession *session, XamDocSet *set, uint32_t count, XamUser *user,
                         uint32_t limit, std::string *passed,
                         std::vector<uint8_t> *bytes = nullptr) {
    std::vector<uint8_t> bitmap((count + 7) / 8 + 1, 0);
    TgwSecurityCheckDocsArg a{};
    a.size = sizeof a;
    a.version = XAM_VERSION;
    a.docCount = count;
    a.bitmap = bitmap.data();
    a.docSet = reinterpret_cast<uintptr_t>(set);
    a.limit = limit;
    const int16_t status = TgwHttpSecurityCheckDocs(session, user, &a);
    if (passed != nullptr) {
        passed->clear();
        for (uint32_t i = 0; i < count; i++)
            *passed += ((bitmap[i / 8] >> (i % 8)) & 1) ? '1' : '0';
    }
    if (bytes != nullptr) *bytes = bitmap;
    return status;
}

class GatewayHost : public ::testing::Test {
  protected:
    // What SetUp makes besides the directory and the host session.
    enum Parts : unsigned {
        kHostOnly = 0,
        kDriver = 1u << 0,             // DriverNew with the recorder as its error function
        kCollection = 1u << 1,         // the kit's collection handle for the directory
        kRegisterOwnModule = 1u << 2,  // kOwnModule registered under the gateway's module id
    };
    // A security module that checks nothing: with it the host knows the
    // gateway's own module, so the credentials kept for its repositories
    // are looked up.
    static constexpr TSecAuthModule kOwnModule{};

    // name labels the host session; the directory is /tmp/PREFIXXXXXXX,
    // and the collection lives in folder below it ("": the directory itself).
    GatewayHost(const char *name, const char *prefix, unsigned parts, const char *folder = "")
        : name_(name), prefix_(prefix), folder_(folder), parts_(parts) {}

    void SetUp() override;
    // Unregisters kOwnModule, then releases users_, the session, the
    // collection handle, the host session and the driver; the directory
    // goes with the fixture.
    void TearDown() override;

    // The SessionNew argument for this fixture's collection (or for
    // directory when given) with its driver, host session and collection.
    TgwSessionNewArg SessionArg(const char *directory = nullptr) const;
    // Writes config as the collection's tgwhttp.cfg and opens session over
    // it; a failure fails the test with the recorded messages.
    void open(const std::string &config = "");
    // Releases users_, then the session (null afterwards; so is a session
    // that was never opened).
    void closeSession();

    Recorder recorder;
    void *driver = nullptr;
    XamSession *host = nullptr;
    XamCollection *collection = nullptr;
    TgwAppSession *session = nullptr;
    std::string root;               // the test's directory
    std::string dir;                // the collection's directory: root, or the folder below it
    std::vector<XamUser *> users_;  // users released before the session

  private:
    const char *name_;
    const char *prefix_;
    const char *folder_;
    unsigned parts_;
    TempDir temp_;
};

}  // namespace tgwtest

#endif
