// SPDX-License-Identifier: Apache-2.0
/* The download's internal entry (log module "inet"): HttpDownload, declared
 * in tgwhttp/http.h, with a form to send by POST. */
#ifndef TGW_SRC_HTTP_DOWNLOAD_H
#define TGW_SRC_HTTP_DOWNLOAD_H

#include "http/http_request.h"
#include "tgwhttp/http.h"

/* HttpDownload, whose request carries form when it is given: "POST" with
 * the form's Content-Type and Content-Length and the form after the head
 * (http_build_request). The request, form and all, is wiped and freed as
 * soon as it is sent, on every result. Null form: HttpDownload exactly.
 * Results as HttpDownload; HttpErrInvalidCall also for a form that
 * http_build_request refuses (headOnly set, no bytes, too long). */
[[nodiscard]] HttpError http_download(HttpClientRec *client, const HttpRequestBody *form);

#endif
