// SPDX-License-Identifier: Apache-2.0
// What every xamhost command shares: the common options (--plugin, --json,
// -v/--trace, --show-secrets), loading the plug-in, the JSON line writer, the
// message and log hooks, the status line and the exit-code rule. A command
// registers its own options beside the common ones, makes one Run and ends
// with Run::finish (or Run::usage), so that every command behaves alike.
#ifndef TGW_XAMHOST_CORE_H
#define TGW_XAMHOST_CORE_H

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "plugin_loader.h"

namespace CLI {
class App;
}

namespace xamhost {

// Exit codes: 0 exactly when the operation's status is 0.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Codes of the host's error function (and of message lines).
constexpr int kMessageError = 2;
constexpr int kMessageWarning = 4;
constexpr int kMessageTrace = 64;

struct CommonOptions {
    std::string plugin;  // tgwhttp.so to load; empty: the one beside xamhost
    bool json = false;
    bool trace = false;
    bool showSecrets = false;
    bool noProgress = false;  // -s/--silent or --no-progress
};

// Adds --plugin, --json, -v/--trace, --show-secrets, -s/--silent and
// --no-progress to cmd, and a footer
// that lists the exit codes, the environment variables every command reads
// and those of the command (env, one "NAME  meaning" per line, may be empty).
void add_common_options(CLI::App *cmd, CommonOptions &opt, const std::string &env = "");

// One JSON object as one line of text (no line feed). Bytes that are not
// UTF-8 become U+FFFD, the same way in every command; nothing throws.
std::string json_line(const nlohmann::json &j);

// url with the password of its user information masked ("user:***@host").
std::string shown_url(const std::string &url);
// Header lines with credential values and cookie values masked (cookie
// values are kept when showSecrets is set).
std::string shown_headers(const std::string &text, bool showSecrets);
// A document field's value as it may be shown: URLs without their password,
// reply headers with their secrets masked and the authentication cookie as
// "***", both unless showSecrets.
std::string shown_field(const std::string &name, const std::string &value, bool showSecrets);

// One command's run. While it lives, the host kit's messages and the
// plug-in's log lines come to it: messages become message lines (--json) or
// "xamhost: " lines on stderr, trace messages and level-2 log lines only with
// --trace. Not copyable; one per process at a time.
class Run {
  public:
    explicit Run(const CommonOptions &opt);
    ~Run();
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    const CommonOptions &options() const { return opt_; }
    bool json() const { return opt_.json; }

    // Loads the plug-in named by --plugin (or the default) into plugin. On
    // failure reports it, and the caller ends with finish(status, error()).
    bool load(Plugin &plugin);
    const std::string &error() const { return error_; }

    // A JSON object line on stdout; type is set first when given.
    void emit(const nlohmann::json &j);
    // A message from the host or the plug-in (code 2, 4, 64...).
    void message(int code, const std::string &text);
    // A note for the user on stderr (text mode) or a warning message (JSON).
    void note(const std::string &text);

    // The first failure that the plug-in or the TLS wrapper logged at level 1
    // during the run (the cause of what followed); empty when none.
    std::string firstLogFailure() const;
    // The log file that holds the run's details: the one its first failure
    // went to, else the one of its last entry; empty when it logged nothing.
    std::string logFile() const;

    // Ends the command: the status line (JSON) or, for a failure, the text on
    // stderr and, when the run logged anything, the log file that holds the
    // details (with --json the status line's "log"); returns the exit code
    // (0 when status is 0, else 1).
    int finish(int64_t status, const std::string &text);
    // Ends the command with a usage error: the text on stderr, exit code 2.
    // Nothing is written on stdout, as for a command line that does not parse.
    int usage(const std::string &text);

    // Raises the log level to the trace level again when --trace asks for it:
    // the diagnostics package's set-up (the first DriverNew) reads the level
    // from its settings afresh.
    void keepTraceLevel();

    // The host's error function (arg: the Run), for sessions the host core opens.
    static int32_t errorFunction(void *arg, int16_t code, const char *text);

  private:
    static void messageHook(void *arg, int32_t severity, int32_t code, const char *text);
    static void logHook(void *arg, int32_t channel, int32_t level, const char *module,
                        const char *text);

    CommonOptions opt_;
    std::string error_;
    std::string firstFailure_;
    std::string logFile_;
    int32_t savedLevel_ = 0;
};

// A progress display on stderr in the manner of curl's meter, drawn only
// when stderr is a terminal and the command was not asked for silence: the
// count (bytes or documents) and the total when it is known, the percent,
// the rate and the time since the start, on one line that is redrawn at
// most 10 times a second. end() draws the final count and ends the line.
// update may be called from one other thread than end, not at once.
class Progress {
  public:
    enum class Unit { kBytes, kDocuments };
    Progress(std::string label, Unit unit, const CommonOptions &opt);
    ~Progress();
    // done of total units (total 0 when unknown); drawn when the last
    // drawing is a tenth of a second old.
    void update(uint64_t done, uint64_t total);
    // The last count drawn once more, whatever the time, and the line ended.
    void end();

  private:
    void draw();

    std::string label_;
    Unit unit_;
    bool active_;
    bool drawn_ = false;
    uint64_t done_ = 0, total_ = 0;
    size_t width_ = 0;  // of the line drawn last, to blank what it leaves over
    std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace xamhost

#endif
