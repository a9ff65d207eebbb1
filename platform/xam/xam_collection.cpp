// SPDX-License-Identifier: Apache-2.0
/* Collections of the host-kit stand-in: a handle that knows its directory
 * and answers the collection information request with a record that its
 * owner object releases. */
#include "xam_collection.h"

#include <stdlib.h>
#include <string.h>

namespace {

struct CollectionImpl {
    XamCollection pub; /* first: the host object as the plug-in sees it */
    char *directory;
    const char *name; /* into directory */
};

/* The record and its texts in one block. */
struct InfoImpl {
    XamCollInfo pub;
    char texts[1];
};

int16_t releaseInfo(XamCollInfo *info) {
    free(info);
    return 0;
}

const XamCollInfoOwnerFuncs kOwnerFuncs = {{}, releaseInfo};
XamCollInfoOwner kOwner = {&kOwnerFuncs};

const XamCollectionFuncs kCollectionFuncs = {{}, CollGetInfo};

}  // namespace

extern "C" {

int32_t XamCollectionNew(XamCollection **out, const char *directory) {
    if (out == nullptr) return kXamBadArgument;
    *out = nullptr;
    if (directory == nullptr) return kXamBadArgument;
    CollectionImpl *c = static_cast<CollectionImpl *>(calloc(1, sizeof(CollectionImpl)));
    if (c == nullptr) return kXamNoMemory;
    c->directory = strdup(directory);
    if (c->directory == nullptr) {
        free(c);
        return kXamNoMemory;
    }
    /* The name is the last element, trailing slashes left aside. */
    size_t end = strlen(c->directory);
    while (end > 1 && c->directory[end - 1] == '/')
        end--;
    size_t start = end;
    while (start > 0 && c->directory[start - 1] != '/')
        start--;
    c->name = c->directory + start;
    c->pub.funcs = &kCollectionFuncs;
    *out = &c->pub;
    return 0;
}

void XamCollectionFree(XamCollection *handle) {
    if (handle == nullptr) return;
    CollectionImpl *c = reinterpret_cast<CollectionImpl *>(handle);
    free(c->directory);
    free(c);
}

int16_t CollGetInfo(XamCollection *handle, XamCollInfoRq *request, XamCollInfo **info) {
    if (info != nullptr) *info = nullptr;
    if (handle == nullptr || request == nullptr || info == nullptr ||
        request->size < sizeof(XamCollInfoRq))
        return kXamBadArgument;
    const CollectionImpl *c = reinterpret_cast<const CollectionImpl *>(handle);
    /* The name is the tail of the directory, cut at its trailing slashes. */
    size_t dirLength = strlen(c->directory);
    size_t nameLength = strcspn(c->name, "/");
    InfoImpl *r = static_cast<InfoImpl *>(calloc(1, sizeof(InfoImpl) + dirLength + nameLength + 1));
    if (r == nullptr) return kXamNoMemory;
    memcpy(r->texts, c->directory, dirLength);
    char *name = r->texts + dirLength + 1;
    memcpy(name, c->name, nameLength);
    r->pub.size = sizeof(XamCollInfo);
    r->pub.version = XAM_VERSION;
    r->pub.owner = &kOwner;
    r->pub.directory = r->texts;
    r->pub.name = name;
    *info = &r->pub;
    return 0;
}

int16_t CollGetInfoFree(XamCollInfo *info) {
    if (info != nullptr) info->owner->funcs->release(info);
    return 0;
}

}  // extern "C"
