// The add-record dialog: its layout, keyboard and entry limits.

#include "AddDialogTestSupport.h"

using namespace pellaro;
using namespace pellaro::testing;

// Opens the add dialog over a temporary record file and works it with simulated keys, pastes and
// menu commands. Each test builds its own Fixture, which fixes today at 16 December 2026, so the
// texts of the day choices can be compared exactly. Results are read back from the controls and,
// where adding matters, from the record table and the bytes of the file. A dialog that has added
// its record is destroyed, so tests hold it through a QPointer and read null as closed.
class AddDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // The clipboard is shared by the whole process, so text pasted in one test or row must not be
    // left for the next.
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
        // The dialog starts on 7 days: 16 December plus 7 is 23 December.
        QTest::newRow("Combo1") << "Combo1" << QStringLiteral("7 天后（12月23日）") << QString();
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
        // Equal limits mean a window of fixed size.
        QCOMPARE(d.w->minimumSize(), d.w->maximumSize());
        const Qt::WindowFlags flags = d.w->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(!d.w->windowIcon().pixmap(16).isNull());
        // The helper's checks return only from the helper. A failure there marks this test as
        // failed, but the lines below still run.
        verifyControlsFit(d.w);

        QWidget *c = d.w->findChild<QWidget *>(name);
        QVERIFY2(c, qPrintable(name));
        QVERIFY(d.w->rect().contains(c->geometry()));
        // Labels are checked for their place and text and the test ends there; other controls go
        // on to the chain below.
        if (auto *label = qobject_cast<QLabel *>(c)) {
            // Beside the control it names, on the same line.
            const QWidget *control = d.w->findChild<QWidget *>(labels);
            // A label's row must name an existing control in its labels column, because the
            // pointer is used here without a check.
            QVERIFY(c->geometry().right() < control->x());
            // True when the two vertical ranges overlap. With a label from 10 to 25 and a control
            // from 8 to 28, 10 < 28 and 8 < 25, so they share a line though their tops differ.
            QVERIFY(c->y() < control->geometry().bottom() && control->y() < c->geometry().bottom());
            QCOMPARE(label->text(), text);
            return;
        }
        // The text is read differently for each class. entryText comes last because it handles
        // only QLineEdit and QPlainTextEdit.
        if (auto *button = qobject_cast<QPushButton *>(c))
            QCOMPARE(button->text(), text);
        else if (auto *combo = qobject_cast<QComboBox *>(c))
            QCOMPARE(combo->currentText(), text);
        else
            QCOMPARE(entryText(c), text);
    }

    // Each choice names the day it means, across the turn of the year.
    void daysChoice()
    {
        Fixture f;
        const Dialog d = open(f);
        QCOMPARE(d.days()->count(), 15);
        QCOMPARE(d.days()->itemText(0), QStringLiteral("1 天后（12月17日）"));
        QCOMPARE(d.days()->itemText(14), QStringLiteral("15 天后（12月31日）"));
        // The data behind a choice is the number of days, one more than its index: index 0 is 1
        // day and index 14 is 15 days.
        for (int i = 0; i < d.days()->count(); ++i)
            QCOMPARE(d.days()->itemData(i).toInt(), i + 1);
        QCOMPARE(d.days()->currentText(), QStringLiteral("7 天后（12月23日）"));
        QVERIFY(!d.days()->isEditable());
        // Whole, whatever the font, and inside the window with the others' margin.
        QVERIFY(d.days()->width() >= d.days()->sizeHint().width());
        // right() is the last pixel column inside the control, so this is the number of free
        // columns beside it. In a window 300 wide with right() at 279, 300 - 1 - 279 gives 20, the
        // columns 280 to 299. The final - 1 allows for a pixel of rounding.
        QVERIFY(d.w->width() - 1 - d.days()->geometry().right() >= twips(285) - 1);

        // Moves today to 30 December for the rest of the test. The dialog must be built after this
        // to take its dates from it: index 1 is 2 days, which is 1 January. It needs no showing,
        // as its choices are filled in on construction.
        ScopedClock newYear(QDate(2026, 12, 30));
        AddRecordDialog late;
        auto *days = late.findChild<QComboBox *>("Combo1");
        QCOMPARE(days->itemText(1), QStringLiteral("2 天后（1月1日）"));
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
        // The menu action returns no dialog, so it is looked up among the top-level windows. The
        // count above has shown that there is just one.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *a = qobject_cast<AddRecordDialog *>(w))
                d.w = a;
        QVERIFY(QTest::qWaitForWindowExposed(d.w));
        typeText(d.qq(), QStringLiteral("123"));
        typeText(d.ww(), QStringLiteral("店铺"));
        typeText(d.remark(), QStringLiteral("x"));
        // Index 2 is 3 days, the value read back below. It differs from the default of 7, so a
        // dialog reset to its start would be noticed.
        d.days()->setCurrentIndex(2);

        QCOMPARE(f.main->showAddDialog(), d.w.data());
        add->trigger();
        QCOMPARE(f.main->showAddDialog(), d.w.data());
        QCOMPARE(openDialogs(), 1);
        QVERIFY(d.w->isVisible());
        QCOMPARE(d.qq()->text(), QStringLiteral("123"));
        QCOMPARE(d.ww()->text(), QStringLiteral("店铺"));
        QCOMPARE(d.remark()->toPlainText(), QStringLiteral("x"));
        QCOMPARE(d.days()->currentData().toInt(), 3);
        // Opening the dialog again has added nothing: only the three starting records are there.
        QCOMPARE(f.table().count(), 3);
    }

    void focusAndTabOrder()
    {
        Fixture f;
        const Dialog d = open(f);
        // The application has a focus widget only while one of its windows is active, so the test
        // waits for that first.
        QVERIFY(QTest::qWaitForWindowActive(d.w));
        QCOMPARE(QApplication::focusWidget(), d.qq());

        // The keys go straight to the remark without moving the focus, so the first Tab below
        // still starts from the QQ box.
        typeText(d.remark(), QStringLiteral("ab"));
        // As the controls stand on screen, top to bottom.
        const QList<QWidget *> order{d.ww(), d.days(), d.remark(), d.get<QPushButton>("addMore"), d.add(), d.qq()};
        // Each Tab goes to whatever holds the focus at that moment. The list ends with the QQ box,
        // so six steps close the ring.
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
        // Return and the keypad's Enter are different keys in Qt, so each box is tried with both.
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
        // Taken before the dialog opens, so that any rewrite of the file that changes its bytes
        // shows up, even if the number of records stays the same.
        const QByteArray before = f.fileBytes();
        const Dialog d = open(f);
        typeText(d.qq(), QStringLiteral("55555"));
        typeText(d.ww(), QStringLiteral("buyer"));
        // The temporary byte array lives until the end of this statement, which is as long as
        // get() needs the name.
        QLineEdit *edit = d.get<QLineEdit>(box.toLatin1().constData());
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key(key));
        // Lets events queued by the key run, so that an add or a close that comes late is still
        // caught.
        QTest::qWait(20);

        // The QPointer would be null had the dialog been destroyed.
        QVERIFY(d.w);
        QVERIFY(d.w->isVisible());
        QCOMPARE(f.table().count(), 3);
        QCOMPARE(f.fileBytes(), before);
        QCOMPARE(d.qq()->text(), QStringLiteral("55555"));
        QCOMPARE(d.ww()->text(), QStringLiteral("buyer"));
    }

    // Enter on the focused button adds, as a click does; in the remark it
    // only starts a line.
    void enterOnTheButtonAdds()
    {
        Fixture f(threeRecords());
        const Dialog d = open(f);
        typeText(d.qq(), QStringLiteral("55555"));
        d.remark()->setFocus();
        QTest::keyClick(d.remark(), Qt::Key_Return);
        // Still three: Return in the remark has added no record.
        QCOMPARE(f.table().count(), 3);
        d.add()->setFocus();
        QTest::keyClick(d.add(), Qt::Key_Return);
        // Adding closes and destroys the dialog, which may take a turn of the event loop.
        QTRY_VERIFY(d.w.isNull());
        QCOMPARE(f.table().count(), 4);
        // Rows count from 1, and the new record stands above the three that were there.
        QCOMPARE(f.table().subItem(1, RecordTable::QQ), QStringLiteral("55555"));
    }

    // A paste cut to the limit says so under the remark; an edit that fits takes the note away.
    void aCutRemarkIsTold()
    {
        Fixture f;
        const Dialog d = open(f);
        auto *note = d.get<QLabel>("remarkCut");
        // isHidden asks about the note itself, while isVisible further down also needs its window
        // to be showing.
        QVERIFY(note->isHidden());
        d.remark()->setFocus();
        // Of 60 characters the first 50 stay. size() counts UTF-16 units, which equals characters
        // here because this one lies in the Basic Multilingual Plane.
        paste(d.remark(), QString(60, u'备'));
        QCOMPARE(d.remark()->toPlainText().size(), 50);
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), AddRecordDialog::remarkCutText());
        // Repeated with the note showing, because verifyControlsFit skips hidden controls and
        // can't judge the note's place before this.
        verifyControlsFit(d.w);
        // Leaves 49 characters, an edit that fits.
        QTest::keyClick(d.remark(), Qt::Key_Backspace);
        QVERIFY(note->isHidden());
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
        // 16 digits, over the QQ limit of 12 by four.
        const QString digits = QStringLiteral("1234567890123456");
        const QString han = QStringLiteral("一二三四五六七八九十甲乙丙丁戊己庚辛壬癸");
        // han has 20 characters, so this has 60, ten over the remark's limit of 50.
        const QString han60 = han + han + han;
        // A character beyond the Basic Multilingual Plane, as GB18030 holds it.
        const QString extB = QString::fromUcs4(U"\U00020000");
        const QString none;

        QTest::newRow("QQ typed") << "Tqq" << none << false << digits << digits.left(12);
        QTest::newRow("QQ pasted") << "Tqq" << none << true << digits << digits.left(12);
        QTest::newRow("QQ exactly 12") << "Tqq" << none << true << digits.left(12) << digits.left(12);
        // The box is full, so the 9 typed at the start is dropped; it must not push out the last
        // digit.
        QTest::newRow("QQ full, typed at the start") << "Tqq" << digits.left(12) << false << "9" << digits.left(12);
        // 11 digits and extB make 12 characters but 13 UTF-16 units, so a limit counted in units
        // would lose extB. The x is the 13th character and is cut.
        QTest::newRow("QQ, the 12th beyond the BMP")
            << "Tqq" << none << true << digits.left(11) + extB + "x" << digits.left(11) + extB;
        QTest::newRow("WangWang typed Chinese") << "Tww" << none << false << han << han.left(16);
        QTest::newRow("WangWang pasted Chinese") << "Tww" << none << true << han << han.left(16);
        // The first part has 6 characters, which leaves room for 10 of the digits within 16.
        QTest::newRow("WangWang pasted mixed") << "Tww" << none << true << QStringLiteral("ab店铺cd") + digits
                                               << QStringLiteral("ab店铺cd") + digits.left(10);
        // 16 such characters take 32 UTF-16 units; a limit of 16 units would keep only 8 of them.
        QTest::newRow("WangWang pasted beyond the BMP")
            << "Tww" << none << true << extB.repeated(17) << extB.repeated(16);
        QTest::newRow("remark typed Chinese") << "Trec" << none << false << han60 << han60.left(50);
        QTest::newRow("remark pasted Chinese") << "Trec" << none << true << han60 << han60.left(50);
        QTest::newRow("remark exactly 50") << "Trec" << none << true << han60.left(50) << han60.left(50);
        QTest::newRow("remark pasted beyond the BMP")
            << "Trec" << none << true << extB.repeated(51) << extB.repeated(50);
        QTest::newRow("remark full, typed at the start") << "Trec" << han60.left(50) << false << "x" << han60.left(50);
        // 48 characters leave room for two, so "xy" goes in at the start, the z is cut and the old
        // text stays whole.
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
        // Setting the text leaves the cursor where it may hide a fault, so it is moved to the
        // start: new input then stands before the old text, and the result shows which of the two
        // was cut.
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            edit->setText(already);
            edit->setCursorPosition(0);
        } else {
            auto *text = qobject_cast<QPlainTextEdit *>(w);
            text->setPlainText(already);
            text->moveCursor(QTextCursor::Start);
        }
        // The two routes differ: paste delivers the input in one piece, while typeText sends one
        // character at a time, so the limit is met in the middle of the input or at a single key.
        if (pasted)
            paste(w, input);
        else
            typeText(w, input);
        QCOMPARE(entryText(w), kept);
    }
};

// QTEST_MAIN supplies the QApplication that widgets and the clipboard need, and runs each test
// once for every row of its _data function.
QTEST_MAIN(AddDialogTest)
#include "adddialog_test.moc"
