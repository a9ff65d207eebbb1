// SPDX-License-Identifier: Apache-2.0
// Offsets and sizes of the HTTP client's public records in the 32-bit layout:
// the options, the client record, the growable buffer, the error enumeration
// and the credentials callback. The fields follow the documented order and
// widths with natural alignment; the records have no other padding.
#include <cstddef>
#include <type_traits>

#include "layout_check.h"
#include "tgwhttp/http.h"

// Freezes the HTTP client's records so that code built separately against the same header agrees
// on where each field lies. Rows follow memory order, and a jump larger than the previous width
// marks alignment padding. The final assertion covers a function signature, which offsets and
// sizes cannot describe.
static_assert(sizeof(void *) == 4, "this check is compiled with -m32");

static_assert(sizeof(HttpError) == 4, "");
// Three values anchor the numbering. An enumerator slipped in before HttpErrBadUrl without
// renumbering shifts 18 and 26; one added between those two shifts only 26. Additions after 26
// pass.
static_assert(HttpErrNone == 0 && HttpErrBadUrl == 18 && HttpErrConnReset == 26, "");

// offsetof is guaranteed only for standard-layout types, so this comes before the rows; a virtual
// method, for example, would fail it.
static_assert(std::is_standard_layout<growable_buffer>::value, "");
TGW_LAYOUT_FIELD(growable_buffer, data, 0, 4);
TGW_LAYOUT_FIELD(growable_buffer, length, 4, 4);
TGW_LAYOUT_FIELD(growable_buffer, size, 8, 4);
TGW_LAYOUT_FIELD(growable_buffer, init_size, 12, 4);
static_assert(sizeof(growable_buffer) == 16, "");

static_assert(std::is_standard_layout<HttpClientOptions>::value, "");
// One byte, then three of padding before connectTimeout at 4. Making it a 32-bit flag would move
// nothing, so only the width check would object.
TGW_LAYOUT_FIELD(HttpClientOptions, sslEnabled, 0, 1);
TGW_LAYOUT_FIELD(HttpClientOptions, connectTimeout, 4, 4);
TGW_LAYOUT_FIELD(HttpClientOptions, readTimeout, 8, 4);
TGW_LAYOUT_FIELD(HttpClientOptions, maxDownloadSize, 12, 4);
TGW_LAYOUT_FIELD(HttpClientOptions, userAgent, 16, 4);
TGW_LAYOUT_FIELD(HttpClientOptions, extraHeaders, 20, 4);
TGW_LAYOUT_FIELD(HttpClientOptions, proxyHost, 24, 4);
// Ends at 30; the next pointer needs a multiple of 4 and starts at 32.
TGW_LAYOUT_FIELD(HttpClientOptions, proxyPort, 28, 2);
TGW_LAYOUT_FIELD(HttpClientOptions, proxyUser, 32, 4);
TGW_LAYOUT_FIELD(HttpClientOptions, proxyPassword, 36, 4);
TGW_LAYOUT_FIELD(HttpClientOptions, noProxy, 40, 4);
// A code pointer, 4 bytes like a data pointer in this build. Its parameter list is checked
// separately at the end.
TGW_LAYOUT_FIELD(HttpClientOptions, authFunc, 44, 4);
TGW_LAYOUT_FIELD(HttpClientOptions, authArg, 48, 4);
TGW_LAYOUT_FIELD(HttpClientOptions, session, 52, 4);
static_assert(sizeof(HttpClientOptions) == 56, "");

