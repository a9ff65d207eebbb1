// SPDX-License-Identifier: Apache-2.0
/* The exported HTTP client of tgwhttp.so: its error codes, the caller's
 * options record, the client record, the credentials callback and the growable
 * buffer that holds a downloaded body. Other programs of the kit declare the
 * same records from the same field lists, so the field order and widths here
 * are part of the binary interface and never change.
 *
 * Ownership. The caller owns the options record and every text it points
 * to, and keeps them alive and unchanged until the client is freed. The
 * client owns the fields marked "owned" below and frees them itself (reset,
 * clear, free, or the next call that replaces them); a caller never frees
 * them, with one exception: a downloaded body may be taken over by copying
 * client->body and setting the field to null before the next call on the
 * client. The record and its data both come from the C library's heap, so
 * the new owner releases them with free(body->data) and then free(body).
 *
 * Threads. HttpInit and HttpTerm set up and tear down process-wide state
 * (the host-name cache, the SSL library, the broken-pipe handler) and must
 * not run while any other call of the library runs. Between them, different
 * clients may be used on different threads at the same time; one client,
 * and the options record it was made with, belong to one thread at a time
 * (no two calls on one client at once, and no change of its options while a
 * call runs; one options record may serve clients on several threads as long
 * as nobody changes it). url_parse, Tolower and HttpGetErrorString touch only
 * their arguments; the host-name cache and the loading of the SSL library
 * (on the first https connection of the process) are locked inside. The
 * credentials callback runs on the thread of the call that needs it.
 *
 * Limits. maxDownloadSize bounds a spooled body only: the spool file is cut
 * after the read that passes it. A body kept in memory (spool 0) is bounded
 * by the 32-bit length of its buffer alone (HttpErrMaxSize beyond 2^31 - 2
 * bytes) and by the memory there is; a reply head is bounded to 1 MiB. A
 * caller that fetches from servers it does not trust spools. */
#ifndef TGWHTTP_HTTP_H
#define TGWHTTP_HTTP_H

#include <stdint.h>

#include "tgwhttp/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TGW_HTTP_CHECK __attribute__((warn_unused_result))
#else
#define TGW_HTTP_CHECK
#endif

/* The one list of client results: value, name, text of HttpGetErrorString.
 * HttpErrAuthFailed and HttpErrStatus compose their texts at run time (from
 * the callback's user name and from the reply's status); the texts given here
 * for them are the fallbacks that HttpGetErrorString never returns as they
 * stand. */
#define TGW_HTTP_ERROR_LIST(X)                                                                 \
    X(0, HttpErrNone, "No Error Occurred")                                                     \
    X(1, HttpErrInvalidCall, "Invalid API call")                                               \
    X(2, HttpErrNoMemory, "No more memory available")                                          \
    X(3, HttpErrHostUnknown, "DNS Lookup failure - Host unknown")                              \
    X(4, HttpErrDnsTimeout, "DNS Timeout received - Host unknown")                             \
    X(5, HttpErrConnRefused, "HTTP Connection Refused")                                        \
    X(6, HttpErrConnTimeout, "HTTP Connection Time-Out occurred")                              \
    X(7, HttpErrIoTimeout, "HTTP Read/Write Time-Out occurred")                                \
    X(8, HttpErrSocket, "Unexpected Socket Error occurred")                                    \
    X(9, HttpErrAuthRequired, "Unknown Error")                                                 \
    X(10, HttpErrAuthFailed, "HTTPError 401 Authorization Failed, missing credentials")        \
    X(11, HttpErrProxyAuth, "HTTPError Proxy Authorization Required/Failed")                   \
    X(12, HttpErrProxyServer, "HTTPError Proxy Server Error")                                  \
    X(13, HttpErrNtlm, "HTTPError NTLM Authorization only supported on NT")                    \
    X(14, HttpErrSslUnsupported, "SSL Not Supported")                                          \
    X(15, HttpErrSslHandshake, "SSL Handshaking failed")                                       \
    X(16, HttpErrEmptyDocument, "Empty Document Received")                                     \
    X(17, HttpErrMaxSize, "Maximum download size has been exceeded")                           \
    X(18, HttpErrBadUrl, "Malformed URL was given")                                            \
    X(19, HttpErrBadScheme, "Unknown Error")                                                   \
    X(20, HttpErrTcpStack, "TCPIP Protocol Stack is bad")                                      \
    X(21, HttpErrSocketOption, "Setting a required TCPIP socket option failed")                \
    X(22, HttpErrSpoolFile, "Documented cannot be downloaded to a file")                       \
    X(23, HttpErrBadStatus, "HTTPError Invalid status code returned by HTTP server")           \
    X(24, HttpErrStatus, "Unknown HTTP Server Error Code")                                     \
    X(25, HttpErrRedirect, "HTTPError Document has moved or changed and requires Redirection") \
    X(26, HttpErrConnReset, "HTTPError Connection has been reset by peer.")

