/*
 * Runs a loopback TCP server for tests on its own thread, built around one poll loop. Start binds
 * an ephemeral port, opens a wake pipe and starts Serve. The destructor sets stop_, wakes the loop
 * and joins it. Each pass of Serve builds a poll set from the listener, the pipe and every
 * connection's client and upstream sockets, then accepts, reads, writes and drops closed
 * connections. By Options mode, a connection is held unread with its request left in the kernel,
 * relayed to a loopback upstream port, sent a canned answer, or sent the answer one byte at a
 * time. Hold and Release set holding_ and write to the pipe, so the loop rebuilds its poll set at
 * once.
 */
#include "StallingServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <vector>

namespace vand::test {

namespace {

using Clock = std::chrono::steady_clock;

// Every socket the loop uses is non-blocking, so Drain and Flush stop at EAGAIN rather than
// stalling every connection.
void SetNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The connect blocks before the socket is made non-blocking, which on loopback ends at once. On -1
// the caller closes the client.
int ConnectUpstream(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    SetNonBlocking(fd);
    return fd;
}

// One accepted connection and, when relayed, its upstream side.
struct Connection
{
    int client = -1;
    int upstream = -1;
    std::string toClient;   // bytes waiting to be written to the client
    std::string toUpstream; // bytes waiting to be written upstream
    // Unknown: not yet decided; Held: matched holdOnly and waits unread; Passed: relayed upstream;
    // Answered: gets options_.answer.
    enum class Kind { Unknown, Held, Passed, Answered };
    Kind kind = Kind::Unknown; // Relay with holdOnly, Answer: what its request is
    bool shut = false;         // Answered: the answer is sent and the sending side shut
    bool requested = false;    // Trickle: the request's first bytes came
    std::size_t sent = 0;      // Trickle: answer bytes written
    // Trickle: the time the next answer byte is due.
    Clock::time_point nextByte;
    // Set by Close. Done connections are skipped for the rest of the pass and removed only at its
    // end, so the pointers kept in owners stay valid until then.
    bool done = false;

