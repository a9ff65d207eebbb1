// Running a program of the build from a test: its exit status and output,
// and the lines of a --json output of xamhost.
#ifndef TGW_TESTS_SUPPORT_RUN_COMMAND_H
#define TGW_TESTS_SUPPORT_RUN_COMMAND_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tgwtest {

struct CommandResult {
    int status;       // exit status, or -1 when the command did not exit normally
    std::string out;  // what it wrote on stdout (add 2>&1 to the command for stderr)
};

// Runs command through the shell and collects its standard output.
CommandResult RunCommand(const std::string &command);

// Every line of a --json output as an object (a line that does not parse
// fails the test); expects at least one line and the status line last.
std::vector<nlohmann::json> JsonLines(const std::string &out);

}  // namespace tgwtest

#endif
