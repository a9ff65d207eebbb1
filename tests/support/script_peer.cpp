// SPDX-License-Identifier: Apache-2.0
// The scripted HTTP peer: one accept thread and one thread per connection.
// Every wait is bounded and also ends when the peer stops, so a test cannot
// hang on it.
#include "script_peer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace tgwtest {

namespace {

// Upper bounds of the waits inside one connection.
constexpr int kReadRequestMs = 10000;
// Bounds a Stall step and a whole Relay step, however much data flows meanwhile.
constexpr int kStallMs = 60000;
constexpr int kDrainMs = 5000;

using Clock = std::chrono::steady_clock;

// The time left until deadline, as a poll time-out. A passed deadline gives 0 and not a negative
// number, which poll would take as a wait without end. Part of a millisecond is cut off, so 0.6 ms
// left also gives 0.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool SendAll(int fd, const char *bytes, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, where SIGPIPE
        // would by default end the whole test program. send may take only part of the bytes, so
        // the loop goes on with the rest.
        ssize_t w = send(fd, bytes, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

uint16_t BoundPort(int fd) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

}  // namespace

PeerReply &PeerReply::ReadRequest() {
    steps_.push_back({PeerStep::Kind::ReadRequest, {}, 0, 0});
    return *this;
}

PeerReply &PeerReply::Send(std::string bytes) {
    steps_.push_back({PeerStep::Kind::Send, std::move(bytes), 0, 0});
    return *this;
}

PeerReply &PeerReply::SendInPieces(const std::string &bytes, size_t piece, int pauseMs) {
    // A piece of 0 would leave at where it is and the loop without end.
    if (piece == 0) piece = 1;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        // Pauses stand between the pieces only: 10 bytes in pieces of 4 become Send 4, Pause, Send
        // 4, Pause, Send 2.
        if (at > 0) Pause(pauseMs);
        Send(bytes.substr(at, piece));
    }
    return *this;
}

PeerReply &PeerReply::Pause(int ms) {
    steps_.push_back({PeerStep::Kind::Pause, {}, ms, 0});
    return *this;
}

PeerReply &PeerReply::Stall() {
    steps_.push_back({PeerStep::Kind::Stall, {}, 0, 0});
    return *this;
}

PeerReply &PeerReply::Reset() {
    steps_.push_back({PeerStep::Kind::Reset, {}, 0, 0});
    return *this;
}

PeerReply &PeerReply::Relay(uint16_t port) {
    steps_.push_back({PeerStep::Kind::Relay, {}, 0, port});
    return *this;
}

PeerReply PeerReply::Http(std::string reply) {
    PeerReply r;
    r.ReadRequest().Send(std::move(reply));
    return r;
}

PeerReply PeerReply::CloseSilently() {
    PeerReply r;
    r.ReadRequest();
    return r;
}

// Both branches are in the script, and each check can drop the one step after it. With the needle
// received, SkipUnless lets reply go out and SkipIf drops otherwise; without it, the other way
// round. So each check has to stand directly before its Send.
PeerReply PeerReply::HttpIf(std::string needle, std::string reply, std::string otherwise) {
    PeerReply r;
    r.ReadRequest();
    r.steps_.push_back({PeerStep::Kind::SkipUnless, needle, 0, 0});
    r.Send(std::move(reply));
    r.steps_.push_back({PeerStep::Kind::SkipIf, std::move(needle), 0, 0});
    r.Send(std::move(otherwise));
    return r;
}

ScriptPeer::~ScriptPeer() {
    Stop();
}

bool ScriptPeer::Start(std::vector<PeerReply> script) {
    script_ = std::move(script);
    if (pipe(stop_pipe_) != 0) {
        error_ = std::string("pipe: ") + strerror(errno);
        return false;
    }
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(listen_fd_, 64) != 0) {
        error_ = std::string("listen: ") + strerror(errno);
        return false;
    }
    port_ = BoundPort(listen_fd_);
    // When it stops, the acceptor takes connections until accept has none left; on a blocking
    // listener that last accept would hang, and Stop with it.
    fcntl(listen_fd_, F_SETFL, fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
    acceptor_ = std::thread(&ScriptPeer::AcceptLoop, this);
    return true;
}

