// SPDX-License-Identifier: Apache-2.0
// Fuzzes the gateway's configuration reader and writer: any bytes become a
// collection's "tgwhttp.cfg" and go through configRead. A configuration that
// reads is written with configWrite; when the write succeeds, the written
// file must read again and hold the same repositories, proxy, user agent and
// timeout, or the reader and the writer disagree.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "tgwhttp/config.h"
#include "xam.h"

namespace {

std::string g_in;  /* collection directory of the input */
std::string g_out; /* collection directory that the writer writes */
// Made once in LLVMFuzzerInitialize and lent to every configRead through readFrom.
XamSession *g_session = nullptr;

void quiet(void *, int32_t, int32_t, const char *) {}

// A std::string must not be built from a null pointer, so null becomes a printable word; two null
// texts then compare equal.
std::string text(const char *s) {
    return s != nullptr ? s : "(null)";
}

// Both lists end with a null pointer. The loop compares as far as a goes, and the test after it
// catches a longer b: with a of two texts and b of three, i stops at 2 and b[2] is not null. A
// null list and an empty one count as different.
void sameTexts(char **a, char **b, const char *what) {
    size_t i = 0;
    for (; a != nullptr && a[i] != nullptr; i++)
        if (b == nullptr || b[i] == nullptr || strcmp(a[i], b[i]) != 0) {
            fprintf(stderr, "%s %zu differs after writing\n", what, i);
            abort();
        }
    if ((a == nullptr) != (b == nullptr) || (b != nullptr && b[i] != nullptr)) {
        fprintf(stderr, "%s count differs after writing\n", what);
        abort();
    }
}

void check(bool ok, const char *what, const std::string &a, const std::string &b) {
    if (ok) return;
    fprintf(stderr, "%s differs after writing: '%s' / '%s'\n", what, a.c_str(), b.c_str());
    abort();
}

// Only three fields are set; the braces zero the rest. The result is configRead's own code, where
// 0 means that *out holds a configuration to be released with configReadOutFree.
int16_t readFrom(const std::string &dir, uint16_t module, TgwHttpConfig **out) {
    TgwSessionNewArg arg{};
    arg.hostSession = g_session;
    arg.directory = dir.c_str();
    arg.defaultModuleId = module;
    return configRead(&arg, out, nullptr);
}

/* The two directories go when the run ends. */
void removeDirectories() {
    for (const std::string &dir : {g_in, g_out}) {
        // The file goes first, because rmdir removes only an empty directory.
        unlink((dir + "/tgwhttp.cfg").c_str());
        rmdir(dir.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // These are arrays and not pointers to literals, because mkdtemp writes the final name over
    // the X characters.
    char in[] = "/tmp/tgwcfg-fuzz-in-XXXXXX";
    char out[] = "/tmp/tgwcfg-fuzz-out-XXXXXX";
    if (mkdtemp(in) == nullptr || mkdtemp(out) == nullptr) abort();
    g_in = in;
    g_out = out;
    if (XamSessionNew(&g_session, "fuzz") != 0) abort();
    MSG_set_hook(quiet, nullptr);
    // Registered once both names are set. An abort does not run exit handlers, so after a failed
    // check the input and the written file stay on disk.
    atexit(removeDirectories);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = g_in + "/tgwhttp.cfg";
    // Opening with "wb" empties the file, so nothing of a longer earlier input is left behind the
    // new bytes.
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    fwrite(data, 1, size, f);
    fclose(f);
    // The module follows from the size alone, so a saved input replays the same way: 10 bytes give
    // 57332 and 11 bytes give 0. Both reads must use the same value, or repositories that take the
    // default would differ.
    const uint16_t module = size % 2 == 0 ? 57332 : 0;

    TgwHttpConfig *first = nullptr;
    if (readFrom(g_in, module, &first) != 0) return 0;
    // A configuration that the writer refuses is no failure; it is just released.
    if (configWrite(first, g_out.c_str()) == 0) {
        TgwHttpConfig *second = nullptr;
        if (readFrom(g_out, module, &second) != 0) {
            fprintf(stderr, "a written configuration does not read\n");
            abort();
        }
        // This comes before the loop, which indexes both arrays up to the first count.
        check(first->repositoryCount == second->repositoryCount, "repository count",
              std::to_string(first->repositoryCount), std::to_string(second->repositoryCount));
        for (uint16_t i = 0; i < first->repositoryCount; i++) {
            const TgwHttpRepository *a = first->repositories[i];
            const TgwHttpRepository *b = second->repositories[i];
            check(strcmp(a->name, b->name) == 0, "name", a->name, b->name);
            check(a->securityModuleId == b->securityModuleId, "module id",
                  std::to_string(a->securityModuleId), std::to_string(b->securityModuleId));
            check(a->id == b->id, "repository id", a->name, b->name);
            sameTexts(a->urls, b->urls, "URL pattern");
        }
        check(text(first->proxyHost) == text(second->proxyHost), "proxy host",
              text(first->proxyHost), text(second->proxyHost));
        if (first->proxyHost != nullptr) {
            check(first->proxyPort == second->proxyPort, "proxy port", "", "");
            // A missing password may come back as an empty one. The second test looks into
            // second->proxyPassword only when the texts differ and the first is null, so the
            // pointer cannot be null there.
            check(text(first->proxyPassword) == text(second->proxyPassword) ||
                      (first->proxyPassword == nullptr && second->proxyPassword[0] == '\0'),
                  "proxy password", text(first->proxyPassword), text(second->proxyPassword));
            sameTexts(first->noProxy, second->noProxy, "no-proxy server");
        }
        // No user agent is not written, and reads back as the default.
        if (first->userAgent != nullptr)
            check(strcmp(first->userAgent, text(second->userAgent).c_str()) == 0, "user agent",
                  first->userAgent, text(second->userAgent));
        check(first->timeout == second->timeout, "timeout", std::to_string(first->timeout),
              std::to_string(second->timeout));
        configReadOutFree(second);
    }
    configReadOutFree(first);
    return 0;
}