static_assert(std::is_standard_layout<HttpClientRec>::value, "");
TGW_LAYOUT_FIELD(HttpClientRec, options, 0, 4);
// Three single-byte flags fill 4, 5 and 6, leaving one padding byte before spoolPath at 8. A
// fourth byte-sized flag would fit at 7 without changing any offset or the total size, so these
// checks would not report it.
TGW_LAYOUT_FIELD(HttpClientRec, headOnly, 4, 1);
TGW_LAYOUT_FIELD(HttpClientRec, spool, 5, 1);
TGW_LAYOUT_FIELD(HttpClientRec, sendAuth, 6, 1);
TGW_LAYOUT_FIELD(HttpClientRec, spoolPath, 8, 4);
TGW_LAYOUT_FIELD(HttpClientRec, addedHeaders, 12, 4);
TGW_LAYOUT_FIELD(HttpClientRec, useProxy, 16, 1);
TGW_LAYOUT_FIELD(HttpClientRec, url, 20, 4);
TGW_LAYOUT_FIELD(HttpClientRec, host, 24, 4);
TGW_LAYOUT_FIELD(HttpClientRec, path, 28, 4);
TGW_LAYOUT_FIELD(HttpClientRec, extension, 32, 4);
TGW_LAYOUT_FIELD(HttpClientRec, port, 36, 2);
// Packs with port into the word at 36. Widening either one to 32 bits would push firstUrl and what
// follows off their offsets.
TGW_LAYOUT_FIELD(HttpClientRec, scheme, 38, 2);
TGW_LAYOUT_FIELD(HttpClientRec, firstUrl, 40, 4);
TGW_LAYOUT_FIELD(HttpClientRec, requestUri, 44, 4);
TGW_LAYOUT_FIELD(HttpClientRec, body, 48, 4);
TGW_LAYOUT_FIELD(HttpClientRec, user, 52, 4);
TGW_LAYOUT_FIELD(HttpClientRec, password, 56, 4);
TGW_LAYOUT_FIELD(HttpClientRec, realm, 60, 4);
TGW_LAYOUT_FIELD(HttpClientRec, authScheme, 64, 4);
TGW_LAYOUT_FIELD(HttpClientRec, replyVersion, 68, 4);
// Two bytes of padding follow, so statusText starts at 76.
TGW_LAYOUT_FIELD(HttpClientRec, statusCode, 72, 2);
TGW_LAYOUT_FIELD(HttpClientRec, statusText, 76, 4);
TGW_LAYOUT_FIELD(HttpClientRec, replyHeaders, 80, 4);
TGW_LAYOUT_FIELD(HttpClientRec, contentLength, 84, 4);
TGW_LAYOUT_FIELD(HttpClientRec, contentType, 88, 4);
TGW_LAYOUT_FIELD(HttpClientRec, contentEncoding, 92, 4);
TGW_LAYOUT_FIELD(HttpClientRec, contentLanguage, 96, 4);
TGW_LAYOUT_FIELD(HttpClientRec, expires, 100, 4);
TGW_LAYOUT_FIELD(HttpClientRec, lastModified, 104, 4);
TGW_LAYOUT_FIELD(HttpClientRec, cookie, 108, 4);
TGW_LAYOUT_FIELD(HttpClientRec, socket, 112, 4);
// A lone byte between two 4-byte fields costs three bytes of padding; ntlm at 124 does the same.
TGW_LAYOUT_FIELD(HttpClientRec, keepSocket, 116, 1);
TGW_LAYOUT_FIELD(HttpClientRec, ssl, 120, 4);
TGW_LAYOUT_FIELD(HttpClientRec, ntlm, 124, 1);
TGW_LAYOUT_FIELD(HttpClientRec, cookieHeader, 128, 4);
TGW_LAYOUT_FIELD(HttpClientRec, cookiePath, 132, 4);
TGW_LAYOUT_FIELD(HttpClientRec, baseUrl, 136, 4);
// baseUrl ends at 136 + 4 = 140, so there is no tail padding. The fields take 128 bytes and the
// inner gaps 12: 1 + 3 + 2 + 3 + 3.
static_assert(sizeof(HttpClientRec) == 140, "");

// The callback: unsigned 8-bit result; authArg, host, port (16 bits), realm,
// user buffer, its capacity (16 bits), password buffer, its capacity.
static_assert(std::is_same<ThcAuthFunc, uint8_t (*)(void *, const char *, uint16_t, const char *,
                                                    char *, uint16_t, char *, uint16_t)>::value,
              "");
