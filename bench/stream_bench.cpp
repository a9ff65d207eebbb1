// SPDX-License-Identifier: Apache-2.0
// A 64 MiB local file streamed as a host streams it (StreamNew, every token
// pulled and returned, StreamFree) beside the bound of a whole-file read of
// the same file into fresh memory of its size (open, fstat, malloc, read,
// close, free). That is the bound because a host may keep every chunk until
// it frees the stream, so the whole content must be in memory at once. Beside
// them, for reference only, a read() loop through one reused 64 KiB buffer,
// which never holds the content whole (what reading costs without faulting
// in fresh pages). The three alternate round by round in one run, so that
// they see the same page cache and machine load; the per-round ratios
// bound/stream and reference/stream (1.0: streaming costs nothing over that
// read) are printed as RATIO lines. Then a 1 KiB document streamed over and
// over gives tokens and streams per second.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ratio.h"

#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "xam_args.h"
#include "xam_session.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kLarge = 64u << 20;
constexpr size_t kSmall = 1024;

int32_t quiet(void *, int16_t, const char *) {
    return 0;
}

struct Host {
    std::string root;
    void *driver = nullptr;
    XamSession *hostSession = nullptr;
    XamCollection *collection = nullptr;
    void *session = nullptr;
    XamDocSet *set = nullptr;

    bool open() {
        char tmpl[] = "/tmp/tgwstrmbench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return false;
        root = tmpl;
        setenv("TDIAG_LOG_DIR", root.c_str(), 0);
        const std::string coll = root + "/c1";
        std::filesystem::create_directories(coll);
        std::ofstream(coll + "/tgwhttp.cfg") << "timeout 5\n";
        const XamAttrPair attrs[] = {
            {"ERRFUNC", reinterpret_cast<void *>(&quiet)}, {"ERRARG", nullptr}, {nullptr, nullptr}};
        if (TgwHttpDriverNew(&driver, nullptr, nullptr, attrs) != 0) return false;
        if (XamSessionNew(&hostSession, "bench") != 0) return false;
        if (XamCollectionNew(&collection, coll.c_str()) != 0) return false;
        TgwSessionNewArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.driver = driver;
        a.hostSession = hostSession;
        a.collection = collection;
        a.directory = coll.c_str();
        a.defaultModuleId = 57332;
        if (TgwHttpSessionNew(&a, &session) != 0) return false;
        uint32_t id = 0;
        return XamDocSetNew(&set) == 0 && XamDocSetAddDoc(set, &id) == 0;
    }
    ~Host() {
        XamDocSetFree(set);
        if (session != nullptr) TgwHttpSessionFree(session);
        XamCollectionFree(collection);
        XamSessionFree(hostSession);
        if (driver != nullptr) TgwHttpDriverFree(driver);
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }

    // Streams path; the content bytes delivered, or -1. *tokens counts the
    // tokens pulled.
    int64_t stream(const std::string &path, uint64_t *tokens) {
        TgwStreamNewArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.key = path.c_str();
        a.docSet = reinterpret_cast<uintptr_t>(set);
        void *s = nullptr;
        if (TgwHttpStreamNew(session, nullptr, &a, &s) != 0) return -1;
        int64_t bytes = 0;
        for (;;) {
            void *word = nullptr;
            if (TgwHttpStreamGetToken(s, &word) != 0) {
                bytes = -1;
                break;
            }
            const XamToken *t = static_cast<const XamToken *>(word);
            const uint16_t type = t->type;
            if (type == XAM_TOKEN_TEXT) bytes += t->length;
            TgwHttpStreamFreeToken(s, word);
            ++*tokens;
            if (type == XAM_TOKEN_END) break;
        }
        TgwHttpStreamFree(s);
        return bytes;
    }
};

