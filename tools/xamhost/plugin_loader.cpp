// SPDX-License-Identifier: Apache-2.0
// Loading tgwhttp.so as a host does. The library is never closed: a host keeps
// its plug-ins for its whole life, and sanitizer reports keep their symbols.
#include "plugin_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace xamhost {

namespace {
// Guards the table walk against a library whose table never ends.
constexpr size_t kMaxPairs = 1024;
using EntryFn = int32_t (*)(const void *const **);
}  // namespace

// Linear search where the first entry with the key wins; null means either that the key is absent
// or that its stored value is null.
const void *Plugin::find(const std::string &key) const {
    for (const Attribute &a : attributes)
        if (a.key == key) return a.value;
    return nullptr;
}

std::string default_plugin_path() {
    char self[PATH_MAX];
    // readlink writes no terminator, so one byte of the buffer is held back for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "tgwhttp.so";
    self[n] = '\0';
    std::string dir(self);
    // Keeps the trailing slash: "/opt/bin/xamhost" becomes "/opt/bin/". Without a slash, npos + 1
    // wraps to 0 and everything is erased.
    dir.erase(dir.find_last_of('/') + 1);
    return dir + "tgwhttp.so";
}

// Expects a fresh Plugin, because attributes are appended and find would prefer older entries.
bool load_plugin(const std::string &path, Plugin &plugin, std::string &error) {
    char resolved[PATH_MAX];
    // The absolute result contains a slash, so dlopen opens exactly this file instead of searching
    // the library path.
    if (realpath(path.c_str(), resolved) == nullptr) {
        error = "cannot find plug-in library " + path;
        return false;
    }
    plugin.path = resolved;
    plugin.handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (plugin.handle == nullptr) {
        const char *why = dlerror();
        error = "cannot load " + plugin.path + ": " + (why ? why : "unknown error");
        return false;
    }
    auto entry = reinterpret_cast<EntryFn>(dlsym(plugin.handle, "tgwhttp"));
    if (entry == nullptr) {
        error = plugin.path + " is not a tgwhttp plug-in: it has no entry 'tgwhttp'";
        return false;
    }
    const void *const *table = nullptr;
    int32_t rc = entry(&table);
    if (rc != 0 || table == nullptr) {
        error = "the entry of " + plugin.path + " failed with status " + std::to_string(rc);
        return false;
    }
    plugin.tag = table[0] ? static_cast<const char *>(table[0]) : "";
    size_t i = 1;
    // Slot 0 is the tag, so keys sit at odd indexes. For {tag, k, v, null}, i=1 stores the pair
    // and i=3 stops; a null value doesn't end the walk.
    for (; i < 1 + 2 * kMaxPairs && table[i] != nullptr; i += 2)
        plugin.attributes.push_back({static_cast<const char *>(table[i]), table[i + 1]});
    if (table[i] != nullptr) {
        error = "the attribute table of " + plugin.path + " has no end";
        return false;
    }
    return true;
}

}  // namespace xamhost
