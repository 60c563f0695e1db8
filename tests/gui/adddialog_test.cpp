// The add-record dialog: its layout, keyboard, entry limits and what an add
// does to the list and the record file.

#include "GuiTestSupport.h"

#include "gui/AddRecordDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

// The three records most tests start from; none is due.
QStringList threeRecords()
{
    return {line(QStringLiteral("A1"), 3), line(QStringLiteral("B2"), 4), line(QStringLiteral("C3"), 5)};
}

// Types text as a user would: ASCII on the keyboard, anything else as an
// input method commits it, "\n" as the Enter key.
void typeText(QWidget *w, const QString &text)
{
    for (const char32_t cp : text.toUcs4()) {
        if (cp == U'\n') {
            QTest::keyClick(w, Qt::Key_Return);
        } else if (cp < 0x80) {
            QTest::keyClick(w, char(cp));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString::fromUcs4(&cp, 1));
            QApplication::sendEvent(w, &commit);
        }
    }
}

void paste(QWidget *w, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
}

QString entryText(QWidget *w)
{
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    return qobject_cast<QPlainTextEdit *>(w)->toPlainText();
}

QStringList fileLines(const Fixture &f)
{
    return f.fileText().split(QStringLiteral("\r\n"));
}

} // namespace

class AddDialogTest : public QObject
{
    Q_OBJECT

    // The dialog's controls, found by their object names.
    struct Dialog
    {
        QPointer<AddRecordDialog> w;
        template <class T> T *get(const char *name) const
        {
            T *c = w->findChild<T *>(QString::fromLatin1(name));
            if (!c)
                qFatal("no control %s in the add dialog", name);
            return c;
        }
        QLineEdit *qq() const { return get<QLineEdit>("Tqq"); }
        QLineEdit *ww() const { return get<QLineEdit>("Tww"); }
        QPlainTextEdit *remark() const { return get<QPlainTextEdit>("Trec"); }
        QPushButton *add() const { return get<QPushButton>("Command1"); }
        QComboBox *days() const { return get<QComboBox>("Combo1"); }
    };

    static Dialog open(Fixture &f)
    {
        Dialog d{f.main->showAddDialog()};
        if (!QTest::qWaitForWindowExposed(d.w))
            qFatal("the add dialog was not shown");
        return d;
    }

    static int openDialogs()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<AddRecordDialog *>(w) != nullptr;
        return n;
    }

