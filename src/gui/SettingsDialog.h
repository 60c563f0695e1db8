#pragma once

#include "core/Preferences.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace pellaro {

struct TeamAddress;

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
    // Closes only with a team address that can be used (or none), and
    // with a password typed, only once it is in libpq's password file.
    void accept() override;

    // What 测试连接 found: whom the server knows, how Pellaro's tables
    // stand, and whether this account may make them.
    static QString teamProbeText(const QString &role, int schemaVersion, bool mayCreate);
    static QString teamCreatedText() { return QStringLiteral("已建立 Pellaro 的表，可以开始使用团队模式。"); }

private:
    Preferences m_start; // what the dialog was opened with
    QComboBox *m_close = nullptr;
    QCheckBox *m_daily = nullptr;
    QTimeEdit *m_at = nullptr;
    QCheckBox *m_autostart = nullptr;
    QSpinBox *m_days = nullptr;
    // The address's parts in fields of their own; the address box below
    // them holds the whole, with any other libpq option.
    void fieldsEdited();
    // Which TLS choice an sslmode is shown as, and the address's CA file.
    static int tlsChoice(const QString &mode);
    static QString caOf(const TeamAddress &address);
    void addressEdited();
    // 测试连接 (or 创建, which makes the tables), off the window's thread.
    void checkTeam(bool create);
    void teamChecked(bool create, bool ok, const QString &text, bool offerCreate);

    QGroupBox *m_team = nullptr;
    QLineEdit *m_teamHost = nullptr;
    QSpinBox *m_teamPort = nullptr;
    QLineEdit *m_teamName = nullptr;
    QLineEdit *m_teamUser = nullptr;
    QLineEdit *m_teamPassword = nullptr;
    QComboBox *m_teamTls = nullptr;
    QLineEdit *m_teamCa = nullptr;
    QPushButton *m_teamCaBrowse = nullptr;
    QLineEdit *m_teamAddress = nullptr;
    QPushButton *m_teamTest = nullptr;
    QPushButton *m_teamCreate = nullptr;
    QLabel *m_teamResult = nullptr;
    QLabel *m_teamError = nullptr;
};

} // namespace pellaro
