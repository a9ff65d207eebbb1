// SPDX-License-Identifier: Apache-2.0
// The host core of xamhost: the plug-in's methods bound from its attribute
// table, and a collection opened and closed in the order a host keeps
// (driver, host session and collection handle, session; and back).
#include "host_core.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <CLI/CLI.hpp>

#include "base/secret.h"
#include "security/ugw_sec.h"
#include "tgwhttp/config.h"
#include "xam.h"

namespace xamhost {

namespace {

// The function type is taken from the member passed as out, and the cast checks nothing. A key
// paired with the wrong member compiles and fails only when called, so both must be changed
// together.
template <typename F>
void bind(const Plugin &plugin, const char *key, F &out) {
    out = reinterpret_cast<F>(const_cast<void *>(plugin.find(key)));
}

}  // namespace

// Binds every method that some command uses but demands only those needed to open a collection and
// read its information. The others may stay null, and a command tests them before use, as
// runStream does with the stream methods.
bool bind_methods(const Plugin &plugin, Methods &m, std::string &error) {
    bind(plugin, "DriverNew", m.driverNew);
    bind(plugin, "DriverFree", m.driverFree);
    bind(plugin, "SessionNew", m.sessionNew);
    bind(plugin, "SessionFree", m.sessionFree);
    bind(plugin, "SessionGetInfo", m.sessionGetInfo);
    bind(plugin, "SessionGetInfoFree", m.sessionGetInfoFree);
    bind(plugin, "GetSchema", m.getSchema);
    bind(plugin, "GetSchemaFree", m.getSchemaFree);
    bind(plugin, "StreamNew", m.streamNew);
    bind(plugin, "StreamFree", m.streamFree);
    bind(plugin, "StreamGetToken", m.streamGetToken);
    bind(plugin, "StreamFreeToken", m.streamFreeToken);
    bind(plugin, "DocExist", m.docExist);
    bind(plugin, "SecurityCheckDocs", m.securityCheckDocs);
    bind(plugin, "DocFieldRead", m.docFieldRead);
    bind(plugin, "DocFieldReadFree", m.docFieldReadFree);
    // Built from the values of the members at this point, so it has to come after the bind calls.
    const std::pair<const char *, bool> required[] = {
        {"DriverNew", m.driverNew != nullptr},
        {"DriverFree", m.driverFree != nullptr},
        {"SessionNew", m.sessionNew != nullptr},
        {"SessionFree", m.sessionFree != nullptr},
        {"SessionGetInfo", m.sessionGetInfo != nullptr},
        {"SessionGetInfoFree", m.sessionGetInfoFree != nullptr}};
    // Stops at the first missing key, so the error names one key even when several are absent.
    for (const auto &key : required) {
        if (key.second) continue;
        error = "the attribute table of " + plugin.path + " has no \"" + key.first + "\"";
        return false;
    }
    return true;
}

void add_collection_argument(CLI::App *cmd, std::string &directory) {
    cmd->add_option("collection", directory, "Collection directory holding tgwhttp.cfg")
        ->required();
}

// The default is stored before the option is made, so that capture_default_str shows it in the
// help. The range check is what lets callers narrow the value to 16 bits.
void add_module_id_option(CLI::App *cmd, int &moduleId) {
    moduleId = TGW_HTTP_SECURITY_MODULE_ID;
    cmd->add_option("--module-id", moduleId,
                    "Default security module id of the collection's repositories (0: none is "
                    "secured)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
}

// The result borrows all its pointers. The directory string in particular must outlive the use of
// the argument, so callers pass one they keep.
TgwSessionNewArg session_argument(XamSession *host, const char *directory, uint16_t moduleId,
                                  void *driver, void *collection) {
    TgwSessionNewArg arg{};
    arg.size = sizeof arg;
    arg.version = XAM_VERSION;
    arg.driver = driver;
    arg.hostSession = host;
    arg.collection = collection;
    arg.directory = directory;
    arg.defaultModuleId = moduleId;
    return arg;
}

// Records the text and then undoes whatever open had completed. It returns the status it was
// given, so that open can end with a single return statement.
int16_t HostCollection::fail(int16_t status, const std::string &text) {
    error_ = text;
    close();
    return status;
}

// Builds driver, host session, collection handle and session in that order, since the session
// argument needs the other three. Each failure goes through fail, which leaves nothing half open.
// The first close lets the same object be opened again.
int16_t HostCollection::open(const std::string &directory, uint16_t moduleId) {
    close();
    // Kept as a member because the session argument gets a pointer to its characters, and the
    // caller's string may not live as long as the session.
    directory_ = directory;
    if (!run_.load(plugin_)) return fail(kXamFailed, run_.error());
    std::string error;
    if (!bind_methods(plugin_, methods_, error)) return fail(kXamFailed, error);

    // The attributes a host gives its driver: its message callback and the
    // kit's collection information functions.
    XamAttrPair attributes[] = {{"ERRFUNC", reinterpret_cast<void *>(&Run::errorFunction)},
                                {"ERRARG", &run_},
                                {"CollGetInfo", reinterpret_cast<void *>(&CollGetInfo)},
                                {"CollGetInfoFree", reinterpret_cast<void *>(&CollGetInfoFree)},
                                {nullptr, nullptr}};
    int16_t status = methods_.driverNew(&driver_, nullptr, nullptr, attributes);
    // Called before the status is examined, so that the level is right again after DriverNew
    // whether or not it succeeded.
    run_.keepTraceLevel();
    if (status != 0)
        return fail(status, "DriverNew failed: status " + std::to_string(status) + " (" +
                                XamStatusText(status) + ")");

    // The collection handle is not attempted when the host session fails; either failure is
    // reported as lack of memory.
    if (host_.Init(directory) != 0 || XamCollectionNew(&collection_, directory.c_str()) != 0)
        return fail(kXamNoMemory, "cannot make the host session: memory exhausted");
    if (run_.options().trace) XamSessionSetInfo(host_.get(), kMessageTrace, 0, 0);

    TgwSessionNewArg arg =
        session_argument(host_.get(), directory_.c_str(), moduleId, driver_, collection_);
    status = methods_.sessionNew(&arg, &session_);
    if (status != 0)
        return fail(status, "cannot open the collection " + directory + ": status " +
                                std::to_string(status) + " (" + XamStatusText(status) + ")");
    return 0;
}

// Releases in the reverse order of open. Each pointer is set to null afterwards, so the method can
// be called on a partly opened or already closed collection. A non-null session or driver implies
// that the methods were bound.
void HostCollection::close() {
    if (session_ != nullptr) methods_.sessionFree(session_);
    session_ = nullptr;
    XamCollectionFree(collection_);
    collection_ = nullptr;
    host_.reset();
    // Also a driver whose DriverNew failed after handing it out: the plug-in
    // releases it without counting it as one of its drivers.
    if (driver_ != nullptr && methods_.driverFree != nullptr) methods_.driverFree(driver_);
    driver_ = nullptr;
}

// Uses the plug-in's own function to free the record, so the object has to be destroyed while the
// plug-in is still loaded.
SessionInfo::~SessionInfo() {
    if (info_ != nullptr) free_(info_);
}

// On failure info_ is null and the destructor frees nothing, so callers must check the status
// before they use get().
int16_t SessionInfo::Init(const HostCollection &collection) {
    free_ = collection.methods().sessionGetInfoFree;
    void *out = nullptr;
    int16_t status = collection.methods().sessionGetInfo(collection.session(), &out);
    info_ = status == 0 ? static_cast<TgwSessionInfoRec *>(out) : nullptr;
    return status;
}

std::string DocSet::parseFields(const std::vector<std::string> &words, Fields *fields) {
    for (const std::string &w : words) {
        size_t eq = w.find('=');
        if (eq == std::string::npos || eq == 0) return "--field takes NAME=VALUE, not '" + w + "'";
        fields->emplace_back(w.substr(0, eq), w.substr(eq + 1));
    }
    return "";
}

// Stops at the first field that cannot be set. docId is written only on success, but the document
// added by then stays in the set, so a caller should give up the set after a failure.
int32_t DocSet::add(const Fields &fields, uint32_t *docId) {
    uint32_t id = 0;
    int32_t status = XamDocSetAddDoc(set_, &id);
    for (size_t i = 0; status == 0 && i < fields.size(); i++)
        status = XamDocSetSetField(set_, id, fields[i].first.c_str(), fields[i].second.c_str());
    if (status == 0 && docId != nullptr) *docId = id;
    return status;
}

void add_cookie_credential_option(CLI::App *cmd, std::vector<std::string> &cookies,
                                  const std::string &what) {
    cmd->add_option("--cookie-credential", cookies, what);
}

std::string check_cookie_credentials(const std::vector<std::string> &cookies) {
    for (const std::string &c : cookies)
        if (c.find('=') == std::string::npos || c[0] == '=')
            return "--cookie-credential wants NAME=VALUE, not " + c;
    return "";
}

// Attaches every cookie to every matching repository: three cookies and two repositories make six
// attachments. A moduleId of 0 matches all repositories. A failure ends both loops, and the
// credentials attached before it stay with the user.
int32_t attach_cookie_credentials(const HostCollection &collection, User &user,
                                  const std::vector<std::string> &cookies, uint16_t moduleId) {
    // Spares the SessionGetInfo call when there is nothing to attach.
    if (cookies.empty()) return 0;
    SessionInfo info;
    int32_t status = info.Init(collection);
    for (uint16_t i = 0; status == 0 && i < info.get()->repositoryCount; i++) {
        const TgwHttpRepository *r = info.get()->repositories[i];
        if (moduleId != 0 && r->securityModuleId != moduleId) continue;
        for (const std::string &c : cookies) {
            // Relies on bad_cookie_credential having passed the words, so an equals sign is
            // present. The split is at the first one, and the value may contain more.
            const size_t eq = c.find('=');
            status =
                user.attachCookie(r->securityModuleId, r->id, c.substr(0, eq), c.substr(eq + 1));
            if (status != 0) break;
        }
    }
    return status;
}

void ensure_own_module() {
    // Static, so that the record's address stays valid after the function returns.
    static const TSecAuthModule kStandIn = {};
    // An existing registration is left alone, so a loaded security module is not replaced by the
    // empty record.
    if (TSecModuleFromId(TGW_HTTP_SECURITY_MODULE_ID) == nullptr)
        (void)TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, &kStandIn);
}

void add_user_options(CLI::App *cmd, UserOptions &opt, bool required) {
    CLI::Option *user =
        cmd->add_option("--user", opt.user, "Sign user U on first (through the security module)");
    if (required) user->required();
    // The group only gathers the options in the help; that exactly one source is given is enforced
    // by check_user_options.
    auto *group = cmd->add_option_group("password", "Where U's password comes from");
    group->add_option("--password-env", opt.passwordEnv, "The password is in variable VAR");
    group->add_option("--password", opt.password, "The password P (visible to other users)");
    group->add_option("--cred-file", opt.credFile,
                      "Take U's credential from the packed credential file F");
    cmd->add_option("--domain", opt.domain, "The user's domain D");
}

// Returns the usage error or an empty string. Commands call it before opening anything, because
// signOn does not repeat these checks.
std::string check_user_options(const UserOptions &opt) {
    // Adds up the three tests as 0 or 1. An option given with an empty value counts as absent.
    const int sources = !opt.passwordEnv.empty() + !opt.password.empty() + !opt.credFile.empty();
    if (!opt.given()) {
        if (sources != 0 || !opt.domain.empty())
            return "--password-env, --password, --cred-file and --domain need --user";
        return "";
    }
    if (sources != 1)
        return "--user needs exactly one of --password-env VAR, --password P, --cred-file F";
    // Only the variable's presence is tested here; its value is read in signOn, and an empty one
    // is accepted.
    if (!opt.passwordEnv.empty() && getenv(opt.passwordEnv.c_str()) == nullptr)
        return "the variable " + opt.passwordEnv + " (--password-env) is not set";
    return "";
}

namespace {

// A user's credential as the framework hands it to the module: user name,
// password, domain when given, and the repository's record.
class Credential {
  public:
    // The items hold plain pointers, so the options, the password and the record must outlive this
    // object. Without a domain there are three items, with one there are four.
    Credential(const UserOptions &opt, const std::string &password, TgwHttpRepository *record) {
        add(TSEC_ITEM_USER, opt.user.c_str());
        add(TSEC_ITEM_PASSWORD, password.c_str());
        if (!opt.domain.empty()) add(TSEC_ITEM_DOMAIN, opt.domain.c_str());
        add(TSEC_ITEM_REPOSITORY, record);
        // Set after the last add, because adding an item may move the vector's storage and leave
        // an earlier pointer stale.
        credential_.count = static_cast<uint32_t>(items_.size());
        credential_.items = items_.data();
    }
    const TSecCredential *get() const { return &credential_; }

