// SPDX-License-Identifier: Apache-2.0
/* The process-wide interned tables: CStringsTree stores every distinct string
 * once (cookie domains and paths, a redirect chain's URLs), CACLTree gives each
 * URL an entry with a dense sequence number (the access cache's bit index).
 * Both key a hashed red-black tree by the CRC-32 of the string, keep all
 * strings of one CRC in one bucket, and guard everything with a host semaphore
 * of 1000 units used as a readers-writer lock. Nothing is removed before the
 * table is destroyed, so returned pointers stay valid without the lock. */
#ifndef TGW_SRC_CHTTPPARSER_TABLES_H
#define TGW_SRC_CHTTPPARSER_TABLES_H

#include <stdint.h>

#include "base/appdata.h"
#include "containers/crc_buckets.h"
#include "containers/redblack.h"
#include "xam.h"

/* Results of the tables' Init (container codes as bytes). */
constexpr unsigned char kTableOk = 0;
constexpr unsigned char kTableNoMemory = static_cast<unsigned char>(kXamNoMemory);

/* Units of the table semaphore: a reader takes one, a writer all of them. */
constexpr int32_t kTableLockUnits = 1000;

/* One bucket per distinct CRC of CStringsTree, the node data of its tree. */
struct StringBucket {
    uint32_t crc;                  /* CRC-32 of the strings here: the tree key */
    const unsigned char **strings; /* the stored copies, in the order added */
    uint32_t count;                /* used slots (the array has exactly count) */
};

/* An ACL table entry: the URL and its sequence number, unique in the table. */
struct aclEntry {
    unsigned char *url; /* the table's own copy; null when that copy failed */
    uint32_t sequence;  /* the table's next sequence number when added */
};

/* One bucket per distinct CRC of CACLTree. */
struct AclBucket {
    aclEntry **entries; /* the entries, in the order added */
    uint32_t count;     /* used slots (the array has exactly count) */
    uint32_t crc;       /* CRC-32 of the URLs here: the tree key */
};

/* The item texts of the two bucket kinds. */
inline const char *StringBucketKey(const unsigned char *s) {
    return reinterpret_cast<const char *>(s);
}
inline const char *AclEntryKey(const aclEntry *entry) {
    return reinterpret_cast<const char *>(entry->url);
}

using StringBuckets = CrcBuckets<&StringBucket::strings, &StringBucketKey>;
using AclBuckets = CrcBuckets<&AclBucket::entries, &AclEntryKey>;

class CStringsTree final : public CHashRedBlack {
  public:
    CStringsTree();
    /* Destroys the semaphore, then the tree releases every bucket and copy. */
    ~CStringsTree();

    /* Sets up the lock; must run once before any other call. 0 on success,
     * kTableNoMemory when the host semaphore cannot be set up. app is unused. */
    [[nodiscard]] unsigned char Init(const AppDataStruct *app);

    /* Interns s and returns the stored copy (owned by the table): the copy
     * already stored when an equal string is there, else a new one. Null for
     * null s or no memory. A CRC shared with a different stored string is
     * reported as code 16 "Hash collision" (and logged at level 2). */
    const unsigned char *AddString(const AppDataStruct *app, const unsigned char *s);
    /* The stored copy equal byte for byte to s, or null (also for null s). */
    const unsigned char *GetString(const AppDataStruct *app, const unsigned char *s);

    const char *AddString(const AppDataStruct *app, const char *s) {
        return reinterpret_cast<const char *>(
            AddString(app, reinterpret_cast<const unsigned char *>(s)));
    }
    const char *GetString(const AppDataStruct *app, const char *s) {
        return reinterpret_cast<const char *>(
            GetString(app, reinterpret_cast<const unsigned char *>(s)));
    }

    /* Keys are StringBucket records; the CRC decides. */
    unsigned char compLT(const void *key, const void *data) const override {
        return StringBuckets::Less(key, data);
    }
    unsigned char compEQ(const void *key, const void *data) const override {
        return StringBuckets::Equal(key, data);
    }

    XamSemaRec m_semaphore; /* readers-writer lock; zero before Init and after destruction */
};

class CACLTree final : public CHashRedBlack {
  public:
    CACLTree();
    ~CACLTree();

    /* As CStringsTree::Init. */
    [[nodiscard]] unsigned char Init(const AppDataStruct *app);

    /* The entry for url (owned by the table): the existing one when the URL is
     * already stored, else a new one with the next sequence number. Null for a
     * null URL or no memory. Collisions are reported as in CStringsTree. */
    aclEntry *AddEntry(const AppDataStruct *app, const unsigned char *url);
    /* The entry whose URL equals url byte for byte, or null. */
    aclEntry *GetEntry(const AppDataStruct *app, const unsigned char *url);

    aclEntry *AddEntry(const AppDataStruct *app, const char *url) {
        return AddEntry(app, reinterpret_cast<const unsigned char *>(url));
    }
    aclEntry *GetEntry(const AppDataStruct *app, const char *url) {
        return GetEntry(app, reinterpret_cast<const unsigned char *>(url));
    }

    /* Keys are AclBucket records; the CRC decides. */
    unsigned char compLT(const void *key, const void *data) const override {
        return AclBuckets::Less(key, data);
    }
    unsigned char compEQ(const void *key, const void *data) const override {
        return AclBuckets::Equal(key, data);
    }

    uint32_t m_nextSequence; /* sequence number of the next entry, from 0 */
    XamSemaRec m_semaphore;  /* readers-writer lock, as in CStringsTree */
};

#endif
