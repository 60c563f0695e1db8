// The main window in team mode against a real PostgreSQL server
// (tests/team/with_postgres.sh starts one), offscreen: another agent's
// changes reach the list while the user's selection and search stay, and a
// change that met another agent's offers 仍用我的 in the message bar.

#include "core/DateText.h"
#include "core/OrderBook.h"
#include "core/ShownRows.h"
#include "gui/AboutWindow.h"
#include "gui/AddRecordDialog.h"
#include "gui/BookTexts.h"
#include "gui/MainWindow.h"
#include "gui/MessageBar.h"
#include "gui/ReportListView.h"
#include "gui/SettingsDialog.h"
#include "support/FixedClock.h"
#include "support/HeldLink.h"
#include "support/PromptCapture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

// The fixed day that the program's clock shows in these tests, and the day record() counts due
// dates from: a dueIn of 0 is due on 16 December 2026, a 3 on the 19th.
const QDate Today(2026, 12, 16);
using Cells = RecordTable::Cells;

// A record as the table keeps it, its cells in column order, with the last two left empty: a new
// record has neither a mark nor a remark, which the conflict tests rely on. record("5001", 3)
// gives QQ 5001, the name 旺5001 and a due date three days after Today.
Cells record(const QString &qq, int dueIn)
{
    return {QStringLiteral("2026/12/1"),      qq,        QStringLiteral("旺") + qq,
            dateToText(Today.addDays(dueIn)), QString(), QString()};
}

// This agent's program: an order book on the team's database and its main window.
struct Desk
{
    // The order of these members matters. The book is built from dir.path(), so the directory
    // comes first, and since members are destroyed in reverse, the book is gone before its
    // directory is removed.
    QTemporaryDir dir;
    ScopedPromptCapture prompts;
    OrderBook book{dir.path()};
    std::unique_ptr<MainWindow> window;

    // The book gets its link before the window is built on it, and the window's startUp() then
    // sets things going. The constructor does not wait for the connection, so a test that needs
    // the list waits for settled() first. The name given to the link is only this agent's label;
    // the database role is the one in the address.
    explicit Desk(const TeamAddress &address)
    {
        auto *link = new TeamLink(address, QStringLiteral("李四@二号机"));
        book.useTeam(link);
        window = std::make_unique<MainWindow>(book);
        window->startUp();
    }
    // The window works on the book by reference, so it has to go while the book still exists.
    ~Desk() { window.reset(); }
};

} // namespace

class MainWindowTeamTest : public QObject
{
    Q_OBJECT

    TeamAddress m_address;
    // Set once in initTestCase() and kept in a member, so that the fixed day lasts over all the
    // tests and not just for one function.
    std::unique_ptr<ScopedClock> m_clock;
    // Counts the databases made so far, for their names: w1, w2 and so on. Qt Test calls init()
    // for each data row too, so each row also starts on a database of its own.
    int m_databases = 0;

    // The other agent: an order book of its own on the same database, with
    // these records put in first.
    std::unique_ptr<OrderBook> agent(QTemporaryDir &dir, std::vector<Cells> records)
    {
        // The caller owns the directory and must keep it for as long as the returned book lives.
        // The book is started directly, without a window, and stays connected until the caller
        // lets it go.
        auto book = std::make_unique<OrderBook>(dir.path());
        TeamAddress asWangWu = m_address;
        asWangWu.user = QStringLiteral("王五"); // the database names who changed a record by its role
        book->useTeam(new TeamLink(asWangWu, QStringLiteral("王五@柜台")));
        book->startUp();
        // The order is connect, add, wait for the commit: records are added only to a settled
        // book, and the second wait makes sure they are in the database before a Desk opens on it.
        // A failure gives only a warning here, because QVERIFY cannot be used in a function that
        // returns a value; the test then fails at its own checks.
        if (!QTest::qWaitFor([&] { return settled(*book); }, 10000) || !book->addRecords(std::move(records)).ok
            || !QTest::qWaitFor([&] { return settled(*book); }, 10000))
            qWarning("the other agent could not add its records");
        return book;
    }
    // True when the book takes changes, is connected, and has nothing left to send or save. It
    // says nothing about whether another agent's changes have arrived, so the tests wait for those
    // separately. The book must already have its link, since team() is dereferenced.
    static bool settled(OrderBook &book)
    {
        return book.canChange() && book.team()->isConnected() && book.team()->pendingCommits() == 0
               && !book.hasUnsavedChanges();
    }

