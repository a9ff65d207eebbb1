// SPDX-License-Identifier: Apache-2.0
/* regexp: the matcher of the repository URL patterns.
 *
 * A backtracking interpreter of the compiled program (regexp_program.h) with
 * an explicit stack of choice points, so the depth of a match does not
 * depend on the C stack, and its group positions live in the call, not in
 * the shared expression. A hard match remembers the states that found no way
 * to the end, so its work stays within program size times text length and it
 * never gives up on a text that matches. */
#include "config/regexp.h"

#include "config/regexp_program.h"
#include "toscore/tos.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

using namespace tgw_regexp;

namespace {

/* Bounded work without giving up: the matcher remembers the states it has
 * explored, a state being a program node and a text position, and never
 * explores one twice.
 *
 * Why that is sound: what can follow a state depends on nothing but the
 * state. The program is a fixed graph (each node has its fixed next node;
 * BRANCH lists its alternatives), BOL and EOL look only at the position, and
 * without back-references no node looks at the group positions, which only
 * record the path. A state reached a second time was therefore explored in
 * full before, and found no way to the end, because the first success ends
 * the whole search; it cannot still be in progress either, since every loop
 * of the program consumes at least one character (the compiler refuses
 * repetitions whose operand could be empty) and positions never move back
 * along a path. Cutting such a state removes only a part of the search that holds
 * no match, so the search meets the same first match, by the same path, with
 * the same group positions as without the memo; this holds across the tries
 * at later starting positions as well, since no state depends on where the
 * try began.
 *
 * The memo is one bit per state, rows of program nodes (a node's byte offset
 * divided by its minimum size, 3, is unique) by the text's positions; a
 * STAR or PLUS keeps its loop states in the row of its operand node, which is
 * never a state of its own. It lives in the call (in place when small, else
 * on the heap), so matches of one expression on several threads stay apart.
 * It costs a bit set per call, so a match starts without it and takes it on
 * only when its work passes the size of the table: the work before that is
 * bounded by the same rows x positions, and the try starts over with the
 * memo. Ordinary URL patterns finish long before that point. */
constexpr unsigned long kMemoFloor = 1024; /* steps any match may take without the memo */
constexpr size_t kMemoInlineWords = 128;   /* 8192 states kept in place */

enum FrameKind : unsigned char {
    RESTORE_START, /* undo of an OPEN: slot and old position */
    RESTORE_END,   /* undo of a CLOSE */
    ALTERNATIVE,   /* node: the next BRANCH to try; pos: where it starts */
    REPEAT,        /* node: STAR or PLUS; pos: run start; count: run length tried last */
    RESUME         /* node and pos: a state to go on from (a shorter run, with the memo) */
};

struct Frame {
    const unsigned char *node;
    const char *pos;
    size_t count;
    unsigned char kind;
    unsigned char slot;
};

/* Bytes from the magic byte to the end of the END node, walking the nodes in
 * the order the compiler laid them out (END is always the last). Stops early
 * at an opcode the compiler never writes; matching reports that itself. */
size_t program_length(const unsigned char *program) {
    size_t at = 1;
    for (;;) {
        unsigned char op = program[at];
        at += kNodeSize;
        if (op == EXACTLY || op == ANYOF || op == ANYBUT) {
            at += strlen((const char *)program + at) + 1;
        } else if (op == END || (op > PLUS && !(op > OPEN && op < OPEN + TGWHTTP_NSUBEXP) &&
                                 !(op > CLOSE && op < CLOSE + TGWHTTP_NSUBEXP))) {
            return at;
        }
    }
}

class Matcher {
  public:
    Matcher(const unsigned char *program, const char *text) : program_(program), bol_(text) {}
    ~Matcher() {
        if (stack_ != inline_) TosHeapFree(nullptr, stack_);
        if (memo_ && memo_ != memo_inline_) TosHeapFree(nullptr, memo_);
    }
    Matcher(const Matcher &) = delete;
    Matcher &operator=(const Matcher &) = delete;

    /* One try at s: true on a match; then copy() gives the positions. */
    bool attempt(const char *s);
    void copy(tgwhttp_regmatch *match) const;

    const char *error = nullptr;

