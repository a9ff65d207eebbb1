// SPDX-License-Identifier: Apache-2.0
// Requests per second for a small document (1 KiB) through the request loop,
// each request on a fresh connection: HttpGet on a new client per request
// (as the gateway's fetch makes one; HttpClientNew, HttpGet, HttpClientFree)
// beside libcurl with one easy handle that must open a fresh connection for
// every transfer (CURLOPT_FRESH_CONNECT and CURLOPT_FORBID_REUSE), and
// beside libcurl with a new easy handle per request, and beside the bound of
// a raw socket loop (socket, connect, one write, reads until the close). All
// fetch "/1024" from the same loopback server in one run: the server named by
// TGW_BENCH_PORT on 127.0.0.1 (bench/report puts nginx there), else a child
// process that answers every request with an HTTP/1.0 reply of 1024 bytes and
// closes. Prints the medians of interleaved runs (15 by default) and the
// per-round time ratios as RATIO lines (bench/ratio.h).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tgwhttp/http.h"
#include "curl_peer.h"
#include "loopback_server.h"
#include "ratio.h"
#include "tgwhttp/service.h"

namespace {

constexpr size_t kBodySize = 1024;
uint16_t gPort = 0;

std::string DocUrl() {
    return "http://127.0.0.1:" + std::to_string(gPort) + "/1024";
}

// ---- The server (in a child process) ----

// Starts the server with its one reply; see benchsrv::StartServer.
int StartServer(pid_t *pid) {
    static std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(kBodySize) + "\r\n\r\n";
    for (size_t i = 0; i < kBodySize; ++i)
        reply.push_back(static_cast<char>('a' + i % 26));
    auto serve = [](int fd) {
        benchsrv::ReadRequestHead(fd);
        benchsrv::SendAll(fd, reply.data(), reply.size());
        benchsrv::FinishConnection(fd);
    };
    return benchsrv::StartServer(serve, true, &gPort, pid);
}

// ---- Our client ----

void BM_HttpGet(benchmark::State &state) {
    const std::string url = DocUrl();
    HttpClientOptions options{};
    for (auto _ : state) {
        HttpClientRec *client = nullptr;
        bool ok = HttpClientNew(&options, &client) == HttpErrNone &&
                  HttpGet(url.c_str(), client) == HttpErrNone && client->body != nullptr &&
                  client->body->length == static_cast<int32_t>(kBodySize);
        HttpClientFree(&client);
        if (!ok) {
            state.SkipWithError("HttpGet failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// ---- libcurl ----

size_t OnData(char *bytes, size_t size, size_t count, void *arg) {
    static_cast<std::string *>(arg)->append(bytes, size * count);
    return size * count;
}

CURL *NewCurl(std::string *body, const std::string &url) {
    CURL *curl = benchsrv::NewFreshCurl(OnData, body);
    if (curl != nullptr) curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    return curl;
}

bool CurlOnce(CURL *curl, std::string *body) {
    body->clear();
    return curl_easy_perform(curl) == CURLE_OK && body->size() == kBodySize;
}

// One handle for all requests: libcurl's cheapest way to a fresh connection.
void BM_CurlHandleReused(benchmark::State &state) {
    std::string body;
    CURL *curl = NewCurl(&body, DocUrl());
    if (curl == nullptr) {
        state.SkipWithError("no curl handle");
        return;
    }
    for (auto _ : state) {
        if (!CurlOnce(curl, &body)) {
            state.SkipWithError("curl transfer failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    curl_easy_cleanup(curl);
}

// A new handle per request, like the new client per request on our side.
void BM_CurlNewHandle(benchmark::State &state) {
    std::string body;
    const std::string url = DocUrl();
    for (auto _ : state) {
        CURL *curl = NewCurl(&body, url);
        bool ok = curl != nullptr && CurlOnce(curl, &body);
        if (curl != nullptr) curl_easy_cleanup(curl);
        if (!ok) {
            state.SkipWithError("curl transfer failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// ---- The bound: a raw socket loop ----

// One fetch with nothing but the system calls it needs; the reply's length
// (head and body), or -1.
int64_t RawOnce(const std::string &request, char *buffer, size_t capacity) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(gPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int64_t got = -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        benchsrv::SendAll(fd, request.data(), request.size())) {
        size_t at = 0;
        ssize_t n;
        while (at < capacity && (n = read(fd, buffer + at, capacity - at)) > 0)
            at += static_cast<size_t>(n);
        got = static_cast<int64_t>(at);
    }
    close(fd);
    return got;
}

void BM_RawSocket(benchmark::State &state) {
    const std::string request = "GET /1024 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        if (RawOnce(request, buffer.data(), buffer.size()) < static_cast<int64_t>(kBodySize)) {
            state.SkipWithError("raw fetch failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Interleaved rounds: loopback connection set-up is noisy.
void Shape(benchmark::internal::Benchmark *b) {
    b->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.3);
}
BENCHMARK(BM_HttpGet)->Apply(Shape);
BENCHMARK(BM_CurlHandleReused)->Apply(Shape);
BENCHMARK(BM_CurlNewHandle)->Apply(Shape);
BENCHMARK(BM_RawSocket)->Apply(Shape);

// One fetch by one client between two getppid calls, after a first fetch
// that warms the client's caches: bench/report runs this under strace and
// counts the system calls between the marks. 0 when both fetches worked.
int Probe(const std::string &who) {
    const std::string url = DocUrl();
    HttpInit();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::string body;
    CURL *curl = NewCurl(&body, url);
    HttpClientOptions options{};
    const std::string request = "GET /1024 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<char> buffer(64 * 1024);
    auto once = [&]() -> bool {
        if (who == "curl") return CurlOnce(curl, &body);
        if (who == "raw") return RawOnce(request, buffer.data(), buffer.size()) > 0;
        HttpClientRec *client = nullptr;
        bool ok = HttpClientNew(&options, &client) == HttpErrNone &&
                  HttpGet(url.c_str(), client) == HttpErrNone;
        HttpClientFree(&client);
        return ok;
    };
    bool ok = once();
    (void)getppid();
    ok = once() && ok;
    (void)getppid();
    curl_easy_cleanup(curl);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    // --probe=ours|curl|raw with TGW_BENCH_PORT: one marked fetch (Probe).
    if (argc == 2 && strncmp(argv[1], "--probe=", 8) == 0) {
        const char *port = getenv("TGW_BENCH_PORT");
        if (port == nullptr) return 2;
        gPort = static_cast<uint16_t>(strtoul(port, nullptr, 10));
        return Probe(argv[1] + 8);
    }
    std::vector<char *> args;
    benchsrv::Interleave(&argc, &argv, &args, {"--benchmark_repetitions=15"});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = -1;
    int control = -1;
    if (const char *port = getenv("TGW_BENCH_PORT"); port != nullptr && *port != '\0') {
        gPort = static_cast<uint16_t>(strtoul(port, nullptr, 10));
    } else {
        control = StartServer(&pid);
        if (control < 0) {
            fprintf(stderr, "cannot start the loopback server\n");
            return 1;
        }
    }
    HttpInit();
    curl_global_init(CURL_GLOBAL_DEFAULT);

    benchsrv::RoundsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto name = [](const char *bench) { return std::string(bench); };
    printf("\n1 KiB document, fresh connection per request, time per request, per round\n");
    benchsrv::PrintRatio("1", "1 KiB fetch: HttpGet / raw socket loop",
                         reporter.TimeRatios(name("BM_HttpGet"), name("BM_RawSocket")), "<=1.05");
    benchsrv::PrintRatio("1", "1 KiB fetch: HttpGet / libcurl (one handle, fresh connections)",
                         reporter.TimeRatios(name("BM_HttpGet"), name("BM_CurlHandleReused")),
                         "<=0.9");
    benchsrv::PrintRatio("1", "1 KiB fetch: libcurl (one handle) / raw socket loop",
                         reporter.TimeRatios(name("BM_CurlHandleReused"), name("BM_RawSocket")),
                         "");
    benchsrv::PrintRatio("1", "1 KiB fetch: HttpGet / libcurl (new handle per request)",
                         reporter.TimeRatios(name("BM_HttpGet"), name("BM_CurlNewHandle")),
                         "<=1.0");

    curl_global_cleanup();
    HttpTerm();
    if (control >= 0) {
        close(control);
        int status;
        waitpid(pid, &status, 0);
    }
    benchmark::Shutdown();
    return 0;
}
