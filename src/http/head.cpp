// SPDX-License-Identifier: Apache-2.0
/* Reply heads: the blank-line scanner and the header text it gathers, the
 * status code's parse and the status line's, and the scan of a header value,
 * shared by the tunnel, HttpGetReply, the download and the cookie echo. */
#include "http/head.h"

#include <string.h>

#include "base/chars.h"
#include "http/buffer.h"
#include "http/http_base.h"
#include "toscore/tos.h"

int32_t HttpHeaderEnd::Scan(const char *bytes, int32_t count) {
    /* memchr finds the line feeds; of the bytes between two of them only the
     * first that is not a carriage return matters (it makes the line a
     * non-blank one), so a line costs a look at its first byte. */
    const char *p = bytes;
    const char *const end = bytes + count;
    while (p < end) {
        const char *lf = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *const stop = lf != nullptr ? lf : end;
        for (const char *q = p; afterLf && q < stop; ++q)
            if (*q != '\r') afterLf = false;
        if (lf == nullptr) break;
        const int32_t i = static_cast<int32_t>(lf - bytes);
        if (afterLf) {
            seen += i + 1;
            return i;
        }
        afterLf = true;
        textEnd = seen + i + 1;
        p = lf + 1;
    }
    seen += count;
    return -1;
}

HttpError http_gather_header(growable_buffer *head, HttpHeaderEnd *scan, const char *bytes,
                             int32_t count, int32_t *end) {
    *end = scan->Scan(bytes, count);
    const int32_t take = *end >= 0 ? *end : count;
    if (take > kHttpMaxHeaderSize - head->length) return HttpErrMaxSize;
    if (add_buffer(head, bytes, take) != 0) return HttpErrNoMemory;
    if (*end < 0) return HttpErrNone;
    /* The text ends with the last header line's LF; the CRs of the blank
     * line that came before the scan found its LF go. */
    head->length = static_cast<int32_t>(scan->textEnd);
    head->data[head->length] = '\0';
    return HttpErrNone;
}

bool http_copy_bounded(const char *from, const char *to, char *area, size_t capacity) {
    size_t n = static_cast<size_t>(to - from);
    // Equal length already counts as cut, since the zero byte needs a place: 128 bytes into 128
    // keep 127.
    bool whole = n < capacity;
    if (!whole) n = capacity - 1;
    memcpy(area, from, n);
    area[n] = '\0';
    return whole;
}

const char *http_read_status_code(const char *p, const char *end, HttpCodeOverflow overflow,
                                  uint16_t *code) {
    while (p < end && tgw_is_space(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    int64_t value = 0;
    const char *digits = p;
    for (; p < end && tgw_is_digit(*p); ++p)
        if (value < INT32_MAX) value = value * 10 + (*p - '0');
    if (p == digits) {
        *code = 0;
        return nullptr;
    }
    if (overflow == HttpCodeOverflow::CutToInt32 && value > INT32_MAX) value = INT32_MAX;
    *code = static_cast<uint16_t>(negative ? -value : value);
    return p;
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
    p = http_read_status_code(p, end, HttpCodeOverflow::KeepLowBits, &client->statusCode);
    if (p == nullptr) {
        p = end; /* no code: no reason phrase either */
    } else {
        while (p < end && tgw_is_space(*p))
            ++p;
    }
    const int32_t reason = static_cast<int32_t>(end - p);
    char *text = http_copy_text(p, reason < kHttpValueSize ? reason : kHttpValueSize - 1);
    if (text == nullptr) return false;
    http_free_text(&client->statusText);
    client->statusText = text;
    return http_replace_text(&client->replyVersion,
                             strncmp(version, "HTTP/1", 6) == 0 ? version : "UNKNOWN");
}

HttpHeaderValue http_value_at(const char *at, size_t name_length) {
    HttpHeaderValue value;
    value.start = at + name_length;
    while (tgw_is_blank(*value.start))
        ++value.start;
    value.end = value.start;
    while (*value.end != '\0' && *value.end != '\r' && *value.end != '\n')
        ++value.end;
    return value;
}

size_t http_find_header_values(const char *headers, const char *const *names, size_t count,
                               HttpHeaderValue *values) {
    if (headers == nullptr || count == 0) return 0;
    for (size_t k = 0; k < count; ++k)
        values[k] = HttpHeaderValue();
    /* A name counts only at the start of a line, not inside another header's
     * name or value: the text is walked once, line by line (strchr passes
     * over the rest of a line), and each line start is compared with the
     * names not found yet; the first line of a name gives its value. */
    size_t found = 0;
    for (const char *line = headers; *line != '\0';) {
        for (size_t k = 0; k < count; ++k) {
            if (values[k].start != nullptr) continue;
            const size_t length = strlen(names[k]);
            const int16_t compared = length < INT16_MAX ? static_cast<int16_t>(length) : INT16_MAX;
            if (TosStrCaseCmpN(line, names[k], compared) != 0) continue;
            values[k] = http_value_at(line, length);
            if (++found == count) return found;
        }
        const char *lf = strchr(line, '\n');
        if (lf == nullptr) break;
        line = lf + 1;
    }
    return found;
}

bool http_find_header_value(const char *headers, const char *name, HttpHeaderValue *value) {
    HttpHeaderValue found;
    if (http_find_header_values(headers, &name, 1, &found) == 0) return false;
    *value = found;
    return true;
}
