// SPDX-License-Identifier: Apache-2.0
/* regexp: the byte program that the compiler writes and the matcher walks.
 * A program is the magic byte (TGWHTTP_REGEXP_MAGIC) and then nodes: one
 * opcode byte, a 16-bit big-endian offset to the next node (0 at the end of
 * a chain; counted backwards for BACK) and, for some opcodes, an operand.
 * Private to the regexp unit's files. */
#ifndef TGW_SRC_REGEXP_PROGRAM_H
#define TGW_SRC_REGEXP_PROGRAM_H

#include <stddef.h>

namespace tgw_regexp {

enum Opcode : unsigned char {
    END = 0,     /* end of program: success */
    BOL = 1,     /* start of the text */
    EOL = 2,     /* end of the text */
    ANY = 3,     /* any one character */
    ANYOF = 4,   /* one character of the operand */
    ANYBUT = 5,  /* one character not in the operand, not the end */
    BRANCH = 6,  /* try the operand, then the next BRANCH */
    BACK = 7,    /* loop back: the offset counts backwards */
    EXACTLY = 8, /* the operand string */
    NOTHING = 9, /* the empty string */
    STAR = 10,   /* the operand (a simple node), 0 or more times */
    PLUS = 11,   /* the operand (a simple node), 1 or more times */
    OPEN = 20,   /* OPEN+n: start of group n, 1 to 9 */
    CLOSE = 30,  /* CLOSE+n: end of group n */
    MAX_OP = 39
};

constexpr size_t kNodeSize = 3; /* opcode and 16-bit next offset */

/* Whether c is in the zero-terminated set of an ANYOF or ANYBUT node. The
 * sets are short; a plain loop beats a library call here. */
inline bool in_set(const unsigned char *set, char c) {
    for (; *set; set++)
        if (*set == (unsigned char)c) return true;
    return false;
}

inline const unsigned char *operand(const unsigned char *node) {
    return node + kNodeSize;
}

/* The node after p, or null at the end of a chain. */
inline const unsigned char *next_node(const unsigned char *p) {
    unsigned offset = (unsigned)p[1] << 8 | p[2];
    if (offset == 0) return nullptr;
    return p[0] == BACK ? p - offset : p + offset;
}

}  // namespace tgw_regexp

#endif
