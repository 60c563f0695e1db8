#include "core/Autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace pellaro {

namespace {

const QString ValueName = QStringLiteral("Pellaro");

QString quoteForDesktop(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = arg.isEmpty();
    for (QChar c : arg)
        needs = needs || reserved.contains(c);
    QString out = arg;
    out.replace(u'%', QStringLiteral("%%"));
    if (!needs)
        return out;
    QString quoted;
    for (QChar c : out) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // The key's value is itself unescaped once before the quoting is read.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

QString quoteForWindows(const QString &arg)
{
    if (!arg.isEmpty() && !arg.contains(u' ') && !arg.contains(u'\t') && !arg.contains(u'"'))
        return arg;
    // Backslashes count only before a quote: doubled there, kept elsewhere.
    QString out = QStringLiteral("\"");
    int slashes = 0;
    for (QChar c : arg) {
        if (c == u'\\') {
            ++slashes;
        } else if (c == u'"') {
            out += QString(slashes * 2 + 1, u'\\');
            slashes = 0;
        } else {
            out += QString(slashes, u'\\');
            slashes = 0;
        }
        if (c != u'\\')
            out += c;
    }
    out += QString(slashes * 2, u'\\');
    return out + u'"';
}

} // namespace

Autostart::Autostart(const QString &location) : m_location(location.isEmpty() ? defaultLocation() : location) {}

QString Autostart::defaultLocation()
{
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
#else
    // $XDG_CONFIG_HOME/autostart, ~/.config/autostart by default.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart"));
#endif
}

QString Autostart::entryName() const
{
#ifdef Q_OS_WIN
    return ValueName;
#else
    return QDir(m_location).filePath(QStringLiteral("pellaro.desktop"));
#endif
}

bool Autostart::isEnabled() const
{
#ifdef Q_OS_WIN
    return QSettings(m_location, QSettings::NativeFormat).contains(ValueName);
#else
    return QFile::exists(entryName());
#endif
}

QString Autostart::desktopExec(const QString &program, const QStringList &arguments)
{
    QStringList parts{quoteForDesktop(program)};
    for (const QString &a : arguments)
        parts << quoteForDesktop(a);
    return parts.join(u' ');
}

QString Autostart::windowsCommand(const QString &program, const QStringList &arguments)
{
    // Written with backslashes whichever system writes it: Windows reads it.
    QStringList parts{quoteForWindows(QString(program).replace(u'/', u'\\'))};
    for (const QString &a : arguments)
        parts << quoteForWindows(a);
    return parts.join(u' ');
}

bool Autostart::setEnabled(bool enabled, const QString &program, const QStringList &arguments, Report *error)
{
    auto fail = [error](Report::Kind kind, const QString &path, const QString &description = QString()) {
        if (error) {
            *error = Report();
            error->kind = kind;
            error->path = path;
            error->system.description = description;
        }
        return false;
    };
#ifdef Q_OS_WIN
    QSettings run(m_location, QSettings::NativeFormat);
    if (enabled)
        run.setValue(ValueName, windowsCommand(program, arguments));
    else
        run.remove(ValueName);
    run.sync();
    if (run.status() == QSettings::NoError)
        return true;
    return fail(Report::Kind::AutostartRegistryFailed, m_location);
#else
    const QString path = entryName();
    if (!enabled) {
        if (!QFile::exists(path) || QFile::remove(path))
            return true;
        return fail(Report::Kind::AutostartRemoveFailed, path);
    }
    QSaveFile file(path);
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Pellaro\n"
                                        "Comment=启动时检查今日需要确认的订单\n"
                                        "Exec=%1\n"
                                        "Icon=" PELLARO_APP_ID "\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(desktopExec(program, arguments));
    if (QDir().mkpath(m_location) && file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit())
        return true;
    return fail(Report::Kind::AutostartWriteFailed, path, file.errorString());
#endif
}

} // namespace pellaro
