#include "core/Autostart.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace pellaro {

namespace {

// Exec's reserved characters: an argument holding one is quoted.
bool needsDesktopQuotes(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    if (arg.isEmpty())
        return true;
    for (QChar c : arg) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

// One argument by Exec's own rules, before the value's escapes: "%" doubled
// (else "%f" would be a field code), and inside double quotes a backslash
// before each of " ` $ \.
QString quoteForDesktop(const QString &arg)
{
    QString out = arg;
    out.replace(u'%', QStringLiteral("%%"));
    if (!needsDesktopQuotes(arg))
        return out;
    QString quoted = QStringLiteral("\"");
    for (QChar c : out) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// One argument as CommandLineToArgvW and the C runtime split it: quoted,
// backslashes doubled only where a quote follows them.
QString quoteForWindows(const QString &arg)
{
    QString out = QStringLiteral("\"");
    int slashes = 0;
    for (QChar c : arg) {
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        out += QString(c == u'"' ? slashes * 2 + 1 : slashes, u'\\');
        slashes = 0;
        out += c;
    }
    out += QString(slashes * 2, u'\\');
    return out + u'"';
}

} // namespace

Autostart::Autostart(const QString &location, const QString &name)
    : m_location(location.isEmpty() ? defaultLocation() : location), m_name(name.isEmpty() ? defaultName() : name)
{
}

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

QString Autostart::defaultName()
{
    return QStringLiteral("Pellaro");
}

QString Autostart::nameFor(const QString &dataFolder, bool defaultFolder)
{
    if (defaultFolder)
        return defaultName();
    QString path = QDir::cleanPath(QDir::fromNativeSeparators(dataFolder));
#ifdef Q_OS_WIN
    // One folder, however its letters are cased.
    path = path.toLower();
#endif
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return defaultName() + u'-' + QString::fromLatin1(hash.left(8));
}

QString Autostart::entryName() const
{
#ifdef Q_OS_WIN
    return m_name;
#else
    return QDir(m_location).filePath(m_name.toLower() + QStringLiteral(".desktop"));
#endif
}

bool Autostart::isEnabled() const
{
#ifdef Q_OS_WIN
    return QSettings(m_location, QSettings::NativeFormat).contains(m_name);
#else
    return QFile::exists(entryName());
#endif
}

QString Autostart::desktopValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u' ' && i == 0) // else taken for the space after "="
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

QString Autostart::desktopExec(const QString &program, const QStringList &arguments)
{
    QStringList parts{quoteForDesktop(program)};
    for (const QString &a : arguments)
        parts << quoteForDesktop(a);
    // The quoting is read after the value's own escapes are undone: a
    // backslash inside quotes is written as four.
    return desktopValue(parts.join(u' '));
}

QString Autostart::windowsCommand(const QString &program, const QStringList &arguments)
{
    // The program's path is read up to the next quote, with no escapes (a
    // path holds no quote); written with backslashes whichever system writes
    // it, since Windows reads it.
    QStringList parts{u'"' + QString(program).replace(u'/', u'\\') + u'"'};
    for (const QString &a : arguments)
        parts << quoteForWindows(a);
    return parts.join(u' ');
}

bool Autostart::setEnabled(bool enabled, const QString &program, const QStringList &arguments, Report *error,
                           const QString &folder)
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
    Q_UNUSED(folder);
    QSettings run(m_location, QSettings::NativeFormat);
    if (enabled)
        run.setValue(m_name, windowsCommand(program, arguments));
    else
        run.remove(m_name);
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
    const QString name = folder.isEmpty() ? QStringLiteral("Pellaro")
                                          : QStringLiteral("Pellaro（%1）").arg(QDir::toNativeSeparators(folder));
    QSaveFile file(path);
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Comment=启动时检查今日需要确认的订单\n"
                                        "Exec=%2\n"
                                        "Icon=" PELLARO_APP_ID "\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(desktopValue(name), desktopExec(program, arguments));
    if (QDir().mkpath(m_location) && file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit())
        return true;
    return fail(Report::Kind::AutostartWriteFailed, path, file.errorString());
#endif
}

} // namespace pellaro
