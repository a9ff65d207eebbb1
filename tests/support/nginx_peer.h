// SPDX-License-Identifier: Apache-2.0
// nginx as a real web server for interoperability tests: started from the
// test with a configuration and prefix of its own under a temporary
// directory, on a free loopback port, in the foreground without a master
// process, and stopped (and its files removed) when the object goes.
#ifndef TGW_TESTS_SUPPORT_NGINX_PEER_H
#define TGW_TESTS_SUPPORT_NGINX_PEER_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace tgwtest {

class NginxPeer {
  public:
    NginxPeer() = default;
    ~NginxPeer();
    NginxPeer(const NginxPeer &) = delete;
    NginxPeer &operator=(const NginxPeer &) = delete;

    // The nginx program, or "" when none is installed.
    static std::string Program();

    // Starts nginx with serverBlock (directives inside "server { }"; the
    // text PREFIX stands for the server's directory) and files (path under
    // the directory, content) written first. Waits up to 5 s until it
    // accepts. False with the reason in error().
    bool Start(const std::string &serverBlock,
               const std::vector<std::pair<std::string, std::string>> &files);
    void Stop();

    uint16_t port() const { return port_; }
    const std::string &dir() const { return dir_; }
    const std::string &error() const { return error_; }
    // The lines of the access log so far ("METHOD URI STATUS" each).
    std::vector<std::string> Requests() const;
    // The log of the connections requests came on, a line per request
    // ("PORT CONNECTION METHOD": the server port, nginx's serial number of
    // the connection, the method).
    std::string ServedLog() const;

  private:
    TempDir temp_;
    std::string dir_;
    std::string error_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace tgwtest

#endif
