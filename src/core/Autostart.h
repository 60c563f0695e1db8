#pragma once

#include "core/Report.h"

#include <QString>
#include <QStringList>

namespace pellaro {

// "Start with the computer": on Linux a desktop entry in the user's XDG
// autostart folder, on Windows a value under the user's Run key. Off until
// the user turns it on; nothing outside the user's own settings is touched.
class Autostart
{
public:
    // `location` is the autostart folder (Linux) or the registry key
    // (Windows); empty takes the user's own. Tests give a folder of their own.
    explicit Autostart(const QString &location = QString());

    static QString defaultLocation();
    QString location() const { return m_location; }
    // The desktop entry's path (Linux); the value's name (Windows).
    QString entryName() const;

    bool isEnabled() const;
    // Writes or removes the entry that starts `program` with `arguments`.
    // False with `error` set when that failed.
    bool setEnabled(bool enabled, const QString &program, const QStringList &arguments, Report *error);

    // A command line as a desktop entry's Exec key reads it: each argument
    // quoted when it needs to be, "%" doubled.
    static QString desktopExec(const QString &program, const QStringList &arguments);
    // The same as Windows' command-line parser reads it.
    static QString windowsCommand(const QString &program, const QStringList &arguments);

private:
    QString m_location;
};

} // namespace pellaro