    // The record of the list's current row, by its QQ.
    static QString currentQq(MainWindow &w, OrderBook &book)
    {
        // List rows and table positions both count from 1, and a row of 0 means that no row is
        // current; the result is then an empty string. The row must go through positionAt(),
        // because under a search or a view the two numbers differ.
        const qsizetype row = w.listView()->currentPosition();
        return row ? book.table().subItem(w.shownRows().positionAt(row), RecordTable::QQ) : QString();
    }
    // The list row that shows this QQ, or 0 when it is not listed, even if the table still has the
    // record: under the search "500", 6003 gives 0.
    static qsizetype shownRowOf(MainWindow &w, OrderBook &book, const QString &qq)
    {
        for (qsizetype row = 1; row <= w.shownRows().rowCount(); ++row) {
            if (book.table().subItem(w.shownRows().positionAt(row), RecordTable::QQ) == qq)
                return row;
        }
        return 0;
    }

private slots:
    // Runs once, before all tests. If the environment variable is missing or does not parse, the
    // check fails here and Qt Test runs none of the tests, instead of letting each one time out.
    void initTestCase()
    {
        Report error;
        const auto server = TeamAddress::parse(qEnvironmentVariable("PELLARO_TEST_DATABASE"), &error);
        QVERIFY2(server, qPrintable("run under tests/team/with_postgres.sh: " + reportText(error)));
        m_address = *server;
        m_clock = std::make_unique<ScopedClock>(Today);
    }

