#pragma once

// A TCP proxy for team tests: listens on 127.0.0.1 at a free port and
// forwards each connection to the test's PostgreSQL server, until told to
// misbehave the way a shop's network does. It runs in a thread of its own,
// so a test's event loop stays free; every call is safe from any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace pellaro::testing {

class TcpProxy
{
public:
    // Forwards to upstreamHost:upstreamPort (an IPv4 address, e.g. 127.0.0.1).
    TcpProxy(const QString &upstreamHost, quint16 upstreamPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy &) = delete;
    TcpProxy &operator=(const TcpProxy &) = delete;

    // Starts listening; false (with errorString()) when it cannot.
    bool start();
    quint16 port() const;
    QString errorString() const;

    // Stops forwarding in both directions, closing nothing: no FIN, no RST.
    // New connections are accepted and stall too.
    void stall();
    // Every connection open when the count runs out is closed after `bytes`
    // more bytes have gone through the proxy (both directions, all
    // connections together); 0 closes them now.
    void cutAfter(std::int64_t bytes);
    // New connections are closed as soon as they come (the server's port
    // open, the server gone); open ones go on.
    void refuse();
    // The next connection whose client sends `pattern` (by default a
    // COMMIT) has it forwarded, but what the server answers after it is
    // swallowed, and the connection is then closed: the client never knows
    // whether its commit went through.
    void dropNextAnswerAfter(const QByteArray &pattern = QByteArrayLiteral("COMMIT"));
    // Forwards again, accepts again, and forgets a pending cut or drop.
    void heal();

    // Connections open now, and answers dropped so far.
    int connections() const;
    int answersDropped() const;
    // Connections closed by a cut or a drop, and refused, so far.
    int cuts() const;
    // What happened, one line each, oldest first (the last 200).
    QStringList events() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pellaro::testing
