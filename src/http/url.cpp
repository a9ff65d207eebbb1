// SPDX-License-Identifier: Apache-2.0
/* URL parser: scheme, authority (user information, host, port), path and
 * query of an absolute http or https URL; the path loses its "." and ".."
 * segments and is unescaped; the request target is the path escaped again
 * (RFC 1738) with the query as given. The parse runs as named steps that fill
 * a local record, every text in fresh storage, and the client record is only
 * changed once all of them succeeded, so a failing step leaves it as it was
 * (https that the options forbid is reported after the change). A relative
 * reference (a redirect's Location) is resolved against a base URL by the
 * rules of RFC 3986 section 5.2 before it is parsed. Following a client to a
 * new URL keeps its credentials only for the origin they were given for. */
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

/* The port of an authority: decimal digits only, 1 to 65535 (RFC 3986
 * section 3.2.3); 0 for anything else, which no URL may name. */
uint16_t port_number(const char *text) {
    uint32_t value = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        if (value > 65535) return 0;
    }
    return static_cast<uint16_t>(value);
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

namespace {

/* A URL while it is parsed: the steps below fill it in turn, each text in
 * fresh storage, and only when all of them succeeded does store_parsed hand it
 * to the client. The plain pointers point into the owned texts. */
struct ParsedUrl {
    const char *given = nullptr; /* the URL as the caller gave it */
    Text copy;                   /* the working copy; the scheme name points into it */
    const char *schemeName = nullptr;
    const char *rest = nullptr; /* after the scheme's colon */
    uint16_t scheme = 0;
    Text authority;           /* user information, host and port */
    char *hostport = nullptr; /* host and port within authority */
    char *user = nullptr;     /* unescaped, within authority; or null */
    char *password = nullptr; /* unescaped, within authority; or null */
    uint16_t port = 0;
    bool namedPort = false; /* the URL names its port */
    Text path;              /* the path: unescaped, without query and dot segments */
    size_t pathLength = 0;
    const char *query = nullptr; /* within path's storage, after the "?"; or null */
    Text target;                 /* the request target */
    Text normal;                 /* the normalised URL */
    Text extension;              /* or null */
    Text base;
    Text cookiePath;
    Text host;
    Text userText;     /* the copy of user that the client keeps */
    Text passwordText; /* the copy of password that the client keeps */
};

/* A copy of the URL without its trailing line end. */
HttpError take_copy(ParsedUrl &u) {
    u.copy = copy_text(u.given);
    if (!u.copy) return HttpErrNoMemory;
    char *text = u.copy.get();
    if (char *lf = strrchr(text, '\n')) *lf = '\0';
    if (char *cr = strrchr(text, '\r')) *cr = '\0';
    return HttpErrNone;
}

/* The scheme: the text before the first colon, http or https in any case. */
HttpError parse_scheme(ParsedUrl &u) {
    char *text = u.copy.get();
    char *colon = strchr(text, ':');
    if (colon == nullptr) return HttpErrBadUrl;
    *colon = '\0';
    Tolower(text);
    if (strcmp(text, "http") == 0)
        u.scheme = kHttpSchemeHttp;
    else if (strcmp(text, "https") == 0)
        u.scheme = kHttpSchemeHttps;
    else
        return HttpErrBadScheme;
    u.schemeName = text;
    u.rest = colon + 1;
    return HttpErrNone;
}

/* "//", a non-empty authority up to the first "/", and the path up to the
 * first white space (an empty path is "/"); the query follows the path's
 * first "?". */
HttpError split_authority_and_path(ParsedUrl &u) {
    const char *rest = u.rest;
    if (rest[0] != '/' || rest[1] != '/') return HttpErrBadUrl;
    const char *auth_start = rest + 2;
    size_t auth_length = strcspn(auth_start, "/");
    if (auth_length == 0) return HttpErrBadUrl;
    u.authority = copy_text(auth_start, auth_length);
    const char *path_start = auth_start + auth_length;
    size_t path_length = 0;
    while (path_start[path_length] != '\0' && !tgw_is_space(path_start[path_length]))
        ++path_length;
    u.path = path_length ? copy_text(path_start, path_length) : copy_text("/");
    if (!u.authority || !u.path) return HttpErrNoMemory;
    if (char *q = strchr(u.path.get(), '?')) {
        *q = '\0';
        u.query = q + 1;
    }
    return HttpErrNone;
}

/* User information: before the authority's first at sign, the user name up
 * to its first colon and the password after it, both unescaped. */
HttpError parse_user_information(ParsedUrl &u) {
    u.hostport = u.authority.get();
    char *at = strchr(u.hostport, '@');
    if (at == nullptr) return HttpErrNone;
    *at = '\0';
    u.user = u.hostport;
    u.hostport = at + 1;
    if (char *c = strchr(u.user, ':')) {
        *c = '\0';
        u.password = c + 1;
    }
    rfc1738_unescape(u.user, u.user, static_cast<int32_t>(strlen(u.user) + 1));
    if (u.password)
        rfc1738_unescape(u.password, u.password, static_cast<int32_t>(strlen(u.password) + 1));
    return HttpErrNone;
}

/* Host and port: the scheme's port unless a colon names one; the host in
 * lower case. An empty port is the scheme's (RFC 3986 section 3.2.3); a port
 * outside 1 to 65535, or one with other characters, makes the URL malformed
 * rather than reach some other port. */
HttpError parse_host_and_port(ParsedUrl &u) {
    u.port = u.scheme == kHttpSchemeHttps ? 443 : 80;
    if (char *c = strchr(u.hostport, ':')) {
        *c = '\0';
        if (c[1] != '\0') {
            u.port = port_number(c + 1);
            if (u.port == 0) return HttpErrBadUrl;
            u.namedPort = true;
        }
    }
    Tolower(u.hostport);
    return HttpErrNone;
}

/* The path without its fragment (http only) and dot segments, unescaped. */
HttpError normalise_path(ParsedUrl &u) {
    char *p = u.path.get();
    if (u.scheme == kHttpSchemeHttp) {
        if (char *hash = strchr(p, '#')) *hash = '\0';
    }
    remove_dot(p);
    remove_dotdot(p);
    rfc1738_unescape(p, p, static_cast<int32_t>(strlen(p) + 1));
    u.pathLength = strlen(p);
    return HttpErrNone;
}

/* The request target: the path unescaped once more and escaped, then "?"
 * and the query as given. Room for three bytes per path byte, the "?", the
 * query and the terminator. */
HttpError build_request_target(ParsedUrl &u) {
    const size_t plen = u.pathLength;
    const size_t qlen = u.query ? strlen(u.query) : 0;
    u.target = alloc_text(3 * plen + qlen + 2);
    Text plain = copy_text(u.path.get(), plen);
    if (!u.target || !plain) return HttpErrNoMemory;
    rfc1738_unescape(plain.get(), plain.get(), static_cast<int32_t>(plen + 1));
    rfc1738_escape(plain.get(), u.target.get(), static_cast<int32_t>(3 * plen + 1));
    if (u.query) {
        strcat(u.target.get(), "?");
        strcat(u.target.get(), u.query);
    }
    return HttpErrNone;
}

/* The normalised URL, sized for its parts: the port appears when it is not
 * a default one or when the URL named it. */
HttpError build_normal_url(ParsedUrl &u) {
    const bool have_host = u.hostport[0] != '\0';
    size_t ulen = strlen(u.schemeName) + 1 + strlen(u.target.get()) + 1;
    if (have_host) {
        ulen += 2 + strlen(u.hostport) + 1 + 5 + 2;
        if (u.user) ulen += strlen(u.user);
        if (u.password) ulen += strlen(u.password);
    }
    u.normal = alloc_text(ulen);
    if (!u.normal) return HttpErrNoMemory;
    char *o = u.normal.get();
    strcpy(o, u.schemeName);
    strcat(o, ":");
    if (have_host) {
        strcat(o, "//");
        if (u.user) strcat(o, u.user);
        if (u.password) {
            strcat(o, ":");
            strcat(o, u.password);
        }
        if (u.user || u.password) strcat(o, "@");
        strcat(o, u.hostport);
        if ((u.port != 80 && u.port != 443) || u.namedPort) {
            char digits[8];
            snprintf(digits, sizeof digits, ":%u", static_cast<unsigned>(u.port));
            strcat(o, digits);
        }
    }
    strcat(o, u.target.get());
    return HttpErrNone;
}

/* The extension: after the path's last ".", unless that is its first
 * character. */
HttpError find_extension(ParsedUrl &u) {
    const char *p = u.path.get();
    const char *dot = strrchr(p, '.');
    if (dot == nullptr || dot == p) return HttpErrNone;
    u.extension = copy_text(dot + 1);
    return u.extension ? HttpErrNone : HttpErrNoMemory;
}

/* The base URL: the normalised URL without a final "/", and without the
 * document name when the path has an extension. */
HttpError build_base_url(ParsedUrl &u) {
    u.base = copy_text(u.normal.get());
    if (!u.base) return HttpErrNoMemory;
    char *b = u.base.get();
    size_t n = strlen(b);
    if (n > 0 && b[n - 1] == '/') b[n - 1] = '\0';
    if (u.extension) {
        if (char *slash = strrchr(b, '/')) *slash = '\0';
    }
    return HttpErrNone;
}

/* The cookie path: the path's directory, without a final "/". */
HttpError build_cookie_path(ParsedUrl &u) {
    const size_t plen = u.pathLength;
    u.cookiePath = copy_text(u.path.get(), plen);
    if (!u.cookiePath) return HttpErrNoMemory;
    char *c = u.cookiePath.get();
    if (plen > 0 && c[plen - 1] == '/') c[plen - 1] = '\0';
    if (u.extension) {
        if (char *slash = strrchr(c, '/')) {
            if (slash == c)
                c[1] = '\0';
            else
                *slash = '\0';
        }
    }
    return HttpErrNone;
}

/* The copies of the host and the user information that the client keeps. */
HttpError copy_host_and_user(ParsedUrl &u) {
    u.host = copy_text(u.hostport);
    if (u.user) u.userText = copy_text(u.user);
    if (u.password) u.passwordText = copy_text(u.password);
    if (!u.host || (u.user && !u.userText) || (u.password && !u.passwordText))
        return HttpErrNoMemory;
    return HttpErrNone;
}

/* The one change of the client: every URL field takes its new value. An
 * extension, user or password that the URL does not have leaves the field
 * as it was; a user part sets sendAuth. */
void store_parsed(ParsedUrl &u, HttpClientRec *client) {
    client->scheme = u.scheme;
    client->port = u.port;
    replace(&client->url, u.normal);
    replace(&client->host, u.host);
    replace(&client->path, u.path);
    replace(&client->requestUri, u.target);
    replace(&client->baseUrl, u.base);
    replace(&client->cookiePath, u.cookiePath);
    if (u.extension) replace(&client->extension, u.extension);
    if (u.user) replace_secret(&client->user, u.userText);
    if (u.password) replace_secret(&client->password, u.passwordText);
    if (u.user || u.password) client->sendAuth = 1;
}

/* The steps in order; the first that fails ends the parse. */
HttpError (*const kParseSteps[])(ParsedUrl &) = {
    take_copy,           parse_scheme,   split_authority_and_path, parse_user_information,
    parse_host_and_port, normalise_path, build_request_target,     build_normal_url,
    find_extension,      build_base_url, build_cookie_path,        copy_host_and_user,
};

}  // namespace

