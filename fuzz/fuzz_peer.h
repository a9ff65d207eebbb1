// SPDX-License-Identifier: Apache-2.0
// A loopback web server for the fuzz targets that drive the gateway's
// requests: two listeners with ephemeral ports, "own" on 127.0.0.1 and
// "other" on 127.0.0.2 (another host, so that cookies of the one are not the
// other's), served one connection at a time by one thread that lives as long
// as the process. Each connection reads a request, gets the next reply of the
// script the target set for the input (bytes, then a clean close or a reset)
// and is recorded with the bytes it received. Every wait is bounded, so an
// input cannot hold the server.
#ifndef TGW_FUZZ_FUZZ_PEER_H
#define TGW_FUZZ_FUZZ_PEER_H

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tgwfuzz {

// One reply: the bytes sent after the request, then a close (FIN), or a
// TCP reset when reset is set.
struct PeerReply {
    std::string bytes;
    bool reset = false;
};

// One connection served: which listener took it (0 own, 1 other), the bytes
// it received and the reply it got.
struct PeerExchange {
    int listener = 0;
    std::string request;
    PeerReply reply;
};

class FuzzPeer {
  public:
    FuzzPeer() = default;
    ~FuzzPeer();
    FuzzPeer(const FuzzPeer &) = delete;
    FuzzPeer &operator=(const FuzzPeer &) = delete;

    // Opens both listeners and starts the serving thread; false when a socket
    // cannot be set up.
    bool Start();
    uint16_t port(int listener) const { return ports_[listener]; }

    // The replies of the next connections, in the order they are accepted on
    // either listener; connections after the last get fallback. Forgets the
    // exchanges recorded so far.
    void Play(std::vector<PeerReply> script, PeerReply fallback = PeerReply());
    // Serves every connection made so far (those already queued too) and
    // returns the exchanges since Play or the last Settle, oldest first.
    std::vector<PeerExchange> Settle();

  private:
    void Loop();
    void Serve(int fd, int listener);
    void Drain();

    int listeners_[2] = {-1, -1};
    uint16_t ports_[2] = {0, 0};
    int wake_[2] = {-1, -1};  // 's': settle, 'q': quit
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable settled_;
    std::vector<PeerReply> script_;
    PeerReply fallback_;
    size_t next_ = 0;
    std::vector<PeerExchange> exchanges_;
    unsigned settles_ = 0;
};

// The replies of fuzz input bytes: pieces split at each zero byte, the first
// byte of a piece its flags (bit 0: end with a reset), the rest its bytes
// with "%A" and "%B" replaced by the base URLs of the own and the other
// listener ("http://127.0.0.1:PORT") and "%p" and "%q" by their ports. At
// most limit replies.
std::vector<PeerReply> RepliesFrom(const FuzzPeer &peer, const uint8_t *data, size_t size,
                                   size_t limit = 64);

// The base URL of a listener: "http://127.0.0.1:PORT" or "http://127.0.0.2:PORT".
std::string BaseUrl(const FuzzPeer &peer, int listener);
// The Host line value of the own listener's origin: "127.0.0.1:PORT".
std::string OwnHost(const FuzzPeer &peer);

// Whether e went to the own listener's origin (its Host line names it).
bool AtOwnOrigin(const FuzzPeer &peer, const PeerExchange &e);
// Whether e asked the targets' login pages on the own listener's origin:
// the login URL /login, or with formPage also the login form's page
// /login.html.
bool AtLoginPage(const FuzzPeer &peer, const PeerExchange &e, bool formPage);
// Whether a request that went elsewhere than the own listener's origin holds
// one of secrets.
bool SecretLeft(const FuzzPeer &peer, const std::vector<PeerExchange> &exchanges,
                const std::vector<std::string> &secrets);

// The value of the request's Host line (lower case), or "".
std::string HostOf(const std::string &request);
// The path of the request line's target, without query and fragment.
std::string PathOf(const std::string &request);
// The request's head up to its blank line (the last line's CR LF kept), and
// whether it had one.
bool HeadOf(const std::string &request, std::string *head);

// Whether reply begins (after the blanks and line feeds a client skips) with
// a whole status line of HTTP/1: "HTTP/1." and a digit, blanks (a version of
// its fixed eight characters may also run into the code), exactly three
// digits, then a blank, CR or LF, and the line ended by LF. Its code in *code.
bool RealStatusLine(const std::string &reply, unsigned *code);

// A finding: prints what was violated and the exchanges (listener, request,
// reply) to stderr, and aborts.
[[noreturn]] void Violated(const std::string &what, const std::vector<PeerExchange> &exchanges);

// The next piece of fuzz input up to a zero byte (or the end); data and
// size move past it and its zero byte.
std::string NextPiece(const uint8_t *&data, size_t &size);

// Whether the size bytes at data hold one of secrets: a secret written into
// a reply (a cookie the server sets) may rightly come back, so such an input
// says nothing about where the user's secrets go.
bool InputHoldsSecret(const uint8_t *data, size_t size, const std::vector<std::string> &secrets);

// The Basic credential of user and password as a request carries it.
std::string BasicOf(const char *user, const char *password);

}  // namespace tgwfuzz

#endif
