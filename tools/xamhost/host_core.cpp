// The host core of xamhost: the plug-in's methods bound from its attribute
// table, and a collection opened and closed in the order a host keeps
// (driver, host session and collection handle, session; and back).
#include "host_core.h"

#include <CLI/CLI.hpp>

#include "tgwhttp/config.h"
#include "xam.h"

namespace xamhost {

namespace {

template <typename F>
void bind(const Plugin &plugin, const char *key, F &out) {
    out = reinterpret_cast<F>(const_cast<void *>(plugin.find(key)));
}

}  // namespace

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
    const std::pair<const char *, bool> required[] = {
        {"DriverNew", m.driverNew != nullptr},
        {"DriverFree", m.driverFree != nullptr},
        {"SessionNew", m.sessionNew != nullptr},
        {"SessionFree", m.sessionFree != nullptr},
        {"SessionGetInfo", m.sessionGetInfo != nullptr},
        {"SessionGetInfoFree", m.sessionGetInfoFree != nullptr}};
    for (const auto &key : required) {
        if (key.second) continue;
        error = "the attribute table of " + plugin.path + " has no \"" + key.first + "\"";
        return false;
    }
    return true;
}

void add_module_id_option(CLI::App *cmd, int &moduleId) {
    moduleId = TGW_HTTP_SECURITY_MODULE_ID;
    cmd->add_option("--module-id", moduleId,
                    "Default security module id of the collection's repositories (0: none is "
                    "secured)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
}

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

int16_t HostCollection::fail(int16_t status, const std::string &text) {
    error_ = text;
    close();
    return status;
}

int16_t HostCollection::open(const std::string &directory, uint16_t moduleId) {
    close();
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
    run_.keepTraceLevel();
    if (status != 0)
        return fail(status, "DriverNew failed: status " + std::to_string(status) + " (" +
                                XamStatusText(status) + ")");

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

SessionInfo::~SessionInfo() {
    if (info_ != nullptr) free_(info_);
}

int16_t SessionInfo::Init(const HostCollection &collection) {
    free_ = collection.methods().sessionGetInfoFree;
    void *out = nullptr;
    int16_t status = collection.methods().sessionGetInfo(collection.session(), &out);
    info_ = status == 0 ? static_cast<TgwSessionInfoRec *>(out) : nullptr;
    return status;
}

bool DocSet::parseFields(const std::vector<std::string> &words, Fields *fields, std::string *bad) {
    for (const std::string &w : words) {
        size_t eq = w.find('=');
        if (eq == std::string::npos || eq == 0) {
            *bad = w;
            return false;
        }
        fields->emplace_back(w.substr(0, eq), w.substr(eq + 1));
    }
    return true;
}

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

std::string bad_cookie_credential(const std::vector<std::string> &cookies) {
    for (const std::string &c : cookies)
        if (c.find('=') == std::string::npos || c[0] == '=') return c;
    return "";
}

int32_t attach_cookie_credentials(const HostCollection &collection, User &user,
                                  const std::vector<std::string> &cookies, uint16_t moduleId) {
    if (cookies.empty()) return 0;
    SessionInfo info;
    int32_t status = info.Init(collection);
    for (uint16_t i = 0; status == 0 && i < info.get()->repositoryCount; i++) {
        const TgwHttpRepository *r = info.get()->repositories[i];
        if (moduleId != 0 && r->securityModuleId != moduleId) continue;
        for (const std::string &c : cookies) {
            const size_t eq = c.find('=');
            status =
                user.attachCookie(r->securityModuleId, r->id, c.substr(0, eq), c.substr(eq + 1));
            if (status != 0) break;
        }
    }
    return status;
}

void ensure_own_module() {
    static const TSecAuthModule kStandIn = {};
    if (TSecModuleFromId(TGW_HTTP_SECURITY_MODULE_ID) == nullptr)
        (void)TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, &kStandIn);
}

}  // namespace xamhost
