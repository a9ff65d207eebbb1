/* The host kit's configuration database: the keyword tree, the reader of the
 * kit's text format, the check against a caller's keyword table and the
 * writer of the same text. All memory of one database (its nodes and every
 * text handed out) lives until CDB_destroy, so callers may keep pointers. */
#include "xam_cdb.h"

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

/* Largest input that CDB_read accepts; bigger files are refused with a
 * message rather than read in part. */
constexpr size_t kMaxInput = 16u << 20;

/* What an argument holds. Read arguments keep their token text; arguments set
 * through CDB_set_argval hold a caller's word whose meaning the table gives. */
enum ArgKind : uint8_t {
    ARG_UNSET,  /* made by CDB_set_argct, never set */
    ARG_QUOTED, /* a double-quoted text from the file */
    ARG_NUMBER, /* a decimal integer token from the file (-?[0-9]+) */
    ARG_WORD,   /* any other bare word from the file */
    ARG_VALUE,  /* a word set by the caller */
};

// One argument of a keyword. The kind tells where its content comes from: text for tokens of a
// file, value for words set by the caller. A check writes its typed result to staged first, and
// CDB_parse copies it to value after the whole tree has passed, so a failed check leaves what
// callers read unchanged.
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
        // A request above a quarter of a block (4096 bytes) gets a block of its own. The shared
        // block stays current, so a long text does not waste the room left in it. The memory is
        // not cleared and has no alignment beyond that of char, which is enough for texts.
        if (n > kBlock / 4) {
            blocks_.emplace_back(new char[n]);
            return blocks_.back().get();
        }
        // The rest of the old block is given up here, less than 4096 bytes since n is at most
        // that. left_ starts at 0, so the first small request also comes this way and cur_ is set
        // before it is used.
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
        // cur_ and left_ stay as they are: later small texts still go to the shared block, not
        // into the adopted one.
        blocks_.push_back(std::move(block));
        return blocks_.back().get();
    }
    size_t blockCount() const { return blocks_.size(); }
    /* Drops blocks added after a mark; only for blocks taken with adopt. */
    void dropAfter(size_t mark) {
        // Popping a shared block would leave cur_ pointing into freed memory. A read takes no
        // memory through alloc, so after its mark there is just the adopted file buffer to drop.
        while (blocks_.size() > mark)
            blocks_.pop_back();
    }

  private:
    static constexpr size_t kBlock = 16384;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *cur_ = nullptr;
    size_t left_ = 0;
};

}  // namespace

// One keyword of the tree. The node is owned by CDB::nodes; parent, kids and byId are plain
// pointers. A keyword from a file has id 0 until CDB_parse finds it in the table, while one added
// by hand brings its id along. The name points into the database's arena, either at a copy or at
// the text of the file read.
struct CDB_KW {
    CDB *db = nullptr;
    CDB_KW *parent = nullptr;
    const char *name = "";
    int32_t id = 0;
    // The table's id as found by the running check. It becomes id in Checker::commit, so a check
    // that fails halfway does not leave some keywords renumbered.
    int32_t stagedId = 0;
    int32_t line = 0;           /* line of the file, 0 for keywords added by hand */
    int32_t depth = 0;          /* 0 for the root, 1 for top-level keywords */
    bool block = false;         /* the file opened a block after it */
    std::vector<Arg> args;      /* arguments 1..n at index 0..n-1 */
    std::vector<CDB_KW *> kids; /* children in file order */
    // Searched by bisection in withId, so it must be sorted again whenever kids or an id changes;
    // regroup does that, and CDB_add_childkw inserts at the right place itself.
    std::vector<CDB_KW *> byId; /* the same, stably sorted by id */
};

// The database owns everything the interface hands out. Nodes are allocated one by one, so a
// CDB_KW pointer survives the growth of the nodes vector. A later successful read gives the root
// new children but keeps the old nodes in this vector, so pointers to them stay valid until
// CDB_destroy.
struct CDB {
    // Also the path that CDB_read opens when it is given none. It starts as the name passed to
    // CDB_create and becomes the name of the last input read with success.
    std::string file; /* file name of messages */
    std::string error;
    Arena arena;
    std::vector<std::unique_ptr<CDB_KW>> nodes;
    CDB_KW *root = nullptr;
};

