/*
 * Reads and writes the user's choices as an INI file through QSettings. load starts from the
 * defaults and replaces a choice only with a value it can use; save writes under the same keys,
 * and closeName gives both the same words.
 */
#include "core/Preferences.h"

#include <QSettings>

namespace pellaro {

namespace {

const QString CloseKey = QStringLiteral("settings/closeAction");
const QString DailyKey = QStringLiteral("settings/dailyReminder");
const QString RemindAtKey = QStringLiteral("settings/remindAt");
const QString DaysKey = QStringLiteral("settings/defaultDays");
const QString TeamKey = QStringLiteral("team/database");

// Words, not numbers, in the file: a hand edit stays readable.
QString closeName(Preferences::CloseAction a)
{
    switch (a) {
    case Preferences::CloseAction::HideToTray:
        return QStringLiteral("tray");
    case Preferences::CloseAction::Quit:
        return QStringLiteral("quit");
    case Preferences::CloseAction::Ask:
        break;
    }
    return QStringLiteral("ask");
}

} // namespace

Preferences Preferences::load(const QString &settingsPath)
{
    Preferences p;
    const QSettings s(settingsPath, QSettings::IniFormat);
    // A missing or unknown word matches neither name and leaves Ask.
    const QString close = s.value(CloseKey).toString();
    if (close == closeName(CloseAction::HideToTray))
        p.closeAction = CloseAction::HideToTray;
    else if (close == closeName(CloseAction::Quit))
        p.closeAction = CloseAction::Quit;
    p.dailyReminder = s.value(DailyKey, true).toBool();
    const QTime at = QTime::fromString(s.value(RemindAtKey).toString(), QStringLiteral("HH:mm"));
    if (at.isValid())
        p.remindAt = at;
    bool ok = false;
    // A number out of range is dropped, not clamped: 20 gives the default 7.
    const int days = s.value(DaysKey).toInt(&ok);
    if (ok && days >= 1 && days <= 15)
        p.defaultDays = days;
    p.teamDatabase = s.value(TeamKey).toString();
    return p;
}

bool Preferences::save(const QString &settingsPath) const
{
    QSettings s(settingsPath, QSettings::IniFormat);
    s.setValue(CloseKey, closeName(closeAction));
    s.setValue(DailyKey, dailyReminder);
    s.setValue(RemindAtKey, remindAt.toString(QStringLiteral("HH:mm")));
    s.setValue(DaysKey, defaultDays);
    // With the key removed, load reads an empty address again, which means the record file.
    if (teamDatabase.isEmpty())
        s.remove(TeamKey);
    else
        s.setValue(TeamKey, teamDatabase);
    // setValue only changes the copy in memory; status() can tell of a failed write only after
    // this.
    s.sync();
    return s.status() == QSettings::NoError;
}

bool Preferences::operator==(const Preferences &o) const
{
    // A new field must be added here as well as in load and save, or a change to it goes
    // unnoticed.
    return closeAction == o.closeAction && dailyReminder == o.dailyReminder && remindAt == o.remindAt
           && defaultDays == o.defaultDays && teamDatabase == o.teamDatabase;
}

} // namespace pellaro
