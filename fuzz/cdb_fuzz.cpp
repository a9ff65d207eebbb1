// SPDX-License-Identifier: Apache-2.0
// Fuzzes the configuration database: any bytes go through the reader and the
// check, once against the gateway's own keyword table and once against a local
// table with optional arguments. Text that passes is written, read back and
// written again; the two texts must be equal and the second read must pass the
// check, or the writer and reader disagree.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "config/ugw_cfg.h"
#include "xam.h"

namespace {

// Each value has three spellings, so "TRUE" in the input may come back as another word of the same
// value. That is why oneTable compares the two written texts with each other and never the input
// with the first text. The entry with the null name ends the list.
const CdbChoice kBool[] = {{0, "NO"}, {1, "YES"}, {0, "FALSE"}, {1, "TRUE"},
                           {0, "0"},  {1, "1"},   {0, nullptr}};
const CdbChoice kMode[] = {{0, "DOCUMENT"}, {1, "WEBSERVER"}, {2, "DIRECTORY"},
                           {3, "REALM"},    {4, "NONE"},      {0, nullptr}};
const CdbValDesc vStr = {CDB_VT_TEXT, 0, nullptr, 0};
const CdbValDesc vInt = {CDB_VT_INT, 0, nullptr, 0};
const CdbValDesc vBool = {CDB_VT_CHOICE, 0, kBool, 0};
const CdbValDesc vMode = {CDB_VT_CHOICE, 0, kMode, 0};
const CdbValDesc *const aStr[] = {&vStr};
const CdbValDesc *const aInt[] = {&vInt};
const CdbValDesc *const aStrInt[] = {&vStr, &vInt};
const CdbValDesc *const aStrStr[] = {&vStr, &vStr};
const CdbValDesc *const aBool[] = {&vBool};
const CdbValDesc *const aMode[] = {&vMode};
// R marks a keyword that may come again beside itself, such as url or header; O marks one that may
// come once.
const int16_t R = CDB_KW_REPEAT, O = CDB_KW_ONCE;

const CdbKwDesc kCookieHeadersOnly = {"cookieheadersonly", 1, 1, 1, aBool, nullptr, O, {}};
const CdbKwDesc kUseCookies = {"useCookies", 2, 1, 1, aBool, nullptr, O, {}};
const CdbKwDesc kCookieUrlFile = {"cookieUrlFile", 3, 1, 1, aStr, nullptr, O, {}};
// A child list ends with nullptr, so a new keyword goes in before it. Numbers need to differ only
// among siblings: 1 is cookieheadersonly here, redirectheadersonly under redirect, mode under
// security and repository at the top.
const CdbKwDesc *const kidsCookies[] = {&kCookieHeadersOnly, &kUseCookies, &kCookieUrlFile,
                                        nullptr};
const CdbKwDesc kCookies = {"cookies", 23, 0, 0, nullptr, kidsCookies, O, {}};
const CdbKwDesc kRedirectHeadersOnly = {"redirectheadersonly", 1, 1, 1, aBool, nullptr, O, {}};
const CdbKwDesc *const kidsRedirect[] = {&kRedirectHeadersOnly, nullptr};
const CdbKwDesc kRedirect = {"redirect", 24, 0, 0, nullptr, kidsRedirect, O, {}};
const CdbKwDesc kMode_ = {"mode", 1, 1, 1, aMode, nullptr, O, {}};
const CdbKwDesc kCacheTimeout = {"cachetimeout", 2, 1, 1, aInt, nullptr, O, {}};
const CdbKwDesc kPreauth = {"usePreauthentication", 3, 1, 1, aBool, nullptr, O, {}};
const CdbKwDesc *const kidsSecurity[] = {&kMode_, &kCacheTimeout, &kPreauth, nullptr};
const CdbKwDesc kSecurity = {"security", 25, 0, 0, nullptr, kidsSecurity, O, {}};

const CdbKwDesc kModuleId = {"securityModuleId", 11, 1, 1, aInt, nullptr, O, {}};
const CdbKwDesc kUrl = {"url", 13, 1, 1, aStr, nullptr, R, {}};
const CdbKwDesc kServer = {"server", 14, 1, 1, aStr, nullptr, R, {}};
const CdbKwDesc kLoginUrl = {"loginURL", 9, 1, 1, aStr, nullptr, O, {}};
const CdbKwDesc kModuleData = {"moduleData", 40, 2, 2, aStrStr, nullptr, R, {}};
const CdbKwDesc *const kidsRepository[] = {&kModuleId, &kUrl,        &kLoginUrl,
                                           &kServer,   &kCookies,    &kRedirect,
                                           &kSecurity, &kModuleData, nullptr};
const CdbKwDesc kRepository = {"repository", 1, 1, 1, aStr, kidsRepository, R, {}};

// url and server are the same descriptors that repository uses, so a change to either of them
// changes what both parents accept.
const CdbKwDesc *const kidsNoProxy[] = {&kUrl, &kServer, nullptr};
const CdbKwDesc kNoProxy = {"noProxy", 22, 0, 0, nullptr, kidsNoProxy, O, {}};
const CdbKwDesc kProxyAuth2 = {"proxyAuth2", 20, 2, 2, aStrStr, nullptr, O, {}};
const CdbKwDesc kProxyAuth = {"proxyAuth", 21, 2, 2, aStrStr, nullptr, O, {}};
const CdbKwDesc *const kidsProxy[] = {&kProxyAuth2, &kProxyAuth, &kNoProxy, nullptr};
const CdbKwDesc kProxy = {"proxy", 2, 2, 2, aStrInt, kidsProxy, O, {}};
const CdbKwDesc kTimeout = {"timeout", 3, 1, 1, aInt, nullptr, O, {}};
// The counts 0 and 2 make both arguments optional: a header line with none, one or two texts fits
// this entry, while most others here have equal counts.
const CdbKwDesc kHeader = {"header", 5, 0, 2, aStrStr, nullptr, R, {}};
const CdbKwDesc kUserAgent = {"userAgent", 6, 1, 1, aStr, nullptr, O, {}};

// cookies, redirect and security stand at the top level as well as under repository, which sends
// one descriptor through the check and the writer at two depths.
const CdbKwDesc *const kLocal[] = {&kRepository, &kProxy,    &kTimeout,  &kHeader, &kUserAgent,
                                   &kCookies,    &kRedirect, &kSecurity, nullptr};

void quiet(void *, int32_t, int32_t, const char *) {}

// Set once in LLVMFuzzerInitialize. Every dump reuses this one file, so its text has to be read
// back before the next dump starts, as dumpText does.
std::string g_dumpPath;

// Writes db to the scratch file and returns its text; false when the dump
// failed.
bool dumpText(CDB *db, const CdbKwDesc *const *table, std::string *text) {
    OSTR *out = nullptr;
    if (OSTR_FILE_create(nullptr, &out, g_dumpPath.c_str(), 0) != 0) abort();
    int32_t rc = CDB_dump(nullptr, db, table, out);
    // The stream is destroyed before rc is looked at, so a failed dump releases it too, and before
    // the file is opened for reading, so the read sees finished output.
    if (OSTR_destroy(nullptr, out) != 0) abort();
    if (rc != 0) return false;
    FILE *f = fopen(g_dumpPath.c_str(), "rb");
    if (!f) abort();
    text->clear();
    char buf[4096];
    size_t n;
    // Appending by count keeps zero bytes in the text; a C string copy would cut it at the first
    // one and hide a difference after it.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text->append(buf, n);
    fclose(f);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    MSG_set_hook(quiet, nullptr);
    const char *dir = getenv("TMPDIR");
    // The process id keeps fuzzers that run side by side from writing over each other's file. With
    // TMPDIR unset or empty, process 123 uses /tmp/cdb_fuzz_123.cfg.
    g_dumpPath =
        std::string(dir && *dir ? dir : "/tmp") + "/cdb_fuzz_" + std::to_string(getpid()) + ".cfg";
    return 0;
}

namespace {

// rc carries the outcome from stage to stage: a failed read skips the check, and a failed read or
// check skips the round trip. A refused input is a normal result; only a broken promise aborts.
void oneTable(const uint8_t *data, size_t size, const CdbKwDesc *const *table) {
    CDB *db = nullptr;
    if (CDB_create(nullptr, &db, "fuzz.cfg") != 0) return;
    int32_t rc = CDB_read_text(nullptr, db, nullptr, reinterpret_cast<const char *>(data), size);
    // A failed read or check always leaves a message behind.
    if (rc != 0 && !CDB_get_error(nullptr, db)) abort();
    if (rc == 0) {
        // Walk the unchecked tree the way a reader does.
        CDB_KW *root = CDB_get_rootkw(nullptr, db);
        // The loop ends at the first null child, and it visits only the root's direct children.
        // The argument index starts at -1, one below the first argument, so that the getter is
        // also called with that index on every keyword.
        for (int32_t i = 0; CDB_KW *kw = CDB_get_childkw(nullptr, root, 0, i); i++)
            for (int32_t a = -1; a < CDB_get_argct(nullptr, kw); a++)
                (void)CDB_get_argval(nullptr, kw, a);
        rc = CDB_parse(nullptr, db, table);
        if (rc != 0 && !CDB_get_error(nullptr, db)) abort();
    }
    if (rc == 0) {
        std::string first, second;
        if (!dumpText(db, table, &first)) abort();  // a checked tree is always writable
        CDB *back = nullptr;
        if (CDB_create(nullptr, &back, "back.cfg") != 0) abort();
        // From here on a refusal is a failure, because the text came from the writer and not from
        // the fuzzer.
        if (CDB_read_text(nullptr, back, nullptr, first.data(), first.size()) != 0) abort();
        if (CDB_parse(nullptr, back, table) != 0) abort();
        // The count of top-level keywords is compared with the original tree, since a keyword lost
        // in the first dump would be missing from both texts and they would still be equal.
        if (CDB_get_childct(nullptr, CDB_get_rootkw(nullptr, back), 0) !=
            CDB_get_childct(nullptr, CDB_get_rootkw(nullptr, db), 0))
            abort();
        if (!dumpText(back, table, &second) || first != second) abort();
        CDB_destroy(nullptr, back);
    }
    CDB_destroy(nullptr, db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Both calls get the same bytes and build a database of their own, so nothing that the check
    // against p_root leaves in a tree reaches the run with kLocal.
    oneTable(data, size, p_root);
    oneTable(data, size, kLocal);
    return 0;
}