void ScriptPeer::Add(PeerReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.push_back(std::move(reply));
}

void ScriptPeer::SetDefault(PeerReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = std::move(reply);
}

size_t ScriptPeer::Accepted() {
    std::lock_guard<std::mutex> lock(mutex_);
    // After ReuseEnded this counts slots, not connections: three clients served one after another
    // may share slot 0 and give 1.
    return connections_.size();
}

// Waits until connection i has come and ended, then copies all it received. A time-out gives an
// empty string, the same as a connection that sent nothing.
std::string ScriptPeer::Received(size_t i, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool ended = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return i < connections_.size() && connections_[i]->done;
    });
    return ended ? connections_[i]->received : std::string();
}

void ScriptPeer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    if (stop_pipe_[1] >= 0) {
        // The byte is not read by any thread, so the pipe stays readable and wakes the acceptor
        // and each connection that polls it, now or later.
        char b = 1;
        ssize_t ignored = write(stop_pipe_[1], &b, 1);
        (void)ignored;
    }
    if (acceptor_.joinable()) acceptor_.join();
    // No new server thread can start once the acceptor is gone.
    for (std::thread &t : servers_)
        t.join();
    servers_.clear();
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
    for (int &fd : stop_pipe_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void ScriptPeer::AcceptLoop() {
    for (;;) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        int rc = poll(p, 2, -1);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return;
        if (p[1].revents & POLLIN) {
            // Count the connections the system completed before the stop, so
            // that Accepted() after Stop() tells whether a client connected.
            int fd;
            while ((fd = accept(listen_fd_, nullptr, nullptr)) >= 0) {
                close(fd);
                std::lock_guard<std::mutex> lock(mutex_);
                connections_.push_back(std::make_unique<Connection>());
                // There is no thread for these, so they are marked as ended here and Received does
                // not wait its time out for them.
                connections_.back()->done = true;
            }
            changed_.notify_all();
            return;
        }
        if (!(p[0].revents & POLLIN)) continue;
        int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        // Some systems pass O_NONBLOCK on from the listener. Serve needs a blocking socket, as
        // SendAll takes EAGAIN for a failure.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        int on = 1;
        // Small writes go out at once instead of being held back and joined, which would undo the
        // pieces of SendInPieces.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (reuse_) {
            ServeInFreeSlot(fd);
            continue;
        }
        // Held until the thread is created: Serve takes the same lock to reach
        // connections_[index], and the vector may move its elements as it grows. Replies go by
        // order of arrival, default_ once the script is used up.
        std::lock_guard<std::mutex> lock(mutex_);
        size_t index = connections_.size();
        connections_.push_back(std::make_unique<Connection>());
        PeerReply reply = index < script_.size() ? script_[index] : default_;
        servers_.emplace_back(&ScriptPeer::Serve, this, fd, index, std::move(reply));
        changed_.notify_all();
    }
}

void ScriptPeer::ReuseEnded() {
    // Has to be set before the first connection, because slot n of work_ goes with entry n of
    // connections_, and the other mode adds entries to connections_ alone.
    reuse_ = true;
}

void ScriptPeer::ServeInFreeSlot(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The reply goes by the number of connections so far, not by slot: the third connection gets
    // script_[2] even when it is served in slot 0.
    PeerReply reply = accepted_ < script_.size() ? script_[accepted_] : default_;
    accepted_++;
    size_t slot = 0;
    // A slot whose connection has ended and whose thread waits for work.
    while (slot < work_.size() && !(connections_[slot]->done && work_[slot]->fd < 0))
        slot++;
    if (slot == work_.size()) {
        work_.push_back(std::make_unique<SlotWork>());
        connections_.push_back(std::make_unique<Connection>());
        servers_.emplace_back(&ScriptPeer::SlotLoop, this, slot);
    } else {
        connections_[slot] = std::make_unique<Connection>();
    }
    work_[slot]->fd = fd;
    work_[slot]->reply = std::move(reply);
    handed_.notify_all();
    changed_.notify_all();
}

