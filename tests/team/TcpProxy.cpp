/*
 * Relays loopback TCP connections to a server from one poll() thread and breaks them on request.
 * start() opens the listener and launches run(), which takes new connections through accept() and
 * moves bytes through pump(), with one buffer per direction. The calls that change its behaviour
 * set state or close sockets under one mutex, then write to an eventfd, so that a poll() already
 * waiting starts over with the new state. Closed connections stay in the list, marked by -1, until
 * run() erases them at the top of a round. The destructor stops and joins the thread before it
 * closes the sockets.
 */
#include "team/TcpProxy.h"

#include <QElapsedTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pellaro::testing {

namespace {

constexpr size_t ChunkBytes = 64 * 1024;
constexpr int KeptEvents = 200;

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// One way of a connection: bytes read from `from`, not yet written to the other side.
struct Direction
{
    // Holds one read at most: pump() reads again only when this is empty, so a slow receiver holds
    // back the sender instead of growing the buffer.
    QByteArray pending;
};

struct Connection
{
    int id = 0;
    int client = -1;
    int server = -1;
    Direction up;   // client to server
    Direction down; // server to client
    QByteArray tail;        // the last bytes the client sent, to find a pattern across reads
    bool dropping = false;  // the answers from here on are swallowed, then the connection cut
};

} // namespace

struct TcpProxy::Private
{
    QString upstreamHost;
    quint16 upstreamPort = 0;
    int listener = -1;
    int wake = -1;
    quint16 port = 0;
    QString error;
    std::thread thread;
    QElapsedTimer clock;

    mutable std::mutex mutex; // guards everything below, and the connections
    bool stopping = false;
    bool stalled = false;
    bool refusing = false;
    std::int64_t cutBudget = -1; // bytes left before every connection is cut; -1 none
    QByteArray dropPattern;      // empty: no answer to drop
    std::vector<Connection> conns;
    int nextId = 1;
    int dropped = 0;
    int cuts = 0;
    std::deque<QString> log;

    // Like close(), cutAll(), accept() and pump(), takes no lock itself and expects the caller to
    // hold the mutex, which is not recursive. The destructor goes without, once the thread has
    // been joined.
    void note(const QString &line)
    {
        log.push_back(QStringLiteral("%1 ms proxy: %2").arg(clock.elapsed()).arg(line));
        if (log.size() > KeptEvents)
            log.pop_front();
    }
    // Makes the eventfd readable, which ends a poll() in run(). Pokes add up in its counter and
    // cost one wake-up; a write that fails on a full counter still leaves it readable.
    void poke()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
    }
    // Closes both sides but leaves the entry in conns, where pump() holds a reference and cutAll()
    // iterates; run() erases it later. The ::close is needed because this member hides the system
    // call's name.
    void close(Connection &c, const QString &why)
    {
        if (c.client >= 0)
            ::close(c.client);
        if (c.server >= 0)
            ::close(c.server);
        c.client = c.server = -1;
        note(QStringLiteral("#%1 closed: %2").arg(c.id).arg(why));
    }
    // Counts one cut for each connection still open: with four entries, one of them already
    // closed, cuts grows by 3.
    void cutAll(const QString &why)
    {
        for (Connection &c : conns) {
            if (c.client >= 0) {
                close(c, why);
                ++cuts;
            }
        }
    }

    void accept();
    // Moves bytes one way; false when the connection ended.
    bool pump(Connection &c, bool up, short readable, short writable);
    void run();
};

TcpProxy::TcpProxy(const QString &upstreamHost, quint16 upstreamPort)
    : d(std::make_unique<Private>())
{
    d->upstreamHost = upstreamHost;
    d->upstreamPort = upstreamPort;
    d->clock.start();
}

TcpProxy::~TcpProxy()
{
    if (d->thread.joinable()) {
        {
            std::lock_guard lock(d->mutex);
            d->stopping = true;
        }
        d->poke();
        // Joined outside the lock, since run() must take the mutex to see stopping. After that no
        // thread of the proxy uses conns, so the loop below takes no lock.
        d->thread.join();
    }
    for (Connection &c : d->conns) {
        if (c.client >= 0)
            d->close(c, QStringLiteral("proxy ends"));
    }
    if (d->listener >= 0)
        ::close(d->listener);
    if (d->wake >= 0)
        ::close(d->wake);
}

