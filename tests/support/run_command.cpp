// Running a program of the build from a test.
#include "run_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

namespace tgwtest {

CommandResult RunCommand(const std::string &command) {
    CommandResult r{-1, {}};
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int rc = pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

std::vector<nlohmann::json> JsonLines(const std::string &out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
        EXPECT_EQ(lines.back()["type"], "status") << out;
    }
    return lines;
}

}  // namespace tgwtest
