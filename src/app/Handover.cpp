#include "app/Handover.h"

#include "core/Platform.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pellaro {

namespace {

const QByteArray Request(handover::Request);
const QByteArray Answer(handover::Answer);
// A connection that says nothing, or too little, is dropped after this.
constexpr int IdleDropMs = 2000;
// How soon a server that stopped listening tries again.
constexpr int RelistenMs = 1000;

QString folderPath(const QString &dataFolder)
{
    const QFileInfo info(dataFolder);
    return info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
}

QString pathHash(const QByteArray &salt, const QString &folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(QByteArrayView("\n"));
    hash.addData(folder.toUtf8());
    return QString::fromLatin1(hash.result().toHex().left(32));
}

#ifndef Q_OS_WIN
// XDG_RUNTIME_DIR only when it is this user's own; else Qt's runtime folder,
// which Qt makes and keeps user-only.
QString runtimeFolder()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    struct stat st = {};
    if (!xdg.isEmpty() && ::lstat(xdg.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0)
        return QFile::decodeName(xdg);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// Only a socket of this user is a leftover of ours; any other file by the
// name is left as it is.
bool isOurLeftoverSocket(const QString &name)
{
    struct stat st = {};
    return QDir::isAbsolutePath(name) && ::lstat(QFile::encodeName(name).constData(), &st) == 0 && S_ISSOCK(st.st_mode)
           && st.st_uid == ::getuid();
}
#endif

} // namespace

RaiseServer::RaiseServer(QObject *parent) : QObject(parent)
{
    // Only this user's processes may connect.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.setMaxPendingConnections(4);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection())
            take(socket);
    });
    // QLocalServer closes for good when an accept fails (past the
    // file-descriptor limit) and says nothing; look now and then and listen
    // again.
    m_relisten.setInterval(RelistenMs);
    connect(&m_relisten, &QTimer::timeout, this, [this] {
        if (!m_server.isListening())
            listenOnce();
    });
}

bool RaiseServer::listen(const QString &name)
{
    m_name = name;
    const bool ok = listenOnce();
    if (ok)
        m_relisten.start();
    return ok;
}

bool RaiseServer::listenOnce()
{
    m_error.clear();
#ifndef Q_OS_WIN
    // Qt puts its socket in place by renaming over the name, which would
    // replace whatever file is there.
    if (QFileInfo(m_name).exists() || QFileInfo(m_name).isSymLink()) {
        if (!isOurLeftoverSocket(m_name)) {
            m_error = QStringLiteral("%1 is there and is not a socket of ours").arg(m_name);
            return false;
        }
    }
#endif
    if (m_server.listen(m_name))
        return true;
    if (m_server.serverError() != QAbstractSocket::AddressInUseError)
        return false;
#ifdef Q_OS_WIN
    QLocalServer::removeServer(m_name);
#else
    if (!isOurLeftoverSocket(m_name))
        return false;
    QLocalServer::removeServer(m_name);
#endif
    return m_server.listen(m_name);
}

void RaiseServer::take(QLocalSocket *socket)
{
    socket->setParent(this);
    socket->setReadBufferSize(Request.size());
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(IdleDropMs, socket, [socket] { socket->abort(); });

    // Read nothing beyond the request's length; anything that is not the
    // request, byte for byte, ends the connection.
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        QByteArray got = socket->property("got").toByteArray();
        got += socket->read(Request.size() - got.size());
        if (!Request.startsWith(got)) {
            socket->abort();
            return;
        }
        if (got.size() < Request.size()) {
            socket->setProperty("got", got);
            return;
        }
        disconnect(socket, &QLocalSocket::readyRead, socket, nullptr);
        // Answer before coming forward: bringing a window up can take a
        // while (a slow desktop, a busy machine), and the second start
        // would take the silence for a hung copy.
        socket->write(Answer);
        socket->flush();
        socket->disconnectFromServer();
        emit raiseRequested();
    });
}

QString handoverName(const QString &dataFolder)
{
    const QString folder = folderPath(dataFolder);
    // The folder's identity (device and inode; on Windows the volume's
    // serial number and the file index): every path to it, through a bind
    // mount, a case-folding mount, a mapped drive and its \\server\share
    // path or a subst drive, finds the same name.
    const QString identity = fileIdentity(folder);
#ifdef Q_OS_WIN
    // One pipe namespace for the whole machine: the user is in the name, and
    // only the user may connect (UserAccessOption).
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    return QStringLiteral("pellaro-")
           + pathHash(user.toUtf8(), identity.isEmpty() ? folder : QStringLiteral("identity:") + identity);
#else
    const QString uid = QString::number(::getuid());
    const QString id = identity.isEmpty() ? pathHash(uid.toLatin1(), folder) : identity;
    const QString base = QStringLiteral("pellaro-%1-%2").arg(uid, id);
    const QString runtime = runtimeFolder();
    if (runtime.isEmpty())
        return base;
    return QDir(runtime).filePath(base);
#endif
}

RaiseResult askToRaise(const QString &name, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return RaiseResult::NotListening;
    socket.write(Request);
    if (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(int(deadline.remainingTime())))
        return RaiseResult::NoAnswer;
    QByteArray got;
    while (got.size() < Answer.size()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        got += socket.read(Answer.size() - got.size());
        if (!Answer.startsWith(got))
            return RaiseResult::WrongAnswer;
    }
    if (got.isEmpty())
        return RaiseResult::NoAnswer;
    return got == Answer ? RaiseResult::Raised : RaiseResult::WrongAnswer;
}

QString raiseFailure(RaiseResult result)
{
    const QString running = QStringLiteral("Pellaro 已经在运行，它正在使用这个文件夹里的数据文件。\n"
                                           "请切换到已经打开的 Pellaro 窗口。");
    switch (result) {
    case RaiseResult::Raised:
        return QString();
    case RaiseResult::NotListening:
        return running + QStringLiteral("\n（它没有接受把窗口调到前面的请求，可能还在启动或已停止响应。）");
    case RaiseResult::NoAnswer:
        return running;
    case RaiseResult::WrongAnswer:
        return running + QStringLiteral("\n（收到的回应不是 Pellaro 的，窗口没有被调到前面。）");
    }
    return running;
}

} // namespace pellaro
