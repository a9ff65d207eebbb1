// SPDX-License-Identifier: Apache-2.0
// Running a program of the build from a test.
#include "run_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

namespace tgwtest {

namespace {

// word as one shell word (in single quotes).
std::string ShellQuote(const std::string &word) {
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

CommandResult RunCommand(const std::string &command) {
    CommandResult r{-1, {}};
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    // Reads to the end of the output before pclose, which waits for the command: one with much
    // left to write could otherwise not finish normally.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int rc = pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

const std::string &XamhostPath() {
    static const std::string path = std::string(TGW_OUT_DIR) + "/xamhost";
    return path;
}

std::string XamhostCommand(const std::string &args, const Env &env) {
    std::string command;
    // Settings become words in front of the program, so the shell sets them for that command
    // alone: the pair A and b c gives A='b c'.
    for (const auto &setting : env)
        command += setting.first + "=" + ShellQuote(setting.second) + " ";
    return command + ShellQuote(XamhostPath()) + " " + args;
}

CommandResult RunXamhost(const std::string &args, const Env &env) {
    return RunCommand(XamhostCommand(args, env));
}

std::vector<nlohmann::json> JsonLines(const std::string &out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    EXPECT_FALSE(lines.empty());
    // EXPECT_FALSE does not end the function, and back() on an empty vector is undefined.
    if (!lines.empty()) {
        EXPECT_EQ(lines.back()["type"], "status") << out;
    }
    return lines;
}

}  // namespace tgwtest
