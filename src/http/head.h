/* The pieces of a reply head that every reader of one shares: the proxy's
 * answer to CONNECT (inet), HttpGetReply and the download. The scanner finds
 * the blank line that ends a head however the bytes are split; the status
 * line's parse fills the client's status fields. No I/O here. */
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

/* Finds the blank line that ends a reply header: a line feed that follows
 * another line feed with nothing but carriage returns between them (so LF LF
 * counts as well as CR LF CR LF). The state carries over from one piece to the
 * next, so the end is found however the bytes are split; it starts as if a
 * line feed (the status line's) had just been seen. */
struct HttpHeaderEnd {
    bool afterLf = true; /* the last byte other than CR was a line feed */
    int64_t seen = 0;    /* header bytes scanned so far */
    int64_t textEnd = 0; /* header bytes up to and including the last LF */
    /* Scans bytes; returns the index in bytes of the line feed that ends the
     * header, or -1. On a hit, textEnd is the length of the header text (the
     * lines up to the blank line, without it). */
    int32_t Scan(const char *bytes, int32_t count);
};

/* Parses a status line (the first line of a reply, its LF excluded, a CR
 * kept) into the client: replyVersion gets the first word when it starts
 * with "HTTP/1", else "UNKNOWN"; statusCode the decimal code after it (0 when
 * there is none); statusText the reason phrase from its first word on, cut to
 * the value area. false when memory is exhausted (fields then partly set). */
[[nodiscard]] bool http_take_status_line(HttpClientRec *client, const char *line, int32_t length);

/* Copies the bytes [from, to) into area (capacity bytes, at least 1) with a
 * terminating zero byte, cut to fit. false when they had to be cut. */
bool http_copy_bounded(const char *from, const char *to, char *area, size_t capacity);

#endif