// The plain bound: the whole file into a buffer of its size.
int64_t plainRead(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int64_t got = -1;
    if (fstat(fd, &st) == 0) {
        char *buffer = static_cast<char *>(malloc(static_cast<size_t>(st.st_size) + 1));
        if (buffer != nullptr) {
            got = 0;
            while (got < st.st_size) {
                ssize_t n = read(fd, buffer + got, static_cast<size_t>(st.st_size - got));
                if (n <= 0) break;
                got += n;
            }
            buffer[got] = '\0';
            free(buffer);
        }
    }
    close(fd);
    return got;
}

// The reference: the file read through one reused buffer of 64 KiB (never
// in memory whole); the bytes read, or -1.
int64_t reusedBufferRead(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    static char buffer[64 * 1024];
    int64_t got = 0;
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        got += n;
    close(fd);
    return n < 0 ? -1 : got;
}

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(15, atoi(argv[1])) : 21;
    Host host;
    if (!host.open()) {
        fprintf(stderr, "stream_bench: cannot open the collection\n");
        return 1;
    }
    const std::string large = host.root + "/large.bin";
    const std::string small = host.root + "/small.txt";
    {
        std::string bytes(kLarge, '\0');
        for (size_t i = 0; i < kLarge; i++)
            bytes[i] = static_cast<char>('a' + i % 26);
        std::ofstream(large, std::ios::binary) << bytes;
        std::ofstream(small, std::ios::binary) << bytes.substr(0, kSmall);
    }

    // One round of each first, unmeasured: the file in the page cache.
    uint64_t tokens = 0;
    if (host.stream(large, &tokens) != static_cast<int64_t>(kLarge) ||
        plainRead(large) != static_cast<int64_t>(kLarge) ||
        reusedBufferRead(large) != static_cast<int64_t>(kLarge)) {
        fprintf(stderr, "stream_bench: the 64 MiB file did not come through whole\n");
        return 1;
    }
    std::vector<double> streamed, plain, reused;
    for (int r = 0; r < rounds; r++) {
        Clock::time_point t = Clock::now();
        host.stream(large, &tokens);
        streamed.push_back(seconds(t));
        t = Clock::now();
        plainRead(large);
        plain.push_back(seconds(t));
        t = Clock::now();
        reusedBufferRead(large);
        reused.push_back(seconds(t));
    }
    const double s = median(streamed), p = median(plain), u = median(reused);
    printf("64 MiB local file, %d interleaved rounds (medians)\n", rounds);
    printf("  StreamNew + tokens + StreamFree  %8.2f ms  %7.0f MB/s\n", s * 1e3, kLarge / s / 1e6);
    printf("  whole-file read, fresh memory    %8.2f ms  %7.0f MB/s\n", p * 1e3, kLarge / p / 1e6);
    printf("  read loop, one reused buffer     %8.2f ms  %7.0f MB/s\n", u * 1e3, kLarge / u / 1e6);
    printf("  ratio whole-file read/stream     %8.2fx  (1.0: no cost over the read)\n", p / s);
    benchsrv::PrintRatio("4",
                         "64 MiB file: whole-file read into fresh memory (the bound: chunks stay "
                         "valid until the stream is freed) / StreamNew and token loop",
                         benchsrv::RoundsReporter::Ratios(plain, streamed), ">=0.9");
    benchsrv::PrintRatio("4",
                         "64 MiB file: read() loop through one reused 64 KiB buffer (reference, "
                         "not a bound) / StreamNew and token loop",
                         benchsrv::RoundsReporter::Ratios(reused, streamed), "");

    // The small document: the whole token loop dominates.
    tokens = 0;
    uint64_t streams = 0;
    const Clock::time_point t = Clock::now();
    while (seconds(t) < 1.0) {
        for (int i = 0; i < 200; i++)
            if (host.stream(small, &tokens) != static_cast<int64_t>(kSmall)) return 1;
        streams += 200;
    }
    const double elapsed = seconds(t);
    printf("1 KiB local file: %.0f streams/s, %.0f tokens/s (%.1f tokens per stream)\n",
           streams / elapsed, tokens / elapsed, static_cast<double>(tokens) / streams);
    return 0;
}
