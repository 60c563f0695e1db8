#pragma once

#include <QString>
#include <QTime>

namespace pellaro {

// The user's choices in 设置, kept in the same settings file as the windows'
// places (beside the record file), so they move with the records.
struct Preferences
{
    // What closing the main window does where a tray exists.
    enum class CloseAction { Ask, HideToTray, Quit };

    CloseAction closeAction = CloseAction::Ask;
    bool dailyReminder = true; // a notification at remindAt every day
    QTime remindAt = QTime(9, 0);
    int defaultDays = 7; // the add dialog's first choice, 1 to 15
    // Team mode: the shop's database (a postgresql:// address, never with a
    // password), used from the next start; empty for the record file.
    QString teamDatabase;

    // Missing or unreadable values keep their defaults.
    static Preferences load(const QString &settingsPath);
    // False when the file could not be written: the choices are not kept.
    bool save(const QString &settingsPath) const;

    bool operator==(const Preferences &other) const;
};

} // namespace pellaro
