// The test proxy does to a link what it says, against the test's real
// server: an SSLRequest (8 bytes) is answered by PostgreSQL with one byte,
// 'N' here, which shows whether bytes go through, are held, or are lost.

#include "core/TeamDatabase.h"
#include "support/ReportText.h"
#include "team/TcpProxy.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <functional>
#include <memory>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

QByteArray sslRequest()
{
    QByteArray bytes(8, '\0');
    qToBigEndian<quint32>(8, bytes.data());
    qToBigEndian<quint32>(80877103, bytes.data() + 4);
    return bytes;
}

// What came back on `socket` within `ms`, and whether the proxy closed it.
struct Seen
{
    QByteArray answer;
    bool closed = false;
};

Seen await(QTcpSocket &socket, int ms, bool untilAnswer = true)
{
    Seen seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(50))
            seen.answer += socket.readAll();
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            seen.closed = true;
            break;
        }
        if (untilAnswer && !seen.answer.isEmpty())
            break;
    }
    return seen;
}

} // namespace

class TcpProxyTest : public QObject
{
    Q_OBJECT

    TeamAddress m_server;

private slots:
    void initTestCase()
    {
        Report error;
        const auto server = TeamAddress::parse(qEnvironmentVariable("PELLARO_TEST_TCP_DATABASE"), &error);
        QVERIFY2(server, qPrintable("run under tests/team/with_postgres.sh: " + reportText(error)));
        m_server = *server;
    }

    // Each fault, and the heal after it: bytes held come through then.
    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("answered");  // the server's 'N' reaches the client
        QTest::addColumn<bool>("closed");    // the proxy closes the client's connection
        QTest::addColumn<bool>("afterHeal"); // the held answer arrives once healed
        QTest::newRow("none") << "none" << true << false << false;
        QTest::newRow("stall holds, closes nothing") << "stall" << false << false << true;
        QTest::newRow("cut after 4 bytes") << "cut" << false << true << false;
        QTest::newRow("refuse") << "refuse" << false << true << false;
        QTest::newRow("answer dropped after a pattern") << "drop" << false << true << false;
    }
    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(bool, answered);
        QFETCH(bool, closed);
        QFETCH(bool, afterHeal);
        TcpProxy proxy(m_server.host, quint16(m_server.port));
        QVERIFY2(proxy.start(), qPrintable(proxy.errorString()));
        if (fault == QLatin1String("refuse"))
            proxy.refuse();
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), proxy.port());
        QVERIFY(socket.waitForConnected(5000));
        if (fault == QLatin1String("stall"))
            proxy.stall();
        else if (fault == QLatin1String("cut"))
            proxy.cutAfter(4);
        else if (fault == QLatin1String("drop"))
            proxy.dropNextAnswerAfter(sslRequest().mid(4));
        if (fault != QLatin1String("refuse"))
            QTRY_COMPARE_WITH_TIMEOUT(proxy.connections(), 1, 5000);
        socket.write(sslRequest());
        socket.flush();
        // An answer comes within milliseconds on loopback: a second without one means none is coming.
        const Seen seen = await(socket, answered || closed ? 5000 : 1000);
        QCOMPARE(seen.answer, answered ? QByteArray("N") : QByteArray());
        QCOMPARE(seen.closed, closed);
        proxy.heal();
        if (afterHeal) {
            const Seen later = await(socket, 5000);
            QCOMPARE(later.answer, QByteArray("N"));
        }
        QCOMPARE(proxy.answersDropped(), fault == QLatin1String("drop") ? 1 : 0);
        // Healed, a new connection goes through again.
        QTcpSocket again;
        again.connectToHost(QStringLiteral("127.0.0.1"), proxy.port());
        QVERIFY(again.waitForConnected(5000));
        again.write(sslRequest());
        QCOMPARE(await(again, 5000).answer, QByteArray("N"));
    }
};

QTEST_GUILESS_MAIN(TcpProxyTest)
#include "tcp_proxy_test.moc"
