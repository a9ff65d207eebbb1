// SPDX-License-Identifier: Apache-2.0
// xamhost against nginx on loopback: a user signs on at a login page behind
// Basic authentication that sets two cookies, a wrong password is refused,
// a result set is checked in WEBSERVER mode with one request for the host,
// a user without credentials is denied, and a credential file written by
// cred add signs the user on. Without a server: credential files that yield
// no credential, or another user's, refuse the sign-on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "nginx_peer.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

// Runs nginx with a login page and two protected documents behind the same password file, next to
// a collection directory whose configuration points at that server. Tests run xamhost against the
// directory and then compare its JSON lines with what the server logged. Where nginx is absent,
// the skip in SetUp keeps the test bodies from running.
class XamhostSignOn : public ::testing::Test {
  protected:
    void SetUp() override {
        if (tgwtest::NginxPeer::Program().empty()) GTEST_SKIP() << "nginx is not installed";
        const std::string basic = "auth_basic \"site\"; auth_basic_user_file PREFIX/htpasswd;";
        // Only /login/ sets cookies. Without the "always" parameter nginx leaves add_header out of
        // a 401, so a refused login hands out none.
        ASSERT_TRUE(nginx_.Start(
            "location /login/ { " + basic +
                " add_header Set-Cookie \"session=s1; Path=/\"; add_header Set-Cookie \"lang=en; "
                "Path=/\"; }\nlocation /protected/ { " +
                basic + " }\n",
            {{"htpasswd", "alice:{PLAIN}secret\n"},
             {"html/login/index.html", "login\n"},
             {"html/protected/a.html", "a\n"},
             {"html/protected/b.html", "b\n"}}))
            << nginx_.error();
        ASSERT_TRUE(temp_.Make("tgwxsignon-"));
        dir_ = temp_.path();
        // Needs the port, so it follows Start. The login page itself lies under the repository's
        // url pattern.
        std::ofstream(dir_ + "/tgwhttp.cfg")
            << "repository \"site\" {\n  url \"^" << base() << "/\"\n  loginURL \"" << base()
            << "/login/\"\n  security {\n    mode WEBSERVER\n  }\n}\n"
            << "security {\n  usePreauthentication YES\n}\n";
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(nginx_.port()); }
    // The password travels in the environment, and a command reads it only when its arguments name
    // TGW_PW through --password-env. Tests that sign on by other means, or not at all, pass an
    // empty one.
    tgwtest::CommandResult xamhost(const std::string &args, const std::string &password) {
        return tgwtest::RunXamhost(args, {{"TGW_PW", password}});
    }
    // Counts the logged requests that begin with prefix. A prefix ending in a status, such as
    // "HEAD /login/ 200", counts only those answers; one ending at the path counts requests
    // whatever their outcome.
    size_t requests(const std::string &prefix) const {
        const auto lines = nginx_.Requests();
        return static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
    }

    tgwtest::NginxPeer nginx_;
    tgwtest::TempDir temp_;
    std::string dir_;
};

// The password file knows only plain "alice", so signing on with a domain succeeds only if the
// name is tried again without it.
TEST_F(XamhostSignOn, SignOnWithDomainRetryAndRefusal) {
    auto r = xamhost(
        "signon --json '" + dir_ + "' --user alice --domain CORP --password-env TGW_PW", "secret");
    EXPECT_EQ(r.status, 0) << r.out;
    auto lines = tgwtest::JsonLines(r.out);
    // One certificate line for the single repository, then the status line; the indexing below
    // relies on both being there.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0]["type"], "certificate");
    EXPECT_EQ(lines[0]["repository"], "site");
    EXPECT_EQ(lines[0]["status"], 0);
    EXPECT_EQ(lines[0]["moduleId"], 57332);
    EXPECT_EQ(lines[0]["flags"], 0x101);
    EXPECT_EQ(lines[0]["user"], "alice");  // "CORP\alice" was refused
    EXPECT_EQ(lines[0]["cookieStore"], true);
    EXPECT_EQ(lines[0]["accessCache"], true);
    EXPECT_EQ(lines[1]["status"], 0);
    // The password must not show up anywhere in the output, whether the sign-on succeeds, as here,
    // or fails, as below.
    EXPECT_EQ(r.out.find("secret"), std::string::npos);

    r = xamhost("signon --json '" + dir_ + "' --user alice --password-env TGW_PW", "wrong");
    EXPECT_EQ(r.status, 1) << r.out;
    lines = tgwtest::JsonLines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0]["status"], -80);
    // The mask looks at two bits: 0x20 must be set and 0x01 clear. The successful sign-on above
    // had the reverse, since 0x101 & 0x21 is 0x01.
    EXPECT_EQ(lines[0]["flags"].get<int>() & 0x21, 0x20);
    EXPECT_EQ(lines[1]["status"], -80);
    EXPECT_EQ(r.out.find("wrong"), std::string::npos);
}

