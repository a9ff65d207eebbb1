// SPDX-License-Identifier: Apache-2.0
// The conventions of xamhost, each as a table of command lines run through
// the built program: every command fails with exit 1 and a message when its
// standard output cannot be written; the plug-in's URL parser is the one
// judge of a URL on the command line; a signal or a closed output pipe
// leaves no temporary file behind and ends the process by that signal; get
// writes the body to stdout as it arrives; the progress display on a
// pseudo-terminal (util-linux's script); failures that name the host and
// port, the system's reason and the log file with the details; the
// password of get -u only for the server of the URL asked for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_command.h"
#include "script_peer.h"
#include "temp_dir.h"
#include "test_util.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

const std::string kSample = std::string(TGW_SOURCE_DIR) + "/samples/webdocs";

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names in dir, "" entries never; empty for a missing directory.
std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec))
        out.push_back(e.path().filename().string());
    return out;
}

// xamhost started without a shell: its standard output is a pipe the test
// reads, its standard error a file, TMPDIR the given directory. Killed and
// reaped when it goes, if it still runs.
class Started {
  public:
    bool Start(const std::vector<std::string> &args, const std::string &tmpdir,
               const std::string &errFile) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::vector<std::string> words = {tgwtest::XamhostPath()};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        std::vector<std::string> env = {"TMPDIR=" + tmpdir};
        for (char **e = environ; *e != nullptr; e++)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.push_back(*e);
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT, 0600);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
        return rc == 0;
    }
    ~Started() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    // Reads what stdout gives within ms milliseconds, until want bytes came.
    std::string Read(size_t want, int ms) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            struct pollfd p = {out_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    bool Running() { return pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0; }
    // Waits up to ms for the end; the wait status, or -1 when it still runs.
    int Wait(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = 0;
};

// Waits up to ms for a file in dir whose name holds part and that has
// bytes; its name, or "".
std::string AwaitFile(const std::string &dir, const std::string &part, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        for (const std::string &name : Names(dir)) {
            std::error_code ec;
            if (name.find(part) != std::string::npos && fs::file_size(dir + "/" + name, ec) > 0)
                return name;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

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

// xamhost help COMMAND prints what COMMAND --help prints; the manual page
// beside the program holds every command's help.
TEST(XamhostOutput, HelpOfACommand) {
    const struct {
        std::string help, same;
    } kCases[] = {
        {"help", "--help"},
        {"help get", "get --help"},
        {"help config", "config --help"},
        {"help config write", "config write --help"},
        {"help cred add", "cred add --help"},
    };
    for (const auto &c : kCases) {
        const tgwtest::CommandResult help = tgwtest::RunXamhost(c.help);
        EXPECT_EQ(help.status, 0) << c.help;
        EXPECT_NE(help.out.find("Usage: xamhost"), std::string::npos) << help.out;
        EXPECT_EQ(help.out, tgwtest::RunXamhost(c.same).out) << c.help;
    }
    const tgwtest::CommandResult unknown = tgwtest::RunXamhost("help fetch 2>&1");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.out.find("unknown command 'fetch'"), std::string::npos) << unknown.out;
    const std::string page = ReadFile(tgwtest::XamhostPath() + ".1");
    for (const char *command : {"plugin", "config write", "get", "stream", "check", "cred add"})
        EXPECT_NE(page.find(std::string(".SS \"xamhost ") + command + "\""), std::string::npos)
            << command;
}

// A URL or proxy that the plug-in's parser refuses is a usage error (2)
// with a message that says so, and nothing is fetched: a port outside 1 to
// 65535 never reaches another port.
TEST(XamhostUrls, TheParserIsTheOneCheck) {
    tgwtest::ScriptPeer peer;
    ASSERT_TRUE(peer.Start({tgwtest::PeerReply::Http("HTTP/1.0 200 OK\r\n\r\nbody")}))
        << peer.error();
    const std::string port = std::to_string(peer.port());
    const struct {
        std::string args;
        int status;
        std::string says;
    } kCases[] = {
        {"get http://127.0.0.1:" + port + "+65536/", 2, "malformed URL"},
        {"get http://127.0.0.1:" + std::to_string(peer.port() + 65536) + "/", 2, "malformed URL"},
        {"get http://127.0.0.1:0/", 2, "malformed URL"},
        {"get http://127.0.0.1:-" + port + "/", 2, "malformed URL"},
        {"get http:/127.0.0.1/", 2, "malformed URL"},
        {"get 127.0.0.1:" + port + "/", 2, "unsupported scheme '127.0.0.1'"},
        {"get ftp://127.0.0.1:" + port + "/", 2, "unsupported scheme 'ftp'"},
        {"get mailto:someone", 2, "unsupported scheme 'mailto'"},
        {"get --proxy 127.0.0.1:" + port + "0000 http://127.0.0.2/", 2, "--proxy wants HOST:PORT"},
        {"get --proxy 127.0.0.1:0 http://127.0.0.2/", 2, "--proxy wants HOST:PORT"},
        {"get --proxy http://127.0.0.1/ http://127.0.0.2/", 2, "--proxy wants HOST:PORT"},
        {"get --proxy http://u:p@127.0.0.1:" + port + "/ http://127.0.0.2/", 2,
         "--proxy wants HOST:PORT"},
        // What the parser takes goes out.
        {"get http://127.0.0.1:" + port + "/ok", 0, "body"},
    };
    for (const auto &c : kCases) {
        const tgwtest::CommandResult r = tgwtest::RunXamhost(c.args + " 2>&1");
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
        if (c.status == 2) {
            EXPECT_EQ(r.out.rfind("xamhost: ", 0), 0u) << r.out;
        }
    }
    peer.Stop();
    EXPECT_EQ(peer.Accepted(), 1u) << "only the last line reached the server";
}

// SIGINT, SIGTERM and SIGHUP in the middle of a download: the temporary
// file (beside -o FILE, or in TMPDIR for stdout) goes, FILE does not
// appear, and the process ends by the signal (128 + its number to a shell).
TEST(XamhostSignals, ASignalLeavesNoTemporaryFile) {
    const struct {
        int signo;
        bool toFile;
    } kCases[] = {
        {SIGINT, true}, {SIGINT, false}, {SIGTERM, true}, {SIGTERM, false}, {SIGHUP, true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(strsignal(c.signo)) + (c.toFile ? " to -o FILE" : " to stdout"));
        tgwtest::TempDir dir;
        ASSERT_TRUE(dir.Make("tgwxsig-"));
        fs::create_directory(dir.File("tmp"));
        ScriptPeer peer;
        ASSERT_TRUE(peer.Start({PeerReply()
                                    .ReadRequest()
                                    .Send("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n" +
                                          std::string(4096, 'x'))
                                    .Stall()}))
            << peer.error();
        std::vector<std::string> args = {"get", "--read-timeout", "30"};
        if (c.toFile) args.insert(args.end(), {"-o", dir.File("out.html")});
        args.push_back("http://127.0.0.1:" + std::to_string(peer.port()) + "/big");
        Started x;
        ASSERT_TRUE(x.Start(args, dir.File("tmp"), dir.File("err")));
        const std::string where = c.toFile ? dir.path() : dir.File("tmp");
        const std::string part = c.toFile ? ".out.html.part-" : "xamhost-body-";
        ASSERT_NE(AwaitFile(where, part, 10000), "") << ReadFile(dir.File("err"));
        ASSERT_EQ(kill(x.pid(), c.signo), 0);
        const int status = x.Wait(10000);
        ASSERT_NE(status, -1) << "xamhost did not end";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signo) << status;
        EXPECT_EQ(Names(dir.File("tmp")), std::vector<std::string>{});
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"err", "tmp"})) << "no temporary "
                                                                                  "file, no FILE";
    }
}

