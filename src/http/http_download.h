// SPDX-License-Identifier: Apache-2.0
/* The download's internal entry (log module "inet"): HttpDownload, declared
 * in tgwhttp/http.h, with a form to send by POST. */
#ifndef TGW_SRC_HTTP_DOWNLOAD_H
#define TGW_SRC_HTTP_DOWNLOAD_H

#include "http/http_request.h"
#include "tgwhttp/http.h"

/* What a HEAD request that asks to keep its connection learns of it. */
struct HttpKeepAlive {
    bool received = false; /* a byte of the reply arrived */
    bool reusable = false; /* the connection may carry another request */
};

/* HttpDownload, whose request carries form when it is given: "POST" with
 * the form's Content-Type and Content-Length and the form after the head
 * (http_build_request). The request, form and all, is wiped and freed as
 * soon as it is sent, on every result. Null form: HttpDownload exactly.
 * With keep (a HEAD request only, else HttpErrInvalidCall) the request goes
 * as HTTP/1.1 with "Connection: keep-alive" and the exchange ends with the
 * reply's head instead of the end of the data; keep then says whether any
 * reply byte arrived and whether the connection may be used again: only
 * after a complete head that allows it (http_reply_keeps_connection) with
 * no byte after it. Results as HttpDownload; HttpErrInvalidCall also for a
 * form that http_build_request refuses (headOnly set, no bytes, too long). */
[[nodiscard]] HttpError http_download(HttpClientRec *client, const HttpRequestBody *form,
                                      HttpKeepAlive *keep = nullptr);

#endif