HttpError url_parse(const char *url, HttpClientRec *client) {
    if (url == nullptr || client == nullptr) return HttpErrInvalidCall;
    ParsedUrl u;
    u.given = url;
    for (auto step : kParseSteps) {
        const HttpError result = step(u);
        if (result != HttpErrNone) return result; /* the client is as it was */
    }
    store_parsed(u, client);
    /* https while the options forbid it: the fields stay filled all the same,
     * so that the caller still sees where the URL leads. */
    if (u.scheme == kHttpSchemeHttps && client->options != nullptr &&
        client->options->sslEnabled == 0)
        return HttpErrSslUnsupported;
    return HttpErrNone;
}

namespace {

/* One part of a URL reference within its text. A part that is absent differs
 * from one that is empty ("?" is an empty query): RFC 3986 section 5.2.1. */
struct Part {
    const char *at = "";
    size_t length = 0;
    bool defined = false;
};

/* A reference split as the expression of RFC 3986 appendix B splits it; the
 * fragment is not kept. */
struct Reference {
    Part scheme, authority, path, query;
};

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/* scheme ":" (RFC 3986 section 3.1: a letter, then letters, digits, "+",
 * "-" and "."); a text before the first colon that is no scheme makes the
 * reference a relative path. */
Reference split_reference(const char *text) {
    Reference r;
    const char *p = text;
    if (is_alpha(*p)) {
        const char *q = p + 1;
        while (is_alpha(*q) || tgw_is_digit(*q) || *q == '+' || *q == '-' || *q == '.')
            ++q;
        if (*q == ':') {
            r.scheme = {p, static_cast<size_t>(q - p), true};
            p = q + 1;
        }
    }
    if (p[0] == '/' && p[1] == '/') {
        p += 2;
        const size_t n = strcspn(p, "/?#");
        r.authority = {p, n, true};
        p += n;
    }
    const size_t n = strcspn(p, "?#");
    r.path = {p, n, true};
    p += n;
    if (*p == '?') {
        ++p;
        r.query = {p, strcspn(p, "#"), true};
    }
    return r;
}

/* The authority without its user information: after its last at sign (the
 * client's URLs carry the user part unescaped, so an at sign of the user
 * name may come before it). */
Part without_user(Part authority) {
    for (size_t i = authority.length; i > 0; --i)
        if (authority.at[i - 1] == '@') {
            authority.length -= i;
            authority.at += i;
            break;
        }
    return authority;
}

/* Moves the last segment of out[0, *length) and the "/" before it away. */
void drop_last_segment(const char *out, size_t *length) {
    while (*length > 0 && out[*length - 1] != '/')
        --*length;
    if (*length > 0) --*length;
}

/* remove_dot_segments of RFC 3986 section 5.2.4 on the zero-terminated path
 * in, written to out (room for strlen(in) + 1 bytes: the result is never
 * longer). The steps keep their letters from the RFC. */
void remove_dot_segments(const char *in, char *out) {
    size_t length = 0;
    while (*in != '\0') {
        if (strncmp(in, "../", 3) == 0) { /* A */
            in += 3;
        } else if (strncmp(in, "./", 2) == 0) {
            in += 2;
        } else if (strncmp(in, "/./", 3) == 0) { /* B: "/./" becomes "/" */
            in += 2;
        } else if (strcmp(in, "/.") == 0) {
            in = "/";
        } else if (strncmp(in, "/../", 4) == 0) { /* C: "/../" becomes "/", one segment back */
            in += 3;
            drop_last_segment(out, &length);
        } else if (strcmp(in, "/..") == 0) {
            in = "/";
            drop_last_segment(out, &length);
        } else if (strcmp(in, ".") == 0 || strcmp(in, "..") == 0) { /* D */
            in += strlen(in);
        } else { /* E: the first segment, with its "/", moves to the output */
            const char *end = strchr(in + 1, '/');
            const size_t n = end != nullptr ? static_cast<size_t>(end - in) : strlen(in);
            memcpy(out + length, in, n);
            length += n;
            in += n;
        }
    }
    out[length] = '\0';
}

void append(char **at, const char *text, size_t length) {
    memcpy(*at, text, length);
    *at += length;
}

}  // namespace

