// SPDX-License-Identifier: Apache-2.0
/* The pieces of a reply head that every reader of one shares: the proxy's
 * answer to CONNECT (inet), HttpGetReply and the download. The scanner finds
 * the blank line that ends a head however the bytes are split and gathers the
 * header text; the status code has one parse and every header value one scan.
 * No I/O here. */
#ifndef TGW_SRC_HTTP_HEAD_H
#define TGW_SRC_HTTP_HEAD_H

#include <stddef.h>
#include <stdint.h>

#include "tgwhttp/http.h"

/* Most bytes taken by one read of a reply. */
constexpr int32_t kHttpReadMax = 16225;
/* Capacity of the area that takes one header value (Location, document
 * headers, the status text); longer values are cut, or for Location make the
 * reply an ordinary one. */
constexpr int32_t kHttpValueSize = 1024;
/* Capacity of the areas of the challenge's scheme word and parameters, and of
 * the status line's version word. */
constexpr int32_t kHttpTokenSize = 128;

/* Finds the blank line that ends a reply header (an empty line ends the
 * header fields, RFC 1945 section 4, RFC 7230 section 3): a line feed that
 * follows another line feed with nothing but carriage returns between them
 * (so a bare LF LF counts as well as CR LF CR LF, as RFC 7230 section 3.5
 * allows). The state carries over from one piece to the next, so the end is
 * found however the bytes are split; it starts as if a line feed (the status
 * line's) had just been seen. */
struct HttpHeaderEnd {
    bool afterLf = true; /* the last byte other than CR was a line feed */
    int64_t seen = 0;    /* header bytes scanned so far */
    int64_t textEnd = 0; /* header bytes up to and including the last LF */
    /* Scans bytes; returns the index in bytes of the line feed that ends the
     * header, or -1. On a hit, textEnd is the length of the header text (the
     * lines up to the blank line, without it). */
    int32_t Scan(const char *bytes, int32_t count);
};

/* Adds the bytes of one read to the header text in head (the lines after the
 * status line) until scan finds the blank line; head then holds the header
 * text without the blank line, zero-terminated. *end becomes the index in
 * bytes of the line feed that ends the header, or -1 while it has not come.
 * HttpErrNone; HttpErrMaxSize when the text would pass kHttpMaxHeaderSize;
 * HttpErrNoMemory when head cannot grow. */
[[nodiscard]] HttpError http_gather_header(growable_buffer *head, HttpHeaderEnd *scan,
                                           const char *bytes, int32_t count, int32_t *end);

/* How a status code that passes 2^31 - 1 is kept. The status line that
 * HttpGetReply and the tunnel read (as "%d" reads it) keeps the low 16 bits
 * of the number as gathered; the download's (as atoi reads it) first cuts the
 * number to 2^31 - 1. */
enum class HttpCodeOverflow { KeepLowBits, CutToInt32 };

/* Reads the status code at [p, end): white space, an optional sign and the
 * decimal digits (once the number reaches 2^31 - 1 further digits are passed
 * over and no longer counted), kept in 16 bits as overflow says. Returns the
 * position after the last digit; null when no digit follows, with *code 0. */
const char *http_read_status_code(const char *p, const char *end, HttpCodeOverflow overflow,
                                  uint16_t *code);

/* Parses a status line (the first line of a reply, its LF excluded, a CR
 * kept) into the client: replyVersion gets the first word when it starts
 * with "HTTP/1", else "UNKNOWN"; statusCode the decimal code after it (0 when
 * there is none); statusText the reason phrase from its first word on, cut to
 * the value area. false when memory is exhausted (fields then partly set).
 * The status line is version, code and reason phrase separated by blanks
 * (RFC 1945 section 6.1, RFC 7230 section 3.1.2); this reading is lenient
 * about the white space between them. */
[[nodiscard]] bool http_take_status_line(HttpClientRec *client, const char *line, int32_t length);

/* The value of one header line: from after the colon of its name and the
 * blanks after it up to the end of its line (CR, LF or the end of the text),
 * which is not part of it. The bytes stay in the header text. */
struct HttpHeaderValue {
    const char *start = nullptr;
    const char *end = nullptr;
    size_t Length() const { return static_cast<size_t>(end - start); }
};

/* The value of the header whose name (name_length bytes, its colon included)
 * begins at at. */
HttpHeaderValue http_value_at(const char *at, size_t name_length);

/* Finds the first header of the header text named name (which ends in ':'),
 * letter case ignored, that starts a line, and gives its value. false, with
 * *value untouched, when there is none or headers is null. */
bool http_find_header_value(const char *headers, const char *name, HttpHeaderValue *value);

/* The values of several headers in one walk over the header text: values[k]
 * becomes the value of the first header named names[k] (each ending in ':',
 * letter case ignored) that starts a line, as http_find_header_value gives
 * it, or stays empty (start null) when there is none. Returns how many of
 * the count names were found; 0 when headers is null. */
size_t http_find_header_values(const char *headers, const char *const *names, size_t count,
                               HttpHeaderValue *values);

/* Copies the bytes [from, to) into area (capacity bytes, at least 1) with a
 * terminating zero byte, cut to fit. false when they had to be cut. */
bool http_copy_bounded(const char *from, const char *to, char *area, size_t capacity);

#endif
