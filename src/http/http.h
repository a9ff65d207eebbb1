// SPDX-License-Identifier: Apache-2.0
/* Internal side of the HTTP client's shared unit (library set-up, the client
 * record's life, the proxy decision, error texts): the functions that are not
 * exported. The defaults and helpers that every unit shares are in
 * http/http_base.h; the exported interface and the records are in
 * tgwhttp/http.h. */
#ifndef TGW_SRC_HTTP_H
#define TGW_SRC_HTTP_H

#include <stdint.h>

#include "http/http_base.h"
#include "tgwhttp/http.h"

/* Frees and clears replyHeaders, statusText and replyVersion; null is ignored. */
void HttpClientHeaderFree(HttpClientRec *client);

#endif
