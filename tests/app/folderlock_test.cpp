#include "app/FolderLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using pellaro::FolderLock;
using namespace std::chrono_literals;

namespace {

// What a crash, a power cut or a stray command can leave where the lock goes.
enum class Leftover {
    EmptyFile,
    GarbageBytes,
    PidLineCutShort,
    EndedProcess,
    Folder,
    NamedPipe,
    LinkToNamedPipe,
    DanglingLink,
    Socket
};

QString lockPathIn(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral(".pellaro.lock"));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

qint64 idOfEndedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

bool makeLeftover(Leftover kind, const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case Leftover::EmptyFile:
        return writeFile(path, {});
    case Leftover::GarbageBytes:
        return writeFile(path, QByteArray("\0\0\x17\xff\xfe#!\n\x01 lock", 14));
    case Leftover::PidLineCutShort:
        // QLockFile drops a line's last character as its line break, so a lone
        // one-digit PID reads as no PID at all.
        return writeFile(path, "7");
    case Leftover::EndedProcess:
        return writeFile(path, QByteArray::number(idOfEndedProcess()) + "\npellaro\n"
                                   + QSysInfo::machineHostName().toUtf8() + '\n');
    case Leftover::Folder:
        return QDir().mkdir(path);
    case Leftover::NamedPipe:
        return ::mkfifo(native.constData(), 0644) == 0;
    case Leftover::LinkToNamedPipe:
        return ::mkfifo(QFile::encodeName(path + QStringLiteral(".pipe")).constData(), 0644) == 0
               && QFile::link(path + QStringLiteral(".pipe"), path);
    case Leftover::DanglingLink:
        return QFile::link(path + QStringLiteral(".gone"), path);
    case Leftover::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(native.size()) >= sizeof address.sun_path)
            return false;
        qstrcpy(address.sun_path, native.constData());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return bound;
    }
    }
    return false;
}

// Runs acquire() on another thread, so that a lock which opens a named pipe
// fails its case within seconds instead of hanging the run. The stuck reader
// is then let go by opening and closing the pipe's write end.
std::optional<FolderLock::State> acquireWithoutHanging(FolderLock &lock, const QString &lockPath)
{
    auto pending = std::async(std::launch::async, [&lock] { return lock.acquire(); });
    if (pending.wait_for(5s) == std::future_status::ready)
        return pending.get();
    const QByteArray native = QFile::encodeName(lockPath);
    while (pending.wait_for(100ms) != std::future_status::ready) {
        const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    return std::nullopt;
}

qint64 lockOwner(const QString &lockPath)
{
    qint64 pid = 0;
    QString host, app;
    return QLockFile(lockPath).getLockInfo(&pid, &host, &app) ? pid : 0;
}

} // namespace

Q_DECLARE_METATYPE(Leftover)
Q_DECLARE_METATYPE(FolderLock::State)

class FolderLockTest : public QObject
{
    Q_OBJECT

private slots:
    void secondCopyIsTurnedAway()
    {
        QTemporaryDir dir;
        {
            FolderLock first(dir.path());
            QCOMPARE(first.acquire(), FolderLock::State::Acquired);
            FolderLock second(dir.path());
            QCOMPARE(second.acquire(), FolderLock::State::HeldByAnother);
        }
        // Released when the first copy ends.
        FolderLock again(dir.path());
        QCOMPARE(again.acquire(), FolderLock::State::Acquired);
    }

    void otherFoldersAreIndependent()
    {
        QTemporaryDir a, b;
        FolderLock first(a.path()), second(b.path());
        QCOMPARE(first.acquire(), FolderLock::State::Acquired);
        QCOMPARE(second.acquire(), FolderLock::State::Acquired);
    }

    void lockThatCannotBeMadeDoesNotStopTheProgram()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("notafolder"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        FolderLock lock(dir.filePath("notafolder"));
        QCOMPARE(lock.acquire(), FolderLock::State::Unavailable);
    }