void ScriptPeer::SlotLoop(size_t slot) {
    for (;;) {
        int fd;
        PeerReply reply;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Bounded waits: Stop() ends the loop within one of them.
            handed_.wait_for(lock, std::chrono::milliseconds(100),
                             [&] { return work_[slot]->fd >= 0 || stopped_; });
            // Work is looked at before stopped_, so a socket handed over just before Stop still
            // goes through Serve, which closes it.
            if (work_[slot]->fd < 0) {
                if (stopped_) return;
                continue;
            }
            fd = work_[slot]->fd;
            reply = std::move(work_[slot]->reply);
        }
        Serve(fd, slot, std::move(reply));
        std::lock_guard<std::mutex> lock(mutex_);
        // Frees the slot. Serve has already set done, so until here fd alone keeps ServeInFreeSlot
        // from placing a new socket that this line would overwrite.
        work_[slot]->fd = -1;
    }
}

void ScriptPeer::Append(size_t index, const char *bytes, size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_[index]->received.append(bytes, n);
}

// Plays one connection's steps in order and then closes it. What the client sends goes to two
// places: received keeps it all for the test, unread only what no step has used yet.
void ScriptPeer::Serve(int fd, size_t index, PeerReply reply) {
    const int stop = stop_pipe_[0];
    // Bytes received and not yet consumed by a ReadRequest (or a relay).
    std::string unread;
    bool client_closed = false;
    bool reset = false;

    // Waits up to ms for input (appended to unread) or the stop signal.
    // Returns false when the wait ended without data: time-out, stop, end.
    auto receive = [&](int ms) -> bool {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        int rc = poll(p, 2, ms);
        // The stop signal wins over data that is there at the same time. A hang-up without POLLIN
        // goes on to recv, which reports the end.
        if (rc <= 0 || (p[1].revents & POLLIN)) return false;
        char buf[16384];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            client_closed = true;
            return false;
        }
        Append(index, buf, static_cast<size_t>(n));
        unread.append(buf, static_cast<size_t>(n));
        return true;
    };
    auto stopped = [&] {
        pollfd p = {stop, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    };

    bool skip = false;  // set by SkipUnless and SkipIf for the step after them
    for (const PeerStep &step : reply.steps()) {
        if (reset || stopped()) break;
        if (skip) {
            skip = false;
            continue;
        }
        switch (step.kind) {
            case PeerStep::Kind::ReadRequest: {
                const Clock::time_point deadline =
                    Clock::now() + std::chrono::milliseconds(kReadRequestMs);
                size_t end;
                while ((end = unread.find("\r\n\r\n")) == std::string::npos && !client_closed) {
                    // A failed wait alone does not end the loop, since poll may have been
                    // interrupted; it ends when the client closed, the peer stops or the time is
                    // up.
                    if (!receive(MsLeft(deadline)) &&
                        (client_closed || stopped() || MsLeft(deadline) == 0))
                        break;
                }
                // Only the head is consumed: with "GET / HTTP/1.1\r\n\r\nabc" end is 14, so 18
                // bytes go and "abc" stays for the next step. An incomplete head is dropped.
                if (end != std::string::npos)
                    unread.erase(0, end + 4);
                else
                    unread.clear();
                break;
            }
            case PeerStep::Kind::Send:
                SendAll(fd, step.bytes.data(), step.bytes.size());
                break;
            case PeerStep::Kind::SkipUnless:
            case PeerStep::Kind::SkipIf: {
                std::lock_guard<std::mutex> lock(mutex_);
                const bool holds =
                    connections_[index]->received.find(step.bytes) != std::string::npos;
                // SkipUnless skips when the text is missing (false == false), SkipIf when it is
                // there (true == true). The search covers all the connection has received, not the
                // last request alone.
                skip = holds == (step.kind == PeerStep::Kind::SkipIf);
                break;
            }
            case PeerStep::Kind::Pause: {
                pollfd p = {stop, POLLIN, 0};
                poll(&p, 1, step.ms);
                break;
            }
            case PeerStep::Kind::Stall: {
                const Clock::time_point deadline =
                    Clock::now() + std::chrono::milliseconds(kStallMs);
                while (!client_closed && !stopped() && MsLeft(deadline) > 0)
                    receive(MsLeft(deadline));
                unread.clear();
                break;
            }
            case PeerStep::Kind::Reset: {
                // Lingering for 0 seconds makes close send a reset and drop unsent data; the flag
                // below ends the script and skips the orderly end.
                linger l = {1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                reset = true;
                break;
            }
            case PeerStep::Kind::Relay: {
                int up = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a = Loopback(step.port);
                if (up < 0 || connect(up, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                    if (up >= 0) close(up);
                    break;
                }
                // Bytes that came right behind the last request head are already out of the
                // socket, so they go upstream before the loop reads on.
                SendAll(up, unread.data(), unread.size());
                unread.clear();
                const Clock::time_point deadline =
                    Clock::now() + std::chrono::milliseconds(kStallMs);
                bool open = true;
                while (open && MsLeft(deadline) > 0) {
                    pollfd p[3] = {{fd, POLLIN, 0}, {up, POLLIN, 0}, {stop, POLLIN, 0}};
                    if (poll(p, 3, MsLeft(deadline)) <= 0 || (p[2].revents & POLLIN)) break;
                    char buf[16384];
                    // A hang-up or an error has to be read as well: poll would report it again at
                    // once and the loop would spin.
                    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                        ssize_t n = recv(fd, buf, sizeof buf, 0);
                        if (n <= 0) {
                            client_closed = true;
                            open = false;
                        } else {
                            Append(index, buf, static_cast<size_t>(n));
                            open = SendAll(up, buf, static_cast<size_t>(n));
                        }
                    }
                    if (open && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                        ssize_t n = recv(up, buf, sizeof buf, 0);
                        open = n > 0 && SendAll(fd, buf, static_cast<size_t>(n));
                    }
                }
                close(up);
                break;
            }
        }
    }

    if (!reset) {
        // A clean end: FIN first, then read until the client closes, so that
        // no unread byte turns the close into a reset.
        shutdown(fd, SHUT_WR);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
        while (!client_closed && !stopped() && MsLeft(deadline) > 0)
            receive(MsLeft(deadline));
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    connections_[index]->done = true;
    changed_.notify_all();
}

uint16_t UnusedLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a = Loopback(0);
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) port = BoundPort(fd);
    // Nothing holds the port from here on, so another process may take it before the caller's
    // server binds it.
    close(fd);
    return port;
}

int DialLoopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a = Loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Makes a real connection and closes it without sending a byte, so the server sees one connection
// for each call that succeeds.
bool LoopbackAccepts(uint16_t port) {
    int fd = DialLoopback(port);
    if (fd < 0) return false;
    close(fd);
    return true;
}

FullBacklogListener::~FullBacklogListener() {
    for (int fd : fillers_)
        close(fd);
    if (listen_fd_ >= 0) close(listen_fd_);
}

bool FullBacklogListener::Start() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(listen_fd_, 0) != 0)
        return false;
    port_ = BoundPort(listen_fd_);
    // Connect until one attempt stays pending: the queue is then full and the
    // system drops further connection requests without an answer.
    for (int i = 0; i < 64; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        // Stored before connect, so the destructor closes it however this ends. The sockets stay
        // open to keep the queue full.
        fillers_.push_back(fd);
        sockaddr_in to = Loopback(port_);
        if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) continue;
        if (errno != EINPROGRESS) return false;
        pollfd p = {fd, POLLOUT, 0};
        // A loopback connection completes at once while there is room, so 300 ms without an answer
        // means the queue is full. Other outcomes go on to the next attempt, up to 64.
        if (poll(&p, 1, 300) == 0) return true;
    }
    return false;
}

}  // namespace tgwtest
