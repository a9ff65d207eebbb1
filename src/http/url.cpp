/* URL parser: scheme, authority (user information, host, port), path and
 * query of an absolute http or https URL; the path loses its "." and ".."
 * segments and is unescaped; the request target is the path escaped again
 * (RFC 1738) with the query as given. Every text is built in fresh storage
 * and the record is only changed once all of it is ready, so a failure leaves
 * the record as it was. Following a client to a new URL keeps its credentials
 * only for the origin they were given for. */
#include "http/url.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "base/chars.h"
#include "http/credentials.h"
#include "http/http_base.h"
#include "toscore/tos.h"
#include "xam.h"

namespace {

struct HeapFree {
    void operator()(char *p) const { TosHeapFree(nullptr, p); }
};
/* A heap text that is freed unless released into the record. */
using Text = std::unique_ptr<char, HeapFree>;

Text alloc_text(size_t size) {
    if (size == 0 || size > INT32_MAX) return Text();
    return Text(static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(size))));
}

Text copy_text(const char *s, size_t length) {
    Text t = alloc_text(length + 1);
    if (t) memcpy(t.get(), s, length);
    return t;
}

Text copy_text(const char *s) {
    return copy_text(s, strlen(s));
}

/* The port as the C library's atoi reads it, kept in its low 16 bits. */
uint16_t port_number(const char *text) {
    long value = strtol(text, nullptr, 10);
    return static_cast<uint16_t>(static_cast<int32_t>(value) & 0xFFFF);
}

/* Replaces the owned text in *field by the released text of t. */
void replace(char **field, Text &t) {
    http_free_text(field);
    *field = t.release();
}

void replace_secret(char **field, Text &t) {
    http_free_secret(field);
    *field = t.release();
}

}  // namespace

