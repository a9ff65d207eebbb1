// SPDX-License-Identifier: Apache-2.0
// One document download per iteration, each on a fresh connection, into
// memory: our client (url_parse, HttpOpen, HttpDownload, HttpClose) beside
// libcurl (one easy handle, a fresh connection per transfer, a write callback
// that appends to a doubling buffer) and beside the bound of a plain socket
// that reads the reply into a buffer allocated up front. All three fetch from
// the same loopback server in one run: the server named by TGW_BENCH_PORT on
// 127.0.0.1 (bench/report puts nginx there, with files named by their size),
// else a child process that answers "GET /<bytes>" with an HTTP/1.0 reply of
// that many bytes and closes, one connection at a time.
// Bodies: 1 KiB, 1 MiB and 64 MiB, in interleaved rounds (15). At the end it
// prints per-round time ratios as RATIO lines (bench/ratio.h): ours against
// libcurl, against the plain socket and against the plain socket held to the
// client's two socket rules, and the peak memory of one 64 MiB download on
// each side, round by round.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "curl_peer.h"
#include "loopback_server.h"
#include "ratio.h"
#include "tgwhttp/http.h"

namespace {

constexpr size_t kSizes[] = {1024, 1024 * 1024, 64 * 1024 * 1024};
constexpr size_t kLargest = 64 * 1024 * 1024;
uint16_t gPort = 0;

std::string Url(size_t bytes) {
    return "http://127.0.0.1:" + std::to_string(gPort) + "/" + std::to_string(bytes);
}

// ---- The server (in a child process) ----

// Starts the server: "GET /<bytes>" gets a reply of that many bytes, one
// connection at a time as the clients make them; see benchsrv::StartServer.
int StartServer(pid_t *pid) {
    static char *body = nullptr;
    auto serve = [](int fd) {
        if (body == nullptr) {  // made in the child, once
            body = static_cast<char *>(malloc(kLargest));
            for (size_t i = 0; i < kLargest; ++i)
                body[i] = static_cast<char>('a' + i % 26);
        }
        const std::string request = benchsrv::ReadRequestHead(fd);
        size_t bytes = 0;
        if (request.rfind("GET /", 0) == 0) bytes = strtoul(request.c_str() + 5, nullptr, 10);
        if (bytes > kLargest) bytes = 0;
        const std::string head =
            "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
            "Content-Length: " +
            std::to_string(bytes) + "\r\n\r\n";
        if (benchsrv::SendAll(fd, head.data(), head.size())) benchsrv::SendAll(fd, body, bytes);
        benchsrv::FinishConnection(fd);
    };
    return benchsrv::StartServer(serve, false, &gPort, pid);
}

// ---- Our client ----

// One download; the body's length, or -1.
int64_t OursOnce(HttpClientRec *client, const std::string &url) {
    int64_t got = -1;
    if (url_parse(url.c_str(), client) == HttpErrNone && HttpIsProxied(client) == HttpErrNone &&
        HttpOpen(client) == HttpErrNone && HttpDownload(client) == HttpErrNone &&
        client->body != nullptr)
        got = client->body->length;
    HttpClientReset(client);  // closes the connection, frees the body
    return got;
}

void BM_Ours(benchmark::State &state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const std::string url = Url(bytes);
    HttpClientOptions options{};
    HttpClientRec *client = nullptr;
    if (HttpClientNew(&options, &client) != HttpErrNone) {
        state.SkipWithError("no client");
        return;
    }
    for (auto _ : state) {
        if (OursOnce(client, url) != static_cast<int64_t>(bytes)) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    HttpClientFree(&client);
}

// ---- libcurl ----

struct Memory {
    char *data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
};

size_t OnData(char *bytes, size_t size, size_t count, void *arg) {
    auto *m = static_cast<Memory *>(arg);
    const size_t n = size * count;
    if (m->length + n + 1 > m->capacity) {
        size_t capacity = m->capacity > 0 ? m->capacity : 16384;
        while (capacity < m->length + n + 1)
            capacity *= 2;
        char *data = static_cast<char *>(realloc(m->data, capacity));
        if (data == nullptr) return 0;
        m->data = data;
        m->capacity = capacity;
    }
    memcpy(m->data + m->length, bytes, n);
    m->length += n;
    m->data[m->length] = '\0';
    return n;
}

CURL *NewCurl(Memory *memory) {
    return benchsrv::NewFreshCurl(OnData, memory);
}

int64_t CurlOnce(CURL *curl, Memory *memory, const std::string &url) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    CURLcode rc = curl_easy_perform(curl);
    int64_t got = rc == CURLE_OK ? static_cast<int64_t>(memory->length) : -1;
    free(memory->data);
    *memory = Memory();
    return got;
}

void BM_Curl(benchmark::State &state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const std::string url = Url(bytes);
    Memory memory;
    CURL *curl = NewCurl(&memory);
    if (curl == nullptr) {
        state.SkipWithError("no curl handle");
        return;
    }
    for (auto _ : state) {
        if (CurlOnce(curl, &memory, url) != static_cast<int64_t>(bytes)) {
            state.SkipWithError("curl transfer failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    curl_easy_cleanup(curl);
}

// ---- The bound: a plain socket into a buffer allocated up front ----

// Reads the reply for bytes into into (capacity bytes). With client_rules
// the socket takes the client's receive buffer (64 KiB) and reads of 16225
// bytes at most, as HttpDownload must; otherwise system defaults and reads as
// large as the room left.
int64_t SocketOnce(size_t bytes, char *into, size_t capacity, bool client_rules = false) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(gPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && client_rules) {
        int receive = 65536;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
    }
    const size_t most = client_rules ? 16225 : capacity;
    int64_t got = -1;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        const std::string request = "GET /" + std::to_string(bytes) + " HTTP/1.0\r\n\r\n";
        if (benchsrv::SendAll(fd, request.data(), request.size())) {
            size_t at = 0;
            ssize_t n;
            while (at < capacity && (n = recv(fd, into + at, std::min(most, capacity - at), 0)) > 0)
                at += static_cast<size_t>(n);
            got = static_cast<int64_t>(at);
        }
    }
    if (fd >= 0) close(fd);
    return got;
}

// Warm: one buffer for all iterations, its pages resident after the first:
// the cost of the copy alone.
void BM_Socket(benchmark::State &state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    // Room for the reply head and the body; the bound knows the size.
    std::vector<char> buffer(bytes + 4096);
    for (auto _ : state) {
        int64_t got = SocketOnce(bytes, buffer.data(), buffer.size());
        if (got < static_cast<int64_t>(bytes)) {
            state.SkipWithError("socket read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Fresh: a new buffer of the known size per download, as any download into
// memory that it hands over must take new pages from the system.
void BM_SocketFresh(benchmark::State &state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const bool client_rules = state.range(1) != 0;
    for (auto _ : state) {
        char *buffer = static_cast<char *>(malloc(bytes + 4096));
        int64_t got =
            buffer != nullptr ? SocketOnce(bytes, buffer, bytes + 4096, client_rules) : -1;
        benchmark::DoNotOptimize(buffer);
        free(buffer);
        if (got < static_cast<int64_t>(bytes)) {
            state.SkipWithError("socket read failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void Shape(benchmark::internal::Benchmark *b) {
    b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
}
void Sizes(benchmark::internal::Benchmark *b) {
    for (size_t s : kSizes)
        b->Arg(static_cast<int64_t>(s));
    Shape(b);
}
// The plain socket into a new buffer, with system defaults (0) and with the
// client's socket rules (1).
void SizesAndRules(benchmark::internal::Benchmark *b) {
    for (size_t s : kSizes)
        for (int64_t rules : {0, 1})
            b->Args({static_cast<int64_t>(s), rules});
    Shape(b);
}
BENCHMARK(BM_Ours)->Apply(Sizes);
BENCHMARK(BM_Curl)->Apply(Sizes);
BENCHMARK(BM_Socket)->Apply(Sizes);
BENCHMARK(BM_SocketFresh)->Apply(SizesAndRules);

// ---- Peak memory of one download ----

long StatusKb(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return strtol(line.c_str() + n, nullptr, 10);
    return -1;
}

// The resident set's growth over its size before fn ran, in bytes: the
// high-water mark is reset first (clear_refs 5), then read after fn.
template <typename Fn>
long PeakGrowth(Fn fn) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const long before = StatusKb("VmRSS:");
    fn();
    const long peak = StatusKb("VmHWM:");
    return before < 0 || peak < 0 ? -1 : (peak - before) * 1024;
}

// Rounds of the peak-memory measurement.
constexpr int kPeakRounds = 15;

const char *SizeText(size_t bytes) {
    return bytes == 1024 ? "1 KiB" : bytes == 1024 * 1024 ? "1 MiB" : "64 MiB";
}

}  // namespace

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN);
    pid_t server = -1;
    int control = -1;
    if (const char *port = getenv("TGW_BENCH_PORT"); port != nullptr && *port != '\0') {
        gPort = static_cast<uint16_t>(strtoul(port, nullptr, 10));
    } else {
        control = StartServer(&server);
        if (control < 0) {
            fprintf(stderr, "cannot start the loopback server\n");
            return 1;
        }
    }
    // The rounds of all sides run interleaved in random order, so that a
    // change in the machine's load falls on all of them alike.
    std::vector<char *> args;
    benchsrv::Interleave(&argc, &argv, &args, {"--benchmark_repetitions=15"});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (HttpInit() != HttpErrNone || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;

    // Both sides fetch every size whole before anything is timed.
    HttpClientOptions options{};
    HttpClientRec *client = nullptr;
    Memory memory;
    CURL *curl = NewCurl(&memory);
    if (HttpClientNew(&options, &client) != HttpErrNone || curl == nullptr) return 1;
    for (size_t bytes : kSizes) {
        int64_t ours = OursOnce(client, Url(bytes));
        int64_t theirs = CurlOnce(curl, &memory, Url(bytes));
        if (ours != static_cast<int64_t>(bytes) || theirs != static_cast<int64_t>(bytes)) {
            fprintf(stderr, "%zu bytes: ours %lld, libcurl %lld\n", bytes,
                    static_cast<long long>(ours), static_cast<long long>(theirs));
            return 1;
        }
    }

    // Peak memory of one 64 MiB download on each side, round by round (the
    // two sides alternate), and the size our buffer reached.
    int32_t buffer_size = 0;
    std::vector<double> ours_peaks, curl_peaks;
    for (int round = 0; round < kPeakRounds; ++round) {
        const long ours_peak = PeakGrowth([&] {
            if (url_parse(Url(kLargest).c_str(), client) == HttpErrNone &&
                HttpIsProxied(client) == HttpErrNone && HttpOpen(client) == HttpErrNone &&
                HttpDownload(client) == HttpErrNone && client->body != nullptr)
                buffer_size = client->body->size;
            HttpClientReset(client);
        });
        const long curl_peak = PeakGrowth([&] { CurlOnce(curl, &memory, Url(kLargest)); });
        if (ours_peak > 0) ours_peaks.push_back(static_cast<double>(ours_peak));
        if (curl_peak > 0) curl_peaks.push_back(static_cast<double>(curl_peak));
    }
    HttpClientFree(&client);
    curl_easy_cleanup(curl);

    benchsrv::RoundsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nDownload into memory, fresh connection per request, loopback (%s)\n", curl_version());
    for (size_t bytes : kSizes) {
        const std::string n = std::to_string(bytes);
        const std::string ours = "BM_Ours/" + n;
        const std::string size = SizeText(bytes);
        benchsrv::PrintRatio("2", size + " body: ours / libcurl (time)",
                             reporter.TimeRatios(ours, "BM_Curl/" + n), "<=1.0");
        benchsrv::PrintRatio("2", size + " body: ours / raw socket, defaults, new buffer",
                             reporter.TimeRatios(ours, "BM_SocketFresh/" + n + "/0"), "");
        benchsrv::PrintRatio("2", size + " body: ours / raw socket under the two socket rules",
                             reporter.TimeRatios(ours, "BM_SocketFresh/" + n + "/1"), "");
        // The plain socket-to-memory bound: the large body within 1.5 times it.
        benchsrv::PrintRatio("2", size + " body: ours / raw socket into a resident buffer",
                             reporter.TimeRatios(ours, "BM_Socket/" + n),
                             bytes == kLargest ? "<=1.5" : "");
    }
    std::vector<double> per_body;
    for (double peak : ours_peaks)
        per_body.push_back(peak / static_cast<double>(kLargest));
    benchsrv::PrintRatio("2", "64 MiB body: peak memory ours / body (one download per round)",
                         per_body, "<=3");
    benchsrv::PrintRatio("2", "64 MiB body: peak memory ours / libcurl (one download per round)",
                         benchsrv::RoundsReporter::Ratios(ours_peaks, curl_peaks), "");
    if (!ours_peaks.empty() && !curl_peaks.empty())
        printf(
            "Peak memory for one 64 MiB body (first round): ours %.1f MiB (buffer allocated "
            "%.1f MiB), libcurl %.1f MiB\n",
            ours_peaks.front() / 1048576.0, buffer_size / 1048576.0,
            curl_peaks.front() / 1048576.0);

    benchmark::Shutdown();
    curl_global_cleanup();
    HttpTerm();
    if (control >= 0) {
        close(control);
        int status;
        waitpid(server, &status, 0);
    }
    return 0;
}