// A reader that goes away early (xamhost ... | head): the process ends by
// SIGPIPE (141 to the shell) after removing its temporary file, whether
// the body is written as it arrives (get) or copied at the end (stream).
TEST(XamhostSignals, AClosedPipeEndsTheProcessAfterTheCleanUp) {
    tgwtest::TempDir dir;
    ASSERT_TRUE(dir.Make("tgwxpipe-"));
    fs::create_directory(dir.File("tmp"));
    fs::create_directory(dir.File("coll"));
    std::ofstream(dir.File("coll/tgwhttp.cfg")) << "# no repositories\n";
    std::ofstream(dir.File("big.bin")) << std::string(4 << 20, 'b');
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({PeerReply().ReadRequest().SendInPieces(
        "HTTP/1.0 200 OK\r\n\r\n" + std::string(4 << 20, 'g'), 65536, 5)}))
        << peer.error();
    const std::string kLines[] = {
        "get --read-timeout 30 http://127.0.0.1:" + std::to_string(peer.port()) + "/big",
        "stream '" + dir.File("coll") + "' '" + dir.File("big.bin") + "'",
    };
    for (const std::string &line : kLines) {
        SCOPED_TRACE(line);
        const tgwtest::CommandResult r = tgwtest::RunCommand(
            "(" + tgwtest::XamhostCommand(line + " 2>/dev/null", {{"TMPDIR", dir.File("tmp")}}) +
            "; echo $? >'" + dir.File("status") + "') | head -c 5");
        EXPECT_EQ(r.out, line[0] == 'g' ? "ggggg" : "bbbbb");
        EXPECT_EQ(ReadFile(dir.File("status")), "141\n");
        EXPECT_EQ(Names(dir.File("tmp")), std::vector<std::string>{});
    }
}

