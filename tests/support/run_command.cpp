// Running a program of the build from a test.
#include "run_command.h"

#include <sys/wait.h>

#include <cstdio>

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

}  // namespace tgwtest
