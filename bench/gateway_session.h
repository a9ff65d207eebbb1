// SPDX-License-Identifier: Apache-2.0
// A collection session of the gateway for the benchmarks, opened as a host
// opens one: the configuration written to the folder's tgwhttp.cfg, the
// repositories' default security module the benchmarks register (57332).
#ifndef TGW_BENCH_GATEWAY_SESSION_H
#define TGW_BENCH_GATEWAY_SESSION_H

#include <filesystem>
#include <fstream>
#include <string>

#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "xam_args.h"
#include "xam_session.h"

namespace benchsrv {

// The session over config in dir (made when missing), or null.
inline TgwAppSession *OpenSession(XamSession *host, const std::string &dir,
                                  const std::string &config) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/tgwhttp.cfg") << config;
    TgwSessionNewArg a{};
    a.size = sizeof a;
    a.version = XAM_VERSION;
    a.hostSession = host;
    a.directory = dir.c_str();
    a.defaultModuleId = 57332;
    void *out = nullptr;
    if (TgwHttpSessionNew(&a, &out) != 0) return nullptr;
    return static_cast<TgwAppSession *>(out);
}

}  // namespace benchsrv

#endif
