// SPDX-License-Identifier: Apache-2.0
/* The document download (log module "inet"): HttpDownload sends the HTTP/1.0
 * request on an open connection, reads the status line and the header by the
 * reply rules, and reads the body until the server closes the connection,
 * into the client's body buffer or into its spool file. The head must come
 * whole within one read time-out of the end of the request (a server that
 * trickles it byte by byte cannot hold the call by keeping each wait short);
 * every wait for body data is bounded by the read time-out; and a result
 * other than 0 never leaves a half body behind. */
#define TGW_LOG_MODULE "inet"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <climits>

#include "http/buffer.h"
#include "http/http.h"
#include "http/http_download.h"
#include "http/http_request.h"
#include "http/inet.h"
#include "base/chars.h"
#include "base/redact.h"
#include "base/tgwlog.h"
#include "toscore/tos.h"

namespace {

/* What a step of the download leaves: the exchange goes on, or it is done
 * with a result. Going on is no HttpError, so it shares no value with one. */
struct Step {
    enum class Next : uint8_t { GoOn, Done };
    Next next;
    HttpError result; /* the download's result once next is Done */
    bool done() const { return next == Next::Done; }
};
constexpr Step kGoOn{Step::Next::GoOn, HttpErrNone};
constexpr Step done(HttpError result) {
    return Step{Step::Next::Done, result};
}

constexpr char kStatusPrefix[] = "HTTP/1";
constexpr int32_t kStatusPrefixLength = 6;
/* The version is the first eight characters of the status line. */
constexpr int32_t kVersionLength = 8;

enum class Phase {
    Start,  /* nothing decided yet: the bytes gather until the status line is known */
    Header, /* after the status line, until the blank line */
    Body    /* the document */
};

struct Download {
    HttpClientRec *client = nullptr;
    bool https = false;    /* the connection's kind, fixed for the exchange */
    uint32_t limit = 0;    /* size limit of a spooled body */
    FILE *spool = nullptr; /* the spool file while it is open */
    char *work = nullptr;  /* one read, with room for a zero byte */
    growable_buffer *request = nullptr;
    growable_buffer *start = nullptr; /* the reply's first bytes until the status line is known */
    int32_t startScanned = 0;         /* bytes of start searched for a line feed */
    growable_buffer *head = nullptr;  /* the header text */
    HttpHeaderEnd scan;
    Phase phase = Phase::Start;
    bool statusLine = false;       /* the reply began with a status line */
    bool headerComplete = false;   /* the blank line arrived, or there is no header */
    bool full = false;             /* the spooled body passed the limit */
    HttpKeepAlive *keep = nullptr; /* a HEAD that keeps its connection: ends with its head */
    bool lastReadFull = false;     /* the last read filled its room: more may wait unread */
    uint64_t spooled = 0;          /* bytes written to the spool file */
    /* The head (status line and header) must be whole by then: one
     * readTimeout from the end of the request. The body's reads each wait
     * up to readTimeout. */
    SocketClock::time_point headDeadline;
};

/* Frees the fields of the previous reply that this download fills. */
void clear_reply(HttpClientRec *client) {
    HttpClientHeaderFree(client);
    http_free_text(&client->contentLength);
    http_free_text(&client->contentType);
    http_free_text(&client->contentEncoding);
    http_free_text(&client->contentLanguage);
    http_free_text(&client->expires);
    http_free_text(&client->lastModified);
}

/* The body so far goes: the spool file is closed, the buffer freed. */
void discard_body(Download &d) {
    if (d.spool != nullptr) fclose(d.spool);
    d.spool = nullptr;
    free_buffer(d.client->body);
    d.client->body = nullptr;
}

/* Logs a failed send of the request, with the URL's password masked. */
void log_write_failure(const HttpClientRec *client) {
    if (client->scheme == kHttpSchemeHttps) {
        TGW_LOG(1, "%s", "Could not write to SSL connection");
        return;
    }
    if (tgw_diag_level() < 1) return;
    const char *url = client->url != nullptr ? client->url : "";
    size_t length = redact_url(url, nullptr, 0);
    char *text = length < INT32_MAX
                     ? static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(length + 1)))
                     : nullptr;
    if (text != nullptr) redact_url(url, text, length + 1);
    TGW_LOG(1, "%s: %s", "Cannot write to socket", text != nullptr ? text : "");
    TosHeapFree(nullptr, text);
}

/* replyHeaders becomes a copy of the header text. */
Step keep_headers(Download &d) {
    char *copy = TosHeapStrCpy(nullptr, d.head != nullptr ? d.head->data : "");
    if (copy == nullptr) return done(HttpErrNoMemory);
    http_free_secret(&d.client->replyHeaders);
    d.client->replyHeaders = copy;
    return kGoOn;
}

