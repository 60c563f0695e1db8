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
    // `name` tells the entries of two data folders apart (see nameFor).
    explicit Autostart(const QString &location = QString(), const QString &name = defaultName());

    static QString defaultLocation();
    // "Pellaro": the one name entries had before there was one per folder.
    static QString defaultName();
    // The entry's name for a data folder: the default folder keeps
    // "Pellaro", so an entry made before still counts as this one; any other
    // folder gets "Pellaro-" and a short hash of its path, so two shops' copies
    // on one computer each keep an entry of their own.
    static QString nameFor(const QString &dataFolder, bool defaultFolder);

    QString location() const { return m_location; }
    QString name() const { return m_name; }
    // The desktop entry's path (Linux); the value's name (Windows).
    QString entryName() const;

    bool isEnabled() const;
    // Writes or removes the entry that starts `program` with `arguments`;
    // `folder`, when given, is shown in the entry's name. False with `error`
    // set when that failed.
    bool setEnabled(bool enabled, const QString &program, const QStringList &arguments, Report *error,
                    const QString &folder = QString());

    // A value of a desktop entry as the file holds it: a backslash, a line
    // break, a tab and a leading space escaped, so that no value can end its
    // line and start a key of its own.
    static QString desktopValue(const QString &value);
    // A command line as a desktop entry's Exec key holds it: each argument
    // quoted when it needs to be, "%" doubled, then escaped as any value.
    static QString desktopExec(const QString &program, const QStringList &arguments);
    // The same as Windows' command-line parser reads it, every part quoted.
    static QString windowsCommand(const QString &program, const QStringList &arguments);

private:
    QString m_location;
    QString m_name;
};

} // namespace pellaro
