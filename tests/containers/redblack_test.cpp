// SPDX-License-Identifier: Apache-2.0
// CRedBlackEx and CHashRedBlack: the red-black invariants under random
// insertion and deletion against std::map, lookups in both forms, and the
// CRC-32/BZIP2 hash against the bitwise definition and the shared vectors.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "containers/redblack.h"

namespace {

// Key records are a 32-bit value followed by a tag; only the value orders.
struct Rec {
    uint32_t key;
    uint32_t tag;
};

class RecTree final : public CHashRedBlack {
  public:
    unsigned char compLT(const void *k, const void *d) const override {
        return static_cast<const Rec *>(k)->key < static_cast<const Rec *>(d)->key;
    }
    unsigned char compEQ(const void *k, const void *d) const override {
        return static_cast<const Rec *>(k)->key == static_cast<const Rec *>(d)->key;
    }
    Rec *NewRec(uint32_t key, uint32_t tag) {
        Rec *r = reinterpret_cast<Rec *>(HeapAllocMemory(sizeof(Rec)));
        if (r != nullptr) *r = {key, tag};
        return r;
    }
};

// Checks every red-black property and the parent links; returns the number
// of nodes and stores the black height and the height. Empty text: fine.
struct Shape {
    uint32_t nodes = 0;
    int height = 0;
    std::string fault;
};

int walk(const RecTree &t, const RedBlackNode *n, const RedBlackNode *parent, const Rec *lo,
         const Rec *hi, Shape &s, int depth) {
    const RedBlackNode *nil = &t.m_sentinel;
    if (n == nil) {
        if (depth > s.height) s.height = depth;
        return 1;
    }
    if (!s.fault.empty()) return 0;
    ++s.nodes;
    const Rec *r = static_cast<const Rec *>(n->data);
    if (n->parent != parent) s.fault = "parent link";
    if (n->colour != kRedBlackRed && n->colour != kRedBlackBlack) s.fault = "colour value";
    if ((lo && r->key <= lo->key) || (hi && r->key >= hi->key)) s.fault = "order";
    if (n->colour == kRedBlackRed &&
        (n->left->colour == kRedBlackRed || n->right->colour == kRedBlackRed))
        s.fault = "red node with a red child";
    int bl = walk(t, n->left, n, lo, r, s, depth + 1);
    int br = walk(t, n->right, n, r, hi, s, depth + 1);
    if (bl != br && s.fault.empty()) s.fault = "unequal black height";
    return bl + (n->colour == kRedBlackBlack ? 1 : 0);
}

std::string check_tree(const RecTree &t) {
    const RedBlackNode *nil = &t.m_sentinel;
    if (nil->colour != kRedBlackBlack || nil->left != nil || nil->right != nil ||
        nil->data != nullptr)
        return "sentinel changed";
    if (t.m_root->colour != kRedBlackBlack) return "red root";
    if (t.m_root != nil && t.m_root->parent != nullptr) return "root has a parent";
    Shape s;
    walk(t, t.m_root, nullptr, nullptr, nullptr, s, 0);
    if (!s.fault.empty()) return s.fault;
    if (s.nodes != t.m_count)
        return "count " + std::to_string(t.m_count) + " vs nodes " + std::to_string(s.nodes);
    if (s.height > 2 * log2(static_cast<double>(t.m_count) + 1) + 1e-9)
        return "height " + std::to_string(s.height) + " for " + std::to_string(t.m_count);
    return "";
}

void in_order(const RecTree &t, const RedBlackNode *n, std::vector<uint32_t> &out) {
    if (n == &t.m_sentinel) return;
    in_order(t, n->left, out);
    out.push_back(static_cast<const Rec *>(n->data)->key);
    in_order(t, n->right, out);
}

TEST(CRedBlackEx, EmptyTree) {
    RecTree t;
    EXPECT_EQ(t.m_count, 0u);
    EXPECT_EQ(t.m_root, &t.m_sentinel);
    Rec k{5, 0};
    EXPECT_EQ(t.FindNode(&k), nullptr);
    RedBlackNode *node = reinterpret_cast<RedBlackNode *>(0x1);
    EXPECT_EQ(t.FindNode(&k, &node), 254);
    EXPECT_EQ(node, reinterpret_cast<RedBlackNode *>(0x1)) << "out untouched when not found";
    t.DeleteNode(nullptr);
    t.DeleteNode(&t.m_sentinel);
    EXPECT_EQ(check_tree(t), "");
}

TEST(CRedBlackEx, EqualKeyReturnsStoredNode) {
    RecTree t;
    Rec *a = t.NewRec(42, 1);
    RedBlackNode *na = t.InsertNode(a);
    ASSERT_NE(na, nullptr);
    EXPECT_EQ(na->data, a);
    Rec *b = t.NewRec(42, 2);
    EXPECT_EQ(t.InsertNode(b), na);
    EXPECT_EQ(t.m_count, 1u);
    Rec probe{42, 0};
    EXPECT_EQ(t.FindNode(&probe), a);
    RedBlackNode *found = nullptr;
    EXPECT_EQ(t.FindNode(&probe, &found), 0);
    EXPECT_EQ(found, na);
}

TEST(CRedBlackEx, AscendingInsertsStayBalanced) {
    RecTree t;
    for (uint32_t i = 0; i < 1000; ++i) {
        ASSERT_NE(t.InsertNode(t.NewRec(i, i)), nullptr);
        ASSERT_EQ(check_tree(t), "") << "after inserting " << i;
    }
    for (uint32_t i = 0; i < 1000; ++i) {
        Rec k{i, 0};
        const Rec *r = static_cast<const Rec *>(t.FindNode(&k));
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->tag, i);
    }
    // Delete every node in turn (always the root, the hardest case for fix-up).
    while (t.m_root != &t.m_sentinel) {
        t.DeleteNode(t.m_root);
        ASSERT_EQ(check_tree(t), "") << "count " << t.m_count;
    }
    EXPECT_EQ(t.m_count, 0u);
    EXPECT_EQ(t.m_root, &t.m_sentinel);
}

