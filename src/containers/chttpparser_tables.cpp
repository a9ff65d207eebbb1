/* CStringsTree and CACLTree: CRC-keyed buckets in a hashed red-black tree,
 * all memory from the tree's block heap, a host semaphore of 1000 units as
 * the readers-writer lock. A writer re-checks under its exclusive lock, so two
 * threads that both missed the lookup still intern one copy. */
#define TGW_LOG_MODULE "chttpparser"
#include "containers/chttpparser_tables.h"

#include <string.h>

#include "base/tgwlog.h"
#include "base/report.h"
#include "toscore/tos.h"

namespace {

const char kCollisionText[] = "Hash collision";

/* One unit of the semaphore for the life of the guard. */
class ReadGuard {
  public:
    explicit ReadGuard(XamSemaRec *sema) : m_sema(sema), m_held(SemaTake(0, sema) == 0) {}
    ~ReadGuard() {
        if (m_held) SemaGive(0, m_sema);
    }
    bool held() const { return m_held; }

  private:
    XamSemaRec *m_sema;
    bool m_held;
};

/* All units of the semaphore: the holder runs alone. */
class WriteGuard {
  public:
    explicit WriteGuard(XamSemaRec *sema)
        : m_sema(sema), m_held(SemaBumpCount(0, sema, -kTableLockUnits) == 0) {}
    ~WriteGuard() {
        if (m_held) SemaBumpCount(0, m_sema, kTableLockUnits);
    }
    bool held() const { return m_held; }

  private:
    XamSemaRec *m_sema;
    bool m_held;
};

unsigned char init_sema(XamSemaRec *sema) {
    memset(sema, 0, sizeof *sema);
    if (SemaInit(0, sema, 2, kTableLockUnits) == 0) return kTableOk;
    memset(sema, 0, sizeof *sema);
    return kTableNoMemory;
}

/* A record that Init never set up (or whose set-up failed) is still all zero. */
void destroy_sema(XamSemaRec *sema) {
    static const XamSemaRec zero{};
    if (memcmp(sema, &zero, sizeof zero) != 0) SemaDestroy(0, sema);
    memset(sema, 0, sizeof *sema);
}

uint32_t crc_of(const unsigned char *s) {
    return CHashRedBlack::CRCHash32(
        s, static_cast<unsigned>(TosStrLen(reinterpret_cast<const char *>(s))));
}

bool same_text(const unsigned char *a, const unsigned char *b) {
    return TosStrCmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b)) == 0;
}

/* A heap array of count + 1 slots holding the count old ones; the old array
 * goes back to the heap. Null (old array kept) when the heap is exhausted. */
template <typename T>
T **grow_slots(CHeapEx *heap, T **old, uint32_t count) {
    T **grown = reinterpret_cast<T **>(heap->HeapAllocZeroedMemory(static_cast<long>(sizeof(T *)) *
                                                                   (static_cast<long>(count) + 1)));
    if (grown == nullptr) return nullptr;
    if (count > 0) memcpy(grown, old, sizeof(T *) * count);
    heap->HeapFreeMemory(reinterpret_cast<char *>(old));
    return grown;
}

void report_collision(const AppDataStruct *app) {
    TGW_COLLISION(app, "%s", kCollisionText);
}

}  // namespace

/* ---- CStringsTree ---- */

CStringsTree::CStringsTree() {
    memset(&m_semaphore, 0, sizeof m_semaphore);
}

CStringsTree::~CStringsTree() {
    destroy_sema(&m_semaphore);
}

unsigned char CStringsTree::Init(const AppDataStruct *) {
    return init_sema(&m_semaphore);
}

unsigned char CStringsTree::compLT(const void *key, const void *data) const {
    return static_cast<const StringBucket *>(key)->crc <
           static_cast<const StringBucket *>(data)->crc;
}

unsigned char CStringsTree::compEQ(const void *key, const void *data) const {
    return static_cast<const StringBucket *>(key)->crc ==
           static_cast<const StringBucket *>(data)->crc;
}

const unsigned char *CStringsTree::GetString(const AppDataStruct *, const unsigned char *s) {
    ReadGuard lock(&m_semaphore);
    if (!lock.held() || s == nullptr) return nullptr;
    StringBucket key{};
    key.crc = crc_of(s);
    const RedBlackNode *node = FindIn(*this, &key);
    if (node == nullptr) return nullptr;
    const StringBucket *bucket = static_cast<const StringBucket *>(node->data);
    for (uint32_t i = 0; i < bucket->count; ++i)
        if (bucket->strings[i] != nullptr && same_text(bucket->strings[i], s))
            return bucket->strings[i];
    return nullptr;
}

