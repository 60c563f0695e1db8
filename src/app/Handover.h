#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QTimer>

class QLocalSocket;

namespace pellaro {

// A second start on a data folder that a running copy holds hands over to
// that copy, which brings its main window forward. The only thing a
// connection can ask is that: the one fixed request raises the window, any
// other input closes the connection and does nothing.
class RaiseServer : public QObject
{
    Q_OBJECT

public:
    explicit RaiseServer(QObject *parent = nullptr);

    // Call only while holding the data folder's lock: a socket of this user
    // left behind at the name by a copy that crashed is removed first; any
    // other file there is left alone. Once listening, the server listens
    // again by itself whenever it stops.
    bool listen(const QString &name);
    QString errorString() const { return m_error.isEmpty() ? m_server.errorString() : m_error; }

signals:
    void raiseRequested();

private:
    bool listenOnce();
    void take(QLocalSocket *socket);

    QLocalServer m_server;
    QTimer m_relisten;
    QString m_name;
    QString m_error;
};

// The server name for a data folder: one per user and folder. On Unix a
// full path in the user's own runtime folder, named from the user id and the
// folder's device and inode.
QString handoverName(const QString &dataFolder);

enum class RaiseResult {
    Raised,       // the running copy answered: its window comes forward
    NotListening, // nothing accepted the connection
    NoAnswer,     // accepted, but no answer came in time
    WrongAnswer,  // something answered that is not the running copy's answer
};

// Asks the copy running on that name to raise its window, waiting no longer
// than the time given.
RaiseResult askToRaise(const QString &name, int timeoutMs);

// What a second start tells the user when the running copy was not raised.
QString raiseFailure(RaiseResult result);

namespace handover {
// The exact bytes on the wire, for the tests.
inline constexpr char Request[] = "PELLARO RAISE 1\n";
inline constexpr char Answer[] = "RAISED\n";
} // namespace handover

} // namespace pellaro
