/*
 * Builds the settings dialog from a copy of the current preferences, lets the user change them,
 * and hands the result back through preferences() and autostart(); nothing here applies or saves
 * the preferences themselves. With team support built in, a second page edits a database address
 * in two forms, separate fields and one address line, which fieldsEdited() and addressEdited()
 * keep in step. The address line is the form that counts: checking the connection, storing the
 * password and preferences() all read it, not the fields. checkTeam() talks to the server on a
 * worker thread and returns its answer to teamChecked() on the GUI thread. accept() validates the
 * address and stores a typed password before it lets the dialog close.
 */
#include "gui/SettingsDialog.h"

#ifdef PELLARO_HAVE_TEAM
#include "core/PasswordFile.h"
#include "core/TeamDatabase.h"
#include "gui/BookTexts.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QThread>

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
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace pellaro {

// Creates every widget and fills it from the preferences given. The order matters in the team
// part: addressEdited() is called only after the address box and all the fields exist, because it
// writes to each of them. The object names give the widgets stable handles for lookup, independent
// of the texts shown.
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
    // The enum value travels as item data, so the entries can be reordered without changing what
    // preferences() reads back.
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
    // toggled fires only on a change, so the line above has to set the time box's first state
    // itself.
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
    // The range is set before the value, since a spin box clamps to it: a stored 20 would show as
    // 15, and preferences() would then return 15.
    m_days->setRange(1, 15);
    m_days->setSuffix(QStringLiteral(" 天后"));
    m_days->setValue(preferences.defaultDays);
    form->addRow(QStringLiteral("新记录默认提醒："), m_days);

    auto *column = new QVBoxLayout(this);
    // The everyday choices on a page of their own; team mode on another,
    // so that the dialog fits a small screen at a large scale.
    auto *general = new QWidget(this);
    auto *generalColumn = new QVBoxLayout(general);
    generalColumn->addLayout(form);
#ifdef PELLARO_HAVE_TEAM
    // Several agents on one list: the records in the shop's database.
    m_team = new QGroupBox(QStringLiteral("使用团队数据库"), this);
    m_team->setObjectName(QStringLiteral("teamMode"));
    m_team->setCheckable(true);
    // There is no separate on/off setting for team mode: a non-empty address means on, and
    // preferences() stores an empty one for off.
    m_team->setChecked(!preferences.teamDatabase.isEmpty());
    auto *teamColumn = new QVBoxLayout(m_team);
    auto *teamForm = new QFormLayout;
    // Makes a line edit whose changes rebuild the address. It listens to textEdited, which Qt
    // emits for the user's typing but not for setText(); with textChanged, fieldsEdited() and
    // addressEdited() would set each other off.
    const auto field = [this](const char *name, const QString &placeholder = QString()) {
        auto *edit = new QLineEdit(m_team);
        edit->setObjectName(QLatin1String(name));
        edit->setPlaceholderText(placeholder);
        connect(edit, &QLineEdit::textEdited, this, &SettingsDialog::fieldsEdited);
        return edit;
    };
    m_teamHost = field("teamHost", QStringLiteral("服务器的名字或 IP 地址"));
    m_teamPort = new QSpinBox(m_team);
    m_teamPort->setObjectName(QStringLiteral("teamPort"));
    m_teamPort->setRange(1, 65535);
    m_teamPort->setValue(5432);
    // valueChanged also fires when the program sets the value. Without the focus test, setValue()
    // in addressEdited() would start fieldsEdited() while the database and user fields still held
    // their old text, and the address just typed would be overwritten from them.
    connect(m_teamPort, &QSpinBox::valueChanged, this, [this] {
        if (m_teamPort->hasFocus())
            fieldsEdited();
    });
    auto *hostRow = new QHBoxLayout;
    hostRow->addWidget(m_teamHost, 1);
    hostRow->addWidget(new QLabel(QStringLiteral("端口："), m_team));
    hostRow->addWidget(m_teamPort);
    teamForm->addRow(QStringLiteral("服务器："), hostRow);
    m_teamName = field("teamDatabaseName");
    teamForm->addRow(QStringLiteral("数据库："), m_teamName);
    m_teamUser = field("teamUser", QStringLiteral("店主为你建立的账号"));
    teamForm->addRow(QStringLiteral("客服账号："), m_teamUser);
    m_teamPassword = new QLineEdit(m_team);
    m_teamPassword->setObjectName(QStringLiteral("teamPassword"));
    m_teamPassword->setEchoMode(QLineEdit::Password);
    m_teamPassword->setPlaceholderText(QStringLiteral("留空：用密码文件里已有的密码"));
    teamForm->addRow(QStringLiteral("密码："), m_teamPassword);
    m_teamTls = new QComboBox(m_team);
    m_teamTls->setObjectName(QStringLiteral("teamTls"));
    // This entry carries no data, so its mode reads as an empty string and fieldsEdited() writes
    // no sslmode option for it. The order of the three entries is fixed by tlsChoice(), which
    // returns their indexes, and by the tests for index 2.
    m_teamTls->addItem(QStringLiteral("不要求加密"));
    m_teamTls->addItem(QStringLiteral("要求加密"), QStringLiteral("require"));
    m_teamTls->addItem(QStringLiteral("验证服务器证书"), QStringLiteral("verify-full"));
    // activated is emitted for a choice by the user only, so setCurrentIndex() in addressEdited()
    // does not come back here.
    connect(m_teamTls, &QComboBox::activated, this, &SettingsDialog::fieldsEdited);
    teamForm->addRow(QStringLiteral("加密："), m_teamTls);
    m_teamCa = field("teamCaFile", QStringLiteral("店主给的 CA 证书文件"));
    m_teamCaBrowse = new QPushButton(QStringLiteral("浏览…"), m_team);
    m_teamCaBrowse->setObjectName(QStringLiteral("teamCaBrowse"));
    connect(m_teamCaBrowse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("CA 证书"), m_teamCa->text(),
                                                          QStringLiteral("证书 (*.crt *.pem *.cer);;所有文件 (*)"));
        if (file.isEmpty())
            return;
        // setText() emits no textEdited, so the address has to be brought up to date by hand.
        m_teamCa->setText(QDir::toNativeSeparators(file));
        fieldsEdited();
    });
    auto *caRow = new QHBoxLayout;
    caRow->addWidget(m_teamCa, 1);
    caRow->addWidget(m_teamCaBrowse);
    teamForm->addRow(QStringLiteral("CA 证书："), caRow);
    m_teamAddress = new QLineEdit(preferences.teamDatabase, m_team);
    m_teamAddress->setObjectName(QStringLiteral("teamDatabase"));
    m_teamAddress->setPlaceholderText(QStringLiteral("postgresql://用户@主机:5432/数据库"));
    connect(m_teamAddress, &QLineEdit::textEdited, this, &SettingsDialog::addressEdited);
    teamForm->addRow(QStringLiteral("地址："), m_teamAddress);
    teamColumn->addLayout(teamForm);

    auto *checkRow = new QHBoxLayout;
    m_teamTest = new QPushButton(QStringLiteral("测试连接"), m_team);
    m_teamTest->setObjectName(QStringLiteral("teamTest"));
    connect(m_teamTest, &QPushButton::clicked, this, [this] { checkTeam(false); });
    m_teamCreate = new QPushButton(QStringLiteral("创建"), m_team);
    m_teamCreate->setObjectName(QStringLiteral("teamCreate"));
    m_teamCreate->setToolTip(QStringLiteral("在这个数据库里建立 Pellaro 的表"));
    // Stays hidden until a check finds a database without tables in which this account may create
    // them; teamChecked() shows it then.
    m_teamCreate->hide();
    connect(m_teamCreate, &QPushButton::clicked, this, [this] { checkTeam(true); });
    checkRow->addWidget(m_teamTest);
    checkRow->addWidget(m_teamCreate);
    checkRow->addStretch(1);
    teamColumn->addLayout(checkRow);
    m_teamResult = new QLabel(m_team);
    m_teamResult->setObjectName(QStringLiteral("teamTestResult"));
    m_teamResult->setWordWrap(true);
    m_teamResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_teamResult->hide();
    teamColumn->addWidget(m_teamResult);
    auto *teamNote = new QLabel(teamNoteText(), m_team);
    teamNote->setWordWrap(true);
    teamColumn->addWidget(teamNote);
    m_teamError = new QLabel(m_team);
    m_teamError->setObjectName(QStringLiteral("teamError"));
    m_teamError->setWordWrap(true);
    m_teamError->setStyleSheet(QStringLiteral("color: #c00000"));
    m_teamError->hide();
    teamColumn->addWidget(m_teamError);
    // Fills the separate fields from the stored address, since giving the box its text in the
    // constructor emits no textEdited.
    addressEdited();
    // Shows the start of a long address, where the server is, rather than its end.
    m_teamAddress->setCursorPosition(0);
