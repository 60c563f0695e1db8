#pragma once

#include "core/Preferences.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

namespace pellaro {

// 设置: what closing the main window does, the daily reminder's time,
// starting with the computer and the add dialog's reminder days. It only
// shows and collects the choices; whoever opened it applies them on accept.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(const Preferences &preferences, bool autostart, bool trayAvailable, QWidget *parent = nullptr);

    Preferences preferences() const;
    bool autostart() const;
    static QString noTrayText();
    static QString teamNoteText();
    // Closes only with a team address that can be used (or none).
    void accept() override;

private:
    Preferences m_start; // what the dialog was opened with
    QComboBox *m_close = nullptr;
    QCheckBox *m_daily = nullptr;
    QTimeEdit *m_at = nullptr;
    QCheckBox *m_autostart = nullptr;
    QSpinBox *m_days = nullptr;
    QGroupBox *m_team = nullptr;
    QLineEdit *m_teamAddress = nullptr;
    QLabel *m_teamError = nullptr;
};

} // namespace pellaro