// get writes the body on stdout as it arrives: the first part is there
// while the server still holds back the rest; a short body is written as
// it came and still fails; the JSON lines and the body cannot share stdout.
TEST(XamhostGetBody, WrittenAsItArrives) {
    const struct {
        PeerReply reply;
        std::string args, early, out;
        int status;
        std::string says;
    } kCases[] = {
        {PeerReply()
             .ReadRequest()
             .Send("HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\nfirst ")
             .Pause(1500)
             .Send("second"),
         "", "first ", "first second", 0, ""},
        {PeerReply::Http("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"), "", "", "abc", 1,
         "3 of 10 bytes arrived, 7 missing"},
        {PeerReply::Http("HTTP/1.0 200 OK\r\n\r\nbody"), "-o -", "", "body", 0, ""},
        {PeerReply::Http("HTTP/1.0 200 OK\r\n\r\nbody"), "--json -o -", "", "", 2,
         "give the body a file with -o"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.args + " " + c.out);
        tgwtest::TempDir dir;
        ASSERT_TRUE(dir.Make("tgwxlive-"));
        ScriptPeer peer;
        ASSERT_TRUE(peer.Start({c.reply})) << peer.error();
        std::vector<std::string> args = {"get", "--read-timeout", "10"};
        std::istringstream words(c.args);
        for (std::string w; words >> w;)
            args.push_back(w);
        args.push_back("http://127.0.0.1:" + std::to_string(peer.port()) + "/doc");
        Started x;
        ASSERT_TRUE(x.Start(args, dir.path(), dir.File("err")));
        std::string out;
        if (!c.early.empty()) {
            out = x.Read(c.early.size(), 1000);
            EXPECT_EQ(out, c.early);
            EXPECT_TRUE(x.Running()) << "the rest is still to come";
        }
        out += x.Read(c.out.size() - out.size(), 10000);
        const int status = x.Wait(10000);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << ReadFile(dir.File("err"));
        EXPECT_EQ(out, c.out);
        EXPECT_NE(ReadFile(dir.File("err")).find(c.says), std::string::npos)
            << ReadFile(dir.File("err"));
    }
}

// What a command drew on a pseudo-terminal: the redraws of the meter (a
// carriage return that no line feed follows) and the last meter line.
struct Meter {
    size_t redraws = 0;
    std::string last;
};

Meter ReadMeter(const std::string &typescript) {
    Meter m;
    for (size_t i = 0; i < typescript.size(); i++) {
        if (typescript[i] != '\r' || (i + 1 < typescript.size() && typescript[i + 1] == '\n'))
            continue;
        m.redraws++;
        const size_t end = typescript.find('\r', i + 1);
        m.last = typescript.substr(i + 1, end == std::string::npos ? end : end - i - 1);
    }
    return m;
}

