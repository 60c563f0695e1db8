#include "gui/WindowMemory.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace pellaro {

WindowMemory::WindowMemory(const QString &folder) : m_path(QDir(folder).filePath(QStringLiteral(".pellaro.ini"))) {}

QString WindowMemory::problem() const
{
    // QSettings opens the file and its lock file to read them: a named pipe
    // in either place would wait for ever, at the start or at the close.
    // Looked at without opening them; a link counts as what it points to.
    for (const QString &path : {m_path, m_path + QStringLiteral(".lock")}) {
        const QFileInfo info(path);
        if (info.exists() && !info.isFile())
            return QStringLiteral("“%1”不是普通文件，程序不读也不写它，窗口的位置和大小不会被记住。请删除它。")
                .arg(QDir::toNativeSeparators(path));
    }
    return {};
}

bool WindowMemory::restore(QWidget *window, const QString &key) const
{
    if (!usable())
        return false;
    const QSettings settings(m_path, QSettings::IniFormat);
    const QByteArray geometry = settings.value(key + QStringLiteral("/geometry")).toByteArray();
    if (geometry.isEmpty() || !window->restoreGeometry(geometry))
        return false;
    // A screen that was there last time may be gone: keep the title bar on one.
    const QRect frame = window->frameGeometry();
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(frame.topLeft() + QPoint(frame.width() / 2, 8)))
            return true;
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        window->resize(window->size().boundedTo(free.size()));
        QRect r = window->frameGeometry();
        r.moveCenter(free.center());
        window->move(r.topLeft());
    }
    return true;
}

void WindowMemory::save(const QWidget *window, const QString &key) const
{
    if (!usable())
        return;
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(key + QStringLiteral("/geometry"), window->saveGeometry());
}

QSize WindowMemory::size(const QString &key) const
{
    if (!usable())
        return {};
    const QSettings settings(m_path, QSettings::IniFormat);
    const QSize size = settings.value(key + QStringLiteral("/size")).toSize();
    // Nonsense in the file (hand-edited, another version) is ignored.
    return size.width() >= 100 && size.height() >= 60 && size.width() < 20000 && size.height() < 20000 ? size : QSize();
}

void WindowMemory::saveSize(const QString &key, QSize size) const
{
    if (!usable() || !size.isValid())
        return;
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(key + QStringLiteral("/size"), size);
}

void WindowMemory::restoreColumns(QHeaderView *header, const QString &key) const
{
    if (!usable())
        return;
    const QSettings settings(m_path, QSettings::IniFormat);
    const QList<QVariant> widths = settings.value(key + QStringLiteral("/columns")).toList();
    for (int c = 0; c < widths.size() && c < header->count() - 1; ++c) {
        const int w = widths[c].toInt();
        if (w >= header->minimumSectionSize() && w < 4000)
            header->resizeSection(c, w);
    }
}

void WindowMemory::saveColumns(const QHeaderView *header, const QString &key) const
{
    if (!usable())
        return;
    QList<QVariant> widths;
    for (int c = 0; c < header->count() - 1; ++c)
        widths << header->sectionSize(c);
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(key + QStringLiteral("/columns"), widths);
}

} // namespace pellaro
