// SPDX-License-Identifier: Apache-2.0
/* CStringsTree and CACLTree: CRC-keyed buckets (CrcBuckets) in a hashed
 * red-black tree, all memory from the tree's block heap, a host semaphore of
 * 1000 units as the readers-writer lock: lookups share it, an addition (which
 * looks again first) holds all of it. */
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

const char *as_text(const unsigned char *s) {
    return reinterpret_cast<const char *>(s);
}

/* The lookup of both tables under one unit of the semaphore. */
template <typename Buckets, typename Table>
typename Buckets::Item find_shared(Table &table, const unsigned char *text) {
    ReadGuard lock(&table.m_semaphore);
    if (!lock.held() || text == nullptr) return nullptr;
    return Buckets::Find(table, as_text(text));
}

/* The addition of both tables under the whole semaphore: the stored item for
 * text, else make()'s new one; null for null text or no memory. */
template <typename Buckets, typename Table, typename Make>
typename Buckets::Item add_exclusive(Table &table, const AppDataStruct *app,
                                     const unsigned char *text, Make make) {
    typename Buckets::Added added{};
    {
        WriteGuard lock(&table.m_semaphore);
        if (!lock.held() || text == nullptr) return nullptr;
        CrcTreeHeapStorage storage(table);
        added = Buckets::Add(table, storage, as_text(text), make);
    }
    /* Reported outside the lock, so the host's callback cannot block the table. */
    if (added.collided) TGW_COLLISION(app, "%s", kCollisionText);
    return added.item;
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

const unsigned char *CStringsTree::GetString(const AppDataStruct *, const unsigned char *s) {
    return find_shared<StringBuckets>(*this, s);
}

const unsigned char *CStringsTree::AddString(const AppDataStruct *app, const unsigned char *s) {
    return add_exclusive<StringBuckets>(*this, app, s, [&] { return HeapStringCopy(s); });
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

aclEntry *CACLTree::GetEntry(const AppDataStruct *, const unsigned char *url) {
    return find_shared<AclBuckets>(*this, url);
}

aclEntry *CACLTree::AddEntry(const AppDataStruct *app, const unsigned char *url) {
    return add_exclusive<AclBuckets>(*this, app, url, [&]() -> aclEntry * {
        /* The copy and the entry together: a failure leaves no entry without
         * a URL behind and uses up no sequence number. */
        unsigned char *copy = HeapStringCopy(url);
        aclEntry *entry =
            copy != nullptr ? reinterpret_cast<aclEntry *>(HeapAllocZeroedMemory(sizeof(aclEntry)))
                            : nullptr;
        if (entry == nullptr) {
            HeapFreeMemory(reinterpret_cast<char *>(copy));
            return nullptr;
        }
        entry->url = copy;
        entry->sequence = m_nextSequence++;
        return entry;
    });
}
