// SPDX-License-Identifier: Apache-2.0
/* The host kit's configuration database: the writer of the kit's text
 * format (CDB_dump). The check of xam_cdb_check.cpp walks the tree and hands
 * each statement's texts to the helpers here; the finished text goes to the
 * caller's stream only when the whole tree passed, and CDB_read reads it back
 * to the same tree. */
#include <string.h>

#include <algorithm>

#include "xam_cdb_private.h"

namespace xam_cdb {

namespace {

/* A choice word as it can stand bare in the file, or else quoted. */
bool bareWord(const char *w) {
    if (!*w || *w == '#' || !strcmp(w, "{") || !strcmp(w, "}")) return false;
    for (; *w; w++)
        if (isBlank(*w) || *w == '"' || *w == '\n' || (unsigned char)*w < 32) return false;
    return true;
}

}  // namespace

void writeIndent(std::string *out, int32_t depth) {
    out->append(4 * (depth - 1), ' ');
}

void writeQuoted(std::string *out, const char *t) {
    *out += '"';
    for (; *t; t++) {
        if (*t == '"' || *t == '\\') *out += '\\';
        *out += *t;
    }
    *out += '"';
}

void writeChoice(std::string *out, const char *word) {
    if (bareWord(word))
        *out += word;
    else
        writeQuoted(out, word);
}

}  // namespace xam_cdb

using namespace xam_cdb;

extern "C" {

XAM_API int32_t CDB_dump(GsvRec *gsv, CDB *db, const CdbKwDesc *const *rootKeywords, OSTR *stream) {
    if (!db) return CDB_E_ARG;
    db->error.clear();
    if (!rootKeywords || !stream) return report(gsv, db, CDB_E_ARG, 0, "no table or stream");
    std::string text;
    int32_t rc = checkTree(gsv, db, rootKeywords, &text);
    if (rc) return rc;
    /* The stream takes at most 2^31-1 bytes per call. */
    for (size_t off = 0; off < text.size();) {
        size_t n = std::min(text.size() - off, (size_t)1 << 20);
        if (OSTR_write(gsv, stream, text.data() + off, (int32_t)n) != 0)
            return report(gsv, db, CDB_E_WRITE, 0, "cannot write the configuration");
        off += n;
    }
    return 0;
}

}  // extern "C"
