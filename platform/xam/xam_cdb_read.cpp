// SPDX-License-Identifier: Apache-2.0
/* The host kit's configuration database: the reader of the kit's text
 * format. A file or a caller's text is read whole, cut into tokens in place
 * and built into the generic keyword tree; a failed read leaves the tree as
 * it was and reports the file, the line and the problem. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>

#include "xam_cdb_private.h"

using namespace xam_cdb;

namespace {

/* Largest input that CDB_read accepts; bigger files are refused with a
 * message rather than read in part. */
constexpr size_t kMaxInput = 16u << 20;

bool isNumberText(const char *s) {
    if (*s == '-') s++;
    if (!*s) return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

/* report() with the message naming file instead of the database's own file. */
__attribute__((format(printf, 5, 6))) int32_t reportAs(GsvRec *gsv, CDB *db,
                                                       const std::string &file, int32_t code,
                                                       const char *fmt, ...) {
    std::string keep = db->file;
    db->file = file;
    va_list ap;
    va_start(ap, fmt);
    int32_t rc = vreport(gsv, db, code, 0, fmt, ap);
    va_end(ap);
    db->file = keep;
    return rc;
}

/* Builds a tree from text[0..length) (which must have a spare byte at
 * text[length]; the text is cut into tokens in place and becomes the storage
 * of the tree's texts). New nodes go to db->nodes; on success the root's
 * children are replaced by the file's top-level statements. */
int32_t readTree(GsvRec *gsv, CDB *db, char *text, size_t length) {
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
        if (le > p && le[-1] == '\r') le--;
        if ((size_t)(le - p) > CDB_MAX_LINE)
            return report(gsv, db, CDB_E_SYNTAX, lineNo, "line is longer than %d bytes",
                          CDB_MAX_LINE);
        if (memchr(p, '\0', le - p))
            return report(gsv, db, CDB_E_SYNTAX, lineNo, "line holds a NUL byte");
        *le = '\0';

        char *s = p;
        p = next;
        while (isBlank(*s))
            s++;
        if (!*s || *s == '#') continue;

        if (*s == '}') {
            for (s++; isBlank(*s); s++) {
            }
            if (*s && *s != '#')
                return report(gsv, db, CDB_E_SYNTAX, lineNo, "'}' must stand on its own line");
            if (openers.empty())
                return report(gsv, db, CDB_E_SYNTAX, lineNo, "'}' without an open block");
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
            a.value = (intptr_t)a.text;
            kw->args.push_back(a);
        }
        if (kw->block) {
            open.emplace_back();
            openers.push_back(kw);
            cur = kw;
        }
    }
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
        db->file.swap(oldFile);
    }
    return rc;
}
}  // namespace

/* ---- Interface ---- */

extern "C" {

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
        int e = errno;
        return reportAs(gsv, db, file, CDB_E_OPEN, "cannot open: %s", strerror(e));
    }
    struct stat st;
    size_t cap = 4096;
    if (fstat(fileno(f), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            fclose(f);
            return reportAs(gsv, db, file, CDB_E_OPEN, "cannot read: is a directory");
        }
        if (st.st_size > 0 && (uint64_t)st.st_size <= kMaxInput) cap = (size_t)st.st_size + 1;
    }
    /* Read it whole (one byte beyond the limit tells a file that is too big). */
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap + 1]);
    size_t len = 0;
    while (buf) {
        if (len == cap) {
            if (cap > kMaxInput) break;
            size_t ncap = std::min(cap * 2, kMaxInput + 1);
            std::unique_ptr<char[]> nb(new (std::nothrow) char[ncap + 1]);
            if (nb) memcpy(nb.get(), buf.get(), len);
            buf = std::move(nb);
            cap = ncap;
            continue;
        }
        size_t got = fread(buf.get() + len, 1, cap - len, f);
        len += got;
        if (got == 0) break;
    }
    bool ioError = buf && ferror(f);
    int e = errno;
    fclose(f);
    if (!buf) return reportAs(gsv, db, file, CDB_E_NOMEM, "out of memory");
    if (ioError) return reportAs(gsv, db, file, CDB_E_OPEN, "cannot read: %s", strerror(e));
    if (len > kMaxInput)
        return reportAs(gsv, db, file, CDB_E_SYNTAX, "file is larger than %zu bytes", kMaxInput);
    return readBuffer(gsv, db, file.c_str(), std::move(buf), len);
}

XAM_API int32_t CDB_read_text(GsvRec *gsv, CDB *db, const char *name, const char *text,
                              size_t length) {
    if (!db) return CDB_E_ARG;
    db->error.clear();
    if (!text && length) return report(gsv, db, CDB_E_ARG, 0, "no text to read");
    std::string file;
    try {
        file = name ? name : db->file;
    } catch (...) {
        return noMemory(gsv, db);
    }
    if (length > kMaxInput)
        return reportAs(gsv, db, file, CDB_E_SYNTAX, "text is larger than %zu bytes", kMaxInput);
    std::unique_ptr<char[]> buf(new (std::nothrow) char[length + 1]);
    if (!buf) return noMemory(gsv, db);
    if (length) memcpy(buf.get(), text, length);
    return readBuffer(gsv, db, file.c_str(), std::move(buf), length);
}

}  // extern "C"
