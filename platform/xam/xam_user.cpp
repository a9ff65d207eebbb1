// SPDX-License-Identifier: Apache-2.0
/* Users of the host-kit stand-in: a name and the certificates attached to
 * the user, keyed by (module id, repository id). Lookups share the user's
 * lock; attaching takes it alone. */
#include "xam_user.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <utility>

namespace {

// One map entry. Whoever removes it from the map must pass it to releaseAttached exactly once.
struct Attached {
    TSecCertificate *certificate;
    XamCertRelease release;
    void *arg;
};

void releaseAttached(const Attached &a) {
    if (a.release != nullptr) a.release(a.arg, a.certificate);
}

/* A cookie credential's certificate, payload and texts in one block. */
struct CookieBlock {
    // All parts share one allocation, so a single free releases the certificate together with the
    // payload and texts it points to.
    TSecCertificate certificate;
    TSecCookieCredential credential;
    char texts[1];
};

void freeBlock(void *block, TSecCertificate *) {
    free(block);
}

}  // namespace

struct XamUser {
    // Set before XamUserNew hands the user out and not changed afterwards, so it is read without
    // the lock.
    std::string name;
    mutable std::shared_mutex lock;
    std::map<std::pair<uint16_t, uint32_t>, Attached> certificates;
    // Atomic because lookups on several threads may count at once; the shared lock wouldn't keep
    // their increments apart.
    std::atomic<uint32_t> finds{0};
};

extern "C" {

int32_t XamUserNew(XamUser **out, const char *name) {
    if (out == nullptr) return kXamBadArgument;
    *out = nullptr;
    XamUser *u = new (std::nothrow) XamUser();
    if (u == nullptr) return kXamNoMemory;
    try {
        u->name = name != nullptr ? name : "";
    } catch (const std::bad_alloc &) {
        delete u;
        return kXamNoMemory;
    }
    *out = u;
    return 0;
}

// Takes no lock: the caller must make sure that no other thread still uses the user. Each
// remaining certificate is released before the map goes.
void XamUserFree(XamUser *user) {
    if (user == nullptr) return;
    for (const auto &entry : user->certificates)
        releaseAttached(entry.second);
    delete user;
}

const char *XamUserName(const XamUser *user) {
    return user != nullptr ? user->name.c_str() : "";
}

// Returning 0 means the user has taken over the certificate and will call release for it. On an
// error release is not called and the caller still owns it. A certificate already held under the
// same key is replaced and then released.
int32_t XamUserAttachCertificate(XamUser *user, TSecCertificate *certificate,
                                 XamCertRelease release, void *releaseArg) {
    if (user == nullptr || certificate == nullptr) return kXamBadArgument;
    // The key is copied once, here. Changing the ids in the certificate later doesn't move its
    // entry.
    const std::pair<uint16_t, uint32_t> key(certificate->moduleId, certificate->repositoryId);
    Attached replaced{};
    bool hadOne = false;
    {
        std::unique_lock<std::shared_mutex> hold(user->lock);
        try {
            auto it = user->certificates.find(key);
            if (it != user->certificates.end()) {
                replaced = it->second;
                hadOne = true;
                it->second = Attached{certificate, release, releaseArg};
            } else {
                // Only a new key needs memory; replacing an entry reuses its node. If this throws,
                // the map is unchanged.
                user->certificates.emplace(key, Attached{certificate, release, releaseArg});
            }
        } catch (const std::bad_alloc &) {
            return kXamNoMemory;
        }
    }
    /* Outside the lock: a release may take locks of its own. */
    if (hadOne) releaseAttached(replaced);
    return 0;
}

int32_t XamUserAttachCookie(XamUser *user, uint16_t moduleId, uint32_t repositoryId,
                            const char *name, const char *value) {
    if (user == nullptr || name == nullptr || value == nullptr) return kXamBadArgument;
    const size_t nameLength = strlen(name);
    const size_t valueLength = strlen(value);
    CookieBlock *b =
        static_cast<CookieBlock *>(calloc(1, sizeof(CookieBlock) + nameLength + valueLength + 1));
    if (b == nullptr) return kXamNoMemory;
    memcpy(b->texts, name, nameLength);
    char *valueCopy = b->texts + nameLength + 1;
    memcpy(valueCopy, value, valueLength);
    b->credential.type = TSEC_CRED_COOKIE;
    b->credential.name = b->texts;
    b->credential.value = valueCopy;
    b->certificate.moduleId = moduleId;
    b->certificate.repositoryId = repositoryId;
    b->certificate.flags = TSEC_CERT_FILLED;
    b->certificate.payloadSize = sizeof(TSecCookieCredential);
    b->certificate.payload = &b->credential;
    int32_t status = XamUserAttachCertificate(user, &b->certificate, freeBlock, b);
    // A failed attach hasn't taken the block over, so it is freed here.
    if (status != 0) free(b);
    return status;
}

int32_t XamUserDetachCertificate(XamUser *user, uint16_t moduleId, uint32_t repositoryId) {
    if (user == nullptr) return kXamBadArgument;
    Attached detached{};
    {
        std::unique_lock<std::shared_mutex> hold(user->lock);
        auto it = user->certificates.find(std::make_pair(moduleId, repositoryId));
        if (it == user->certificates.end()) return kXamFailed;
        // Copied out before the erase so that the release can run after the lock is dropped, as in
        // attaching.
        detached = it->second;
        user->certificates.erase(it);
    }
    releaseAttached(detached);
    return 0;
}

// The certificate stays owned by the user. The pointer is good only until that entry is detached
// or replaced or the user is freed, because the lock ends with this call.
int16_t XamUserFindCertificate(XamUser *user, XamCertRq *request, TSecCertificate **certificate) {
    if (certificate != nullptr) *certificate = nullptr;
    if (user == nullptr || request == nullptr || certificate == nullptr ||
        request->size < sizeof(XamCertRq))
        return kXamBadArgument;
    // Counts every well-formed request, including those that find nothing. Relaxed order is enough
    // since no other data depends on the count.
    user->finds.fetch_add(1, std::memory_order_relaxed);
    std::shared_lock<std::shared_mutex> hold(user->lock);
    auto it = user->certificates.find(std::make_pair(request->moduleId, request->repositoryId));
    if (it == user->certificates.end()) return kXamFailed;
    *certificate = it->second.certificate;
    return 0;
}

uint32_t XamUserFindCount(const XamUser *user) {
    return user != nullptr ? user->finds.load(std::memory_order_relaxed) : 0;
}

}  // extern "C"
