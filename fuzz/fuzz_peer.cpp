// SPDX-License-Identifier: Apache-2.0
// The fuzz targets' loopback web server (see fuzz_peer.h): one thread polls
// both listeners and a wake pipe, and serves each connection to its end
// before it takes the next, so the exchanges are recorded in the order the
// client made them.
#include "fuzz_peer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "http/credentials.h"
#include "toscore/tos.h"

namespace tgwfuzz {

namespace {

// A request arrives at once from a client on the same machine: these bound
// a connection that sends less than it announced, or nothing.
constexpr int kRequestMs = 300;
// Bounds the wait for the client to close after the reply has been sent.
constexpr int kLingerMs = 300;
// Caps both the body length that a request may announce and the bytes that are collected for it.
constexpr size_t kMaxRequest = 256 * 1024;

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as a wait without end. A deadline that has
// passed gives 0, and poll then only looks at what is ready.
int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// One read of fd within the deadline: the bytes read, 0 at the end of the
// stream or when the deadline passed, -1 on an error.
ssize_t readSome(int fd, char *buffer, size_t size, Clock::time_point deadline) {
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, msLeft(deadline));
    if (ready <= 0) return 0;
    const ssize_t n = recv(fd, buffer, size, 0);
    // An interrupted or empty read counts as 0, which the callers treat like the end of the
    // stream.
    return n < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : n;
}

// The Content-Length of a request head, or 0.
size_t contentLength(const std::string &head) {
    // The search starts at the first line end, so the request line itself is never taken for a
    // header.
    for (size_t at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1)) {
        static const char kName[] = "content-length:";
        if (strncasecmp(head.c_str() + at + 1, kName, sizeof kName - 1) == 0) {
            // sizeof kName is 16, the 15 characters of the name and its terminator. The extra one
            // makes up for the line end at position at, so the number is read from just after the
            // colon. A value without digits gives 0.
            const size_t n = strtoul(head.c_str() + at + sizeof kName, nullptr, 10);
            return n < kMaxRequest ? n : kMaxRequest;
        }
    }
    return 0;
}

// Reads a request: its head up to the blank line, then as many body bytes
// as a POST announces. A TLS handshake (a first byte of 0x16) is no HTTP
// request: it is answered at once.
std::string readRequest(int fd) {
    // The result may be partial or empty: a closed connection, an error or the deadline ends the
    // loop with whatever has come so far. The one deadline covers the whole request, so a slow
    // trickle of bytes does not extend it.
    std::string request;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kRequestMs);
    size_t wanted = 0;
    bool headDone = false;
    char buffer[4096];
    for (;;) {
        if (!request.empty() && static_cast<unsigned char>(request[0]) == 0x16) break;
        if (headDone && request.size() >= wanted) break;
        const ssize_t n = readSome(fd, buffer, sizeof buffer, deadline);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
        if (!headDone) {
            // The whole text is searched after each read, as the blank line may be split between
            // two reads.
            const size_t end = request.find("\r\n\r\n");
            if (end != std::string::npos) {
                headDone = true;
                // Only the form login's POST carries a body.
                const bool post = request.compare(0, 5, "POST ") == 0;
                // With the blank line found at 50 and a POST that announces 10 bytes, wanted is 50
                // + 4 + 10 = 64. The head passed on keeps the line end of its last header.
                wanted = end + 4 + (post ? contentLength(request.substr(0, end + 2)) : 0);
            }
        }
        if (request.size() > kMaxRequest) break;
    }
    return request;
}

