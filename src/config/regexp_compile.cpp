// SPDX-License-Identifier: Apache-2.0
/* regexp: the compiler of the repository URL patterns.
 *
 * It runs one recursive-descent parser twice: a first pass only counts the
 * program bytes, the second emits the nodes (regexp_program.h) into a block
 * of exactly that size, which then gets the search hints of the record. */
#include "config/regexp.h"

#include "config/regexp_program.h"
#include "toscore/tos.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

using namespace tgw_regexp;

namespace {

constexpr size_t kProgramLimit = 32767; /* programs this size or more are refused */
constexpr const char kMeta[] = "^$.[()|?*+\\";

inline bool is_mult(char c) {
    return c == '*' || c == '+' || c == '?';
}

/* Piece flags, computed bottom-up while parsing. */
constexpr int WORST = 0;    /* nothing known */
constexpr int HASWIDTH = 1; /* can only match non-empty text */
constexpr int SIMPLE = 2;   /* a one-character node, fit for STAR and PLUS */
constexpr int SPSTART = 4;  /* starts with * or ? */

constexpr long kFail = -1; /* "no node": the parser failed */

struct Compiler {
    const char *parse = nullptr;   /* next pattern byte */
    int npar = 1;                  /* number of the next group */
    unsigned char *code = nullptr; /* null during the measuring pass */
    size_t size = 0;               /* bytes emitted or counted so far */
    size_t capacity = 0;           /* bytes available in code */
    const char *error = nullptr;   /* the failure message */

    long fail(const char *message) {
        if (!error) error = message;
        return kFail;
    }

    /* Emits a node with a zero next offset; returns its position. */
    long node(unsigned char op) {
        long at = (long)size;
        if (code && size + kNodeSize <= capacity) {
            code[size] = op;
            code[size + 1] = 0;
            code[size + 2] = 0;
        }
        size += kNodeSize;
        return at;
    }

    void byte(unsigned char b) {
        if (code && size < capacity) code[size] = b;
        size++;
    }

    /* Puts a node in front of the operand at opnd, moving the operand up. */
    void insert(unsigned char op, long opnd) {
        if (code && size + kNodeSize <= capacity) {
            memmove(code + opnd + kNodeSize, code + opnd, size - (size_t)opnd);
            code[opnd] = op;
            code[opnd + 1] = 0;
            code[opnd + 2] = 0;
        }
        size += kNodeSize;
    }

    long next_of(long p) const {
        unsigned offset = (unsigned)code[p + 1] << 8 | code[p + 2];
        if (offset == 0) return kFail;
        return code[p] == BACK ? p - (long)offset : p + (long)offset;
    }

    /* Sets the next offset of the last node of the chain from p to val. */
    void tail(long p, long val) {
        if (!code) return;
        long scan = p;
        for (long n; (n = next_of(scan)) != kFail;)
            scan = n;
        long offset = code[scan] == BACK ? scan - val : val - scan;
        code[scan + 1] = (unsigned char)((offset >> 8) & 0xFF);
        code[scan + 2] = (unsigned char)(offset & 0xFF);
    }

    /* tail() on the operand of a BRANCH; does nothing for other nodes. */
    void optail(long p, long val) {
        if (!code || p == kFail || code[p] != BRANCH) return;
        tail(p + (long)kNodeSize, val);
    }

