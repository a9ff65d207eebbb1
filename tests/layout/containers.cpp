// ILP32 layout of the container records: fields in their documented order,
// one 32-bit word per pointer and counter.
#include <stddef.h>

#include "containers/cheap.h"
#include "containers/chttpparser_redirect.h"
#include "containers/chttpparser_tables.h"
#include "containers/redblack.h"

// The tree classes are polymorphic, so offsetof is only conditionally
// supported there; g++ gives the plain field offsets.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

static_assert(kHeapWord == 4 && kHeapMinBlock == 8 && kHeapMinPayload == 4, "heap sizes");

static_assert(offsetof(CHeapChunk, rawStart) == 0, "chunk raw start");
static_assert(offsetof(CHeapChunk, usedOffset) == 4, "chunk used offset");
static_assert(offsetof(CHeapChunk, chunkSize) == 8, "chunk size");
static_assert(offsetof(CHeapChunk, next) == 12, "chunk next");
static_assert(sizeof(CHeapChunk) == 16, "chunk record");

static_assert(offsetof(CHeapEx, m_minBlockSize) == 0, "minimum block size");
static_assert(offsetof(CHeapEx, m_sizeFieldWidth) == 2, "size-field width");
static_assert(offsetof(CHeapEx, m_headerLength) == 4, "header length");
static_assert(offsetof(CHeapEx, m_firstChunk) == 8, "first chunk");
static_assert(offsetof(CHeapEx, m_lastChunk) == 12, "last chunk");
static_assert(offsetof(CHeapEx, m_freeList) == 16, "free list");
static_assert(offsetof(CHeapEx, m_totalObtained) == 20, "total obtained");
static_assert(sizeof(CHeapEx) == 24, "CHeapEx");

static_assert(offsetof(RedBlackNode, left) == 0, "node left");
static_assert(offsetof(RedBlackNode, right) == 4, "node right");
static_assert(offsetof(RedBlackNode, parent) == 8, "node parent");
static_assert(offsetof(RedBlackNode, colour) == 12, "node colour");
static_assert(offsetof(RedBlackNode, data) == 16, "node data");
static_assert(sizeof(RedBlackNode) == 20, "RedBlackNode");

// Virtual table, then the heap part, then sentinel, root and count.
static_assert(offsetof(CStringsTree, m_minBlockSize) == 4, "heap part after the vtable");
static_assert(offsetof(CStringsTree, m_sentinel) == 28, "sentinel");
static_assert(offsetof(CStringsTree, m_root) == 48, "root");
static_assert(offsetof(CStringsTree, m_count) == 52, "count");
static_assert(sizeof(CHashRedBlack) == 56, "CHashRedBlack adds no data");

static_assert(sizeof(XamSemaRec) == 128, "host semaphore record");
static_assert(offsetof(CStringsTree, m_semaphore) == 56, "strings table semaphore");
static_assert(sizeof(CStringsTree) == 184, "CStringsTree");
static_assert(offsetof(CACLTree, m_nextSequence) == 56, "ACL next sequence number");
static_assert(offsetof(CACLTree, m_semaphore) == 60, "ACL semaphore");
static_assert(sizeof(CACLTree) == 188, "CACLTree");

static_assert(offsetof(StringBucket, crc) == 0, "string bucket crc first");
static_assert(offsetof(StringBucket, strings) == 4, "string bucket array");
static_assert(offsetof(StringBucket, count) == 8, "string bucket count");
static_assert(sizeof(StringBucket) == 12, "StringBucket");

static_assert(offsetof(AclBucket, entries) == 0, "ACL bucket array");
static_assert(offsetof(AclBucket, count) == 4, "ACL bucket count");
static_assert(offsetof(AclBucket, crc) == 8, "ACL bucket crc: the third word");
static_assert(sizeof(AclBucket) == 12, "AclBucket");

static_assert(offsetof(aclEntry, url) == 0, "entry url");
static_assert(offsetof(aclEntry, sequence) == 4, "entry sequence number");
static_assert(sizeof(aclEntry) == 8, "aclEntry");

static_assert(sizeof(CRedirectList) == 4, "CRedirectList: one pointer");
