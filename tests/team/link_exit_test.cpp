// A program that exit()s while its team link's thread runs: the X display
// gone, Qt's xcb plugin calls exit() from the GUI thread, and the static
// objects are destroyed under the link's worker, which reconnects now and
// then. The exit must be clean every time, not by luck: a child process
// (this program, started again) makes the worker reconnect after the
// statics are gone if its thread is still running then.

#include "core/TeamLink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pellaro;

namespace {

const char ChildArgument[] = "--exit-while-reconnecting";
const int ChildExitStatus = 7;

QThread *linkThread = nullptr;

// A port on 127.0.0.1 that nobody listens on: bound for a moment, then let go.
quint16 refusingPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
                       && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound ? ntohs(a.sin_port) : 0;
}

// Registered before anything else, so it runs after every static object is
// destroyed: the link's thread must be done by then. A worker still running
// reconnects within a second (its first retry), through Qt SQL's destroyed
// statics.
void waitForLinkThread()
{
    const QDeadlineTimer deadline(10000);
    while (linkThread && !linkThread->isFinished()) {
        if (deadline.hasExpired()) {
            std::fputs("the link's thread still runs after exit\n", stderr);
            std::_Exit(3);
        }
        QThread::yieldCurrentThread();
    }
}

// The child: a link to a port that refuses, exit() once it has said so.
int exitWhileReconnecting(int argc, char *argv[])
{
    std::atexit(waitForLinkThread);
    QCoreApplication app(argc, argv);
    TeamAddress address;
    address.host = QStringLiteral("127.0.0.1");
    address.port = QString::fromLatin1(argv[2]).toInt();
    address.user = QStringLiteral("pellaro");
    address.database = QStringLiteral("postgres");
    TeamLink link(address, QStringLiteral("a@pc"));
    linkThread = link.findChild<QThread *>();
    link.start();
    if (!QTest::qWaitFor([&link] { return link.lostReason().has_value(); }, 30000)) {
        std::fputs("the link never said that it could not connect\n", stderr);
        return 4;
    }
    std::exit(ChildExitStatus);
}

} // namespace

class LinkExitTest : public QObject
{
    Q_OBJECT

private slots:
    void exitWhileTheLinkReconnects()
    {
        // Every connection is refused at once.
        const quint16 port = refusingPort();
        QVERIFY(port != 0);

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {ChildArgument, QString::number(port)});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray said = child.readAllStandardError();
        const QString shown =
            QStringLiteral("exit code %1:\n%2").arg(child.exitCode()).arg(QString::fromLocal8Bit(said));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == ChildExitStatus, qPrintable(shown));
        QVERIFY2(!said.contains("AddressSanitizer") && !said.contains("LeakSanitizer"), said.constData());
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], ChildArgument) == 0)
        return exitWhileReconnecting(argc, argv);
    QCoreApplication app(argc, argv);
    LinkExitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "link_exit_test.moc"
