// 设置's guided team set-up against a real server with TLS and passwords
// (tests/team/with_tls.sh): 测试连接 says what is wrong for each way a
// connection fails, tells an empty database from a ready one and offers
// 创建 only to an account that may make the tables; the password typed goes
// into libpq's password file, where a later start finds it.

#include "core/PasswordFile.h"
#include "core/TeamDatabase.h"
#include "gui/BookTexts.h"
#include "gui/SettingsDialog.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace pellaro;

namespace {

// 设置 opened on a team address, as a shop owner fills it in.
struct SetupForm
{
    // The dialog has to stay the first member: members are initialised in the order they are
    // declared, and each pointer below is looked up in it by object name. The dialog owns the
    // widgets, so the pointers hold as long as the form does.
    SettingsDialog dialog{Preferences(), false, true};
    QLineEdit *address = dialog.findChild<QLineEdit *>(QStringLiteral("teamDatabase"));
    QLineEdit *password = dialog.findChild<QLineEdit *>(QStringLiteral("teamPassword"));
    QPushButton *test = dialog.findChild<QPushButton *>(QStringLiteral("teamTest"));
    QPushButton *create = dialog.findChild<QPushButton *>(QStringLiteral("teamCreate"));
    QLabel *result = dialog.findChild<QLabel *>(QStringLiteral("teamTestResult"));

    SetupForm(const QString &url, const QString &typed)
    {
        dialog.findChild<QGroupBox *>(QStringLiteral("teamMode"))->setChecked(true);
        address->setFocus();
        // Typed key by key, so that textEdited goes out as it does for a person; setText emits
        // textChanged alone.
        QTest::keyClicks(address, url);
        password->setText(typed);
    }
    // Clicks the button and waits for its answer.
    QString run(QPushButton *button)
    {
        // The click has to disable `test` before it returns. The wait below polls that button,
        // whichever one was clicked, and would otherwise end at once with the text of the run
        // before.
        button->click();
        // After 20 seconds the caller gets a text that holds none of the expected words, so its
        // check fails and prints it.
        if (!QTest::qWaitFor([this] { return test->isEnabled(); }, 20000))
            return QStringLiteral("<no answer>");
        return result->text();
    }
};

} // namespace

// The cases share one server, the values read from the environment and the database counter. Each
// case works in a database of its own, but roles belong to the whole server, so kefu1 outlives the
// case that makes it.
class TeamSetupTest : public QObject
{
    Q_OBJECT

    QString m_dir;
    QString m_port;
    QString m_password;
    // The number of the database made last: 3 means setup3. The "newer" case builds the name again
    // from it.
    int m_databases = 0;

    // A database of its own for a case, made over the trusted local socket.
    QString freshDatabase(const QStringList &also = {})
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        admin.setHostName(qEnvironmentVariable("PGHOST"));
        admin.setPort(m_port.toInt());
        admin.setUserName(QStringLiteral("pellaro"));
        admin.setDatabaseName(QStringLiteral("postgres"));
        const QString name = QStringLiteral("setup%1").arg(++m_databases);
        if (!admin.open())
            qWarning("admin: %s", qPrintable(admin.lastError().text()));
        QSqlQuery q(admin);
        // CREATE DATABASE comes first, then the statements of `also` in their order, all in this
        // one session on `postgres`, not inside the new database. A failure is only warned about,
        // and shows when the caller connects.
        for (const QString &sql : QStringList{QStringLiteral("CREATE DATABASE %1").arg(name)} + also) {
            if (!q.exec(sql))
                qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        }
        admin.close();
        // Qt warns when a connection is removed while a handle still refers to it, so the handle
        // is emptied first. With the name gone, the next call can register "admin" again.
        admin = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
        return name;
    }
    QString url(const QString &user, const QString &database, const QString &options = QString()) const
    {
        // The values are filled in together, so a % inside one is not taken for a placeholder.
        // `options` lands straight after ca.crt and has to bring its own leading &.
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?sslmode=verify-full&sslrootcert=%4/ca.crt%5")
            .arg(user, m_port, database, m_dir, options);
    }

