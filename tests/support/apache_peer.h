// SPDX-License-Identifier: Apache-2.0
// Apache httpd as a real web server for interoperability tests: started from
// the test with a server root and a configuration of its own under a
// temporary directory (every module loaded explicitly), on a free loopback
// port, in the foreground, and stopped (its files removed) when the object
// goes; it is also told to stop should the test process die first. Run as
// root, its workers drop to "nobody". Its access log tells which requests
// reached it.
#ifndef TGW_TESTS_SUPPORT_APACHE_PEER_H
#define TGW_TESTS_SUPPORT_APACHE_PEER_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace tgwtest {

class ApachePeer {
  public:
    using Files = std::vector<std::pair<std::string, std::string>>;  // path under the root, content
    using Users = std::vector<std::pair<std::string, std::string>>;  // name, password

    // The site that StartSite serves:
    //   /public/index.html, /public/a.html   open to all
    //   /basic/doc.html                      AuthType Basic, Require user alice
    //   /old                                 Redirect (302) to /public/a.html
    //   /login.html                          the login page: a form posting
    //                                        httpd_username, httpd_password and
    //                                        the hidden httpd_location to /login
    //   /login                               mod_auth_form's form-login-handler;
    //                                        success sets the session cookie
    //                                        "session" and redirects to
    //                                        /private/index.html
    //   /private/index.html                  the form-login area (AuthType form,
    //                                        any valid user; without a session
    //                                        a redirect to /login.html)
    static constexpr const char *kPublicPage = "public page\n";
    static constexpr const char *kPageA = "page a\n";
    static constexpr const char *kBasicPage = "basic page\n";
    static constexpr const char *kPrivatePage = "private page\n";

    ApachePeer() = default;
    ~ApachePeer();
    ApachePeer(const ApachePeer &) = delete;
    ApachePeer &operator=(const ApachePeer &) = delete;

    // The httpd program and apache2-utils' htpasswd, or "" when not installed.
    static std::string Program();
    static std::string Htpasswd();
    // Why the peer cannot run here ("" when it can), for GTEST_SKIP.
    static std::string Missing();

    // Starts httpd with directives (server configuration; the text PREFIX
    // stands for the server root, whose html/ is the document root), files
    // written first and users entered into PREFIX/htpasswd with htpasswd.
    // Waits up to 10 s until it accepts, trying another port when the one
    // chosen was taken meanwhile. False with the reason in error().
    bool Start(const std::string &directives, const Files &files, const Users &users);
    // Starts the site above with users (alice, whose password is "secret", by default).
    bool StartSite(const Users &users = {{"alice", "secret"}});
    void Stop();

    uint16_t port() const { return port_; }
    const std::string &dir() const { return dir_; }
    const std::string &error() const { return error_; }
    // http://127.0.0.1:port followed by path.
    std::string Url(const std::string &path) const;
    // The lines of the access log ("METHOD URI STATUS" each, the URI with
    // its query), once it has not grown for 200 ms (3 s at most): httpd may
    // log a request after its client went.
    std::vector<std::string> Requests() const;
    // How many lines of the access log start with prefix ("GET /basic/").
    size_t Count(const std::string &prefix) const;
    // How many connections the logged requests came on (settled as Requests).
    size_t Connections() const;

  private:
    bool Launch(const std::string &program, const std::string &directives);
    // The lines of the log at path once it has not grown for 200 ms (3 s at
    // most).
    std::vector<std::string> SettledLines(const std::string &path) const;

    TempDir temp_;
    std::string dir_;
    std::string error_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace tgwtest

#endif