    long reg(bool paren, int *flagp);
    long branch(int *flagp);
    long piece(int *flagp);
    long atom(int *flagp);
};

/* An expression: the branches of a group (paren) or of the whole pattern. */
long Compiler::reg(bool paren, int *flagp) {
    *flagp = HASWIDTH; /* until a branch can be empty */
    long ret = kFail;
    int parno = 0;
    if (paren) {
        if (npar >= TGWHTTP_NSUBEXP) return fail("too many ()");
        parno = npar++;
        ret = node((unsigned char)(OPEN + parno));
    }

    int flags;
    long br = branch(&flags);
    if (br == kFail) return kFail;
    if (ret != kFail)
        tail(ret, br);
    else
        ret = br;
    if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
    *flagp |= flags & SPSTART;
    while (*parse == '|') {
        parse++;
        br = branch(&flags);
        if (br == kFail) return kFail;
        tail(ret, br);
        if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
        *flagp |= flags & SPSTART;
    }

    /* Every branch ends at the closing node. */
    long ender = node(paren ? (unsigned char)(CLOSE + parno) : (unsigned char)END);
    tail(ret, ender);
    if (code) {
        for (long b = ret; b != kFail; b = next_of(b))
            optail(b, ender);
    }

    if (paren) {
        if (*parse != ')') return fail("unmatched ()");
        parse++;
    } else if (*parse != '\0') {
        return fail(*parse == ')' ? "unmatched ()" : "junk on end");
    }
    return ret;
}

/* One alternative: a BRANCH node and the chain of its pieces. */
long Compiler::branch(int *flagp) {
    *flagp = WORST;
    long ret = node(BRANCH);
    long chain = kFail;
    while (*parse != '\0' && *parse != '|' && *parse != ')') {
        int flags;
        long latest = piece(&flags);
        if (latest == kFail) return kFail;
        *flagp |= flags & HASWIDTH;
        if (chain == kFail)
            *flagp |= flags & SPSTART;
        else
            tail(chain, latest);
        chain = latest;
    }
    if (chain == kFail) node(NOTHING); /* an empty branch matches the empty text */
    return ret;
}

/* An atom with an optional *, + or ?. Simple operands get STAR and PLUS
 * nodes; others are built from BRANCH, BACK and NOTHING:
 *   x*  as  BRANCH(x BACK->self) BRANCH(NOTHING)
 *   x+  as  x BRANCH(BACK->x) BRANCH(NOTHING)
 *   x?  as  BRANCH(x) BRANCH(NOTHING)                                     */
long Compiler::piece(int *flagp) {
    int flags;
    long ret = atom(&flags);
    if (ret == kFail) return kFail;

    char op = *parse;
    if (!is_mult(op)) {
        *flagp = flags;
        return ret;
    }
    if (!(flags & HASWIDTH) && op != '?') return fail("*+ operand could be empty");
    *flagp = op != '+' ? (WORST | SPSTART) : (WORST | HASWIDTH);

    if (op == '*' && (flags & SIMPLE)) {
        insert(STAR, ret);
    } else if (op == '*') {
        insert(BRANCH, ret);
        optail(ret, node(BACK));
        optail(ret, ret);
        tail(ret, node(BRANCH));
        tail(ret, node(NOTHING));
    } else if (op == '+' && (flags & SIMPLE)) {
        insert(PLUS, ret);
    } else if (op == '+') {
        long next = node(BRANCH);
        tail(ret, next);
        tail(node(BACK), ret);
        tail(next, node(BRANCH));
        tail(ret, node(NOTHING));
    } else {
        insert(BRANCH, ret);
        tail(ret, node(BRANCH));
        long next = node(NOTHING);
        tail(ret, next);
        optail(ret, next);
    }
    parse++;
    if (is_mult(*parse)) return fail("nested *?+");
    return ret;
}

long Compiler::atom(int *flagp) {
    *flagp = WORST;
    long ret = kFail;
    switch (*parse++) {
        case '^':
            ret = node(BOL);
            break;
        case '$':
            ret = node(EOL);
            break;
        case '.':
            ret = node(ANY);
            *flagp |= HASWIDTH | SIMPLE;
            break;
        case '[': {
            if (*parse == '^') {
                ret = node(ANYBUT);
                parse++;
            } else {
                ret = node(ANYOF);
            }
            /* A ']' or '-' first in the set is literal. */
            if (*parse == ']' || *parse == '-') byte((unsigned char)*parse++);
            while (*parse != '\0' && *parse != ']') {
                if (*parse != '-') {
                    byte((unsigned char)*parse++);
                    continue;
                }
                parse++;
                if (*parse == ']' || *parse == '\0') {
                    byte('-'); /* a '-' last in the set is literal */
                    continue;
                }
                /* A range: its first byte is already in the set. */
                int from = (unsigned char)parse[-2] + 1;
                int to = (unsigned char)*parse;
                if (from > to + 2) return fail("invalid [] range");
                for (; from <= to; from++)
                    byte((unsigned char)from);
                parse++;
            }
            byte('\0');
            if (*parse != ']') return fail("unmatched []");
            parse++;
            *flagp |= HASWIDTH | SIMPLE;
            break;
        }
        case '(': {
            int flags;
            ret = reg(true, &flags);
            if (ret == kFail) return kFail;
            *flagp |= flags & (HASWIDTH | SPSTART);
            break;
        }
        case '\0':
        case '|':
        case ')':
            parse--;                     /* never step past the terminator */
            return fail("internal urp"); /* the callers stop before these */
        case '?':
        case '+':
        case '*':
            return fail("?+* follows nothing");
        case '\\':
            if (*parse == '\0') return fail("trailing \\");
            ret = node(EXACTLY);
            byte((unsigned char)*parse++);
            byte('\0');
            *flagp |= HASWIDTH | SIMPLE;
            break;
        default: {
            /* A run of ordinary characters is one EXACTLY node, but a
             * following *, + or ? takes only the run's last character. */
            parse--;
            size_t len = strcspn(parse, kMeta);
            if (len == 0) return fail("internal disaster");
            if (len > 1 && is_mult(parse[len])) len--;
            *flagp |= HASWIDTH;
            if (len == 1) *flagp |= SIMPLE;
            ret = node(EXACTLY);
            for (; len > 0; len--)
                byte((unsigned char)*parse++);
            byte('\0');
            break;
        }
    }
    return ret;
}

/* Runs the parser over pattern; the measuring pass when c.code is null. */
bool compile_pass(Compiler &c, const char *pattern, int *flags) {
    c.parse = pattern;
    c.npar = 1;
    c.size = 0;
    c.byte(TGWHTTP_REGEXP_MAGIC);
    return c.reg(false, flags) != kFail;
}

}  // namespace

