// Requests per second for a small document (1 KiB) through the request loop,
// each request on a fresh connection: HttpGet on a new client per request
// (as the gateway's fetch makes one; HttpClientNew, HttpGet, HttpClientFree)
// beside libcurl with one easy handle that must open a fresh connection for
// every transfer (CURLOPT_FRESH_CONNECT and CURLOPT_FORBID_REUSE), and
// beside libcurl with a new easy handle per request. All fetch from the same
// loopback server in one run: a child process that answers every request
// with an HTTP/1.0 reply of 1024 bytes and closes. Prints the medians of
// five interleaved runs and the ratio ours/libcurl of requests per second.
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
#include "tgwhttp/service.h"

namespace {

constexpr size_t kBodySize = 1024;
uint16_t gPort = 0;

std::string DocUrl() {
    return "http://127.0.0.1:" + std::to_string(gPort) + "/doc.html";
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

// Medians of five runs: loopback connection set-up is noisy.
void Shape(benchmark::internal::Benchmark *b) {
    b->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5);
    b->ReportAggregatesOnly(true);
}
BENCHMARK(BM_HttpGet)->Apply(Shape);
BENCHMARK(BM_CurlHandleReused)->Apply(Shape);
BENCHMARK(BM_CurlNewHandle)->Apply(Shape);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> perSecond;  // median requests per second, by name

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Aggregate || r.aggregate_name != "median")
                continue;
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) perSecond[r.run_name.function_name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    // The repetitions of the three clients run interleaved, so that a change
    // of the machine's load during the run falls on all of them alike (a
    // flag given on the command line still wins).
    std::vector<char *> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    argc = count;
    argv = args.data();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = -1;
    int control = StartServer(&pid);
    if (control < 0) {
        fprintf(stderr, "cannot start the loopback server\n");
        return 1;
    }
    HttpInit();
    curl_global_init(CURL_GLOBAL_DEFAULT);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours = reporter.perSecond["BM_HttpGet"];
    printf("\n1 KiB document, fresh connection per request, medians of 5 runs\n");
    printf("%-44s %14s %22s\n", "client", "requests/s", "ratio HttpGet/client");
    const struct {
        const char *name, *label;
    } kRows[] = {
        {"BM_HttpGet", "HttpGet (new client per request)"},
        {"BM_CurlHandleReused", "libcurl (one handle, fresh connections)"},
        {"BM_CurlNewHandle", "libcurl (new handle per request)"},
    };
    for (const auto &row : kRows) {
        const double rps = reporter.perSecond[row.name];
        if (rps <= 0) continue;
        printf("%-44s %14.0f %22.2f\n", row.label, rps, ours / rps);
    }

    curl_global_cleanup();
    HttpTerm();
    close(control);
    int status;
    waitpid(pid, &status, 0);
    benchmark::Shutdown();
    return 0;
}