  private:
    bool push(unsigned char kind, const unsigned char *node, const char *pos, size_t count,
              unsigned char slot);
    bool repeat(const unsigned char *p, const char *pos, size_t *count);
    int takes(const unsigned char *p, char c);
    bool past_limit();
    bool first_visit(const unsigned char *node, const char *pos);
    /* kMemo: with the memo (and STAR and PLUS a character at a time). */
    template <bool kMemo>
    bool run(const char *s, const char **matched_end);

    /* Largest run length <= count and >= min at which the node after the
     * repetition may start (its first byte when it is EXACTLY), or false. */
    static bool viable(const char *base, size_t *count, size_t min, char nextch) {
        size_t n = *count;
        if (nextch) {
            for (;; n--) {
                if (base[n] == nextch) break;
                if (n == min) return false;
            }
        }
        *count = n;
        return n >= min;
    }

    const unsigned char *program_;
    const char *bol_;
    /* Group positions of the current try. A slot holds a value only when its
     * bit is set in start_set_ or end_set_, so that a new try starts clean
     * by clearing two words instead of twenty pointers. */
    const char *start_[TGWHTTP_NSUBEXP];
    const char *end_[TGWHTTP_NSUBEXP];
    unsigned start_set_ = 0;
    unsigned end_set_ = 0;
    Frame inline_[32];
    Frame *stack_ = inline_;
    size_t depth_ = 0;
    size_t capacity_ = sizeof inline_ / sizeof inline_[0];
    /* Work without the memo: node visits plus characters scanned by STAR
     * and PLUS, against a limit that grows once to the table's size. */
    unsigned long steps_ = 0;
    unsigned long step_limit_ = kMemoFloor;
    /* The memo: null until made; memo_rows_ x memo_cols_ bits. The rows
     * are 0 until the limit was sized to the table. */
    uint64_t *memo_ = nullptr;
    size_t memo_rows_ = 0;
    size_t memo_cols_ = 0;
    uint64_t memo_inline_[kMemoInlineWords];
};

/* Called when the steps pass the limit. The first time, the limit becomes
 * the number of states (rows x positions), the same bound the memo gives;
 * past that the memo is made and the try must start over with it. True when
 * the current try has to stop: for that restart, or without memory. */
bool Matcher::past_limit() {
    if (!memo_rows_) {
        memo_rows_ = program_length(program_) / kNodeSize + 1;
        memo_cols_ = strlen(bol_) + 1;
        size_t states = memo_cols_ <= SIZE_MAX / memo_rows_ ? memo_rows_ * memo_cols_ : SIZE_MAX;
        if (states > step_limit_) step_limit_ = (unsigned long)states;
        if (steps_ <= step_limit_) return false;
    }
    size_t words =
        memo_cols_ <= (SIZE_MAX - 63) / memo_rows_ ? (memo_rows_ * memo_cols_ + 63) / 64 : SIZE_MAX;
    if (words <= kMemoInlineWords) {
        memset(memo_inline_, 0, words * sizeof(uint64_t));
        memo_ = memo_inline_;
    } else if (words <= (size_t)INT32_MAX / sizeof(uint64_t)) {
        memo_ = (uint64_t *)TosHeapAlloc(nullptr, (int32_t)(words * sizeof(uint64_t)));
    }
    if (!memo_) error = "out of space";
    return true;
}

/* With the memo: marks the state and tells whether it is new. */
inline bool Matcher::first_visit(const unsigned char *node, const char *pos) {
    size_t row = (size_t)(node - program_) / kNodeSize;
    if (row >= memo_rows_) return true; /* beyond the measured program: corrupt, not kept */
    size_t bit = row * memo_cols_ + (size_t)(pos - bol_);
    uint64_t mask = (uint64_t)1 << (bit & 63);
    uint64_t &word = memo_[bit >> 6];
    if (word & mask) return false;
    word |= mask;
    return true;
}

bool Matcher::push(unsigned char kind, const unsigned char *node, const char *pos, size_t count,
                   unsigned char slot) {
    if (depth_ == capacity_) {
        size_t grown = capacity_ * 2;
        Frame *bigger = nullptr;
        if (grown <= (size_t)INT32_MAX / sizeof(Frame))
            bigger = (Frame *)TosHeapAlloc(nullptr, (int32_t)(grown * sizeof(Frame)));
        if (!bigger) {
            error = "out of space";
            return false;
        }
        memcpy(bigger, stack_, depth_ * sizeof(Frame));
        if (stack_ != inline_) TosHeapFree(nullptr, stack_);
        stack_ = bigger;
        capacity_ = grown;
    }
    Frame &f = stack_[depth_++];
    f.node = node;
    f.pos = pos;
    f.count = count;
    f.kind = kind;
    f.slot = slot;
    return true;
}

/* Length of the run of the simple node p from pos. */
bool Matcher::repeat(const unsigned char *p, const char *pos, size_t *count) {
    const char *opnd = (const char *)operand(p);
    switch (p[0]) {
        case ANY:
            *count = strlen(pos);
            break;
        case EXACTLY: {
            size_t n = 0;
            while (pos[n] && pos[n] == opnd[0])
                n++;
            *count = n;
            break;
        }
        case ANYOF:
            *count = strspn(pos, opnd);
            break;
        case ANYBUT:
            *count = strcspn(pos, opnd);
            break;
        default:
            error = "internal foulup";
            return false;
    }
    steps_ += *count;
    return steps_ <= step_limit_ || !past_limit();
}

/* Whether the simple node p takes the character c: 1 or 0; -1 for a node
 * of another kind. */
int Matcher::takes(const unsigned char *p, char c) {
    const unsigned char *opnd = operand(p);
    switch (p[0]) {
        case ANY:
            return c != '\0';
        case EXACTLY:
            return c != '\0' && c == (char)opnd[0];
        case ANYOF:
            return c != '\0' && in_set(opnd, c);
        case ANYBUT:
            return c != '\0' && !in_set(opnd, c);
        default:
            error = "internal foulup";
            return -1;
    }
}

bool Matcher::attempt(const char *s) {
    const char *e;
    for (;;) {
        start_set_ = end_set_ = 0;
        depth_ = 0;
        if (memo_) {
            if (!run<true>(s, &e)) return false;
            break;
        }
        if (run<false>(s, &e)) break;
        if (!memo_) return false; /* else the memo was just made: start over with it */
    }
    start_[0] = s;
    end_[0] = e;
    start_set_ |= 1;
    end_set_ |= 1;
    return true;
}

void Matcher::copy(tgwhttp_regmatch *match) const {
    for (int i = 0; i < TGWHTTP_NSUBEXP; i++) {
        match->startp[i] = start_set_ & (1u << i) ? start_[i] : nullptr;
        match->endp[i] = end_set_ & (1u << i) ? end_[i] : nullptr;
    }
}

/* The interpreter. Walks the program from its first node; a failing node pops
 * the newest stack entry: undo entries put a group position back, choice
 * entries resume with their next alternative. Group positions are set on the
 * way forward and undone on backtracking, so on success each holds its last
 * traversal on the matching path. */
template <bool kMemo>
bool Matcher::run(const char *s, const char **matched_end) {
    const unsigned char *scan = program_ + 1;
    const char *pos = s;
    for (;;) {
        if (!scan) {
            error = "corrupted pointers";
            return false;
        }
        const unsigned char *next;
        unsigned char op;
        if (kMemo) {
            if (!first_visit(scan, pos)) goto backtrack;
        } else if (++steps_ > step_limit_ && past_limit()) {
            return false;
        }
        next = next_node(scan);
        op = scan[0];
        switch (op) {
            case BOL:
                if (pos != bol_) goto backtrack;
                break;
            case EOL:
                if (*pos != '\0') goto backtrack;
                break;
            case ANY:
                if (*pos == '\0') goto backtrack;
                pos++;
                break;
            case EXACTLY: {
                const char *opnd = (const char *)operand(scan);
                const char *p = pos;
                while (*opnd && *opnd == *p) {
                    opnd++;
                    p++;
                }
                if (*opnd) goto backtrack;
                pos = p;
                break;
            }
            case ANYOF:
                if (*pos == '\0' || !in_set(operand(scan), *pos)) goto backtrack;
                pos++;
                break;
            case ANYBUT:
                if (*pos == '\0' || in_set(operand(scan), *pos)) goto backtrack;
                pos++;
                break;
            case NOTHING:
            case BACK:
                break;
            case BRANCH:
                /* Remember the next alternative, if any, then go into this one. */
                if (next && next[0] == BRANCH && !push(ALTERNATIVE, next, pos, 0, 0)) return false;
                next = operand(scan);
                break;
            case STAR:
            case PLUS: {
                if (kMemo) {
                    /* One character per state: the loop state at q takes
                     * one more character and goes on at q + 1, leaving the
                     * run that ends at q on the stack, or else goes on after
                     * the repetition. The stack then offers the runs longest
                     * first, as the back-off below does. */
                    const unsigned char *simple = operand(scan);
                    const char *q = pos;
                    int took = 1;
                    if (op == PLUS) {
                        if ((took = takes(simple, *q)) < 0) return false;
                        if (!took) goto backtrack;
                        q++;
                    }
                    for (;;) {
                        if (!first_visit(simple, q)) goto backtrack;
                        if ((took = takes(simple, *q)) < 0) return false;
                        if (!took) break;
                        if (!push(RESUME, next, q, 0, 0)) return false;
                        q++;
                    }
                    pos = q;
                    break;
                }
                size_t min = op == STAR ? 0 : 1;
                char nextch = next && next[0] == EXACTLY ? (char)operand(next)[0] : '\0';
                size_t count;
                if (!repeat(operand(scan), pos, &count)) return false;
                if (count < min || !viable(pos, &count, min, nextch)) goto backtrack;
                if (count > min && !push(REPEAT, scan, pos, count, 0)) return false;
                pos += count;
                break;
            }
            case END:
                *matched_end = pos;
                return true;
            default:
                if (op > OPEN && op < OPEN + TGWHTTP_NSUBEXP) {
                    /* Only worth undoing when there is something to go back to. */
                    unsigned char n = (unsigned char)(op - OPEN);
                    const char *old = start_set_ & (1u << n) ? start_[n] : nullptr;
                    if (depth_ && !push(RESTORE_START, nullptr, old, 0, n)) return false;
                    start_[n] = pos;
                    start_set_ |= 1u << n;
                } else if (op > CLOSE && op < CLOSE + TGWHTTP_NSUBEXP) {
                    unsigned char n = (unsigned char)(op - CLOSE);
                    const char *old = end_set_ & (1u << n) ? end_[n] : nullptr;
                    if (depth_ && !push(RESTORE_END, nullptr, old, 0, n)) return false;
                    end_[n] = pos;
                    end_set_ |= 1u << n;
                } else {
                    error = "memory corruption";
                    return false;
                }
                break;
        }
        scan = next;
        continue;

    backtrack:
        for (;;) {
            if (depth_ == 0) return false;
            Frame &f = stack_[--depth_];
            if (f.kind == RESTORE_START) {
                start_[f.slot] = f.pos;
            } else if (f.kind == RESTORE_END) {
                end_[f.slot] = f.pos;
            } else if (f.kind == ALTERNATIVE) {
                const unsigned char *branch = f.node;
                pos = f.pos;
                const unsigned char *after = next_node(branch);
                if (after && after[0] == BRANCH && !push(ALTERNATIVE, after, pos, 0, 0)) {
                    return false;
                }
                scan = operand(branch);
                break;
            } else if (f.kind == RESUME) {
                scan = f.node;
                pos = f.pos;
                break;
            } else {
                /* REPEAT: the next shorter run that the following node may take. */
                if (++steps_ > step_limit_ && past_limit()) return false;
                const unsigned char *rep = f.node;
                const unsigned char *after = next_node(rep);
                size_t min = rep[0] == STAR ? 0 : 1;
                char nextch = after && after[0] == EXACTLY ? (char)operand(after)[0] : '\0';
                const char *base = f.pos;
                size_t count = f.count - 1;
                if (!viable(base, &count, min, nextch)) continue;
                if (count > min) {
                    f.count = count; /* still on the stack: depth_ only moved down */
                    depth_++;
                }
                pos = base + count;
                scan = after;
                break;
            }
        }
    }
}

/* Where tries may start, for a single top-level branch; the answer and the
 * positions stay those of trying every position.
 * - A leading .* or .+ makes every later try redundant: a match from one
 *   position is also a match from the position before, the repetition taking
 *   one character more. *at_start is set.
 * - A leading one-character node, alone or under PLUS, names the first
 *   character of every match: *ch for a single byte, *set for one of several.
 *   (An EXACTLY node at the very start is the expression's first character.)
 * Leaves all three alone when nothing is known, so every position is tried. */
void first_of(const unsigned char *program, bool *at_start, char *ch, const char **set) {
    const unsigned char *top = program + 1;
    const unsigned char *after = next_node(top);
    if (top[0] != BRANCH || !after || after[0] != END) return;
    const unsigned char *first = operand(top);
    if ((first[0] == STAR || first[0] == PLUS) && operand(first)[0] == ANY) {
        *at_start = true;
        return;
    }
    if (first[0] == PLUS) first = operand(first);
    if (first[0] == EXACTLY)
        *ch = (char)operand(first)[0];
    else if (first[0] == ANYOF && operand(first)[0] != '\0')
        *set = (const char *)operand(first);
}

/* The whole search: prefilter, then tries left to right. Returns 1 (with the
 * positions in *match when match is not null), 0, or -1 with the message in
 * *error. */
int search(const tgwhttp_regexp *expr, const char *text, tgwhttp_regmatch *match,
           const char **error) {
    if (!expr || !text) {
        *error = "NULL parameter";
        return -1;
    }
    if ((unsigned char)expr->program[0] != TGWHTTP_REGEXP_MAGIC) {
        *error = "corrupted program";
        return -1;
    }
    if (expr->regmust && !strstr(text, expr->regmust)) return 0;

    const unsigned char *program = (const unsigned char *)expr->program;
    Matcher m(program, text);
    bool found = false;
    const char *first_set = nullptr;
    char first_char = expr->regstart;
    bool at_start = expr->reganch != 0;
    if (!at_start && !first_char) first_of(program, &at_start, &first_char, &first_set);
    if (at_start) {
        found = m.attempt(text);
    } else if (first_char) {
        for (const char *s = text; !m.error && (s = strchr(s, first_char)); s++) {
            found = m.attempt(s);
            if (found) break;
        }
    } else if (first_set) {
        /* A bit per byte value: one lookup per text byte while skipping. */
        uint64_t bits[4] = {0, 0, 0, 0};
        for (const unsigned char *b = (const unsigned char *)first_set; *b; b++)
            bits[*b >> 6] |= (uint64_t)1 << (*b & 63);
        for (const unsigned char *s = (const unsigned char *)text; *s && !m.error; s++) {
            if (!(bits[*s >> 6] >> (*s & 63) & 1)) continue;
            found = m.attempt((const char *)s);
            if (found) break;
        }
    } else {
        const char *s = text;
        do {
            found = m.attempt(s);
        } while (!found && !m.error && *s++ != '\0');
    }
    if (m.error) {
        *error = m.error;
        return -1;
    }
    if (!found) return 0;
    if (match) m.copy(match);
    return 1;
}

}  // namespace

