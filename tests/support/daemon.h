// SPDX-License-Identifier: Apache-2.0
// A real server program for peers tests (a web server, a proxy), started on
// 127.0.0.1 with a configuration of its own in a temporary folder, in the
// foreground, so that it is the test's child: it listens on a port that was
// free a moment ago (tried again on another one when taken), and is stopped
// by the destructor (SIGTERM, then SIGKILL after a bounded wait). Run as
// root, the programs are told to drop to "nobody" by their configuration.
#ifndef TGW_TESTS_SUPPORT_DAEMON_H
#define TGW_TESTS_SUPPORT_DAEMON_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "script_peer.h"
#include "run_command.h"

namespace tgwtest {

class Daemon {
  public:
    using Clock = std::chrono::steady_clock;
    // Makes the argument vector for a port (writing the configuration that
    // names it); log is where its output goes.
    using Launch = std::function<std::vector<std::string>(uint16_t port)>;

    ~Daemon() { Stop(); }

    bool Start(const Launch &launch, const std::string &log) {
        for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
            port_ = UnusedLoopbackPort();
            if (port_ == 0) continue;
            std::vector<std::string> argv = launch(port_);
            pid_t pid = fork();
            if (pid == 0) {
                int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                int in = open("/dev/null", O_RDONLY);
                if (out < 0 || in < 0) _exit(127);
                dup2(in, 0);
                dup2(out, 1);
                dup2(out, 2);
                std::vector<char *> raw;
                for (auto &a : argv)
                    raw.push_back(a.data());
                raw.push_back(nullptr);
                execvp(raw[0], raw.data());
                _exit(127);
            }
            if (pid < 0) return false;
            pid_ = pid;
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (!LoopbackAccepts(port_)) {
                int status;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                if (Clock::now() > deadline) {
                    Stop();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return pid_ > 0;
    }

    void Stop() { StopChild(&pid_, std::chrono::seconds(5)); }

    uint16_t port() const { return port_; }

  private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

}  // namespace tgwtest

#endif
