// The shared core of the xamhost commands: common options, plug-in loading,
// JSON lines, the hooks that bring the host's messages and the plug-in's log
// lines to the user, and the status line with its exit code.
#include "core.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/redact.h"
#include "process.h"
#include "tdiag.h"
#include "xam.h"

namespace xamhost {

namespace {

// The level at which the plug-in writes its trace lines.
constexpr int32_t kTraceLevel = 2;

// Guards the last logged failure, which the log hook may set from any thread.
std::mutex gFailureLock;

std::string redacted(size_t (*fn)(const char *, char *, size_t), const std::string &text) {
    size_t need = fn(text.c_str(), nullptr, 0);
    std::vector<char> out(need + 1);
    fn(text.c_str(), out.data(), out.size());
    return std::string(out.data(), need);
}

bool is_cookie_line(const std::string &line) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    std::string name;
    for (size_t i = 0; i < colon; i++)
        name += static_cast<char>(tolower(static_cast<unsigned char>(line[i])));
    return name == "cookie" || name == "set-cookie" || name == "set-cookie2";
}

}  // namespace

void add_common_options(CLI::App *cmd, CommonOptions &opt, const std::string &env) {
    cmd->add_option("--plugin", opt.plugin,
                    "Plug-in library to load (default: the tgwhttp.so beside xamhost)");
    cmd->add_flag("--json", opt.json,
                  "One JSON object per line; the last is {\"type\":\"status\",...}");
    cmd->add_flag("-v,--trace", opt.trace,
                  "Trace: the plug-in's trace messages and level-2 log lines on stderr");
    cmd->add_flag("--show-secrets", opt.showSecrets,
                  "Show cookie values (passwords are never shown)");
    cmd->footer(
        "Exit codes:\n"
        "  0  the operation's status is 0\n"
        "  1  the operation failed (the status line or stderr says why)\n"
        "  2  usage error\n"
        "Environment:\n" +
        env +
        "  TDIAG_LOG_DIR    directory of the plug-in's log (default "
        "$XDG_STATE_HOME/tgwhttp/logs,\n"
        "                   else ~/.local/state/tgwhttp/logs)\n"
        "  TDIAG_LOG_LEVEL  log level: 0 nothing, 1 failures (default), 2 trace\n"
        "  TSSL_CA_FILE     PEM file of the certificate authorities trusted for https\n");
}

std::string json_line(const nlohmann::json &j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shown_url(const std::string &url) {
    return redacted(redact_url, url);
}

std::string shown_headers(const std::string &text, bool showSecrets) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string::npos ? text.size() : lf + 1;
        std::string line = text.substr(pos, end - pos);
        out += showSecrets && is_cookie_line(line) ? line : redacted(redact_header_text, line);
        pos = end;
    }
    return out;
}

std::string shown_field(const std::string &name, const std::string &value, bool showSecrets) {
    if (name == "URL") return shown_url(value);
    if (name == "HTTP_HEADERS") return shown_headers(value, showSecrets);
    if (name == "AUTH_COOKIE" && !showSecrets) return "***";
    return value;
}

Run::Run(const CommonOptions &opt) : opt_(opt) {
    savedLevel_ = TDiagGetLogLevel(TDIAG_CHANNEL_TGW);
    keepTraceLevel();
    MSG_set_hook(messageHook, this);
    TDiagSetLogHook(logHook, this);
}

void Run::keepTraceLevel() {
    if (opt_.trace && TDiagGetLogLevel(TDIAG_CHANNEL_TGW) < kTraceLevel)
        TDiagSetLogLevel(kTraceLevel);
}

Run::~Run() {
    TDiagSetLogHook(nullptr, nullptr);
    MSG_set_hook(nullptr, nullptr);
    TDiagSetLogLevel(savedLevel_);
}

bool Run::load(Plugin &plugin) {
    error_.clear();
    return load_plugin(opt_.plugin.empty() ? default_plugin_path() : opt_.plugin, plugin, error_);
}

void Run::emit(const nlohmann::json &j) {
    std::cout << json_line(j) << "\n";
    std::cout.flush();
    // A closed pipe ends the command here; other errors fail it at the end.
    if (!std::cout) output_failed(errno);
}

void Run::message(int code, const std::string &text) {
    if (code == kMessageTrace && !opt_.trace) return;
    if (opt_.json) {
        emit({{"type", "message"}, {"code", code}, {"text", text}});
        return;
    }
    std::cerr << "xamhost: " << text << "\n";
}

void Run::note(const std::string &text) {
    if (opt_.json)
        message(kMessageWarning, text);
    else
        std::cerr << "xamhost: " << text << "\n";
}

std::string Run::firstLogFailure() const {
    std::lock_guard<std::mutex> hold(gFailureLock);
    return firstFailure_;
}

int Run::finish(int64_t status, const std::string &text) {
    if (opt_.json)
        emit({{"type", "status"}, {"status", status}, {"text", text}});
    else if (status != 0)
        std::cerr << "xamhost: " << text << "\n";
    return status == 0 ? kExitOk : kExitFailed;
}

int Run::usage(const std::string &text) {
    std::cerr << "xamhost: " << text << "\n";
    return kExitUsage;
}

int32_t Run::errorFunction(void *arg, int16_t code, const char *text) {
    static_cast<Run *>(arg)->message(code, text != nullptr ? text : "");
    return 0;
}

void Run::messageHook(void *arg, int32_t severity, int32_t, const char *text) {
    static_cast<Run *>(arg)->message(severity, text != nullptr ? text : "");
}

void Run::logHook(void *arg, int32_t, int32_t level, const char *module, const char *text) {
    auto *run = static_cast<Run *>(arg);
    // The first failure is the cause; the layers above log their own
    // consequences of it afterwards.
    if (level <= 1) {
        std::lock_guard<std::mutex> hold(gFailureLock);
        if (run->firstFailure_.empty()) run->firstFailure_ = text;
    }
    // Log lines are the plug-in's own diagnostics: on stderr with --trace,
    // never on stdout, so that JSON output stays one object per line.
    if (run->opt_.trace)
        std::cerr << "xamhost: log " << level << " " << module << ": " << text << "\n";
}

Progress::Progress(std::string label) : label_(std::move(label)), active_(isatty(2) == 1) {}

Progress::~Progress() {
    end();
}

void Progress::update(uint64_t done, uint64_t total) {
    if (!active_) return;
    if (total > 0)
        fprintf(stderr, "\r%s %llu of %llu bytes (%llu%%)  ", label_.c_str(),
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(done * 100 / total));
    else
        fprintf(stderr, "\r%s %llu bytes  ", label_.c_str(), static_cast<unsigned long long>(done));
    fflush(stderr);
    drawn_ = true;
}

void Progress::end() {
    if (active_ && drawn_) fprintf(stderr, "\n");
    drawn_ = false;
}

}  // namespace xamhost
