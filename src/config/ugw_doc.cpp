// SPDX-License-Identifier: Apache-2.0
/* ugw_util: the resolved document (see ugw_doc.h). A cache key is made from
 * the pieces of the URL that the client's parser (http/url.cpp) would find:
 * the same steps in the same order, on texts in a room on the stack, so that
 * a cached check splits no URL into heap copies. */
#define TGW_LOG_MODULE "ugw_util"
#include "config/ugw_doc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "base/chars.h"
#include "config/ugw_cfg.h"
#include "config/ugw_session.h"
#include "config/ugw_util.h"
#include "config/ugw_xam.h"
#include "http/http_base.h"
#include "http/url.h"
#include "toscore/tos.h"

namespace {

/* The longest WEBSERVER key: a longer origin has no key. */
constexpr size_t kOriginRoom = 64 + 1024;

/* Texts of one key split, taken from the stack in turn. */
class SplitRoom {
  public:
    /* A copy of length bytes of s, terminated; null when the room is used up. */
    char *Copy(const char *s, size_t length) {
        if (length + 1 > sizeof m_text - m_used) return nullptr;
        char *p = m_text + m_used;
        m_used += length + 1;
        memcpy(p, s, length);
        p[length] = '\0';
        return p;
    }
    /* size bytes, uninitialised; null when the room is used up. */
    char *Take(size_t size) {
        if (size > sizeof m_text - m_used) return nullptr;
        char *p = m_text + m_used;
        m_used += size;
        return p;
    }

  private:
    char m_text[8192];
    size_t m_used = 0;
};

/* The pieces of a URL that its keys are made of. */
struct KeyPieces {
    const char *scheme = nullptr; /* "http" or "https" */
    bool https = false;
    const char *stop = nullptr;      /* the end of the URL as the parser reads it */
    const char *authStart = nullptr; /* the authority in the URL */
    size_t authLength = 0;
    /* Filled by splitAuthority: */
    char *user = nullptr;     /* unescaped, or null */
    char *password = nullptr; /* unescaped, or null */
    char *host = nullptr;     /* in lower case, not empty */
    uint16_t port = 0;
    bool namedPort = false;
};

enum class Split {
    kPieces, /* the URL has the pieces */
    kNone,   /* it is no absolute http or https URL with a host: no key */
    kRoom    /* it does not fit the room: the parser splits it */
};

/* url_parse's port of the length bytes at text: decimal digits only, from 1
 * to 65535 (RFC 3986 section 3.2.3); 0 for anything else, which makes the
 * URL one that does not parse. */
uint16_t portNumber(const char *text, size_t length) {
    if (length == 0) return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < length; i++) {
        if (!tgw_is_digit(text[i])) return 0;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        if (value > 65535) return 0;
    }
    return static_cast<uint16_t>(value);
}

/* Whether the length bytes at text are word in lower case after Tolower
 * (which folds A to Z only). */
bool foldedEquals(const char *text, size_t length, const char *word) {
    if (strlen(word) != length) return false;
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

/* Scheme and authority of url, as url_parse finds them in its copy of the
 * URL: the text up to its last LF and then up to its last CR; the scheme
 * before the first colon; "//" and a non-empty authority up to the first
 * "/". */
Split locate(const char *url, KeyPieces &k) {
    size_t end = strlen(url);
    if (const void *lf = memrchr(url, '\n', end)) end = static_cast<const char *>(lf) - url;
    if (const void *cr = memrchr(url, '\r', end)) end = static_cast<const char *>(cr) - url;
    const char *colon = static_cast<const char *>(memchr(url, ':', end));
    if (colon == nullptr) return Split::kNone;
    const size_t schemeLength = static_cast<size_t>(colon - url);
    if (foldedEquals(url, schemeLength, "http")) {
        k.scheme = "http";
    } else if (foldedEquals(url, schemeLength, "https")) {
        k.scheme = "https";
        k.https = true;
    } else {
        return Split::kNone;
    }
    k.stop = url + end;
    const char *rest = colon + 1;
    if (k.stop - rest < 2 || rest[0] != '/' || rest[1] != '/') return Split::kNone;
    k.authStart = rest + 2;
    while (k.authStart + k.authLength < k.stop && k.authStart[k.authLength] != '/')
        k.authLength++;
    return k.authLength != 0 ? Split::kPieces : Split::kNone;
}

/* User information, host and port of the authority, as url_parse finds
 * them: user and password before its first "@" (split at the first colon,
 * unescaped); the port after the host's first colon; the host in lower
 * case. TgwUrl takes only a URL with a host. */
Split splitAuthority(KeyPieces &k, SplitRoom &room) {
    char *hostport = room.Copy(k.authStart, k.authLength);
    if (hostport == nullptr) return Split::kRoom;
    if (char *at = strchr(hostport, '@')) {
        *at = '\0';
        k.user = hostport;
        hostport = at + 1;
        if (char *c = strchr(k.user, ':')) {
            *c = '\0';
            k.password = c + 1;
        }
        rfc1738_unescape(k.user, k.user, static_cast<int32_t>(strlen(k.user) + 1));
        if (k.password != nullptr)
            rfc1738_unescape(k.password, k.password, static_cast<int32_t>(strlen(k.password) + 1));
    }
    k.port = k.https ? 443 : 80;
    if (char *c = strchr(hostport, ':')) {
        *c = '\0';
        /* An empty port is the scheme's own. */
        if (c[1] != '\0') {
            k.port = portNumber(c + 1, strlen(c + 1));
            if (k.port == 0) return Split::kNone;
            k.namedPort = true;
        }
    }
    Tolower(hostport);
    if (hostport[0] == '\0') return Split::kNone;
    k.host = hostport;
    return Split::kPieces;
}

/* The decimal digits of n into out (room for 6), terminated; their count. */
size_t decimal(uint16_t n, char *out) {
    char reversed[5];
    size_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + n % 10);
        n = static_cast<uint16_t>(n / 10);
    } while (n != 0);
    for (size_t i = 0; i < count; i++)
        out[i] = reversed[count - 1 - i];
    out[count] = '\0';
    return count;
}

