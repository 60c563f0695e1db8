/*
 * Finds libpq's password file and puts one entry on its first line. storePassword escapes the
 * entry's four fields, compares them as bytes with those of each old line, and gathers the new
 * line and the kept ones in one list. A QSaveFile then swaps that list in whole, and the folder is
 * synced last. No state is held between calls.
 */
#include "core/PasswordFile.h"

#include "core/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace pellaro {

namespace {

// A field as libpq reads it: ":" and "\" are escaped with "\".
QString escaped(const QString &field)
{
    // The name a:b\c becomes a\:b\\c, so its colon does not end the field.
    QString out;
    out.reserve(field.size());
    for (QChar c : field) {
        if (c == u':' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

// The first four fields of a line, escapes kept; empty for a comment or a
// line with fewer fields.
QByteArray entryPart(const QByteArray &line)
{
    int colons = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == '\\') {
            // Steps over the escaped byte: a\:b:5432:shop:ann:pw gives a\:b:5432:shop:ann.
            ++i;
        } else if (line.at(i) == ':' && ++colons == 4) {
            return line.left(i);
        }
    }
    return {};
}

} // namespace

QString passwordFilePath()
{
    const QString fromEnvironment = qEnvironmentVariable("PGPASSFILE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
#ifdef Q_OS_WIN
    return QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("postgresql/pgpass.conf"));
#else
    return QDir::home().filePath(QStringLiteral(".pgpass"));
#endif
}

QString defaultUserName()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("USERNAME");
#else
    // The effective user's account entry comes first; USER counts only when there is none.
    if (const passwd *entry = ::getpwuid(::geteuid()))
        return QFile::decodeName(entry->pw_name);
    return qEnvironmentVariable("USER");
#endif
}

bool storePassword(const QString &file, const PasswordEntry &entry, const QString &password, Report *error)
{
    const auto fail = [&](Report::Kind kind, const QString &why, int code) {
        if (error) {
            *error = Report();
            error->kind = kind;
            error->path = file;
            error->system.code = code;
            error->system.description = why;
        }
        return false;
    };
    if (password.contains(u'\n') || password.contains(u'\r'))
        return fail(Report::Kind::TeamPasswordLineBreak, QString(), 0);

    // libpq matches a socket connection's host as "localhost".
    const QString host = entry.host.isEmpty() || entry.host.startsWith(u'/') ? QStringLiteral("localhost") : entry.host;
    const QString ours = escaped(host) + u':' + QString::number(entry.port) + u':' + escaped(entry.database) + u':'
                         + escaped(entry.user);
    // The file is the user's: every other line stays byte for byte, in
    // whatever encoding it was written.
    const QByteArray ourEntry = ours.toUtf8();
    QByteArrayList lines{ourEntry + ':' + escaped(password).toUtf8()};
    QFile old(file);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly))
            return fail(Report::Kind::TeamPasswordNotSaved, old.errorString(), 0);
        QByteArrayList kept = old.readAll().split('\n');
        old.close();
        // A final line break leaves an empty last piece, which would become a blank line in the
        // new file.
        if (!kept.isEmpty() && kept.constLast().isEmpty())
            kept.removeLast();
        for (const QByteArray &line : std::as_const(kept)) {
            QByteArray bare = line;
            if (bare.endsWith('\r'))
                bare.chop(1);
            // A line with too few fields gives an empty part, which never equals ours with its
            // three colons, so it stays. A line with * for a field stays too, below ours: the text
            // is compared, not what it would match.
            if (entryPart(bare) != ourEntry)
                lines << line;
        }
    }

    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(Report::Kind::TeamPasswordNotSaved, QString(), ENOENT);
    // A temporary file until commit(); its permissions are narrowed before the password goes in.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return fail(Report::Kind::TeamPasswordNotSaved, out.errorString(), 0);
    // libpq ignores a password file others may read.
    if (!out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        out.cancelWriting();
        return fail(Report::Kind::TeamPasswordNotSaved, out.errorString(), 0);
    }
    // QSaveFile remembers a failed write, and commit() then returns false.
    out.write(lines.join('\n') + '\n');
    if (!out.commit())
        return fail(Report::Kind::TeamPasswordNotSaved, out.errorString(), 0);
    int unsynced = 0;
    // The new file is already in place here, so false does not mean the old one remains.
    if (!syncFolder(info.absolutePath(), &unsynced))
        return fail(Report::Kind::TeamPasswordNotSaved, QString(), unsynced);
    return true;
}

} // namespace pellaro
