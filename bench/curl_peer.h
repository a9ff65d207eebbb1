// SPDX-License-Identifier: Apache-2.0
// The libcurl peer of the client benchmarks, configured once for all of
// them: a fresh connection per transfer, HTTP/1.0, no proxy, no signals, so
// that it does the same work as our client.
#ifndef TGW_BENCH_CURL_PEER_H
#define TGW_BENCH_CURL_PEER_H

#include <curl/curl.h>

namespace benchsrv {

using CurlWriteFn = size_t (*)(char *bytes, size_t size, size_t count, void *arg);

// An easy handle that hands each piece of a body to write(…, data); null on failure.
inline CURL *NewFreshCurl(CurlWriteFn write, void *data) {
    CURL *curl = curl_easy_init();
    if (curl == nullptr) return nullptr;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, data);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    return curl;
}

}  // namespace benchsrv

#endif
