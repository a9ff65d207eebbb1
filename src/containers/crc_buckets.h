// SPDX-License-Identifier: Apache-2.0
/* CrcBuckets: the bucket table under every text-keyed tree (the interned
 * strings, the ACL entries, the cookie store's domains). A tree is keyed by
 * the CRC-32 of a text; its node data is a bucket record that holds every item
 * whose text has that CRC: the CRC (the tree key), an array of item pointers
 * with exactly count slots (one while count is 0) and the count. Each table
 * keeps its own record layout; Slots names the array, KeyOf gives an item's
 * text (null for an item whose text is missing, which no lookup matches).
 * Texts compare byte for byte. Every node of such a tree is a CrcNode made
 * by Add, and nothing is removed. The callers hold the table's lock: shared
 * for the lookups, exclusive for Add. */
#ifndef TGW_SRC_CRC_BUCKETS_H
#define TGW_SRC_CRC_BUCKETS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "containers/redblack.h"
#include "toscore/tos.h"

/* The tree node of a CRC table: in front of the red-black links, its bucket's
 * CRC and the length of its texts, so that a lookup compares keys at each
 * level without reading the bucket, and the fields it reads (these two, left
 * and right) lie together in the first bytes of the block. */
struct CrcNode {
    uint32_t crc;    /* the bucket's CRC, the same as its record's */
    uint32_t length; /* length of every text in the bucket, or kCrcMixedLengths */
    RedBlackNode links;

    static const CrcNode *Of(const RedBlackNode *node) {
        return reinterpret_cast<const CrcNode *>(reinterpret_cast<const char *>(node) -
                                                 offsetof(CrcNode, links));
    }
    static CrcNode *Of(RedBlackNode *node) {
        return reinterpret_cast<CrcNode *>(reinterpret_cast<char *>(node) -
                                           offsetof(CrcNode, links));
    }
};

/* CrcNode::length when the bucket's texts differ in length (a collision). */
constexpr uint32_t kCrcMixedLengths = UINT32_MAX;

template <typename Member>
struct CrcBucketSlots;
template <typename B, typename I>
struct CrcBucketSlots<I * B::*> {
    using Bucket = B;
    using Item = I;
};

template <auto Slots, auto KeyOf>
struct CrcBuckets {
    using Bucket = typename CrcBucketSlots<decltype(Slots)>::Bucket;
    using Item = typename CrcBucketSlots<decltype(Slots)>::Item;

    /* The result of Add: the item (the stored one, the new one, or null when
     * memory ran out) and whether a different text of the same CRC was
     * already stored (set also when the addition then failed). */
    struct Added {
        Item item;
        bool collided;
    };

    /* The CRC of text without its terminator: the tree key. */
    static uint32_t Crc(const char *text) {
        return Crc(text, static_cast<uint32_t>(TosStrLen(text)));
    }
    static uint32_t Crc(const char *text, uint32_t length) {
        return CHashRedBlack::CRCHash32(reinterpret_cast<const unsigned char *>(text), length);
    }

    /* The tree's comparisons: key and stored record are both buckets. */
    static unsigned char Less(const void *key, const void *data) {
        return static_cast<const Bucket *>(key)->crc < static_cast<const Bucket *>(data)->crc;
    }
    static unsigned char Equal(const void *key, const void *data) {
        return static_cast<const Bucket *>(key)->crc == static_cast<const Bucket *>(data)->crc;
    }

    /* The bucket of crc in tree, or null. */
    template <typename Tree>
    static Bucket *FindBucket(const Tree &tree, uint32_t crc) {
        const CrcNode *node = FindNodeOf(tree, crc);
        return node != nullptr ? static_cast<Bucket *>(node->links.data) : nullptr;
    }

    /* The first item of bucket whose text equals text, or null. */
    static Item FindInBucket(const Bucket *bucket, const char *text) {
        for (uint32_t i = 0; i < bucket->count; ++i) {
            Item item = (bucket->*Slots)[i];
            if (item == nullptr) continue;
            const char *key = KeyOf(item);
            if (key != nullptr && TosStrCmp(key, text) == 0) return item;
        }
        return nullptr;
    }

    /* The item of tree whose text equals text, or null. */
    template <typename Tree>
    static Item Find(const Tree &tree, const char *text) {
        const uint32_t length = static_cast<uint32_t>(TosStrLen(text));
        const CrcNode *node = FindNodeOf(tree, Crc(text, length));
        return node != nullptr ? FindInNode(node, text, length) : nullptr;
    }

