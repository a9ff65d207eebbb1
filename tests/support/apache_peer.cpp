// SPDX-License-Identifier: Apache-2.0
// Apache httpd started and stopped by a test (see apache_peer.h).
#include "apache_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "run_command.h"
#include "script_peer.h"
#include "test_util.h"

namespace tgwtest {

namespace {

namespace fs = std::filesystem;

constexpr const char *kModuleDir = "/usr/lib/apache2/modules";

// The modules the configurations use, each loaded by name: the process
// model, access control (core, Basic, a password file, users), Redirect,
// the index page, media types, and the form login with its session cookie
// (mod_request lets mod_auth_form read the posted body).
constexpr const char *kModules[][2] = {
    {"mpm_prefork_module", "mod_mpm_prefork.so"},
    {"authn_core_module", "mod_authn_core.so"},
    {"authz_core_module", "mod_authz_core.so"},
    {"authn_file_module", "mod_authn_file.so"},
    {"authz_user_module", "mod_authz_user.so"},
    {"auth_basic_module", "mod_auth_basic.so"},
    {"alias_module", "mod_alias.so"},
    {"dir_module", "mod_dir.so"},
    {"mime_module", "mod_mime.so"},
    {"rewrite_module", "mod_rewrite.so"},
    {"session_module", "mod_session.so"},
    {"session_cookie_module", "mod_session_cookie.so"},
    {"request_module", "mod_request.so"},
    {"auth_form_module", "mod_auth_form.so"},
};

std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Runs argv (no shell) and returns its exit status, -1 when it did not exit.
int RunProgram(const std::vector<std::string> &argv) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char *> raw;
        for (const std::string &a : argv)
            raw.push_back(const_cast<char *>(a.c_str()));
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FirstProgram(std::initializer_list<const char *> paths) {
    for (const char *p : paths)
        if (access(p, X_OK) == 0) return p;
    return "";
}

// The access area of the form login: the password file, the login page that
// a request without a session is sent to, and the session cookie.
const char kFormArea[] =
    "  AuthType form\n"
    "  AuthName \"private\"\n"
    "  AuthFormProvider file\n"
    "  AuthUserFile \"PREFIX/htpasswd\"\n"
    "  AuthFormLoginRequiredLocation \"/login.html\"\n"
    "  Session On\n"
    "  SessionCookieName session path=/\n";

const char kLoginPage[] =
    "<html><head><title>Sign in</title></head><body>\n"
    "<form method=\"post\" action=\"/login\">\n"
    "<input type=\"text\" name=\"httpd_username\">\n"
    "<input type=\"password\" name=\"httpd_password\">\n"
    "<input type=\"hidden\" name=\"httpd_location\" value=\"/private/index.html\">\n"
    "<input type=\"submit\" value=\"Sign in\">\n"
    "</form></body></html>\n";

}  // namespace

ApachePeer::~ApachePeer() {
    Stop();
}

std::string ApachePeer::Program() {
    return FirstProgram({"/usr/sbin/apache2", "/usr/sbin/httpd"});
}

std::string ApachePeer::Htpasswd() {
    return FirstProgram({"/usr/bin/htpasswd", "/usr/sbin/htpasswd"});
}

std::string ApachePeer::Missing() {
    if (Program().empty()) return "apache2 is not installed (scripts/deps.sh test installs it)";
    if (Htpasswd().empty())
        return "htpasswd is not installed (apache2-utils; scripts/deps.sh test installs it)";
    for (const auto &m : kModules)
        if (access((std::string(kModuleDir) + "/" + m[1]).c_str(), R_OK) != 0)
            return std::string("the apache2 module ") + m[1] + " is missing";
    return "";
}

bool ApachePeer::Start(const std::string &directives, const Files &files, const Users &users) {
    error_ = Missing();
    if (!error_.empty()) return false;
    if (!temp_.Make("tgwapache-")) {
        error_ = "cannot make a temporary directory";
        return false;
    }
    dir_ = temp_.path();
    for (const char *sub : {"logs", "run", "html"})
        fs::create_directories(dir_ + "/" + sub);
    for (const auto &f : files) {
        const fs::path path = dir_ + "/" + f.first;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << f.second;
    }
    std::ofstream(dir_ + "/mime.types") << "text/html html htm\ntext/plain txt\n";
    for (size_t i = 0; i < users.size(); ++i) {
        std::vector<std::string> argv = {Htpasswd(), "-b"};
        if (i == 0) argv.push_back("-c");
        argv.insert(argv.end(), {dir_ + "/htpasswd", users[i].first, users[i].second});
        if (RunProgram(argv) != 0) {
            error_ = "htpasswd failed for " + users[i].first;
            return false;
        }
    }
    // The workers (nobody, when run as root) read the site and the password
    // file.
    for (const auto &entry : fs::recursive_directory_iterator(dir_)) {
        fs::permissions(entry.path(), entry.is_directory()
                                          ? fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec
                                          : fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read | fs::perms::others_read);
    }
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);