void tgwhttp_regerror(const char *message) {
    /* Deliberately silent: a bad pattern is reported by the caller, which
     * knows the configuration line it came from. */
    (void)message;
}

tgwhttp_regexp *tgwhttp_regcomp_msg(const char *pattern, const char **message) {
    tgwhttp_regexp *r = nullptr;
    Compiler c;
    int flags = 0;
    if (message) *message = nullptr;

    if (!pattern) {
        c.error = "NULL argument";
        goto out;
    }

    /* First pass: validate and measure. */
    if (!compile_pass(c, pattern, &flags)) goto out;
    if (c.size >= kProgramLimit) {
        c.error = "regexp too big";
        goto out;
    }

    /* The expression is the caller's to free(), so it comes from malloc; it
     * still counts on the Tos heap's fail-after switch, so that out-of-memory
     * tests reach it like every other allocation. */
    if (TosHeapCountAlloc() == 0)
        r = (tgwhttp_regexp *)malloc(offsetof(tgwhttp_regexp, program) + c.size);
    if (!r) {
        c.error = "out of space";
        goto out;
    }
    memset(r, 0, offsetof(tgwhttp_regexp, program));

    /* Second pass: emit. */
    c.code = (unsigned char *)r->program;
    c.capacity = c.size;
    if (!compile_pass(c, pattern, &flags) || c.size != c.capacity) {
        if (!c.error) c.error = "internal disaster";
        free(r);
        r = nullptr;
        goto out;
    }

    {
        /* Search hints, only for a single top-level branch. */
        const unsigned char *scan = c.code + 1;
        const unsigned char *second = next_node(scan);
        if (second && second[0] == END) {
            scan = operand(scan);
            if (scan[0] == EXACTLY)
                r->regstart = (char)operand(scan)[0];
            else if (scan[0] == BOL)
                r->reganch = 1;

            /* A leading * or ? makes each try expensive: find the longest
             * literal every match must contain, to rule texts out early. */
            if (flags & SPSTART) {
                const char *longest = nullptr;
                size_t len = 0;
                for (; scan; scan = next_node(scan)) {
                    if (scan[0] != EXACTLY) continue;
                    const char *opnd = (const char *)operand(scan);
                    size_t n = strlen(opnd);
                    if (n >= len) {
                        longest = opnd;
                        len = n;
                    }
                }
                r->regmust = longest;
                r->regmlen = (int)len;
            }
        }
    }

out:
    if (c.error) {
        tgwhttp_regerror(c.error);
        if (message) *message = c.error;
    }
    return r;
}

tgwhttp_regexp *tgwhttp_regcomp(const char *pattern) {
    return tgwhttp_regcomp_msg(pattern, nullptr);
}