    /* The item for text: the stored one when there is one (for a shared table
     * this is the re-check under the exclusive lock, so two writers that both
     * missed their lookup keep one item), else make()'s new item in a new
     * bucket or in one more slot of the bucket of its CRC. make() runs last and
     * returns the item or null; every failure leaves the tree consistent (a new
     * bucket or a grown array may stay, empty or with a spare slot).
     *
     * Storage supplies the bucket memory: Alloc(bytes) cleared or null,
     * Free(p) (null is fine), Grow(slots, count) an array of count + 1 slots
     * holding the count old ones with the old array given back (null, old
     * array kept, when memory runs out), Reserve() room to take on one more
     * bucket, Adopt(bucket) after the bucket joined the tree. */
    template <typename Tree, typename Storage, typename Make>
    static Added Add(Tree &tree, Storage &storage, const char *text, Make make) {
        Added out{};
        const uint32_t length = static_cast<uint32_t>(TosStrLen(text));
        const uint32_t crc = Crc(text, length);
        CrcNode *node = const_cast<CrcNode *>(FindNodeOf(tree, crc));
        if (node != nullptr) {
            out.item = FindInNode(node, text, length);
            if (out.item != nullptr) return out;
            out.collided = static_cast<const Bucket *>(node->links.data)->count > 0;
        } else {
            node = NewBucket(tree, storage, crc);
            if (node == nullptr) return out;
        }
        Bucket *bucket = static_cast<Bucket *>(node->links.data);
        Item *&slots = bucket->*Slots;
        if (bucket->count > 0) {
            Item *grown = storage.Grow(slots, bucket->count);
            if (grown == nullptr) return out;
            slots = grown;
        }
        out.item = make();
        if (out.item != nullptr) {
            if (bucket->count == 0)
                node->length = length;
            else if (node->length != length)
                node->length = kCrcMixedLengths;
            slots[bucket->count++] = out.item;
        }
        return out;
    }

  private:
    /* The node of crc, or null: a walk that reads one node per level. */
    template <typename Tree>
    static const CrcNode *FindNodeOf(const Tree &tree, uint32_t crc) {
        const RedBlackNode *nil = &tree.m_sentinel;
        const RedBlackNode *at = tree.m_root;
        while (at != nil) {
            /* The children's nodes are fetched while this one is compared
             * (harmless for the sentinel, never read as a CrcNode). */
            __builtin_prefetch(CrcNode::Of(at->left));
            __builtin_prefetch(CrcNode::Of(at->right));
            const CrcNode *node = CrcNode::Of(at);
            if (node->crc == crc) return node;
            at = crc < node->crc ? at->left : at->right;
        }
        return nullptr;
    }

    /* FindInBucket for the node's bucket, given text's length: when the
     * bucket's texts all have one length, a length that differs decides
     * without reading them, and an equal one lets memcmp compare. */
    static Item FindInNode(const CrcNode *node, const char *text, uint32_t length) {
        const Bucket *bucket = static_cast<const Bucket *>(node->links.data);
        if (node->length == kCrcMixedLengths) return FindInBucket(bucket, text);
        if (node->length != length) return nullptr;
        for (uint32_t i = 0; i < bucket->count; ++i) {
            Item item = (bucket->*Slots)[i];
            if (item == nullptr) continue;
            const char *key = KeyOf(item);
            if (key != nullptr && memcmp(key, text, length) == 0) return item;
        }
        return nullptr;
    }

    /* A cleared bucket of crc with one slot, in the tree, and its node; null
     * (nothing kept) when memory runs out. */
    template <typename Tree, typename Storage>
    static CrcNode *NewBucket(Tree &tree, Storage &storage, uint32_t crc) {
        if (!storage.Reserve()) return nullptr;
        /* The bucket last, so that from a block heap it lies beside its
         * tree node. */
        Item *slots = static_cast<Item *>(storage.Alloc(sizeof(Item)));
        Bucket *bucket = static_cast<Bucket *>(storage.Alloc(sizeof(Bucket)));
        if (bucket != nullptr && slots != nullptr) {
            bucket->crc = crc;
            bucket->*Slots = slots;
            RedBlackNode *links = tree.InsertNode(bucket, offsetof(CrcNode, links));
            if (links != nullptr) {
                CrcNode *node = CrcNode::Of(links);
                node->crc = crc;
                node->length = 0;
                storage.Adopt(bucket);
                return node;
            }
        }
        storage.Free(slots);
        storage.Free(bucket);
        return nullptr;
    }
};

/* Bucket memory from the tree's own block heap, released with the tree. */
class CrcTreeHeapStorage {
  public:
    explicit CrcTreeHeapStorage(CHeapEx &heap) : m_heap(heap) {}

    void *Alloc(size_t bytes) { return m_heap.HeapAllocZeroedMemory(static_cast<long>(bytes)); }
    void Free(void *p) { m_heap.HeapFreeMemory(static_cast<char *>(p)); }
    /* The block heap cannot resize a block: a new array, the old one freed. */
    template <typename Item>
    Item *Grow(Item *slots, uint32_t count) {
        Item *grown = static_cast<Item *>(Alloc(sizeof(Item) * (static_cast<size_t>(count) + 1)));
        if (grown == nullptr) return nullptr;
        if (count > 0) memcpy(static_cast<void *>(grown), slots, sizeof(Item) * count);
        Free(slots);
        return grown;
    }
    bool Reserve() { return true; }
    template <typename Bucket>
    void Adopt(Bucket *) {}

  private:
    CHeapEx &m_heap;
};

#endif