namespace {

bool idLess(const CDB_KW *a, const CDB_KW *b) {
    return a->id < b->id;
}
// lower_bound passes the element first and the searched id second, upper_bound the other way
// round, hence two comparison functions that differ in the order of their parameters.
bool kwBeforeId(const CDB_KW *a, int32_t id) {
    return a->id < id;
}
bool idBeforeKw(int32_t id, const CDB_KW *b) {
    return id < b->id;
}

/* The children of kw with the given id: where they start in kw->byId and
 * how many there are. */
std::pair<size_t, size_t> withId(const CDB_KW *kw, int32_t id) {
    // With the ids 1, 2, 2, 5 in byId, a search for 2 gives start 1 and count 2; a search for 3
    // gives start 3 and count 0.
    auto lo = std::lower_bound(kw->byId.begin(), kw->byId.end(), id, kwBeforeId);
    auto hi = std::upper_bound(lo, kw->byId.end(), id, idBeforeKw);
    return {(size_t)(lo - kw->byId.begin()), (size_t)(hi - lo)};
}

void regroup(CDB_KW *kw) {
    kw->byId = kw->kids;
    // The sort must be stable: keywords with the same id keep their file order, which is the order
    // in which CDB_get_childkw counts them.
    std::stable_sort(kw->byId.begin(), kw->byId.end(), idLess);
}

/* A text of the file for a message: cut to a sensible length, control bytes
 * shown as '?', so that a message stays one readable line. */
std::string shown(const char *s) {
    std::string out;
    size_t n = 0;
    // A text of exactly 60 bytes is shown whole. With 61 bytes the loop stops with s[60] still
    // set, and the dots are added.
    for (; s[n] && n < 60; n++) {
        unsigned char c = (unsigned char)s[n];
        out += (c < 32 || c == 127) ? '?' : (char)c;
    }
    if (s[n]) out += "...";
    return out;
}

/* Keeps and reports an error: "<file>:<line>: <what>". */
__attribute__((format(printf, 5, 6))) int32_t report(GsvRec *gsv, CDB *db, int32_t code,
                                                     int32_t line, const char *fmt, ...) {
    char what[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(what, sizeof what, fmt, ap);
    va_end(ap);
    std::string text;
    try {
        text = db->file;
        if (line > 0) text += ":" + std::to_string(line);
        text += ": ";
        text += what;
        db->error = text;
    } catch (...) {
        db->error.clear();
        text = what;
    }
    // The same text goes to the message channel and, through db->error, to CDB_get_error. The code
    // is handed back so that callers can report and return in one statement.
    MSG_message(gsv, 2, -3, text.c_str());
    return code;
}

int32_t noMemory(GsvRec *gsv, CDB *db) {
    return report(gsv, db, CDB_E_NOMEM, 0, "out of memory");
}

bool isBlank(char c) {
    // A newline is not in the list because readTree has already cut the input into lines. A
    // carriage return in the middle of a line separates tokens like a space.
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r';
}

bool isKeywordText(const char *s) {
    // The character goes through unsigned char because the ctype functions are undefined for
    // negative values other than EOF.
    unsigned char c = (unsigned char)*s;
    if (!(isalpha(c) || c == '_')) return false;
    for (s++; *s; s++) {
        c = (unsigned char)*s;
        if (!(isalnum(c) || c == '_' || c == '.' || c == '-')) return false;
    }
    return true;
}

bool isNumberText(const char *s) {
    if (*s == '-') s++;
    // A lone "-" ends here and is read as a word, not as a number.
    if (!*s) return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

/* Decimal text to a 32-bit integer; false when it does not fit. */
bool numberValue(const char *s, int32_t *out) {
    // Expects text that passed isNumberText; other characters are not checked again here.
    bool neg = *s == '-';
    if (neg) s++;
    int64_t v = 0;
    for (; *s; s++) {
        v = v * 10 + (*s - '0');
        // The bound is one above INT32_MAX because the sign is applied later: "-2147483648"
        // reaches 2147483648 and must get through, while "2147483648" passes here and is refused
        // by the range test below. Stopping at this point also keeps v far from overflowing 64
        // bits, however many digits follow.
        if (v > (int64_t)INT32_MAX + 1) return false;
    }
    if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = (int32_t)v;
    return true;
}

CDB_KW *newNode(CDB *db, CDB_KW *parent) {
    // The node belongs to the database from here on but is not yet in its parent's lists; the
    // caller links it. Nodes are appended at the end, which lets readBuffer drop all nodes of a
    // failed read by cutting the vector back to its old size.
    db->nodes.emplace_back(new CDB_KW());
    CDB_KW *kw = db->nodes.back().get();
    kw->db = db;
    kw->parent = parent;
    kw->depth = parent ? parent->depth + 1 : 0;
    return kw;
}

/* ---- Reading ---- */

/* Builds a tree from text[0..length) (which must have a spare byte at
 * text[length]; the text is cut into tokens in place and becomes the storage
 * of the tree's texts). New nodes go to db->nodes; on success the root's
 * children are replaced by the file's top-level statements. */
int32_t readTree(GsvRec *gsv, CDB *db, char *text, size_t length) {
    // cur is the parent of the next keyword: the root, or the last entry of openers. The vectors
    // open and openers grow and shrink together, one entry per open block, and a keyword receives
    // its children when its block closes.
    CDB_KW *cur = db->root;
    std::vector<CDB_KW *> top;               /* new children of the root */
    std::vector<std::vector<CDB_KW *>> open; /* new children per open block */
    std::vector<CDB_KW *> openers;           /* keywords whose block is open */
    auto kidsOf = [&]() -> std::vector<CDB_KW *> & { return open.empty() ? top : open.back(); };

    char *p = text;
    char *end = text + length;
    int32_t lineNo = 0;
    while (p < end) {
        lineNo++;
        char *nl = (char *)memchr(p, '\n', end - p);
        char *le = nl ? nl : end;
        char *next = nl ? nl + 1 : end;
        // Lines may end in CR LF. One CR before the line end is cut off, and the test against p
        // keeps an empty line from looking at the byte before it.
        if (le > p && le[-1] == '\r') le--;
        if ((size_t)(le - p) > CDB_MAX_LINE)
            return report(gsv, db, CDB_E_SYNTAX, lineNo, "line is longer than %d bytes",
                          CDB_MAX_LINE);
        // Must come before the line is terminated and cut up: the loops below take a NUL as the
        // end of the line, so anything after an embedded one would be dropped without a message.
        if (memchr(p, '\0', le - p))
            return report(gsv, db, CDB_E_SYNTAX, lineNo, "line holds a NUL byte");
        *le = '\0';

        char *s = p;
        p = next;
        while (isBlank(*s))
            s++;
        // A '#' starts a comment where a token could begin, here and in the argument loop. Inside
        // a token it is an ordinary character: the argument a#b is one word.
        if (!*s || *s == '#') continue;

        if (*s == '}') {
            for (s++; isBlank(*s); s++) {
            }
            if (*s && *s != '#')
                return report(gsv, db, CDB_E_SYNTAX, lineNo, "'}' must stand on its own line");
            if (openers.empty())
                return report(gsv, db, CDB_E_SYNTAX, lineNo, "'}' without an open block");
            // The block is complete, so its children move to the keyword that opened it and are
            // sorted once. cur is that same keyword, and its parent takes the next statements.
            openers.back()->kids = std::move(open.back());
            regroup(openers.back());
            open.pop_back();
            openers.pop_back();
            cur = cur->parent;
            continue;
        }

        /* The keyword: a bare word up to the first blank. */
        char *w = s;
        while (*s && !isBlank(*s))
            s++;
        // Ends the keyword in place and steps past the blank. At the end of the line s stays on
        // the terminator, so the argument loop sees the end instead of running into the next line.
        if (*s) *s++ = '\0';
        if (*w == '"' || !isKeywordText(w)) {
            if (*w == '"')
                return report(gsv, db, CDB_E_SYNTAX, lineNo, "keyword expected, found a text");
            if (!strcmp(w, "{"))
                return report(gsv, db, CDB_E_SYNTAX, lineNo, "keyword expected before '{'");
            return report(gsv, db, CDB_E_SYNTAX, lineNo, "'%s' is not a keyword", shown(w).c_str());
        }
        CDB_KW *kw = newNode(db, cur);
        kw->name = w;
        kw->line = lineNo;
        // The limit holds for keywords added by hand too, in CDB_add_childkw. It bounds the
        // recursion of Checker::kids and Checker::commit, which descend once per level.
        if (kw->depth > CDB_MAX_DEPTH)
            return report(gsv, db, CDB_E_SYNTAX, lineNo, "keywords nested deeper than %d levels",
                          CDB_MAX_DEPTH);
        kidsOf().push_back(kw);

        /* Arguments, and an optional '{' that ends the line. */
        for (;;) {
            while (isBlank(*s))
                s++;
            if (!*s || *s == '#') break;
            Arg a;
            if (*s == '"') {
                // The text is unescaped in place: out trails in and falls one byte further behind
                // with each escape. The file text "a\"b" becomes a"b. A backslash before any other
                // character stays as it is, so "C:\new" keeps its backslash.
                char *in = s + 1;
                char *out = in;
                a.kind = ARG_QUOTED;
                a.text = in;
                for (;;) {
                    if (!*in)
                        return report(gsv, db, CDB_E_SYNTAX, lineNo, "text of '%s' is not closed",
                                      shown(kw->name).c_str());
                    if (*in == '\\' && (in[1] == '"' || in[1] == '\\')) {
                        *out++ = in[1];
                        in += 2;
                    } else if (*in == '"') {
                        break;
                    } else if (*in == '\r') {
                        /* A text could not be written back on one line. */
                        return report(gsv, db, CDB_E_SYNTAX, lineNo,
                                      "text of '%s' holds a carriage return",
                                      shown(kw->name).c_str());
                    } else {
                        *out++ = *in++;
                    }
                }
                s = in + 1;
                if (*s && !isBlank(*s))
                    return report(gsv, db, CDB_E_SYNTAX, lineNo,
                                  "blank expected after the text in '%s'", shown(kw->name).c_str());
                // s has moved beyond the closing quote before the terminator is written. out is at
                // the quote or before it, so the write cannot damage what is still to be read.
                if (*s) s++;
                *out = '\0';
            } else {
                char *t = s;
                while (*s && !isBlank(*s)) {
                    if (*s == '"')
                        return report(gsv, db, CDB_E_SYNTAX, lineNo,
                                      "unexpected '\"' in an argument of '%s'",
                                      shown(kw->name).c_str());
                    s++;
                }
                if (*s) *s++ = '\0';
                // The brace opens a block when it is a token of its own; in "a{" it is part of the
                // word. A quoted "{" does not come this way and stays an argument.
                if (!strcmp(t, "{")) {
                    while (isBlank(*s))
                        s++;
                    if (*s && *s != '#')
                        return report(gsv, db, CDB_E_SYNTAX, lineNo, "'{' must end the line");
                    kw->block = true;
                    break;
                }
                if (!strcmp(t, "}"))
                    return report(gsv, db, CDB_E_SYNTAX, lineNo, "'}' must stand on its own line");
                a.kind = isNumberText(t) ? ARG_NUMBER : ARG_WORD;
                a.text = t;
            }
            // Until CDB_parse succeeds, CDB_get_argval returns the pointer to the token text, even
            // for a number.
            a.value = (intptr_t)a.text;
            kw->args.push_back(a);
        }
        if (kw->block) {
            // Pushed after the whole line was read, so the keyword itself has gone to the
            // enclosing block and the following lines go to its own.
            open.emplace_back();
            openers.push_back(kw);
            cur = kw;
        }
    }
    // The message names the innermost open block and the line where it was opened, since the end
    // of the file says little about which brace is absent.
    if (!openers.empty())
        return report(gsv, db, CDB_E_SYNTAX, openers.back()->line, "block of '%s' is not closed",
                      shown(openers.back()->name).c_str());
    db->root->kids = std::move(top);
    regroup(db->root);
    return 0;
}

/* Runs readTree on a buffer owned by the caller until it succeeds; on failure
 * the nodes and text made by this read are dropped and the tree stays. */
int32_t readBuffer(GsvRec *gsv, CDB *db, const char *file, std::unique_ptr<char[]> buf,
                   size_t length) {
    // The marks record how much belongs to earlier reads and to keywords added by hand; everything
    // beyond them comes from this read and is dropped if it fails.
    size_t nodeMark = db->nodes.size();
    size_t blockMark = db->arena.blockCount();
    std::string oldFile = db->file;
    int32_t rc;
    try {
        db->file = file;
        char *text = db->arena.adopt(std::move(buf));
        rc = readTree(gsv, db, text, length);
    } catch (...) {
        rc = noMemory(gsv, db);
    }
    if (rc != 0) {
        db->nodes.resize(nodeMark);
        db->arena.dropAfter(blockMark);
        // The new name had to be in place while errors were reported, so that they name the
        // failing file. Swapping it back allocates nothing.
        db->file.swap(oldFile);
    }
    return rc;
}

/* ---- Checking against the keyword table, and writing ---- */

struct Checker {
    GsvRec *gsv;
    CDB *db;
    std::string *out; /* text being written (CDB_dump), or null (CDB_parse) */
    const CdbKwDesc *const *rootTable;

    __attribute__((format(printf, 3, 4))) int32_t fail(const CDB_KW *kw, const char *fmt, ...) {
        char what[512];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(what, sizeof what, fmt, ap);
        va_end(ap);
        // The finished text is passed through "%s" because it may hold a percent sign taken from
        // the file, which must not be read as a format again.
        return report(gsv, db, CDB_E_SYNTAX, kw ? kw->line : 0, "%s", what);
    }

    /* Where a keyword stands, for messages. */
    static std::string place(const CDB_KW *parent) {
        if (parent->depth == 0) return "at the top level";
        return "in '" + shown(parent->name) + "'";
    }

    /* Whether the table knows the name anywhere (to tell a misplaced keyword
     * from an unknown one). Tables may refer to themselves, so visited
     * descriptors are skipped. */
    bool knownAnywhere(const CdbKwDesc *const *table, const char *name,
                       std::vector<const CdbKwDesc *> &seen) {
        for (; table && *table; table++) {
            const CdbKwDesc *d = *table;
            if (std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
            seen.push_back(d);
            // The comparison comes before the descent, and seen is shared by the whole recursion,
            // so each descriptor is looked at once even when several keywords list it as a child.
            if (d->name && !strcmp(d->name, name)) return true;
            if (knownAnywhere(d->kids, name, seen)) return true;
        }
        return false;
    }

    /* Matches a keyword by its id when it has one (keywords built by hand
     * or already checked), by its text otherwise. */
    int32_t match(const CDB_KW *kw, const CdbKwDesc *const *table, const CdbKwDesc **found) {
        *found = nullptr;
        for (const CdbKwDesc *const *t = table; t && *t; t++) {
            const CdbKwDesc *d = *t;
            // Table errors are reported without a keyword, hence without a line number: the cause
            // is not in the file.
            if (!d->name) return fail(nullptr, "keyword table: a descriptor has no text");
            if (kw->id != 0 ? d->id == kw->id : !strcmp(d->name, kw->name)) {
                *found = d;
                break;
            }
        }
        if (*found) {
            // A hand-built keyword has to agree with the table in both id and text. Otherwise a
            // dump would write the table's text for the id, and not the text the caller gave.
            if (kw->id != 0 && strcmp((*found)->name, kw->name))
                return fail(kw, "keyword '%s' has the id %d of '%s'", shown(kw->name).c_str(),
                            (int)kw->id, (*found)->name);
            return 0;
        }
        if (kw->id != 0)
            return fail(kw, "keyword '%s' (id %d) is not allowed %s", shown(kw->name).c_str(),
                        (int)kw->id, place(kw->parent).c_str());
        std::vector<const CdbKwDesc *> seen;
        if (knownAnywhere(rootTable, kw->name, seen))
            return fail(kw, "'%s' is not allowed %s", shown(kw->name).c_str(),
                        place(kw->parent).c_str());
        if (kw->parent->depth == 0)
            return fail(kw, "unknown keyword '%s'", shown(kw->name).c_str());
        return fail(kw, "unknown keyword '%s' %s", shown(kw->name).c_str(),
                    place(kw->parent).c_str());
    }

    static std::string choiceList(const CdbChoice *c) {
        std::string s;
        for (; c && c->word; c++) {
            if (!s.empty()) s += ", ";
            s += c->word;
        }
        return s;
    }

    /* A choice word as it can stand bare in the file, or else quoted. */
    static bool bareWord(const char *w) {
        // These would be read back as something else: an empty word vanishes, '#' starts a comment
        // and a lone brace belongs to a block.
        if (!*w || *w == '#' || !strcmp(w, "{") || !strcmp(w, "}")) return false;
        for (; *w; w++)
            if (isBlank(*w) || *w == '"' || *w == '\n' || (unsigned char)*w < 32) return false;
        return true;
    }

    void quote(const char *t) {
        *out += '"';
        for (; *t; t++) {
            // Escapes the two characters that readTree unescapes, so a text reads back unchanged:
            // a"b is written as "a\"b".
            if (*t == '"' || *t == '\\') *out += '\\';
            *out += *t;
        }
        *out += '"';
    }

    /* Types argument i (from 1) of kw by vd, into a.staged, and writes it. */
    int32_t value(const CDB_KW *kw, int i, Arg &a, const CdbValDesc *vd) {
        std::string name = shown(kw->name);
        const char *kwName = name.c_str();
        if (a.kind == ARG_UNSET) return fail(kw, "argument %d of '%s' is not set", i, kwName);
        switch (vd->type) {
            case CDB_VT_TEXT: {
                // Any kind of argument will do as a text, so the bare token 12 becomes the text
                // "12" and a dump writes it quoted. For a word set by the caller the value is used
                // as a pointer to the text.
                const char *t = a.kind == ARG_VALUE ? (const char *)a.value : a.text;
                if (!t) return fail(kw, "argument %d of '%s' has no text", i, kwName);
                // Refused for a dump because the format has no escape for line breaks: a newline
                // would end the line inside the quotes. CDB_parse writes nothing and accepts such
                // a text.
                if (out && strpbrk(t, "\r\n"))
                    return fail(kw, "argument %d of '%s' holds a line break", i, kwName);
                a.staged = (intptr_t)t;
                if (out) quote(t);
                return 0;
            }
            case CDB_VT_INT: {
                int32_t v = 0;
                if (a.kind == ARG_VALUE) {
                    if (a.value < INT32_MIN || a.value > INT32_MAX)
                        return fail(kw, "argument %d of '%s' is out of range", i, kwName);
                    v = (int32_t)a.value;
                } else if (a.kind != ARG_NUMBER) {
                    // A quoted "12" is refused too; an integer has to stand bare in the file.
                    return fail(kw, "argument %d of '%s' must be an integer, found '%s'", i, kwName,
                                shown(a.text).c_str());
                } else if (!numberValue(a.text, &v)) {
                    return fail(kw, "argument %d of '%s' is out of range: %s", i, kwName,
                                shown(a.text).c_str());
                }
                a.staged = v;
                // Written from the number, not from the token, so 007 in the file is dumped as 7.
                if (out) *out += std::to_string(v);
                return 0;
            }
            case CDB_VT_CHOICE: {
                if (!vd->choices)
                    return fail(nullptr, "keyword table: '%s' has a choice without words", kwName);
                const CdbChoice *c = vd->choices;
                if (a.kind == ARG_VALUE) {
                    // The list ends at the entry without a word. A word set by the caller is
                    // compared with the choice values, a token from the file with the choice
                    // words.
                    while (c->word && (intptr_t)c->value != a.value)
                        c++;
                    if (!c->word)
                        return fail(kw, "argument %d of '%s': %ld is no choice (one of %s)", i,
                                    kwName, (long)a.value, choiceList(vd->choices).c_str());
                } else {
                    // Choices ignore case, unlike keywords. The dump uses the table's spelling:
                    // YES matched against yes is written as yes.
                    while (c->word && strcasecmp(c->word, a.text))
                        c++;
                    if (!c->word)
                        return fail(kw, "argument %d of '%s': unknown choice '%s' (one of %s)", i,
                                    kwName, shown(a.text).c_str(), choiceList(vd->choices).c_str());
                }
                a.staged = c->value;
                if (out) {
                    if (bareWord(c->word))
                        *out += c->word;
                    else
                        quote(c->word);
                }
                return 0;
            }
            default:
                return fail(nullptr, "keyword table: '%s' has an unknown value type %d", kwName,
                            (int)vd->type);
        }
    }

    /* Checks (and for a dump, writes) the children of parent against table. */
    int32_t kids(CDB_KW *parent, const CdbKwDesc *const *table) {
        // The pairs hold descriptors already used under this parent, with the keyword that used
        // them, so that a duplicate can be reported with the first one's line. The list is local
        // to one call: the same keyword may appear again under another parent.
        std::vector<std::pair<const CdbKwDesc *, const CDB_KW *>> once;
        for (CDB_KW *kw : parent->kids) {
            const CdbKwDesc *d;
            int32_t rc = match(kw, table, &d);
            if (rc) return rc;
            std::string name = shown(d->name);
            if (!(d->flags & CDB_KW_REPEAT)) {
                for (auto &o : once)
                    if (o.first == d) {
                        if (o.second->line > 0)
                            return fail(kw, "'%s' may appear only once %s (first on line %d)",
                                        name.c_str(), place(parent).c_str(), (int)o.second->line);
                        return fail(kw, "'%s' may appear only once %s", name.c_str(),
                                    place(parent).c_str());
                    }
                once.emplace_back(d, kw);
            }
            // kw->block catches an empty block, which leaves no children behind. The reverse is
            // accepted: a keyword that may have children can stand without a block.
            if (!d->kids && (kw->block || !kw->kids.empty()))
                return fail(kw, "'%s' takes no block", name.c_str());
            if (d->minArgs < 0 || d->maxArgs < d->minArgs || (d->maxArgs > 0 && !d->argTypes))
                return fail(nullptr, "keyword table: bad argument bounds of '%s'", name.c_str());
            int n = (int)kw->args.size();
            if (n < d->minArgs || n > d->maxArgs) {
                if (d->minArgs == d->maxArgs)
                    return fail(kw, "'%s' takes %d argument%s, found %d", name.c_str(),
                                (int)d->minArgs, d->minArgs == 1 ? "" : "s", n);
                return fail(kw, "'%s' takes %d to %d arguments, found %d", name.c_str(),
                            (int)d->minArgs, (int)d->maxArgs, n);
            }
            if (out) {
                if (!isKeywordText(d->name))
                    return fail(nullptr, "keyword table: '%s' cannot be written as a keyword",
                                name.c_str());
                // Top-level keywords have depth 1 and get no indent; depth 3 gets 8 spaces.
                out->append(4 * (kw->depth - 1), ' ');
                *out += d->name;
            }
            for (int i = 0; i < n; i++) {
                // i stays below maxArgs after the count test above, so the table must supply
                // maxArgs entries in argTypes.
                const CdbValDesc *vd = d->argTypes[i];
                if (!vd)
                    return fail(nullptr, "keyword table: '%s' lacks argument type %d", name.c_str(),
                                i + 1);
                if (out) *out += ' ';
                rc = value(kw, i + 1, kw->args[i], vd);
                if (rc) return rc;
            }
            kw->stagedId = d->id;
            if (d->kids) {
                // The table decides about the braces, not the tree: a keyword that may have
                // children is dumped with a block even when it has none.
                if (out) *out += " {\n";
                rc = kids(kw, d->kids);
                if (rc) return rc;
                if (out) {
                    out->append(4 * (kw->depth - 1), ' ');
                    *out += "}\n";
                }
            } else if (out) {
                *out += '\n';
            }
        }
        return 0;
    }

    /* Keeps the ids and typed values that a successful check computed. */
    static void commit(CDB_KW *parent) {
        for (CDB_KW *kw : parent->kids) {
            kw->id = kw->stagedId;
            // A value set by the caller is already in its final form. For arguments from the file
            // the token text and kind stay, so a later check types them afresh from the text.
            for (Arg &a : kw->args)
                if (a.kind != ARG_VALUE) a.value = a.staged;
            commit(kw);
        }
        // The children's ids have just changed, so the order in byId no longer holds and lookups
        // by id would fail without this.
        regroup(parent);
    }
};

}  // namespace

/* ---- Interface ---- */

extern "C" {

XAM_API int32_t CDB_create(GsvRec *gsv, CDB **db, const char *name) {
    (void)gsv;
    if (!db) return CDB_E_ARG;
    *db = nullptr;
    CDB *d = new (std::nothrow) CDB();
    if (!d) return CDB_E_NOMEM;
    try {
        d->file = name ? name : "";
        d->root = newNode(d, nullptr);
        // A copy of its own, because db->file changes with later reads while the root keeps the
        // name given at creation.
        d->root->name = d->arena.dup(d->file.c_str());
    } catch (...) {
        delete d;
        return CDB_E_NOMEM;
    }
    *db = d;
    return 0;
}

XAM_API int32_t CDB_destroy(GsvRec *gsv, CDB *db) {
    (void)gsv;
    // Frees every node and text at once, so keywords, names and text arguments obtained from this
    // database must not be used afterwards. A null database is accepted.
    delete db;
    return 0;
}

XAM_API int32_t CDB_read(GsvRec *gsv, CDB *db, const char *path, int32_t flags, int32_t reserved1,
                         int32_t reserved2) {
    if (!db) return CDB_E_ARG;
    db->error.clear();
    if (flags || reserved1 || reserved2)
        return report(gsv, db, CDB_E_ARG, 0, "unsupported read flags");
    std::string file;
    try {
        file = path ? path : db->file;
    } catch (...) {
        return noMemory(gsv, db);
    }
    FILE *f = fopen(file.c_str(), "rb");
    if (!f) {
        // errno is taken before the string copies below, which may change it.
        int e = errno;
        // report puts db->file in front of the message, so the name is exchanged for the length of
        // the call and then put back: a file that could not be opened does not become the default
        // path.
        std::string keep = db->file;
        db->file = file;
        int32_t rc = report(gsv, db, CDB_E_OPEN, 0, "cannot open: %s", strerror(e));
        db->file = keep;
        return rc;
    }
    struct stat st;
    size_t cap = 4096;
    if (fstat(fileno(f), &st) == 0) {
        // On Linux opening a directory for reading succeeds and the failure comes with the first
        // read, so it is caught here with a clearer message.
        if (S_ISDIR(st.st_mode)) {
            fclose(f);
            std::string keep = db->file;
            db->file = file;
            int32_t rc = report(gsv, db, CDB_E_OPEN, 0, "cannot read: is a directory");
            db->file = keep;
            return rc;
        }
        // One byte more than the size lets the last fread meet the end of the file without
        // enlarging the buffer first. The size is a hint: a file that grows, or one that reports
        // size 0, is still read to its end by the loop.
        if (st.st_size > 0 && (uint64_t)st.st_size <= kMaxInput) cap = (size_t)st.st_size + 1;
    }
    /* Read it whole (one byte beyond the limit tells a file that is too big). */
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap + 1]);
    size_t len = 0;
    int32_t rc = 0;
    while (buf) {
        if (len == cap) {
            // At this point kMaxInput + 1 bytes have been read, which is enough to know that the
            // file is too big.
            if (cap > kMaxInput) break;
            // Starting from 4096, the capacity doubles up to 16777216, which is kMaxInput, and
            // then takes one last step to 16777217. Each buffer has one more byte than its
            // capacity for the terminator that readTree writes.
            size_t ncap = std::min(cap * 2, kMaxInput + 1);
            std::unique_ptr<char[]> nb(new (std::nothrow) char[ncap + 1]);
            if (nb) memcpy(nb.get(), buf.get(), len);
            // If the allocation failed this makes buf null, which ends the loop and is reported as
            // out of memory below.
            buf = std::move(nb);
            cap = ncap;
            continue;
        }
        size_t got = fread(buf.get() + len, 1, cap - len, f);
        len += got;
        if (got == 0) break;
    }
    // The stream's error state and errno are both taken before fclose, which ends the stream and
    // may change errno.
    bool ioError = buf && ferror(f);
    int e = errno;
    fclose(f);
    std::string keep = db->file;
    db->file = file;
    if (!buf)
        rc = noMemory(gsv, db);
    else if (ioError)
        rc = report(gsv, db, CDB_E_OPEN, 0, "cannot read: %s", strerror(e));
    else if (len > kMaxInput)
        rc = report(gsv, db, CDB_E_SYNTAX, 0, "file is larger than %zu bytes", kMaxInput);
    db->file = keep;
    if (rc) return rc;
    return readBuffer(gsv, db, file.c_str(), std::move(buf), len);
}

XAM_API int32_t CDB_read_text(GsvRec *gsv, CDB *db, const char *name, const char *text,
                              size_t length) {
    if (!db) return CDB_E_ARG;
    db->error.clear();
    // A null text of length 0 is allowed and reads as an empty configuration.
    if (!text && length) return report(gsv, db, CDB_E_ARG, 0, "no text to read");
    std::string file;
    try {
        file = name ? name : db->file;
    } catch (...) {
        return noMemory(gsv, db);
    }
    if (length > kMaxInput) {
        std::string keep = db->file;
        db->file = file;
        int32_t rc = report(gsv, db, CDB_E_SYNTAX, 0, "text is larger than %zu bytes", kMaxInput);
        db->file = keep;
        return rc;
    }
    // The tree keeps pointers into the buffer and readTree writes into it, so it works on a copy;
    // the caller's text is not changed and need not outlive the call.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[length + 1]);
    if (!buf) return noMemory(gsv, db);
    if (length) memcpy(buf.get(), text, length);
    return readBuffer(gsv, db, file.c_str(), std::move(buf), length);
}

XAM_API int32_t CDB_parse(GsvRec *gsv, CDB *db, const CdbKwDesc *const *rootKeywords) {
    if (!db) return CDB_E_ARG;
    db->error.clear();
    if (!rootKeywords) return report(gsv, db, CDB_E_ARG, 0, "no keyword table");
    try {
        Checker c{gsv, db, nullptr, rootKeywords};
        // The check goes over the whole tree and stores its results aside; ids and values change
        // in commit, after no error was found. Lookups by table id find keywords from a file from
        // then on.
        int32_t rc = c.kids(db->root, rootKeywords);
        if (rc) return rc;
        Checker::commit(db->root);
    } catch (...) {
        return noMemory(gsv, db);
    }
    return 0;
}

XAM_API const char *CDB_get_error(GsvRec *gsv, CDB *db) {
    (void)gsv;
    if (!db || db->error.empty()) return nullptr;
    // The pointer leads into db->error, which the next read, check, dump or change of the tree
    // clears. A caller that needs the message for longer has to copy it.
    return db->error.c_str();
}

XAM_API CDB_KW *CDB_get_rootkw(GsvRec *gsv, CDB *db) {
    (void)gsv;
    return db ? db->root : nullptr;
}

XAM_API int32_t CDB_get_childct(GsvRec *gsv, CDB_KW *kw, int32_t id) {
    (void)gsv;
    if (!kw) return 0;
    // Id 0 asks for all children, so keywords that have no id yet cannot be selected by it
    // separately.
    if (id == 0) return (int32_t)kw->kids.size();
    return (int32_t)withId(kw, id).second;
}

XAM_API CDB_KW *CDB_get_childkw(GsvRec *gsv, CDB_KW *kw, int32_t id, int32_t n) {
    (void)gsv;
    if (!kw || n < 0) return nullptr;
    if (id == 0) return (size_t)n < kw->kids.size() ? kw->kids[n] : nullptr;
    auto r = withId(kw, id);
    // n counts from 0 among the children with this id, in the order of the file; keywords added by
    // hand follow the earlier ones with the same id.
    return (size_t)n < r.second ? kw->byId[r.first + n] : nullptr;
}

XAM_API int32_t CDB_get_argct(GsvRec *gsv, CDB_KW *kw) {
    (void)gsv;
    // The keyword itself counts as argument 0: the line "a b c" gives 3.
    return kw ? (int32_t)kw->args.size() + 1 : 0;
}

XAM_API intptr_t CDB_get_argval(GsvRec *gsv, CDB_KW *kw, int32_t i) {
    (void)gsv;
    if (!kw) return 0;
    if (i == -1) return kw->id;
    if (i == 0) return (intptr_t)kw->name;
    // 0 is also what an argument that was never set gives, and a checked integer 0, so callers
    // should go by CDB_get_argct for the number of arguments.
    if (i < 0 || (size_t)i > kw->args.size()) return 0;
    return kw->args[i - 1].value;
}

XAM_API CDB_KW *CDB_add_childkw(GsvRec *gsv, CDB *db, CDB_KW *parent, int32_t flags,
                                const char *name, int32_t id) {
    if (!db) return nullptr;
    db->error.clear();
    if (!parent || parent->db != db) {
        report(gsv, db, CDB_E_ARG, 0, "add: the parent keyword is not of this database");
        return nullptr;
    }
    if (!name || flags) {
        report(gsv, db, CDB_E_ARG, 0, "add: no keyword text, or flags given");
        return nullptr;
    }
    if (parent->depth >= CDB_MAX_DEPTH) {
        report(gsv, db, CDB_E_SYNTAX, 0, "add '%s': keywords nested deeper than %d levels",
               shown(name).c_str(), CDB_MAX_DEPTH);
        return nullptr;
    }
    try {
        const char *copy = db->arena.dup(name);
        // Room in both lists is reserved before the node is made, so the linking below does not
        // allocate. Without it, a failure between the two insertions would leave the keyword in
        // one list and not in the other.
        parent->kids.reserve(parent->kids.size() + 1);
        parent->byId.reserve(parent->byId.size() + 1);
        CDB_KW *kw = newNode(db, parent);
        kw->name = copy;
        kw->id = id;
        parent->kids.push_back(kw);
        parent->byId.insert(
            std::upper_bound(parent->byId.begin(), parent->byId.end(), id, idBeforeKw), kw);
        return kw;
    } catch (...) {
        noMemory(gsv, db);
        return nullptr;
    }
}

XAM_API int32_t CDB_set_argct(GsvRec *gsv, CDB *db, CDB_KW *kw, int32_t count) {
    if (!db) return CDB_E_ARG;
    db->error.clear();
    if (!kw || kw->db != db || kw == db->root || count < 1)
        return report(gsv, db, CDB_E_ARG, 0, "set_argct: bad keyword or count %d", (int)count);
    try {
        // count includes the keyword, as in CDB_get_argct, so 3 makes room for two arguments.
        // Existing arguments within the new count are kept; added ones are ARG_UNSET and fail a
        // check until CDB_set_argval fills them.
        kw->args.resize((size_t)count - 1);
    } catch (...) {
        return noMemory(gsv, db);
    }
    return 0;
}

XAM_API int32_t CDB_set_argval(GsvRec *gsv, CDB *db, CDB_KW *kw, int32_t i, intptr_t value) {
    if (!db) return CDB_E_ARG;
    db->error.clear();
    // Starting at 1 shuts out index 0, the keyword text, and -1, the id, which CDB_get_argval can
    // read but this call cannot change.
    if (!kw || kw->db != db || i < 1 || (size_t)i > kw->args.size())
        return report(gsv, db, CDB_E_ARG, 0, "set_argval: bad keyword or argument %d", (int)i);
    Arg &a = kw->args[i - 1];
    a.kind = ARG_VALUE;
    a.text = nullptr;
    // For a text argument this stores the pointer and not the characters, so the text must stay in
    // place for as long as the database may be checked, dumped or queried. The type is tested at
    // the next check, not here.
    a.value = value;
    return 0;
}

XAM_API int32_t CDB_dump(GsvRec *gsv, CDB *db, const CdbKwDesc *const *rootKeywords, OSTR *stream) {
    if (!db) return CDB_E_ARG;
    db->error.clear();
    if (!rootKeywords || !stream) return report(gsv, db, CDB_E_ARG, 0, "no table or stream");
    std::string text;
    try {
        Checker c{gsv, db, &text, rootKeywords};
        // The text is collected in memory, so nothing reaches the stream unless the whole tree
        // passes the check. There is no commit here: a dump leaves ids and values as callers see
        // them.
        int32_t rc = c.kids(db->root, rootKeywords);
        if (rc) return rc;
    } catch (...) {
        return noMemory(gsv, db);
    }
    /* The stream takes at most 2^31-1 bytes per call. */
    for (size_t off = 0; off < text.size();) {
        // Pieces of at most 1048576 bytes keep the cast to 32 bits exact: a text of 2621440 bytes
        // goes out as two full pieces and one of 524288. If a later piece fails, the earlier ones
        // are already in the stream.
        size_t n = std::min(text.size() - off, (size_t)1 << 20);
        if (OSTR_write(gsv, stream, text.data() + off, (int32_t)n) != 0)
            return report(gsv, db, CDB_E_WRITE, 0, "cannot write the configuration");
        off += n;
    }
    return 0;
}

}  // extern "C"
