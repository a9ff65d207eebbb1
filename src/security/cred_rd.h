// SPDX-License-Identifier: Apache-2.0
/* cred_rd: the HTTP security module's requests and stored credentials: a
 * page of the web server requested in a signed-on user's name (the login
 * page and the cookie URLs, so that the server's session cookies land in the
 * user's cookie store), and the user's credential found in the module's
 * credential file, which holds credentials in the security framework's
 * packed form. */
#ifndef TGW_SRC_SECURITY_CRED_RD_H
#define TGW_SRC_SECURITY_CRED_RD_H

#include <stdint.h>

#include "config/ugw_cfg.h"
#include "xam_security.h"

/* Requests url (a HEAD request) with the repository data's connection
 * settings and, when certificate carries a security object, the user's
 * credentials for url's own server when it asks, and the user's cookie
 * store for the cookies the server sets. 0 when the page was fetched, or
 * without request for null data or a null or empty url; kXamFailed when the
 * request failed (also a refusal of the credentials). certificate may be
 * null. */
int16_t loginURL(const TgwHttpReposAppData *data, TSecCertificate *certificate, const char *url);
/* loginURL that also tells, in *asked, whether a server asked for
 * credentials during the request (false when no request was made). */
int16_t loginRequest(const TgwHttpReposAppData *data, TSecCertificate *certificate, const char *url,
                     bool *asked);

/* Signs the holder of certificate on through repository data's login form:
 * with the form's page (formURL) given, GETs it as the user through the
 * user's cookie store and takes the hidden inputs of its login form; POSTs
 * application/x-www-form-urlencoded to the data's login URL the hidden
 * inputs, the form's constant fields, the user's name (as the security
 * object holds it) and password, following a 301/302/303 with GET. 0 when
 * the final reply is a 2xx whose URL is neither the login URL nor the form's
 * page (the query not compared) and, with a successCookie, the user's store
 * holds that cookie afterwards; kXamFailed otherwise (also without a login
 * URL, a security object, or a login form on the page). The body, the
 * hidden values and the password reach no log. */
int16_t formLogin(const TgwHttpReposAppData *data, const TgwLoginForm *form,
                  TSecCertificate *certificate);

/* The first credential of the file at path that matches: with moduleId,
 * repositoryId and flags all 0 the first one; otherwise one whose first
 * repository item has a record whose module id matches moduleId (0: any)
 * and whose id matches repositoryId (0: any). flags go to the unpack call.
 * The credential is the caller's (TSecFreeCredential); null for a null path,
 * a file that cannot be opened, no match or a failing unpack or release.
 * The file is closed on every path. */
TSecCredential *GetCredential(const char *path, uint16_t moduleId, uint32_t repositoryId,
                              uint32_t flags);

/* The reader of an unpack request (TSecCredReader): count bytes from the
 * request's file into buffer. 0 when all were read (at once for 0); 1 when
 * fewer could be; -1 for a null context or buffer or a negative count. */
int32_t cred_reader(void *context, void *buffer, int32_t count);

#endif
