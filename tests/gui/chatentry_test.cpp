// Entry at the speed of the chat it follows: 保存并继续 keeps the dialog for
// the next order, 从剪贴板添加 fills it from a line copied out of a chat
// (several lines go to the import preview), and the QQ box warns of a
// number that cannot be one.

#include "AddDialogTestSupport.h"

#include "gui/ImportDialog.h"

using namespace pellaro;
using namespace pellaro::testing;

namespace {

QPushButton *addMore(const Dialog &d)
{
    return d.get<QPushButton>("addMore");
}

QLabel *note(const Dialog &d)
{
    return d.get<QLabel>("note");
}

AddRecordDialog *openAddDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *a = qobject_cast<AddRecordDialog *>(w); a && a->isVisible())
            return a;
    return nullptr;
}

} // namespace

class ChatEntryTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QGuiApplication::clipboard()->clear(); }

    // Two orders in one dialog, by the button and by Ctrl+Enter; 填加 then
    // closes it as before.
    void saveAndContinue()
    {
        Fixture f(threeRecords());
        Dialog d = open(f);
        QVERIFY(QTest::qWaitForWindowActive(d.w));
        QCOMPARE(addMore(d)->text(), QStringLiteral("保存并继续"));
        typeText(d.qq(), QStringLiteral("10001"));
        typeText(d.ww(), QStringLiteral("买家甲"));
        typeText(d.remark(), QStringLiteral("赠品"));
        d.days()->setCurrentIndex(d.days()->findData(3));
        QTest::mouseClick(addMore(d), Qt::LeftButton);

        QCOMPARE(f.table().count(), 4);
        QCOMPARE(fileLines(f).first(), QStringLiteral("2026/12/16|10001|买家甲|2026/12/19||赠品"));
        QVERIFY(d.w && d.w->isVisible());
        QCOMPARE(d.qq()->text(), QString());
        QCOMPARE(d.ww()->text(), QString());
        QCOMPARE(d.remark()->toPlainText(), QString());
        QCOMPARE(d.days()->currentData().toInt(), 3); // a run of orders shares the day count
        QCOMPARE(QApplication::focusWidget(), d.qq());
        QCOMPARE(note(d)->text(), AddRecordDialog::addedText(QStringLiteral("QQ 10001")));

        typeText(d.ww(), QStringLiteral("买家乙"));
        QTest::keyClick(d.ww(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(f.table().count(), 5);
        QCOMPARE(fileLines(f).first(), QStringLiteral("2026/12/16||买家乙|2026/12/19||"));
        QVERIFY(d.w && d.w->isVisible());

        // Nothing typed: refused as 填加 is, and the dialog stays.
        QTest::mouseClick(addMore(d), Qt::LeftButton);
        QCOMPARE(f.prompts.shown().size(), 1);
        QCOMPARE(f.table().count(), 5);

        typeText(d.qq(), QStringLiteral("10003"));
        QTest::mouseClick(d.add(), Qt::LeftButton);
        QTRY_VERIFY(d.w.isNull());
        QCOMPARE(f.table().count(), 6);
    }

    // 保存并继续 stands left of 填加, clear of the rest; the edit dialog
    // saves one record and has none.
    void bothButtonsFit()
    {
        Fixture f;
        const Dialog d = open(f);
        QVERIFY(addMore(d)->geometry().right() < d.add()->x());
        QVERIFY(!addMore(d)->geometry().intersects(d.remark()->geometry()));
        QVERIFY(!addMore(d)->geometry().intersects(note(d)->geometry()));
        verifyControlsFit(d.w);
        RecordTable::Cells cells;
        cells[RecordTable::QQ - 1] = QStringLiteral("10001");
        AddRecordDialog edit(&cells);
        QVERIFY(!edit.findChild<QPushButton *>(QStringLiteral("addMore")));
    }

    // Ctrl+Shift+V in the main window: the line copied out of a chat fills
    // a new order; a text with no order in it says so in the dialog.
    void fromTheClipboard_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("qq");
        QTest::addColumn<QString>("ww");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<bool>("found");
        QTest::newRow("a chat's header") << QStringLiteral("张三的店(12345678)  10:32:15") << "12345678"
                                         << QStringLiteral("张三的店") << "" << true;
        QTest::newRow("a number alone") << " 987654321\n" << "987654321" << "" << "" << true;
        QTest::newRow("labelled, with a remark")
            << QStringLiteral("旺旺：小李 QQ：55555 要发票") << "55555" << QStringLiteral("小李")
            << QStringLiteral("要发票") << true;
        QTest::newRow("nothing") << "" << "" << "" << "" << false;
    }
    void fromTheClipboard()
    {
        QFETCH(QString, clip);
        QFETCH(QString, qq);
        QFETCH(QString, ww);
        QFETCH(QString, remark);
        QFETCH(bool, found);
        Fixture f(threeRecords());
        f.main->show();
        QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
        QGuiApplication::clipboard()->setText(clip);
        QTest::keyClick(f.list(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        Dialog d{openAddDialog()};
        QVERIFY(d.w);
        QCOMPARE(d.qq()->text(), qq);
        QCOMPARE(d.ww()->text(), ww);
        QCOMPARE(d.remark()->toPlainText(), remark);
        QCOMPARE(note(d)->isVisibleTo(d.w), !found);
        if (!found)
            QCOMPARE(note(d)->text(), AddRecordDialog::nothingInClipboardText());
        QCOMPARE(f.table().count(), 3); // nothing is added before the user says so
    }

    // Several lines, as copied from a chat or a sheet, open the import
    // preview with one order a line.
    void severalLinesOpenTheImportPreview()
    {
        Fixture f(threeRecords());
        QGuiApplication::clipboard()->setText(QStringLiteral("张三 12345678\n李四(87654321) 急\n\ntb_wang 55555\n"));
        f.main->addFromClipboard();
        QVERIFY(!openAddDialog());
        auto *preview = f.main->findChild<ImportDialog *>();
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->plan().records.size(), size_t(3));
        const RecordTable::Cells &second = preview->plan().records[1];
        QCOMPARE(second[RecordTable::QQ - 1], QStringLiteral("87654321"));
        QCOMPARE(second[RecordTable::WangWang - 1], QStringLiteral("李四"));
        QCOMPARE(second[RecordTable::Remark - 1], QStringLiteral("急"));
        QCOMPARE(f.table().count(), 3);
    }

    // A QQ that is not 5 to 11 digits is warned of, and still taken.
    void theQQBoxWarns_data()
    {
        QTest::addColumn<QString>("qq");
        QTest::addColumn<bool>("warned");
        QTest::newRow("8 digits") << "12345678" << false;
        QTest::newRow("4 digits") << "1234" << true;
        QTest::newRow("12 digits") << "123456789012" << true;
        QTest::newRow("a letter") << "12345x" << true;
    }
    void theQQBoxWarns()
    {
        QFETCH(QString, qq);
        QFETCH(bool, warned);
        Fixture f(threeRecords());
        Dialog d = open(f);
        typeText(d.qq(), qq);
        QCOMPARE(note(d)->isVisibleTo(d.w), warned);
        if (warned)
            QCOMPARE(note(d)->text(), AddRecordDialog::qqShapeText());
        QTest::mouseClick(d.add(), Qt::LeftButton);
        QTRY_VERIFY(d.w.isNull());
        QVERIFY(f.prompts.shown().isEmpty());
        QCOMPARE(f.table().count(), 4);
        QCOMPARE(f.table().cells(1)[RecordTable::QQ - 1], qq);
    }
};

QTEST_MAIN(ChatEntryTest)
#include "chatentry_test.moc"
