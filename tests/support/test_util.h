// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the unit tests: an error-function recorder, readers of the
// test's log directory and the plug-in's log channel, the diagnostics level,
// rows of the tab-separated test data, and strings with a chosen CRC-32/BZIP2.
#ifndef TGW_TESTS_SUPPORT_TEST_UTIL_H
#define TGW_TESTS_SUPPORT_TEST_UTIL_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/appdata.h"
#include "containers/redblack.h"
#include "tdiag.h"

namespace tgwtest {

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
    // A context whose error function is this recorder.
    AppDataStruct App(uint16_t traceFlags = 0, int32_t logLevel = 0) {
        AppDataStruct app{};
        app.errFunc = &Recorder::Func;
        app.errArg = this;
        app.traceFlags = traceFlags;
        app.logLevel = logLevel;
        return app;
    }
    // Calls with exactly this code and text.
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

// The test program's own log directory: the test main sets TDIAG_LOG_DIR
// before any test runs, so the diagnostics library's default is never used.
inline std::string LogDir() {
    const char *dir = getenv("TDIAG_LOG_DIR");
    EXPECT_TRUE(dir != nullptr && *dir != '\0') << "TDIAG_LOG_DIR is not set";
    return dir != nullptr ? dir : "";
}

// Every byte of the file at path ("" when it cannot be read).
inline std::string FileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Everything written so far to the file name in the log directory ("" when
// there is none yet).
inline std::string LogFileText(const std::string &name) {
    return FileText(LogDir() + "/" + name);
}

// The plug-in's channel in a program that never names it: the diagnostics
// library's own file name for channel 4.
inline std::string ChannelLog() {
    return LogFileText("channel" + std::to_string(TDIAG_CHANNEL_TGW) + ".log");
}

// The plug-in's log channel, set up once per test program in the log
// directory under the name "tgwhttp".
inline std::string LogPath() {
    static const std::string path = [] {
        TDiagInitRec init{};
        TDiagPkgInitEx(&init);
        TDiagSetLogDir(TDIAG_CHANNEL_TGW, "tgwhttp");
        return LogDir() + "/tgwhttp.log";
    }();
    return path;
}

// The whole log of the plug-in's channel so far.
inline std::string LogText() {
    LogPath();
    return LogFileText("tgwhttp.log");
}

// Lines of the log that contain text.
inline size_t LogLinesWith(const std::string &text) {
    std::ifstream in(LogPath());
    std::string line;
    size_t n = 0;
    while (std::getline(in, line))
        n += line.find(text) != std::string::npos;
    return n;
}

// The text of an explicit dump taken now, with the lines of every registered
// callback; the dump file is removed.
inline std::string DumpNow() {
    char path[1024] = {};
    EXPECT_EQ(TDiagDumpNow("test", path, sizeof path), 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    return text.str();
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

inline uint32_t Crc(const std::string &s) {
    return CHashRedBlack::CRCHash32(reinterpret_cast<const unsigned char *>(s.data()),
                                    static_cast<unsigned>(s.size()));
}

// prefix plus four bytes chosen so that the CRC-32/BZIP2 of the result is
// target. The CRC is affine: four more bytes w turn the register r into
// G(r ^ w), where G shifts 32 zero bits through the register and can be run
// backwards, so w = G^-1(target register) ^ r. Tries longer prefixes until
// the four bytes hold no NUL (the strings are C strings).
inline std::string WithCrc(std::string prefix, uint32_t target) {
    for (;;) {
        uint32_t reg = Crc(prefix) ^ 0xFFFFFFFFu;  // the register after prefix
        uint32_t want = target ^ 0xFFFFFFFFu;
        for (int i = 0; i < 32; ++i)  // undo one zero-bit step at a time
            want = (want & 1u) ? ((want ^ 0x04C11DB7u) >> 1) | 0x80000000u : want >> 1;
        uint32_t w = want ^ reg;
        std::string s = prefix;
        bool nul = false;
        for (int shift = 24; shift >= 0; shift -= 8) {
            char c = static_cast<char>((w >> shift) & 0xFF);
            nul |= c == 0;
            s.push_back(c);
        }
        if (!nul) return s;
        prefix.push_back('x');
    }
}

}  // namespace tgwtest

#endif