    // A lock file that names no live process is taken over; anything that is
    // not a regular file is left alone and the user told where it is.
    void leftoverInTheLocksPlace_data()
    {
        QTest::addColumn<Leftover>("leftover");
        QTest::addColumn<FolderLock::State>("expected");

        QTest::newRow("empty file") << Leftover::EmptyFile << FolderLock::State::Acquired;
        QTest::newRow("garbage bytes") << Leftover::GarbageBytes << FolderLock::State::Acquired;
        QTest::newRow("PID line cut short") << Leftover::PidLineCutShort << FolderLock::State::Acquired;
        QTest::newRow("process that has ended") << Leftover::EndedProcess << FolderLock::State::Acquired;
        QTest::newRow("folder") << Leftover::Folder << FolderLock::State::Refused;
        QTest::newRow("named pipe") << Leftover::NamedPipe << FolderLock::State::Refused;
        QTest::newRow("link to a named pipe") << Leftover::LinkToNamedPipe << FolderLock::State::Refused;
        QTest::newRow("dangling link") << Leftover::DanglingLink << FolderLock::State::Refused;
        QTest::newRow("socket") << Leftover::Socket << FolderLock::State::Refused;
    }
    void leftoverInTheLocksPlace()
    {
        QFETCH(Leftover, leftover);
        QFETCH(FolderLock::State, expected);
        QTemporaryDir dir;
        const QString path = lockPathIn(dir);
        QVERIFY(makeLeftover(leftover, path));

        FolderLock lock(dir.path());
        const std::optional<FolderLock::State> state = acquireWithoutHanging(lock, path);
        QVERIFY2(state, "acquire() blocked on what it found");
        QCOMPARE(*state, expected);

        if (expected == FolderLock::State::Acquired) {
            QVERIFY(lock.refusal().isEmpty());
            // Really taken: it names this process and keeps others out.
            QCOMPARE(lockOwner(path), QCoreApplication::applicationPid());
            FolderLock second(dir.path());
            QCOMPARE(second.acquire(), FolderLock::State::HeldByAnother);
        } else {
            QVERIFY2(lock.refusal().contains(QDir::toNativeSeparators(path) + QStringLiteral(" 不是普通文件")),
                     qPrintable(lock.refusal()));
            QVERIFY(lock.refusal().contains(QStringLiteral("删除")));
            // Not ours to remove.
            QVERIFY(QFileInfo(path).isSymLink() || QFileInfo::exists(path));
        }
    }

    // A running copy whose lock file got overwritten still holds its lock, so
    // the damage is no licence to take it over.
    void damagedLockOfARunningCopyIsNotTakenOver()
    {
        QTemporaryDir dir;
        const QString path = lockPathIn(dir);
        FolderLock first(dir.path());
        QCOMPARE(first.acquire(), FolderLock::State::Acquired);
        QFile overwrite(path); // same file, so the first copy's hold on it stays
        QVERIFY(overwrite.open(QIODevice::WriteOnly | QIODevice::Truncate));
        overwrite.write("garbage");
        overwrite.close();

        FolderLock second(dir.path());
        QCOMPARE(second.acquire(), FolderLock::State::Refused);
        QVERIFY2(second.refusal().contains(QDir::toNativeSeparators(path) + QStringLiteral(" 已损坏")),
                 qPrintable(second.refusal()));
        QCOMPARE(QFile(path).size(), qint64(7));
        QCOMPARE(second.acquire(), FolderLock::State::Refused);
    }

