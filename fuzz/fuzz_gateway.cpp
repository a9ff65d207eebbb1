// SPDX-License-Identifier: Apache-2.0
// The fuzz targets' gateway host (see fuzz_gateway.h).
#include "fuzz_gateway.h"

#include <stdio.h>
#include <stdlib.h>

#include "frame/methods.h"
#include "xam_args.h"

namespace tgwfuzz {

namespace {

// The host's error function: the messages are of no interest here.
int32_t ignoreMessage(void *, int16_t, const char *) {
    return 0;
}

}  // namespace

bool FuzzGateway::Open(const char *prefix, const std::string &folder, const std::string &config,
                       uint16_t moduleId) {
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    // mkdtemp puts the final name into the string's own buffer, so pattern holds the real
    // directory afterwards.
    if (mkdtemp(&pattern[0]) == nullptr) return false;
    root = pattern;
    // With the folder "a/b", dir is root followed by "/a/b". The -p below makes both levels, and
    // it also succeeds when dir is root, which already exists.
    dir = folder.empty() ? root : root + "/" + folder;
    if (system(("mkdir -p '" + dir + "'").c_str()) != 0) return false;
    FILE *file = fopen((dir + "/tgwhttp.cfg").c_str(), "w");
    if (file == nullptr) return false;
    const bool written = fputs(config.c_str(), file) >= 0;
    // fclose is called first in the test, so the file is closed even after a failed write; it also
    // reports text that could not be flushed.
    if (fclose(file) != 0 || !written) return false;
    const XamAttrPair attrs[] = {{"ERRFUNC", reinterpret_cast<void *>(&ignoreMessage)},
                                 {nullptr, nullptr}};
    if (TgwHttpDriverNew(&driver, nullptr, nullptr, attrs) != 0) return false;
    if (XamSessionNew(&host, prefix) != 0) return false;
    if (XamCollectionNew(&collection, dir.c_str()) != 0) return false;
    TgwSessionNewArg a{};
    a.size = sizeof a;
    a.version = XAM_VERSION;
    a.driver = driver;
    a.hostSession = host;
    a.collection = collection;
    // The pointer is into the member dir, which lives as long as this object, and not into a local
    // string.
    a.directory = dir.c_str();
    a.defaultModuleId = moduleId;
    void *out = nullptr;
    if (TgwHttpSessionNew(&a, &out) != 0) return false;
    session = static_cast<TgwAppSession *>(out);
    return true;
}

}  // namespace tgwfuzz