private slots:
    void init() { QGuiApplication::clipboard()->clear(); }

    void windowAndControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("labels"); // the control a label names, to its right
        QTest::newRow("Label1") << "Label1" << QStringLiteral("QQ：") << "Tqq";
        QTest::newRow("Label2") << "Label2" << QStringLiteral("   旺旺：") << "Tww";
        QTest::newRow("Label3") << "Label3" << QStringLiteral("几天后提醒：") << "Combo1";
        QTest::newRow("Label4") << "Label4" << QStringLiteral("备注：") << "Trec";
        QTest::newRow("Tqq") << "Tqq" << QString() << QString();
        QTest::newRow("Tww") << "Tww" << QString() << QString();
        QTest::newRow("Combo1") << "Combo1" << QStringLiteral("7") << QString();
        QTest::newRow("Trec") << "Trec" << QString() << QString();
        QTest::newRow("Command1") << "Command1" << QStringLiteral("填加") << QString();
    }
    void windowAndControls()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, labels);
        Fixture f(threeRecords());
        const Dialog d = open(f);

        QCOMPARE(d.w->windowTitle(), QStringLiteral("填加任务"));
        QCOMPARE(d.w->minimumSize(), d.w->maximumSize());
        const Qt::WindowFlags flags = d.w->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(!d.w->windowIcon().pixmap(16).isNull());
        verifyControlsFit(d.w);

        QWidget *c = d.w->findChild<QWidget *>(name);
        QVERIFY2(c, qPrintable(name));
        QVERIFY(d.w->rect().contains(c->geometry()));
        if (auto *label = qobject_cast<QLabel *>(c)) {
            // Beside the control it names, on the same line.
            const QWidget *control = d.w->findChild<QWidget *>(labels);
            QVERIFY(c->geometry().right() < control->x());
            QVERIFY(c->y() < control->geometry().bottom() && control->y() < c->geometry().bottom());
            QCOMPARE(label->text(), text);
            return;
        }
        if (auto *button = qobject_cast<QPushButton *>(c))
            QCOMPARE(button->text(), text);
        else if (auto *combo = qobject_cast<QComboBox *>(c))
            QCOMPARE(combo->currentText(), text);
        else
            QCOMPARE(entryText(c), text);
    }

    void daysChoice()
    {
        Fixture f;
        const Dialog d = open(f);
        QStringList items;
        for (int i = 0; i < d.days()->count(); ++i)
            items << d.days()->itemText(i);
        QStringList expected;
        for (int n = 1; n <= 15; ++n)
            expected << QString::number(n);
        QCOMPARE(items, expected);
        QCOMPARE(d.days()->currentText(), QStringLiteral("7"));
        QVERIFY(!d.days()->isEditable());
    }

    // The menu bar's command and showAddDialog reach one dialog; asking again
    // while it is open brings the same one back with what was typed.
    void oneDialogKeepsItsEntries()
    {
        Fixture f(threeRecords());
        QAction *add = f.main->findChild<QAction *>(QStringLiteral("add"));
        QVERIFY(add);
        QCOMPARE(add->text(), QStringLiteral("添加任务(&A)"));

        add->trigger();
        QCOMPARE(openDialogs(), 1);
        Dialog d;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *a = qobject_cast<AddRecordDialog *>(w))
                d.w = a;
        QVERIFY(QTest::qWaitForWindowExposed(d.w));
        typeText(d.qq(), QStringLiteral("123"));
        typeText(d.ww(), QStringLiteral("店铺"));
        typeText(d.remark(), QStringLiteral("x"));
        d.days()->setCurrentIndex(2);

        QCOMPARE(f.main->showAddDialog(), d.w.data());
        add->trigger();
        QCOMPARE(f.main->showAddDialog(), d.w.data());
        QCOMPARE(openDialogs(), 1);
        QVERIFY(d.w->isVisible());
        QCOMPARE(d.qq()->text(), QStringLiteral("123"));
        QCOMPARE(d.ww()->text(), QStringLiteral("店铺"));
        QCOMPARE(d.remark()->toPlainText(), QStringLiteral("x"));
        QCOMPARE(d.days()->currentText(), QStringLiteral("3"));
        QCOMPARE(f.table().count(), 3);
    }

    void focusAndTabOrder()
    {
        Fixture f;
        const Dialog d = open(f);
        QVERIFY(QTest::qWaitForWindowActive(d.w));
        QCOMPARE(QApplication::focusWidget(), d.qq());

        typeText(d.remark(), QStringLiteral("ab"));
        const QList<QWidget *> order{d.ww(), d.remark(), d.add(), d.days(), d.qq()};
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Tab in the remark moved on above; it must not have typed a tab.
        QCOMPARE(d.remark()->toPlainText(), QStringLiteral("ab"));
    }

    void enterDoesNotAdd_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::newRow("Tqq Return") << "Tqq" << int(Qt::Key_Return);
        QTest::newRow("Tqq Enter") << "Tqq" << int(Qt::Key_Enter);
        QTest::newRow("Tww Return") << "Tww" << int(Qt::Key_Return);
        QTest::newRow("Tww Enter") << "Tww" << int(Qt::Key_Enter);
    }
    void enterDoesNotAdd()
    {
        QFETCH(QString, box);
        QFETCH(int, key);
        Fixture f(threeRecords());
        const QByteArray before = f.fileBytes();
        const Dialog d = open(f);
        typeText(d.qq(), QStringLiteral("55555"));
        typeText(d.ww(), QStringLiteral("buyer"));
        QLineEdit *edit = d.get<QLineEdit>(box.toLatin1().constData());
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key(key));
        QTest::qWait(20);

        QVERIFY(d.w);
        QVERIFY(d.w->isVisible());
        QCOMPARE(f.table().count(), 3);
        QCOMPARE(f.fileBytes(), before);
        QCOMPARE(d.qq()->text(), QStringLiteral("55555"));
        QCOMPARE(d.ww()->text(), QStringLiteral("buyer"));
    }

    // Limits count characters: a Chinese character is one, whether typed
    // through an input method or pasted, and whatever its plane. What is cut
    // is the part of the new input that does not fit; the text already in
    // the box stays.
    void lengthLimits_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("already"); // in the box before, the cursor at its start
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kept");
        const QString digits = QStringLiteral("1234567890123456");
        const QString han = QStringLiteral("一二三四五六七八九十甲乙丙丁戊己庚辛壬癸");
        const QString han60 = han + han + han;
        // A character beyond the Basic Multilingual Plane, as GB18030 holds it.
        const QString extB = QString::fromUcs4(U"\U00020000");
        const QString none;

        QTest::newRow("QQ typed") << "Tqq" << none << false << digits << digits.left(12);
        QTest::newRow("QQ pasted") << "Tqq" << none << true << digits << digits.left(12);
        QTest::newRow("QQ exactly 12") << "Tqq" << none << true << digits.left(12) << digits.left(12);
        QTest::newRow("QQ full, typed at the start") << "Tqq" << digits.left(12) << false << "9" << digits.left(12);
        QTest::newRow("QQ, the 12th beyond the BMP")
            << "Tqq" << none << true << digits.left(11) + extB + "x" << digits.left(11) + extB;
        QTest::newRow("WangWang typed Chinese") << "Tww" << none << false << han << han.left(16);
        QTest::newRow("WangWang pasted Chinese") << "Tww" << none << true << han << han.left(16);
        QTest::newRow("WangWang pasted mixed") << "Tww" << none << true << QStringLiteral("ab店铺cd") + digits
                                               << QStringLiteral("ab店铺cd") + digits.left(10);
        QTest::newRow("WangWang pasted beyond the BMP")
            << "Tww" << none << true << extB.repeated(17) << extB.repeated(16);
        QTest::newRow("remark typed Chinese") << "Trec" << none << false << han60 << han60.left(50);
        QTest::newRow("remark pasted Chinese") << "Trec" << none << true << han60 << han60.left(50);
        QTest::newRow("remark exactly 50") << "Trec" << none << true << han60.left(50) << han60.left(50);
        QTest::newRow("remark pasted beyond the BMP")
            << "Trec" << none << true << extB.repeated(51) << extB.repeated(50);
        QTest::newRow("remark full, typed at the start") << "Trec" << han60.left(50) << false << "x" << han60.left(50);
        QTest::newRow("remark nearly full, pasted at the start") << "Trec" << han60.left(48) << true << "xyz"
                                                                 << "xy" + han60.left(48);
    }
    void lengthLimits()
    {
        QFETCH(QString, box);
        QFETCH(QString, already);
        QFETCH(bool, pasted);
        QFETCH(QString, input);
        QFETCH(QString, kept);
        Fixture f;
        const Dialog d = open(f);
        QWidget *w = d.w->findChild<QWidget *>(box);
        QVERIFY(w);
        w->setFocus();
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            edit->setText(already);
            edit->setCursorPosition(0);
        } else {
            auto *text = qobject_cast<QPlainTextEdit *>(w);
            text->setPlainText(already);
            text->moveCursor(QTextCursor::Start);
        }
        if (pasted)
            paste(w, input);
        else
            typeText(w, input);
        QCOMPARE(entryText(w), kept);
    }

    // An add fills every cell and goes to the top of the list and the file.
    void adds_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("days"); // empty: leave the choice as it opens
        QTest::addColumn<QString>("qq");
        QTest::addColumn<QString>("ww");
        QTest::addColumn<QString>("remark"); // "\n" is the Enter key
        QTest::addColumn<QString>("record");

        const QDate yearEnd(2026, 12, 28);
        QTest::newRow("defaults") << Today << QString() << "10001" << QStringLiteral("买家小王") << QString()
                                  << QStringLiteral("2026/12/16|10001|买家小王|2026/12/23||");
        QTest::newRow("1 day") << Today << "1"
                               << "10001"
                               << "buyer" << QString() << QStringLiteral("2026/12/16|10001|buyer|2026/12/17||");
        QTest::newRow("15 days") << Today << "15"
                                 << "10001"
                                 << "buyer" << QString() << QStringLiteral("2026/12/16|10001|buyer|2026/12/31||");
        QTest::newRow("7 days over the year end")
            << yearEnd << QString() << "10001"
            << "buyer" << QString() << QStringLiteral("2026/12/28|10001|buyer|2027/1/4||");
        QTest::newRow("1 day over the year end")
            << QDate(2026, 12, 31) << "1"
            << "10001"
            << "buyer" << QString() << QStringLiteral("2026/12/31|10001|buyer|2027/1/1||");
        QTest::newRow("15 days over the year end")
            << yearEnd << "15"
            << "10001"
            << "buyer" << QString() << QStringLiteral("2026/12/28|10001|buyer|2027/1/12||");
        QTest::newRow("QQ only") << Today << QString() << "10001" << QString() << QString()
                                 << QStringLiteral("2026/12/16|10001||2026/12/23||");
        QTest::newRow("WangWang only") << Today << QString() << QString() << QStringLiteral("旺旺号") << QString()
                                       << QStringLiteral("2026/12/16||旺旺号|2026/12/23||");
        QTest::newRow("remark on three lines")
            << Today << QString() << "10001"
            << "buyer"
            << "ab\ncd\nef" << QStringLiteral("2026/12/16|10001|buyer|2026/12/23||ab-cd-ef");
        QTest::newRow("remark ends with a line break") << Today << QString() << "10001"
                                                       << "buyer"
                                                       << "ab\n"
                                                       << QStringLiteral("2026/12/16|10001|buyer|2026/12/23||ab-");
        QTest::newRow("Chinese remark") << Today << QString() << "10001"
                                        << "buyer" << QStringLiteral("已付款，周五发货")
                                        << QStringLiteral("2026/12/16|10001|buyer|2026/12/23||已付款，周五发货");
        QTest::newRow("separator in every entry") << Today << QString() << "1|2"
                                                  << "a|b"
                                                  << "x|y" << QStringLiteral("2026/12/16|1｜2|a｜b|2026/12/23||x｜y");
    }
    void adds()
    {
        QFETCH(QDate, today);
        QFETCH(QString, days);
        QFETCH(QString, qq);
        QFETCH(QString, ww);
        QFETCH(QString, remark);
        QFETCH(QString, record);
        Fixture f(threeRecords());
        f.clock.setToday(today);
        const QStringList before = fileLines(f);
        Dialog d = open(f);
        typeText(d.qq(), qq);
        typeText(d.ww(), ww);
        typeText(d.remark(), remark);
        if (!days.isEmpty())
            d.days()->setCurrentIndex(d.days()->findText(days));

        QTest::mouseClick(d.add(), Qt::LeftButton);
        QTRY_VERIFY(d.w.isNull()); // the add closes the dialog
        QVERIFY(Prompt::shown().isEmpty());

        // The new record is first and numbered 1; the others moved down.
        QCOMPARE(f.table().count(), 4);
        QCOMPARE(f.table().joinedCells(1).toString(), record);
        QCOMPARE(f.qqColumn().mid(1), (QStringList{"A1", "B2", "C3"}));
        for (qsizetype r = 1; r <= 4; ++r)
            QCOMPARE(f.table().text(r), QString::number(r));
        QCOMPARE(fileLines(f), QStringList{record} + before);
    }

    // Line breaks and separators pasted into any box never split a record.
    void pastedBreaksStayInOneRecord()
    {
        Fixture f(threeRecords());
        const Dialog d = open(f);
        const QString nasty = QStringLiteral("a\r\nb\rc\nd|e");
        paste(d.qq(), nasty);
        paste(d.ww(), nasty);
        paste(d.remark(), nasty);
        QTest::mouseClick(d.add(), Qt::LeftButton);
        QTRY_VERIFY(d.w.isNull());

        const QStringList lines = fileLines(f);
        QCOMPARE(lines.size(), 4);
        const QString first = lines.first();
        QCOMPARE(first.count(u'|'), 5);
        QVERIFY2(!first.contains(u'\r') && !first.contains(u'\n'), qPrintable(first));
        const QStringList cells = first.split(u'|');
        for (int k : {1, 2, 5}) {
            QVERIFY2(cells[k].startsWith(u'a') && cells[k].endsWith(QStringLiteral("d｜e")), qPrintable(cells[k]));
            QVERIFY2(!cells[k].contains(QChar(0x2029)), qPrintable(cells[k]));
        }
        QCOMPARE(cells[5], QStringLiteral("a-b-c-d｜e"));
    }

    void bothEmptyIsRefused()
    {
        Fixture f(threeRecords());
        const QByteArray before = f.fileBytes();
        const Dialog d = open(f);
        typeText(d.remark(), QStringLiteral("备注"));
        d.days()->setCurrentIndex(2);

        QTest::mouseClick(d.add(), Qt::LeftButton);
        QTest::qWait(20);

        QCOMPARE(Prompt::shown().size(), 1);
        const QString message = Prompt::shown().first();
        QVERIFY2(message.contains(QStringLiteral("QQ")) && message.contains(QStringLiteral("旺旺")),
                 qPrintable(message));
        QVERIFY(d.w);
        QVERIFY(d.w->isVisible());
        QCOMPARE(d.remark()->toPlainText(), QStringLiteral("备注"));
        QCOMPARE(d.days()->currentText(), QStringLiteral("3"));
        QCOMPARE(f.table().count(), 3);
        QCOMPARE(f.fileBytes(), before);

        // Filling one of them then adds.
        typeText(d.ww(), QStringLiteral("buyer"));
        QTest::mouseClick(d.add(), Qt::LeftButton);
        QTRY_VERIFY(d.w.isNull());
        QCOMPARE(fileLines(f).first(), QStringLiteral("2026/12/16||buyer|2026/12/19||备注"));
    }

    void closingAddsNothing()
    {
        Fixture f(threeRecords());
        const QByteArray before = f.fileBytes();
        Dialog d = open(f);
        typeText(d.qq(), QStringLiteral("77777"));
        typeText(d.ww(), QStringLiteral("buyer"));
        QVERIFY(d.w->close());
        QTRY_VERIFY(d.w.isNull());
        QCOMPARE(f.table().count(), 3);
        QCOMPARE(f.fileBytes(), before);
        QVERIFY(Prompt::shown().isEmpty());

        // The next one starts empty.
        const Dialog again = open(f);
        QVERIFY(again.qq()->text().isEmpty());
        QVERIFY(again.ww()->text().isEmpty());
    }
};

QTEST_MAIN(AddDialogTest)
#include "adddialog_test.moc"
