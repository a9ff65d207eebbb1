// SPDX-License-Identifier: Apache-2.0
// The regular-expression engine on arbitrary input. The first byte picks the
// mode, the rest splits at the first newline into pattern and subject.
//  - even first byte: both are taken as they are; a compiled expression must
//    give the same answer through both match interfaces, with positions
//    inside the subject and every group either complete or absent;
//  - odd first byte: the pattern is mapped onto the syntax that the C
//    library's POSIX regexec (extended) shares with ours and the subject onto
//    a few letters; whenever both compile, the two must agree on whether the
//    pattern matches and where the leftmost match starts, on the subject and
//    on the subject repeated to a long text (the other bits of the first
//    byte pick its length, up to 4 KB), where hard patterns backtrack most.
#include <regex.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "config/regexp.h"

namespace {

// Bytes whose meaning is the same in both engines (no '-', '{', '\\').
const char kSharedSyntax[] = "abc.()|*+?^$[]";
const char kSubjectLetters[] = "abc";

void check_positions(const tgwhttp_regmatch &m, const std::string &subject) {
    const char *begin = subject.c_str(), *end = begin + subject.size();
    if (!m.startp[0] || !m.endp[0]) abort();
    for (int i = 0; i < TGWHTTP_NSUBEXP; i++) {
        if (!m.startp[i] != !m.endp[i]) abort();
        if (!m.startp[i]) continue;
        if (m.startp[i] < begin || m.endp[i] > end || m.startp[i] > m.endp[i]) abort();
    }
}

void run_raw(const std::string &pattern, const std::string &subject) {
    tgwhttp_regexp *r = tgwhttp_regcomp(pattern.c_str());
    if (!r) return;
    tgwhttp_regmatch m;
    const char *message = nullptr;
    int a = tgwhttp_regexec_pos(r, subject.c_str(), &m, &message);
    int b = tgwhttp_regexec(r, subject.c_str());
    if (a != b) abort();
    if (a) {
        check_positions(m, subject);
        for (int i = 0; i < TGWHTTP_NSUBEXP; i++)
            if (r->startp[i] != m.startp[i] || r->endp[i] != m.endp[i]) abort();
    }
    free(r);
}

// Both engines on one text: the same answer and the same start (the ends
// may differ: POSIX takes the longest match, we the first one found).
void compare_with_posix(const tgwhttp_regexp *r, const regex_t *posix, const std::string &text) {
    tgwhttp_regmatch m;
    const char *message = nullptr;
    int ours = tgwhttp_regexec_pos(r, text.c_str(), &m, &message);
    regmatch_t pm[1];
    int theirs = regexec(posix, text.c_str(), 1, pm, 0) == 0;
    if (message || ours != theirs) abort();
    if (ours && m.startp[0] - text.c_str() != pm[0].rm_so) abort();
}

void run_against_posix(const std::string &raw_pattern, const std::string &raw_subject,
                       size_t long_size) {
    std::string pattern, subject;
    for (unsigned char c : raw_pattern) {
        char mapped = kSharedSyntax[c % (sizeof kSharedSyntax - 1)];
        // "[." opens a collating symbol in POSIX brackets; ours has none.
        if (mapped == '.' && !pattern.empty() && pattern.back() == '[') mapped = 'c';
        pattern += mapped;
    }
    for (unsigned char c : raw_subject)
        subject += kSubjectLetters[c % (sizeof kSubjectLetters - 1)];
    if (pattern.size() > 24 || subject.size() > 48) return;

    tgwhttp_regexp *r = tgwhttp_regcomp(pattern.c_str());
    if (!r) return;
    regex_t posix;
    if (regcomp(&posix, pattern.c_str(), REG_EXTENDED) != 0) {
        free(r);
        return;
    }
    compare_with_posix(r, &posix, subject);
    if (!subject.empty()) {
        std::string text;
        while (text.size() < long_size)
            text += subject;
        compare_with_posix(r, &posix, text);
    }
    regfree(&posix);
    free(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string rest((const char *)data + 1, size - 1);
    rest = rest.substr(0, rest.find('\0'));
    size_t nl = rest.find('\n');
    std::string pattern = rest.substr(0, nl);
    std::string subject = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
    if (data[0] & 1)
        run_against_posix(pattern, subject, 64 * (size_t)(1 + (data[0] >> 1) % 64));
    else
        run_raw(pattern, subject);
    return 0;
}