    // Ids wrap: a crashed copy's lock file can name a process id that now
    // belongs to another Pellaro, alive and with the same name. Its lock file
    // is taken over; a lock its holder really keeps never is.
    void lockNamingALiveProcess_data()
    {
        QTest::addColumn<bool>("heldByItsWriter");
        QTest::newRow("left by a copy that ended") << false;
        QTest::newRow("held by a running copy") << true;
    }
    void lockNamingALiveProcess()
    {
        QFETCH(bool, heldByItsWriter);
        QTemporaryDir dir;
        const QString path = lockPathIn(dir);
        // What a copy of this program writes, naming this live process.
        QByteArray written;
        {
            QLockFile writer(path);
            QVERIFY(writer.tryLock(0));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            written = file.readAll();
        }
        QVERIFY(!QFileInfo::exists(path));
        std::optional<FolderLock> holder;
        if (heldByItsWriter) {
            holder.emplace(dir.path());
            QCOMPARE(holder->acquire(), FolderLock::State::Acquired);
        } else {
            QVERIFY(writeFile(path, written));
        }

        FolderLock lock(dir.path());
        QCOMPARE(lock.acquire(), FolderLock::State::HeldByAnother);
        QCOMPARE(lock.takeOverUnheld(), !heldByItsWriter);
        QVERIFY(lock.refusal().isEmpty());
        if (heldByItsWriter) {
            QVERIFY(QFileInfo::exists(path));
            FolderLock third(dir.path());
            QCOMPARE(third.acquire(), FolderLock::State::HeldByAnother);
        } else {
            // Really taken: a later start is turned away.
            QCOMPARE(lockOwner(path), QCoreApplication::applicationPid());
            FolderLock second(dir.path());
            QCOMPARE(second.acquire(), FolderLock::State::HeldByAnother);
            QVERIFY(!second.takeOverUnheld());
        }
    }

    // One record file under two folders (a hard link): each folder's lock
    // alone would let two copies save over each other's records.
    void recordFileWithAnotherNameIsLockedToo()
    {
        QTemporaryDir a, b;
        QVERIFY(writeFile(a.filePath(QStringLiteral("Data.txt")), "2026/12/10|10001|buyer|2099/12/31||\n"));
        QVERIFY(::link(QFile::encodeName(a.filePath(QStringLiteral("Data.txt"))).constData(),
                       QFile::encodeName(b.filePath(QStringLiteral("Data.txt"))).constData())
                == 0);
        {
            FolderLock first(a.path());
            QCOMPARE(first.acquire(), FolderLock::State::Acquired);
            QVERIFY(first.recordFileHasOtherNames());
            FolderLock second(b.path());
            QCOMPARE(second.acquire(), FolderLock::State::Refused);
            QVERIFY2(second.refusal().contains(QStringLiteral("还有其他名称")), qPrintable(second.refusal()));
            // Its folder is not left locked by the refused start.
            QVERIFY(!QFileInfo::exists(b.filePath(QStringLiteral(".pellaro.lock"))));
        }
        FolderLock again(b.path());
        QCOMPARE(again.acquire(), FolderLock::State::Acquired);

        QTemporaryDir plain;
        QVERIFY(writeFile(plain.filePath(QStringLiteral("Data.txt")), "2026/12/10|10001|buyer|2099/12/31||\n"));
        FolderLock single(plain.path());
        QCOMPARE(single.acquire(), FolderLock::State::Acquired);
        QVERIFY(!single.recordFileHasOtherNames());
    }

    // Root reads any file, and the tests usually run as root: the check then
    // runs in a child process that has become the unprivileged user "nobody".
    void lockFileThatCannotBeReadIsRefused()
    {
        QTemporaryDir dir;
        const QString path = lockPathIn(dir);
        QVERIFY(writeFile(path, {}));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ExeOther));

        const auto check = [&dir, &path] {
            FolderLock lock(dir.path());
            const FolderLock::State state = lock.acquire();
            const bool toldWhere =
                lock.refusal().contains(QStringLiteral("无法读取 ") + QDir::toNativeSeparators(path));
            return state == FolderLock::State::Refused && toldWhere;
        };
        if (::geteuid() != 0) {
            QVERIFY(check());
        } else {
            const pid_t child = ::fork();
            if (child == 0) {
                const uid_t nobody = 65534;
                if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0
                    || !QFileInfo::exists(path))
                    ::_exit(2);
                ::_exit(check() ? 0 : 1);
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status));
            if (WEXITSTATUS(status) == 2)
                QSKIP("cannot become an unprivileged user that reaches the temporary folder");
            QCOMPARE(WEXITSTATUS(status), 0);
        }
        QVERIFY(QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(FolderLockTest)
#include "folderlock_test.moc"
