// SPDX-License-Identifier: Apache-2.0
/* CRedBlackEx and CHashRedBlack: red-black insertion, lookup and deletion over
 * a shared sentinel leaf (Cormen et al. style), nodes from the tree's own block
 * heap, and the CRC-32/BZIP2 hash of the keyed tables, computed eight bytes at
 * a time from tables derived at compile time from the bitwise definition. */
#include "containers/redblack.h"

#include <array>
#include <new>

namespace {

// Keeps ordered tables of caller-owned records and hashes byte strings. An insertion walks down
// from m_root using compEQ and compLT, links a red node and lets InsertFixup restore the colours;
// a deletion unlinks a node and calls DeleteFixup when that node was black. Both fixups change
// shape through RotateLeft and RotateRight, which also update m_root. Empty child links point at
// m_sentinel, so colours can be read there without null tests. The hash is independent of the tree
// and uses constant tables only.
constexpr uint32_t kCrcPoly = 0x04C11DB7u;

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

/* tables[0][b]: the register after shifting the byte b (at the top of an
 * otherwise empty register) through eight bitwise steps; tables[k][b]: the
 * same followed by k zero bytes, so eight input bytes combine in one step. */
constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b << 24;
        // For b = 1 the lone bit reaches the top after seven shifts and falls out on the eighth,
        // so t[0][1] is the polynomial itself, 0x04C11DB7.
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ kCrcPoly : r << 1;
        t[0][b] = r;
    }
    // Appending a zero byte to the previous table's register gives the next table, so k must
    // ascend and t[0] must already be complete.
    for (int k = 1; k < 8; ++k)
        for (uint32_t b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    return t;
}

constexpr CrcTables kCrcTables = make_crc_tables();

