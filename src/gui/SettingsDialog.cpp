#include "gui/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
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

Preferences SettingsDialog::preferences() const
{
    Preferences p = m_start;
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