#endif
    if (!trayAvailable) {
        // The choices are kept for a desktop that has a tray; here they do nothing.
        auto *note = new QLabel(noTrayText(), this);
        note->setObjectName(QStringLiteral("noTray"));
        note->setWordWrap(true);
        generalColumn->addWidget(note);
        // Disabled widgets keep their values, so preferences() still returns the stored choices
        // unchanged.
        m_close->setEnabled(false);
        m_daily->setEnabled(false);
        m_at->setEnabled(false);
    }
    generalColumn->addStretch(1);
    // m_team also tells at run time whether the team page was built; without it the general page
    // stands alone, with no tabs and no second margin around it.
    if (m_team) {
        auto *pages = new QTabWidget(this);
        pages->setObjectName(QStringLiteral("settingsPages"));
        pages->addTab(general, QStringLiteral("常规"));
        auto *teamPage = new QWidget(this);
        auto *teamPageColumn = new QVBoxLayout(teamPage);
        teamPageColumn->addWidget(m_team);
        teamPageColumn->addStretch(1);
        pages->addTab(teamPage, QStringLiteral("团队模式"));
        column->addWidget(pages);
    } else {
        generalColumn->setContentsMargins(0, 0, 0, 0);
        column->addWidget(general);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    // The dialog deletes itself once closed, so it must be created with new, and whoever opened it
    // has to read preferences() and autostart() before the deletion.
    setAttribute(Qt::WA_DeleteOnClose);
}