char *Tolower(char *text) {
    if (text == nullptr) return nullptr;
    char *p = text;
    for (; *p != '\0'; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return p;
}

void remove_dot(char *path) {
    if (path == nullptr) return;
    char *at;
    while ((at = strstr(path, "/./")) != nullptr)
        memmove(at, at + 2, strlen(at + 2) + 1);
}

void remove_dotdot(char *path) {
    if (path == nullptr) return;
    for (;;) {
        char *at = strstr(path, "/../");
        if (at == nullptr || at == path) return;
        /* Back from the character before it to the previous "/". */
        char *slash = at - 1;
        while (slash > path && *slash != '/')
            --slash;
        if (*slash != '/') return;
        /* "/a/b/../c": from the "/" before b up to and including "/../" becomes "/". */
        memmove(slash + 1, at + 4, strlen(at + 4) + 1);
    }
}

HttpError url_parse(const char *url, HttpClientRec *client) {
    if (url == nullptr || client == nullptr) return HttpErrInvalidCall;

    /* 1-2: a copy without the trailing line end. */
    Text copy = copy_text(url);
    if (!copy) return HttpErrNoMemory;
    char *text = copy.get();
    if (char *lf = strrchr(text, '\n')) *lf = '\0';
    if (char *cr = strrchr(text, '\r')) *cr = '\0';

    /* 3-4: the scheme. */
    char *colon = strchr(text, ':');
    if (colon == nullptr) return HttpErrBadUrl;
    *colon = '\0';
    Tolower(text);
    uint16_t scheme;
    if (strcmp(text, "http") == 0)
        scheme = kHttpSchemeHttp;
    else if (strcmp(text, "https") == 0)
        scheme = kHttpSchemeHttps;
    else
        return HttpErrBadScheme;
    const char *scheme_name = text;
    const char *rest = colon + 1;

    /* 5: "//", a non-empty authority up to the first "/", and the path up to
     * the first blank. */
    if (rest[0] != '/' || rest[1] != '/') return HttpErrBadUrl;
    const char *auth_start = rest + 2;
    size_t auth_length = strcspn(auth_start, "/");
    if (auth_length == 0) return HttpErrBadUrl;
    Text authority = copy_text(auth_start, auth_length);
    const char *path_start = auth_start + auth_length;
    size_t path_length = 0;
    while (path_start[path_length] != '\0' && !tgw_is_space(path_start[path_length]))
        ++path_length;
    /* 6: an empty path is "/". */
    Text path = path_length ? copy_text(path_start, path_length) : copy_text("/");
    if (!authority || !path) return HttpErrNoMemory;

    /* 7: the query follows the first "?". */
    const char *query = nullptr;
    if (char *q = strchr(path.get(), '?')) {
        *q = '\0';
        query = q + 1;
    }

    /* 8: user information before the first at sign. */
    char *hostport = authority.get();
    char *user = nullptr;
    char *password = nullptr;
    if (char *at = strchr(hostport, '@')) {
        *at = '\0';
        user = hostport;
        hostport = at + 1;
        if (char *c = strchr(user, ':')) {
            *c = '\0';
            password = c + 1;
        }
        rfc1738_unescape(user, user, static_cast<int32_t>(strlen(user) + 1));
        if (password)
            rfc1738_unescape(password, password, static_cast<int32_t>(strlen(password) + 1));
    }

    /* 9: host and port. */
    uint16_t port = scheme == kHttpSchemeHttps ? 443 : 80;
    bool named_port = false;
    if (char *c = strchr(hostport, ':')) {
        *c = '\0';
        port = port_number(c + 1);
        named_port = true;
    }
    Tolower(hostport);

    /* 10-12: fragment (http only), dot segments, unescaping. */
    char *p = path.get();
    if (scheme == kHttpSchemeHttp) {
        if (char *hash = strchr(p, '#')) *hash = '\0';
    }
    remove_dot(p);
    remove_dotdot(p);
    size_t plen = strlen(p);
    rfc1738_unescape(p, p, static_cast<int32_t>(plen + 1));
    plen = strlen(p);

    /* 13: the request target: the path unescaped once more and escaped, then
     * "?" and the query as given. Room for three bytes per path byte, the
     * "?", the query and the terminator. */
    size_t qlen = query ? strlen(query) : 0;
    Text target = alloc_text(3 * plen + qlen + 2);
    Text plain = copy_text(p, plen);
    if (!target || !plain) return HttpErrNoMemory;
    rfc1738_unescape(plain.get(), plain.get(), static_cast<int32_t>(plen + 1));
    rfc1738_escape(plain.get(), target.get(), static_cast<int32_t>(3 * plen + 1));
    if (query) {
        strcat(target.get(), "?");
        strcat(target.get(), query);
    }
    plain.reset();

    /* 14: the normalised URL, sized for its parts. */
    const bool have_host = hostport[0] != '\0';
    size_t tlen = strlen(target.get());
    size_t ulen = strlen(scheme_name) + 1 + tlen + 1;
    if (have_host) {
        ulen += 2 + strlen(hostport) + 1 + 5 + 2;
        if (user) ulen += strlen(user);
        if (password) ulen += strlen(password);
    }
    Text normal = alloc_text(ulen);
    if (!normal) return HttpErrNoMemory;
    {
        char *o = normal.get();
        strcpy(o, scheme_name);
        strcat(o, ":");
        if (have_host) {
            strcat(o, "//");
            if (user) strcat(o, user);
            if (password) {
                strcat(o, ":");
                strcat(o, password);
            }
            if (user || password) strcat(o, "@");
            strcat(o, hostport);
            if ((port != 80 && port != 443) || named_port) {
                char digits[8];
                snprintf(digits, sizeof digits, ":%u", static_cast<unsigned>(port));
                strcat(o, digits);
            }
        }
        strcat(o, target.get());
    }

    /* 15: the extension: after the path's last ".", unless that is its first character. */
    Text extension;
    const char *dot = strrchr(p, '.');
    const bool have_extension = dot != nullptr && dot != p;
    if (have_extension) {
        extension = copy_text(dot + 1);
        if (!extension) return HttpErrNoMemory;
    }

    /* 17: the base URL: without a final "/", and without the document name. */
    Text base = copy_text(normal.get());
    if (!base) return HttpErrNoMemory;
    {
        char *b = base.get();
        size_t n = strlen(b);
        if (n > 0 && b[n - 1] == '/') b[n - 1] = '\0';
        if (have_extension) {
            if (char *slash = strrchr(b, '/')) *slash = '\0';
        }
    }

    /* 18: the cookie path: the path's directory. */
    Text cookie_path = copy_text(p, plen);
    if (!cookie_path) return HttpErrNoMemory;
    {
        char *c = cookie_path.get();
        if (plen > 0 && c[plen - 1] == '/') c[plen - 1] = '\0';
        if (have_extension) {
            if (char *slash = strrchr(c, '/')) {
                if (slash == c)
                    c[1] = '\0';
                else
                    *slash = '\0';
            }
        }
    }

    Text host = copy_text(hostport);
    Text user_text, password_text;
    if (user) user_text = copy_text(user);
    if (password) password_text = copy_text(password);
    if (!host || (user && !user_text) || (password && !password_text)) return HttpErrNoMemory;

    /* 16: everything is ready; store it. */
    client->scheme = scheme;
    client->port = port;
    replace(&client->url, normal);
    replace(&client->host, host);
    replace(&client->path, path);
    replace(&client->requestUri, target);
    replace(&client->baseUrl, base);
    replace(&client->cookiePath, cookie_path);
    if (have_extension) replace(&client->extension, extension);
    if (user) replace_secret(&client->user, user_text);
    if (password) replace_secret(&client->password, password_text);
    if (user || password) client->sendAuth = 1;

    /* 19: https while the options forbid it. */
    if (scheme == kHttpSchemeHttps && client->options != nullptr &&
        client->options->sslEnabled == 0)
        return HttpErrSslUnsupported;
    return HttpErrNone;
}

HttpOrigin::~HttpOrigin() {
    TosHeapFree(nullptr, host);
}

bool HttpOrigin::Copy(const HttpClientRec *client) {
    TosHeapFree(nullptr, host);
    host = client->host != nullptr ? TosHeapStrCpy(nullptr, client->host) : nullptr;
    scheme = client->scheme;
    port = client->port;
    return client->host == nullptr || host != nullptr;
}

void HttpOrigin::Take(HttpClientRec *client) {
    TosHeapFree(nullptr, host);
    host = client->host;
    client->host = nullptr;
    scheme = client->scheme;
    port = client->port;
}

bool HttpOrigin::Same(const HttpClientRec *client) const {
    return scheme == client->scheme && port == client->port && host != nullptr &&
           client->host != nullptr && strcmp(host, client->host) == 0;
}

HttpError http_follow_url(HttpClientRec *client, const char *url, const HttpOrigin &from) {
    /* Set aside, so that afterwards it is known whether the URL brought a
     * user part of its own. */
    char *user = client->user;
    char *password = client->password;
    const uint8_t sendAuth = client->sendAuth;
    client->user = client->password = nullptr;
    client->sendAuth = 0;

    const HttpError parsed = url_parse(url, client);
    const bool same = from.Same(client);
    if (same && client->user == nullptr && client->password == nullptr) {
        client->user = user;
        client->password = password;
        client->sendAuth = sendAuth;
    } else {
        http_free_secret(&user);
        http_free_secret(&password);
    }
    if (!same) {
        /* A challenge, the cookies echoed and the extra credential lines all
         * belong to the server that was left. */
        http_free_text(&client->realm);
        http_free_text(&client->authScheme);
        http_drop_credential_lines(&client->addedHeaders);
    }
    return parsed;
}
