// SPDX-License-Identifier: Apache-2.0
/* The security framework of the host-kit stand-in: the registry of security
 * modules by id (plug-ins look them up from any thread), security drivers
 * loaded through their entry, module information requests, and signing users
 * on and off with the certificates kept by the user. */
#include "xam_security.h"

#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "xam_user.h"

namespace {

// Guards the map returned by modules(). Registration takes it exclusively and lookups share it,
// and it is held only for the map access itself, not while a module's functions run.
std::shared_mutex g_lock;
// Built on the first call, so the map exists whenever a caller first registers or looks up a
// module. The map holds borrowed pointers: erasing or replacing an entry frees nothing.
std::map<uint16_t, const TSecAuthModule *> &modules() {
    static std::map<uint16_t, const TSecAuthModule *> m;
    return m;
}

}  // namespace

extern "C" {

// A null module removes the id, and removing an id that isn't registered also returns 0.
// Registering an id again replaces the earlier module. Id 0 is refused, which lets
// TSecDriverModuleId use 0 for "no driver".
int16_t TSecRegisterModule(uint16_t id, const TSecAuthModule *module) {
    if (id == 0) return kXamBadArgument;
    std::unique_lock<std::shared_mutex> hold(g_lock);
    try {
        if (module == nullptr)
            modules().erase(id);
        else
            modules()[id] = module;
    } catch (const std::bad_alloc &) {
        // The exception stops here because callers come in through a C interface. A failed
        // insertion leaves the map as it was.
        return kXamNoMemory;
    }
    return 0;
}

const TSecAuthModule *TSecModuleFromId(uint16_t id) {
    std::shared_lock<std::shared_mutex> hold(g_lock);
    // find() rather than [], since [] would insert a missing id while only the shared lock is
    // held.
    auto it = modules().find(id);
    return it != modules().end() ? it->second : nullptr;
}

}  // extern "C"

/* ---- Security drivers and sign-on ---- */

struct TSecDriver {
    // Borrowed from the driver library, which must stay loaded until TSecUnloadDriver has called
    // finalize.
    const TSecAuthModule *module;
    uint16_t id;
};

namespace {

/* Driver tables whose walk ends here at the latest. */
constexpr size_t kMaxDriverPairs = 64;

/* What the framework keeps for an attached certificate: the module that
 * releases it and the parts the host made for it. */
struct Attachment {
    // Kept here rather than looked up at release time, so the certificate goes back to the module
    // that made it even if its id has since been unregistered or replaced.
    const TSecAuthModule *module;
    TSecCertificate *certificate; /* as the module left it */
    // Both host parts are null when the module supplied the certificate itself; the payload is
    // also null for TSEC_PREPARE_HOST.
    TSecCertificate *hostCertificate;
    void *hostPayload;
};

/* Releases what the module attached (type 16 on the certificate pointer),
 * then the host's own parts. */
void releaseSignOn(const TSecAuthModule *module, TSecCertificate *certificate,
                   TSecCertificate *hostCertificate, void *hostPayload) {
    if (certificate != nullptr && module->releaseObject != nullptr) {
        TSecAcObject object = {};
        object.type = TSEC_AC_CERTIFICATE;
        object.count = 1;
        // The address of the local parameter: the module receives a pointer to the certificate
        // pointer, and anything it writes there stays local.
        object.reference = &certificate;
        (void)module->releaseObject(&object);
    }
    // Freed after the module's release, because the certificate just handed to the module may be
    // the host's own block.
    free(hostPayload);
    free(hostCertificate);
}

// Matches XamCertRelease. The certificate argument is ignored because the attachment already
// records it.
void releaseAttachment(void *arg, TSecCertificate *) {
    Attachment *a = static_cast<Attachment *>(arg);
    releaseSignOn(a->module, a->certificate, a->hostCertificate, a->hostPayload);
    free(a);
}

/* The value of key in a driver table, or null. */
const void *driverValue(const void *const *table, const char *key) {
    // Slot 0 holds the table's tag, so keys sit at odd indexes with their values right after them.
    // A null key ends the table; without one the last key read is at index 127 and its value at
    // 128, which makes 64 pairs.
    for (size_t i = 1; i < 1 + 2 * kMaxDriverPairs && table[i] != nullptr; i += 2)
        if (strcmp(static_cast<const char *>(table[i]), key) == 0) return table[i + 1];
    return nullptr;
}

}  // namespace

