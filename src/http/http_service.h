// SPDX-License-Identifier: Apache-2.0
/* The request service loop of the HTTP client (log module "http"): one URL
 * turned into one document by passes of open, download and close. The
 * exported HttpGet, HttpDocExists and HttpDocExists2 are declared in
 * tgwhttp/service.h; HttpGet2 and HttpService are the gateway's own. */
#ifndef TGW_SRC_HTTP_SERVICE_H
#define TGW_SRC_HTTP_SERVICE_H

#include "base/appdata.h"
#include "cookies/chttpparser_parser.h"
#include "cookies/chttpparser_store.h"
#include "http/connections.h"
#include "tgwhttp/service.h"

/* Most redirects that one call follows; the next redirect reply ends the call
 * with HttpErrRedirect, so a chain of ever new URLs cannot keep a caller forever. */
constexpr int kHttpMaxRedirects = 20;

/* As HttpGet, with the session's context (null: no reports through the error
 * function and no traces) and, when both store and parser are given, the
 * cookies of the store sent with every request and those of every reply
 * stored. Results as HttpGet. */
[[nodiscard]] HttpError HttpGet2(const char *url, HttpClientRec *client, const AppDataStruct *app,
                                 CCookieTree *store, CHTTPParser *parser);

/* The loop behind the four request functions. Parses url into client, then
 * repeats open, download, close: a redirect is followed (traced "Redirecting
 * ...: %s"; the second redirect after one to an already visited URL, or the
 * 21st redirect, ends the call with HttpErrRedirect); a first challenge is answered once
 * through the options' authFunc; an error status of a HEAD request (500, 401,
 * 405) is retried once as GET. A relative Location is resolved against the
 * URL of the request that got it, and every rule of the loop (the circle,
 * the bound, the origin rule below, the final URL) sees the absolute URL
 * alone. The URL given to the call and every redirect target are followed
 * with http_follow_url: the credentials, the challenge's
 * realm and the Cookie and Authorization lines of addedHeaders stay only on
 * the origin they were given for, also on a client used before; a redirect
 * reply's cookie is echoed only to its own origin. The connection is closed
 * on return; the client keeps the reply of the last pass. Results as
 * HttpGet.
 * With kept, a HEAD pass asks to keep its connection (http_download's keep)
 * and takes an idle connection to its origin from kept when there is one; a
 * connection whose reply allows it goes back to kept instead of being
 * closed. A HEAD that fails on a connection from kept before any byte of
 * the reply arrived (the server may have closed it meanwhile) is sent once
 * more on a fresh connection: HEAD changes nothing on the server. GET
 * passes (also a HEAD retried as GET) go as without kept. */
[[nodiscard]] HttpError HttpService(const char *url, HttpClientRec *client,
                                    const AppDataStruct *app, CCookieTree *store,
                                    CHTTPParser *parser, HttpKeptConnections *kept = nullptr);

/* As HttpService, with the first request a POST of form (length bytes,
 * already encoded as application/x-www-form-urlencoded): the sign-on's form
 * login, the only caller. The contract:
 * - the first request is "POST" with "Content-Type:
 *   application/x-www-form-urlencoded", "Content-Length: length" and the
 *   form after the head; it goes out once;
 * - a redirect after it (301, 302, 303; 304 and 305 with a Location too) is
 *   followed with GET and no body (RFC 7231 section 6.4), under the rules of
 *   every redirect: the origin of the credentials and Cookie lines, the
 *   circle, the bound of kHttpMaxRedirects, the final URL in client->url;
 * - every reply's cookies (the POST's and each redirect's) go to the store
 *   as in HttpService;
 * - a challenge to the POST itself is not answered, since the form would go
 *   out twice: HttpErrAuthFailed; a challenge to a later GET is answered
 *   once as usual;
 * - the form is a secret: it is copied only into the request, which is
 *   wiped and freed as soon as it is sent, and it appears in no trace or
 *   log line; the caller's bytes stay the caller's to wipe;
 * - headOnly must be 0 and form given, with at most kHttpMaxBody bytes:
 *   otherwise HttpErrInvalidCall, and nothing is sent.
 * Results as HttpGet. */
[[nodiscard]] HttpError HttpServicePost(const char *url, HttpClientRec *client,
                                        const AppDataStruct *app, CCookieTree *store,
                                        CHTTPParser *parser, const char *form, size_t length);

#endif
