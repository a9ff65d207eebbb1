// SPDX-License-Identifier: Apache-2.0
/* The host kit's configuration database (CDB_*): a tree of keywords with
 * arguments, read from the kit's text format, checked against a caller's
 * keyword table, built by hand, and written back as text.
 *
 * Text format, one statement per line:
 *     keyword arg arg ... [{]
 *         child ...
 *     }
 * Arguments are double-quoted texts ("a \"b\" \\ c"; a backslash before any
 * other character stays as it is), decimal integers, or bare words (choices
 * such as YES or WEBSERVER, matched without regard to case). A '#' where a
 * statement or an argument would start begins a comment. Keywords, texts and
 * comments end at the line end (LF or CR LF); a text holds no line break. A
 * line holds at most CDB_MAX_LINE bytes and blocks nest at most CDB_MAX_DEPTH
 * deep; longer lines and deeper nesting are errors, never cut.
 *
 * Errors are reported through MSG_message(gsv, 2, -3, text) as
 * "<file>:<line>: <what is wrong>" (without the line when none applies) and
 * kept for CDB_get_error. Every call accepts a null service record. */
#ifndef TGW_HOST_XAM_CDB_H
#define TGW_HOST_XAM_CDB_H

#include "xam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A configuration database (opaque): its name, its keyword tree and the texts
 * it holds. */
typedef struct CDB CDB;
/* One keyword of the tree (opaque). The root keyword has id 0 and the
 * database's name; its children are the file's top-level statements. */
typedef struct CDB_KW CDB_KW;

/* ---- Keyword table (the caller's static description of a file) ---- */

/* Value types of an argument (CdbValDesc.type). */
#define CDB_VT_TEXT 0   /* a text; any argument token is accepted, its text kept */
#define CDB_VT_INT 2    /* a signed 32-bit decimal integer */
#define CDB_VT_CHOICE 3 /* one word of the choice table, stored as its value */

/* Repetition (CdbKwDesc.flags). */
#define CDB_KW_REPEAT 2 /* may occur several times under one parent */
#define CDB_KW_ONCE 4   /* at most once under one parent */

/* One word of a choice table; the table ends with an entry whose word is null. */
typedef struct CdbChoice {
    int32_t value;    /* value that CDB_get_argval returns for the word */
    const char *word; /* the word (matched without regard to case), null at the end */
} CdbChoice;

/* Describes the value of one argument (12 bytes in ILP32). */
typedef struct CdbValDesc {
    int16_t type;             /* CDB_VT_TEXT, CDB_VT_INT or CDB_VT_CHOICE */
    uint16_t reserved1;       /* zero */
    const CdbChoice *choices; /* CDB_VT_CHOICE: the choice table; else null */
    uintptr_t reserved2;      /* zero */
} CdbValDesc;

/* Describes one keyword (32 bytes in ILP32). A keyword table is a
 * null-terminated array of pointers to the top-level descriptors. */
typedef struct CdbKwDesc {
    const char *name;                    /* keyword text, matched exactly */
    int32_t id;                          /* id given to the parsed keyword; unique among siblings */
    int32_t minArgs;                     /* smallest number of arguments */
    int32_t maxArgs;                     /* largest number of arguments */
    const CdbValDesc *const *argTypes;   /* maxArgs value descriptors, or null for none */
    const struct CdbKwDesc *const *kids; /* null-terminated child descriptors, or null:
                                           only a keyword with children may open a block */
    int16_t flags;                       /* CDB_KW_REPEAT or CDB_KW_ONCE */
    uint8_t reserved[6];                 /* zero */
} CdbKwDesc;

/* Limits of the text format. */
#define CDB_MAX_LINE 65536 /* bytes in one line, without its line end */
#define CDB_MAX_DEPTH 64   /* levels of keywords below the root */

/* Results besides 0. */
#define CDB_E_ARG kXamBadArgument  /* a null or foreign database or keyword, a bad index */
#define CDB_E_NOMEM kXamNoMemory   /* memory exhausted */
#define CDB_E_SYNTAX kXamBadConfig /* the text or the tree does not fit the format or the table */
#define CDB_E_WRITE kXamFailed     /* the stream refused the text */
#define CDB_E_OPEN kXamCannotRead  /* the file cannot be opened or read */

/* ---- Life cycle ---- */

/* Makes an empty database named name (a copy is kept; null gives ""). The name
 * is the file name of messages until CDB_read gives a path. Returns 0 and
 * *db, or CDB_E_ARG / CDB_E_NOMEM with *db null. Free it with CDB_destroy. */
XAM_API int32_t CDB_create(GsvRec *gsv, CDB **db, const char *name);
/* Frees the database, its tree and every text it handed out. Null is ignored.
 * Returns 0. */
XAM_API int32_t CDB_destroy(GsvRec *gsv, CDB *db);

/* ---- Reading and checking ---- */

/* Reads the file at path (null: the database's name) into a fresh tree that
 * replaces the current one; flags, reserved1 and reserved2 must be 0. Keywords
 * read have id 0 and their arguments are texts until CDB_parse. On failure the
 * tree is unchanged and the error is reported. Returns 0, CDB_E_OPEN,
 * CDB_E_SYNTAX, CDB_E_NOMEM or CDB_E_ARG. */