bool TcpProxy::start()
{
    d->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    d->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (d->listener < 0 || d->wake < 0) {
        d->error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // the kernel picks a free one
    socklen_t size = sizeof address;
    if (::bind(d->listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(d->listener, 64) != 0
        || ::getsockname(d->listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        d->error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // accept() loops until no connection waits; on a blocking listener that last call would hang
    // with the mutex held.
    setNonBlocking(d->listener);
    d->port = ntohs(address.sin_port);
    d->thread = std::thread([this] { d->run(); });
    return true;
}

quint16 TcpProxy::port() const
{
    return d->port;
}

QString TcpProxy::errorString() const
{
    return d->error;
}

void TcpProxy::stall()
{
    std::lock_guard lock(d->mutex);
    d->stalled = true;
    d->note(QStringLiteral("stall"));
    d->poke();
}

void TcpProxy::cutAfter(std::int64_t bytes)
{
    std::lock_guard lock(d->mutex);
    d->note(QStringLiteral("cut after %1 bytes").arg(bytes));
    if (bytes <= 0) {
        d->cutBudget = -1;
        d->cutAll(QStringLiteral("cut"));
    } else {
        d->cutBudget = bytes;
    }
    d->poke();
}

void TcpProxy::refuse()
{
    std::lock_guard lock(d->mutex);
    d->refusing = true;
    d->note(QStringLiteral("refuse"));
    d->poke();
}

void TcpProxy::dropNextAnswerAfter(const QByteArray &pattern)
{
    std::lock_guard lock(d->mutex);
    d->dropPattern = pattern;
    d->note(QStringLiteral("drop the answer after the next \"%1\"").arg(QString::fromLatin1(pattern)));
    d->poke();
}

void TcpProxy::heal()
{
    std::lock_guard lock(d->mutex);
    d->stalled = false;
    d->refusing = false;
    d->cutBudget = -1;
    d->dropPattern.clear();
    d->note(QStringLiteral("heal"));
    d->poke();
}

int TcpProxy::connections() const
{
    std::lock_guard lock(d->mutex);
    int n = 0;
    for (const Connection &c : d->conns)
        n += c.client >= 0;
    return n;
}

int TcpProxy::answersDropped() const
{
    std::lock_guard lock(d->mutex);
    return d->dropped;
}

int TcpProxy::cuts() const
{
    std::lock_guard lock(d->mutex);
    return d->cuts;
}

QStringList TcpProxy::events() const
{
    std::lock_guard lock(d->mutex);
    return QStringList(d->log.begin(), d->log.end());
}

void TcpProxy::Private::accept()
{
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int id = nextId++;
        if (refusing) {
            ::close(client);
            // A refused connection counts as a cut, though it never enters conns; one whose server
            // is unreachable is closed below without being counted.
            ++cuts;
            note(QStringLiteral("#%1 refused").arg(id));
            continue;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(upstreamPort);
        ::inet_pton(AF_INET, upstreamHost.toLatin1().constData(), &address.sin_addr);
        // On loopback a connect is answered at once: a server that is down refuses it.
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            note(QStringLiteral("#%1 server unreachable: %2").arg(id).arg(QString::fromLocal8Bit(std::strerror(errno))));
            if (server >= 0)
                ::close(server);
            ::close(client);
            continue;
        }
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Only now, after the blocking connect(): run() serves all connections in one thread, so a
        // recv() or send() that waited would hold up the others and the mutex.
        setNonBlocking(client);
        setNonBlocking(server);
        Connection c;
        c.id = id;
        c.client = client;
        c.server = server;
        conns.push_back(std::move(c));
        note(QStringLiteral("#%1 open").arg(id));
    }
}

// Reads only into an empty buffer, then writes what it can and leaves the rest for a later round.
// After false, c is closed and its other direction must not be pumped.
bool TcpProxy::Private::pump(Connection &c, bool up, short readable, short writable)
{
    const int from = up ? c.client : c.server;
    const int to = up ? c.server : c.client;
    QByteArray &pending = up ? c.up.pending : c.down.pending;
    if (pending.isEmpty() && (readable & (POLLIN | POLLHUP | POLLERR))) {
        pending.resize(ChunkBytes);
        const ssize_t n = ::recv(from, pending.data(), ChunkBytes, 0);
        if (n <= 0) {
            pending.clear();
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return true;
            close(c, up ? QStringLiteral("the client ended") : QStringLiteral("the server ended"));
            return false;
        }
        pending.resize(n);
        // The tail joins reads: "COM" in one and "MIT" in the next still match COMMIT. It is cut
        // to the pattern's length plus 64, here 70 bytes, so it cannot grow with the traffic.
        if (up && !dropPattern.isEmpty() && !c.dropping) {
            c.tail += pending;
            if (c.tail.contains(dropPattern)) {
                c.dropping = true;
                note(QStringLiteral("#%1 sent \"%2\": its answer will be dropped")
                         .arg(c.id)
                         .arg(QString::fromLatin1(dropPattern)));
                // Cleared so that only one connection takes the drop; the bytes just read are
                // still sent on to the server below.
                dropPattern.clear();
            }
            c.tail = c.tail.right(qMax<qsizetype>(0, dropPattern.size() + 64));
        }
        if (!up && c.dropping) {
            // The server answered what the client can no longer hear.
            ++dropped;
            ++cuts;
            pending.clear();
            close(c, QStringLiteral("answer dropped"));
            return false;
        }
        writable = POLLOUT; // try at once: most writes go through
    }
    if (pending.isEmpty() || !(writable & (POLLOUT | POLLHUP | POLLERR)))
        return true;
    qsizetype size = pending.size();
    // With a budget of 100 and 150 bytes waiting, 100 are offered. If send() takes 60, 40 remain
    // for the next write in either direction; if it takes all 100, every connection closes and the
    // other 50 bytes are lost.
    if (cutBudget >= 0)
        size = qMin<qsizetype>(size, cutBudget);
    const ssize_t n = size > 0 ? ::send(to, pending.constData(), size_t(size), MSG_NOSIGNAL) : 0;
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return true;
        close(c, QStringLiteral("a send failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    pending.remove(0, n);
    if (cutBudget >= 0) {
        cutBudget -= n;
        if (cutBudget == 0) {
            cutBudget = -1;
            cutAll(QStringLiteral("cut after its bytes"));
            return false;
        }
    }
    return true;
}

void TcpProxy::Private::run()
{
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            // Closed connections go; the rest are watched. A stalled one is
            // not watched at all: even a peer's close waits for the heal.
            conns.erase(std::remove_if(conns.begin(), conns.end(), [](const Connection &c) { return c.client < 0; }),
                        conns.end());
            fds.clear();
            fds.push_back({wake, POLLIN, 0});
            fds.push_back({listener, POLLIN, 0});
            for (const Connection &c : conns) {
                // Each direction waits either to read or to write. With 10 bytes held for the
                // server and none for the client, the server is watched for POLLOUT and POLLIN,
                // the client for nothing.
                short client = 0, server = 0;
                if (!stalled) {
                    (c.up.pending.isEmpty() ? client : server) |= c.up.pending.isEmpty() ? POLLIN : POLLOUT;
                    (c.down.pending.isEmpty() ? server : client) |= c.down.pending.isEmpty() ? POLLIN : POLLOUT;
                }
                // Two entries even when stalled, so connection i stays at 2 + 2 * i; poll() skips
                // a negative descriptor.
                fds.push_back({stalled ? -1 : c.client, client, 0});
                fds.push_back({stalled ? -1 : c.server, server, 0});
            }
        }
        // Waits without the mutex, so the public calls can get in, and without a timeout, so it is
        // their poke() that makes a stall or a heal count at once.
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR)
            return;
        std::lock_guard lock(mutex);
        if (fds[0].revents) {
            std::uint64_t count;
            [[maybe_unused]] auto n = ::read(wake, &count, sizeof count);
        }
        if (stopping)
            return;
        if (fds[1].revents)
            accept();
        // stall() may have come during the poll(). Skipping loses nothing, as poll() reports
        // unread data again after the heal.
        if (stalled)
            continue;
        // Connections accepted just now are not in fds: they wait for the next round.
        const size_t watched = (fds.size() - 2) / 2;
        // The order of conns still matches fds, since other threads close entries but do not erase
        // them. With 8 entries in fds, 3 connections are watched and the second has fds[4] and
        // fds[5].
        for (size_t i = 0; i < watched && i < conns.size(); ++i) {
            Connection &c = conns[i];
            if (c.client < 0)
                continue;
            const short client = fds[2 + 2 * i].revents;
            const short server = fds[3 + 2 * i].revents;
            if (pump(c, true, client, server) && c.client >= 0)
                pump(c, false, server, client);
        }
    }
}

} // namespace pellaro::testing
