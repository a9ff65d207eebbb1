/* The registry of security modules of the host-kit stand-in: method tables
 * by module id. The security framework registers the modules it loads here;
 * plug-ins look them up from any thread. */
#include "xam_security.h"

#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>

namespace {

std::shared_mutex g_lock;
std::map<uint16_t, const TSecAuthModule *> &modules() {
    static std::map<uint16_t, const TSecAuthModule *> m;
    return m;
}

}  // namespace

extern "C" {

int16_t TSecRegisterModule(uint16_t id, const TSecAuthModule *module) {
    if (id == 0) return kXamBadArgument;
    std::unique_lock<std::shared_mutex> hold(g_lock);
    try {
        if (module == nullptr)
            modules().erase(id);
        else
            modules()[id] = module;
    } catch (const std::bad_alloc &) {
        return kXamNoMemory;
    }
    return 0;
}

const TSecAuthModule *TSecModuleFromId(uint16_t id) {
    std::shared_lock<std::shared_mutex> hold(g_lock);
    auto it = modules().find(id);
    return it != modules().end() ? it->second : nullptr;
}

}  // extern "C"