/* The origin "scheme://host:port" of the authority into out (room bytes),
 * the host folded to lower case as Tolower folds it, read from the URL
 * itself; its length, or room when it does not fit. kNone without a host. */
Split originOf(const KeyPieces &k, char *out, size_t room, size_t *length) {
    const char *a = k.authStart, *authEnd = k.authStart + k.authLength;
    const char *at = static_cast<const char *>(memchr(a, '@', k.authLength));
    const char *host = at != nullptr ? at + 1 : a;
    const char *colon = static_cast<const char *>(memchr(host, ':', authEnd - host));
    const char *hostEnd = colon != nullptr ? colon : authEnd;
    if (hostEnd == host) return Split::kNone;
    uint16_t port = k.https ? 443 : 80;
    if (colon != nullptr && colon + 1 < authEnd) {
        port = portNumber(colon + 1, static_cast<size_t>(authEnd - colon - 1));
        if (port == 0) return Split::kNone;
    }
    char digits[8];
    const size_t d = decimal(port, digits);
    const size_t schemeLength = strlen(k.scheme), hostLength = static_cast<size_t>(hostEnd - host);
    *length = schemeLength + 3 + hostLength + 1 + d;
    if (*length >= room) return Split::kPieces;
    char *o = out;
    memcpy(o, k.scheme, schemeLength);
    o += schemeLength;
    *o++ = ':';
    *o++ = '/';
    *o++ = '/';
    for (const char *p = host; p < hostEnd; p++)
        *o++ = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
    *o++ = ':';
    memcpy(o, digits, d + 1);
    return Split::kPieces;
}

/* Appends text to the string at out, which has room for it. */
char *append(char *out, const char *text) {
    const size_t n = strlen(text);
    memcpy(out, text, n + 1);
    return out + n;
}

/* The directory URL (the client's baseUrl) of the pieces into *key, in the
 * room: the normalised URL — scheme, user information, host, the port when
 * not a default one or named, the request target (the path without its
 * fragment for http and without dot segments, unescaped, unescaped once
 * more and escaped, then "?" and the query as given) — without a final "/",
 * and without the document name when the path has an extension. */
