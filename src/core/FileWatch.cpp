#include "core/FileWatch.h"

#include "core/RecordFile.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace pellaro {

FileWatch::FileWatch(RecordFile &file, QObject *parent) : QObject(parent), m_file(file) {}

void FileWatch::start()
{
    if (m_watcher)
        return;
    m_watcher = new QFileSystemWatcher(this);
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    // A writer often takes several steps (truncate, write, rename): look once
    // they have settled.
    m_settle->setInterval(300);
    connect(m_settle, &QTimer::timeout, this, &FileWatch::look);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_settle, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, qOverload<>(&QTimer::start));
    m_watcher->addPath(m_file.folder());
    if (m_file.exists())
        m_watcher->addPath(m_file.path());
}

void FileWatch::look()
{
    // A replaced file is a new one to the watcher: watch it again.
    const QString path = m_file.path();
    if (m_watcher && m_file.exists() && !m_watcher->files().contains(path))
        m_watcher->addPath(path);
    // chmod changes only the file's status: its records are the ones we
    // know, but they cannot be compared, so it is told as it is.
    QFile probe(path);
    const bool unreadable = QFileInfo(path).isFile() && !probe.open(QIODevice::ReadOnly);
    if (unreadable != m_unreadable) {
        m_unreadable = unreadable;
        emit unreadableChanged(unreadable);
    }
    if (unreadable)
        return;
    // Our own saves leave the file as the record file knows it.
    if (!m_file.changedElsewhere()) {
        m_toldChanged = false;
        return;
    }
    if (m_toldChanged)
        return;
    m_toldChanged = true;
    emit changedElsewhere();
}

} // namespace pellaro