  private:
    void add(uint32_t type, const void *value) {
        TSecCredItem item{};
        item.type = type;
        item.value = const_cast<void *>(value);
        items_.push_back(item);
    }
    std::vector<TSecCredItem> items_;
    TSecCredential credential_{};
};

// Why a sign-on from the credential file is refused, or "": the file gave
// the module no credential for the repository (the object holds no user),
// or the credential of another user than the one named (the object holds
// "DOMAIN\USER" or "USER").
std::string credentialRefusal(const UserOptions &opt, const SignOnResult &result) {
    if (result.user.empty())
        return "the credential file " + opt.credFile + " holds no credential for repository \"" +
               result.repository + "\" (it is no credential file, or has none for it)";
    const size_t slash = result.user.rfind('\\');
    const std::string holder =
        slash == std::string::npos ? result.user : result.user.substr(slash + 1);
    if (holder == opt.user) return "";
    return "the credential in " + opt.credFile + " for repository \"" + result.repository +
           "\" is " + holder + "'s, not " + opt.user + "'s";
}

}  // namespace

Security::~Security() {
    TSecUnloadDriver(driver_);
}

uint16_t Security::moduleId() const {
    return TSecDriverModuleId(driver_);
}

int16_t Security::signOn(const HostCollection &collection, const UserOptions &opt, User &user,
                         std::vector<SignOnResult> &results, std::string &error) {
    int16_t status = 0;
    if (driver_ == nullptr) {
        status = TSecLoadDriver(collection.plugin().handle, "sechttp", 0, &driver_);
        if (status != 0) {
            error = "cannot load the security driver sechttp of " + collection.plugin().path +
                    ": status " + std::to_string(status) + " (" + XamStatusText(status) + ")";
            return status;
        }
    }
    const uint16_t module = moduleId();
    if (!opt.credFile.empty()) {
        // A file that cannot hold a credential refuses the sign-on here; the
        // module would sign the user on without one.
        struct stat st;
        const int fd = open(opt.credFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || fstat(fd, &st) != 0) {
            error = "cannot read the credential file " + opt.credFile + ": " + strerror(errno);
            if (fd >= 0) close(fd);
            return kXamCannotRead;
        }
        close(fd);
        if (st.st_size == 0) {
            error = "the credential file " + opt.credFile + " is empty: it holds no credential";
            return kXamBadArgument;
        }
        status = TSecModuleInfo(module, TSEC_INFO_SET_DATA,
                                const_cast<char *>(opt.credFile.c_str()), nullptr);
        if (status != 0) {
            error = "the security module refused the credential file " + opt.credFile;
            return status;
        }
    }
    SessionInfo info;
    status = info.Init(collection);
    if (status != 0) {
        error = "SessionGetInfo failed: status " + std::to_string(status);
        return status;
    }
    // Unpacked repository items resolve to these records.
    std::vector<void *> records(info.get()->repositories,
                                info.get()->repositories + info.get()->repositoryCount);
    if (TSecSetRepositories(records.data(), static_cast<uint32_t>(records.size())) != 0) {
        error = "cannot register the repositories: memory exhausted";
        return kXamNoMemory;
    }

    std::string password = opt.password;
    if (!opt.passwordEnv.empty()) {
        const char *value = getenv(opt.passwordEnv.c_str());
        password = value != nullptr ? value : "";
    }
    int16_t first = 0;
    for (void *word : records) {
        TgwHttpRepository *r = static_cast<TgwHttpRepository *>(word);
        if (r->securityModuleId != module) continue;
        // The host's certificate, the module's payload: a refused login
        // leaves the certificate to show its flags.
        TSecSignOnRq request{};
        request.size = sizeof request;
        request.version = XAM_VERSION;
        request.moduleId = module;
        request.prepare = TSEC_PREPARE_HOST;
        request.repositoryId = r->id;
        Credential credential(opt, password, r);
        SignOnResult result;
        result.repository = r->name != nullptr ? r->name : "";
        result.status =
            TSecSignOn(user.get(), &request, opt.credFile.empty() ? credential.get() : nullptr,
                       &result.certificate);
        // The module's object, which the attached certificate owns.
        const TgwSecUser *object = result.status == 0
                                       ? static_cast<const TgwSecUser *>(result.certificate.payload)
                                       : nullptr;
        if (object != nullptr) {
            result.user = object->userName != nullptr ? object->userName : "";
            result.cookieStore = object->cookieStore != nullptr;
            result.accessCache = object->accessCache != nullptr;
        }
        std::string why;
        if (result.status == 0 && !opt.credFile.empty()) why = credentialRefusal(opt, result);
        if (!why.empty()) result.status = kXamBadArgument;
        if (result.status != 0 && first == 0) {
            first = result.status;
            error = !why.empty()
                        ? why
                        : "the sign-on of " + opt.user + " to repository \"" + result.repository +
                              "\" failed: status " + std::to_string(result.status) + " (" +
                              XamStatusText(result.status) + ")";
        }
        results.push_back(result);
    }
    (void)TSecSetRepositories(nullptr, 0);
    tgw_wipe(password.empty() ? nullptr : &password[0], password.size());
    return first;
}

namespace {

// What each Needs asks of the attribute table, and the text when it lacks it.
struct Need {
    Needs needs;
    bool (*present)(const Methods &);
    const char *lacking;
};

const Need kNeeds[] = {
    {Needs::kStream,
     [](const Methods &m) {
         return m.streamNew != nullptr && m.streamFree != nullptr && m.streamGetToken != nullptr &&
                m.streamFreeToken != nullptr;
     },
     "the plug-in's attribute table has no stream methods"},
    {Needs::kDocFieldRead,
     [](const Methods &m) { return m.docFieldRead != nullptr && m.docFieldReadFree != nullptr; },
     "the plug-in has no DocFieldRead method"},
    {Needs::kSchema,
     [](const Methods &m) { return m.getSchema != nullptr && m.getSchemaFree != nullptr; },
     "the plug-in has no GetSchema method"},
    {Needs::kDocExist, [](const Methods &m) { return m.docExist != nullptr; },
     "the plug-in has no DocExist method"},
    {Needs::kSecurityCheck, [](const Methods &m) { return m.securityCheckDocs != nullptr; },
     "the plug-in has no SecurityCheckDocs method"},
};

}  // namespace

bool CollectionCommand::start(const CollectionOptions &opt, Needs needs, ActingUser who,
                              int *exit) {
    const std::string wrong = check_user_options(opt.user);
    if (!wrong.empty()) {
        *exit = usage(wrong);
        return false;
    }
    int32_t status = open(opt.directory, opt.moduleId, needs);
    if (status == 0) status = actFor(who, opt.user, opt.cookies);
    if (status == 0) return true;
    *exit = fail(status);
    return false;
}

int16_t CollectionCommand::open(const std::string &directory, int moduleId, Needs needs) {
    int16_t status = collection_.open(directory, static_cast<uint16_t>(moduleId));
    if (status != 0) {
        error_ = collection_.error();
        return status;
    }
    for (const Need &need : kNeeds) {
        if (need.needs != needs || need.present(collection_.methods())) continue;
        error_ = need.lacking;
        return kXamFailed;
    }
    return 0;
}

int32_t CollectionCommand::actFor(ActingUser who, const UserOptions &opt,
                                  const std::vector<std::string> &cookies,
                                  std::vector<SignOnResult> *results) {
    const bool anyone =
        who == ActingUser::kResultSet || (who == ActingUser::kCrawler && !cookies.empty());
    if (!opt.given() && !anyone) return 0;
    // The host must know the gateway's own module for the credentials kept
    // for its repositories to be found; a sign-on brings the real one.
    if (who == ActingUser::kCrawler && !opt.given()) ensure_own_module();
    int32_t status = user_.Init(opt.given() ? opt.user : "xamhost");
    if (status == 0 && opt.given()) {
        std::vector<SignOnResult> unused;
        status = security_.signOn(collection_, opt, user_, results != nullptr ? *results : unused,
                                  error_);
    }
    if (status == 0)
        status = attach_cookie_credentials(
            collection_, user_, cookies,
            who == ActingUser::kCrawler ? TGW_HTTP_SECURITY_MODULE_ID : 0);
    if (status != 0 && error_.empty())
        error_ = "cannot set up the user: status " + std::to_string(status);
    return status;
}

void CollectionCommand::close() {
    user_.reset();
    collection_.close();
}

int CollectionCommand::finish(int64_t status, const std::string &text) {
    close();
    return run_.finish(status, text);
}

}  // namespace xamhost