TEST_F(XamhostSignOn, CheckInWebserverModeAsksTheHostOnce) {
    const std::string urls = "'" + base() + "/protected/a.html' '" + base() + "/protected/b.html'";
    auto r =
        xamhost("check --json '" + dir_ + "' --user alice --password-env TGW_PW " + urls, "secret");
    EXPECT_EQ(r.status, 0) << r.out;
    auto lines = tgwtest::JsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0]["allowed"], true);
    EXPECT_EQ(lines[1]["allowed"], true);
    // The login's cookies went with the check; the second document came
    // from the access cache.
    EXPECT_EQ(requests("HEAD /protected/a.html 200"), 1u);
    // No status in the prefix, so even a refused request for b.html would be counted. The counts
    // are taken before the second run, which goes to the same server and could change this one.
    EXPECT_EQ(requests("HEAD /protected/b.html"), 0u);
    EXPECT_EQ(requests("HEAD /login/ 200"), 1u);

    // Without --user there is no sign-on. Both documents are denied, yet the command exits with 0
    // because the check itself worked.
    r = xamhost("check --json '" + dir_ + "' " + urls, "");
    EXPECT_EQ(r.status, 0) << r.out;
    lines = tgwtest::JsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0]["allowed"], false);
    EXPECT_EQ(lines[1]["allowed"], false);
}

TEST_F(XamhostSignOn, StreamAndExistsOfAProtectedDocument) {
    const std::string doc = "'" + base() + "/protected/a.html'";
    auto r = xamhost("stream --json -o '" + dir_ + "/out' '" + dir_ + "' " + doc +
                         " --user alice --password-env TGW_PW",
                     "secret");
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream in(dir_ + "/out");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares the whole file including its newline, so a truncated body or added output would
    // fail.
    EXPECT_EQ(content, "a\n");
    // Streaming fetches with GET, where check asks with HEAD.
    EXPECT_EQ(requests("GET /protected/a.html 200"), 1u);
    r = xamhost("exists --json '" + dir_ + "' " + doc + " --user alice --password-env TGW_PW",
                "secret");
    EXPECT_EQ(r.status, 0) << r.out;
    // Without the user's sign-on the server refuses.
    r = xamhost("exists --json '" + dir_ + "' " + doc, "");
    EXPECT_NE(r.status, 0) << r.out;
}

TEST_F(XamhostSignOn, CredentialFileFromCredAdd) {
    const std::string file = dir_ + "/creds";
    auto r = xamhost("cred add '" + file + "' --collection '" + dir_ +
                         "' --repository site --user alice --password-env TGW_PW",
                     "secret");
    ASSERT_EQ(r.status, 0) << r.out;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The file holds a credential, so only its owner may read or write it. The mask strips the
    // file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No --password-env is given and TGW_PW is empty, so the password can come only from the
    // credential file.
    r = xamhost("signon --json '" + dir_ + "' --user alice --cred-file '" + file + "'", "");
    EXPECT_EQ(r.status, 0) << r.out;
    auto lines = tgwtest::JsonLines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0]["user"], "alice");
    EXPECT_EQ(lines[0]["cookieStore"], true);
    EXPECT_EQ(requests("HEAD /login/ 200"), 1u);

    // The collection's configuration defines no repository called "none", so cred add fails with
    // 1.
    r = xamhost("cred add '" + file + "' --collection '" + dir_ +
                    "' --repository none --user alice --password-env TGW_PW",
                "secret");
    EXPECT_EQ(r.status, 1) << r.out;
    // A user with neither a password nor a credential file is a usage error, exit 2, as opposed to
    // the 1 of a failed operation.
    r = xamhost("signon '" + dir_ + "' --user alice", "");
    EXPECT_EQ(r.status, 2) << r.out;
}

