// SPDX-License-Identifier: Apache-2.0
/* ugw_sec: the one way the gateway asks a web server something as a user:
 * a document (GET) for a stream or a field read, an access question (HEAD)
 * for the result-set check, DocExist and the module's own check, and the
 * login and cookie URLs of a sign-on. It owns the rules that every such
 * request must keep: the user's password goes only to the server of the URL
 * asked, the user's cookies travel in the user's own store through a parser
 * of the request's own, and only a real final 2xx status line is a document
 * or a grant. */
#ifndef TGW_SRC_SECURITY_UGW_SEC_FETCH_H
#define TGW_SRC_SECURITY_UGW_SEC_FETCH_H

#include <stdint.h>

#include "config/ugw_cfg.h"
#include "http/connections.h"
#include "tgwhttp/config.h"
#include "tgwhttp/http.h"
#include "security/ugw_sec.h"
#include "xam_security.h"

struct TgwAppSession;

/* Where the client options of a fetch come from. */
enum class TgwFetchFrom : uint8_t {
    kSession,        /* the session's gateway configuration (streams, checks) */
    kRepositoryData, /* a repository's data (sign-on: there is no session) */
    kClientDefaults  /* nothing but the client's defaults (the module's own check) */
};

/* What to fetch, as whom, and with which settings. Zero-filled, then set. */
struct TgwFetchRequest {
    TgwFetchRequest() = default;
    /* What every fetch names: its options' source, the URL, whose
     * credentials, and whether it is a question (HEAD) or a document (GET). */
    TgwFetchRequest(TgwFetchFrom source, const char *target, TSecCertificate *user, bool question)
        : url(target), certificate(user), from(source), head(question) {}

    const char *url = nullptr;              /* absolute http or https URL */
    TSecCertificate *certificate = nullptr; /* the user's, or null: no credentials */
    TgwFetchFrom from = TgwFetchFrom::kClientDefaults;
    const TgwAppSession *session = nullptr;     /* kSession: options, context, cookie strings */
    const TgwHttpReposAppData *data = nullptr;  /* kRepositoryData: options, cookie strings */
    const char *extraHeader = nullptr;          /* complete lines sent after the configured
                                                   header, or null; a secret */
    bool head = false;                          /* HEAD (a question) instead of GET (a document) */
    const char *loginUrl = nullptr;             /* a fetch that ends at this page is refused */
    const char *formUrl = nullptr;              /* and one that ends at the login form's page */
    const HttpClientRec *parts = nullptr;       /* url already split (host, port), or null */
    const char *postBody = nullptr;             /* a form to POST (HttpServicePost), or null: GET or
                                                   HEAD; a secret, the caller's to wipe */
    size_t postLength = 0;                      /* its bytes */
    HttpKeptConnections *connections = nullptr; /* a HEAD's idle connections to reuse and
                                                   to keep its own in (the same user's
                                                   alone), or null: a fresh one */
};

/* The login pages of repository into request: loginUrl its first login URL,
 * formUrl the form page of its login form; null for none (also for a null
 * repository). A site sends users who have not signed on to these pages, so
 * a fetch that ends there is neither the document nor access. */
void TgwFetchLoginPages(TgwFetchRequest *request, const TgwHttpRepository *repository);

/* The extra request header that a fetch as the holder of certificate
 * carries: given (complete lines or a line without its end, or null) ended
 * by CR LF, then "Cookie: NAME=VALUE" CR LF when certificate is a cookie
 * credential (flag bit 0, payload type TSEC_CRED_COOKIE) whose name is not
 * empty and whose name and value hold no CR or LF. 0 and *out a new text
 * (TosHeapAlloc; the caller wipes and frees it, as it may carry a login
 * cookie); kXamFailed when there is nothing to send; kXamNoMemory. *out is
 * null on every failure. */
int16_t TgwSecExtraHeader(const TSecCertificate *certificate, const char *given, char **out);

/* One fetch. Run it once; the reply stays in client() until the object goes.
 * Used by one thread at a time; fetches of different objects may run at once. */
class TgwUserFetch {
  public:
    TgwUserFetch() = default;
    ~TgwUserFetch();
    TgwUserFetch(const TgwUserFetch &) = delete;
    TgwUserFetch &operator=(const TgwUserFetch &) = delete;

    /* Sends request and judges the reply. 0: the final reply is a
     * real 2xx status line (the document, or access granted);
     * kXamAccessRefused: the server refused the user's credentials (a 401
     * in a real status line after they were sent), or the fetch was
     * redirected and ended at request.loginUrl or request.formUrl (same origin and
     * path: endedAtLogin() tells); kXamFailed for everything else: the
     * client's failure, a reply without a real status line
     * (TgwSecReplyAnswered), and any other final status (1xx, 3xx that
     * cannot be followed or too many hops, 4xx, 5xx); kXamNoMemory when the
     * fetch cannot be set up. Whenever the result is not 0, why() says so in
     * words a user can read (URLs without their passwords). */
    [[nodiscard]] int16_t Run(const TgwFetchRequest &request);

    /* The client after Run, holding the reply (body, headers, final URL), or
     * null when no client could be made. The caller may take the body over. */
    HttpClientRec *client() { return m_client; }
    /* Whether a server asked for credentials during the fetch. */
    bool challenged() const { return m_auth.challenged != 0; }
    /* Whether Run refused the reply because the fetch ended at a login page:
     * the user has to sign on. */
    bool endedAtLogin() const { return m_atLogin; }
    /* Why the fetch is no document or grant; empty after success. */
    const char *why() const { return m_why; }

  private:
    int16_t judge(const TgwFetchRequest &request, HttpError result);
    void say(const char *format, ...) __attribute__((format(printf, 2, 3)));

    HttpClientOptions m_options{};
    HttpClientRec *m_client = nullptr;
    char *m_header = nullptr;   /* the header lines sent: configured, then the caller's */
    TgwSecAuthContext m_auth{}; /* the origin rule of the credentials callback */
    bool m_atLogin = false;
    char m_why[512] = {0};
};

/* Fills options for a request of session (the gateway configuration's
 * connection settings): sslEnabled, the time-outs (connect the configured
 * "timeout", read twice that, both only when it is set), userAgent, the
 * proxy host, port, credentials and no-proxy list, and session. extraHeaders,
 * authFunc and authArg are the caller's; every other field is left as it
 * was (the caller zero-fills the record). The record points into the
 * configuration, which must outlive the client. */
void TgwClientOptionsFromConfig(const TgwAppSession *session, HttpClientOptions *options);

/* The same from a repository's data, for requests without a session (the
 * sign-on): sslEnabled, time-outs, userAgent and the proxy settings; session
 * stays null. */
void TgwClientOptionsFromRepositoryData(const TgwHttpReposAppData *data,
                                        HttpClientOptions *options);

#endif
