// SPDX-License-Identifier: Apache-2.0
// The one place in xamhost that plays the host: the plug-in's methods reached
// through its attribute table, the driver, the host session with its
// collection handle and the plug-in's session on them, and the document sets
// and users that a host passes to the per-document methods. Every command
// that opens a collection builds its host objects here.
#ifndef TGW_XAMHOST_HOST_CORE_H
#define TGW_XAMHOST_HOST_CORE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core.h"
#include "frame/methods.h"
#include "plugin_loader.h"
#include "tgwhttp/config.h"
#include "xam_args.h"
#include "xam_collection.h"
#include "xam_index.h"
#include "xam_session.h"
#include "xam_user.h"

namespace CLI {
class App;
}

namespace xamhost {

// The plug-in's methods, each the value of its key in the attribute table,
// typed as the plug-in declares them; null when the table lacks the key.
struct Methods {
    decltype(&TgwHttpDriverNew) driverNew = nullptr;
    decltype(&TgwHttpDriverFree) driverFree = nullptr;
    decltype(&TgwHttpSessionNew) sessionNew = nullptr;
    decltype(&TgwHttpSessionFree) sessionFree = nullptr;
    decltype(&TgwHttpSessionGetInfo) sessionGetInfo = nullptr;
    decltype(&TgwHttpSessionGetInfoFree) sessionGetInfoFree = nullptr;
    decltype(&TgwHttpGetSchema) getSchema = nullptr;
    decltype(&TgwHttpGetSchemaFree) getSchemaFree = nullptr;
    decltype(&TgwHttpStreamNew) streamNew = nullptr;
    decltype(&TgwHttpStreamFree) streamFree = nullptr;
    decltype(&TgwHttpStreamGetToken) streamGetToken = nullptr;
    decltype(&TgwHttpStreamFreeToken) streamFreeToken = nullptr;
    decltype(&TgwHttpDocExists) docExist = nullptr;
    decltype(&TgwHttpSecurityCheckDocs) securityCheckDocs = nullptr;
    decltype(&TgwHttpDocFieldRead) docFieldRead = nullptr;
    decltype(&TgwHttpDocFieldReadFree) docFieldReadFree = nullptr;
};

// Reads every method key of plugin's table into methods. The driver and
// session lifecycle keys are required: false, with the missing key named in
// error, when one lacks; the others stay null when absent.
bool bind_methods(const Plugin &plugin, Methods &methods, std::string &error);

// Adds the positional collection (the directory holding tgwhttp.cfg) to cmd.
void add_collection_argument(CLI::App *cmd, std::string &directory);
// Adds --module-id N (default 57332, the gateway's own security module) to
// cmd: the default security module id of the collection's repositories.
void add_module_id_option(CLI::App *cmd, int &moduleId);

// The SessionNew argument a host gives for a collection (also the argument
// of the exported configRead). directory must outlive the record.
TgwSessionNewArg session_argument(XamSession *host, const char *directory, uint16_t moduleId,
                                  void *driver = nullptr, void *collection = nullptr);

// A host session of the kit (XamSessionNew), released with the object.
class HostSession {
  public:
    HostSession() = default;
    ~HostSession() { reset(); }
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    // Makes the session (releasing one made before), labelled name. 0, or
    // the kit's status.
    [[nodiscard]] int32_t Init(const std::string &name) {
        reset();
        return XamSessionNew(&session_, name.c_str());
    }
    XamSession *get() const { return session_; }
    // Releases the session; a later Init makes a new one.
    void reset() {
        XamSessionFree(session_);
        session_ = nullptr;
    }

  private:
    XamSession *session_ = nullptr;
};

// One collection opened as a host opens it: the plug-in loaded, DriverNew
// with the Run's error function and the kit's collection callbacks, a host
// session and collection handle for the directory, and SessionNew on them.
// Everything is released in reverse order when the object goes (or on
// close), also after a failed open.
class HostCollection {
  public:
    explicit HostCollection(Run &run) : run_(run) {}
    ~HostCollection() { close(); }
    HostCollection(const HostCollection &) = delete;
    HostCollection &operator=(const HostCollection &) = delete;

    // Opens directory with moduleId as the repositories' default security
    // module. With the Run's --trace the host session asks for trace
    // messages (code 64), so the plug-in's banners reach the error function.
    // 0, or the failing status (the plug-in's, or kXamFailed when the plug-in
    // cannot be loaded) with a text for the user in error().
    [[nodiscard]] int16_t open(const std::string &directory, uint16_t moduleId);
    // SessionFree, then the host objects, then DriverFree. Safe to repeat.
    void close();

    const std::string &error() const { return error_; }
    const Plugin &plugin() const { return plugin_; }
    const Methods &methods() const { return methods_; }
    void *session() const { return session_; }  // the plug-in's session
    XamSession *hostSession() const { return host_.get(); }
    XamCollection *collection() const { return collection_; }

  private:
    int16_t fail(int16_t status, const std::string &text);