    void Close()
    {
        if (client >= 0)
            ::close(client);
        if (upstream >= 0)
            ::close(upstream);
        client = upstream = -1;
        done = true;
    }
};

// Reads what fd has into out (when given); false once it is closed.
bool Drain(int fd, std::string* out)
{
    // Reads until the socket has nothing left. EOF and hard errors give false; EAGAIN and EINTR
    // give true, leaving the rest for the next poll.
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            if (out)
                out->append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0)
            return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// Writes as much of pending as fd takes; false when fd failed.
bool Flush(int fd, std::string& pending)
{
    // Partial writes trim pending from the front; a write of 0 bytes counts as failure.
    while (!pending.empty()) {
        const ssize_t wrote = ::write(fd, pending.data(), pending.size());
        if (wrote > 0) {
            pending.erase(0, static_cast<std::size_t>(wrote));
            continue;
        }
        return wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}

} // namespace

// holding_ starts from options_.held, so a server can hold from its first connection without a
// call to Hold.
StallingServer::StallingServer(Options options)
    : options_(std::move(options))
    , holding_(options_.held)
{
}

StallingServer::StallingServer()
    : StallingServer(Options{})
{
}

StallingServer::~StallingServer()
{
    // stop_ is set before Wake, so the woken loop sees it at its next check and closes every
    // connection before the join returns.
    stop_ = true;
    Wake();
    if (thread_.joinable())
        thread_.join();
    // These are closed only after the join, because Serve polls them until it ends.
    for (int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool StallingServer::Start()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // On any failure the thread is not started, and whatever was opened is closed by the
    // destructor.
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 makes the kernel choose; getsockname reads the choice back into address.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener_, 64) != 0
        || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    SetNonBlocking(listener_);
    port_ = ntohs(address.sin_port);
    // The thread starts after port_ is set, so ApiBase is valid once Start returns true.
    thread_ = std::thread([this] { Serve(); });
    return true;
}

std::string StallingServer::ApiBase() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void StallingServer::Release()
{
    holding_ = false;
    Wake();
}

void StallingServer::Hold()
{
    holding_ = true;
    Wake();
}

void StallingServer::Wake()
{
    // The pipe is non-blocking, so a full pipe drops the byte instead of blocking; one unread byte
    // is enough to wake poll.
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
    }
}

void StallingServer::Serve()
{
    // A std::list keeps elements in place while accepted connections are appended during the pass.
    std::list<Connection> open;
    while (!stop_.load()) {
        // Read once per pass; a Hold or Release takes effect when the set is rebuilt, which Wake
        // makes happen at once.
        const bool holding = holding_.load();
        auto now = Clock::now();
        // -1 blocks until an event; in Trickle mode it becomes the time until the earliest byte is
        // due.
        int timeout = -1;
        // Slot 0 is the listener and slot 1 the pipe. owners runs parallel to fds: nullptr for
        // those two, and true marks an upstream socket.
        std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        std::vector<std::pair<Connection*, bool>> owners{{nullptr, false}, {nullptr, false}};
        const bool answering = options_.mode == Mode::Answer;
        const bool relays = options_.mode == Mode::Relay || answering;
        const bool selective = (options_.mode == Mode::Relay && !options_.holdOnly.isEmpty()) || answering;
        for (Connection& c : open) {
            // In Answer mode only Passed connections reach upstream. In Relay mode every
            // connection passes while not holding, and a Passed one even while holding, e.g. with
            // holdOnly "GET /a" a POST is relayed while a matching GET waits until Release.
            const bool passes = answering
                                    ? c.kind == Connection::Kind::Passed
                                    : options_.mode == Mode::Relay && (!holding || c.kind == Connection::Kind::Passed);
            if (passes && c.upstream < 0) {
                c.upstream = ConnectUpstream(options_.upstream);
                if (c.upstream < 0) {
                    c.Close();
                    continue;
                }
            }
            // A held connection is not read: its request waits in the kernel.
            // Nor is one whose request has not shown yet whether to hold it:
            // it is only peeked at.
            const bool readClient = !relays || c.upstream >= 0 || c.kind == Connection::Kind::Answered
                                    || (selective && c.kind == Connection::Kind::Unknown);
            short clientEvents = readClient ? POLLIN : 0;
            if (!c.toClient.empty())
                clientEvents |= POLLOUT;
            fds.push_back({c.client, clientEvents, 0});
            owners.push_back({&c, false});
            if (c.upstream >= 0) {
                fds.push_back({c.upstream, short(POLLIN | (c.toUpstream.empty() ? 0 : POLLOUT)), 0});
                owners.push_back({&c, true});
            }
            // Trickle connections that still owe bytes bound the timeout; an overdue byte gives 0.
            if (options_.mode == Mode::Trickle && c.requested && c.sent < std::size_t(options_.answer.size())) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(c.nextByte - now).count();
                timeout = timeout < 0 ? int(std::max<long long>(wait, 0))
                                      : std::min(timeout, int(std::max<long long>(wait, 0)));
            }
        }
        ::poll(fds.data(), fds.size(), timeout);
        if (fds[1].revents & POLLIN)
            Drain(wake_[0], nullptr);
        if (fds[0].revents & POLLIN) {
            // Accepts until none remain. New connections join the poll set from the next pass,
            // because fds is already built.
            for (;;) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0)
                    break;
                // Counted when accepted, before any request bytes arrive.
                ++connections_;
                Connection c;
                c.client = client;
                open.push_back(std::move(c));
            }
        }
        now = Clock::now();
        // Starts at 2 to skip the listener and the pipe.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Connection& c = *owners[i].first;
            if (c.done)
                continue;
            const short events = fds[i].revents;
            if (owners[i].second) {
                // The upstream side of a relay.
                if ((events & (POLLIN | POLLHUP | POLLERR)) && !Drain(c.upstream, &c.toClient)) {
                    // Upstream's end sends on whatever the client socket takes now, then closes
                    // both sides.
                    Flush(c.client, c.toClient);
                    c.Close();
                    continue;
                }
                if ((events & POLLOUT) && !Flush(c.upstream, c.toUpstream))
                    c.Close();
                continue;
            }
            if (selective && c.upstream < 0 && c.kind == Connection::Kind::Unknown
                && (events & (POLLIN | POLLHUP | POLLERR))) {
                // Peeking leaves the bytes queued, so a Held or Passed request later reaches
                // upstream whole. E.g. holdOnly "GET /a": a peek of "GET" stays Unknown until more
                // bytes come, "POST" passes, and "GET /a" matches.
                QByteArray start(options_.holdOnly.size(), '\0');
                const ssize_t got = ::recv(c.client, start.data(), std::size_t(start.size()), MSG_PEEK);
                // A peek of 0 bytes means the client closed.
                if (got <= 0) {
                    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                        c.Close();
                    continue;
                }
                start.truncate(qsizetype(got));
                if (!options_.holdOnly.startsWith(start))
                    c.kind = Connection::Kind::Passed;
                else if (start.size() == options_.holdOnly.size()) {
                    ++matched_;
                    if (!answering) {
                        c.kind = Connection::Kind::Held;
                    } else if (answered_ < options_.answerTimes) {
                        ++answered_;
                        c.kind = Connection::Kind::Answered;
                        c.toClient = options_.answer.toStdString();
                    } else {
                        c.kind = Connection::Kind::Passed;
                    }
                }
                continue;
            }
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                std::string request;
                // The request is consumed here: added to toUpstream when relaying, and dropped for
                // Answered connections and non-relaying modes. In Trickle its first bytes start
                // the answer.
                const bool alive = Drain(c.client, &request);
                if (!request.empty() && !c.requested) {
                    c.requested = true;
                    c.nextByte = now;
                }
                if (relays && c.kind != Connection::Kind::Answered)
                    c.toUpstream += request;
                if (!alive) {
                    c.Close();
                    continue;
                }
            }
            if ((events & POLLOUT) && !Flush(c.client, c.toClient)) {
                c.Close();
                continue;
            }
            // The answer is out: the client sees its end, then closes.
            if (c.kind == Connection::Kind::Answered && c.toClient.empty() && !c.shut) {
                ::shutdown(c.client, SHUT_WR);
                c.shut = true;
            }
        }
        // One byte per connection each time it falls due. nextByte is set from now, so a late pass
        // delays the bytes after it rather than bunching them; e.g. 10 bytes at a 100 ms
        // byteInterval take about 1 s.
        if (options_.mode == Mode::Trickle) {
            for (Connection& c : open) {
                if (c.done || !c.requested || c.sent >= std::size_t(options_.answer.size()) || now < c.nextByte)
                    continue;
                c.toClient.push_back(options_.answer[qsizetype(c.sent++)]);
                c.nextByte = now + options_.byteInterval;
                if (!Flush(c.client, c.toClient))
                    c.Close();
            }
        }
        // Flushes upstream every pass, which also sends bytes added during this pass before poll
        // has reported POLLOUT.
        for (Connection& c : open) {
            if (c.upstream >= 0 && !c.toUpstream.empty() && !Flush(c.upstream, c.toUpstream))
                c.Close();
        }
        open.remove_if([](const Connection& c) { return c.done; });
    }
    // On stop, every connection still open has its sockets closed before the thread ends.
    for (Connection& c : open)
        c.Close();
}

} // namespace vand::test
