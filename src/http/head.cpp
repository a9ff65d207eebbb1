/* Reply heads: the blank-line scanner and the status line's parse, shared by
 * the tunnel, HttpGetReply and the download. */
#include "http/head.h"

#include <string.h>

#include "base/chars.h"
#include "http/http_base.h"

int32_t HttpHeaderEnd::Scan(const char *bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            if (afterLf) {
                seen += i + 1;
                return i;
            }
            afterLf = true;
            textEnd = seen + i + 1;
        } else if (c != '\r') {
            afterLf = false;
        }
    }
    seen += count;
    return -1;
}

bool http_copy_bounded(const char *from, const char *to, char *area, size_t capacity) {
    size_t n = static_cast<size_t>(to - from);
    bool whole = n < capacity;
    if (!whole) n = capacity - 1;
    memcpy(area, from, n);
    area[n] = '\0';
    return whole;
}

bool http_take_status_line(HttpClientRec *client, const char *line, int32_t length) {
    const char *p = line;
    const char *end = line + length;
    while (p < end && tgw_is_space(*p))
        ++p;
    const char *word = p;
    while (p < end && !tgw_is_space(*p))
        ++p;
    char version[kHttpTokenSize];
    http_copy_bounded(word, p, version, sizeof version);
    while (p < end && tgw_is_space(*p))
        ++p;
    /* The code as a decimal number with an optional sign, in 16 bits. */
    int64_t code = 0;
    bool negative = false;
    const char *digits = p;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    bool any = false;
    while (p < end && tgw_is_digit(*p)) {
        if (code < INT32_MAX) code = code * 10 + (*p - '0');
        ++p;
        any = true;
    }
    if (!any) p = digits;
    client->statusCode = any ? static_cast<uint16_t>(negative ? -code : code) : 0;
    while (p < end && tgw_is_space(*p))
        ++p;
    if (!any) p = end; /* no code: no reason phrase either */
    const int32_t reason = static_cast<int32_t>(end - p);
    char *text = http_copy_text(p, reason < kHttpValueSize ? reason : kHttpValueSize - 1);
    if (text == nullptr) return false;
    http_free_text(&client->statusText);
    client->statusText = text;
    return http_replace_text(&client->replyVersion,
                             strncmp(version, "HTTP/1", 6) == 0 ? version : "UNKNOWN");
}
