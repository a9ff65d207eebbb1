// SPDX-License-Identifier: Apache-2.0
// OpenSSL's own test server (openssl s_server) on 127.0.0.1 for the TLS
// tests: either "-WWW", serving the files of a directory, or a scripted
// server that sends to the client whatever the test writes to its standard
// input. It listens on a port that was free a moment ago (tried again on
// another one when taken) and is stopped by the destructor.
#ifndef TGW_TESTS_TLS_OPENSSL_SERVER_H
#define TGW_TESTS_TLS_OPENSSL_SERVER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "script_peer.h"
#include "run_command.h"

namespace tgwtest {

class OpensslServer {
  public:
    using Clock = std::chrono::steady_clock;

    ~OpensslServer() { Stop(); }

    // "openssl s_server -WWW" serving the files of dir, with the certificate
    // and key given and any further arguments. Without www the server sends
    // what Feed writes to it instead (after the handshake).
    bool Start(const std::filesystem::path &dir, const std::vector<std::string> &args,
               bool www = true) {
        for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
            port_ = UnusedLoopbackPort();
            if (port_ == 0) continue;
            std::vector<std::string> argv = {TGW_OPENSSL, "s_server", "-quiet", "-accept",
                                             "127.0.0.1:" + std::to_string(port_)};
            if (www) argv.insert(argv.begin() + 3, "-WWW");
            argv.insert(argv.end(), args.begin(), args.end());
            const std::string log = (dir / ("server-" + std::to_string(port_) + ".log")).string();
            int input[2] = {-1, -1};
            if (!www && pipe(input) != 0) return false;
            pid_t pid = fork();
            if (pid == 0) {
                int in = www ? open("/dev/null", O_RDONLY) : input[0];
                int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(127);
                dup2(in, 0);
                dup2(out, 1);
                dup2(out, 2);
                if (!www) close(input[1]);
                std::vector<char *> raw;
                for (auto &a : argv)
                    raw.push_back(a.data());
                raw.push_back(nullptr);
                execv(raw[0], raw.data());
                _exit(127);
            }
            if (!www) {
                close(input[0]);
                feed_ = input[1];
            }
            if (pid < 0) return false;
            pid_ = pid;
            // Bounded wait until it listens; a server that exits (port taken
            // in the meantime) is tried again on another port.
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (!LoopbackAccepts(port_)) {
                int status;
                if (waitpid(pid_, &status, WNOHANG) == pid_ || Clock::now() > deadline) {
                    Stop();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return pid_ > 0;
    }

    // Bytes for the scripted server to send to its next client.
    bool Feed(const std::string &bytes) {
        return feed_ >= 0 &&
               write(feed_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    void Stop() {
        if (feed_ >= 0) close(feed_);
        feed_ = -1;
        StopChild(&pid_, std::chrono::seconds(3));
    }

    uint16_t port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int feed_ = -1;
    uint16_t port_ = 0;
};

}  // namespace tgwtest

#endif
