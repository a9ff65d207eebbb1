// SPDX-License-Identifier: Apache-2.0
// nginx started and stopped by a test (see nginx_peer.h).
#include "nginx_peer.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "script_peer.h"
#include "run_command.h"
#include "test_util.h"

namespace tgwtest {

namespace {

// Runs one nginx as a child process of the test. Start lays out the directory, writes the files
// and the configuration, forks, and then polls the port until a connection succeeds, the child
// ends or the time is up. The child's pid and the directory are the state the rest works on: Stop
// ends the one and then removes the other, so Requests and ServedLog have to be called before
// Stop.
std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    // The search goes on behind the inserted text, so a replacement that itself contains from is
    // not replaced again and the loop ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

NginxPeer::~NginxPeer() {
    Stop();
}

std::string NginxPeer::Program() {
    for (const char *p : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

bool NginxPeer::Start(const std::string &serverBlock,
                      const std::vector<std::pair<std::string, std::string>> &files) {
    const std::string program = Program();
    if (program.empty()) {
        error_ = "nginx is not installed (scripts/deps.sh test installs it)";
        return false;
    }
    if (!temp_.Make("tgwnginx-")) {
        error_ = "cannot make a temporary directory";
        return false;
    }
    dir_ = temp_.path();
    port_ = UnusedLoopbackPort();
    // nginx makes the last folder of a temp path such as tmp/body itself, but not its parent, so
    // tmp has to exist before it starts; so does logs.
    std::filesystem::create_directories(dir_ + "/logs");
    std::filesystem::create_directories(dir_ + "/tmp");
    std::filesystem::create_directories(dir_ + "/html");
    for (const auto &f : files) {
        const std::filesystem::path path = dir_ + "/" + f.first;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << f.second;
    }
    // With daemon and master_process off the forked process is the server itself, so pid_ is the
    // one to wait for and to signal.
    std::ofstream(dir_ + "/nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << dir_
        << "/nginx.pid;\nerror_log " << dir_ << "/logs/error.log;\n"
        << "events { worker_connections 64; }\nhttp {\n"
        << "  log_format brief '$request_method $request_uri $status';\n"
        << "  access_log " << dir_ << "/logs/access.log brief;\n"
        << "  log_format served '$server_port $connection $request_method';\n"
        << "  access_log " << dir_ << "/logs/served.log served;\n"
        << "  client_body_temp_path " << dir_ << "/tmp/body;\n"
        << "  proxy_temp_path " << dir_ << "/tmp/proxy;\n"
        << "  fastcgi_temp_path " << dir_ << "/tmp/fastcgi;\n"
        << "  uwsgi_temp_path " << dir_ << "/tmp/uwsgi;\n"
        << "  scgi_temp_path " << dir_ << "/tmp/scgi;\n"
        << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << dir_ << "/html;\n"
        << replaceAll(serverBlock, "PREFIX", dir_) << "\n  }\n}\n";

    const std::string conf = dir_ + "/nginx.conf";
    pid_ = fork();
    if (pid_ == 0) {
        execl(program.c_str(), program.c_str(), "-p", dir_.c_str(), "-c", conf.c_str(),
              static_cast<char *>(nullptr));
        // Reached only when execl fails: _exit leaves without running the test program's exit
        // handlers in the child.
        _exit(127);
    }
    if (pid_ < 0) {
        error_ = "cannot start nginx";
        return false;
    }
    for (int i = 0; i < 100; i++) {
        if (LoopbackAccepts(port_)) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has reaped the child, so its pid may be given to another process; -1 keeps
            // Stop from signalling it.
            pid_ = -1;
            std::ifstream log(dir_ + "/logs/error.log");
            std::stringstream text;
            text << log.rdbuf();
            error_ = "nginx ended at start: " + text.str();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // 100 rounds of 50 ms have passed. The child still runs and pid_ is kept, so that Stop can end
    // it.
    error_ = "nginx did not accept within 5 s";
    return false;
}

void NginxPeer::Stop() {
    StopChild(&pid_, std::chrono::seconds(5));
    temp_.Remove();
    dir_.clear();
}

std::string NginxPeer::ServedLog() const {
    return FileText(dir_ + "/logs/served.log");
}

std::vector<std::string> NginxPeer::Requests() const {
    std::vector<std::string> lines;
    std::ifstream log(dir_ + "/logs/access.log");
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace tgwtest