QString SettingsDialog::noTrayText()
{
    return QStringLiteral("这个桌面没有系统托盘：关闭主窗口就退出程序，到期提醒只在程序窗口里显示。");
}

#ifdef PELLARO_HAVE_TEAM
QString SettingsDialog::teamNoteText()
{
    // libpq's own password file, which every PostgreSQL program reads.
    return QStringLiteral("记录放在店里的 PostgreSQL 数据库中，几位客服一起用同一份订单。"
                          "密码不保存在 Pellaro 的设置里，而是写进这台电脑上你自己的密码文件（%1），"
                          "只有你能读。重新启动 Pellaro 后生效。")
        .arg(QDir::toNativeSeparators(passwordFilePath()));
}

// Rebuilds the address line from the fields after the user changed one of them. It starts from the
// address now in the box, so options without a field survive; if that text does not parse, it
// starts from a blank address and the text is replaced.
void SettingsDialog::fieldsEdited()
{
    // The address box keeps what the fields do not show (other options).
    TeamAddress address = TeamAddress::parse(m_teamAddress->text().trimmed(), nullptr).value_or(TeamAddress());
    address.host = m_teamHost->text().trimmed();
    // The port box cannot be empty, so 5432 may just mean that none was given. With no port in the
    // address, 5432 stays unwritten as -1, while 5433 is written; an address that already names
    // 5432 keeps it.
    address.port = m_teamPort->value() == 5432 && address.port <= 0 ? -1 : m_teamPort->value();
    address.database = m_teamName->text().trimmed();
    address.user = m_teamUser->text().trimmed();
    // The TLS options are rewritten only when the choice or the CA file
    // changed: a mode the choice does not show (verify-ca, disable) stays.
    QString oldMode;
    for (const QString &option : std::as_const(address.options)) {
        if (option.startsWith(QLatin1String("sslmode=")))
            oldMode = option.mid(8);
    }
    const QString mode = m_teamTls->currentData().toString();
    const bool verify = m_teamTls->currentIndex() == 2;
    // Compares choices, not mode names: verify-ca maps to choice 2, so with that entry selected
    // and the same CA file nothing counts as changed and verify-ca stays. The box shows native
    // separators and the option holds forward slashes, hence the conversion before comparing.
    const bool tlsChanged = m_teamTls->currentIndex() != tlsChoice(oldMode)
                            || (verify && QDir::fromNativeSeparators(m_teamCa->text().trimmed()) != caOf(address));
    if (tlsChanged) {
        // Drops both TLS options and adds back what the choice calls for, so going from
        // certificate checking to plain encryption also removes the CA file from the address. All
        // other options keep their order.
        QStringList options;
        for (const QString &option : std::as_const(address.options)) {
            if (!option.startsWith(QLatin1String("sslmode=")) && !option.startsWith(QLatin1String("sslrootcert=")))
                options << option;
        }
        if (!mode.isEmpty())
            options << QStringLiteral("sslmode=") + mode;
        if (verify && !m_teamCa->text().trimmed().isEmpty())
            options << QStringLiteral("sslrootcert=") + QDir::fromNativeSeparators(m_teamCa->text().trimmed());
        address.options = options;
    }
    m_teamCa->setEnabled(verify);
    m_teamCaBrowse->setEnabled(verify);
    // With nothing filled in the box is cleared, so its placeholder shows and accept() sees an
    // empty address. The default port does not count as filled in, because it became -1 above.
    const bool empty = address.host.isEmpty() && address.port <= 0 && address.database.isEmpty()
                       && address.user.isEmpty() && address.options.isEmpty();
    m_teamAddress->setText(empty ? QString() : address.toString());
    m_teamAddress->setCursorPosition(0);
}