int tgwhttp_regexec_pos(const tgwhttp_regexp *expr, const char *text, tgwhttp_regmatch *match,
                        const char **message) {
    const char *error = nullptr;
    if (message) *message = nullptr;
    int found = search(expr, text, match, &error);
    if (found < 0) {
        tgwhttp_regerror(error);
        if (message) *message = error;
        found = 0;
    }
    if (!found && match) memset(match, 0, sizeof *match);
    return found;
}

int tgwhttp_regexec(tgwhttp_regexp *expr, const char *text) {
    tgwhttp_regmatch m;
    const char *error = nullptr;
    int found = search(expr, text, &m, &error);
    if (found < 0) {
        tgwhttp_regerror(error);
        /* Leave the record alone when it is missing or not a program. */
        if (!expr || (unsigned char)expr->program[0] != TGWHTTP_REGEXP_MAGIC) return 0;
        found = 0;
    }
    /* Relaxed atomic stores: concurrent matches of one expression may each
     * publish their positions without a data race; the answer never depends
     * on them. */
    for (int i = 0; i < TGWHTTP_NSUBEXP; i++) {
        __atomic_store_n(&expr->startp[i], found ? m.startp[i] : nullptr, __ATOMIC_RELAXED);
        __atomic_store_n(&expr->endp[i], found ? m.endp[i] : nullptr, __ATOMIC_RELAXED);
    }
    return found;
}
