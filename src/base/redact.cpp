// SPDX-License-Identifier: Apache-2.0
/* Redaction of passwords in URLs, cookie values and authorization
 * credentials, for everything that is traced or logged. */
#include "base/redact.h"

#include <string.h>
#include <strings.h>

#include "base/chars.h"

namespace {

/* Appends to a bounded buffer and counts what the whole text would need. */
struct Out {
    char *buf;
    size_t size;
    size_t len;

    Out(char *b, size_t s) : buf(b), size(s), len(0) {
        if (size > 0) buf[0] = '\0';
    }
    void put(const char *s, size_t n) {
        if (size > 0 && len + 1 < size) {
            size_t room = size - 1 - len;
            size_t k = n < room ? n : room;
            memcpy(buf + len, s, k);
            buf[len + k] = '\0';
        }
        len += n;
    }
    void put(const char *s) { put(s, strlen(s)); }
    void mark() { put(TGW_REDACT_MARK); }
};

/* The URLs of [p, end) with their passwords masked. */
void url_part(Out &o, const char *p, const char *end) {
    while (p < end) {
        const char *scheme = nullptr;
        for (const char *q = p; q + 3 <= end; ++q)
            if (q[0] == ':' && q[1] == '/' && q[2] == '/') {
                scheme = q;
                break;
            }
        if (scheme == nullptr) break;
        const char *user = scheme + 3;
        const char *auth_end = user;
        while (auth_end < end && strchr("/?# \t\r\n", *auth_end) == nullptr)
            ++auth_end;
        /* The last '@' of the authority ends the user information (a password
         * may itself hold '@'); its first ':' starts the password. */
        const char *at = nullptr;
        for (const char *q = user; q < auth_end; ++q)
            if (*q == '@') at = q;
        const char *colon =
            at != nullptr ? static_cast<const char *>(memchr(user, ':', at - user)) : nullptr;
        if (colon != nullptr) {
            o.put(p, colon + 1 - p);
            o.mark();
            p = at;
        } else {
            o.put(p, auth_end - p);
            p = auth_end;
        }
    }
    o.put(p, end - p);
}

/* One piece "name=value" (blanks around kept): name, '=', the mark; a piece
 * without '=' becomes the mark; an empty or blank piece stays. */
void mask_pair(Out &o, const char *p, const char *end) {
    const char *s = p;
    while (s < end && tgw_is_blank(*s))
        ++s;
    o.put(p, s - p);
    if (s == end) return;
    const char *eq = static_cast<const char *>(memchr(s, '=', end - s));
    if (eq != nullptr) o.put(s, eq + 1 - s);
    o.mark();
}

bool starts_ci(const char *s, const char *end, const char *word) {
    size_t n = strlen(word);
    return static_cast<size_t>(end - s) >= n && strncasecmp(s, word, n) == 0;
}

/* A Set-Cookie attribute that carries no secret. */
bool plain_attribute(const char *p, const char *end) {
    while (p < end && tgw_is_blank(*p))
        ++p;
    const char *e = end;
    while (e > p && tgw_is_blank(e[-1]))
        --e;
    static const char *const valued[] = {
        "path=", "domain=", "expires=", "max-age=", "samesite=", "version="};
    for (const char *w : valued)
        if (starts_ci(p, e, w)) return true;
    size_t n = static_cast<size_t>(e - p);
    return (n == 6 && strncasecmp(p, "secure", 6) == 0) ||
           (n == 8 && strncasecmp(p, "httponly", 8) == 0) || n == 0;
}

void cookie_part(Out &o, const char *p, const char *end, bool set_cookie) {
    bool first = true;
    while (p <= end) {
        const char *semi = static_cast<const char *>(memchr(p, ';', end - p));
        const char *piece_end = semi != nullptr ? semi : end;
        if (set_cookie && !first && plain_attribute(p, piece_end))
            o.put(p, piece_end - p);
        else
            mask_pair(o, p, piece_end);
        first = false;
        if (semi == nullptr) break;
        o.put(";", 1);
        p = semi + 1;
    }
}

void header_line(Out &o, const char *p, const char *end) {
    const char *colon = static_cast<const char *>(memchr(p, ':', end - p));
    const char *name_end = colon;
    if (colon != nullptr)
        for (const char *q = p; q < colon; ++q)
            if (tgw_is_blank(*q)) name_end = nullptr; /* "GET http://..." is no header */
    if (colon == nullptr || name_end == nullptr || colon == p) {
        url_part(o, p, end);
        return;
    }
    size_t name_len = static_cast<size_t>(colon - p);
    auto named = [&](const char *n) {
        return strlen(n) == name_len && strncasecmp(p, n, name_len) == 0;
    };
    const char *value = colon + 1;
    if (named("Authorization") || named("Proxy-Authorization")) {
        /* Keep the blanks and the scheme word; mask whatever follows. */
        const char *w = value;
        while (w < end && tgw_is_blank(*w))
            ++w;
        const char *w_end = w;
        while (w_end < end && !tgw_is_blank(*w_end))
            ++w_end;
        o.put(p, w_end - p);
        const char *rest = w_end;
        while (rest < end && tgw_is_blank(*rest))
            ++rest;
        if (rest < end) {
            o.put(" ", 1);
            o.mark();
        }
    } else if (named("Cookie")) {
        o.put(p, value - p);
        cookie_part(o, value, end, false);
    } else if (name_len >= 10 && strncasecmp(colon - 10, "Set-Cookie", 10) == 0) {
        o.put(p, value - p);
        cookie_part(o, value, end, true);
    } else if (named("Location")) {
        url_part(o, p, end);
    } else {
        o.put(p, end - p);
    }
}

}  // namespace

size_t redact_url(const char *text, char *out, size_t size) {
    Out o(out, size);
    if (text != nullptr) url_part(o, text, text + strlen(text));
    return o.len;
}

size_t redact_cookie_pairs(const char *value, char *out, size_t size) {
    Out o(out, size);
    if (value != nullptr) cookie_part(o, value, value + strlen(value), false);
    return o.len;
}

size_t redact_set_cookie(const char *value, char *out, size_t size) {
    Out o(out, size);
    if (value != nullptr) cookie_part(o, value, value + strlen(value), true);
    return o.len;
}

size_t redact_header_text(const char *text, char *out, size_t size) {
    Out o(out, size);
    if (text == nullptr) return 0;
    const char *p = text;
    while (*p != '\0') {
        const char *nl = strchr(p, '\n');
        const char *line_end = nl != nullptr ? nl : p + strlen(p);
        const char *content_end = line_end;
        if (content_end > p && content_end[-1] == '\r') --content_end;
        header_line(o, p, content_end);
        o.put(content_end, (nl != nullptr ? nl + 1 : line_end) - content_end);
        p = nl != nullptr ? nl + 1 : line_end;
    }
    return o.len;
}