/* The result of every client operation; the values never change. C++ gives
 * the enumeration its 32-bit type explicitly, so that a code from a caller in C
 * outside the list (HttpGetErrorString takes any) is still a valid value. */
#ifdef __cplusplus
typedef enum HttpError : int32_t {
#else
typedef enum HttpError {
#endif
#define TGW_HTTP_ERROR_ENUM(value, name, text) name = value,
    TGW_HTTP_ERROR_LIST(TGW_HTTP_ERROR_ENUM)
#undef TGW_HTTP_ERROR_ENUM
} HttpError;

struct TgwAppSession; /* the collection session of the gateway (opaque here) */

/* Supplies credentials for host, port and realm (realm null before the server
 * has named one) into the two buffers (always 128 bytes each). Returns 0 when
 * it gave credentials; the client compares the result as a signed 16-bit
 * value and treats an empty text as not given. */
typedef uint8_t (*ThcAuthFunc)(void *authArg, const char *host, uint16_t port, const char *realm,
                               char *user, uint16_t userSize, char *password,
                               uint16_t passwordSize);

/* A byte buffer that grows by tripling and always keeps a zero byte after its
 * content (data[length] == 0), so header text can be searched as a string. */
typedef struct growable_buffer {
    char *data;        /* storage from TosHeapAlloc, zero-filled when created */
    int32_t length;    /* bytes in use */
    int32_t size;      /* bytes allocated */
    int32_t init_size; /* the size given at creation */
} growable_buffer;

/* The caller's settings for one client. The caller owns the record and keeps
 * it alive until the client is freed; the client only reads it. A zero-filled
 * record is valid: no https, no proxy, default time-outs and user agent. */
typedef struct HttpClientOptions {
    uint8_t sslEnabled;            /* non-zero allows https URLs */
    uint32_t connectTimeout;       /* seconds to wait for a connection; 0: 30 */
    uint32_t readTimeout;          /* seconds to wait for the reply; 0: 30 */
    uint32_t maxDownloadSize;      /* limit of a spooled body in bytes; 0: 1048576 (spool only) */
    char *userAgent;               /* User-Agent value; null: "Kelvane Agent" */
    char *extraHeaders;            /* complete header lines (CR LF each) for every request */
    char *proxyHost;               /* proxy server; null: no proxy */
    uint16_t proxyPort;            /* the proxy's port */
    char *proxyUser;               /* proxy credentials, sent only when both are set */
    char *proxyPassword;           /* */
    char **noProxy;                /* hosts reached directly, null-terminated; or null */
    ThcAuthFunc authFunc;          /* credentials callback, or null */
    void *authArg;                 /* first argument of authFunc */
    struct TgwAppSession *session; /* gateway session (autoLogin), or null */
} HttpClientOptions;

/* One client, allocated zero-filled by HttpClientNew. Fields marked owned are
 * texts of the library, freed by HttpClientReset, HttpClientClear and
 * HttpClientFree. Callers set headOnly, spool and spoolPath and read the rest;
 * a caller may take the body over by setting the field to null, and then
 * frees it with free(body->data) and free(body) (see the top of the file).
 * A spoolPath the caller sets is owned like the others and freed with
 * free(): give a text from malloc, or set the field back to null before the
 * client is reset, cleared or freed to keep a text of one's own. */
typedef struct HttpClientRec {
    HttpClientOptions *options; /* the caller's options; not owned */
    uint8_t headOnly;           /* non-zero: HEAD instead of GET */
    uint8_t spool;              /* non-zero: the body goes to the file spoolPath */
    uint8_t sendAuth;           /* non-zero: send an Authorization header */
    char *spoolPath;            /* owned: the spool file's path */
    char *addedHeaders;         /* owned: header lines for the next request */
    uint8_t useProxy;           /* set by HttpIsProxied: the request goes through the proxy */
    char *url;                  /* owned: the current URL, normalised */
    char *host;                 /* owned: host name, lower case */
    char *path;                 /* owned: path, unescaped, without query */
    char *extension;            /* owned: text after the path's last ".", or null */
    uint16_t port;              /* port of the URL */
    uint16_t scheme;            /* 1 http, 2 https */
    char *firstUrl;             /* owned: the URL before the first redirect, or null */
    char *requestUri;           /* owned: escaped path, "?" and query: the request target */
    growable_buffer *body;      /* owned: the downloaded body, null before a download */
    char *user;                 /* owned: credentials for the Authorization header */
    char *password;             /* owned */
    char *realm;                /* owned: realm of the server's WWW-Authenticate */
    char *authScheme;           /* owned: scheme word of that header */
    char *replyVersion;         /* owned: protocol version of the reply, or "UNKNOWN" */
    uint16_t statusCode;        /* status code of the last reply */
    char *statusText;           /* owned: status line text */
    char *replyHeaders;         /* owned: the reply's header lines as one text */
    char *contentLength;        /* owned: values of the reply headers of these names */
    char *contentType;          /* owned */
    char *contentEncoding;      /* owned */
    char *contentLanguage;      /* owned */
    char *expires;              /* owned */
    char *lastModified;         /* owned */
    char *cookie;               /* owned: the cookie value sent or echoed */
    int32_t socket;             /* socket descriptor; -1 when there is none */
    uint8_t keepSocket;         /* non-zero: HttpClose forgets the socket without closing it */
    void *ssl;                  /* SSL object of an https connection, or null */
    uint8_t ntlm;               /* the server demanded NTLM; later requests fail: HttpErrNtlm */
    char *cookieHeader;         /* not owned: the "Cookie:" line lent for one download */
    char *cookiePath;           /* owned: directory of the path, selects cookies */
    char *baseUrl;              /* owned: directory URL of the document */
} HttpClientRec;

/* ---- Library and client (results are HttpError codes) ---- */

/* Sets the library up: the host-name cache and a do-nothing broken-pipe
 * handler for the whole process (the client's own sockets write without the
 * signal in any case; the handler keeps a write of the TLS library to a
 * closed connection from ending the process). Always HttpErrNone; a second
 * call without HttpTerm changes nothing. */
TGW_EXPORT HttpError HttpInit(void);
/* Undoes HttpInit (cache lock, SSL library) and puts back the broken-pipe
 * disposition that HttpInit found, never simply the default. Always
 * HttpErrNone; does nothing when the library is not set up. */
TGW_EXPORT HttpError HttpTerm(void);

/* A new zero-filled client over options (kept, not copied) into *out.
 * HttpErrNone; HttpErrInvalidCall for null arguments; HttpErrNoMemory when
 * memory is exhausted (then *out is untouched). */
TGW_EXPORT TGW_HTTP_CHECK HttpError HttpClientNew(HttpClientOptions *options, HttpClientRec **out);
/* Resets and frees *client and sets *client to null. HttpErrNone;
 * HttpErrInvalidCall for null arguments. */
TGW_EXPORT HttpError HttpClientFree(HttpClientRec **client);
/* Closes the connection, frees every owned text and the body, and returns the
 * record to the new state keeping only options. HttpErrNone;
 * HttpErrInvalidCall for null. */
TGW_EXPORT HttpError HttpClientReset(HttpClientRec *client);
/* As HttpClientReset, but the connection (socket, ssl) and useProxy are kept,
 * so that another request can go out on it. HttpErrNone; HttpErrInvalidCall
 * for null. */
TGW_EXPORT HttpError HttpClientClear(HttpClientRec *client);

/* Decides useProxy from the options' proxy host and noProxy list and the
 * client's host. HttpErrNone; HttpErrInvalidCall for a null client or null
 * options. */
TGW_EXPORT HttpError HttpIsProxied(HttpClientRec *client);
/* Echoes the first cookie of the last reply into addedHeaders as a
 * "Cookie: " line, then frees the reply's header text, status text and
 * version. HttpErrNone; HttpErrInvalidCall for null; HttpErrNoMemory when
 * addedHeaders cannot grow (it stays as it was). */
TGW_EXPORT HttpError HttpRFC2109(HttpClientRec *client);
/* Writes the text of code into buffer: at most capacity bytes, the rest of the
 * capacity zero-filled; a text of capacity bytes or more is not terminated,
 * so give at least 173 bytes. HttpErrAuthFailed asks the options' callback for
 * the user name; HttpErrStatus takes the text from statusCode. */
TGW_EXPORT void HttpGetErrorString(HttpClientRec *client, HttpError code, char *buffer,
                                   uint16_t capacity);

/* ---- URLs ---- */

/* Parses an absolute http or https URL into the client's URL fields (url,
 * host, port, scheme, user, password, path, requestUri, extension, sendAuth,
 * baseUrl, cookiePath), replacing earlier values. HttpErrNone;
 * HttpErrInvalidCall null arguments; HttpErrNoMemory; HttpErrBadUrl
 * malformed; HttpErrBadScheme another scheme; HttpErrSslUnsupported https
 * while the options forbid it (the fields are filled all the same). Other
 * errors change nothing. */
TGW_EXPORT TGW_HTTP_CHECK HttpError url_parse(const char *url, HttpClientRec *client);
/* Lower-cases text in place (ASCII); returns its terminating zero byte, or
 * null for null. */
TGW_EXPORT char *Tolower(char *text);

/* ---- Connections ---- */

/* Connects the client to its URL's server, or to the proxy (with a CONNECT
 * tunnel for https), and makes the SSL handshake for https. HttpErrNone with
 * a connected socket, or an error after closing whatever it had opened. The
 * proxy's answer to CONNECT is read within readTimeout (HttpErrIoTimeout when
 * it does not come) and its status kept in statusCode, statusText and
 * replyVersion: 407 gives HttpErrProxyAuth, any other status outside 2xx
 * HttpErrProxyServer, before any TLS byte is sent; a proxy that closes before
 * answering gives HttpErrSslHandshake. */
TGW_EXPORT TGW_HTTP_CHECK HttpError HttpOpen(HttpClientRec *client);
/* Ends the connection: SSL object freed, socket closed unless keepSocket is
 * set, socket -1 and ssl null afterwards. HttpErrNone; HttpErrInvalidCall for
 * null. */
TGW_EXPORT HttpError HttpClose(HttpClientRec *client);

/* ---- Requests and replies on an open connection ---- */

/* Builds the HTTP/1.1 request header (request line, User-Agent, Host with
 * the port, Accept, Proxy-Authorization for http through a proxy with both
 * credentials, Authorization when sendAuth is set, addedHeaders, blank line)
 * and sends it on the client's connection. HttpErrNone (also, sending
 * nothing, for a client with the ntlm mark); HttpErrInvalidCall null client or
 * options, or no URL parsed; HttpErrNoMemory; HttpErrSslUnsupported https
 * while the options forbid it; HttpErrBadUrl a line break in the host or
 * request target; HttpErrIoTimeout or HttpErrSocket from the write. */
TGW_EXPORT TGW_HTTP_CHECK HttpError HttpPrepRequest(HttpClientRec *client);
/* Reads the reply header on the client's connection: statusCode,
 * replyVersion, statusText, replyHeaders; *closeFlag (when given) becomes 1
 * for "Connection: close" and is never set to 0. The body bytes that arrived
 * with the header are kept in body (or written to the spool file when spool
 * is set); the rest of the body is the caller's to read. HttpErrNone an
 * ordinary reply; HttpErrStatus error status, HttpErrRedirect redirect (the
 * client holds the new URL), HttpErrAuthRequired first challenge (realm,
 * authScheme), HttpErrAuthFailed refused authorization, after each of which
 * the body is freed; HttpErrEmptyDocument the connection ended before the
 * blank line; HttpErrIoTimeout the head did not arrive whole within
 * readTimeout seconds of the call, HttpErrConnReset reset,
 * HttpErrSocket other read errors; HttpErrMaxSize a header beyond 1 MiB;
 * HttpErrSpoolFile spool file; HttpErrNoMemory; HttpErrInvalidCall null
 * client or options; HttpErrSslUnsupported https while the options forbid
 * it. */
TGW_EXPORT TGW_HTTP_CHECK HttpError HttpGetReply(HttpClientRec *client, int32_t *closeFlag);
/* One HTTP/1.0 exchange on the connection that HttpOpen opened: sends the
 * request, reads the reply header by the reply rules and the body until the
 * server closes, into body (a new buffer owned by the client) or, with spool
 * set, into the file spoolPath (cut after the read that passes
 * maxDownloadSize). The reply's head (status line and header) must arrive
 * whole within readTimeout seconds of the end of the request, and every wait
 * for body data ends after readTimeout seconds.
 * HttpErrNone document received; HttpErrRedirect redirect (the client holds
 * the new URL); HttpErrAuthRequired first challenge; HttpErrAuthFailed
 * refused authorization; HttpErrBadStatus unknown status; HttpErrStatus error
 * status; HttpErrEmptyDocument nothing, or not the whole header, arrived;
 * HttpErrIoTimeout time-out; HttpErrSocket socket error; HttpErrMaxSize a
 * header beyond 1 MiB, or a body in memory beyond the 32-bit length;
 * HttpErrSpoolFile spool file cannot be created or written (it is created
 * anew only once the head shows the document, so any other outcome leaves an
 * existing file as it was); HttpErrNoMemory; HttpErrSslUnsupported https
 * while the options forbid it; HttpErrInvalidCall null client or options; or
 * the write's code. On every result but HttpErrNone the body is freed (body
 * null) or the spool file closed. */
TGW_EXPORT TGW_HTTP_CHECK HttpError HttpDownload(HttpClientRec *client);

#ifdef __cplusplus
}
#endif

#endif
