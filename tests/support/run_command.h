// Running a program of the build from a test: its exit status and output.
#ifndef TGW_TESTS_SUPPORT_RUN_COMMAND_H
#define TGW_TESTS_SUPPORT_RUN_COMMAND_H

#include <string>

namespace tgwtest {

struct CommandResult {
    int status;       // exit status, or -1 when the command did not exit normally
    std::string out;  // what it wrote on stdout (add 2>&1 to the command for stderr)
};

// Runs command through the shell and collects its standard output.
CommandResult RunCommand(const std::string &command);

}  // namespace tgwtest

#endif