// Assembling the word from bytes makes the result independent of host byte order and of the
// alignment of p.
inline uint32_t load_be32(const unsigned char *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace

uint32_t CHashRedBlack::CRCHash32(const unsigned char *data, unsigned length) {
    if (data == nullptr || length == 0) return 0;
    const auto &t = kCrcTables;
    uint32_t crc = 0xFFFFFFFFu;
    while (length >= 8) {
        // The register is 32 bits wide, so it mixes into the first four bytes only. The top byte
        // of a still has seven bytes behind it and takes t[7]; the last byte of b has none and
        // takes t[0]. A 13-byte input runs as 8 + 4 + 1.
        uint32_t a = crc ^ load_be32(data);
        uint32_t b = load_be32(data + 4);
        crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
              t[3][b >> 24] ^ t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
        data += 8;
        length -= 8;
    }
    if (length >= 4) {
        uint32_t a = crc ^ load_be32(data);
        crc = t[3][a >> 24] ^ t[2][(a >> 16) & 0xFF] ^ t[1][(a >> 8) & 0xFF] ^ t[0][a & 0xFF];
        data += 4;
        length -= 4;
    }
    while (length-- > 0)
        crc = (crc << 8) ^ t[0][(crc >> 24) ^ *data++];
    return crc ^ 0xFFFFFFFFu;
}

// The sentinel's children must point to itself because FindIn reads the children of a node's
// children before testing for the leaf.
CRedBlackEx::CRedBlackEx() : m_root(&m_sentinel), m_count(0) {
    m_sentinel.left = &m_sentinel;
    m_sentinel.right = &m_sentinel;
    m_sentinel.parent = nullptr;
    m_sentinel.colour = kRedBlackBlack;
    m_sentinel.data = nullptr;
}

RedBlackNode *CRedBlackEx::find(const void *key) const {
    // Passing the base type keeps compEQ and compLT virtual here.
    return FindIn(*this, key);
}

void *CRedBlackEx::FindNode(const void *key) const {
    RedBlackNode *node = find(key);
    return node != nullptr ? node->data : nullptr;
}

unsigned char CRedBlackEx::FindNode(const void *key, RedBlackNode **out) const {
    RedBlackNode *node = find(key);
    if (node == nullptr) return kRedBlackNotFound;
    if (out != nullptr) *out = node;
    return 0;
}

RedBlackNode *CRedBlackEx::InsertNode(void *key) {
    return InsertNode(key, 0);
}

RedBlackNode *CRedBlackEx::InsertNode(void *key, size_t headBytes) {
    RedBlackNode *parent = nullptr;
    RedBlackNode *cur = m_root;
    while (cur != &m_sentinel) {
        // An equal key returns before any allocation, so repeated insertion uses no heap, and the
        // stored record is not replaced by the new one.
        if (compEQ(key, cur->data)) return cur;
        parent = cur;
        cur = compLT(key, cur->data) ? cur->left : cur->right;
    }

    // Allocating before any link is touched leaves the tree intact on failure. The node sits
    // headBytes into the block, so headBytes must keep that address aligned for RedBlackNode.
    char *mem = HeapAllocMemory(static_cast<long>(headBytes + sizeof(RedBlackNode)));
    if (mem == nullptr) return nullptr;
    RedBlackNode *x = new (mem + headBytes) RedBlackNode;
    x->data = key;
    x->parent = parent;
    x->left = x->right = &m_sentinel;
    x->colour = kRedBlackRed;

    if (parent == nullptr)
        m_root = x;
    else if (compLT(key, parent->data))
        parent->left = x;
    else
        parent->right = x;

    InsertFixup(x);
    ++m_count;
    return x;
}

void CRedBlackEx::RotateLeft(RedBlackNode *x) {
    RedBlackNode *y = x->right;
    x->right = y->left;
    // The sentinel's parent must stay untouched: during DeleteFixup x may be the sentinel, and its
    // parent is read again after a rotation elsewhere.
    if (y->left != &m_sentinel) y->left->parent = x;
    if (y != &m_sentinel) y->parent = x->parent;
    if (x->parent == nullptr)
        m_root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    if (x != &m_sentinel) x->parent = y;
}

void CRedBlackEx::RotateRight(RedBlackNode *x) {
    RedBlackNode *y = x->left;
    x->left = y->right;
    if (y->right != &m_sentinel) y->right->parent = x;
    if (y != &m_sentinel) y->parent = x->parent;
    if (x->parent == nullptr)
        m_root = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    if (x != &m_sentinel) x->parent = y;
}

// On entry x is red, and the only possible faults are a red parent or a red root. A red uncle lets
// the fault move two levels up by recolouring; a black one ends the loop after one or two
// rotations.
void CRedBlackEx::InsertFixup(RedBlackNode *x) {
    /* A red parent is never the root, so the grandparent exists. */
    while (x != m_root && x->parent->colour == kRedBlackRed) {
        RedBlackNode *grand = x->parent->parent;
        if (x->parent == grand->left) {
            RedBlackNode *uncle = grand->right;
            if (uncle->colour == kRedBlackRed) {
                x->parent->colour = kRedBlackBlack;
                uncle->colour = kRedBlackBlack;
                grand->colour = kRedBlackRed;
                x = grand;
            } else {
                // An inner grandchild is first turned into an outer one. Inserting 30, 10, 20
                // rotates 10 left, then 30 right, leaving 20 on top.
                if (x == x->parent->right) {
                    x = x->parent;
                    RotateLeft(x);
                }
                x->parent->colour = kRedBlackBlack;
                x->parent->parent->colour = kRedBlackRed;
                RotateRight(x->parent->parent);
            }
        } else {
            RedBlackNode *uncle = grand->left;
            if (uncle->colour == kRedBlackRed) {
                x->parent->colour = kRedBlackBlack;
                uncle->colour = kRedBlackBlack;
                grand->colour = kRedBlackRed;
                x = grand;
            } else {
                // Inserting 1, 2, 3 skips this step: 3 is already outer, so 2 turns black, 1 red,
                // and rotating 1 left makes 2 the root.
                if (x == x->parent->left) {
                    x = x->parent;
                    RotateRight(x);
                }
                x->parent->colour = kRedBlackBlack;
                x->parent->parent->colour = kRedBlackRed;
                RotateLeft(x->parent->parent);
            }
        }
    }
    // The first node arrives red, and recolouring may have reddened the root.
    m_root->colour = kRedBlackBlack;
}

void CRedBlackEx::DeleteNode(RedBlackNode *z) {
    if (z == nullptr || z == &m_sentinel) return;

    // y is the node to unlink; it ends up with at most one real child, which x replaces it with.
    RedBlackNode *y = z;
    if (z->left != &m_sentinel && z->right != &m_sentinel) {
        y = z->right;
        while (y->left != &m_sentinel)
            y = y->left;
    }
    RedBlackNode *x = y->left != &m_sentinel ? y->left : y->right;

    /* The sentinel's parent is set too: DeleteFixup climbs from it. */
    x->parent = y->parent;
    if (y->parent == nullptr)
        m_root = x;
    else if (y == y->parent->left)
        y->parent->left = x;
    else
        y->parent->right = x;

    // Only data moves, and z keeps its colour and links. Pointers to the successor's node are
    // stale afterwards.
    if (y != z) z->data = y->data;
    // Unlinking a red node changes no black count, so no repair is needed.
    if (y->colour == kRedBlackBlack) DeleteFixup(x);
    --m_count;
}

// Paths through x are one black short, so its sibling w cannot be the sentinel.
void CRedBlackEx::DeleteFixup(RedBlackNode *x) {
    while (x != m_root && x->colour == kRedBlackBlack) {
        if (x == x->parent->left) {
            RedBlackNode *w = x->parent->right;
            // Rotating a red sibling up gives x a black one, which the cases below require.
            if (w->colour == kRedBlackRed) {
                w->colour = kRedBlackBlack;
                x->parent->colour = kRedBlackRed;
                RotateLeft(x->parent);
                w = x->parent->right;
            }
            // Reddening w evens out both sides and passes the shortage to the parent; if that is
            // red, the loop stops and the last line blackens it.
            if (w->left->colour == kRedBlackBlack && w->right->colour == kRedBlackBlack) {
                w->colour = kRedBlackRed;
                x = x->parent;
            } else {
                if (w->right->colour == kRedBlackBlack) {
                    w->left->colour = kRedBlackBlack;
                    w->colour = kRedBlackRed;
                    RotateRight(w);
                    w = x->parent->right;
                }
                // With 2 over 1 and 3, and a red 4 under 3, deleting 1 makes w = 3: rotating 2
                // left puts 3 on top of 2 and 4, all black. Setting x to the root ends the loop.
                w->colour = x->parent->colour;
                x->parent->colour = kRedBlackBlack;
                w->right->colour = kRedBlackBlack;
                RotateLeft(x->parent);
                x = m_root;
            }
        } else {
            RedBlackNode *w = x->parent->left;
            if (w->colour == kRedBlackRed) {
                w->colour = kRedBlackBlack;
                x->parent->colour = kRedBlackRed;
                RotateRight(x->parent);
                w = x->parent->left;
            }
            if (w->right->colour == kRedBlackBlack && w->left->colour == kRedBlackBlack) {
                w->colour = kRedBlackRed;
                x = x->parent;
            } else {
                // The mirror case needs the outer, left nephew red before the final rotation.
                if (w->left->colour == kRedBlackBlack) {
                    w->right->colour = kRedBlackBlack;
                    w->colour = kRedBlackRed;
                    RotateLeft(w);
                    w = x->parent->left;
                }
                w->colour = x->parent->colour;
                x->parent->colour = kRedBlackBlack;
                w->left->colour = kRedBlackBlack;
                RotateRight(x->parent);
                x = m_root;
            }
        }
    }
    x->colour = kRedBlackBlack;
}