    // Gives every test a new database without the program's tables; the first book that connects
    // sets those up. It connects to the postgres database for this, because a connection needs a
    // database that already exists.
    void init()
    {
        const TeamAddress server = m_address;
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        admin.setHostName(server.host);
        admin.setPort(server.port);
        admin.setUserName(server.user);
        admin.setDatabaseName(QStringLiteral("postgres"));
        QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
        QSqlQuery role(admin);
        // Roles belong to the whole server and not to one database, so 王五 is still there from the
        // second test on and is made only if missing. As a superuser he passes the permission
        // checks on the tables whichever role created them.
        QVERIFY2(role.exec(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '王五') THEN"
                                          " CREATE ROLE \"王五\" LOGIN SUPERUSER; END IF; END $$")),
                 qPrintable(role.lastError().text()));
        // Only the database name changes from test to test; host, port and user stay as
        // initTestCase() read them. A test that needs a bad address changes a copy.
        m_address.database = QStringLiteral("w%1").arg(++m_databases);
        QSqlQuery q(admin);
        QVERIFY2(q.exec(QStringLiteral("CREATE DATABASE %1").arg(m_address.database)),
                 qPrintable(q.lastError().text()));
        admin.close();
    }
    // The connection is removed here and not at the end of init(), since Qt wants no QSqlDatabase
    // or QSqlQuery object left on it by then; those in init() have gone out of scope. Removing it
    // also frees the name for the next init().
    void cleanup() { QSqlDatabase::removeDatabase(QStringLiteral("admin")); }

    // Another agent adds on top, changes a record and removes one: the
    // current record and the search stay where the user left them.
    void othersChangesKeepSelectionAndSearch()
    {
        QTemporaryDir otherDir;
        std::unique_ptr<OrderBook> other =
            agent(otherDir, {record("5001", 3), record("5002", 3), record("6003", 3), record("5004", 3)});
        Desk desk(m_address);
        OrderBook &book = desk.book;
        MainWindow &window = *desk.window;
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(settled(book), 10000);
        QCOMPARE(window.shownRows().rowCount(), 4);

        // The user searches "500" and stands on 5002.
        auto *search = window.findChild<QLineEdit *>(QStringLiteral("Text1"));
        QVERIFY(search);
        // Of the four records 5001, 5002 and 5004 contain "500", and 6003 does not, so three rows
        // stay.
        search->setText(QStringLiteral("500"));
        window.runSearch();
        QCOMPARE(window.shownRows().rowCount(), 3);
        window.listView()->selectPositions({shownRowOf(window, book, QStringLiteral("5002"))});
        QCOMPARE(currentQq(window, book), QStringLiteral("5002"));

        // Meanwhile at the other desk.
        QVERIFY(other->addRecord({QStringLiteral("5000"), QStringLiteral("新来的"), 3, QString()}).ok);
        QVERIFY(other->remove(other->table().idAt(other->table().count())).ok); // 5004, the bottom row
        QTRY_VERIFY(settled(*other));
        // Looked up again by QQ once the add and the removal have settled, because positions
        // shift: with 5000 added on top, 5002 has moved from position 2 to 3.
        const qsizetype p = [&] {
            for (qsizetype i = 1; i <= other->table().count(); ++i) {
                if (other->table().subItem(i, RecordTable::QQ) == QStringLiteral("5002"))
                    return i;
            }
            return qsizetype(0);
        }();
        QVERIFY(other->editRecord(other->table().idAt(p), {"5002", "旺5002", "王五改过", 0}).ok);
        QTRY_VERIFY(settled(*other));

        // Both changes have to show within two seconds. The short limit is part of the test:
        // changes must come in soon after the other agent commits them, without the user doing
        // anything.
        QTRY_VERIFY_WITH_TIMEOUT(shownRowOf(window, book, QStringLiteral("5000")) != 0
                                     && shownRowOf(window, book, QStringLiteral("5004")) == 0,
                                 2000);
        // Four records, one added and one removed, make four again.
        QCOMPARE(book.table().count(), 4);
        // The edit was committed after the other two changes and may arrive later, so it gets a
        // wait of its own. It is read through the current row: a new record came in above 5002, so
        // this holds only if the selection follows the record and not the row number.
        QTRY_COMPARE_WITH_TIMEOUT(
            book.table().subItem(window.shownRows().positionAt(window.listView()->currentPosition()),
                                 RecordTable::Remark),
            QStringLiteral("王五改过"), 2000);
        QCOMPARE(currentQq(window, book), QStringLiteral("5002"));
        QCOMPARE(window.listView()->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(search->text(), QStringLiteral("500"));
        QVERIFY(shownRowOf(window, book, QStringLiteral("5000")) != 0); // the new one matches the search
        QCOMPARE(shownRowOf(window, book, QStringLiteral("5004")), 0);
        QCOMPARE(shownRowOf(window, book, QStringLiteral("6003")), 0);
    }

    // 关于 names where the records are: the team's database, not a file here.
    void aboutNamesTheDatabase()
    {
        Desk desk(m_address);
        QTRY_VERIFY_WITH_TIMEOUT(settled(desk.book), 10000);
        auto *place = desk.window->showAbout()->findChild<QLineEdit *>(QStringLiteral("dataFile"));
        QVERIFY(place);
        // The expected text comes from the window's own function, so this checks only that the
        // dialog uses it with this address. The next check is independent of that function: the
        // name of the local data file must not appear in any case.
        QCOMPARE(place->text(), MainWindow::aboutTeamText(m_address.toString()));
        QVERIFY(!place->text().contains(QStringLiteral("Data.txt"), Qt::CaseInsensitive));
    }

    // A mark over a change the window had not seen yet: their version is
    // listed, and the message bar's 仍用我的 puts the mark over it.
    void conflictOffersApplyMine()
    {
        QTemporaryDir otherDir;
        std::unique_ptr<OrderBook> other = agent(otherDir, {record("700", 0)});
        Desk desk(m_address);
        OrderBook &book = desk.book;
        MainWindow &window = *desk.window;
        QTRY_VERIFY_WITH_TIMEOUT(settled(book), 10000);
        // Held back, so that the other agent's remark has not reached this window.
        {
            // Waiting until something was dropped proves that the news of the edit came and was
            // held back, and is not just late. At the end of the block the link works normally
            // again, while the window still has the record without the remark.
            HeldLink held(book.team());
            QVERIFY(other->editRecord(other->table().idAt(1), {"700", "旺700", "王五的备注", 0}).ok);
            QTRY_VERIFY(settled(*other));
            QTRY_VERIFY_WITH_TIMEOUT(held.dropped() > 0, 5000);
        }

        window.listView()->selectPositions({1});
        // The mark is made on the old version of the record, so it meets the other agent's edit in
        // the database. It must not win silently: the checks below want his remark listed, no
        // mark, and the offer in the bar.
        window.markSelected(true);
        QTRY_COMPARE_WITH_TIMEOUT(window.messageBar()->actionText(), MainWindow::applyMineText(), 5000);
        QVERIFY(window.messageBar()->messages().join(u' ').contains(QStringLiteral("王五 于")));
        QCOMPARE(book.table().subItem(1, RecordTable::Remark), QStringLiteral("王五的备注"));
        QCOMPARE(book.table().subItem(1, RecordTable::Status), QString());

        auto *button = window.messageBar()->findChild<QAbstractButton *>();
        QVERIFY(button);
        button->click();
        // Putting ours over theirs writes only the field this user changed: the status becomes OK
        // and the other agent's remark stays.
        QTRY_VERIFY(settled(book));
        QCOMPARE(book.table().subItem(1, RecordTable::Status), QStringLiteral("OK"));
        QCOMPARE(book.table().subItem(1, RecordTable::Remark), QStringLiteral("王五的备注"));
        QTRY_COMPARE_WITH_TIMEOUT(other->table().subItem(1, RecordTable::Status), QStringLiteral("OK"), 2000);
        QVERIFY(!window.messageBar()->messages().join(u' ').contains(QStringLiteral("王五 于")));
    }

    // The 仍用我的 line goes once it no longer applies: the user made the
    // change again here, or the record already is as ours would make it.
    void conflictLineGoesWhenSettled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("marked again here") << "here";
        QTest::newRow("the other agent marked it too") << "other";
        // Another field changed here leaves the mark still to put back.
        QTest::newRow("the remark changed here") << "remark";
    }
    // The start is the same conflict as in conflictOffersApplyMine(). Each row then settles it in
    // its own way, and all three must end with the record marked and the line gone.
    void conflictLineGoesWhenSettled()
    {
        QFETCH(QString, how);
        QTemporaryDir otherDir;
        std::unique_ptr<OrderBook> other = agent(otherDir, {record("710", 0)});
        Desk desk(m_address);
        OrderBook &book = desk.book;
        MainWindow &window = *desk.window;
        QTRY_VERIFY_WITH_TIMEOUT(settled(book), 10000);
        {
            HeldLink held(book.team());
            QVERIFY(other->editRecord(other->table().idAt(1), {"710", "旺710", "王五的备注", 0}).ok);
            QTRY_VERIFY(settled(*other));
            QTRY_VERIFY_WITH_TIMEOUT(held.dropped() > 0, 5000);
        }
        window.listView()->selectPositions({1});
        window.markSelected(true);
        // The conflict line is known by the name of the agent who made the other change, as it
        // stands before the time.
        const auto conflictShown = [&] {
            return window.messageBar()->messages().join(u' ').contains(QStringLiteral("王五 于"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(conflictShown(), 5000);
        QCOMPARE(book.table().subItem(1, RecordTable::Status), QString());

        if (how == QLatin1String("here")) {
            // By now the book has the other agent's version, so the same mark made again meets
            // nothing and goes through.
            window.listView()->selectPositions({1});
            window.markSelected(true);
        } else if (how == QLatin1String("other")) {
            // The record becomes OK through the other agent, so nothing of ours is left to put
            // back and the line has to go without any action in this window.
            QVERIFY(other->mark({other->table().idAt(1)}, true, OrderBook::MarkFrom::MainList).ok);
        } else {
            // Saving another field succeeds but does not settle the mark, so the line must still
            // be there afterwards. Only the button then puts the mark in, and it must keep the
            // remark just saved.
            QVERIFY(book.editRecord(book.table().idAt(1), {"710", "旺710", "我的备注", 0}).ok);
            QTRY_VERIFY(settled(book));
            QVERIFY(conflictShown());
            auto *button = window.messageBar()->findChild<QAbstractButton *>();
            QVERIFY(button);
            button->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!conflictShown(), 5000);
        QTRY_VERIFY(settled(book));
        QCOMPARE(book.table().subItem(1, RecordTable::Status), QStringLiteral("OK"));
        QCOMPARE(book.table().subItem(1, RecordTable::Remark),
                 how == QLatin1String("remark") ? QStringLiteral("我的备注") : QStringLiteral("王五的备注"));
    }

    // A program that cannot read the list never says that nothing is due:
    // the status line, the list and the message bar say what is wrong and
    // what to do, at once, for each way the connection can fail.
    void noAllClearWithoutTheList_data()
    {
        // The second column is a piece of the text that the message bar must show for that
        // failure, so each cause has to give its own advice and not one general message.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("advice");
        QTest::newRow("server not there") << "refused" << QStringLiteral("连不上服务器");
        QTest::newRow("no such database") << "database" << QStringLiteral("没有这个数据库");
        QTest::newRow("no such role") << "role" << QStringLiteral("没有这个账号");
        QTest::newRow("newer schema") << "newer" << QStringLiteral("升级");
    }
    void noAllClearWithoutTheList()
    {
        QFETCH(QString, how);
        QFETCH(QString, advice);
        TeamAddress address = m_address;
        if (how == QLatin1String("refused")) {
            // A port nobody listens on, on this machine.
            QTcpServer probe;
            // Listening without a port number lets the system choose a free one. The port is read
            // before close(), since a closed server reports 0; after that a connection to it is
            // refused at once.
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            address.host = QStringLiteral("127.0.0.1");
            address.port = probe.serverPort();
            probe.close();
        } else if (how == QLatin1String("database")) {
            address.database = QStringLiteral("no_such_database");
        } else if (how == QLatin1String("role")) {
            address.user = QStringLiteral("no_such_agent");
        } else {
            QTemporaryDir otherDir;
            // Called only so that a book connects and the program's schema exists; the returned
            // book is destroyed at once. The row inserted below then claims a version newer than
            // this program knows.
            agent(otherDir, {});
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("newer"));
            db.setHostName(m_address.host);
            db.setPort(m_address.port);
            db.setUserName(m_address.user);
            db.setDatabaseName(m_address.database);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(
                q.exec(QStringLiteral("INSERT INTO pellaro.schema_version (version, applied_by) VALUES (99, 'x')")));
            db.close();
        }
        {
            // The desk has a scope of its own, so it is gone before the connection is removed
            // below.
            Desk desk(address);
            MainWindow &window = *desk.window;
            auto *status = window.findChild<QLabel *>(QStringLiteral("Label2"));
            QVERIFY(status);
            // Only the advice is waited for. Once it is there, the status line, the list and the
            // title are checked without a wait, because none of them may still say that all is
            // well while the bar reports a failure.
            QTRY_VERIFY_WITH_TIMEOUT(window.messageBar()->messages().join(u' ').contains(advice), 15000);
            QVERIFY2(!status->text().contains(QStringLiteral("无确认订单")), qPrintable(status->text()));
            QVERIFY2(status->text().contains(QStringLiteral("连不上团队数据库")), qPrintable(status->text()));
            QVERIFY(window.listView()->placeholderText() != MainWindow::emptyListText());
            QVERIFY2(window.windowTitle().contains(QStringLiteral(" · 未连接（自 ")), qPrintable(window.windowTitle()));
        }
        // Runs for every row. Where the connection was never added, removing it does nothing.
        QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    }

    // The server goes and comes back: the failure line and the marked
    // counts go with it, and what was changed meanwhile is saved.
    void outageLineGoesWhenTheServerIsBack()
    {
        QTemporaryDir otherDir;
        // The other agent is needed only for the record, so his book is dropped at once. agent()
        // has already waited for the commit.
        agent(otherDir, {record("900", 0)});
        Desk desk(m_address);
        OrderBook &book = desk.book;
        MainWindow &window = *desk.window;
        QTRY_VERIFY_WITH_TIMEOUT(settled(book), 10000);
        auto *status = window.findChild<QLabel *>(QStringLiteral("Label2"));
        QVERIFY(status);
        // The title says where, as whom, and how the link stands.
        const QString where = QStringLiteral("团队 · %1 · %2").arg(m_address.database, m_address.user);
        QCOMPARE(window.windowTitle(), QStringLiteral("Pellaro - ") + where + QStringLiteral(" · 已连接"));
        const QString pgctl = qEnvironmentVariable("PELLARO_TEST_PGCTL");
        QVERIFY(!pgctl.isEmpty());
        // A fast stop makes PostgreSQL disconnect its clients instead of waiting for them to
        // leave; the desk's open connection would otherwise hold up the stop.
        QCOMPARE(QProcess::execute(pgctl, {QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast")}), 0);
        // A failing check returns from the function at once. The guard then starts the server
        // again, so that the tests after this one do not fail for want of it.
        auto restart = qScopeGuard([&] { QProcess::execute(pgctl, {QStringLiteral("start")}); });
        QTRY_VERIFY_WITH_TIMEOUT(window.messageBar()->messages().join(u' ').contains(QStringLiteral("无法连接")),
                                 10000);
        QVERIFY2(status->text().contains(QStringLiteral("未连接")), qPrintable(status->text()));
        QVERIFY2(window.windowTitle().contains(where + QStringLiteral(" · 未连接（自 ")),
                 qPrintable(window.windowTitle()));
        window.listView()->selectPositions({1});
        // Marked while there is no connection: the change is kept here, and the title says that it
        // is not saved yet.
        window.markSelected(true);
        QVERIFY(window.windowTitle().contains(QStringLiteral("有修改未保存")));

        // Dismissed first, so that the server is not started twice and the result of the start can
        // be checked.
        restart.dismiss();
        QCOMPARE(QProcess::execute(pgctl, {QStringLiteral("start")}), 0);
        // The long limit leaves time for the server to start and for the link's next try to
        // connect. settled() also wants nothing unsaved, so this shows that the mark made during
        // the outage was written.
        QTRY_VERIFY_WITH_TIMEOUT(settled(book), 40000);
        QTRY_VERIFY_WITH_TIMEOUT(!window.messageBar()->messages().join(u' ').contains(QStringLiteral("无法连接")),
                                 5000);
        QVERIFY2(!status->text().contains(QStringLiteral("未连接")), qPrintable(status->text()));
        QCOMPARE(window.windowTitle(), QStringLiteral("Pellaro - ") + where + QStringLiteral(" · 已连接"));
        QCOMPARE(book.table().subItem(1, RecordTable::Status), QStringLiteral("OK"));
    }

    // 我处理的 lists the records this agent marked handled last, as the
    // database knows it: not another agent's marks; a new mark of one's own
    // joins at the next look.
    void markedByMeView()
    {
        QTemporaryDir otherDir;
        std::unique_ptr<OrderBook> other = agent(otherDir, {record("912", 1), record("911", 1), record("910", 1)});
        Desk desk(m_address);
        OrderBook &book = desk.book;
        MainWindow &window = *desk.window;
        QTRY_VERIFY_WITH_TIMEOUT(settled(book), 10000);
        window.listView()->selectPositions({shownRowOf(window, book, QStringLiteral("910"))});
        window.markSelected(true);
        QTRY_VERIFY(settled(book));
        // Finds a record by its QQ, since the two books need not have it at the same position; 0
        // when there is none.
        const auto idOf = [](OrderBook &b, const char *qq) {
            for (qsizetype p = 1; p <= b.table().count(); ++p) {
                if (b.table().subItem(p, RecordTable::QQ) == QLatin1String(qq))
                    return b.table().idAt(p);
            }
            return RecordId(0);
        };
        QVERIFY(other->mark({idOf(*other, "911")}, true, OrderBook::MarkFrom::MainList).ok);
        QTRY_VERIFY(settled(*other));
        // Waits until the other agent's mark is in this book too. 911 is then OK here as well, so
        // its absence from the view below shows that the view goes by who marked a record and not
        // by its status alone.
        QTRY_COMPARE_WITH_TIMEOUT(book.table().subItem(book.table().positionOf(idOf(book, "911")), RecordTable::Status),
                                  QStringLiteral("OK"), 5000);

        auto *views = window.findChild<QComboBox *>(QStringLiteral("timeView"));
        QVERIFY(views);
        const int mine = views->findText(QStringLiteral("我处理的"));
        QVERIFY(mine >= 0);
        views->setCurrentIndex(mine);
        // setCurrentIndex() does not emit activated(), which QComboBox sends only for a choice by
        // the user, so the test emits it itself.
        emit views->activated(mine);
        QTRY_COMPARE_WITH_TIMEOUT(window.shownRows().rowCount(), 1, 5000);
        QCOMPARE(book.table().subItem(window.shownRows().positionAt(1), RecordTable::QQ), QStringLiteral("910"));

        // Back to all records first: 912 is not marked yet, so the 我处理的 view has no row for it to
        // select.
        window.showView(TimeView::All);
        window.listView()->selectPositions({shownRowOf(window, book, QStringLiteral("912"))});
        window.markSelected(true);
        QTRY_VERIFY(settled(book));
        window.showView(TimeView::MarkedByMe);
        // 910 from before and 912 from just now; 911 still belongs to the other agent.
        QTRY_COMPARE_WITH_TIMEOUT(window.shownRows().rowCount(), 2, 5000);
    }

    // The open 修改记录 dialog shows another agent's change at once; saving
    // writes only what this user changed.
    void editDialogFollowsOthersChange()
    {
        QTemporaryDir otherDir;
        std::unique_ptr<OrderBook> other = agent(otherDir, {record("800", 3)});
        Desk desk(m_address);
        OrderBook &book = desk.book;
        MainWindow &window = *desk.window;
        QTRY_VERIFY_WITH_TIMEOUT(settled(book), 10000);
        AddRecordDialog *dialog = window.showEditDialogFor(book.table().idAt(1));
        QVERIFY(dialog);
        auto *ww = dialog->findChild<QLineEdit *>(QStringLiteral("Tww"));
        auto *remark = dialog->findChild<QPlainTextEdit *>(QStringLiteral("Trec"));
        auto *note = dialog->findChild<QLabel *>(QStringLiteral("editNote"));
        QVERIFY(ww && remark && note);
        // Typed but not saved. The other agent then changes a different field, so the dialog has
        // to take in his remark without touching this one.
        ww->setText(QStringLiteral("改过的旺旺"));

        QVERIFY(other->editRecord(other->table().idAt(1), {"800", "旺800", "王五的备注", 0}).ok);
        QTRY_VERIFY(settled(*other));
        QTRY_COMPARE_WITH_TIMEOUT(remark->toPlainText(), QStringLiteral("王五的备注"), 5000);
        QVERIFY(!note->isHidden());
        QCOMPARE(ww->text(), QStringLiteral("改过的旺旺")); // the user's typing stays
        // Who changed it and what, from the database's history, newest first.
        auto *history = dialog->findChild<QPlainTextEdit *>(QStringLiteral("history"));
        QVERIFY(history);
        QTRY_VERIFY2_WITH_TIMEOUT(
            history->toPlainText().contains(QStringLiteral("王五 改了：备注 （空） → 王五的备注")),
            qPrintable(history->toPlainText()), 5000);
        const QStringList lines = history->toPlainText().split(u'\n');
        // One line for the edit and one for the adding. Each begins with more than the name, so
        // the texts are looked for inside the line and at its end.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.last().endsWith(QStringLiteral("王五 添加了这条记录")), qPrintable(lines.last()));

        QVERIFY(dialog->requestAdd());
        QTRY_VERIFY(settled(book));
        // Read from the other agent's book, which shows what really reached the database: the new
        // name is there and his remark is not overwritten.
        QTRY_COMPARE_WITH_TIMEOUT(other->table().subItem(1, RecordTable::WangWang), QStringLiteral("改过的旺旺"), 5000);
        QCOMPARE(other->table().subItem(1, RecordTable::Remark), QStringLiteral("王五的备注"));
    }

    // 设置's 团队模式 keeps an address without a password, and refuses one with.
    void settingsKeepAnAddressWithoutPassword()
    {
        SettingsDialog dialog(Preferences(), false, true);
        auto *team = dialog.findChild<QGroupBox *>(QStringLiteral("teamMode"));
        auto *address = dialog.findChild<QLineEdit *>(QStringLiteral("teamDatabase"));
        auto *error = dialog.findChild<QLabel *>(QStringLiteral("teamError"));
        QVERIFY(team && address && error);
        QVERIFY(!team->isChecked());
        team->setChecked(true);
        // The same address as the accepted one below apart from the password and the option. The
        // dialog must stay open and show its error.
        address->setText(QStringLiteral("postgresql://kefu:secret@db/orders"));
        dialog.accept();
        QVERIFY(dialog.result() != QDialog::Accepted);
        QVERIFY(!error->isHidden());
        address->setText(QStringLiteral("postgresql://kefu@db/orders?sslmode=require"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.preferences().teamDatabase, QStringLiteral("postgresql://kefu@db/orders?sslmode=require"));

        // A field typed into keeps what the fields do not show: a TLS mode
        // the choice has no entry for, the CA file, another option.
        address->setText(QStringLiteral(
            "postgresql://kefu@db/orders?sslmode=verify-ca&sslrootcert=/etc/shop/ca.crt&connect_timeout=9"));
        // setText() does not emit textEdited(), so it is emitted by hand to make the dialog fill
        // its single fields from the address.
        emit address->textEdited(address->text());
        auto *host = dialog.findChild<QLineEdit *>(QStringLiteral("teamHost"));
        QVERIFY(host);
        QCOMPARE(host->text(), QStringLiteral("db"));
        host->setFocus();
        // The key goes in at the end of the host, so db becomes db2. The address is then put
        // together again from the fields, and its options must come back in the same order, with
        // the slashes of the file path written as %2F.
        QTest::keyClicks(host, QStringLiteral("2"));
        QCOMPARE(address->text(),
                 QStringLiteral("postgresql://kefu@db2/orders?sslmode=verify-ca&sslrootcert=%2Fetc%2Fshop%"
                                "2Fca.crt&connect_timeout=9"));
        address->setText(QStringLiteral("postgresql://kefu@db/orders?sslmode=require"));
        dialog.accept();

        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral(".pellaro.ini"));
        // Through a file and back, to show that the address survives with its option after the
        // question mark.
        dialog.preferences().save(ini);
        QCOMPARE(Preferences::load(ini).teamDatabase, QStringLiteral("postgresql://kefu@db/orders?sslmode=require"));
    }

    // Where the clocks stand apart by more than five minutes.
    void clockSkewThreshold()
    {
        const QDateTime server(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
        const struct
        {
            qint64 ahead; // seconds this computer's clock is ahead
            // The limit itself is still accepted: 300 seconds either way says nothing, 301 does.
            // The sign is kept in the report, plus for ahead and minus for behind.
            bool told;
        } cases[] = {{0, false}, {300, false}, {-300, false}, {301, true}, {-301, true}, {365 * 86400, true}};
        for (const auto &c : cases) {
            // The server's time is in UTC and the computer's in local time, so the comparison must
            // be of moments: in a zone eight hours off, an ahead of 0 must still give no report.
            const std::optional<Report> skew = TeamLink::clockSkew(server, server.addSecs(c.ahead).toLocalTime());
            QCOMPARE(skew.has_value(), c.told);
            if (skew) {
                QCOMPARE(skew->kind, Report::Kind::TeamClockSkew);
                QCOMPARE(skew->number, c.ahead);
            }
        }
        // Both times, in this computer's time zone, and how far apart.
        const QDateTime local = server.addSecs(-(2 * 3600 + 5 * 60)).toLocalTime();
        Report r = *TeamLink::clockSkew(server, local);
        const QString text = reportText(r);
        QVERIFY2(text.contains(QStringLiteral("慢了 2 小时 5 分钟")), qPrintable(text));
        const QString format = QStringLiteral("yyyy年M月d日 HH:mm");
        QVERIFY2(text.contains(QLocale::c().toString(server.toLocalTime(), format))
                     && text.contains(QLocale::c().toString(local, format)),
                 qPrintable(text));
        // Only the number is replaced; its sign and size alone choose the wording, here a whole
        // number of days ahead.
        r.number = 365 * 86400;
        QVERIFY2(reportText(r).contains(QStringLiteral("快了 365 天")), qPrintable(reportText(r)));
    }

    // A clock a year ahead is told at the connect, with both times; checked
    // again later, the line goes once the clock is right, and comes back when
    // it is off again.
    void clockSkewIsShownAndGoes()
    {
        struct SkewedClock : Clock
        {
            qint64 ahead = 0;
            QDate today() const override { return Today; }
            // Unlike the fixed clock this one runs, because its time is compared with the server's
            // real time; ahead is how far it is off. The day stays Today.
            QDateTime now() const override { return QDateTime::currentDateTime().addSecs(ahead); }
        } clock;
        clock.ahead = 365 * 86400;
        const Clock *previous = &Clock::instance();
        Clock::setInstance(&clock);
        // Declared after the clock and before the desk, so that on every way out the desk goes
        // first, then the previous clock is set again, and only then is this one destroyed.
        const auto restore = qScopeGuard([previous] { Clock::setInstance(previous); });

        Desk desk(m_address);
        MessageBar *bar = desk.window->messageBar();
        const auto barSays = [bar](const QString &part) { return bar->messages().join(u'\n').contains(part); };
        QTRY_VERIFY_WITH_TIMEOUT(barSays(QStringLiteral("快了 365 天")), 10000);
        const QString format = QStringLiteral("yyyy年M月d日");
        const QString messages = bar->messages().join(u'\n');
        QVERIFY2(messages.contains(QLocale::c().toString(QDateTime::currentDateTime(), format))
                     && messages.contains(QLocale::c().toString(clock.now(), format)),
                 qPrintable(messages));

        // A short interval, so that the checks after each change of ahead come well within the
        // waits below.
        desk.book.team()->setClockCheckInterval(50);
        clock.ahead = 0;
        QTRY_VERIFY_WITH_TIMEOUT(!barSays(QStringLiteral("时钟")), 5000);
        clock.ahead = -10 * 60;
        QTRY_VERIFY_WITH_TIMEOUT(barSays(QStringLiteral("慢了 10 分钟")), 5000);
        // The line about the clock is replaced when it comes back; lines from earlier checks must
        // not pile up.
        QCOMPARE(bar->messages().filter(QStringLiteral("时钟")).size(), 1);
    }
};

QTEST_MAIN(MainWindowTeamTest)
#include "mainwindow_team_test.moc"
