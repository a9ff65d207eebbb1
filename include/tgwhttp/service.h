// SPDX-License-Identifier: Apache-2.0
/* The request functions of the exported HTTP client: one URL in, one document
 * (or, for HttpDocExists, its header) out, following redirects, answering one
 * authorization challenge through the options' callback and retrying a
 * refused HEAD once as GET. Each call opens and closes its own connections;
 * afterwards the client holds the reply of the last request and the final
 * URL. Declared apart from tgwhttp/http.h, whose records they use. */
#ifndef TGWHTTP_SERVICE_H
#define TGWHTTP_SERVICE_H

#include "tgwhttp/http.h"

#ifdef __cplusplus
class CCookieTree; /* a user's cookie store */
class CHTTPParser; /* the link between a request and a cookie store */
extern "C" {
#else
typedef struct CCookieTree CCookieTree;
typedef struct CHTTPParser CHTTPParser;
#endif

struct AppDataStruct; /* the gateway session's context (error function, trace flags) */

/* Fetches url into client: GET, or HEAD when headOnly is still set from an
 * earlier use of the client. Without a cookie store, a cookie set by a
 * redirect or challenge reply is echoed in the following requests of the
 * call. A client keeps its credentials and echoed cookies for the origin it
 * last spoke to; a URL of another origin (scheme, host, port) gets none of
 * them, also on a redirect. HttpErrNone the document arrived (body, reply
 * fields); otherwise the HttpError of the step that failed:
 * HttpErrInvalidCall null client or options; HttpErrBadUrl,
 * HttpErrBadScheme, HttpErrSslUnsupported or HttpErrNoMemory the URL does not
 * parse; HttpErrAuthFailed a challenge that cannot be answered or a second
 * one; HttpErrStatus error status (text from HttpGetErrorString);
 * HttpErrRedirect a redirect after a circular one, or more than 20
 * redirects; the connection's and the download's codes. */
TGW_EXPORT TGW_HTTP_CHECK HttpError HttpGet(const char *url, HttpClientRec *client);

/* As HttpGet with headOnly set: asks for the header only. A HEAD answered
 * with 500, 401 or 405 is repeated once as GET (headOnly then stays 0). */
TGW_EXPORT TGW_HTTP_CHECK HttpError HttpDocExists(const char *url, HttpClientRec *client);

/* As HttpDocExists, with the session's context for reports (null: none) and,
 * when both store and parser are given, the stored cookies sent with every
 * request and the cookies of every reply stored. */
TGW_EXPORT TGW_HTTP_CHECK HttpError HttpDocExists2(const char *url, HttpClientRec *client,
                                                   const struct AppDataStruct *app,
                                                   CCookieTree *store, CHTTPParser *parser);

#ifdef __cplusplus
}
#endif

#endif
