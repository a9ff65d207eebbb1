// The built plug-in as a host sees it: its exported symbols and what
// xamhost prints when it loads it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kOut = TGW_OUT_DIR;

struct Outcome {
    int status;
    std::string out;
};

// Runs a shell command and collects its stdout (stderr too when asked).
Outcome run(const std::string &command) {
    Outcome r{-1, {}};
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
// The names that must be exported by now.
const std::set<std::string> kRequired = {"tgwhttp"};

TEST(PluginLoad, ExportsOnlyTheInterface) {
    Outcome r = run("nm -D --defined-only --format=posix '" + kOut + "/tgwhttp.so'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::set<std::string> exported;
    for (const std::string &line : lines(r.out)) {
        std::string name = line.substr(0, line.find(' '));
        // Sanitizer builds add their runtime's interposed names; they are not ours.
        if (name.rfind("__asan", 0) == 0 || name.rfind("__ubsan", 0) == 0 ||
            name.rfind("__tsan", 0) == 0 || name.rfind("__sanitizer", 0) == 0)
            continue;
        exported.insert(name);
    }
    for (const std::string &name : exported)
        EXPECT_TRUE(kAllowed.count(name)) << name;
    for (const std::string &name : kRequired)
        EXPECT_TRUE(exported.count(name)) << name;
}

TEST(PluginLoad, XamhostPrintsTheTableInOrder) {
    Outcome r = run("'" + kOut + "/xamhost' plugin");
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
    Outcome r = run("'" + kOut + "/xamhost' plugin --json '" + kOut + "/tgwhttp.so'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"XamVersion\":1360"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Multithreading\":1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"tag\":\"Tgw\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"DocFieldReadFree\"]"), std::string::npos) << r.out;
}

TEST(PluginLoad, MissingOrWrongLibraryFailsClearly) {
    Outcome missing = run("'" + kOut + "/xamhost' plugin /nonexistent/tgwhttp.so 2>&1");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("cannot find plug-in library"), std::string::npos) << missing.out;

    // A real shared library without the entry.
    Outcome wrong = run("'" + kOut + "/xamhost' plugin '" + kOut + "/libtdiag.so' 2>&1");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("no entry 'tgwhttp'"), std::string::npos) << wrong.out;

    Outcome usage = run("'" + kOut + "/xamhost' plugin --no-such-flag 2>&1");
    EXPECT_EQ(usage.status, 2) << usage.out;
}

}  // namespace
