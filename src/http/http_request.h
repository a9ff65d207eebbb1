// SPDX-License-Identifier: Apache-2.0
/* Request and reply headers of the HTTP client (log module "inet"): the
 * request header in its HTTP/1.0 form (the download) and HTTP/1.1 form
 * (HttpPrepRequest), and the reply rules that both HttpGetReply and
 * HttpDownload apply to a reply header. The exported HttpPrepRequest and
 * HttpGetReply are declared in tgwhttp/http.h. */
#ifndef TGW_SRC_HTTP_REQUEST_H
#define TGW_SRC_HTTP_REQUEST_H

#include <stddef.h>
#include <stdint.h>

#include "http/head.h"
#include "tgwhttp/http.h"

/* A form that an internal caller sends with POST: the sign-on's form login,
 * the only user of POST. The bytes are the caller's, already encoded as
 * application/x-www-form-urlencoded, and may hold a password: the client
 * copies them only into the request it sends (wiped and freed as soon as it
 * is sent) and never prints them. */
struct HttpRequestBody {
    const char *bytes = nullptr;
    size_t length = 0;
};
/* Most bytes of a request body: a login form is a few hundred. */
constexpr size_t kHttpMaxBody = 1048576;

/* The forms of a request header. */
enum class HttpRequestForm : uint8_t {
    kHttp10,   /* the download's: HTTP/1.0, with the credentials asked ahead of a
                  challenge when the session's autoLogin is on, and the cookie line
                  lent by the request loop */
    kHttp11,   /* HttpPrepRequest's: HTTP/1.1, nothing asked ahead, no cookie line */
    kKeepAlive /* the download's, as HTTP/1.1 with "Connection: keep-alive" (RFC 7230
                  section 6.3): a HEAD request that asks to keep its connection */
};

/* Builds the request header of client in form. With a body (HTTP/1.0 form
 * only) the request is "POST" with the lines "Content-Type:
 * application/x-www-form-urlencoded" and "Content-Length" (RFC 1945
 * sections 8.3, 10.4, 10.5), and the body follows the blank line. On
 * success *out is a new buffer that the caller releases with
 * http_free_request (it may hold credentials). Results: HttpErrNone;
 * HttpErrInvalidCall the client has no request target or host, or a body
 * comes with another form, with headOnly, without bytes or beyond
 * kHttpMaxBody, or the keep-alive form is asked for a GET; HttpErrBadUrl the
 * host or target holds a line break (it would split the request);
 * HttpErrNoMemory memory exhausted. On failure *out is null and nothing was
 * sent. */
[[nodiscard]] HttpError http_build_request(HttpClientRec *client, HttpRequestForm form,
                                           growable_buffer **out,
                                           const HttpRequestBody *body = nullptr);
/* Wipes and frees a request buffer; null is ignored. */
void http_free_request(growable_buffer *request);
/* Logs a request header at level 2 as "Sending header:  %s", with its
 * credentials and cookie values replaced by a mark. Only the head is logged:
 * nothing after its first blank line (a request body) is ever printed. */
void http_log_request(const char *request);

/* True for the status codes that HttpDownload accepts. */
bool http_known_status(uint16_t status);
/* True for the error statuses (result HttpErrStatus). */
bool http_error_status(uint16_t status);

/* Redirect rule for statuses 301 to 305: reads the Location header (its
 * value names the new URL: RFC 1945 section 10.11, RFC 7231 section 7.1.2),
 * resolves a relative reference against the client's URL (url_resolve, the
 * fragment dropped) and parses the absolute URL into the client (firstUrl
 * keeps the first URL; the URL fields are cleared first, with download also
 * extension, cookiePath and baseUrl; a followed redirect in the download
 * also clears replyVersion and statusText). Only an http or https URL that
 * parses is followed. The credentials follow the rule of http_follow_url: a
 * redirect to another scheme, host or port (or to a URL that does not parse)
 * drops them, the old server's realm and scheme, and the Cookie and
 * Authorization lines of addedHeaders.
 * Results: HttpErrRedirect the redirect can be followed; HttpErrNone an
 * ordinary reply (no Location, one longer than the value area, or a URL that
 * does not parse, such as one of another scheme); HttpErrNoMemory. */
[[nodiscard]] HttpError http_apply_redirect(HttpClientRec *client, const char *headers,
                                            bool download);
/* Authorization rule for 401 and 407: the first challenge stores realm and
 * authScheme (and the ntlm mark for NTLM) and gives HttpErrAuthRequired; a
 * challenge after a realm is known gives HttpErrAuthFailed; a reply without
 * a usable WWW-Authenticate header is ordinary: HttpErrNone. HttpErrNoMemory
 * when the realm cannot be stored. */
[[nodiscard]] HttpError http_apply_challenge(HttpClientRec *client, const char *headers);
/* Copies the values of the document headers (Content-Length, Content-Type,
 * Content-Encoding, Content-Language, Expires, Last-Modified) that the header
 * text holds into the client, each cut to the value area. */
void http_read_document_headers(HttpClientRec *client, const char *headers);
/* The body size that the header text's Content-Length declares, or -1 when
 * there is none or its value is not a plain decimal number. A hint only:
 * the body still ends when the server closes the connection. */
int64_t http_content_length(const char *headers);
/* Sets *flag to 1 when the header text holds "Connection: close" (or
 * "Close"); never sets it to 0. */
void http_connection_close(const char *headers, int32_t *flag);
/* Whether a reply of version ("HTTP/1.1", "HTTP/1.0": the first eight
 * characters of its status line) with the header text headers lets the
 * connection carry another request (RFC 7230 section 6.3): HTTP/1.1 unless
 * its Connection header names "close", HTTP/1.0 only when it names
 * "keep-alive" (names in any letter case, in a list of several). */
bool http_reply_keeps_connection(const char *version, const char *headers);

#endif