/* A spool file took fewer bytes than it was given. */
HttpError write_failed() {
    puts("HTTP fwrite");
    fflush(stdout);
    return HttpErrSpoolFile;
}

/* The body begins: a spooled download creates its file now, when the head
 * has shown that the reply is the document, so that a server that never
 * answers, or answers with an error, a redirect or a challenge, leaves an
 * existing file as it was. */
Step open_spool(Download &d) {
    HttpClientRec *client = d.client;
    if (client->spool == 0) return kGoOn;
    d.spool = client->spoolPath != nullptr ? fopen(client->spoolPath, "w+") : nullptr;
    if (d.spool != nullptr) {
        /* Each read is written as it came, in one write and without a copy
         * into the stream's buffer (a buffered stream splits a read of 16225
         * bytes into two writes). */
        (void)setvbuf(d.spool, nullptr, _IONBF, 0);
        return kGoOn;
    }
    TGW_LOG(1, "%s", "Could not open file to write for spooling");
    return done(HttpErrSpoolFile);
}

/* Stores body bytes: written to the spool file, or appended to the body. */
Step store(Download &d, const char *bytes, int32_t count) {
    if (count <= 0) return kGoOn;
    if (d.spool != nullptr) {
        size_t written = fwrite(bytes, 1, static_cast<size_t>(count), d.spool);
        d.spooled += written;
        /* A file that takes less than it is given (disk full, a quota)
         * would keep a cut document: the download fails instead. */
        if (written != static_cast<size_t>(count)) return done(write_failed());
        /* The limit cuts the spooled body after the read that passed it. */
        if (d.spooled > d.limit) d.full = true;
        return kGoOn;
    }
    /* A buffer that cannot grow would leave a cut document: fail instead. */
    if (count > kHttpMaxBufferLength - d.client->body->length) return done(HttpErrMaxSize);
    return add_buffer(d.client->body, bytes, count) == 0 ? kGoOn : done(HttpErrNoMemory);
}

/* A body kept in memory whose size the header announces gets its storage in
 * one allocation of that size, so that the reads fill pages faulted once
 * instead of a chain of tripled copies. Content-Length only sizes the
 * buffer: the body still ends when the server closes, a longer one grows by
 * tripling, and a size that cannot be had leaves the buffer as it is. */
void reserve_announced(Download &d) {
    growable_buffer *body = d.client->body;
    if (d.spool != nullptr || body == nullptr) return;
    const int64_t announced = http_content_length(d.head->data);
    if (announced <= 0 || announced > kHttpMaxBufferLength - body->length) return;
    (void)reserve_exact_buffer(body, static_cast<int32_t>(announced));
}

Step feed_header(Download &d, const char *bytes, int32_t count);
HttpError end_of_data(Download &d);

/* The status line (LF excluded; version, code and reason phrase, RFC 1945
 * section 6.1, RFC 7230 section 3.1.2): the version, the code and the status
 * text. Unknown codes end the download with HttpErrBadStatus, error statuses
 * with HttpErrStatus. */
Step take_status_line(Download &d, const char *line, int32_t length) {
    HttpClientRec *client = d.client;
    d.statusLine = true;
    const int32_t version = length < kVersionLength ? length : kVersionLength;
    char *text = http_copy_text(line, version);
    if (text == nullptr) return done(HttpErrNoMemory);
    http_free_text(&client->replyVersion);
    client->replyVersion = text;

    const char *end = line + length;
    const char *code = line + version;
    while (code < end && tgw_is_blank(*code))
        ++code;
    (void)http_read_status_code(code, end, HttpCodeOverflow::CutToInt32, &client->statusCode);
    if (!http_known_status(client->statusCode)) return done(HttpErrBadStatus);
    /* From the code to the end of the line (a CR before the LF stays). */
    int32_t rest = static_cast<int32_t>(end - code);
    if (rest > kHttpValueSize - 1) rest = kHttpValueSize - 1;
    text = http_copy_text(code, rest);
    if (text == nullptr) return done(HttpErrNoMemory);
    http_free_text(&client->statusText);
    client->statusText = text;
    /* The error page itself is not read. */
    if (http_error_status(client->statusCode)) return done(HttpErrStatus);
    d.head = create_buffer(kHttpBufferSize);
    if (d.head == nullptr) return done(HttpErrNoMemory);
    d.phase = Phase::Header;
    return kGoOn;
}

/* Decides what the gathered first bytes are: a status line once its line feed
 * is there (or a whole read passed without one, or the data ended), or no
 * status line at all when they do not begin with "HTTP/1" (then everything
 * is body and there is no header); data that ends inside "HTTP/1" is none of
 * them. */