// The progress display, on a terminal only: at most ten redraws a second
// (stream once redrew for every 16 KiB chunk), the final count on the last
// line with the total when it is known, documents counted by check, and
// nothing with -s, --no-progress or a stderr that is no terminal.
TEST(XamhostProgress, OnAPseudoTerminal) {
    if (tgwtest::RunCommand("script --version >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "util-linux's script is not installed";
    tgwtest::TempDir dir;
    ASSERT_TRUE(dir.Make("tgwxpty-"));
    std::ofstream(dir.File("tgwhttp.cfg")) << "# no repositories\n";
    std::ofstream(dir.File("big.bin")) << std::string(64 << 20, 'p');
    {
        std::ofstream urls(dir.File("urls"));
        for (int i = 0; i < 3000; i++)
            urls << "http://nowhere.example/" << i << "\n";
    }
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({PeerReply().ReadRequest().SendInPieces(
        "HTTP/1.0 200 OK\r\n\r\n" + std::string(512 << 10, 'g'), 16384, 20)}))
        << peer.error();
    const std::string coll = "'" + dir.path() + "' ";
    const std::string stream = "stream " + coll + "'" + dir.File("big.bin") + "' -o /dev/null";
    const struct {
        std::string args;
        bool meter;
        std::string last;  // in the last meter line
    } kCases[] = {
        {stream, true, "stream  64.0 MiB of 64.0 MiB  100%  "},
        {"check " + coll + "--file '" + dir.File("urls") + "' >/dev/null", true,
         "checking  3000 of 3000 documents  100%  "},
        {"get -o /dev/null http://127.0.0.1:" + std::to_string(peer.port()) + "/", true,
         "get  512.0 KiB  "},
        {stream + " -s", false, ""},
        {stream + " --silent", false, ""},
        {stream + " --no-progress", false, ""},
        {stream + " 2>/dev/null", false, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.args);
        const auto start = std::chrono::steady_clock::now();
        const tgwtest::CommandResult r = tgwtest::RunCommand(
            "script -qec \"" + tgwtest::XamhostCommand(c.args) + "\" /dev/null </dev/null");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, 0) << r.out;
        const Meter m = ReadMeter(r.out);
        if (!c.meter) {
            EXPECT_EQ(m.redraws, 0u) << r.out;
            continue;
        }
        EXPECT_GE(m.redraws, 2u) << "a first and a final drawing";
        EXPECT_LE(m.redraws, static_cast<size_t>(10 * seconds) + 3) << seconds << " s";
        EXPECT_EQ(m.last.rfind(c.last, 0), 0u) << m.last;
        EXPECT_NE(m.last.find("/s  0:0"), std::string::npos) << "rate and elapsed: " << m.last;
    }
}

