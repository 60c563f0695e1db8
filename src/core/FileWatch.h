#pragma once

#include <QObject>

class QFileSystemWatcher;
class QTimer;

namespace pellaro {

class RecordFile;

// Watches the record file while the program runs. Once another program's
// write, replacement, removal or change of permissions has settled, it looks
// at the file and says what it found, each condition once.
class FileWatch : public QObject
{
    Q_OBJECT

public:
    explicit FileWatch(RecordFile &file, QObject *parent = nullptr);

    // Starts watching the file and its folder; again does nothing.
    void start();
    // What the watcher runs once a change has settled: looks at the file now.
    void look();
    // The file was read or written again: a later change is told anew.
    void rearm() { m_toldChanged = false; }

    // True while the file is there but cannot be opened for reading (its
    // permissions were taken away): nobody changed its records, and it is
    // not said that anyone did.
    bool unreadable() const { return m_unreadable; }

signals:
    void changedElsewhere();
    void unreadableChanged(bool unreadable);

private:
    RecordFile &m_file;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_settle = nullptr;
    bool m_toldChanged = false; // said once until the file is read or written again
    bool m_unreadable = false;
};

} // namespace pellaro