const unsigned char *CStringsTree::AddString(const AppDataStruct *app, const unsigned char *s) {
    const unsigned char *result = nullptr;
    bool collided = false;
    {
        WriteGuard lock(&m_semaphore);
        if (!lock.held() || s == nullptr) return nullptr;
        StringBucket key{};
        key.crc = crc_of(s);
        StringBucket *bucket = static_cast<StringBucket *>(FindNode(&key));
        if (bucket != nullptr) {
            for (uint32_t i = 0; i < bucket->count; ++i)
                if (bucket->strings[i] != nullptr && same_text(bucket->strings[i], s))
                    return bucket->strings[i]; /* another writer came first */
            collided = bucket->count > 0;
        }
        unsigned char *copy = HeapStringCopy(s);
        if (bucket == nullptr && copy != nullptr) {
            /* A new bucket with one slot. */
            char *slots = HeapAllocZeroedMemory(sizeof(const unsigned char *));
            bucket = reinterpret_cast<StringBucket *>(HeapAllocZeroedMemory(sizeof(StringBucket)));
            if (bucket != nullptr && slots != nullptr) {
                bucket->crc = key.crc;
                bucket->strings = reinterpret_cast<const unsigned char **>(slots);
                bucket->strings[0] = copy;
                bucket->count = 1;
                if (InsertNode(bucket) != nullptr) result = copy;
            }
            if (result == nullptr) {
                HeapFreeMemory(slots);
                HeapFreeMemory(reinterpret_cast<char *>(bucket));
            }
        } else if (copy != nullptr) {
            /* A different string with the same CRC: one more slot. */
            const unsigned char **grown = grow_slots(this, bucket->strings, bucket->count);
            if (grown != nullptr) {
                grown[bucket->count] = copy;
                bucket->strings = grown;
                bucket->count++;
                result = copy;
            }
        }
        if (result == nullptr) HeapFreeMemory(reinterpret_cast<char *>(copy));
    }
    /* Reported outside the lock, so the host's callback cannot block the table. */
    if (collided) report_collision(app);
    return result;
}

/* ---- CACLTree ---- */

CACLTree::CACLTree() : m_nextSequence(0) {
    memset(&m_semaphore, 0, sizeof m_semaphore);
}

CACLTree::~CACLTree() {
    destroy_sema(&m_semaphore);
}

unsigned char CACLTree::Init(const AppDataStruct *) {
    return init_sema(&m_semaphore);
}

unsigned char CACLTree::compLT(const void *key, const void *data) const {
    return static_cast<const AclBucket *>(key)->crc < static_cast<const AclBucket *>(data)->crc;
}

unsigned char CACLTree::compEQ(const void *key, const void *data) const {
    return static_cast<const AclBucket *>(key)->crc == static_cast<const AclBucket *>(data)->crc;
}

aclEntry *CACLTree::GetEntry(const AppDataStruct *, const unsigned char *url) {
    ReadGuard lock(&m_semaphore);
    if (!lock.held() || url == nullptr) return nullptr;
    AclBucket key{};
    key.crc = crc_of(url);
    const RedBlackNode *node = FindIn(*this, &key);
    if (node == nullptr) return nullptr;
    const AclBucket *bucket = static_cast<const AclBucket *>(node->data);
    for (uint32_t i = 0; i < bucket->count; ++i) {
        aclEntry *entry = bucket->entries[i];
        if (entry != nullptr && entry->url != nullptr && same_text(entry->url, url)) return entry;
    }
    return nullptr;
}

aclEntry *CACLTree::AddEntry(const AppDataStruct *app, const unsigned char *url) {
    aclEntry *result = nullptr;
    bool collided = false;
    {
        WriteGuard lock(&m_semaphore);
        if (!lock.held() || url == nullptr) return nullptr;
        AclBucket key{};
        key.crc = crc_of(url);
        AclBucket *bucket = static_cast<AclBucket *>(FindNode(&key));
        if (bucket != nullptr) {
            for (uint32_t i = 0; i < bucket->count; ++i) {
                aclEntry *entry = bucket->entries[i];
                if (entry != nullptr && entry->url != nullptr && same_text(entry->url, url))
                    return entry; /* another writer came first */
            }
            collided = bucket->count > 0;
        }
        /* The copy and the entry first: a failure leaves no entry without a
         * URL behind and uses up no sequence number. */
        unsigned char *copy = HeapStringCopy(url);
        aclEntry *entry =
            copy != nullptr ? reinterpret_cast<aclEntry *>(HeapAllocZeroedMemory(sizeof(aclEntry)))
                            : nullptr;
        if (entry != nullptr) {
            entry->url = copy;
            if (bucket == nullptr) {
                bucket = reinterpret_cast<AclBucket *>(HeapAllocZeroedMemory(sizeof(AclBucket)));
                char *slots = HeapAllocZeroedMemory(sizeof(aclEntry *));
                if (bucket != nullptr && slots != nullptr) {
                    bucket->crc = key.crc;
                    bucket->entries = reinterpret_cast<aclEntry **>(slots);
                    bucket->entries[0] = entry;
                    bucket->count = 1;
                    if (InsertNode(bucket) != nullptr) result = entry;
                }
                if (result == nullptr) {
                    HeapFreeMemory(slots);
                    HeapFreeMemory(reinterpret_cast<char *>(bucket));
                }
            } else {
                aclEntry **grown = grow_slots(this, bucket->entries, bucket->count);
                if (grown != nullptr) {
                    grown[bucket->count] = entry;
                    bucket->entries = grown;
                    bucket->count++;
                    result = entry;
                }
            }
        }
        if (result != nullptr) {
            result->sequence = m_nextSequence++;
        } else {
            HeapFreeMemory(reinterpret_cast<char *>(entry));
            HeapFreeMemory(reinterpret_cast<char *>(copy));
        }
    }
    if (collided) report_collision(app);
    return result;
}
