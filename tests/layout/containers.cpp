// SPDX-License-Identifier: Apache-2.0
// ILP32 layout of the container records: fields in their documented order,
// one 32-bit word per pointer and counter.
#include <stddef.h>

#include "layout_check.h"
#include "containers/cheap.h"
#include "containers/chttpparser_redirect.h"
#include "containers/chttpparser_tables.h"
#include "containers/redblack.h"

// The tree classes are polymorphic, so offsetof is only conditionally
// supported there; g++ gives the plain field offsets.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

static_assert(kHeapWord == 4 && kHeapMinBlock == 8 && kHeapMinPayload == 4, "heap sizes");

TGW_LAYOUT_FIELD(CHeapChunk, rawStart, 0, 4);    // chunk raw start
TGW_LAYOUT_FIELD(CHeapChunk, usedOffset, 4, 4);  // chunk used offset
TGW_LAYOUT_FIELD(CHeapChunk, chunkSize, 8, 4);   // chunk size
TGW_LAYOUT_FIELD(CHeapChunk, next, 12, 4);       // chunk next
static_assert(sizeof(CHeapChunk) == 16, "chunk record");

TGW_LAYOUT_FIELD(CHeapEx, m_minBlockSize, 0, 2);    // minimum block size
TGW_LAYOUT_FIELD(CHeapEx, m_sizeFieldWidth, 2, 2);  // size-field width
TGW_LAYOUT_FIELD(CHeapEx, m_headerLength, 4, 2);    // header length
TGW_LAYOUT_FIELD(CHeapEx, m_firstChunk, 8, 4);      // first chunk
TGW_LAYOUT_FIELD(CHeapEx, m_lastChunk, 12, 4);      // last chunk
TGW_LAYOUT_FIELD(CHeapEx, m_freeList, 16, 4);       // free list
TGW_LAYOUT_FIELD(CHeapEx, m_totalObtained, 20, 4);  // total obtained
static_assert(sizeof(CHeapEx) == 24, "CHeapEx");

TGW_LAYOUT_FIELD(RedBlackNode, left, 0, 4);     // node left
TGW_LAYOUT_FIELD(RedBlackNode, right, 4, 4);    // node right
TGW_LAYOUT_FIELD(RedBlackNode, parent, 8, 4);   // node parent
TGW_LAYOUT_FIELD(RedBlackNode, colour, 12, 4);  // node colour
TGW_LAYOUT_FIELD(RedBlackNode, data, 16, 4);    // node data
static_assert(sizeof(RedBlackNode) == 20, "RedBlackNode");

// Virtual table, then the heap part, then sentinel, root and count.
TGW_LAYOUT_FIELD(CStringsTree, m_minBlockSize, 4, 2);  // heap part after the vtable
TGW_LAYOUT_FIELD(CStringsTree, m_sentinel, 28, 20);    // sentinel
TGW_LAYOUT_FIELD(CStringsTree, m_root, 48, 4);         // root
TGW_LAYOUT_FIELD(CStringsTree, m_count, 52, 4);        // count
static_assert(sizeof(CHashRedBlack) == 56, "CHashRedBlack adds no data");

static_assert(sizeof(XamSemaRec) == 128, "host semaphore record");
TGW_LAYOUT_FIELD(CStringsTree, m_semaphore, 56, 128);  // strings table semaphore
static_assert(sizeof(CStringsTree) == 184, "CStringsTree");
TGW_LAYOUT_FIELD(CACLTree, m_nextSequence, 56, 4);  // ACL next sequence number
TGW_LAYOUT_FIELD(CACLTree, m_semaphore, 60, 128);   // ACL semaphore
static_assert(sizeof(CACLTree) == 188, "CACLTree");

TGW_LAYOUT_FIELD(StringBucket, crc, 0, 4);      // string bucket crc first
TGW_LAYOUT_FIELD(StringBucket, strings, 4, 4);  // string bucket array
TGW_LAYOUT_FIELD(StringBucket, count, 8, 4);    // string bucket count
static_assert(sizeof(StringBucket) == 12, "StringBucket");

TGW_LAYOUT_FIELD(AclBucket, entries, 0, 4);  // ACL bucket array
TGW_LAYOUT_FIELD(AclBucket, count, 4, 4);    // ACL bucket count
TGW_LAYOUT_FIELD(AclBucket, crc, 8, 4);      // ACL bucket crc: the third word
static_assert(sizeof(AclBucket) == 12, "AclBucket");

TGW_LAYOUT_FIELD(aclEntry, url, 0, 4);       // entry url
TGW_LAYOUT_FIELD(aclEntry, sequence, 4, 4);  // entry sequence number
static_assert(sizeof(aclEntry) == 8, "aclEntry");

static_assert(sizeof(CRedirectList) == 4, "CRedirectList: one pointer");
