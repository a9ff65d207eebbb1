// SPDX-License-Identifier: Apache-2.0
/* Redaction of secrets in texts that go to a trace, the log or the host's
 * error function: URLs keep everything but the password of their user part,
 * cookies keep their names and attributes but not their values, and the
 * Authorization and Proxy-Authorization lines keep their scheme word only.
 * Every path that prints a request or reply head, a URL or a cookie goes
 * through these functions.
 *
 * All functions write into out, a caller buffer of size bytes, like snprintf:
 * the text is cut to fit and always terminated when size > 0, and the result
 * is the length of the whole redacted text (so a result >= size means it was
 * cut). out may be null when size is 0, to learn the length first: allocate
 * length + 1 and call again. A null input gives an empty text. Cutting never exposes a secret:
 * masked parts are never copied, only the mark. */
#ifndef TGW_SRC_REDACT_H
#define TGW_SRC_REDACT_H

#include <stddef.h>

/* What stands in place of every hidden value. */
#define TGW_REDACT_MARK "***"

/* text with the password of every URL's user information masked:
 * http://user:secret@host/x becomes http://user:***@host/x. A user without a
 * password is kept; everything else is copied as it is. Works on a bare URL
 * and on a line that holds URLs among other words (a request line). */
size_t redact_url(const char *text, char *out, size_t size);

/* A Cookie header value ("a=1; b=2") with every value masked: "a=***; b=***".
 * A piece without '=' is masked whole; separators and blanks are kept. */
size_t redact_cookie_pairs(const char *value, char *out, size_t size);

/* A Set-Cookie value: the first piece is the cookie (name kept, value
 * masked); the attributes Path, Domain, Expires, Max-Age, SameSite and Version
 * and the flags Secure and HttpOnly are kept as they are; any other piece is
 * masked like a cookie pair. "SID=abc; path=/" becomes "SID=***; path=/". */
size_t redact_set_cookie(const char *value, char *out, size_t size);

/* One or more header lines (LF or CR LF separated, line ends kept):
 * - Authorization and Proxy-Authorization keep the scheme word:
 *   "Authorization: Basic dTpw" becomes "Authorization: Basic ***";
 * - Cookie lines as redact_cookie_pairs; lines whose name ends in
 *   "Set-Cookie" (any case) as redact_set_cookie;
 * - Location lines and lines that are no header (a request or status line)
 *   as redact_url;
 * - every other line unchanged. */
size_t redact_header_text(const char *text, char *out, size_t size);

#ifdef __cplusplus
#include "toscore/tos.h"

/* A value masked by one of the functions above, for one report: short texts
 * stay in the object, longer ones go to the heap (and, when that fails, are
 * cut). text() lives as long as the object, so a temporary serves as the
 * argument of one report. */
class Redacted {
  public:
    Redacted(const char *text, size_t (*redact)(const char *, char *, size_t)) : m_big(nullptr) {
        size_t need = redact(text, m_small, sizeof m_small);
        if (need < sizeof m_small) return;
        m_big = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(need + 1)));
        if (m_big != nullptr) redact(text, m_big, need + 1);
    }
    ~Redacted() { TosHeapFree(nullptr, m_big); }
    Redacted(const Redacted &) = delete;
    Redacted &operator=(const Redacted &) = delete;
    const char *text() const { return m_big != nullptr ? m_big : m_small; }

  private:
    char m_small[512];
    char *m_big;
};
#endif

#endif
