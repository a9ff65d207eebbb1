// SPDX-License-Identifier: Apache-2.0
// The gateway as a host opens it, for fuzz targets: a directory of its own
// under /tmp holding the collection and its tgwhttp.cfg, the driver (with an
// error function that drops the messages), a host session, the collection
// handle and the gateway session. Made once per process and kept.
#ifndef TGW_FUZZ_FUZZ_GATEWAY_H
#define TGW_FUZZ_FUZZ_GATEWAY_H

#include <stdint.h>

#include <string>

#include "frame/ugw_drvr.h"
#include "xam_collection.h"
#include "xam_session.h"

namespace tgwfuzz {

struct FuzzGateway {
    std::string root;  // the new directory
    std::string dir;   // the collection's directory: root and folder below it
    void *driver = nullptr;
    XamSession *host = nullptr;
    XamCollection *collection = nullptr;
    TgwAppSession *session = nullptr;

    // Makes root from /tmp/PREFIXXXXXXX and dir below it (folder, "" for
    // root itself), writes config as dir/tgwhttp.cfg and opens the driver,
    // host session, collection and the gateway session over it, with
    // moduleId as the repositories' default security module. False when
    // any step fails.
    bool Open(const char *prefix, const std::string &folder, const std::string &config,
              uint16_t moduleId);
};

}  // namespace tgwfuzz

#endif
