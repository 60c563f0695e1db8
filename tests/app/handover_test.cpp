// The handover from a second start to the running copy: the one request
// raises the window and is answered; anything else does nothing; with no
// copy listening, or one that does not answer, the second start learns so in
// time.

#include "app/Handover.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class HandoverTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QString uniqueName(const char *what) const
    {
        return pellaro::handoverName(dir.filePath(QString::fromLatin1(what)));
    }

    // The second start's blocking ask, run beside this thread's event loop,
    // which serves the running copy's side.
    static pellaro::RaiseResult askWhileServing(const QString &name, int timeoutMs)
    {
        std::future<pellaro::RaiseResult> answer =
            std::async(std::launch::async, [&] { return pellaro::askToRaise(name, timeoutMs); });
        while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return answer.get();
    }

private slots:
    void names()
    {
        const QString a = pellaro::handoverName(dir.path());
        QCOMPARE(pellaro::handoverName(dir.path() + QStringLiteral("/")), a);
        QCOMPARE(pellaro::handoverName(dir.path() + QStringLiteral("/sub/..")), a);
        QVERIFY(pellaro::handoverName(dir.filePath(QStringLiteral("other"))) != a);
        // A socket path may be no longer than 107 bytes.
        QVERIFY(a.toLocal8Bit().size() < 108);
        QVERIFY(QFileInfo(a).fileName().startsWith(QStringLiteral("pellaro-%1-").arg(getuid())));
    }

    // The name follows the folder itself, not the path it was reached by: a
    // bind mount or a renamed path to the same folder finds the running copy.
    void nameFollowsTheFolderItself()
    {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("moved/a")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("moved/b")));
        const QString before = pellaro::handoverName(dir.filePath(QStringLiteral("moved/a")));
        QVERIFY(before != pellaro::handoverName(dir.filePath(QStringLiteral("moved/b"))));
        QVERIFY(QDir(dir.path()).rename(QStringLiteral("moved/a"), QStringLiteral("moved/c")));
        QCOMPARE(pellaro::handoverName(dir.filePath(QStringLiteral("moved/c"))), before);
    }

    // Anyone can make a file in /tmp; only this user can in the runtime
    // folder, so nobody else can sit on the name and answer for the copy.
    void nameLivesInTheUsersOwnFolder_data()
    {
        QTest::addColumn<bool>("withXdg");
        QTest::newRow("XDG_RUNTIME_DIR set") << true;
        QTest::newRow("XDG_RUNTIME_DIR unset") << false;
    }
    void nameLivesInTheUsersOwnFolder()
    {
        QFETCH(bool, withXdg);
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (withXdg)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        const QString name = pellaro::handoverName(dir.path());
        const QString expected =
            withXdg ? runtime.path() : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (wasSet)
            qputenv("XDG_RUNTIME_DIR", saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");

        QVERIFY2(QDir::isAbsolutePath(name), qPrintable(name));
        const QFileInfo folder(QFileInfo(name).path());
        QCOMPARE(folder.canonicalFilePath(), QFileInfo(expected).canonicalFilePath());
        QCOMPARE(folder.ownerId(), uint(getuid()));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(folder.permissions() & others, QFile::Permissions());
    }

    void raisesAndAnswers()
    {
        pellaro::RaiseServer server;
        const QString name = uniqueName("raise");
        QVERIFY(server.listen(name));
        QSignalSpy raised(&server, &pellaro::RaiseServer::raiseRequested);
        QCOMPARE(askWhileServing(name, 3000), pellaro::RaiseResult::Raised);
        QCOMPARE(raised.count(), 1);
        QCOMPARE(askWhileServing(name, 3000), pellaro::RaiseResult::Raised);
        QCOMPARE(raised.count(), 2);
    }

    // Coming forward may take longer than the second start waits (a busy
    // desktop): the answer goes first, so the second start still leaves
    // quietly.
    void answersBeforeASlowRaise()
    {
        pellaro::RaiseServer server;
        const QString name = uniqueName("slow-raise");
        QVERIFY(server.listen(name));
        int raised = 0;
        connect(&server, &pellaro::RaiseServer::raiseRequested, this, [&raised] {
            ++raised;
            QThread::msleep(1500);
        });
        QCOMPARE(askWhileServing(name, 1000), pellaro::RaiseResult::Raised);
        QCOMPARE(raised, 1);
    }

    // What a crashed copy leaves: a socket nobody listens on. The next holder
    // of the folder takes the name over; anything else by that name is not
    // ours to remove.
    void leftoverAtTheName_data()
    {
        QTest::addColumn<bool>("socket");
        QTest::newRow("socket of a crashed copy") << true;
        QTest::newRow("regular file") << false;
    }
    void leftoverAtTheName()
    {
        QFETCH(bool, socket);
        const QString name = uniqueName(socket ? "leftover-socket" : "leftover-file");
        QFile::remove(name);
        if (socket) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(fd >= 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(name);
            QVERIFY(size_t(path.size()) < sizeof(addr.sun_path));
            memcpy(addr.sun_path, path.constData(), size_t(path.size()));
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
            ::close(fd);
        } else {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("someone's\n");
        }
        QVERIFY(QFileInfo::exists(name));
        QVERIFY(pellaro::askToRaise(name, 1000) != pellaro::RaiseResult::Raised);

        pellaro::RaiseServer server;
        QCOMPARE(server.listen(name), socket);
        if (!socket) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("someone's\n"));
            QFile::remove(name);
            return;
        }
        QSignalSpy raised(&server, &pellaro::RaiseServer::raiseRequested);
        QCOMPARE(askWhileServing(name, 3000), pellaro::RaiseResult::Raised);
        QCOMPARE(raised.count(), 1);
    }

    // Past the file-descriptor limit the server cannot accept a connection;
    // it must listen again once descriptors are free, or no later start could
    // hand over.
    void listensAgainAfterAcceptFails()
    {
        pellaro::RaiseServer server;
        const QString name = uniqueName("fd-limit");
        QVERIFY(server.listen(name));

        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> fillers;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            fillers.push_back(fd);
        QVERIFY(fillers.size() > 1);
        // One left for the client's end; none for the server's accept.
        ::close(fillers.back());
        fillers.pop_back();
        {
            QLocalSocket client;
            client.connectToServer(name);
            const bool connected = client.waitForConnected(1000);
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 500)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (int fd : fillers)
                ::close(fd);
            QVERIFY(connected);
        }
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);

        QSignalSpy raised(&server, &pellaro::RaiseServer::raiseRequested);
        QTRY_COMPARE_WITH_TIMEOUT(askWhileServing(name, 500), pellaro::RaiseResult::Raised, 5000);
        QVERIFY(raised.count() >= 1);
    }

    void nobodyListening()
    {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(pellaro::askToRaise(uniqueName("nobody"), 3000), pellaro::RaiseResult::NotListening);
        QVERIFY(timer.elapsed() < 2000);
    }

    // A copy that holds the connection but never answers (hung, stopped).
    void runningCopyDoesNotAnswer()
    {
        QLocalServer silent;
        const QString name = uniqueName("silent");
        QVERIFY(silent.listen(name));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(askWhileServing(name, 700), pellaro::RaiseResult::NoAnswer);
        QVERIFY(timer.elapsed() >= 600);
        QVERIFY(timer.elapsed() < 2500);
    }

    // A second start leaves quietly only on the running copy's own answer;
    // whatever else sits at the name, the user is told Pellaro is running.
    void onlyTheRealAnswerCounts_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing listening") << false << QByteArray() << int(pellaro::RaiseResult::NotListening);
        QTest::newRow("accepts, never answers") << true << QByteArray() << int(pellaro::RaiseResult::NoAnswer);
        QTest::newRow("another answer") << true << QByteArray("OK\n") << int(pellaro::RaiseResult::WrongAnswer);
        QTest::newRow("answer cut short")
            << true << QByteArray(pellaro::handover::Answer).left(3) << int(pellaro::RaiseResult::WrongAnswer);
        QTest::newRow("the answer") << true << QByteArray(pellaro::handover::Answer)
                                    << int(pellaro::RaiseResult::Raised);
    }
    void onlyTheRealAnswerCounts()
    {
        QFETCH(bool, listening);
        QFETCH(QByteArray, reply);
        QFETCH(int, expected);
        const QString name = uniqueName("squatter");
        QLocalServer squatter;
        std::vector<QLocalSocket *> held;
        if (listening) {
            QVERIFY(squatter.listen(name));
            connect(&squatter, &QLocalServer::newConnection, this, [&] {
                while (QLocalSocket *socket = squatter.nextPendingConnection()) {
                    held.push_back(socket);
                    if (!reply.isEmpty()) {
                        socket->write(reply);
                        socket->disconnectFromServer();
                    }
                }
            });
        }
        QElapsedTimer timer;
        timer.start();
        const pellaro::RaiseResult result = askWhileServing(name, 700);
        QCOMPARE(int(result), expected);
        QVERIFY(timer.elapsed() < 2500);
        const QString told = pellaro::raiseFailure(result);
        if (result == pellaro::RaiseResult::Raised) {
            QVERIFY(told.isEmpty());
            return;
        }
        QVERIFY2(told.startsWith(QStringLiteral("Pellaro 已经在运行，它正在使用这个文件夹里的数据文件。\n"
                                                "请切换到已经打开的 Pellaro 窗口。")),
                 qPrintable(told));
    }

    void otherInputDoesNothing_data()
    {
        QTest::addColumn<QByteArray>("input");
        const QByteArray request(pellaro::handover::Request);
        QTest::newRow("empty line") << QByteArray("\n");
        QTest::newRow("another command") << QByteArray("PELLARO QUIT 1\n");
        QTest::newRow("request without its end") << request.left(request.size() - 1);
        QTest::newRow("request in capitals changed") << request.toLower();
        QTest::newRow("garbage before the request") << QByteArray("x") + request;
        QTest::newRow("a megabyte") << QByteArray(1 << 20, 'A');
        QTest::newRow("zero bytes") << QByteArray(64, '\0');
    }
    void otherInputDoesNothing()
    {
        QFETCH(QByteArray, input);
        pellaro::RaiseServer server;
        const QString name = uniqueName("input");
        QVERIFY(server.listen(name));
        QSignalSpy raised(&server, &pellaro::RaiseServer::raiseRequested);

        QLocalSocket socket;
        socket.connectToServer(name);
        QVERIFY(socket.waitForConnected(2000));
        socket.write(input);
        // The server drops the connection: at once for wrong bytes, after a
        // while for a request that never ends. Nothing is raised or answered.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 4000);
        QCOMPARE(raised.count(), 0);
        QCOMPARE(socket.readAll(), QByteArray());

        // The server still serves a proper request afterwards.
        QCOMPARE(askWhileServing(name, 3000), pellaro::RaiseResult::Raised);
        QCOMPARE(raised.count(), 1);
    }
};

QTEST_GUILESS_MAIN(HandoverTest)
#include "handover_test.moc"