// The property test: thousands of random inserts and deletes against
// std::map, with the invariants checked after every step.
TEST(CRedBlackEx, RandomOperationsMatchStdMap) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        RecTree t;
        std::map<uint32_t, uint32_t> model;
        std::mt19937 rng(seed);
        const uint32_t keySpace = seed == 1 ? 64 : 2500;  // small: many hits and re-inserts
        for (uint32_t step = 0; step < 6000; ++step) {
            uint32_t key = rng() % keySpace;
            Rec probe{key, 0};
            bool insert = rng() % 100 < (step < 3000 ? 65u : 35u);  // grow, then shrink
            if (insert) {
                Rec *r = t.NewRec(key, step);
                ASSERT_NE(r, nullptr);
                RedBlackNode *n = t.InsertNode(r);
                ASSERT_NE(n, nullptr);
                auto ins = model.emplace(key, step);
                EXPECT_EQ(n->data == r, ins.second) << "key " << key;
            } else {
                RedBlackNode *n = nullptr;
                unsigned char st = t.FindNode(&probe, &n);
                auto it = model.find(key);
                ASSERT_EQ(st == 0, it != model.end()) << "key " << key;
                if (st == 0) {
                    t.DeleteNode(n);
                    model.erase(it);
                }
            }
            ASSERT_EQ(check_tree(t), "") << "seed " << seed << " step " << step;
            ASSERT_EQ(t.m_count, model.size());
            if (step % 250 == 0) {
                std::vector<uint32_t> keys;
                in_order(t, t.m_root, keys);
                std::vector<uint32_t> expected;
                for (auto &kv : model)
                    expected.push_back(kv.first);
                ASSERT_EQ(keys, expected) << "step " << step;
                for (auto &kv : model) {
                    Rec k{kv.first, 0};
                    const Rec *r = static_cast<const Rec *>(t.FindNode(&k));
                    ASSERT_NE(r, nullptr);
                    ASSERT_EQ(r->tag, kv.second) << "data moved to the wrong node";
                }
            }
        }
    }
}

TEST(CRedBlackEx, FailedNodeAllocationChangesNothing) {
    RecTree t;
    for (uint32_t i = 0; i < 10; ++i)
        t.InsertNode(t.NewRec(i, i));
    Rec *r = t.NewRec(99, 99);
    CHeapEx::FailAllocAfter(1);
    EXPECT_EQ(t.InsertNode(r), nullptr);
    EXPECT_EQ(CHeapEx::FailAllocAfter(0), 0);
    EXPECT_EQ(t.m_count, 10u);
    EXPECT_EQ(t.FindNode(r), nullptr);
    EXPECT_EQ(check_tree(t), "");
    EXPECT_NE(t.InsertNode(r), nullptr);
}

// ---- CRC-32/BZIP2 ----

// The definition, one bit at a time.
uint32_t crc_bitwise(const unsigned char *data, size_t length) {
    if (length == 0) return 0;
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            uint32_t b = (data[i] >> bit) & 1u;
            reg = (b != (reg >> 31)) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
        }
    return reg ^ 0xFFFFFFFFu;
}

std::vector<unsigned char> from_hex(const std::string &hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(CRCHash32, SharedVectors) {
    std::ifstream in(std::string(TGW_TESTDATA_DIR) + "/crc32-bzip2.tsv");
    ASSERT_TRUE(in) << "crc32-bzip2.tsv";
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string hex, expected;
        std::getline(fields, hex, '\t');
        std::getline(fields, expected, '\t');
        std::vector<unsigned char> bytes = from_hex(hex);
        uint32_t want = static_cast<uint32_t>(std::stoul(expected, nullptr, 16));
        EXPECT_EQ(CHashRedBlack::CRCHash32(bytes.data(), static_cast<unsigned>(bytes.size())), want)
            << "input " << hex;
        EXPECT_EQ(crc_bitwise(bytes.data(), bytes.size()), want) << "reference, input " << hex;
        ++rows;
    }
    EXPECT_EQ(rows, 13);
    EXPECT_EQ(CHashRedBlack::CRCHash32(reinterpret_cast<const unsigned char *>("123456789"), 9),
              0xFC891918u);
    EXPECT_EQ(CHashRedBlack::CRCHash32(nullptr, 0), 0u);
}

// The sliced computation equals the bitwise one for every length around the
// eight-byte step and for unaligned starts.
TEST(CRCHash32, MatchesBitwiseOnRandomInputs) {
    std::mt19937 rng(2024);
    std::vector<unsigned char> buf(600);
    for (int round = 0; round < 20000; ++round) {
        for (auto &b : buf)
            b = static_cast<unsigned char>(rng());
        size_t offset = rng() % 8;
        size_t length = round < 64 ? static_cast<size_t>(round) : rng() % (buf.size() - 8);
        ASSERT_EQ(CHashRedBlack::CRCHash32(buf.data() + offset, static_cast<unsigned>(length)),
                  crc_bitwise(buf.data() + offset, length))
            << "length " << length << " offset " << offset;
    }
}

}  // namespace
