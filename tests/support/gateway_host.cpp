// SPDX-License-Identifier: Apache-2.0
// The gateway host fixture of the tests (see gateway_host.h).
#include "gateway_host.h"

#include <filesystem>
#include <fstream>

#include "toscore/tos.h"

namespace tgwtest {

// Builds and takes down what a test of the gateway session needs. SetUp makes the directory first,
// then the parts the fixture asked for; open writes the configuration there and opens the session
// with the record that SessionArg fills through SessionNewArg. TearDown goes the other way, since
// the session was opened with the driver, the host session and the collection.
TgwSessionNewArg SessionNewArg(XamSession *host, const char *directory, void *driver,
                               void *collection, uint16_t moduleId) {
    TgwSessionNewArg a{};
    a.size = sizeof a;
    a.version = XAM_VERSION;
    a.driver = driver;
    a.hostSession = host;
    a.collection = collection;
    a.directory = directory;
    a.defaultModuleId = moduleId;
    return a;
}

void GatewayHost::SetUp() {
    LogPath();
    ASSERT_TRUE(temp_.Make(prefix_));
    root = temp_.path();
    dir = *folder_ != '\0' ? root + "/" + folder_ : root;
    std::filesystem::create_directories(dir);
    if ((parts_ & kDriver) != 0) {
        const XamAttrPair attrs[] = {{"ERRFUNC", reinterpret_cast<void *>(&Recorder::Func)},
                                     {"ERRARG", &recorder},
                                     {nullptr, nullptr}};
        ASSERT_EQ(TgwHttpDriverNew(&driver, nullptr, nullptr, attrs), 0);
    }
    ASSERT_EQ(XamSessionNew(&host, name_), 0);
    if ((parts_ & kCollection) != 0) {
        ASSERT_EQ(XamCollectionNew(&collection, dir.c_str()), 0);
    }
    if ((parts_ & kRegisterOwnModule) != 0) {
        ASSERT_EQ(TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, &kOwnModule), 0);
    }
}

void GatewayHost::TearDown() {
    if ((parts_ & kRegisterOwnModule) != 0)
        TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, nullptr);
    // The heap's switch goes back to 0 before the releases, so that a count left by the test does
    // not carry over into them.
    TosHeapFailAfter(0);
    closeSession();
    XamCollectionFree(collection);
    collection = nullptr;
    XamSessionFree(host);
    host = nullptr;
    TgwHttpDriverFree(driver);
    driver = nullptr;
}

TgwSessionNewArg GatewayHost::SessionArg(const char *directory) const {
    return SessionNewArg(host, directory != nullptr ? directory : dir.c_str(), driver, collection);
}

void GatewayHost::closeSession() {
    for (XamUser *u : users_)
        XamUserFree(u);
    users_.clear();
    TgwHttpSessionFree(session);
    // Null again, so that TearDown can call this after a test has closed the session itself.
    session = nullptr;
}

void GatewayHost::open(const std::string &config) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // session is opened.
    std::ofstream(dir + "/tgwhttp.cfg") << config;
    TgwSessionNewArg a = SessionArg();
    void *out = nullptr;
    ASSERT_EQ(TgwHttpSessionNew(&a, &out), 0) << recorder.All();
    session = static_cast<TgwAppSession *>(out);
}

}  // namespace tgwtest
