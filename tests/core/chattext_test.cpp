// Orders read out of what a seller copies from a chat window or a sheet.
#include "core/ChatText.h"
#include "core/CsvFormat.h"
#include "core/CsvImport.h"

#include <QTest>

using namespace pellaro;

// Splits pasted chat lines into a QQ, a WangWang account and a remark with parseChatLine, and
// tests looksLikeQQ alone at its limits of length and character. The last slot runs the whole path
// from pasted text to table: chatLines, chatLinesAsTable, parseCsv, guessColumns. Each _data slot
// supplies the rows for the slot named without that suffix, which runs once per row.
class ChatTextTest : public QObject
{
    Q_OBJECT

private slots:
    void oneLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("qq");
        QTest::addColumn<QString>("wangWang");
        QTest::addColumn<QString>("remark");
        QTest::newRow("a QQ number alone") << "12345678" << "12345678" << "" << "";
        QTest::newRow("an account alone") << "tb_buyer88" << "" << "tb_buyer88" << "";
        // The digits would pass as a QQ alone; the letters written against them make the whole
        // word an account.
        QTest::newRow("digits inside an account are no QQ") << "tb12345678" << "" << "tb12345678" << "";
        QTest::newRow("name and number, chat header")
            << QStringLiteral("张三的店(12345678)  10:32:15") << "12345678" << QStringLiteral("张三的店") << "";
        QTest::newRow("labelled, either order")
            << QStringLiteral("旺旺：小李杂货 QQ：987654321") << "987654321" << QStringLiteral("小李杂货") << "";
        QTest::newRow("QQ written against its label")
            << QStringLiteral("QQ12345 张三") << "12345" << QStringLiteral("张三") << "";
        // The full-width comma inside the remark comes back as a space.
        QTest::newRow("the rest is the remark")
            << QStringLiteral("张三的店 12345678 要开发票，周五前") << "12345678" << QStringLiteral("张三的店")
            << QStringLiteral("要开发票 周五前");
        // One digit too few and one too many for the range of 5 to 11. Both words fall through to
        // the remark.
        QTest::newRow("four digits or twelve are no QQ, nor an account")
            << QStringLiteral("1234 123456789012") << "" << "" << QStringLiteral("1234 123456789012");
        // The date lands in none of the three results, not even in the remark.
        QTest::newRow("a date is no account")
            << QStringLiteral("2026-12-18 55555 小王") << "55555" << QStringLiteral("小王") << "";
        QTest::newRow("a sheet's row") << QStringLiteral("88888\t店铺买家\t赠品") << "88888"
                                       << QStringLiteral("店铺买家") << QStringLiteral("赠品");
        QTest::newRow("nothing of an order") << QStringLiteral("  ：  ") << "" << "" << "";
    }
    void oneLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, qq);
        QFETCH(QString, wangWang);
        QFETCH(QString, remark);
        const ChatEntry e = parseChatLine(line);
        QCOMPARE(e.qq, qq);
        QCOMPARE(e.wangWang, wangWang);
        QCOMPARE(e.remark, remark);
    }

    void qqShape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("qq");
        QTest::newRow("5 digits") << "12345" << true;
        QTest::newRow("11 digits") << "12345678901" << true;
        QTest::newRow("4 digits") << "1234" << false;
        QTest::newRow("12 digits") << "123456789012" << false;
        QTest::newRow("a letter") << "12345a" << false;
        // QChar::isDigit accepts these characters, so a test built on it alone would fail this
        // row.
        QTest::newRow("full-width digits") << QStringLiteral("１２３４５") << false;
        QTest::newRow("spaces around") << " 123456 " << true;
    }
    void qqShape()
    {
        QFETCH(QString, text);
        QFETCH(bool, qq);
        QCOMPARE(looksLikeQQ(text), qq);
    }

    // Several lines become a table the import preview reads with the right
    // columns; a sheet's own header is kept.
    void severalLinesAsATable()
    {
        // CR LF, an empty line and a missing final break are mixed here; two lines must remain.
        const QStringList chat = chatLines(QStringLiteral("张三的店 12345678 赠品\r\n\n  李四(87654321)\n"));
        QCOMPARE(chat.size(), 2);
        CsvTable table = parseCsv(chatLinesAsTable(chat));
        QVERIFY(!table.error);
        ImportColumns columns = guessColumns(table.header);
        QCOMPARE(columns.qq, 0);
        QCOMPARE(columns.wangWang, 1);
        QCOMPARE(columns.remark, 2);
        QCOMPARE(table.rows.size(), size_t(2));
        QCOMPARE(table.rows[0], (QStringList{"12345678", QStringLiteral("张三的店"), QStringLiteral("赠品")}));
        // A missing remark still fills its column with an empty cell, so each row has three.
        QCOMPARE(table.rows[1], (QStringList{"87654321", QStringLiteral("李四"), ""}));

        // WangWang stands before QQ here, the reverse of the order above, so the indexes show
        // which header was used.
        const QStringList sheet{QStringLiteral("旺旺\tQQ\t备注"), QStringLiteral("小王\t55555\t急")};
        table = parseCsv(chatLinesAsTable(sheet));
        columns = guessColumns(table.header);
        QCOMPARE(columns.wangWang, 0);
        QCOMPARE(columns.qq, 1);
        QCOMPARE(table.rows.front(), (QStringList{QStringLiteral("小王"), "55555", QStringLiteral("急")}));
    }
};

QTEST_APPLESS_MAIN(ChatTextTest)
#include "chattext_test.moc"