    Run &run_;
    Plugin plugin_;
    Methods methods_;
    std::string directory_;
    std::string error_;
    void *driver_ = nullptr;
    HostSession host_;
    XamCollection *collection_ = nullptr;
    void *session_ = nullptr;
};

// The information record of an open collection's session (SessionGetInfo),
// released through SessionGetInfoFree with the object; it must go before
// the collection is closed.
class SessionInfo {
  public:
    SessionInfo() = default;
    ~SessionInfo();
    SessionInfo(const SessionInfo &) = delete;
    SessionInfo &operator=(const SessionInfo &) = delete;

    // 0 and the record, or the plug-in's status (then get() is null).
    [[nodiscard]] int16_t Init(const HostCollection &collection);
    const TgwSessionInfoRec *get() const { return info_; }

  private:
    decltype(&TgwHttpSessionGetInfoFree) free_ = nullptr;
    TgwSessionInfoRec *info_ = nullptr;
};

// A document set of the host's index, as the document methods read it.
class DocSet {
  public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    DocSet() = default;
    ~DocSet() { XamDocSetFree(set_); }
    DocSet(const DocSet &) = delete;
    DocSet &operator=(const DocSet &) = delete;

    // Makes the empty set. 0, or the kit's status.
    [[nodiscard]] int32_t Init() { return XamDocSetNew(&set_); }
    // Appends a document with fields (name, value; copied); its identifier
    // goes to *docId when not null. 0, or the kit's status (a document
    // appended before a failing field stays, with the fields set so far).
    [[nodiscard]] int32_t add(const Fields &fields, uint32_t *docId = nullptr);
    // Reads NAME=VALUE words (the --field options) into *fields. "", or the
    // usage error that names the first word without a name or an '='.
    static std::string parseFields(const std::vector<std::string> &words, Fields *fields);
    // How later index reads of the set answer (values, refusal, no values).
    void setReads(XamDocSetReadMode mode, int16_t status) { XamDocSetSetReads(set_, mode, status); }
    XamDocSet *get() const { return set_; }
    // The set as the argument records carry it (their docSet word).
    uintptr_t reference() const { return reinterpret_cast<uintptr_t>(set_); }
    uint32_t count() const { return XamDocSetCount(set_); }

  private:
    XamDocSet *set_ = nullptr;
};

// A user on whose behalf the host calls the plug-in, with the credentials
// that security modules keep for the user.
class User {
  public:
    User() = default;
    ~User() { XamUserFree(user_); }
    User(const User &) = delete;
    User &operator=(const User &) = delete;

    // Makes the user without credentials. 0, or the kit's status.
    [[nodiscard]] int32_t Init(const std::string &name) { return XamUserNew(&user_, name.c_str()); }
    // Releases the user and every certificate attached to it (signs it off);
    // to be done before the collection closes.
    void reset() {
        XamUserFree(user_);
        user_ = nullptr;
    }
    // Attaches a cookie credential (name=value, copied) for the repository
    // repositoryId of security module moduleId. 0, or the kit's status.
    [[nodiscard]] int32_t attachCookie(uint16_t moduleId, uint32_t repositoryId,
                                       const std::string &name, const std::string &value) {
        return XamUserAttachCookie(user_, moduleId, repositoryId, name.c_str(), value.c_str());
    }
    XamUser *get() const { return user_; }

  private:
    XamUser *user_ = nullptr;
};

// Adds --cookie-credential NAME=VALUE (repeatable) to cmd, described by what.
void add_cookie_credential_option(CLI::App *cmd, std::vector<std::string> &cookies,
                                  const std::string &what);
// "", or the usage error that names the first --cookie-credential value
// that is no NAME=VALUE.
std::string check_cookie_credentials(const std::vector<std::string> &cookies);

// Attaches each NAME=VALUE of cookies to user for every repository of the
// open collection, or only for those of security module moduleId when it
// is not 0. 0, or the plug-in's or kit's status.
[[nodiscard]] int32_t attach_cookie_credentials(const HostCollection &collection, User &user,
                                                const std::vector<std::string> &cookies,
                                                uint16_t moduleId = 0);

// Registers a stand-in for the gateway's own security module (57332) while
// the host has none, so that the credentials kept for its repositories are
// looked up; it checks nothing itself. Registered once for the process.
void ensure_own_module();
// The user a command acts for: --user U with its password from one of
// --password-env VAR, --password P or the credential file --cred-file F, and
// --domain D.
struct UserOptions {
    std::string user;
    std::string passwordEnv;
    std::string password;
    std::string credFile;
    std::string domain;
    bool given() const { return !user.empty(); }
};

// Adds the options of UserOptions to cmd; with required, --user must be given.
void add_user_options(CLI::App *cmd, UserOptions &opt, bool required = false);
// A usage error in opt (a password source without --user, none or more
// than one with it, an unset --password-env variable), or "".
std::string check_user_options(const UserOptions &opt);

// One repository's sign-on: its name, the status, and the certificate as
// the module left it with what its security object holds.
struct SignOnResult {
    std::string repository;
    int16_t status = 0;
    TSecCertificate certificate{};
    std::string user;  // the name the object holds ("D\U" or "U"), or ""
    bool cookieStore = false;
    bool accessCache = false;
};

// The host's security framework for a run: the plug-in's security driver
// loaded through its entry from the copy the collection already loaded, and
// users signed on through it. Released after the users it signed on.
class Security {
  public:
    Security() = default;
    ~Security();
    Security(const Security &) = delete;
    Security &operator=(const Security &) = delete;