bool listenOn(const char *address, int *fd, uint16_t *port) {
    *fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*fd < 0) return false;
    const int on = 1;
    setsockopt(*fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 lets the system pick a free port; getsockname below then tells which one it was.
    a.sin_port = 0;
    if (inet_pton(AF_INET, address, &a.sin_addr) != 1) return false;
    socklen_t length = sizeof a;
    if (bind(*fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(*fd, 64) != 0 ||
        getsockname(*fd, reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return false;
    *port = ntohs(a.sin_port);
    // Drain accepts until nothing is queued, so accept on a listener has to return at once and not
    // block.
    return fcntl(*fd, F_SETFL, O_NONBLOCK) == 0;
}

}  // namespace

FuzzPeer::~FuzzPeer() {
    if (thread_.joinable()) {
        // Loop returns when it reads this byte. The join comes before the descriptors are closed,
        // because the thread polls and accepts on them until then.
        const char quit = 'q';
        if (write(wake_[1], &quit, 1) == 1)
            thread_.join();
        else
            thread_.detach();
    }
    for (int fd : {listeners_[0], listeners_[1], wake_[0], wake_[1]})
        if (fd >= 0) close(fd);
}

bool FuzzPeer::Start() {
    if (!listenOn("127.0.0.1", &listeners_[0], &ports_[0]) ||
        !listenOn("127.0.0.2", &listeners_[1], &ports_[1]) || pipe2(wake_, O_CLOEXEC) != 0)
        return false;
    // The thread starts last, when both listeners and the pipe that it polls exist.
    thread_ = std::thread([this] { Loop(); });
    return true;
}

// Starts a new run: the script is replaced, counting begins at its first reply and the old record
// is dropped. A connection still being served adds its exchange after this, so Settle belongs
// between the end of one run and the next Play.
void FuzzPeer::Play(std::vector<PeerReply> script, PeerReply fallback) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
    fallback_ = std::move(fallback);
    next_ = 0;
    exchanges_.clear();
}

// Returns what was recorded since the last Play or Settle, after the server thread has served the
// connections that were queued. The lock is held from reading settles_ until the wait releases it,
// so the thread cannot raise the count unseen in between. Without a started thread the wait would
// not end.
std::vector<PeerExchange> FuzzPeer::Settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned before = settles_;
    const char settle = 's';
    if (write(wake_[1], &settle, 1) != 1) abort();
    settled_.wait(lock, [&] { return settles_ != before; });
    std::vector<PeerExchange> out;
    out.swap(exchanges_);
    return out;
}

