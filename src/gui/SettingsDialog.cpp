#include "gui/SettingsDialog.h"

#ifdef PELLARO_HAVE_TEAM
#include "core/TeamDatabase.h"
#include "gui/BookTexts.h"
#endif

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace pellaro {

SettingsDialog::SettingsDialog(const Preferences &preferences, bool autostart, bool trayAvailable, QWidget *parent)
    : QDialog(parent), m_start(preferences)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("设置"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *form = new QFormLayout;
    m_close = new QComboBox(this);
    m_close->setObjectName(QStringLiteral("closeAction"));
    m_close->addItem(QStringLiteral("每次询问"), int(Preferences::CloseAction::Ask));
    m_close->addItem(QStringLiteral("隐藏到系统托盘，继续提醒"), int(Preferences::CloseAction::HideToTray));
    m_close->addItem(QStringLiteral("退出程序"), int(Preferences::CloseAction::Quit));
    m_close->setCurrentIndex(m_close->findData(int(preferences.closeAction)));
    form->addRow(QStringLiteral("关闭主窗口时："), m_close);

    auto *timeRow = new QHBoxLayout;
    m_daily = new QCheckBox(QStringLiteral("每天"), this);
    m_daily->setObjectName(QStringLiteral("dailyReminder"));
    m_daily->setChecked(preferences.dailyReminder);
    m_at = new QTimeEdit(preferences.remindAt, this);
    m_at->setObjectName(QStringLiteral("remindAt"));
    m_at->setDisplayFormat(QStringLiteral("HH:mm"));
    m_at->setEnabled(preferences.dailyReminder);
    connect(m_daily, &QCheckBox::toggled, m_at, &QWidget::setEnabled);
    timeRow->addWidget(m_daily);
    timeRow->addWidget(m_at);
    timeRow->addWidget(new QLabel(QStringLiteral("提醒到期订单"), this));
    timeRow->addStretch(1);
    form->addRow(QStringLiteral("定时提醒："), timeRow);

    m_autostart = new QCheckBox(QStringLiteral("开机时启动 Pellaro"), this);
    m_autostart->setObjectName(QStringLiteral("autostart"));
    m_autostart->setChecked(autostart);
    form->addRow(QString(), m_autostart);

    m_days = new QSpinBox(this);
    m_days->setObjectName(QStringLiteral("defaultDays"));
    m_days->setRange(1, 15);
    m_days->setSuffix(QStringLiteral(" 天后"));
    m_days->setValue(preferences.defaultDays);
    form->addRow(QStringLiteral("新记录默认提醒："), m_days);

    auto *column = new QVBoxLayout(this);
    column->addLayout(form);
#ifdef PELLARO_HAVE_TEAM
    // Several agents on one list: the records in the shop's database.
    m_team = new QGroupBox(QStringLiteral("团队模式"), this);
    m_team->setObjectName(QStringLiteral("teamMode"));
    m_team->setCheckable(true);
    m_team->setChecked(!preferences.teamDatabase.isEmpty());
    auto *teamColumn = new QVBoxLayout(m_team);
    m_teamAddress = new QLineEdit(preferences.teamDatabase, m_team);
    m_teamAddress->setObjectName(QStringLiteral("teamDatabase"));
    m_teamAddress->setPlaceholderText(QStringLiteral("postgresql://用户@主机:5432/数据库"));
    teamColumn->addWidget(m_teamAddress);
    auto *teamNote = new QLabel(teamNoteText(), m_team);
    teamNote->setWordWrap(true);
    teamColumn->addWidget(teamNote);
    m_teamError = new QLabel(m_team);
    m_teamError->setObjectName(QStringLiteral("teamError"));
    m_teamError->setWordWrap(true);
    m_teamError->setStyleSheet(QStringLiteral("color: #c00000"));
    m_teamError->hide();
    teamColumn->addWidget(m_teamError);
#endif
    if (!trayAvailable) {
        // The choices are kept for a desktop that has a tray; here they do nothing.
        auto *note = new QLabel(noTrayText(), this);
        note->setObjectName(QStringLiteral("noTray"));
        note->setWordWrap(true);
        column->addWidget(note);
        m_close->setEnabled(false);
        m_daily->setEnabled(false);
        m_at->setEnabled(false);
    }
    // Below the note on the tray, which belongs to the choices above it.
    if (m_team)
        column->addWidget(m_team);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    setAttribute(Qt::WA_DeleteOnClose);
}

QString SettingsDialog::noTrayText()
{
    return QStringLiteral("这个桌面没有系统托盘：关闭主窗口就退出程序，到期提醒只在程序窗口里显示。");
}

QString SettingsDialog::teamNoteText()
{
#ifdef Q_OS_WIN
    // libpq's own password file on Windows, beside the shop's CA (root.crt).
    return QStringLiteral("记录放在店里的 PostgreSQL 数据库中，几位客服一起用同一份订单。"
                          "密码不写在这里：请放在 %APPDATA%\\postgresql\\pgpass.conf 中"
                          "（每行：主机:端口:数据库:用户名:密码）。重新启动 Pellaro 后生效。");
#else
    return QStringLiteral("记录放在店里的 PostgreSQL 数据库中，几位客服一起用同一份订单。"
                          "密码不写在这里：请放在 ~/.pgpass 或环境变量 PGPASSWORD 中。重新启动 Pellaro 后生效。");
#endif
}

void SettingsDialog::accept()
{
#ifdef PELLARO_HAVE_TEAM
    if (m_team->isChecked()) {
        QString error;
        Report why;
        if (m_teamAddress->text().trimmed().isEmpty())
            error = QStringLiteral("请填写数据库地址，或不勾选“团队模式”。");
        else if (!TeamAddress::parse(m_teamAddress->text().trimmed(), &why))
            error = reportText(why);
        if (!error.isEmpty()) {
            m_teamError->setText(error);
            m_teamError->show();
            m_teamAddress->setFocus();
            return;
        }
    }
#endif
    QDialog::accept();
}

Preferences SettingsDialog::preferences() const
{
    Preferences p = m_start;
    if (m_team)
        p.teamDatabase = m_team->isChecked() ? m_teamAddress->text().trimmed() : QString();
    p.closeAction = Preferences::CloseAction(m_close->currentData().toInt());
    p.dailyReminder = m_daily->isChecked();
    p.remindAt = m_at->time();
    p.defaultDays = m_days->value();
    return p;
}

bool SettingsDialog::autostart() const
{
    return m_autostart->isChecked();
}

} // namespace pellaro