Split directoryUrl(const KeyPieces &k, SplitRoom &room, const char **key) {
    /* The path: after the authority, up to white space. */
    const char *pathStart = k.authStart + k.authLength;
    size_t pathLength = 0;
    while (pathStart + pathLength < k.stop && !tgw_is_space(pathStart[pathLength]))
        pathLength++;
    char *path = pathLength != 0 ? room.Copy(pathStart, pathLength) : room.Copy("/", 1);
    if (path == nullptr) return Split::kRoom;
    const char *query = nullptr;
    if (char *q = strchr(path, '?')) {
        *q = '\0';
        query = q + 1;
    }
    if (!k.https) {
        if (char *hash = strchr(path, '#')) *hash = '\0';
    }
    remove_dot(path);
    remove_dotdot(path);
    rfc1738_unescape(path, path, static_cast<int32_t>(strlen(path) + 1));
    const size_t unescaped = strlen(path);
    const char *dot = strrchr(path, '.');
    const bool extension = dot != nullptr && dot != path;

    const size_t queryLength = query != nullptr ? strlen(query) : 0;
    size_t size =
        strlen(k.scheme) + 3 + strlen(k.host) + 1 + 5 + 2 + 3 * unescaped + 1 + queryLength + 2;
    if (k.user != nullptr) size += strlen(k.user);
    if (k.password != nullptr) size += strlen(k.password);
    char *normal = room.Take(size);
    if (normal == nullptr) return Split::kRoom;
    char *o = append(normal, k.scheme);
    o = append(o, "://");
    if (k.user != nullptr) o = append(o, k.user);
    if (k.password != nullptr) {
        o = append(o, ":");
        o = append(o, k.password);
    }
    if (k.user != nullptr || k.password != nullptr) o = append(o, "@");
    o = append(o, k.host);
    if ((k.port != 80 && k.port != 443) || k.namedPort) {
        char digits[8] = {':'};
        decimal(k.port, digits + 1);
        o = append(o, digits);
    }
    /* The path is unescaped once more before it is escaped, with the room
     * the parser gives its request target. */
    rfc1738_unescape(path, path, static_cast<int32_t>(unescaped + 1));
    rfc1738_escape(path, o, static_cast<int32_t>(3 * unescaped + 1));
    o += strlen(o);
    if (query != nullptr) {
        o = append(o, "?");
        o = append(o, query);
    }

    const size_t n = static_cast<size_t>(o - normal);
    if (n > 0 && normal[n - 1] == '/') normal[n - 1] = '\0';
    if (extension) {
        if (char *slash = strrchr(normal, '/')) *slash = '\0';
    }
    *key = normal;
    return Split::kPieces;
}

}  // namespace

void TgwDocKey::Clear() {
    TosHeapFree(nullptr, m_heap);
    m_heap = nullptr;
    m_text = nullptr;
    m_length = 0;
    m_query = false;
}

uint32_t TgwDocKey::Hash() const {
    /* FNV-1a over 64-bit words, then the tail, folded to 32 bits. */
    uint64_t hash = 14695981039346656037ull;
    size_t i = 0;
    for (; i + 8 <= m_length; i += 8) {
        uint64_t word;
        memcpy(&word, m_text + i, sizeof word);
        hash = (hash ^ word) * 1099511628211ull;
        hash ^= hash >> 29;
    }
    for (; i < m_length; i++)
        hash = (hash ^ static_cast<unsigned char>(m_text[i])) * 1099511628211ull;
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

bool TgwDocKey::keep(const char *key, size_t length) {
    m_length = length;
    if (length < sizeof m_room) {
        memcpy(m_room, key, length);
        m_room[length] = '\0';
        m_text = m_room;
        return true;
    }
    m_heap = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(length + 1)));
    if (m_heap != nullptr) {
        memcpy(m_heap, key, length);
        m_heap[length] = '\0';
    }
    m_text = m_heap;
    if (m_heap == nullptr) m_length = 0;
    return m_heap != nullptr;
}

bool TgwDocKey::Make(int32_t mode, const char *url, const HttpClientRec *parts) {
    Clear();
    m_query = url != nullptr && strchr(url, '?') != nullptr;
    if (parts == nullptr || (mode != TGW_SECMODE_WEBSERVER && mode != TGW_SECMODE_DIRECTORY))
        return true;
    char origin[kOriginRoom];
    const char *key = nullptr;
    if (mode == TGW_SECMODE_DIRECTORY) {
        key = parts->baseUrl;
    } else {
        /* A web server is its origin: the same host on another port or
         * scheme is another server, with its own users and rules. */
        const char *scheme = parts->scheme == kHttpSchemeHttps ? "https" : "http";
        const int n = snprintf(origin, sizeof origin, "%s://%s:%u", scheme, parts->host,
                               static_cast<unsigned>(parts->port));
        if (n > 0 && static_cast<size_t>(n) < sizeof origin) key = origin;
    }
    if (key == nullptr) return true;
    return keep(key, strlen(key));
}