void FuzzPeer::Loop() {
    for (;;) {
        pollfd p[3] = {
            {listeners_[0], POLLIN, 0}, {listeners_[1], POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            abort();
        }
        // The pipe is looked at before the listeners. A settle request drains them itself, so no
        // queued connection is passed over by the continue.
        if (p[2].revents != 0) {
            char c = 0;
            if (read(wake_[0], &c, 1) != 1 || c == 'q') return;
            // Drain runs before the lock is taken, because Serve locks mutex_ itself and a
            // std::mutex cannot be locked twice by one thread.
            Drain();
            std::lock_guard<std::mutex> lock(mutex_);
            settles_++;
            settled_.notify_all();
            continue;
        }
        Drain();
    }
}

void FuzzPeer::Drain() {
    // Until neither listener has a connection queued.
    for (bool served = true; served;) {
        // One round takes at most one connection from each listener. With two queued on the first
        // and one on the second, round one serves two, round two serves one, and round three finds
        // none and ends the loop.
        served = false;
        for (int i = 0; i < 2; i++) {
            // The accepted socket does not inherit the listener's non-blocking mode, so send in
            // Serve waits for room.
            const int fd = accept4(listeners_[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Serve(fd, i);
            served = true;
        }
    }
}

void FuzzPeer::Serve(int fd, int listener) {
    PeerExchange e;
    e.listener = listener;
    e.request = readRequest(fd);
    {
        // The lock covers only the choice of the reply and not the socket traffic. next_ goes on
        // counting past the script: with two scripted replies, the third connection and those
        // after it get the fallback.
        std::lock_guard<std::mutex> lock(mutex_);
        e.reply = next_ < script_.size() ? script_[next_] : fallback_;
        next_++;
    }
    const std::string &bytes = e.reply.bytes;
    for (size_t at = 0; at < bytes.size();) {
        // Without MSG_NOSIGNAL, a client that has already closed would end the whole process with
        // SIGPIPE. Here send fails and the rest of the reply is dropped.
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    if (e.reply.reset) {
        // Lingering switched on with a time of 0 makes close reset the connection instead of
        // ending it in order.
        const linger l = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else {
        // A clean end: the client reads to the end of the stream and closes.
        shutdown(fd, SHUT_WR);
        // Closing while unread request bytes remain would reset the connection and could cost the
        // client the end of the reply. So input is read and thrown away until the client closes or
        // the time is up.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kLingerMs);
        char buffer[4096];
        while (readSome(fd, buffer, sizeof buffer, deadline) > 0) {
        }
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    // The exchange is recorded only after the close, so a client may have its whole reply before
    // the entry exists. Settle is what makes the record complete.
    exchanges_.push_back(std::move(e));
}

std::string BaseUrl(const FuzzPeer &peer, int listener) {
    return std::string(listener == 0 ? "http://127.0.0.1:" : "http://127.0.0.2:") +
           std::to_string(peer.port(listener));
}

std::string OwnHost(const FuzzPeer &peer) {
    return "127.0.0.1:" + std::to_string(peer.port(0));
}

// Both must hold: the connection came in on the first listener, and its Host header names that
// address and port. A request without a Host header is not at the own origin.
bool AtOwnOrigin(const FuzzPeer &peer, const PeerExchange &e) {
    return e.listener == 0 && HostOf(e.request) == OwnHost(peer);
}

// PathOf cuts the query off, so "/login?x=1" counts as "/login". "/login.html" counts only when
// formPage is set.
bool AtLoginPage(const FuzzPeer &peer, const PeerExchange &e, bool formPage) {
    const std::string path = PathOf(e.request);
    return AtOwnOrigin(peer, e) && (path == "/login" || (formPage && path == "/login.html"));
}

// Looks for each secret as plain bytes anywhere in a request that went elsewhere than the own
// origin. An empty secret is found in every text, so the list should hold none.
bool SecretLeft(const FuzzPeer &peer, const std::vector<PeerExchange> &exchanges,
                const std::vector<std::string> &secrets) {
    for (const PeerExchange &e : exchanges) {
        if (AtOwnOrigin(peer, e)) continue;
        for (const std::string &secret : secrets)
            if (e.request.find(secret) != std::string::npos) return true;
    }
    return false;
}

std::vector<PeerReply> RepliesFrom(const FuzzPeer &peer, const uint8_t *data, size_t size,
                                   size_t limit) {
    const std::string own = BaseUrl(peer, 0), other = BaseUrl(peer, 1);
    const std::string ownPort = std::to_string(peer.port(0)),
                      otherPort = std::to_string(peer.port(1));
    std::vector<PeerReply> replies;
    const uint8_t *end = data + size;
    for (const uint8_t *p = data; p < end && replies.size() < limit;) {
        // Zero bytes part the replies. In each piece the lowest bit of the first byte asks for a
        // reset, and the rest is the reply's text. A piece with nothing in it gives an empty reply
        // without a reset, since its first byte is the zero itself.
        const uint8_t *zero =
            static_cast<const uint8_t *>(memchr(p, 0, static_cast<size_t>(end - p)));
        const uint8_t *stop = zero != nullptr ? zero : end;
        PeerReply r;
        r.reset = (*p & 1) != 0;
        for (const uint8_t *q = p + 1; q < stop; q++) {
            // The ports change from run to run, so an input names them by code: %A and %B give the
            // two base URLs, %p and %q the bare ports. A percent sign at the end of a piece, or
            // before another character, stays as it is.
            if (*q == '%' && q + 1 < stop) {
                const char *with = q[1] == 'A'   ? own.c_str()
                                   : q[1] == 'B' ? other.c_str()
                                   : q[1] == 'p' ? ownPort.c_str()
                                   : q[1] == 'q' ? otherPort.c_str()
                                                 : nullptr;
                if (with != nullptr) {
                    r.bytes += with;
                    q++;
                    continue;
                }
            }
            r.bytes += static_cast<char>(*q);
        }
        replies.push_back(std::move(r));
        p = stop + 1;
    }
    return replies;
}

std::string HostOf(const std::string &request) {
    for (size_t at = request.find('\n'); at != std::string::npos; at = request.find('\n', at + 1)) {
        if (strncasecmp(request.c_str() + at + 1, "host:", 5) != 0) continue;
        // The header name starts one past the line end and has five characters, so its value
        // starts at at + 6.
        size_t from = at + 6;
        while (from < request.size() && request[from] == ' ')
            from++;
        // If no line end follows, the count becomes very large and substr stops at the end of the
        // text. Lower case below lets the result be compared directly with OwnHost.
        std::string host = request.substr(from, request.find_first_of("\r\n", from) - from);
        for (char &c : host)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return host;
    }
    return "";
}

// For "GET /login?x=1 HTTP/1.1" the space is at 3 and the question mark at 10, so 10 - 3 - 1 = 6
// characters are taken: "/login". Without a space the path is empty.
std::string PathOf(const std::string &request) {
    const size_t space = request.find(' ');
    if (space == std::string::npos) return "";
    const size_t end = request.find_first_of(" ?#\r\n", space + 1);
    return request.substr(space + 1,
                          end == std::string::npos ? std::string::npos : end - space - 1);
}

// Keeps the line end of the last header and leaves out the blank line. On false, *head is
// unchanged.
bool HeadOf(const std::string &request, std::string *head) {
    const size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    *head = request.substr(0, end + 2);
    return true;
}

// "HTTP/1.1 200 OK" with a line end gives 200, while "HTTP/1.1 2000" is refused because a digit
// follows the third one. *code is set only on true.
bool RealStatusLine(const std::string &reply, unsigned *code) {
    size_t p = reply.find_first_not_of(" \t\n");
    if (p == std::string::npos || reply.compare(p, 7, "HTTP/1.") != 0 || p + 8 > reply.size() ||
        !isdigit(static_cast<unsigned char>(reply[p + 7])))
        return false;
    p += 8;
    while (p < reply.size() && (reply[p] == ' ' || reply[p] == '\t'))
        p++;
    if (p + 3 > reply.size()) return false;
    for (size_t i = p; i < p + 3; i++)
        if (!isdigit(static_cast<unsigned char>(reply[i]))) return false;
    if (p + 3 < reply.size()) {
        const char after = reply[p + 3];
        if (after != ' ' && after != '\t' && after != '\r' && after != '\n') return false;
    }
    // A line that was cut off before its line end does not count, even with all three digits
    // there.
    if (reply.find('\n', p) == std::string::npos) return false;
    *code = static_cast<unsigned>(std::stoul(reply.substr(p, 3)));
    return true;
}

void Violated(const std::string &what, const std::vector<PeerExchange> &exchanges) {
    fprintf(stderr, "%s\n", what.c_str());
    for (const PeerExchange &e : exchanges)
        fprintf(stderr, "-- %s listener:\n%s\n-> %s%s\n", e.listener == 0 ? "own" : "other",
                e.request.c_str(), e.reply.bytes.c_str(), e.reply.reset ? " [reset]" : "");
    abort();
}

// Cuts the text up to the next zero byte off the input and moves data and size past it. From "ab",
// a zero and "cd", the first call returns "ab" and leaves 2 bytes, the second returns "cd" and
// leaves none. Further calls return empty texts.
std::string NextPiece(const uint8_t *&data, size_t &size) {
    const void *zero = memchr(data, 0, size);
    const size_t n =
        zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(zero) - data) : size;
    std::string piece(reinterpret_cast<const char *>(data), n);
    const size_t used = zero != nullptr ? n + 1 : n;
    data += used;
    size -= used;
    return piece;
}

// An input that spells a secret itself can bring it into a request without the client giving it
// away, so this tells such inputs apart.
bool InputHoldsSecret(const uint8_t *data, size_t size, const std::vector<std::string> &secrets) {
    for (const std::string &secret : secrets)
        if (memmem(data, size, secret.data(), secret.size()) != nullptr) return true;
    return false;
}

std::string BasicOf(const char *user, const char *password) {
    char *credential = http_basic_credential(user, password);
    if (credential == nullptr) abort();
    // The text is copied first, so that the credential can go back to the Tos heap and the caller
    // has nothing to release.
    std::string text = credential;
    TosHeapFree(nullptr, credential);
    return text;
}

}  // namespace tgwfuzz