extern "C" {

// Runs in a fixed order: find the entry, check the table's tag, get the module, read its identity,
// initialize it, then register it. Lookups therefore can't get the module from this call before
// initialize has succeeded. *out stays null on every failure.
int16_t TSecLoadDriver(void *library, const char *entryName, uint16_t moduleId, TSecDriver **out) {
    if (out != nullptr) *out = nullptr;
    if (library == nullptr || entryName == nullptr || out == nullptr) return kXamBadArgument;
    /* The entry of the copy the host already loaded: one set of globals. */
    TSecDriverEntry entry = reinterpret_cast<TSecDriverEntry>(tos_dlsym(library, entryName));
    if (entry == nullptr) return kXamFailed;
    const void *const *table = nullptr;
    if (entry(&table) != 0 || table == nullptr || table[0] == nullptr ||
        strcmp(static_cast<const char *>(table[0]), "TSecDriver") != 0)
        return kXamFailed;
    TSecGetSecurityModule get = reinterpret_cast<TSecGetSecurityModule>(
        const_cast<void *>(driverValue(table, "GetSecurityModule")));
    if (get == nullptr) return kXamFailed;
    const TSecAuthModule *module = nullptr;
    if (get(&module, moduleId) != 0 || module == nullptr || module->identify == nullptr)
        return kXamFailed;
    // The module is registered under the id it reports itself, which need not equal the moduleId
    // that was asked for.
    const TSecModuleIden *identity = static_cast<const TSecModuleIden *>(module->identify());
    if (identity == nullptr || identity->id == 0) return kXamFailed;
    if (module->initialize != nullptr && module->initialize() != 0) return kXamFailed;
    TSecDriver *driver = static_cast<TSecDriver *>(calloc(1, sizeof(TSecDriver)));
    // Registration is tried only once the driver object exists, so running out of memory there
    // leaves the registry untouched.
    int16_t status = driver != nullptr ? TSecRegisterModule(identity->id, module)
                                       : static_cast<int16_t>(kXamNoMemory);
    if (status != 0) {
        free(driver);
        // Balances the initialize above, which has already succeeded or was not provided.
        if (module->finalize != nullptr) (void)module->finalize();
        return status;
    }
    driver->module = module;
    driver->id = identity->id;
    *out = driver;
    return 0;
}

void TSecUnloadDriver(TSecDriver *driver) {
    if (driver == nullptr) return;
    // Another module may have been registered under this id since loading; that entry is left
    // alone. Removal comes before finalize so that new lookups stop finding the module first.
    if (TSecModuleFromId(driver->id) == driver->module)
        (void)TSecRegisterModule(driver->id, nullptr);
    if (driver->module->finalize != nullptr) (void)driver->module->finalize();
    free(driver);
}

uint16_t TSecDriverModuleId(const TSecDriver *driver) {
    return driver != nullptr ? driver->id : 0;
}

int16_t TSecModuleInfo(uint16_t moduleId, int32_t code, void *input, void **output) {
    const TSecAuthModule *module = TSecModuleFromId(moduleId);
    if (module == nullptr || module->getModuleInfo == nullptr) return kXamFailed;
    TSecModuleRq request = {};
    request.code = code;
    request.input = input;
    int16_t status = module->getModuleInfo(&request);
    // Copied whatever the status, so a failing module can still hand something back; it is null if
    // the module set nothing. When no module answers, *output is left unchanged.
    if (output != nullptr) *output = request.output;
    return status;
}

// On success the user owns the certificate and releases it through releaseAttachment. On failure
// everything made here is released before returning.
int16_t TSecSignOn(XamUser *user, const TSecSignOnRq *request, const TSecCredential *credential,
                   TSecCertificate *result) {
    if (result != nullptr) memset(result, 0, sizeof *result);
    if (user == nullptr || request == nullptr || request->size < sizeof(TSecSignOnRq) ||
        request->prepare > TSEC_PREPARE_HOST_PAYLOAD)
        return kXamBadArgument;
    const TSecAuthModule *module = TSecModuleFromId(request->moduleId);
    if (module == nullptr || module->authenticate == nullptr) return kXamFailed;

    // Allocated before the module is called, so that a shortage of memory here leaves no sign-on
    // to undo.
    Attachment *attachment = static_cast<Attachment *>(calloc(1, sizeof(Attachment)));
    TSecCertificate *hostCertificate = nullptr;
    void *hostPayload = nullptr;
    TSecCertificate *certificate = nullptr;
    // Preset for the early jumps to out, all of which follow a failed allocation.
    int16_t status = kXamNoMemory;
    if (attachment == nullptr) goto out;
    if (request->prepare != TSEC_PREPARE_MODULE) {
        hostCertificate = static_cast<TSecCertificate *>(calloc(1, sizeof(TSecCertificate)));
        if (hostCertificate == nullptr) goto out;
        hostCertificate->moduleId = request->moduleId;
        hostCertificate->repositoryId = request->repositoryId;
        // The caller can't choose this bit: it is cleared here and set again only for
        // TSEC_PREPARE_HOST, where the certificate goes to the module without a payload.
        hostCertificate->flags = request->flags & ~uint32_t(TSEC_CERT_HOST_PAYLOAD);
        if (request->prepare == TSEC_PREPARE_HOST) {
            hostCertificate->flags |= TSEC_CERT_HOST_PAYLOAD;
        } else {
            /* Room for any module's object: a generous zero-filled block. */
            hostPayload = calloc(1, 256);
            if (hostPayload == nullptr) goto out;
            hostCertificate->payload = hostPayload;
            hostCertificate->payloadSize = 256;
        }
        certificate = hostCertificate;
    }

    // The pointer goes in null for TSEC_PREPARE_MODULE and otherwise points to the host's
    // certificate. The module may change it, so the code below uses the pointer as it comes back.
    status = module->authenticate(const_cast<TSecCredential *>(credential), &certificate);
    // A shallow copy: its payload pointer still refers to the attached certificate's data. It is
    // taken before attaching, while no other thread can sign the user off and release the
    // certificate.
    if (result != nullptr && certificate != nullptr) *result = *certificate;
    if (status == 0 && certificate == nullptr) status = kXamFailed;
    if (status == 0) {
        attachment->module = module;
        attachment->certificate = certificate;
        attachment->hostCertificate = hostCertificate;
        attachment->hostPayload = hostPayload;
        // The user files the certificate under the ids it now carries, so a module that changed
        // them also changes what TSecSignOff must be given.
        status = static_cast<int16_t>(
            XamUserAttachCertificate(user, certificate, releaseAttachment, attachment));
        if (status == 0) return 0;
        // The certificate is about to be released, so the caller's copy must not keep pointers
        // into it.
        if (result != nullptr) memset(result, 0, sizeof *result);
    } else if (result != nullptr) {
        /* The module released its object with the refused sign-on. */
        result->payload = nullptr;
    }
    releaseSignOn(module, certificate, hostCertificate, hostPayload);
    // releaseSignOn has freed both host parts; clearing the pointers keeps the shared exit below
    // from freeing them twice.
    hostCertificate = nullptr;
    hostPayload = nullptr;
out:
    free(hostPayload);
    free(hostCertificate);
    free(attachment);
    return status;
}

int32_t TSecSignOff(XamUser *user, uint16_t moduleId, uint32_t repositoryId) {
    return XamUserDetachCertificate(user, moduleId, repositoryId);
}

}  // extern "C"