    const std::string program = Program();
    for (int attempt = 0; attempt < 3; ++attempt)
        if (Launch(program, directives)) return true;
    return false;
}

bool ApachePeer::Launch(const std::string &program, const std::string &directives) {
    port_ = UnusedLoopbackPort();
    if (port_ == 0) {
        error_ = "no free loopback port";
        return false;
    }
    const std::string conf = dir_ + "/httpd.conf";
    {
        std::ofstream c(conf);
        c << "ServerRoot \"" << dir_ << "\"\n"
          << "Listen 127.0.0.1:" << port_ << "\n"
          << "ServerName 127.0.0.1\n"
          << "PidFile \"" << dir_ << "/run/httpd.pid\"\n"
          << "DefaultRuntimeDir \"" << dir_ << "/run\"\n"
          << "ErrorLog \"" << dir_ << "/logs/error.log\"\n"
          << "LogLevel warn\n";
        for (const auto &m : kModules)
            c << "LoadModule " << m[0] << " " << kModuleDir << "/" << m[1] << "\n";
        if (geteuid() == 0) c << "User nobody\nGroup nogroup\n";
        c << "StartServers 1\nMinSpareServers 1\nMaxSpareServers 4\nMaxRequestWorkers 8\n"
          << "Timeout 10\n"
          << "LogFormat \"%m %U%q %>s\" brief\n"
          << "CustomLog \"" << dir_ << "/logs/access.log\" brief\n"
          << "LogFormat \"%k\" kept\n"
          << "CustomLog \"" << dir_ << "/logs/kept.log\" kept\n"
          << "TypesConfig \"" << dir_ << "/mime.types\"\n"
          << "DocumentRoot \"" << dir_ << "/html\"\n"
          << "DirectoryIndex index.html\n"
          << "<Directory />\n  AllowOverride None\n  Require all denied\n</Directory>\n"
          << "<Directory \"" << dir_ << "/html\">\n  Require all granted\n</Directory>\n"
          << ReplaceAll(directives, "PREFIX", dir_) << "\n";
    }
    const std::string log = dir_ + "/logs/stderr.log";
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // A process group of its own: on its way out httpd signals its whole
        // group, which must not take the test along. And it stops with the
        // test: it gets SIGTERM when its parent ends.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execl(program.c_str(), program.c_str(), "-f", conf.c_str(), "-DFOREGROUND",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid_ < 0) {
        error_ = "cannot start apache2";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (LoopbackAccepts(port_)) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ =
                "apache2 ended at start: " + FileText(log) + FileText(dir_ + "/logs/error.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    StopChild(&pid_, std::chrono::seconds(5));
    error_ = "apache2 did not accept within 10 s";
    return false;
}

bool ApachePeer::StartSite(const Users &users) {
    const std::string directives =
        "Redirect 302 /old /public/a.html\n"
        "<Location \"/basic\">\n"
        "  AuthType Basic\n"
        "  AuthName \"basic\"\n"
        "  AuthBasicProvider file\n"
        "  AuthUserFile \"PREFIX/htpasswd\"\n"
        "  Require user alice\n"
        "</Location>\n"
        "<Location \"/private\">\n" +
        std::string(kFormArea) +
        "  Require valid-user\n"
        "</Location>\n"
        "<LocationMatch \"^/login$\">\n"
        "  SetHandler form-login-handler\n" +
        kFormArea +
        "  AuthFormLoginSuccessLocation \"/private/index.html\"\n"
        "</LocationMatch>\n";
    return Start(directives,
                 {{"html/public/index.html", kPublicPage},
                  {"html/public/a.html", kPageA},
                  {"html/basic/doc.html", kBasicPage},
                  {"html/private/index.html", kPrivatePage},
                  {"html/login.html", kLoginPage}},
                 users);
}

void ApachePeer::Stop() {
    StopChild(&pid_, std::chrono::seconds(5));
    temp_.Remove();
    dir_.clear();
}

std::string ApachePeer::Url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ApachePeer::Requests() const {
    return SettledLines(dir_ + "/logs/access.log");
}

size_t ApachePeer::Connections() const {
    // %k: the requests a connection carried before this one.
    size_t n = 0;
    for (const std::string &line : SettledLines(dir_ + "/logs/kept.log"))
        if (line == "0") ++n;
    return n;
}

std::vector<std::string> ApachePeer::SettledLines(const std::string &path) const {
    // httpd logs a request once it is done with it, which may be after the
    // client has its answer (a client that stops at a challenge's head does
    // not wait for the rest): the log counts once it stopped growing for a
    // while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::string text = FileText(path);
    for (auto still = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() < until &&
         std::chrono::steady_clock::now() - still < std::chrono::milliseconds(200);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string now = FileText(path);
        if (now != text) {
            text = std::move(now);
            still = std::chrono::steady_clock::now();
        }
    }
    std::vector<std::string> lines;
    std::istringstream log(text);
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}

size_t ApachePeer::Count(const std::string &prefix) const {
    size_t n = 0;
    for (const std::string &line : Requests())
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

}  // namespace tgwtest
