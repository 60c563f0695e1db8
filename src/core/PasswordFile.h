#pragma once

#include "core/Report.h"

#include <QString>

namespace pellaro {

// libpq's own password file for this user, where the team's password is
// kept (never in Pellaro's settings): PGPASSFILE when set, else
// %APPDATA%\postgresql\pgpass.conf on Windows and ~/.pgpass elsewhere.
QString passwordFilePath();

// The account libpq connects as when the address names none.
QString defaultUserName();

// One line of the password file: which connections it is for.
struct PasswordEntry
{
    QString host; // as the address names it; empty: the local socket ("localhost" to libpq)
    int port = 5432;
    QString database;
    QString user;
};

// Puts `password` for `entry` on the file's first line, where libpq looks
// first, and drops any older line for exactly that entry; every other line
// stays as it was. The file is replaced whole (a failed write leaves the old
// one) and readable by this user only: libpq ignores a ~/.pgpass others can
// read. False, saying why, when it cannot be written or the password holds
// a line break (the file has one entry per line).
bool storePassword(const QString &file, const PasswordEntry &entry, const QString &password, Report *error);

} // namespace pellaro