// Maps an sslmode to an index in the encryption box. Modes without an entry of their own share
// one: verify-ca shows as 2, while disable, prefer or no mode at all show as 0.
int SettingsDialog::tlsChoice(const QString &mode)
{
    if (mode == QLatin1String("verify-full") || mode == QLatin1String("verify-ca"))
        return 2;
    return mode == QLatin1String("require") ? 1 : 0;
}

// Returns the CA file named in the address, with the separators as written there, or an empty
// string when there is none.
QString SettingsDialog::caOf(const TeamAddress &address)
{
    for (const QString &option : address.options) {
        if (option.startsWith(QLatin1String("sslrootcert=")))
            return option.mid(12);
    }
    return {};
}

// Fills the fields from the address line while the user types in it. Text that does not parse yet
// leaves the fields as they were, so a half-typed address does not wipe them.
void SettingsDialog::addressEdited()
{
    const std::optional<TeamAddress> address = TeamAddress::parse(m_teamAddress->text().trimmed(), nullptr);
    if (!address)
        return;
    m_teamHost->setText(address->host);
    // A missing port shows as 5432; fieldsEdited() turns that back into no port, so merely showing
    // it does not add it to the address.
    m_teamPort->setValue(address->port > 0 ? address->port : 5432);
    m_teamName->setText(address->database);
    m_teamUser->setText(address->user);
    QString mode, ca;
    for (const QString &option : address->options) {
        if (option.startsWith(QLatin1String("sslmode=")))
            mode = option.mid(8);
        else if (option.startsWith(QLatin1String("sslrootcert=")))
            ca = option.mid(12);
    }
    m_teamTls->setCurrentIndex(tlsChoice(mode));
    const bool verify = m_teamTls->currentIndex() == 2;
    m_teamCa->setText(QDir::toNativeSeparators(ca));
    m_teamCa->setEnabled(verify);
    m_teamCaBrowse->setEnabled(verify);
}

// Words the result of a successful probe. Version 0 means the database has no Pellaro tables. If
// this program's version were 3, then 3 is ready to use, 4 asks for a newer program, 1 or 2 asks
// the owner to upgrade the tables, and 0 either offers to create them or sends the user to the
// owner, depending on mayCreate.
QString SettingsDialog::teamProbeText(const QString &role, int schemaVersion, bool mayCreate)
{
    const QString who = QStringLiteral("连接成功：服务器认出你是“%1”。").arg(role);
    if (schemaVersion == TeamDatabase::schemaVersion())
        return who + QStringLiteral("数据库里已有 Pellaro 的表，可以使用。");
    if (schemaVersion > TeamDatabase::schemaVersion())
        return who
               + QStringLiteral(
                   "但数据库里的表是更新版本的 Pellaro 建立的，这个版本不能使用：请先升级这台电脑上的 Pellaro。");
    if (schemaVersion > 0)
        return who
               + QStringLiteral("数据库里的表是旧版本的 Pellaro 建立的：请店主先用自己的账号启动一次这个版本的 "
                                "Pellaro，它会把表升级（客服的账号无权升级）。");
    if (mayCreate)
        return who + QStringLiteral("数据库里还没有 Pellaro 的表：点“创建”建立它们。");
    return who
           + QStringLiteral("数据库里还没有 Pellaro 的表，这个账号也无权建立：请店主先用自己的账号在这里点“创建”"
                            "（或运行 scripts/team/create-role.sql）。");
}

