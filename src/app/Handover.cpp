#include "app/Handover.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

namespace pellaro {

namespace {

const QByteArray Request(handover::Request);
const QByteArray Answer(handover::Answer);
// A connection that says nothing, or too little, is dropped after this.
constexpr int IdleDropMs = 2000;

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
}

bool RaiseServer::listen(const QString &name)
{
    if (m_server.listen(name))
        return true;
    if (m_server.serverError() != QAbstractSocket::AddressInUseError)
        return false;
    QLocalServer::removeServer(name);
    return m_server.listen(name);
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
        emit raiseRequested();
        socket->write(Answer);
        socket->disconnectFromServer();
    });
}

QString handoverName(const QString &dataFolder)
{
    const QFileInfo info(dataFolder);
    const QString folder = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(user.toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(folder.toUtf8());
    return QStringLiteral("pellaro-") + QString::fromLatin1(hash.result().toHex().left(32));
}

bool askToRaise(const QString &name, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(Request);
    if (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    QByteArray got;
    while (got.size() < Answer.size()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        got += socket.read(Answer.size() - got.size());
    }
    return got == Answer;
}

} // namespace pellaro
