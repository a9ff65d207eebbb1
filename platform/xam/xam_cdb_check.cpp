// SPDX-License-Identifier: Apache-2.0
/* The host kit's configuration database: the check of a keyword tree
 * against a caller's keyword table (CDB_parse), which also types the
 * arguments. CDB_dump runs the same check and writes each statement as it
 * passes, so that only a tree that passes is ever written. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "xam_cdb_private.h"

namespace xam_cdb {

namespace {

/* Decimal text to a 32-bit integer; false when it does not fit. */
bool numberValue(const char *s, int32_t *out) {
    bool neg = *s == '-';
    if (neg) s++;
    int64_t v = 0;
    for (; *s; s++) {
        v = v * 10 + (*s - '0');
        if (v > (int64_t)INT32_MAX + 1) return false;
    }
    if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = (int32_t)v;
    return true;
}

struct Checker {
    GsvRec *gsv;
    CDB *db;
    std::string *out; /* text being written (CDB_dump), or null (CDB_parse) */
    const CdbKwDesc *const *rootTable;

    __attribute__((format(printf, 3, 4))) int32_t fail(const CDB_KW *kw, const char *fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        int32_t rc = vreport(gsv, db, CDB_E_SYNTAX, kw ? kw->line : 0, fmt, ap);
        va_end(ap);
        return rc;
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
            if (!d->name) return fail(nullptr, "keyword table: a descriptor has no text");
            if (kw->id != 0 ? d->id == kw->id : !strcmp(d->name, kw->name)) {
                *found = d;
                break;
            }
        }
        if (*found) {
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

    /* Types argument i (from 1) of kw by vd, into a.staged, and writes it. */
    int32_t value(const CDB_KW *kw, int i, Arg &a, const CdbValDesc *vd) {
        std::string name = shown(kw->name);
        const char *kwName = name.c_str();
        if (a.kind == ARG_UNSET) return fail(kw, "argument %d of '%s' is not set", i, kwName);
        switch (vd->type) {
            case CDB_VT_TEXT: {
                const char *t = a.kind == ARG_VALUE ? (const char *)a.value : a.text;
                if (!t) return fail(kw, "argument %d of '%s' has no text", i, kwName);
                if (out && strpbrk(t, "\r\n"))
                    return fail(kw, "argument %d of '%s' holds a line break", i, kwName);
                a.staged = (intptr_t)t;
                if (out) writeQuoted(out, t);
                return 0;
            }
            case CDB_VT_INT: {
                int32_t v = 0;
                if (a.kind == ARG_VALUE) {
                    if (a.value < INT32_MIN || a.value > INT32_MAX)
                        return fail(kw, "argument %d of '%s' is out of range", i, kwName);
                    v = (int32_t)a.value;
                } else if (a.kind != ARG_NUMBER) {
                    return fail(kw, "argument %d of '%s' must be an integer, found '%s'", i, kwName,
                                shown(a.text).c_str());
                } else if (!numberValue(a.text, &v)) {
                    return fail(kw, "argument %d of '%s' is out of range: %s", i, kwName,
                                shown(a.text).c_str());
                }
                a.staged = v;
                if (out) *out += std::to_string(v);
                return 0;
            }
            case CDB_VT_CHOICE: {
                if (!vd->choices)
                    return fail(nullptr, "keyword table: '%s' has a choice without words", kwName);
                const CdbChoice *c = vd->choices;
                if (a.kind == ARG_VALUE) {
                    while (c->word && (intptr_t)c->value != a.value)
                        c++;
                    if (!c->word)
                        return fail(kw, "argument %d of '%s': %ld is no choice (one of %s)", i,
                                    kwName, (long)a.value, choiceList(vd->choices).c_str());
                } else {
                    while (c->word && strcasecmp(c->word, a.text))
                        c++;
                    if (!c->word)
                        return fail(kw, "argument %d of '%s': unknown choice '%s' (one of %s)", i,
                                    kwName, shown(a.text).c_str(), choiceList(vd->choices).c_str());
                }
                a.staged = c->value;
                if (out) writeChoice(out, c->word);
                return 0;
            }
            default:
                return fail(nullptr, "keyword table: '%s' has an unknown value type %d", kwName,
                            (int)vd->type);
        }
    }

    /* Checks (and for a dump, writes) the children of parent against table. */
    int32_t kids(CDB_KW *parent, const CdbKwDesc *const *table) {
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
                writeIndent(out, kw->depth);
                *out += d->name;
            }
            for (int i = 0; i < n; i++) {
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
                if (out) *out += " {\n";
                rc = kids(kw, d->kids);
                if (rc) return rc;
                if (out) {
                    writeIndent(out, kw->depth);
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
            for (Arg &a : kw->args)
                if (a.kind != ARG_VALUE) a.value = a.staged;
            commit(kw);
        }
        regroup(parent);
    }
};

}  // namespace

int32_t checkTree(GsvRec *gsv, CDB *db, const CdbKwDesc *const *root, std::string *out) {
    try {
        Checker c{gsv, db, out, root};
        int32_t rc = c.kids(db->root, root);
        if (rc) return rc;
        if (!out) Checker::commit(db->root);
    } catch (...) {
        return noMemory(gsv, db);
    }
    return 0;
}

}  // namespace xam_cdb

using namespace xam_cdb;

extern "C" {

XAM_API int32_t CDB_parse(GsvRec *gsv, CDB *db, const CdbKwDesc *const *rootKeywords) {
    if (!db) return CDB_E_ARG;
    db->error.clear();
    if (!rootKeywords) return report(gsv, db, CDB_E_ARG, 0, "no keyword table");
    return checkTree(gsv, db, rootKeywords, nullptr);
}

}  // extern "C"
