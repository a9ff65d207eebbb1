// SPDX-License-Identifier: Apache-2.0
// The shared core of the xamhost commands: common options, plug-in loading,
// JSON lines, the hooks that bring the host's messages and the plug-in's log
// lines to the user, and the status line with its exit code.
#include "core.h"

#include <limits.h>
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

// Calls fn twice: with no buffer to learn the length, then with one byte more than that for the
// terminating zero. A length of 10 means a buffer of 11 and a result of 10 characters. Both calls
// must see the same text.
std::string redacted(size_t (*fn)(const char *, char *, size_t), const std::string &text) {
    size_t need = fn(text.c_str(), nullptr, 0);
    std::vector<char> out(need + 1);
    fn(text.c_str(), out.data(), out.size());
    return std::string(out.data(), need);
}

// Compares the part before the first colon without regard to case, so "Set-Cookie: a=b" matches. A
// line without a colon does not, nor does a name followed by a space. The cast to unsigned char is
// needed because tolower is undefined for negative values.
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
    cmd->add_flag("-s,--silent,--no-progress", opt.noProgress,
                  "No progress display (it is drawn on stderr only when that is a terminal)");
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

// An indent of -1 selects the compact form, and line feeds inside strings are escaped, which keeps
// each object on one line.
std::string json_line(const nlohmann::json &j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shown_url(const std::string &url) {
    return redacted(redact_url, url);
}

// Works line by line, each with its line feed, so the layout is kept. In "A: 1\r\nB: 2" the first
// line ends at 6 and the second, without a line feed, at the size 10. showSecrets exempts only
// cookie lines; other lines are still masked.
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

// Field names are matched exactly. A URL is masked whatever showSecrets says; names not listed
// here pass through unchanged.
std::string shown_field(const std::string &name, const std::string &value, bool showSecrets) {
    if (name == "URL") return shown_url(value);
    if (name == "HTTP_HEADERS") return shown_headers(value, showSecrets);
    if (name == "AUTH_COOKIE" && !showSecrets) return "***";
    return value;
}

// The level is saved before --trace can raise it, so that the destructor restores the real one.
// The hooks receive this object's address, which is why a Run must not be copied.
Run::Run(const CommonOptions &opt) : opt_(opt) {
    savedLevel_ = TDiagGetLogLevel(TDIAG_CHANNEL_TGW);
    keepTraceLevel();
    MSG_set_hook(messageHook, this);
    TDiagSetLogHook(logHook, this);
}

// Raises and never lowers: level 1 becomes 2 with --trace, while a level already above 2 is left
// alone.
void Run::keepTraceLevel() {
    if (opt_.trace && TDiagGetLogLevel(TDIAG_CHANNEL_TGW) < kTraceLevel)
        TDiagSetLogLevel(kTraceLevel);
}

// The hooks go first, so that no new message is directed at an object that is being destroyed.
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

// The trace filter comes before the choice of format, so both formats drop the same messages. The
// code itself is visible only in JSON.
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

// Returns a copy made under the lock, because the log hook may write the string from another
// thread.
std::string Run::firstLogFailure() const {
    std::lock_guard<std::mutex> hold(gFailureLock);
    return firstFailure_;
}

std::string Run::logFile() const {
    std::lock_guard<std::mutex> hold(gFailureLock);
    return logFile_;
}

int Run::finish(int64_t status, const std::string &text) {
    const std::string log = status != 0 ? logFile() : "";
    if (opt_.json) {
        nlohmann::json line = {{"type", "status"}, {"status", status}, {"text", text}};
        if (!log.empty()) line["log"] = log;
        emit(line);
    } else if (status != 0) {
        std::cerr << "xamhost: " << text << "\n";
        if (!log.empty()) std::cerr << "xamhost: details in the log " << log << "\n";
    }
    return status == 0 ? kExitOk : kExitFailed;
}

int Run::usage(const std::string &text) {
    std::cerr << "xamhost: " << text << "\n";
    return kExitUsage;
}

// arg is the ERRARG attribute given to the driver, so it must be the Run whose errorFunction was
// passed beside it.
int32_t Run::errorFunction(void *arg, int16_t code, const char *text) {
    static_cast<Run *>(arg)->message(code, text != nullptr ? text : "");
    return 0;
}

// The severity serves as the message code, so the trace filter in message applies to the host's
// messages as well.
void Run::messageHook(void *arg, int32_t severity, int32_t, const char *text) {
    static_cast<Run *>(arg)->message(severity, text != nullptr ? text : "");
}

void Run::logHook(void *arg, int32_t channel, int32_t level, const char *module, const char *text) {
    auto *run = static_cast<Run *>(arg);
    {
        // The first failure is the cause; the layers above log their own
        // consequences of it afterwards. Its file holds the details (the
        // channel's file is named when the first driver starts).
        std::lock_guard<std::mutex> hold(gFailureLock);
        if (run->firstFailure_.empty()) {
            char path[PATH_MAX];
            if (TDiagLogPath(channel, path, sizeof path) == 0) run->logFile_ = path;
            if (level <= 1) run->firstFailure_ = text;
        }
    }
    // Log lines are the plug-in's own diagnostics: on stderr with --trace,
    // never on stdout, so that JSON output stays one object per line.
    if (run->opt_.trace)
        std::cerr << "xamhost: log " << level << " " << module << ": " << text << "\n";
}

namespace {

// Redraws of the progress line per second, at most.
constexpr std::chrono::milliseconds kRedrawEvery(100);

// A count for the meter: bytes with a binary unit ("512 B", "1.5 MiB"),
// documents as they are.
std::string amount(uint64_t n, Progress::Unit unit) {
    if (unit == Progress::Unit::kDocuments) return std::to_string(n);
    static const char *const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    if (n < 1024) return std::to_string(n) + " B";
    double v = static_cast<double>(n);
    size_t u = 0;
    while (v >= 1024 && u + 1 < sizeof kUnits / sizeof kUnits[0]) {
        v /= 1024;
        u++;
    }
    char text[32];
    snprintf(text, sizeof text, "%.1f %s", v, kUnits[u]);
    return text;
}

// Elapsed time as M:SS, or H:MM:SS from an hour on.
std::string clock(std::chrono::steady_clock::duration d) {
    const long s = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    char text[32];
    if (s >= 3600)
        snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

Progress::Progress(std::string label, Unit unit, const CommonOptions &opt)
    : label_(std::move(label)),
      unit_(unit),
      active_(!opt.noProgress && isatty(2) == 1),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
    end();
}

void Progress::update(uint64_t done, uint64_t total) {
    done_ = done;
    total_ = total;
    if (!active_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < kRedrawEvery) return;
    last_ = now;
    draw();
}

void Progress::draw() {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const char *noun = unit_ == Unit::kDocuments ? " documents" : "";
    std::string line = label_ + "  " + amount(done_, unit_);
    if (total_ > 0) {
        line += " of " + amount(total_, unit_) + noun;
        line += "  " + std::to_string(done_ >= total_ ? 100 : done_ * 100 / total_) + "%";
    } else {
        line += noun;
    }
    const uint64_t rate = seconds > 0.001 ? static_cast<uint64_t>(done_ / seconds) : 0;
    line += "  " + amount(rate, unit_) + noun + "/s  " + clock(elapsed);
    const size_t width = line.size();
    // The rest of a longer line drawn before is blanked.
    if (width < width_) line.append(width_ - width, ' ');
    width_ = width;
    fprintf(stderr, "\r%s", line.c_str());
    fflush(stderr);
    drawn_ = true;
}

void Progress::end() {
    if (!active_ || !drawn_) return;
    draw();
    fprintf(stderr, "\n");
    fflush(stderr);
    drawn_ = false;
    active_ = false;
}

}  // namespace xamhost
