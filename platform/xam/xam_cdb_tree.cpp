// SPDX-License-Identifier: Apache-2.0
/* The host kit's configuration database: its records, the navigation of the
 * keyword tree, the keywords and arguments built by hand, and the message
 * helpers that the reader, the check and the writer share. */
#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <new>

#include "xam_cdb_private.h"

namespace xam_cdb {

namespace {

bool idLess(const CDB_KW *a, const CDB_KW *b) {
    return a->id < b->id;
}
bool kwBeforeId(const CDB_KW *a, int32_t id) {
    return a->id < id;
}
bool idBeforeKw(int32_t id, const CDB_KW *b) {
    return id < b->id;
}

/* The children of kw with the given id: where they start in kw->byId and
 * how many there are. */
std::pair<size_t, size_t> withId(const CDB_KW *kw, int32_t id) {
    auto lo = std::lower_bound(kw->byId.begin(), kw->byId.end(), id, kwBeforeId);
    auto hi = std::upper_bound(lo, kw->byId.end(), id, idBeforeKw);
    return {(size_t)(lo - kw->byId.begin()), (size_t)(hi - lo)};
}

}  // namespace

void regroup(CDB_KW *kw) {
    kw->byId = kw->kids;
    std::stable_sort(kw->byId.begin(), kw->byId.end(), idLess);
}

std::string shown(const char *s) {
    std::string out;
    size_t n = 0;
    for (; s[n] && n < 60; n++) {
        unsigned char c = (unsigned char)s[n];
        out += (c < 32 || c == 127) ? '?' : (char)c;
    }
    if (s[n]) out += "...";
    return out;
}

int32_t vreport(GsvRec *gsv, CDB *db, int32_t code, int32_t line, const char *fmt, va_list ap) {
    char what[512];
    vsnprintf(what, sizeof what, fmt, ap);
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
    MSG_message(gsv, 2, -3, text.c_str());
    return code;
}

int32_t report(GsvRec *gsv, CDB *db, int32_t code, int32_t line, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int32_t rc = vreport(gsv, db, code, line, fmt, ap);
    va_end(ap);
    return rc;
}

int32_t noMemory(GsvRec *gsv, CDB *db) {
    return report(gsv, db, CDB_E_NOMEM, 0, "out of memory");
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r';
}

bool isKeywordText(const char *s) {
    unsigned char c = (unsigned char)*s;
    if (!(isalpha(c) || c == '_')) return false;
    for (s++; *s; s++) {
        c = (unsigned char)*s;
        if (!(isalnum(c) || c == '_' || c == '.' || c == '-')) return false;
    }
    return true;
}

CDB_KW *newNode(CDB *db, CDB_KW *parent) {
    db->nodes.emplace_back(new CDB_KW());
    CDB_KW *kw = db->nodes.back().get();
    kw->db = db;
    kw->parent = parent;
    kw->depth = parent ? parent->depth + 1 : 0;
    return kw;
}

}  // namespace xam_cdb

using namespace xam_cdb;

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
    delete db;
    return 0;
}

XAM_API const char *CDB_get_error(GsvRec *gsv, CDB *db) {
    (void)gsv;
    if (!db || db->error.empty()) return nullptr;
    return db->error.c_str();
}

XAM_API CDB_KW *CDB_get_rootkw(GsvRec *gsv, CDB *db) {
    (void)gsv;
    return db ? db->root : nullptr;
}

XAM_API int32_t CDB_get_childct(GsvRec *gsv, CDB_KW *kw, int32_t id) {
    (void)gsv;
    if (!kw) return 0;
    if (id == 0) return (int32_t)kw->kids.size();
    return (int32_t)withId(kw, id).second;
}

XAM_API CDB_KW *CDB_get_childkw(GsvRec *gsv, CDB_KW *kw, int32_t id, int32_t n) {
    (void)gsv;
    if (!kw || n < 0) return nullptr;
    if (id == 0) return (size_t)n < kw->kids.size() ? kw->kids[n] : nullptr;
    auto r = withId(kw, id);
    return (size_t)n < r.second ? kw->byId[r.first + n] : nullptr;
}

XAM_API int32_t CDB_get_argct(GsvRec *gsv, CDB_KW *kw) {
    (void)gsv;
    return kw ? (int32_t)kw->args.size() + 1 : 0;
}

XAM_API intptr_t CDB_get_argval(GsvRec *gsv, CDB_KW *kw, int32_t i) {
    (void)gsv;
    if (!kw) return 0;
    if (i == -1) return kw->id;
    if (i == 0) return (intptr_t)kw->name;
    if (i < 0 || (size_t)i > kw->args.size()) return 0;
    return kw->args[i - 1].value;
}

XAM_API int32_t CDB_get_line(GsvRec *gsv, CDB_KW *kw) {
    (void)gsv;
    return kw ? kw->line : 0;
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
        kw->args.resize((size_t)count - 1);
    } catch (...) {
        return noMemory(gsv, db);
    }
    return 0;
}

XAM_API int32_t CDB_set_argval(GsvRec *gsv, CDB *db, CDB_KW *kw, int32_t i, intptr_t value) {
    if (!db) return CDB_E_ARG;
    db->error.clear();
    if (!kw || kw->db != db || i < 1 || (size_t)i > kw->args.size())
        return report(gsv, db, CDB_E_ARG, 0, "set_argval: bad keyword or argument %d", (int)i);
    Arg &a = kw->args[i - 1];
    a.kind = ARG_VALUE;
    a.text = nullptr;
    a.value = value;
    return 0;
}

}  // extern "C"