bool TgwDocKey::Make(int32_t mode, const char *url) {
    if (url == nullptr || (mode != TGW_SECMODE_WEBSERVER && mode != TGW_SECMODE_DIRECTORY))
        return Make(mode, url, nullptr);
    SplitRoom room;
    KeyPieces k;
    const char *key = nullptr;
    size_t length = 0;
    char origin[kOriginRoom];
    Split split = locate(url, k);
    if (split == Split::kPieces && mode == TGW_SECMODE_DIRECTORY) {
        split = splitAuthority(k, room);
        if (split == Split::kPieces) split = directoryUrl(k, room, &key);
        if (key != nullptr) length = strlen(key);
    } else if (split == Split::kPieces) {
        /* Most origins are made in the key's own room at once. */
        split = originOf(k, m_room, sizeof m_room, &length);
        if (split == Split::kPieces && length >= sizeof m_room && length < sizeof origin)
            split = originOf(k, origin, sizeof origin, &length);
        key = length < sizeof m_room ? m_room : origin;
    }
    if (split == Split::kRoom) {
        TgwUrl parsed;
        return Make(mode, url, parsed.Parse(url) ? &parsed.parts() : nullptr);
    }
    Clear(); /* the room keeps the origin written there */
    m_query = strchr(url, '?') != nullptr;
    if (split == Split::kNone) return true;
    /* An origin longer than the room Make from parts prints it in has no key. */
    if (mode == TGW_SECMODE_WEBSERVER && length >= kOriginRoom) return true;
    if (key == m_room) {
        m_text = m_room;
        m_length = length;
        return true;
    }
    return keep(key, length);
}

bool TgwDocKey::Assign(const TgwDocKey &other) {
    Clear();
    m_query = other.m_query;
    return other.m_text == nullptr || keep(other.m_text, other.m_length);
}

TgwUserRepositories::~TgwUserRepositories() {
    TosHeapFree(nullptr, m_entries);
}

int16_t TgwUserRepositories::Init(const TgwAppSession *session, XamUser *user) {
    TosHeapFree(nullptr, m_entries);
    m_entries = nullptr;
    m_count = 0;
    const TgwHttpConfig *config = session != nullptr ? session->config : nullptr;
    if (config == nullptr || config->repositories == nullptr || config->repositoryCount == 0)
        return 0;
    const int32_t count = config->repositoryCount;
    Entry *entries =
        static_cast<Entry *>(TosHeapAlloc(nullptr, static_cast<int32_t>(sizeof(Entry)) * count));
    if (entries == nullptr) return kXamNoMemory;
    for (int32_t i = 0; i < count; i++) {
        const TgwHttpRepository *repository = config->repositories[i];
        Entry &e = entries[i];
        e.module = nullptr;
        e.certificate = nullptr;
        const uint16_t id = repository != nullptr ? repository->securityModuleId : 0;
        if (id != 0) e.module = TSecModuleFromId(id);
        if (e.module != nullptr && user != nullptr &&
            TgwFindCertificate(user, repository, &e.certificate) != 0)
            e.certificate = nullptr;
    }
    m_entries = entries;
    m_count = count;
    return 0;
}

int16_t TgwDocRecord::Resolve(const TgwAppSession *session, XamUser *user, const char *url,
                              const TgwUserRepositories *known) {
    m_url = url;
    const int32_t index = TgwRepositoryIndex(session, url);
    m_repository = index >= 0 ? session->config->repositories[index] : nullptr;
    const uint16_t id = moduleId();
    /* Without the module in the host there is no certificate to find: the
     * request goes without credentials. */
    if (const TgwUserRepositories::Entry *entry = known != nullptr ? known->At(index) : nullptr) {
        m_module = entry->module;
        m_certificate = entry->certificate;
    } else {
        if (id != 0) m_module = TSecModuleFromId(id);
        if (m_module != nullptr && user != nullptr &&
            TgwFindCertificate(user, m_repository, &m_certificate) != 0)
            m_certificate = nullptr;
    }
    const TgwHttpReposAppData *data =
        id == TGW_HTTP_SECURITY_MODULE_ID ? TgwReposHttpData(m_repository) : nullptr;
    if (data != nullptr) m_mode = static_cast<int32_t>(data->mode);
    m_http = url != nullptr &&
             (TosStrCaseCmpN(url, "http:", 5) == 0 || TosStrCaseCmpN(url, "https:", 6) == 0);
    const bool made = m_http ? m_key.Make(m_mode, url) : m_key.Make(m_mode, url, nullptr);
    return made ? 0 : kXamNoMemory;
}

TgwDocRecord::~TgwDocRecord() {
    if (m_parts != nullptr) m_parts->~TgwUrl();
}

const HttpClientRec *TgwDocRecord::parts() const {
    if (m_parsed < 0) {
        m_parsed = 0;
        if (m_http) {
            m_parts = new (m_partsRoom) TgwUrl();
            m_parsed = m_parts->Parse(m_url) ? 1 : 0;
        }
    }
    return m_parsed != 0 ? &m_parts->parts() : nullptr;
}
