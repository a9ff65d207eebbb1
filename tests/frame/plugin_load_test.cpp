// SPDX-License-Identifier: Apache-2.0
// The built plug-in as a host sees it: its exported symbols and what
// xamhost prints when it loads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

// The directory comes from the build as a macro. The commands below put it in single quotes, so
// blanks in the path do no harm, but a single quote in it would end the quoting.
const std::string kOut = TGW_OUT_DIR;

// Splits at newlines and drops them. A last line without a newline still counts, and empty text
// gives an empty vector.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Every name the plug-in may export; nothing else may appear.
const std::set<std::string> kAllowed = {"tgwhttp",
                                        "sechttp",
                                        "HttpInit",
                                        "HttpTerm",
                                        "HttpClientNew",
                                        "HttpClientFree",
                                        "HttpClientReset",
                                        "HttpClientClear",
                                        "HttpIsProxied",
                                        "HttpRFC2109",
                                        "HttpGetErrorString",
                                        "url_parse",
                                        "Tolower",
                                        "HttpOpen",
                                        "HttpClose",
                                        "HttpPrepRequest",
                                        "HttpGetReply",
                                        "HttpDownload",
                                        "HttpGet",
                                        "HttpDocExists",
                                        "HttpDocExists2",
                                        "configRead",
                                        "configReadOutFree",
                                        "configWrite"};
// Every one of them must be exported.
const std::set<std::string> &kRequired = kAllowed;

// Reads the dynamic symbol table and compares it with the list in both directions. A new export
// has to be added to kAllowed, and because kRequired refers to the same set, the name becomes
// mandatory at once.
TEST(PluginLoad, ExportsOnlyTheInterface) {
    tgwtest::CommandResult r =
        tgwtest::RunCommand("nm -D --defined-only --format=posix '" + kOut + "/tgwhttp.so'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::set<std::string> exported;
    for (const std::string &line : lines(r.out)) {
        // The posix format of nm starts each line with the symbol name and a blank. Without a
        // blank, find gives npos and substr keeps the whole line.
        std::string name = line.substr(0, line.find(' '));
        // Sanitizer builds add their runtime's interposed names; they are not ours.
        if (name.rfind("__asan", 0) == 0 || name.rfind("__ubsan", 0) == 0 ||
            name.rfind("__tsan", 0) == 0 || name.rfind("__sanitizer", 0) == 0)
            continue;
        exported.insert(name);
    }
    // The first loop finds names that should not be visible, the second finds names that are
    // missing. Both use EXPECT, so one run reports them all.
    for (const std::string &name : exported)
        EXPECT_TRUE(kAllowed.count(name)) << name;
    for (const std::string &name : kRequired)
        EXPECT_TRUE(exported.count(name)) << name;
}

TEST(PluginLoad, XamhostPrintsTheTableInOrder) {
    auto r = tgwtest::RunXamhost("plugin");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> keys;
    std::string version;
    for (const std::string &line : lines(r.out)) {
        std::istringstream in(line);
        std::string number, key, value;
        in >> number >> key >> value;
        if (number == "tag") {
            EXPECT_EQ(key, "Tgw");
        }
        if (!number.empty() && std::all_of(number.begin(), number.end(), ::isdigit)) {
            keys.push_back(key);
            if (key == "XamVersion") version = value;
        }
    }
    ASSERT_EQ(keys.size(), 19u) << r.out;
    EXPECT_EQ(keys.front(), "XamVersion");
    EXPECT_EQ(keys[4], "Multithreading");
    EXPECT_EQ(keys.back(), "DocFieldReadFree");
    EXPECT_EQ(version, "1360");
}

TEST(PluginLoad, XamhostJson) {
    tgwtest::CommandResult r = tgwtest::RunXamhost("plugin --json '" + kOut + "/tgwhttp.so'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"XamVersion\":1360"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Multithreading\":1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"tag\":\"Tgw\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"DocFieldReadFree\"]"), std::string::npos) << r.out;
}

TEST(PluginLoad, MissingOrWrongLibraryFailsClearly) {
    tgwtest::CommandResult missing = tgwtest::RunXamhost("plugin /nonexistent/tgwhttp.so 2>&1");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("cannot find plug-in library"), std::string::npos) << missing.out;

    // A real shared library without the entry.
    tgwtest::CommandResult wrong = tgwtest::RunXamhost("plugin '" + kOut + "/libtdiag.so' 2>&1");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("no entry 'tgwhttp'"), std::string::npos) << wrong.out;

    tgwtest::CommandResult usage = tgwtest::RunXamhost("plugin --no-such-flag 2>&1");
    EXPECT_EQ(usage.status, 2) << usage.out;
}

}  // namespace