private slots:
    void initTestCase()
    {
        m_dir = qEnvironmentVariable("PELLARO_TEST_TLS_DIR");
        m_port = qEnvironmentVariable("PGPORT");
        m_password = qEnvironmentVariable("PELLARO_TEST_TLS_PASSWORD");
        // A failure in initTestCase keeps Qt Test from running the cases at all, so one message
        // stands in for a failure in each.
        if (m_dir.isEmpty() || m_port.isEmpty() || m_password.isEmpty())
            QFAIL("run under tests/team/with_postgres.sh and tests/team/with_tls.sh");
    }

    // Each failure 测试连接 names, in the words that say what to do.
    void testSaysWhatIsWrong_data()
    {
        // `how` picks the branch below that spoils a good address or password, and `advice` is a
        // part of the answer expected. A row whose `how` matches no branch would test a connection
        // that works.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("advice");
        QTest::newRow("server not there") << "port" << QStringLiteral("连不上服务器");
        QTest::newRow("wrong password") << "password" << QStringLiteral("密码不对");
        QTest::newRow("no such database") << "database" << QStringLiteral("没有这个数据库");
        QTest::newRow("not the shop's CA") << "ca" << QStringLiteral("不是由你的 CA 证书签发");
        QTest::newRow("tables of a newer Pellaro") << "newer" << QStringLiteral("更新版本");
        QTest::newRow("an account that may not make the tables") << "agent" << QStringLiteral("无权建立");
    }
    void testSaysWhatIsWrong()
    {
        QFETCH(QString, how);
        QFETCH(QString, advice);
        QString address = url(QStringLiteral("pellaro"), freshDatabase());
        QString password = m_password;
        if (how == QLatin1String("port")) {
            // The system picks a free port, and `probe` closes at the end of this branch, before
            // the form connects. The colon and slash around the number keep the replacement to the
            // port: ":5432/" becomes, say, ":40001/".
            QTcpServer probe; // a port nobody listens on, on this machine
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            address.replace(QStringLiteral(":%1/").arg(m_port), QStringLiteral(":%1/").arg(probe.serverPort()));
        } else if (how == QLatin1String("password")) {
            password = QStringLiteral("not-") + m_password;
        } else if (how == QLatin1String("database")) {
            address = url(QStringLiteral("pellaro"), QStringLiteral("no_such_database"));
        } else if (how == QLatin1String("ca")) {
            address.replace(QStringLiteral("/ca.crt"), QStringLiteral("/other-ca.crt"));
        } else if (how == QLatin1String("newer")) {
            // The counter has not moved since freshDatabase() above, so this is the database
            // `address` points to. Opening it makes the tables; the row with version 99 then makes
            // them look like a later program's.
            const QString name = QStringLiteral("setup%1").arg(m_databases);
            TeamDatabase db(QStringLiteral("店主"));
            Report error;
            QVERIFY2(db.open(*TeamAddress::parse(address, nullptr), &error, password), qPrintable(reportText(error)));
            db.close();
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("newer"));
            admin.setHostName(qEnvironmentVariable("PGHOST"));
            admin.setPort(m_port.toInt());
            admin.setUserName(QStringLiteral("pellaro"));
            admin.setDatabaseName(name);
            QVERIFY(admin.open());
            QSqlQuery q(admin);
            QVERIFY(
                q.exec(QStringLiteral("INSERT INTO pellaro.schema_version (version, applied_by) VALUES (99, 'x')")));
            admin.close();
            admin = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("newer"));
        } else if (how == QLatin1String("agent")) {
            // The encryption setting must come before CREATE ROLE, as the password is hashed when
            // the role is made. The role is dropped first because it may be left on the server
            // from an earlier run. It is not the owner of the new database.
            const QString name = freshDatabase({QStringLiteral("SET password_encryption = 'scram-sha-256'"),
                                                QStringLiteral("DROP ROLE IF EXISTS kefu1"),
                                                QStringLiteral("CREATE ROLE kefu1 LOGIN PASSWORD 'kefu-pw'")});
            address = url(QStringLiteral("kefu1"), name);
            password = QStringLiteral("kefu-pw");
        }
        SetupForm form(address, password);
        QVERIFY(form.address && form.password && form.test && form.create && form.result);
        const QString said = form.run(form.test);
        QVERIFY2(said.contains(advice), qPrintable(said));
        // isHidden() tells the button's own state; isVisible() would also need the dialog on
        // screen, and nothing here shows it.
        QVERIFY(form.create->isHidden());
    }

    // An empty database: 测试连接 offers 创建, which makes the tables; the
    // fields and the address box are one address.
    void createsTheTablesForTheOwner()
    {
        const QString database = freshDatabase();
        SettingsDialog dialog(Preferences(), false, true);
        dialog.findChild<QGroupBox *>(QStringLiteral("teamMode"))->setChecked(true);
        const auto type = [&](const char *name, const QString &text) {
            auto *edit = dialog.findChild<QLineEdit *>(QLatin1String(name));
            QVERIFY(edit);
            edit->setFocus();
            QTest::keyClicks(edit, text);
        };
        type("teamHost", QStringLiteral("127.0.0.1"));
        auto *port = dialog.findChild<QSpinBox *>(QStringLiteral("teamPort"));
        port->setFocus();
        port->setValue(m_port.toInt());
        type("teamDatabaseName", database);
        type("teamUser", QStringLiteral("pellaro"));
        auto *tls = dialog.findChild<QComboBox *>(QStringLiteral("teamTls"));
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
        // test emits it. Entry 2 has to mean verify-full for the address compared below.
        tls->setCurrentIndex(2);
        emit tls->activated(2);
        type("teamCaFile", m_dir + QStringLiteral("/ca.crt"));
        auto *address = dialog.findChild<QLineEdit *>(QStringLiteral("teamDatabase"));
        // The expected address is parsed and written out again, so that both sides have the
        // spelling of toString().
        QCOMPARE(address->text(), TeamAddress::parse(url(QStringLiteral("pellaro"), database), nullptr)->toString());
        dialog.findChild<QLineEdit *>(QStringLiteral("teamPassword"))->setText(m_password);

        auto *test = dialog.findChild<QPushButton *>(QStringLiteral("teamTest"));
        auto *create = dialog.findChild<QPushButton *>(QStringLiteral("teamCreate"));
        auto *result = dialog.findChild<QLabel *>(QStringLiteral("teamTestResult"));
        const auto run = [&](QPushButton *button) {
            button->click();
            return QTest::qWaitFor([&] { return test->isEnabled(); }, 20000) ? result->text() : QString();
        };
        // Three steps on one dialog: the empty database is offered 创建 with the account named, 创建
        // makes the tables and hides itself, and a second test finds them.
        QString said = run(test);
        QVERIFY2(said.contains(QStringLiteral("“pellaro”")) && said.contains(QStringLiteral("点“创建”")),
                 qPrintable(said));
        QVERIFY(!create->isHidden());
        said = run(create);
        QCOMPARE(said, SettingsDialog::teamCreatedText());
        QVERIFY(create->isHidden());
        said = run(test);
        QVERIFY2(said.contains(QStringLiteral("已有 Pellaro 的表")), qPrintable(said));
    }

    // The password typed is kept in libpq's password file (ours first, the
    // user's other lines kept), never in the settings; a start then
    // connects without it.
    void passwordGoesToLibpqsFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("pgpass"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("elsewhere:5432:shop:someone:theirs\n");
        }
        // Both passwordFilePath() and libpq go by this variable, so the real password file of
        // whoever runs the test is left alone.
        qputenv("PGPASSFILE", QFile::encodeName(file));
        QCOMPARE(passwordFilePath(), file);
        const QString database = freshDatabase();
        SetupForm form(url(QStringLiteral("pellaro"), database), m_password);
        // Accepting is enough to store the password; 测试连接 is not pressed here.
        form.dialog.accept();
        QCOMPARE(form.dialog.result(), int(QDialog::Accepted));
        const Preferences chosen = form.dialog.preferences();
        QCOMPARE(chosen.teamDatabase, url(QStringLiteral("pellaro"), database));
        QVERIFY(!chosen.teamDatabase.contains(m_password));

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The new line has to stand first, since libpq takes the first line that matches. Its
        // parts are host, port, database, user and password.
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("127.0.0.1:%1:%2:pellaro:%3\n"
                                                                "elsewhere:5432:shop:someone:theirs\n")
                                                     .arg(m_port, database, m_password));
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // libpq ignores a password file that group or others can read, and the file written above
        // was not given this mode by the test.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));

        TeamDatabase db(QStringLiteral("店主"));
        Report error;
        // No password is passed here, so the connection works only if libpq finds it in the file.
        QVERIFY2(db.open(*TeamAddress::parse(chosen.teamDatabase, nullptr), &error), qPrintable(reportText(error)));
        QCOMPARE(db.role(), QStringLiteral("pellaro"));
    }
};

// The dialog's widgets need a QApplication, which QTEST_MAIN makes.
QTEST_MAIN(TeamSetupTest)
#include "team_setup_test.moc"