XAM_API int32_t CDB_read(GsvRec *gsv, CDB *db, const char *path, int32_t flags, int32_t reserved1,
                         int32_t reserved2);
/* Like CDB_read, from length bytes of text in memory (any bytes; a NUL byte is
 * a syntax error); name is the file name of messages (null: the database's). */
XAM_API int32_t CDB_read_text(GsvRec *gsv, CDB *db, const char *name, const char *text,
                              size_t length);
/* Checks the tree against the keyword table rootKeywords: every keyword known
 * where it stands, blocks only under keywords with children, argument counts
 * within the descriptor's bounds, integers that are decimal and fit 32 bits,
 * choice words of the table, and no second instance of a CDB_KW_ONCE keyword
 * under one parent. On success every keyword carries its descriptor's id and
 * every argument its typed value (see CDB_get_argval); returns 0. The first
 * problem is reported with its line and CDB_E_SYNTAX returned (CDB_E_ARG for a
 * null database or table); the tree then stays as read. */
XAM_API int32_t CDB_parse(GsvRec *gsv, CDB *db, const CdbKwDesc *const *rootKeywords);
/* The last error text of a call on db ("<file>:<line>: <what>"), or null when
 * the last call succeeded. Valid until the next call on db. */
XAM_API const char *CDB_get_error(GsvRec *gsv, CDB *db);

/* ---- Walking the tree (read-only; safe from several threads at once) ---- */

/* The root keyword, or null for a null database. */
XAM_API CDB_KW *CDB_get_rootkw(GsvRec *gsv, CDB *db);
/* The number of children of kw with keyword id id (0: all children); 0 for null. */
XAM_API int32_t CDB_get_childct(GsvRec *gsv, CDB_KW *kw, int32_t id);
/* The n-th child (from 0, in file order) of kw with keyword id id (0: any
 * keyword), or null. */
XAM_API CDB_KW *CDB_get_childkw(GsvRec *gsv, CDB_KW *kw, int32_t id, int32_t n);
/* The number of arguments of kw plus one (the keyword itself counts as
 * argument 0), as CDB_set_argct takes it; 0 for null. */
XAM_API int32_t CDB_get_argct(GsvRec *gsv, CDB_KW *kw);
/* Argument i of kw as a machine word:
 *   i = -1: the keyword's id;  i = 0: the keyword's text (const char *);
 *   i >= 1: after CDB_parse, a text argument as const char * (never null),
 *   an integer or a choice as its int32_t value (sign-extended); before
 *   CDB_parse every read argument is its text; an argument set with
 *   CDB_set_argval is the word that was set.
 * 0 for a null keyword, a missing argument or an unset one. Texts of the
 * database stay valid until CDB_destroy. */
XAM_API intptr_t CDB_get_argval(GsvRec *gsv, CDB_KW *kw, int32_t i);
/* The line of the file that kw was read from (1 for the first), for the
 * caller's own messages about it; 0 for the root, a keyword built by hand
 * and null. */
XAM_API int32_t CDB_get_line(GsvRec *gsv, CDB_KW *kw);

/* ---- Building a tree ---- */

/* Appends a new keyword with the text name (copied) and id id as the last
 * child of parent (a keyword of db); flags must be 0. The new keyword has no
 * arguments. Returns it, or null (reported) for a null or foreign parent, a
 * null name, nesting deeper than CDB_MAX_DEPTH, or exhausted memory. */
XAM_API CDB_KW *CDB_add_childkw(GsvRec *gsv, CDB *db, CDB_KW *parent, int32_t flags,
                                const char *name, int32_t id);
/* Sets the number of arguments of kw (a keyword of db) to count - 1 (count >= 1).
 * Arguments kept keep their values; new ones are unset. Returns 0, CDB_E_ARG
 * or CDB_E_NOMEM. */
XAM_API int32_t CDB_set_argct(GsvRec *gsv, CDB *db, CDB_KW *kw, int32_t count);
/* Sets argument i (1 to count - 1) of kw to value: an integer or choice value,
 * or a text passed as (intptr_t)pointer. A text is not copied: it must stay
 * valid until the database is destroyed (or the argument set again). CDB_dump
 * reads the value as the keyword table types it. Returns 0 or CDB_E_ARG. */
XAM_API int32_t CDB_set_argval(GsvRec *gsv, CDB *db, CDB_KW *kw, int32_t i, intptr_t value);

/* ---- Writing ---- */

/* Writes the tree as text to stream (OSTR_write), typed by the keyword table
 * rootKeywords: texts quoted with their escapes, integers in decimal, choices
 * as their words, blocks for keywords with children, indented by four blanks.
 * Keywords are matched to the table by id (or by text when their id is 0) and
 * written with the table's text. A tree that CDB_parse would refuse (unknown
 * keyword, argument count or value, unset or multi-line text, repetition) is
 * not written: CDB_E_SYNTAX, reported, and nothing reaches the stream.
 * CDB_read then reads the text back to the same tree. Returns 0, CDB_E_ARG,
 * CDB_E_SYNTAX, CDB_E_NOMEM or CDB_E_WRITE. The stream stays the caller's. */
XAM_API int32_t CDB_dump(GsvRec *gsv, CDB *db, const CdbKwDesc *const *rootKeywords, OSTR *stream);

#ifdef __cplusplus
}
#endif

#endif