HttpError url_resolve(const char *base, const char *reference, char **out) {
    if (out == nullptr) return HttpErrInvalidCall;
    *out = nullptr;
    if (base == nullptr || reference == nullptr) return HttpErrInvalidCall;
    const Reference b = split_reference(base);
    const Reference r = split_reference(reference);
    if (!b.scheme.defined) return HttpErrBadUrl;

    /* The target's parts (RFC 3986 section 5.2.2). Its path is the merge of
     * directory (the base's path up to its last "/", or "/" for a base with
     * an authority and an empty path: section 5.2.3) and the reference's
     * path, without dot segments; the base's own path is taken as it is. */
    const Part scheme = r.scheme.defined ? r.scheme : b.scheme;
    Part authority = r.authority;
    Part query = r.query;
    Part directory;
    Part path = r.path;
    bool clean_dots = true;
    if (!r.scheme.defined && !r.authority.defined) {
        authority = without_user(b.authority);
        if (r.path.length == 0) {
            path = b.path;
            clean_dots = false;
            if (!r.query.defined) query = b.query;
        } else if (r.path.at[0] != '/') {
            if (b.authority.defined && b.path.length == 0) {
                directory = {"/", 1, true};
            } else {
                directory = b.path;
                while (directory.length > 0 && directory.at[directory.length - 1] != '/')
                    --directory.length;
            }
        }
    }
    const size_t path_room = directory.length + path.length + 1;
    const size_t room = scheme.length + 1 + (authority.defined ? 2 + authority.length : 0) +
                        path_room + (query.defined ? 1 + query.length : 0) + 1;
    /* One area for the merged path and the path without its dot segments. */
    Text work = alloc_text(2 * path_room);
    Text result = alloc_text(room);
    if (!work || !result) return HttpErrNoMemory;
    char *merged = work.get();
    char *clean = merged + path_room;
    char *m = merged;
    append(&m, directory.at, directory.length);
    append(&m, path.at, path.length);
    *m = '\0';
    if (clean_dots)
        remove_dot_segments(merged, clean);
    else
        memcpy(clean, merged, path_room);

    /* Recomposition (section 5.3), without the fragment. */
    char *o = result.get();
    append(&o, scheme.at, scheme.length);
    append(&o, ":", 1);
    if (authority.defined) {
        append(&o, "//", 2);
        append(&o, authority.at, authority.length);
    }
    append(&o, clean, strlen(clean));
    if (query.defined) {
        append(&o, "?", 1);
        append(&o, query.at, query.length);
    }
    *o = '\0';
    *out = result.release();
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
