// SPDX-License-Identifier: Apache-2.0
/* regexp: the regular-expression engine of the repository URL patterns. A
 * pattern is compiled once into a compact byte program (magic byte 0x9C, then
 * nodes of one opcode byte and a 16-bit next offset) and matched by a
 * backtracking interpreter. The engine has no global state; a match keeps its
 * working positions on its own stack, so one compiled expression may be
 * matched from many threads at once. */
#ifndef TGW_SRC_REGEXP_H
#define TGW_SRC_REGEXP_H

#define TGWHTTP_NSUBEXP 10        /* whole match plus groups 1 to 9 */
#define TGWHTTP_REGEXP_MAGIC 0x9C /* first byte of every program (octal 0234) */

/* A compiled expression: one block from the system allocator (malloc), which
 * the caller releases with free(). */
typedef struct tgwhttp_regexp {
    const char *startp[TGWHTTP_NSUBEXP]; /* match start (0) and group starts, or null */
    const char *endp[TGWHTTP_NSUBEXP];   /* one past the match end and group ends, or null */
    char regstart;                       /* byte every match begins with, 0 when none */
    char reganch;                        /* nonzero: can only match at the start of the text */
    const char *regmust;                 /* into program: literal every match contains, or null */
    int regmlen;                         /* length of regmust */
    char program[1];                     /* magic byte and nodes; the block runs on */
} tgwhttp_regexp;

/* Match positions kept by the caller (see tgwhttp_regexec_pos). */
typedef struct tgwhttp_regmatch {
    const char *startp[TGWHTTP_NSUBEXP]; /* as in tgwhttp_regexp */
    const char *endp[TGWHTTP_NSUBEXP];
} tgwhttp_regmatch;

/* Compiles pattern. Returns the expression (free it with free()), or null
 * after calling tgwhttp_regerror with the reason. */
tgwhttp_regexp *tgwhttp_regcomp(const char *pattern);

/* Returns 1 when expr matches somewhere in text (leftmost match) and then
 * fills expr's start and end positions; returns 0 when it does not match (the
 * positions are then cleared) or on failure (after tgwhttp_regerror). The
 * match itself works on positions of its own; only the final copy into expr
 * writes to the shared record, with relaxed atomic stores, so concurrent calls
 * on one expression never disturb each other's answer. Callers that need the
 * positions while other threads match the same expression use
 * tgwhttp_regexec_pos. */
int tgwhttp_regexec(tgwhttp_regexp *expr, const char *text);

/* The failure hook: called with a fixed message on every failure of
 * compilation or matching. It does nothing with the message. */
void tgwhttp_regerror(const char *message);

/* As tgwhttp_regcomp; on failure *message (when message is not null) also
 * receives the fixed failure text, on success null. */
tgwhttp_regexp *tgwhttp_regcomp_msg(const char *pattern, const char **message);

/* As tgwhttp_regexec, but never writes to expr: the positions go to *match
 * when match is not null (filled on a match, cleared otherwise), and on
 * failure *message (when not null) receives the fixed text, else null. */
int tgwhttp_regexec_pos(const tgwhttp_regexp *expr, const char *text, tgwhttp_regmatch *match,
                        const char **message);

#endif
