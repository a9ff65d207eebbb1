// SPDX-License-Identifier: Apache-2.0
/* Credentials of the security framework stand-in: the packed form that
 * credential files hold (see TSecPackCredential in xam_security.h), its
 * unpacking through a caller's reader into one heap block, and the host's
 * repository records that unpacked repository items resolve to. */
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "tgwhttp/config.h"
#include "xam_security.h"

namespace {

/* Marks a block made by unpacking, so that a foreign record is refused. */
constexpr uint32_t kBlockMagic = 0x54534352; /* "TSCR" */

/* An unpacked credential in one block: the magic word, the credential, its
 * items, stand-in repository records, then the texts. */
struct CredBlock {
    uint32_t magic;
    // TSecFreeCredential depends on this to wipe the texts, whose sizes are recorded nowhere else
    // in the block.
    size_t length; /* bytes of the whole block */
    // Callers get the address of this member, not of the block, so only TSecFreeCredential can
    // find the start to pass to free.
    TSecCredential credential;
};

// Guards the list itself, not the records it points to. Those are borrowed: nothing here copies or
// frees them.
std::mutex g_reposLock;
std::vector<void *> &repositories() {
    static std::vector<void *> records;
    return records;
}

// Lowest byte first, whatever the byte order of the machine: 0x01020304 is appended as 04 03 02
// 01.
void putWord(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Inverse of putWord. Each byte is widened before its shift, because a byte of 0x80 or more
// shifted by 24 would not fit a signed int.
uint32_t getWord(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Both packing and unpacking refuse types not listed here. A new type whose value is not text also
// needs a length in fixedLength and a branch in both directions.
bool knownType(uint32_t type) {
    switch (type) {
        case TSEC_ITEM_USER:
        case TSEC_ITEM_PASSWORD:
        case TSEC_ITEM_DOMAIN:
        case TSEC_ITEM_REPOSITORY:
        case TSEC_ITEM_NAMED:
        case TSEC_ITEM_PREAUTH:
            return true;
        default:
            return false;
    }
}

/* The packed value length a type requires, or 0 for texts of any length. */
uint32_t fixedLength(uint32_t type) {
    if (type == TSEC_ITEM_REPOSITORY) return 8;
    if (type == TSEC_ITEM_PREAUTH) return 4;
    return 0;
}

/* One item as read from the input, before it is placed in the block. */
struct RawItem {
    uint32_t type = 0;
    std::string name;
    std::string value;
};

/* Reads n bytes through the request's reader; false when fewer came. */
bool readBytes(TSecUnpackRq *request, void *buffer, uint32_t n) {
    // An empty read succeeds without calling the reader, which lets readText pass a null buffer
    // for an empty text.
    if (n == 0) return true;
    return request->reader(request, buffer, static_cast<int32_t>(n)) == 0;
}

bool readWord(TSecUnpackRq *request, uint32_t *v) {
    uint8_t b[4];
    if (!readBytes(request, b, 4)) return false;
    *v = getWord(b);
    return true;
}

// Allocates n bytes before reading, so the caller must have bounded n first. A failed allocation
// throws and is caught in TSecUnpackCredential.
bool readText(TSecUnpackRq *request, uint32_t n, std::string &out) {
    out.resize(n);
    return readBytes(request, n != 0 ? &out[0] : nullptr, n);
}

/* The host's live record for (moduleId, id), or null. */
void *findRepository(uint16_t moduleId, uint32_t id) {
    std::lock_guard<std::mutex> hold(g_reposLock);
    for (void *r : repositories()) {
        const TgwHttpRepository *repository = static_cast<const TgwHttpRepository *>(r);
        if (repository->securityModuleId == moduleId && repository->id == id) return r;
    }
    return nullptr;
}

// Rounds up to a multiple of 8: 0 stays 0, 8 stays 8, 13 becomes 16.
size_t align8(size_t n) {
    return (n + 7) & ~size_t(7);
}

}  // namespace

extern "C" {

// Layout: version and count, then for each item its type, name length, value length, name bytes
// and value bytes, with no terminators. One unnamed user item with the value "bob" takes 8 + 12 +
// 3 = 23 bytes. On success the caller owns a malloc block; on failure the outputs stay null and 0.
int16_t TSecPackCredential(const TSecCredential *credential, uint8_t **out, uint32_t *size) {
    if (out != nullptr) *out = nullptr;
    if (size != nullptr) *size = 0;
    if (credential == nullptr || out == nullptr || size == nullptr ||
        (credential->count != 0 && credential->items == nullptr) ||
        credential->count > TSEC_PACK_MAX_ITEMS)
        return kXamBadArgument;
    try {
        std::string packed;
        putWord(packed, TSEC_PACK_VERSION);
        putWord(packed, credential->count);
        for (uint32_t i = 0; i < credential->count; i++) {
            const TSecCredItem &item = credential->items[i];
            if (!knownType(item.type)) return kXamBadArgument;
            const size_t nameLength = item.name != nullptr ? strlen(item.name) : 0;
            std::string value;
            if (item.type == TSEC_ITEM_REPOSITORY) {
                const TgwHttpRepository *r = static_cast<const TgwHttpRepository *>(item.value);
                if (r == nullptr) return kXamBadArgument;
                // Only the two ids travel, as two words, which gives the 8 bytes that fixedLength
                // demands when reading back.
                putWord(value, r->securityModuleId);
                putWord(value, r->id);
            } else if (item.type == TSEC_ITEM_PREAUTH) {
                // The pointer is reduced to a flag, so after unpacking a set value is the bare
                // number 1 and must not be dereferenced.
                putWord(value, item.value != nullptr ? 1 : 0);
            } else if (item.value != nullptr) {
                value = static_cast<const char *>(item.value);
            }
            // The same limits as in TSecUnpackCredential, so nothing is packed that would be
            // refused for its length later.
            if (nameLength > TSEC_PACK_MAX_TEXT || value.size() > TSEC_PACK_MAX_TEXT)
                return kXamBadArgument;
            putWord(packed, item.type);
            putWord(packed, static_cast<uint32_t>(nameLength));
            putWord(packed, static_cast<uint32_t>(value.size()));
            packed.append(item.name != nullptr ? item.name : "", nameLength);
            packed += value;
        }
        uint8_t *buffer = static_cast<uint8_t *>(malloc(packed.size()));
        if (buffer == nullptr) return kXamNoMemory;
        memcpy(buffer, packed.data(), packed.size());
        /* The packed texts held the password: wipe the working copy. */
        explicit_bzero(&packed[0], packed.size());
        *out = buffer;
        *size = static_cast<uint32_t>(packed.size());
    } catch (const std::bad_alloc &) {
        return kXamNoMemory;
    }
    return 0;
}

int16_t TSecUnpackCredential(TSecUnpackRq *request, TSecCredential **out, uint32_t) {
    if (out != nullptr) *out = nullptr;
    if (request == nullptr || out == nullptr || request->size < sizeof(TSecUnpackRq) ||
        request->reader == nullptr)
        return kXamBadArgument;
    int16_t status = kXamFailed;
    // Declared outside the try block so that the wipe at the end still reaches the values after an
    // exception.
    std::vector<RawItem> items;
    try {
        uint32_t version = 0, count = 0;
        // A plain return is enough here, as no item value has been read yet. Once the item loop
        // starts, failures go through the label instead.
        if (!readWord(request, &version) || version != TSEC_PACK_VERSION) return kXamFailed;
        if (!readWord(request, &count) || count > TSEC_PACK_MAX_ITEMS) return kXamFailed;
        items.resize(count);
        size_t textBytes = 0;
        uint32_t repositoryItems = 0;
        for (RawItem &item : items) {
            uint32_t nameLength = 0, valueLength = 0;
            if (!readWord(request, &item.type) || !readWord(request, &nameLength) ||
                !readWord(request, &valueLength))
                goto out;
            if (!knownType(item.type) || nameLength > TSEC_PACK_MAX_TEXT ||
                valueLength > TSEC_PACK_MAX_TEXT)
                goto out;
            // This check is what allows the later getWord calls to read 4 or 8 bytes from the
            // value without testing its size again.
            const uint32_t fixed = fixedLength(item.type);
            if (fixed != 0 && valueLength != fixed) goto out;
            if (!readText(request, nameLength, item.name) ||
                !readText(request, valueLength, item.value))
                goto out;
            // One extra byte each for the terminators: name "a" and value "pw" count 2 + 3 = 5.
            // Repository and preauth values are counted too although they place no text, so the
            // sum is an upper bound.
            textBytes += nameLength + 1 + valueLength + 1;
            // Reserves a record for every repository item, as if none had a live one.
            repositoryItems += item.type == TSEC_ITEM_REPOSITORY;
        }

        {
            /* Block: header, items, stand-in repository records, texts. */
            const size_t itemsAt = align8(sizeof(CredBlock));
            const size_t recordsAt = align8(itemsAt + count * sizeof(TSecCredItem));
            const size_t textsAt = recordsAt + repositoryItems * sizeof(TgwHttpRepository);
            // The zero fill matters: it supplies the terminators after the copied texts, the null
            // names and the unset fields of the repository records.
            uint8_t *block = static_cast<uint8_t *>(calloc(1, textsAt + textBytes));
            if (block == nullptr) {
                status = kXamNoMemory;
                goto out;
            }
            CredBlock *head = reinterpret_cast<CredBlock *>(block);
            head->magic = kBlockMagic;
            head->length = textsAt + textBytes;
            head->credential.count = count;
            head->credential.items = reinterpret_cast<TSecCredItem *>(block + itemsAt);
            TgwHttpRepository *record = reinterpret_cast<TgwHttpRepository *>(block + recordsAt);
            char *text = reinterpret_cast<char *>(block + textsAt);
            for (uint32_t i = 0; i < count; i++) {
                TSecCredItem &item = head->credential.items[i];
                const RawItem &raw = items[i];
                item.type = raw.type;
                if (!raw.name.empty()) {
                    memcpy(text, raw.name.data(), raw.name.size());
                    item.name = text;
                    text += raw.name.size() + 1;
                }
                if (raw.type == TSEC_ITEM_REPOSITORY) {
                    const uint8_t *v = reinterpret_cast<const uint8_t *>(raw.value.data());
                    const uint16_t moduleId = static_cast<uint16_t>(getWord(v));
                    const uint32_t id = getWord(v + 4);
                    // A live record stays the host's and must outlast the credential. One taken
                    // from the block goes away with it.
                    void *live = findRepository(moduleId, id);
                    if (live == nullptr) {
                        /* No live record: the ids alone, without repository data. */
                        record->securityModuleId = moduleId;
                        record->id = id;
                        live = record++;
                    }
                    item.value = live;
                } else if (raw.type == TSEC_ITEM_PREAUTH) {
                    item.value = reinterpret_cast<void *>(static_cast<uintptr_t>(
                        getWord(reinterpret_cast<const uint8_t *>(raw.value.data()))));
                } else {
                    // An empty value becomes an empty string, not null, so a null text value does
                    // not survive a round trip as null. An empty name, by contrast, stays null.
                    memcpy(text, raw.value.data(), raw.value.size());
                    item.value = text;
                    text += raw.value.size() + 1;
                }
            }
            *out = &head->credential;
            status = 0;
        }
    } catch (const std::bad_alloc &) {
        status = kXamNoMemory;
    }
out:
    // Success and failure both pass here. A value whose read failed halfway is covered too, since
    // readText sets its size before reading.
    for (RawItem &item : items)
        if (!item.value.empty()) explicit_bzero(&item.value[0], item.value.size());
    return status;
}

// The magic word lies in front of the credential, so the pointer must have readable memory before
// it even to be refused. Live repository records are left alone.
int16_t TSecFreeCredential(TSecCredential *credential) {
    if (credential == nullptr) return kXamBadArgument;
    CredBlock *head = reinterpret_cast<CredBlock *>(reinterpret_cast<uint8_t *>(credential) -
                                                    offsetof(CredBlock, credential));
    if (head->magic != kBlockMagic) return kXamBadArgument;
    /* The block holds the password among its texts. */
    explicit_bzero(head, head->length);
    free(head);
    return 0;
}

// Replaces the whole list; null records or a zero count empties it, and null entries are skipped.
// The new list is built aside and swapped in, so running out of memory leaves the old one intact.
int16_t TSecSetRepositories(void *const *records, uint32_t count) {
    std::lock_guard<std::mutex> hold(g_reposLock);
    try {
        std::vector<void *> next;
        for (uint32_t i = 0; records != nullptr && i < count; i++)
            if (records[i] != nullptr) next.push_back(records[i]);
        repositories().swap(next);
    } catch (const std::bad_alloc &) {
        return kXamNoMemory;
    }
    return 0;
}

}  // extern "C"