    // Signs user on for every repository of the driver's module in the open
    // collection: with a credential of opt's user, password and domain and
    // the repository's record from SessionGetInfo, or with the credential
    // file (module information request 3) found by repository. A credential
    // file that cannot be read (-145), is empty, yields no credential for a
    // repository or holds another user's credential (-14) refuses the
    // sign-on, with the file named in error. One result per repository in
    // results. 0 when every sign-on succeeded, else the first failing status
    // (with a text in error).
    [[nodiscard]] int16_t signOn(const HostCollection &collection, const UserOptions &opt,
                                 User &user, std::vector<SignOnResult> &results,
                                 std::string &error);
    // The module id the driver registered (0 before signOn loaded it).
    uint16_t moduleId() const;

  private:
    TSecDriver *driver_ = nullptr;
};

// The methods a collection command calls beyond the session's own; the
// plug-in's attribute table must hold them for the command to run.
enum class Needs {
    kSession,        // SessionNew, SessionFree and SessionGetInfo only (info, signon, cred)
    kStream,         // StreamNew, StreamFree, StreamGetToken, StreamFreeToken
    kDocFieldRead,   // DocFieldRead, DocFieldReadFree
    kSchema,         // GetSchema, GetSchemaFree
    kDocExist,       // DocExist
    kSecurityCheck,  // SecurityCheckDocs
};

// For whom a collection command calls the plug-in.
enum class ActingUser {
    kSignedOn,   // the --user, signed on; none without it (fields, exists, signon)
    kCrawler,    // the --user signed on, or "xamhost" when cookie credentials are
                 // given, which it holds for the repositories of the gateway's own
                 // module; none without either (stream)
    kResultSet,  // the --user signed on, or "xamhost"; cookie credentials for
                 // every repository (check)
};

// What every command on a collection reads from its command line: the
// common options, the collection, --module-id and, for the commands that
// take them, the user and the cookie credentials (empty otherwise).
struct CollectionOptions {
    CommonOptions common;
    std::string directory;
    int moduleId = TGW_HTTP_SECURITY_MODULE_ID;
    UserOptions user;
    std::vector<std::string> cookies;  // NAME=VALUE cookie credentials
};

// One run of a command on a collection, in the order a host keeps: the
// Run, the collection opened with the methods the command calls checked,
// the user it acts for, and at the end the status line, written after the
// user is signed off and the collection closed, so that it stays the last.
class CollectionCommand {
  public:
    explicit CollectionCommand(const CommonOptions &opt) : run_(opt), collection_(run_) {}
    ~CollectionCommand() { close(); }
    CollectionCommand(const CollectionCommand &) = delete;
    CollectionCommand &operator=(const CollectionCommand &) = delete;

    // The set-up of a command on a collection, after the command's own
    // usage checks: opt's user options checked, the collection opened with
    // needs, and the user who says set up. True when the command goes on;
    // false with the exit code in *exit after the usage error or the
    // failure was reported (the status line written).
    [[nodiscard]] bool start(const CollectionOptions &opt, Needs needs, ActingUser who, int *exit);
    // Opens directory with moduleId (from --module-id) as the repositories'
    // default security module, and checks that the attribute table holds
    // what needs names. 0, or the failing status with its text in error().
    [[nodiscard]] int16_t open(const std::string &directory, int moduleId,
                               Needs needs = Needs::kSession);
    // Makes the user who says, signed on when opt gives --user (the
    // results of each repository's sign-on in *results when not null),
    // holding the cookie credentials. 0, or the failing status with its
    // text in error().
    [[nodiscard]] int32_t actFor(ActingUser who, const UserOptions &opt,
                                 const std::vector<std::string> &cookies = {},
                                 std::vector<SignOnResult> *results = nullptr);
    // Signs the user off and closes the collection. Safe to repeat.
    void close();
    // Closes, then ends the command with the status line (Run::finish);
    // the exit code.
    int finish(int64_t status, const std::string &text);
    // finish with the status of a failed open or actFor and its text.
    int fail(int64_t status) { return finish(status, error_); }
    // A usage error (Run::usage), before anything is opened.
    int usage(const std::string &text) { return run_.usage(text); }

    Run &run() { return run_; }
    const HostCollection &collection() const { return collection_; }
    const Methods &methods() const { return collection_.methods(); }
    void *session() const { return collection_.session(); }
    XamUser *user() const { return user_.get(); }  // null when the command acts for none
    const std::string &error() const { return error_; }

  private:
    Run run_;
    HostCollection collection_;
    Security security_;  // declared before the user: it goes after the user it signed on
    User user_;
    std::string error_;
};

}  // namespace xamhost

#endif