Step decide_start(Download &d, bool at_end) {
    const char *s = d.start->data;
    const int32_t length = d.start->length;
    const int32_t compared = length < kStatusPrefixLength ? length : kStatusPrefixLength;
    const bool prefix = memcmp(s, kStatusPrefix, static_cast<size_t>(compared)) == 0;
    /* Data that ends while it is still the start of "HTTP/1" is a reply cut
     * inside its status line, like one cut later in that line: no document. */
    if (prefix && at_end && length < kStatusPrefixLength) return done(HttpErrEmptyDocument);
    if (!prefix) {
        char *unknown = TosHeapStrCpy(nullptr, "UNKNOWN");
        if (unknown == nullptr) return done(HttpErrNoMemory);
        http_free_text(&d.client->replyVersion);
        d.client->replyVersion = unknown;
        d.headerComplete = true;
        d.phase = Phase::Body;
        const Step opened = open_spool(d);
        return opened.done() ? opened : store(d, s, length);
    }
    if (length < kStatusPrefixLength) return kGoOn;
    const char *lf = static_cast<const char *>(
        memchr(s + d.startScanned, '\n', static_cast<size_t>(length - d.startScanned)));
    d.startScanned = length;
    int32_t line = 0;
    bool ended = false;
    if (lf != nullptr && lf - s <= kHttpReadMax) {
        line = static_cast<int32_t>(lf - s);
        ended = true;
    } else if (lf != nullptr || at_end || length >= kHttpReadMax) {
        /* No line feed within a whole read: the status line is cut there. */
        line = length < kHttpReadMax ? length : kHttpReadMax;
    } else {
        return kGoOn;
    }
    const Step taken = take_status_line(d, s, line);
    if (taken.done()) return taken;
    d.scan.afterLf = ended;
    const int32_t used = line + (ended ? 1 : 0);
    return feed_header(d, s + used, length - used);
}

/* Header bytes until the blank line; then the redirect and challenge rules,
 * and the rest of the bytes is body. */
Step feed_header(Download &d, const char *bytes, int32_t count) {
    int32_t end = -1;
    const HttpError gathered = http_gather_header(d.head, &d.scan, bytes, count, &end);
    if (gathered != HttpErrNone) return done(gathered);
    if (end < 0) return kGoOn;
    d.headerComplete = true;
    /* A head followed by anything (a body after HEAD, a reply nobody asked
     * for), or by bytes that may still wait in the last read's source, leaves
     * the connection out of step: it is not used again. The version must be
     * judged before the redirect rule clears the reply's fields. */
    if (d.keep != nullptr)
        d.keep->reusable = count - end - 1 == 0 && !d.lastReadFull &&
                           http_reply_keeps_connection(d.client->replyVersion, d.head->data);

    HttpError rule = http_apply_redirect(d.client, d.head->data, true);
    if (rule == HttpErrNone) rule = http_apply_challenge(d.client, d.head->data);
    if (rule != HttpErrNone) {
        if (rule == HttpErrNoMemory) return done(rule);
        const Step kept = keep_headers(d);
        return kept.done() ? kept : done(rule);
    }
    d.phase = Phase::Body;
    /* A reply to HEAD has no body (RFC 7231 section 4.3.2): on a kept
     * connection the head is the whole reply. */
    if (d.keep != nullptr) return done(end_of_data(d));
    const Step opened = open_spool(d);
    if (opened.done()) return opened;
    reserve_announced(d);
    return store(d, bytes + end + 1, count - end - 1);
}

/* One read's bytes, by phase. */
Step feed(Download &d, const char *bytes, int32_t count) {
    if (d.phase == Phase::Start) {
        /* Blanks, tabs and line feeds before the reply are skipped. */
        if (d.start->length == 0)
            while (count > 0 && (tgw_is_blank(*bytes) || *bytes == '\n')) {
                ++bytes;
                --count;
            }
        if (count == 0) return kGoOn;
        if (add_buffer(d.start, bytes, count) != 0) return done(HttpErrNoMemory);
        return decide_start(d, false);
    }
    if (d.phase == Phase::Header) return feed_header(d, bytes, count);
    return store(d, bytes, count);
}

/* The end of the data (the server closed, or the spool limit was passed):
 * the document headers are read from what arrived of the header. */
