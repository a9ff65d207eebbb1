// SPDX-License-Identifier: Apache-2.0
/* The configuration database's inside, shared by its four files: the tree
 * (xam_cdb_tree.cpp: records, navigation, building by hand), the reader of
 * the text format (xam_cdb_read.cpp), the check against a keyword table
 * (xam_cdb_check.cpp) and the writer of the same text (xam_cdb_write.cpp).
 * All memory of one database (its nodes and every text handed out) lives
 * until CDB_destroy, so callers may keep pointers. */
#ifndef TGW_PLATFORM_XAM_CDB_PRIVATE_H
#define TGW_PLATFORM_XAM_CDB_PRIVATE_H

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "xam_cdb.h"

namespace xam_cdb {

/* What an argument holds. Read arguments keep their token text; arguments set
 * through CDB_set_argval hold a caller's word whose meaning the table gives. */
enum ArgKind : uint8_t {
    ARG_UNSET,  /* made by CDB_set_argct, never set */
    ARG_QUOTED, /* a double-quoted text from the file */
    ARG_NUMBER, /* a decimal integer token from the file (-?[0-9]+) */
    ARG_WORD,   /* any other bare word from the file */
    ARG_VALUE,  /* a word set by the caller */
};

struct Arg {
    ArgKind kind = ARG_UNSET;
    const char *text = nullptr; /* token text for read arguments */
    intptr_t value = 0;         /* what CDB_get_argval returns */
    intptr_t staged = 0;        /* typed value computed by a check, kept on success */
};

/* Memory for texts: blocks that are never moved or freed before the database.
 */
class Arena {
  public:
    char *alloc(size_t n) {
        if (n > kBlock / 4) {
            blocks_.emplace_back(new char[n]);
            return blocks_.back().get();
        }
        if (n > left_) {
            blocks_.emplace_back(new char[kBlock]);
            cur_ = blocks_.back().get();
            left_ = kBlock;
        }
        char *p = cur_;
        cur_ += n;
        left_ -= n;
        return p;
    }
    const char *dup(const char *s) {
        size_t n = strlen(s) + 1;
        char *p = alloc(n);
        memcpy(p, s, n);
        return p;
    }
    /* Takes over a block made elsewhere (the text of a file being read). */
    char *adopt(std::unique_ptr<char[]> block) {
        blocks_.push_back(std::move(block));
        return blocks_.back().get();
    }
    size_t blockCount() const { return blocks_.size(); }
    /* Drops blocks added after a mark; only for blocks taken with adopt. */
    void dropAfter(size_t mark) {
        while (blocks_.size() > mark)
            blocks_.pop_back();
    }

  private:
    static constexpr size_t kBlock = 16384;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *cur_ = nullptr;
    size_t left_ = 0;
};

}  // namespace xam_cdb

struct CDB_KW {
    CDB *db = nullptr;
    CDB_KW *parent = nullptr;
    const char *name = "";
    int32_t id = 0;
    int32_t stagedId = 0;
    int32_t line = 0;               /* line of the file, 0 for keywords added by hand */
    int32_t depth = 0;              /* 0 for the root, 1 for top-level keywords */
    bool block = false;             /* the file opened a block after it */
    std::vector<xam_cdb::Arg> args; /* arguments 1..n at index 0..n-1 */
    std::vector<CDB_KW *> kids;     /* children in file order */
    std::vector<CDB_KW *> byId;     /* the same, stably sorted by id */
};

struct CDB {
    std::string file; /* file name of messages */
    std::string error;
    xam_cdb::Arena arena;
    std::vector<std::unique_ptr<CDB_KW>> nodes;
    CDB_KW *root = nullptr;
};

namespace xam_cdb {

/* ---- The tree (xam_cdb_tree.cpp) ---- */

/* A new node under parent (null for the root), owned by db->nodes; it is
 * not yet among the parent's children. Throws std::bad_alloc. */
CDB_KW *newNode(CDB *db, CDB_KW *parent);
/* Rebuilds kw->byId from kw->kids. Throws std::bad_alloc. */
void regroup(CDB_KW *kw);

/* A text of the file for a message: cut to a sensible length, control bytes
 * shown as '?', so that a message stays one readable line. */
std::string shown(const char *s);

/* Keeps and reports an error: "<file>:<line>: <what>" (no line when line is
 * 0), as db->error and through MSG_message. Returns code. */
__attribute__((format(printf, 5, 6))) int32_t report(GsvRec *gsv, CDB *db, int32_t code,
                                                     int32_t line, const char *fmt, ...);
/* As report, with the arguments in ap. */
int32_t vreport(GsvRec *gsv, CDB *db, int32_t code, int32_t line, const char *fmt, va_list ap);
/* report(CDB_E_NOMEM, "out of memory"). */
int32_t noMemory(GsvRec *gsv, CDB *db);

/* The blanks that separate tokens on a line. */
bool isBlank(char c);
/* Whether s can stand as a keyword: a letter or '_', then letters, digits,
 * '_', '.' and '-'. */
bool isKeywordText(const char *s);

/* ---- The check (xam_cdb_check.cpp) ---- */

/* Checks the tree of db against the keyword table root: known keywords,
 * nesting, argument counts and types, choices, keywords that may not repeat.
 * With out null (CDB_parse) a tree that passes keeps the ids and typed values
 * the check computed; with out set (CDB_dump) each checked statement is also
 * written there, and the tree stays as it was. Returns 0, or CDB_E_SYNTAX /
 * CDB_E_NOMEM after report(). */
int32_t checkTree(GsvRec *gsv, CDB *db, const CdbKwDesc *const *root, std::string *out);

/* ---- The writer (xam_cdb_write.cpp) ---- */

/* Appends the indentation of a keyword at depth (1 for the top level):
 * four blanks per level below the top. */
void writeIndent(std::string *out, int32_t depth);
/* Appends t to out as a double-quoted text, '"' and '\' escaped. */
void writeQuoted(std::string *out, const char *t);
/* Appends a choice word: bare when it can stand bare in the file, else
 * quoted. */
void writeChoice(std::string *out, const char *word);

}  // namespace xam_cdb

#endif
