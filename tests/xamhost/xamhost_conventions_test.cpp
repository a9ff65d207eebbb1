// The conventions of xamhost, each as a table of command lines run through
// the built program: every command fails with exit 1 and a message when its
// standard output cannot be written.
#include <gtest/gtest.h>

#include <string>

#include "run_command.h"

namespace {

const std::string kSample = std::string(TGW_SOURCE_DIR) + "/samples/webdocs";

// Standard output on a full device: every command, also --help and
// --version, ends with exit 1 and names the reason on stderr.
TEST(XamhostOutput, AFullStandardOutputFailsTheCommand) {
    const std::string sample = "'" + kSample + "'";
    const char *const kLines[] = {
        "--version",
        "--help",
        "help get",
        "get --help",
        "plugin",
        "plugin --json",
        "config check SAMPLE",
        "config check --json SAMPLE",
        "info SAMPLE",
        "schema --json SAMPLE",
        "stream --json SAMPLE webdocs/pages/welcome.html",
    };
    for (const char *line : kLines) {
        std::string args = line;
        const size_t at = args.find("SAMPLE");
        if (at != std::string::npos) args.replace(at, 6, sample);
        // stderr to the pipe, stdout to the full device.
        const tgwtest::CommandResult r = tgwtest::RunXamhost(args + " 2>&1 >/dev/full");
        EXPECT_EQ(r.status, 1) << line << "\n" << r.out;
        EXPECT_NE(r.out.find("xamhost: cannot write standard output: No space left on device"),
                  std::string::npos)
            << line << "\n"
            << r.out;
        // The same line with a working output succeeds.
        EXPECT_EQ(tgwtest::RunXamhost(args + " >/dev/null 2>&1").status, 0) << line;
    }
}

}  // namespace