HttpError end_of_data(Download &d) {
    if (d.phase == Phase::Start && d.start->length > 0) {
        const Step decided = decide_start(d, true);
        if (decided.done()) return decided.result;
    }
    if (d.statusLine) {
        http_read_document_headers(d.client, d.head->data);
        const Step kept = keep_headers(d);
        if (kept.done()) return kept.result;
    }
    if (!d.headerComplete) return HttpErrEmptyDocument;
    /* Bytes still in the stream's buffer must reach the file too: a flush that
     * fails is a short write like any other. */
    if (d.spool != nullptr && fflush(d.spool) != 0) return write_failed();
    return HttpErrNone;
}

/* The read loop: into the work area while the reply's head is read, then
 * straight into the body buffer (or through the work area into the spool
 * file) until the end of the data. */
HttpError read_reply(Download &d) {
    HttpClientRec *client = d.client;
    for (;;) {
        if (d.full) break;
        char *into = d.work;
        int32_t capacity = kHttpReadMax;
        growable_buffer *body = nullptr;
        if (d.phase == Phase::Body && d.spool == nullptr &&
            client->body->size - client->body->length - 1 > 0) {
            /* Straight into the body's free room. A full buffer (an announced
             * size reached, or the last tripling used up) takes the next read
             * through the work area: usually it is the end of the data, and
             * more bytes grow the buffer in store. */
            body = client->body;
            const int32_t room = body->size - body->length - 1;
            into = body->data + body->length;
            capacity = room < kHttpReadMax ? room : kHttpReadMax;
        }
        int32_t error = 0;
        const bool head = d.phase != Phase::Body;
        const int32_t got =
            http_read(client, d.https, into, capacity, &error, head ? &d.headDeadline : nullptr);
        if (got < 0) return error == ETIMEDOUT ? HttpErrIoTimeout : HttpErrSocket;
        if (got == 0) break;
        d.lastReadFull = got == capacity;
        if (d.keep != nullptr) d.keep->received = true;
        if (body != nullptr) {
            body->length += got;
            body->data[body->length] = '\0';
            continue;
        }
        d.work[got] = '\0';
        const Step fed = feed(d, d.work, got);
        if (fed.done()) return fed.result;
    }
    return end_of_data(d);
}

}  // namespace

HttpError HttpDownload(HttpClientRec *client) {
    return http_download(client, nullptr);
}

HttpError http_download(HttpClientRec *client, const HttpRequestBody *form, HttpKeepAlive *keep) {
    if (client == nullptr || client->options == nullptr) return HttpErrInvalidCall;
    if (keep != nullptr) {
        *keep = HttpKeepAlive{};
        if (client->headOnly == 0 || form != nullptr) return HttpErrInvalidCall;
    }
    const HttpClientOptions *options = client->options;
    Download d;
    d.client = client;
    d.keep = keep;
    d.https = client->scheme == kHttpSchemeHttps;
    HttpError result = HttpErrNone;
    d.work = static_cast<char *>(TosHeapAlloc(nullptr, kHttpWorkSize));
    if (d.work == nullptr) return HttpErrNoMemory;
    d.limit = options->maxDownloadSize > 0 ? options->maxDownloadSize : kHttpDefaultMaxDownload;

    if (client->scheme == kHttpSchemeHttps && options->sslEnabled == 0) {
        TGW_LOG(1, "%s", "SSL not configured for HTTP client");
        result = HttpErrSslUnsupported;
        goto out;
    }
    clear_reply(client);
    if (client->ntlm == 0) {
        result = http_build_request(
            client, keep != nullptr ? HttpRequestForm::kKeepAlive : HttpRequestForm::kHttp10,
            &d.request, form);
        if (result != HttpErrNone) goto out;
        result = http_send(client, d.request->data, d.request->length);
        if (result != HttpErrNone) {
            log_write_failure(client);
            goto out;
        }
        http_log_request(d.request->data);
        /* The request may hold credentials and a form: gone as soon as it
         * is sent. */
        http_free_request(d.request);
        d.request = nullptr;
    }

    d.headDeadline = SocketDeadline(http_read_seconds(options));
    /* A spool file is created only once the reply is known to be a document
     * (open_spool); a body in memory gets its buffer now. */
    if (client->spool == 0) {
        free_buffer(client->body);
        client->body = create_buffer(kHttpBufferSize);
        if (client->body == nullptr) {
            result = HttpErrNoMemory;
            goto out;
        }
    }
    d.start = create_buffer(kHttpBufferSize);
    result = d.start != nullptr ? read_reply(d) : HttpErrNoMemory;

out:
    /* Every result but 0 leaves no body behind. */
    if (result != HttpErrNone) discard_body(d);
    if (d.spool != nullptr) fclose(d.spool);
    TosHeapFree(nullptr, d.work);
    http_free_request(d.request);
    free_buffer(d.start);
    free_buffer(d.head);
    return result;
}
