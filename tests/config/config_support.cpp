// SPDX-License-Identifier: Apache-2.0
// Helpers of the configuration tests (see config_support.h).
#include "config_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "gateway_host.h"
#include "test_util.h"

namespace cfgtest {

std::string fixturePath(const std::string &name) {
    return std::string(TGW_CONFIG_FIXTURES) + "/" + name;
}

// A file that cannot be opened gives an empty text and no error, so a mistyped fixture name looks
// like an empty configuration.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Binary mode keeps CR LF line ends as given. The stream closes on return, so the file is complete
// for the reader that follows.
void writeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> listDir(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    // readdir gives no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

HostMessages::HostMessages() {
    MSG_set_hook(&HostMessages::hook, this);
}

HostMessages::~HostMessages() {
    // Clears the hook instead of restoring an earlier one, so captures must not overlap.
    MSG_set_hook(nullptr, nullptr);
}

bool HostMessages::contains(const std::string &fragment) const {
    for (const std::string &t : texts_)
        if (t.find(fragment) != std::string::npos) return true;
    return false;
}

void HostMessages::hook(void *arg, int32_t, int32_t, const char *text) {
    static_cast<HostMessages *>(arg)->texts_.push_back(text ? text : "");
}

// Remembers the size of each log file; added() later skips that many bytes.
LogMark::LogMark() {
    for (const std::string &name : listDir(tgwtest::LogDir())) {
        struct stat st;
        if (stat((tgwtest::LogDir() + "/" + name).c_str(), &st) == 0)
            sizes_.emplace_back(name, static_cast<size_t>(st.st_size));
    }
}

std::string LogMark::added() const {
    std::string out;
    for (const std::string &name : listDir(tgwtest::LogDir())) {
        std::string text = readFile(tgwtest::LogDir() + "/" + name);
        size_t from = 0;
        // A file unknown to the mark is new and counts from its start. The limit to the text's
        // size matters when a log has shrunk, since substr throws for a start beyond the end.
        for (const auto &s : sizes_)
            if (s.first == name) from = std::min(s.second, text.size());
        out += text.substr(from);
    }
    return out;
}

Collection::Collection(uint16_t defaultModuleId) {
    const bool made = temp_.Make("tgwcfg-");
    EXPECT_TRUE(made);
    dir_ = made ? temp_.path() : "/nonexistent";
    EXPECT_EQ(XamSessionNew(&hostSession, "test collection"), 0);
    arg = tgwtest::SessionNewArg(hostSession, dir_.c_str(), nullptr, nullptr, defaultModuleId);
    context_.errFunc = &Collection::errFunc;
    context_.errArg = this;
    session_.context = &context_;
}

Collection::~Collection() {
    configReadOutFree(config_);
    XamSessionFree(hostSession);
}

int16_t Collection::read() {
    configReadOutFree(config_);
    // A failing configRead leaves its out argument alone, so without this config() would return
    // the record just freed.
    config_ = nullptr;
    reported_.clear();
    return configRead(&arg, &config_, &session_);
}

int32_t Collection::errFunc(void *arg, int16_t code, const char *text) {
    static_cast<Collection *>(arg)->reported_.emplace_back(code, text ? text : "");
    return 0;
}

// A null array and one with no entries both give an empty list; tests that care check the pointer
// as well.
std::vector<std::string> texts(char *const *array) {
    std::vector<std::string> out;
    for (; array != nullptr && *array != nullptr; array++)
        out.push_back(*array);
    return out;
}

namespace {

std::string text(const char *t) {
    return t != nullptr ? "\"" + std::string(t) + "\"" : "(null)";
}

std::string list(char *const *array) {
    if (array == nullptr) return "(null)";
    std::string out = "[";
    for (const std::string &t : texts(array))
        out += " \"" + t + "\"";
    return out + " ]";
}

std::string security(const SecurityConfig *s) {
    if (s == nullptr) return "(null)";
    return "mode " + std::to_string(s->mode) + " cachetimeout " + std::to_string(s->cacheTimeout) +
           " cacheCgiUrl " + std::to_string(s->cacheCgiUrl) + " usePreauthentication " +
           std::to_string(s->usePreauthentication);
}

}  // namespace

std::string describe(const TgwHttpConfig *c) {
    std::ostringstream o;
    for (uint16_t i = 0; i < c->repositoryCount; i++) {
        const TgwHttpRepository *r = c->repositories[i];
        o << "repository " << text(r->name) << " module " << r->securityModuleId << " id " << r->id
          << "\n  urls " << list(r->urls) << "\n  loginUrls " << list(r->loginUrls)
          << "\n  moduleData " << list(r->moduleData) << "\n  cookies ";
        if (r->cookies == nullptr)
            o << "(null)";
        else
            o << "headersOnly " << int(r->cookies->cookieHeadersOnly) << " use "
              << int(r->cookies->useCookies) << " urls " << r->cookies->cookieUrlCount << " "
              << list(r->cookies->cookieUrlCount > 0 ? r->cookies->cookieUrls : nullptr);
        o << "\n  redirect "
          << (r->redirect != nullptr ? std::to_string(r->redirect->redirectHeadersOnly) : "(null)")
          << "\n  security " << security(r->security) << "\n";
    }
    o << "proxy " << text(c->proxyHost) << " " << c->proxyPort << " user " << text(c->proxyUser)
      << " password " << text(c->proxyPassword) << " noProxy " << list(c->noProxy) << "\n"
      << "userAgent " << text(c->userAgent) << "\nheader " << text(c->extraHeader) << "\ntimeout "
      << c->timeout << "\nretries " << c->retries << "\nhostCache " << c->hostCache
      << "\nautoLogin " << c->autoLogin << "\nhttpOnly " << c->httpOnly << "\nsecurity "
      << security(c->security) << "\n";
    return o.str();
}

}  // namespace cfgtest