// signon --cred-file F: a file that yields no credential for the
// repository refuses the sign-on (exit 1, the file named), and so does a
// credential of another user than --user; alice's own signs her on. The
// collection has no login page, so no request goes out.
TEST(XamhostCredentialFile, RefusedUnlessItHoldsTheUsersCredential) {
    tgwtest::TempDir temp;
    ASSERT_TRUE(temp.Make("tgwxcred-"));
    const std::string dir = temp.path();
    std::ofstream(dir + "/tgwhttp.cfg")
        << "repository \"site\" {\n  url \"^http://127.0.0.1:9/\"\n}\n";
    // A real credential, shared by the last two cases below: only the --user value differs between
    // bob's refusal and alice's success.
    const std::string alice = dir + "/alice.cred";
    auto added = tgwtest::RunXamhost("cred add '" + alice + "' --collection '" + dir +
                                         "' --repository site --user alice --password-env TGW_PW",
                                     {{"TGW_PW", "secret"}});
    ASSERT_EQ(added.status, 0) << added.out;
    // Opening and closing the stream leaves a file of zero length, which must be reported
    // differently from one with unusable content.
    std::ofstream(dir + "/empty.cred").close();
    std::ofstream(dir + "/corrupt.cred") << "not a packed credential, just text\n";
    // status is the expected exit code of every command run for the case; says is a fragment the
    // output must contain. For the successful case, says is the text of the JSON status line only.
    const struct {
        std::string file, user;
        int status;
        std::string says;
    } kCases[] = {
        {dir + "/missing.cred", "alice", 1,
         "cannot read the credential file " + dir + "/missing.cred: No such file or directory"},
        {dir + "/empty.cred", "alice", 1,
         "the credential file " + dir + "/empty.cred is empty: it holds no credential"},
        {dir + "/corrupt.cred", "alice", 1,
         "the credential file " + dir +
             "/corrupt.cred holds no credential for repository \"site\""},
        {alice, "bob", 1,
         "the credential in " + alice + " for repository \"site\" is alice's, not bob's"},
        {alice, "alice", 0, "alice signed on to 1 repository"},
    };
    // A document of no repository: check signs on and asks no server.
    const std::string unsecured = " http://elsewhere.example/doc";
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.file + " as " + c.user);
        // The plain form is run with stderr merged in so that its message can be searched; the
        // JSON form below is run without that, as its message is in the status line.
        auto r = tgwtest::RunXamhost("signon '" + dir + "' --user " + c.user + " --cred-file '" +
                                     c.file + "' 2>&1");
        EXPECT_EQ(r.status, c.status) << r.out;
        // On success the plain output is worded differently from the JSON text, so it is searched
        // for "user alice" instead of says.
        EXPECT_NE(r.out.find(c.status == 0 ? "user alice" : c.says), std::string::npos) << r.out;
        auto j = tgwtest::RunXamhost("signon --json '" + dir + "' --user " + c.user +
                                     " --cred-file '" + c.file + "'");
        EXPECT_EQ(j.status, c.status) << j.out;
        const auto lines = tgwtest::JsonLines(j.out);
        // Stops here when nothing was parsed, since back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        // Compares success with success, not number with number: the JSON status of a failure need
        // not equal the exit code, as with -80 and exit 1 for a wrong password.
        EXPECT_EQ(lines.back()["status"] == 0, c.status == 0) << j.out;
        EXPECT_NE(lines.back()["text"].get<std::string>().find(c.says), std::string::npos) << j.out;
        // The other commands that sign on refuse alike.
        auto check = tgwtest::RunXamhost("check '" + dir + "' --user " + c.user + " --cred-file '" +
                                         c.file + "'" + unsecured + " 2>&1");
        EXPECT_EQ(check.status, c.status) << check.out;
        // On success check prints its verdict, not the sign-on text, so only its exit code is
        // compared. On refusal it exits with 1, which sets a failed sign-on apart from a denied
        // document.
        if (c.status != 0) {
            EXPECT_NE(check.out.find(c.says), std::string::npos) << check.out;
        }
    }
}

}  // namespace
