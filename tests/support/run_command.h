// SPDX-License-Identifier: Apache-2.0
// Running a program of the build from a test: its exit status and output,
// the built xamhost with its settings, and the lines of a --json output of
// xamhost.
#ifndef TGW_TESTS_SUPPORT_RUN_COMMAND_H
#define TGW_TESTS_SUPPORT_RUN_COMMAND_H

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tgwtest {

struct CommandResult {
    int status;       // exit status, or -1 when the command did not exit normally
    std::string out;  // what it wrote on stdout (add 2>&1 to the command for stderr)
};

// Runs command through the shell and collects its standard output.
CommandResult RunCommand(const std::string &command);

// Environment variables set for one command alone: name, value.
using Env = std::vector<std::pair<std::string, std::string>>;

// The xamhost of the build.
const std::string &XamhostPath();
// The shell command that runs the built xamhost with args (shell words,
// quoted by the caller; redirections such as 2>&1 may end them) and env.
std::string XamhostCommand(const std::string &args, const Env &env = {});
// Runs XamhostCommand(args, env).
CommandResult RunXamhost(const std::string &args, const Env &env = {});

// Every line of a --json output as an object (a line that does not parse
// fails the test); expects at least one line and the status line last.
std::vector<nlohmann::json> JsonLines(const std::string &out);

// Stops a child process of the test: SIGTERM, then SIGKILL when it has not
// ended within grace; always reaps it. *pid becomes -1; a pid of 0 or less
// is left alone.
inline void StopChild(pid_t *pid, std::chrono::milliseconds grace) {
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status;
    while (waitpid(*pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(*pid, SIGKILL);
            waitpid(*pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *pid = -1;
}

}  // namespace tgwtest

#endif