// A failure says where (host and port, the proxy when it went through
// one) and why in the system's words, and names the log file that holds
// the details; a failure that logged nothing names none.
TEST(XamhostMessages, WhereAndWhy) {
    tgwtest::TempDir dir;
    ASSERT_TRUE(dir.Make("tgwxmsg-"));
    std::ofstream(dir.File("tgwhttp.cfg")) << "# no repositories\n";
    const std::string closed = std::to_string(tgwtest::UnusedLoopbackPort());
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({})) << peer.error();
    peer.SetDefault(PeerReply::Http("HTTP/1.0 404 Not Found\r\n\r\n"));
    const std::string logs = tgwtest::LogDir();
    const struct {
        std::string args, says, log;  // log: the file named, "" for none
    } kCases[] = {
        {"get http://127.0.0.1:" + closed + "/doc",
         "HTTP Connection Refused: Cannot connect to socket (connect to 127.0.0.1:" + closed +
             ": Connection refused)",
         logs + "/channel4.log"},
        {"get --proxy 127.0.0.1:" + closed + " http://127.0.0.2/doc",
         "(connect to proxy 127.0.0.1:" + closed + ": Connection refused)", logs + "/channel4.log"},
        {"stream '" + dir.path() + "' http://127.0.0.1:" + closed + "/doc",
         "failed: status -2 (general failure: a fetch failed, nothing to build): Cannot connect to "
         "socket (connect to 127.0.0.1:" +
             closed + ": Connection refused)",
         logs + "/tgwhttp.log"},
        {"get http://127.0.0.1:" + std::to_string(peer.port()) + "/gone", "Not found", ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.args);
        const tgwtest::CommandResult text = tgwtest::RunXamhost(c.args + " 2>&1 >/dev/null");
        EXPECT_EQ(text.status, 1) << text.out;
        EXPECT_NE(text.out.find("xamhost: "), std::string::npos) << text.out;
        EXPECT_NE(text.out.find(c.says), std::string::npos) << text.out;
        const std::string named = "xamhost: details in the log " + c.log + "\n";
        if (c.log.empty())
            EXPECT_EQ(text.out.find("details in the log"), std::string::npos) << text.out;
        else
            EXPECT_NE(text.out.find(named), std::string::npos) << text.out;
        // With --json: the same text in the status line, and the log.
        const tgwtest::CommandResult lines =
            tgwtest::RunXamhost(c.args.substr(0, c.args.find(' ')) + " --json" +
                                c.args.substr(c.args.find(' ')) + " 2>/dev/null");
        EXPECT_EQ(lines.status, 1) << lines.out;
        const std::vector<nlohmann::json> j = tgwtest::JsonLines(lines.out);
        ASSERT_FALSE(j.empty()) << lines.out;
        EXPECT_NE(j.back()["text"].get<std::string>().find(c.says), std::string::npos) << lines.out;
        EXPECT_EQ(j.back().value("log", ""), c.log) << lines.out;
    }
}

// get -u USER:PASSWORD answers a challenge only from the host and port of
// the URL asked for: a redirect to another port or another host name gets
// no credentials (the fetch fails as refused), one to the same server does.
TEST(XamhostCredentials, OnlyForTheServerAsked) {
    const std::string challenge =
        "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n";
    const std::string ok = "HTTP/1.0 200 OK\r\n\r\nsecret page";
    const struct {
        const char *name;
        std::string location;  // of the first reply, "" for a challenge at once; PORT and OTHER
        bool given;            // the credentials reach the second server's request
    } kCases[] = {
        {"the server asked", "", true},
        {"a redirect on the same server", "http://127.0.0.1:PORT/moved", true},
        {"a redirect to another port", "http://127.0.0.1:OTHER/moved", false},
        {"a redirect to another host name", "http://localhost:PORT/moved", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptPeer origin, other;
        ASSERT_TRUE(origin.Start({})) << origin.error();
        ASSERT_TRUE(other.Start({})) << other.error();
        std::string location = c.location;
        for (const auto &[mark, port] :
             {std::pair<std::string, uint16_t>{"PORT", origin.port()}, {"OTHER", other.port()}}) {
            const size_t at = location.find(mark);
            if (at != std::string::npos) location.replace(at, mark.size(), std::to_string(port));
        }
        // Where the challenge comes from: the origin, or the redirect's server.
        ScriptPeer &challenger =
            location.find(std::to_string(other.port())) != std::string::npos ? other : origin;
        if (!location.empty())
            origin.Add(PeerReply::Http("HTTP/1.0 302 Found\r\nLocation: " + location + "\r\n\r\n"));
        challenger.Add(PeerReply::Http(challenge));
        challenger.Add(PeerReply::Http(ok));
        const tgwtest::CommandResult r = tgwtest::RunXamhost(
            "get -u alice:s3cret http://127.0.0.1:" + std::to_string(origin.port()) + "/doc 2>&1");
        origin.Stop();
        other.Stop();
        std::string sent;
        for (size_t i = 0; i < challenger.Accepted(); i++)
            sent += challenger.Received(i, 1000);
        EXPECT_EQ(sent.find("Authorization: Basic YWxpY2U6czNjcmV0") != std::string::npos, c.given)
            << sent;
        EXPECT_EQ(r.status, c.given ? 0 : 1) << r.out;
        EXPECT_EQ(r.out.find("secret page") != std::string::npos, c.given) << r.out;
        EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
    }
}

}  // namespace
