// SPDX-License-Identifier: Apache-2.0
// Loading tgwhttp.so the way a host does: dlopen by absolute path, look up
// the entry, call it and walk the attribute table.
#ifndef TGW_XAMHOST_PLUGIN_LOADER_H
#define TGW_XAMHOST_PLUGIN_LOADER_H

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xamhost {

struct Attribute {
    std::string key;
    const void *value;
};

struct Plugin {
    std::string path;        // absolute path that was loaded
    void *handle = nullptr;  // dlopen handle; kept open until exit
    std::string tag;
    std::vector<Attribute> attributes;  // in table order

    // The value of a key, or null when the table lacks it.
    const void *find(const std::string &key) const;

    // The function that the loaded library exports under name, typed as F
    // (e.g. decltype(&HttpGet)); null when it lacks one or nothing is loaded.
    template <typename F>
    F symbol(const char *name) const {
        return handle != nullptr ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    }
};

// The tgwhttp.so beside this program (found from /proc/self/exe).
std::string default_plugin_path();

// Loads the library at path and reads its table. On failure returns false
// and puts a message for the user into error.
bool load_plugin(const std::string &path, Plugin &plugin, std::string &error);

}  // namespace xamhost

#endif