// Tests the connection, or with create sets up the tables first. It uses the address and password
// as they stand in the dialog now, before anything is stored. A bad address is reported at once,
// without starting a thread.
void SettingsDialog::checkTeam(bool create)
{
    Report why;
    const std::optional<TeamAddress> address = TeamAddress::parse(m_teamAddress->text().trimmed(), &why);
    if (!address) {
        teamChecked(create, false, reportText(why), false);
        return;
    }
    // Both buttons stay off until teamChecked(), so one dialog has at most one check running.
    m_teamTest->setEnabled(false);
    m_teamCreate->setEnabled(false);
    m_teamResult->setStyleSheet(QString());
    m_teamResult->setText(create ? QStringLiteral("正在建立 Pellaro 的表…") : QStringLiteral("正在连接…"));
    m_teamResult->show();
    // The server may take seconds to answer (or not answer): the window
    // stays usable meanwhile, and a closed dialog drops the answer.
    QPointer<SettingsDialog> self(this);
    // The address and password are copied into the thread, so it does not touch the widgets, which
    // belong to the GUI thread. self is only passed along here and looked at later.
    QThread *thread = QThread::create([self, address = *address, password = m_teamPassword->text(), create] {
        TeamDatabase db(defaultUserName());
        Report error;
        TeamProbe probe;
        bool ok = true;
        // Creating goes through open(), and the probe below then runs in both cases, so the
        // message reflects what the database holds afterwards. If open() fails the probe is
        // skipped, which leaves its error to be reported.
        if (create) {
            ok = db.open(address, &error, password);
            db.close();
        }
        ok = ok && db.probe(address, password, &probe, &error);
        const QString text = ok ? (create && probe.schemaVersion == TeamDatabase::schemaVersion()
                                       ? teamCreatedText()
                                       : teamProbeText(probe.role, probe.schemaVersion, probe.mayCreate))
                                : reportText(error);
        const bool offer = ok && probe.schemaVersion == 0 && probe.mayCreate;
        // Queued to the application object, this runs on the GUI thread. The dialog is deleted on
        // that same thread, so it cannot vanish between the test of self and the call.
        QMetaObject::invokeMethod(
            qApp,
            [self, create, ok, text, offer] {
                if (self)
                    self->teamChecked(create, ok, text, offer);
            },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Quitting meanwhile waits for it (5 s at most, libpq's connect_timeout):
    // Qt SQL's connections must not go while it still uses one.
    connect(qApp, &QCoreApplication::aboutToQuit, thread, [thread] { thread->wait(); });
    thread->start();
}

// Ends every check, whether it failed at parsing or came back from the server: the buttons work
// again, and the text appears in red on failure. The create button shows only when this answer
// offers it, so a later failed test hides it again.
void SettingsDialog::teamChecked(bool, bool ok, const QString &text, bool offerCreate)
{
    m_teamTest->setEnabled(true);
    m_teamCreate->setEnabled(true);
    m_teamCreate->setVisible(offerCreate);
    m_teamResult->setStyleSheet(ok ? QString() : QStringLiteral("color: #c00000"));
    m_teamResult->setText(text);
    m_teamResult->show();
}

#endif

// Runs when OK is pressed. With team mode ticked, the address must be present and parse, and a
// typed password must be stored, before the base class closes the dialog; any failure shows its
// reason, moves the focus to the box concerned and leaves the dialog open. With team mode off,
// neither the address nor the password is looked at.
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
        // A password typed here goes into libpq's password file for this
        // address, where every start finds it; never into the settings.
        const QString password = m_teamPassword->text();
        // An empty box means the password file is left as it is.
        if (!password.isEmpty()) {
            // The same text parsed a few lines above, so the result can be dereferenced without a
            // test.
            const TeamAddress address = *TeamAddress::parse(m_teamAddress->text().trimmed(), nullptr);
            PasswordEntry entry;
            entry.host = address.host;
            // libpq finds a password by host, port, database and user, so parts the address leaves
            // out are filled in as for a connection. An address with only the host shop and the
            // user li is stored under port 5432, user li and database li.
            entry.port = address.port > 0 ? address.port : 5432;
            entry.user = address.user.isEmpty() ? defaultUserName() : address.user;
            entry.database = address.database.isEmpty() ? entry.user : address.database;
            if (!storePassword(passwordFilePath(), entry, password, &why)) {
                m_teamError->setText(reportText(why));
                m_teamError->show();
                m_teamPassword->setFocus();
                return;
            }
        }
    }
#endif
    QDialog::accept();
}

// Starts from the preferences the dialog was opened with, so settings it does not show pass
// through unchanged. Unticking team mode returns an empty address; in a build without the team
// page the stored address is kept.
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

// Returned separately because starting with the system is not part of Preferences; the constructor
// takes it separately too.
bool SettingsDialog::autostart() const
{
    return m_autostart->isChecked();
}

} // namespace pellaro
