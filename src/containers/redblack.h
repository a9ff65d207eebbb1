// SPDX-License-Identifier: Apache-2.0
/* CRedBlackEx: an abstract red-black tree of untyped key records, ordered only
 * through the compLT and compEQ of each concrete table; its nodes come from the
 * block heap that the tree itself is, so a whole table is released at once.
 * CHashRedBlack adds the CRC-32 (BZIP2) that the concrete tables key by. The
 * tree has no lock: the tables serialise access (lookups may share it). */
#ifndef TGW_SRC_REDBLACK_H
#define TGW_SRC_REDBLACK_H

#include <stddef.h>
#include <stdint.h>

#include "containers/cheap.h"
#include "xam.h"

enum : int32_t { kRedBlackBlack = 0, kRedBlackRed = 1 };

/* Status of FindNode(key, &node) when nothing is found: kXamFailed as a byte. */
constexpr unsigned char kRedBlackNotFound = static_cast<unsigned char>(kXamFailed);

struct RedBlackNode {
    RedBlackNode *left;   /* left child, or the sentinel */
    RedBlackNode *right;  /* right child, or the sentinel */
    RedBlackNode *parent; /* parent node, null for the root */
    int32_t colour;       /* kRedBlackRed or kRedBlackBlack */
    void *data;           /* the caller's key record, never looked into */
};

class CRedBlackEx : public CHeapEx {
  public:
    CRedBlackEx(const CRedBlackEx &) = delete;
    CRedBlackEx &operator=(const CRedBlackEx &) = delete;

    /* Nonzero when key orders before the stored record (key always first). */
    virtual unsigned char compLT(const void *key, const void *data) const = 0;
    /* Nonzero when key and the stored record are equal keys. */
    virtual unsigned char compEQ(const void *key, const void *data) const = 0;

    /* Inserts key unless an equal key is stored. Returns the new node, the
     * existing node with an equal key, or null when the heap is exhausted
     * (then the tree is unchanged). The key record stays the caller's. */
    RedBlackNode *InsertNode(void *key);
    /* As InsertNode(key), with headBytes of the caller's in front of a new
     * node, in the same block: a table keeps its own per-node fields there
     * (then all of its nodes must come from this form, with the same
     * headBytes, and it must not delete nodes, which moves only data). */
    RedBlackNode *InsertNode(void *key, size_t headBytes);
    /* The data of the node whose record equals key, or null. */
    void *FindNode(const void *key) const;
    /* 0 and *node set when found; kRedBlackNotFound (and *node untouched) when not. */
    unsigned char FindNode(const void *key, RedBlackNode **node) const;
    /* Removes the node; null and the sentinel are ignored. When the node has
     * two children its in-order successor's data moves into it and the
     * successor's node is the one taken out. Node memory stays in the heap. */
    void DeleteNode(RedBlackNode *z);

    /* The search of both FindNode forms: the node whose record equals key, or
     * null. A table whose class is final calls it with itself, so that its
     * comparisons bind statically and inline into the walk. */
    template <typename Table>
    static RedBlackNode *FindIn(const Table &table, const void *key);

    void RotateLeft(RedBlackNode *x);
    void RotateRight(RedBlackNode *x);
    void InsertFixup(RedBlackNode *x);
    void DeleteFixup(RedBlackNode *x);

    RedBlackNode m_sentinel; /* the shared leaf: children itself, colour black, no data */
    RedBlackNode *m_root;    /* the sentinel while the tree is empty */
    uint32_t m_count;        /* number of nodes */

  protected:
    CRedBlackEx();
    /* Not virtual: nobody deletes a table through this base. Releases every
     * node and record of the heap. */
    ~CRedBlackEx() = default;

  private:
    RedBlackNode *find(const void *key) const;
};

template <typename Table>
inline RedBlackNode *CRedBlackEx::FindIn(const Table &table, const void *key) {
    const RedBlackNode *nil = &table.m_sentinel;
    RedBlackNode *node = table.m_root;
    while (node != nil) {
        /* Lookups in large tables wait on memory: while this node's record is
         * compared, the children's records and the grandchildren (whose
         * addresses the children, fetched one step earlier, already give) are
         * fetched, so the next two steps' loads overlap this one. */
        const RedBlackNode *l = node->left;
        const RedBlackNode *r = node->right;
        __builtin_prefetch(l->data);
        __builtin_prefetch(r->data);
        __builtin_prefetch(l->left);
        __builtin_prefetch(l->right);
        __builtin_prefetch(r->left);
        __builtin_prefetch(r->right);
        if (table.compEQ(key, node->data)) return node;
        node = table.compLT(key, node->data) ? node->left : node->right;
    }
    return nullptr;
}

class CHashRedBlack : public CRedBlackEx {
  public:
    /* CRC-32/BZIP2 of length bytes: poly 0x04C11DB7, init and xorout
     * 0xFFFFFFFF, no reflection. A length of 0 gives 0. Uses no tree state. */
    static uint32_t CRCHash32(const unsigned char *data, unsigned length);

  protected:
    CHashRedBlack() = default;
    ~CHashRedBlack() = default;
};

#endif
