// SPDX-License-Identifier: Apache-2.0
// A scripted HTTP peer for tests: a server on 127.0.0.1 with an ephemeral port,
// run in threads of the test. Each accepted connection plays the next reply of
// the script (bytes whole or in pieces with pauses, stalls, silent closes,
// resets, or a relay to another loopback port for proxy tunnels) and records
// every byte it received, so that a test can assert the exact wire text.
#ifndef TGW_TESTS_SUPPORT_SCRIPT_PEER_H
#define TGW_TESTS_SUPPORT_SCRIPT_PEER_H

#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tgwtest {

// One step of a reply.
struct PeerStep {
    enum class Kind {
        ReadRequest,  // read until a blank line ends a request head, or the stream ends
        Send,         // send bytes
        Pause,        // wait ms milliseconds
        Stall,        // send nothing until the client closes (or the peer stops)
        Reset,        // abort the connection with a TCP reset
        Relay,        // tunnel both ways to 127.0.0.1:port until either side closes
        SkipUnless,   // skip the next step unless the bytes received so far hold bytes
        SkipIf        // skip the next step when they hold bytes
    };
    Kind kind;
    std::string bytes;
    int ms = 0;
    uint16_t port = 0;
};

// What the peer does on one connection. After the last step it half-closes
// (FIN), reads until the client closes, and closes: a clean end of stream.
class PeerReply {
  public:
    PeerReply &ReadRequest();
    PeerReply &Send(std::string bytes);
    // bytes in pieces of piece bytes with pauseMs between them.
    PeerReply &SendInPieces(const std::string &bytes, size_t piece, int pauseMs);
    PeerReply &Pause(int ms);
    PeerReply &Stall();
    PeerReply &Reset();
    PeerReply &Relay(uint16_t port);

    // Reads the request, then sends reply.
    static PeerReply Http(std::string reply);
    // Reads the request, then closes without a byte.
    static PeerReply CloseSilently();
    // Reads the request, then sends reply when the request holds needle (a
    // server that answers only a request with that cookie, for instance),
    // else otherwise.
    static PeerReply HttpIf(std::string needle, std::string reply, std::string otherwise);

    const std::vector<PeerStep> &steps() const { return steps_; }

  private:
    std::vector<PeerStep> steps_;
};

// The server. Connections are served concurrently, one thread each, and get
// the script's replies in the order they are accepted; later connections get
// the default reply (read the request, close).
class ScriptPeer {
  public:
    ScriptPeer() = default;
    ~ScriptPeer();
    ScriptPeer(const ScriptPeer &) = delete;
    ScriptPeer &operator=(const ScriptPeer &) = delete;

    // Listens on 127.0.0.1 with an ephemeral port and starts serving. False
    // (with the reason in error()) when the socket cannot be set up.
    bool Start(std::vector<PeerReply> script);
    // Appends a reply to the script, for replies that name the peer's own
    // port (known only after Start).
    void Add(PeerReply reply);
    void SetDefault(PeerReply reply);
    // For long runs (call before Start): the record and the thread of a
    // connection that has ended serve a later one, so that the peer's memory
    // and threads stay bounded by the connections open at once and no thread
    // is made per connection. Received() and Accepted() then speak of these
    // slots only.
    void ReuseEnded();
    uint16_t port() const { return port_; }
    const std::string &error() const { return error_; }

    // Connections accepted so far; after Stop(), every connection that the
    // system completed before it, served or not.
    size_t Accepted();
    // Waits up to timeoutMs until connection i (0-based) was accepted and has
    // ended, and returns every byte received on it ("" on time-out).
    std::string Received(size_t i, int timeoutMs = 5000);
    // Stops accepting, ends every connection and joins the threads.
    void Stop();

  private:
    struct Connection {
        std::string received;
        bool done = false;
    };
    void AcceptLoop();
    void Serve(int fd, size_t index, PeerReply reply);
    void Append(size_t index, const char *bytes, size_t n);
    // ReuseEnded: hands fd to the thread of an ended connection's slot, or
    // to a new slot's thread.
    void ServeInFreeSlot(int fd);
    // ReuseEnded: the thread of slot, serving what it is handed until the
    // peer stops.
    void SlotLoop(size_t slot);

    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::string error_;
    std::vector<PeerReply> script_;
    PeerReply default_ = PeerReply().ReadRequest();
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<std::thread> servers_;
    bool stopped_ = false;
    bool reuse_ = false;   // ReuseEnded
    size_t accepted_ = 0;  // connections accepted in all, with reuse_
    // With reuse_, the work of each slot (parallel to connections_ and
    // servers_): the connection handed to its thread, -1 while it waits.
    struct SlotWork {
        int fd = -1;
        PeerReply reply;
    };
    std::vector<std::unique_ptr<SlotWork>> work_;
    std::condition_variable handed_;
};

// A loopback port with nothing listening on it (connections are refused);
// also a free port for a server that the test starts itself. 0 on failure.
uint16_t UnusedLoopbackPort();
// A blocking TCP connection to 127.0.0.1:port, or -1; the caller closes it.
int DialLoopback(uint16_t port);
// True when something accepts connections on 127.0.0.1:port.
bool LoopbackAccepts(uint16_t port);

// A listener on 127.0.0.1 that never accepts and whose accept queue is full,
// so that a further connection attempt stays pending until it times out.
class FullBacklogListener {
  public:
    FullBacklogListener() = default;
    ~FullBacklogListener();
    FullBacklogListener(const FullBacklogListener &) = delete;
    FullBacklogListener &operator=(const FullBacklogListener &) = delete;
    // False when the queue could not be filled.
    bool Start();
    uint16_t port() const { return port_; }

  private:
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace tgwtest

#endif
