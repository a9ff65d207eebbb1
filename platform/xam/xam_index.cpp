// SPDX-License-Identifier: Apache-2.0
/* The document index of the host-kit stand-in: sets of documents held in
 * memory, each document a map of field name to value, and the index read
 * that copies the requested values of a run of documents into one result
 * block. A set's lock lets reads run on many threads while a host adds. */
#include "xam_index.h"

#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

struct XamDocSet {
    mutable std::shared_mutex lock;
    std::vector<std::map<std::string, std::string>> docs;
    XamDocSetReadMode mode = kXamReadValues;
    int16_t refusal = kXamFailed;
};

namespace {

/* The result record, its value array and the value texts in one block. */
struct ResultBlock {
    XamDocSetReadResult pub;
};

}  // namespace

extern "C" {

int32_t XamDocSetNew(XamDocSet **out) {
    if (out == nullptr) return kXamBadArgument;
    *out = new (std::nothrow) XamDocSet();
    return *out != nullptr ? 0 : kXamNoMemory;
}

void XamDocSetFree(XamDocSet *set) {
    delete set;
}

int32_t XamDocSetAddDoc(XamDocSet *set, uint32_t *docId) {
    if (set == nullptr) return kXamBadArgument;
    std::unique_lock<std::shared_mutex> hold(set->lock);
    try {
        set->docs.emplace_back();
    } catch (const std::bad_alloc &) {
        return kXamNoMemory;
    }
    if (docId != nullptr) *docId = static_cast<uint32_t>(set->docs.size() - 1);
    return 0;
}

int32_t XamDocSetSetField(XamDocSet *set, uint32_t docId, const char *name, const char *value) {
    if (set == nullptr || name == nullptr || value == nullptr) return kXamBadArgument;
    std::unique_lock<std::shared_mutex> hold(set->lock);
    if (docId >= set->docs.size()) return kXamBadArgument;
    try {
        set->docs[docId][name] = value;
    } catch (const std::bad_alloc &) {
        return kXamNoMemory;
    }
    return 0;
}

uint32_t XamDocSetCount(const XamDocSet *set) {
    if (set == nullptr) return 0;
    std::shared_lock<std::shared_mutex> hold(set->lock);
    return static_cast<uint32_t>(set->docs.size());
}

void XamDocSetSetReads(XamDocSet *set, XamDocSetReadMode mode, int16_t status) {
    if (set == nullptr) return;
    std::unique_lock<std::shared_mutex> hold(set->lock);
    set->mode = mode;
    set->refusal = status != 0 ? status : static_cast<int16_t>(kXamFailed);
}

int16_t XamDocSetRead(XamDocSetReadRq *request, XamDocSetReadResult **result) {
    if (result != nullptr) *result = nullptr;
    if (request == nullptr || result == nullptr || request->size < sizeof(XamDocSetReadRq) ||
        request->docSet == 0 || (request->fieldCount != 0 && request->fieldNames == nullptr))
        return kXamBadArgument;
    const XamDocSet *set = reinterpret_cast<const XamDocSet *>(request->docSet);
    std::shared_lock<std::shared_mutex> hold(set->lock);
    if (set->mode == kXamReadFail) return set->refusal;

    const uint32_t fields = request->fieldCount;
    const size_t total = set->docs.size();
    uint32_t docs = 0;
    if (request->firstDoc < total) {
        const size_t left = total - request->firstDoc;
        docs = static_cast<uint32_t>(left < request->docCount ? left : request->docCount);
    }
    if (set->mode == kXamReadNoValues) docs = 0;
    const size_t cut = request->maxValueLength;

    /* The value of field j of the i-th document read, and its length after the cut. */
    auto valueOf = [&](uint32_t i, uint32_t j, size_t *length) -> const std::string * {
        const auto &doc = set->docs[request->firstDoc + i];
        const char *name = request->fieldNames[j];
        auto it = name != nullptr ? doc.find(name) : doc.end();
        if (it == doc.end()) return nullptr;
        *length = cut != 0 && it->second.size() > cut ? cut : it->second.size();
        return &it->second;
    };

    /* First pass: the block's size; second: the copies. */
    const size_t slots = static_cast<size_t>(docs) * fields;
    size_t textBytes = 0;
    size_t length = 0;
    for (uint32_t i = 0; i < docs; i++)
        for (uint32_t j = 0; j < fields; j++)
            if (valueOf(i, j, &length) != nullptr) textBytes += length + 1;
    const size_t size = sizeof(ResultBlock) + slots * sizeof(char *) + textBytes;
    char *block = static_cast<char *>(calloc(1, size));
    if (block == nullptr) return kXamNoMemory;
    ResultBlock *r = reinterpret_cast<ResultBlock *>(block);
    const char **values = reinterpret_cast<const char **>(block + sizeof(ResultBlock));
    char *text = block + sizeof(ResultBlock) + slots * sizeof(char *);
    for (uint32_t i = 0; i < docs; i++) {
        for (uint32_t j = 0; j < fields; j++) {
            const std::string *value = valueOf(i, j, &length);
            if (value == nullptr) continue;
            memcpy(text, value->data(), length);
            values[i * fields + j] = text;
            text += length + 1;
        }
    }
    r->pub.size = sizeof(XamDocSetReadResult);
    r->pub.version = XAM_VERSION;
    r->pub.docCount = docs;
    r->pub.fieldCount = fields;
    r->pub.values = set->mode == kXamReadNoValues ? nullptr : values;
    *result = &r->pub;
    return 0;
}

int16_t XamDocSetReadFree(XamDocSetReadResult *result) {
    free(result);
    return 0;
}

}  // extern "C"
