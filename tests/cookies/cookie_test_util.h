// Helpers of the cookie tests: an error-function recorder, the plug-in's log
// channel in the test's log directory, the diagnostics level, the rows of the
// tab-separated test data, and a strings table for interning.
#ifndef TGW_TESTS_COOKIES_UTIL_H
#define TGW_TESTS_COOKIES_UTIL_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "appdata.h"
#include "chttpparser_tables.h"
#include "tdiag.h"

namespace ck_test {

// Records every call of the error function.
struct Recorder {
    std::mutex mu;
    std::vector<std::pair<int16_t, std::string>> calls;

    static int32_t Func(void *arg, int16_t code, const char *text) {
        auto *self = static_cast<Recorder *>(arg);
        std::lock_guard<std::mutex> lock(self->mu);
        self->calls.emplace_back(code, text != nullptr ? text : "(null)");
        return 0;
    }
    AppDataStruct App(uint16_t traceFlags = 0, int32_t logLevel = 0) {
        AppDataStruct app{};
        app.errFunc = &Recorder::Func;
        app.errArg = this;
        app.traceFlags = traceFlags;
        app.logLevel = logLevel;
        return app;
    }
    size_t Count(int16_t code, const std::string &text) {
        std::lock_guard<std::mutex> lock(mu);
        size_t n = 0;
        for (auto &c : calls)
            n += c.first == code && c.second == text;
        return n;
    }
    // Every text received, one per line, for "contains" checks and messages.
    std::string All() {
        std::lock_guard<std::mutex> lock(mu);
        std::string s;
        for (auto &c : calls)
            s += std::to_string(c.first) + " " + c.second + "\n";
        return s;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mu);
        calls.clear();
    }
};

// The plug-in's log channel, set up once per test program in TDIAG_LOG_DIR.
inline std::string LogPath() {
    static const std::string path = [] {
        TDiagInitRec init{};
        TDiagPkgInitEx(&init);
        TDiagSetLogDir(TDIAG_CHANNEL_TGW, "tgwhttp");
        const char *dir = getenv("TDIAG_LOG_DIR");
        return std::string(dir != nullptr ? dir : ".") + "/tgwhttp.log";
    }();
    return path;
}

inline std::string LogText() {
    std::ifstream in(LogPath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets the diagnostics level for the life of the guard.
struct DiagLevel {
    int32_t old;
    explicit DiagLevel(int32_t level) : old(TDiagGetLogLevel(TDIAG_CHANNEL_TGW)) {
        LogPath();
        TDiagSetLogLevel(level);
    }
    ~DiagLevel() { TDiagSetLogLevel(old); }
};

// The rows of a test data file: TAB-separated fields, lines starting with '#'
// skipped, nothing trimmed.
inline std::vector<std::vector<std::string>> ReadTsv(const std::string &name) {
    std::ifstream in(std::string(TGW_TESTDATA_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

// A strings table like the process-wide cookie strings table.
struct Strings {
    CStringsTree table;
    Strings() { EXPECT_EQ(table.Init(nullptr), 0); }
};

}  // namespace ck_test

#endif
