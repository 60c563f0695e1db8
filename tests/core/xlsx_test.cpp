// Records as an .xlsx spreadsheet, read back from the file's own XML (with
// unzip): text cells where a spreadsheet would lose digits or run a formula,
// real dates, a bold frozen header and fitting widths; written whole or not
// at all.

#include "core/RecordTable.h"
#ifdef PELLARO_HAVE_XLSX
#include "core/XlsxExport.h"
#endif
#include "support/ReportText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pellaro;

namespace {

// A part of the zip file, as text.
QString part(const QString &xlsx, const QString &name)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, name});
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return QStringLiteral("<unzip failed: %1>").arg(QString::fromLocal8Bit(unzip.readAllStandardError()));
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

// The cell at `ref` ("B2") of the sheet's XML, whole.
QString cellXml(const QString &sheet, const QString &ref)
{
    const QRegularExpression cell(QStringLiteral("<c r=\"%1\"[^>]*(/>|>.*?</c>)").arg(ref));
    return cell.match(sheet).captured(0);
}

} // namespace

class XlsxTest : public QObject
{
    Q_OBJECT

private slots:
    void cellsKeepTheirKind()
    {
#ifndef PELLARO_HAVE_XLSX
        QSKIP("built without libxlsxwriter");
#else
        RecordTable table;
        table.appendRow({QStringLiteral("2026/12/1"), QStringLiteral("0123456789"), QStringLiteral("买家ABC"),
                         QStringLiteral("2026/12/8"), QStringLiteral("OK"),
                         QStringLiteral("订单号 1234567890123456789，要发顺丰")});
        table.appendRow({QStringLiteral("2026-12-10 13:05:00"), QStringLiteral("=1+1"), QStringLiteral("@x"),
                         QStringLiteral("下周五"), QString(), QStringLiteral("-5 & <b>")});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("订单.xlsx"));
        Report error;
        QVERIFY2(writeXlsxFile(path, table, {1, 2}, &error), qPrintable(reportText(error)));
        const QString sheet = part(path, QStringLiteral("xl/worksheets/sheet1.xml"));
        const QString styles = part(path, QStringLiteral("xl/styles.xml"));

        // Text is text, whatever it looks like; nothing in front of it.
        for (const auto &[ref, text] : std::initializer_list<std::pair<QString, QString>>{
                 {QStringLiteral("B2"), QStringLiteral("0123456789")},
                 {QStringLiteral("F2"), QStringLiteral("订单号 1234567890123456789，要发顺丰")},
                 {QStringLiteral("B3"), QStringLiteral("=1+1")},
                 {QStringLiteral("C3"), QStringLiteral("@x")},
                 {QStringLiteral("D3"), QStringLiteral("下周五")},
                 {QStringLiteral("F3"), QStringLiteral("-5 &amp; &lt;b&gt;")},
                 {QStringLiteral("E2"), QStringLiteral("OK")},
                 {QStringLiteral("A1"), QStringLiteral("记录日期")}}) {
            const QString xml = cellXml(sheet, ref);
            QVERIFY2(xml.contains(QStringLiteral("t=\"inlineStr\"")) && xml.contains(u'>' + text + QStringLiteral("</t>")),
                     qPrintable(ref + u' ' + xml));
            QVERIFY2(!xml.contains(QStringLiteral("<f>")), qPrintable(xml));
        }
        // Dates are numbers of days with a y/m/d format; a time keeps its fraction.
        QVERIFY2(cellXml(sheet, QStringLiteral("A2")).contains(QStringLiteral("<v>46357</v>")),
                 qPrintable(cellXml(sheet, QStringLiteral("A2"))));
        QVERIFY2(cellXml(sheet, QStringLiteral("D2")).contains(QStringLiteral("<v>46364</v>")),
                 qPrintable(cellXml(sheet, QStringLiteral("D2"))));
        QVERIFY2(cellXml(sheet, QStringLiteral("A3")).contains(QStringLiteral("<v>46366.54513888")),
                 qPrintable(cellXml(sheet, QStringLiteral("A3"))));
        QVERIFY(cellXml(sheet, QStringLiteral("E3")).isEmpty()); // an empty cell is not written
        QVERIFY2(styles.contains(QStringLiteral("formatCode=\"yyyy/m/d\"")), qPrintable(styles));
        QVERIFY2(styles.contains(QStringLiteral("formatCode=\"yyyy/m/d h:mm:ss\"")), qPrintable(styles));
        QVERIFY2(styles.contains(QStringLiteral("<b/>")), qPrintable(styles));
        // The header frozen; the remark column as wide as its remark, the status one narrow.
        QVERIFY2(sheet.contains(QStringLiteral("ySplit=\"1\"")) && sheet.contains(QStringLiteral("state=\"frozen\"")),
                 qPrintable(sheet.left(800)));
        const QRegularExpression col(QStringLiteral("<col min=\"(\\d)\" max=\"\\d\" width=\"([\\d.]+)\""));
        QMap<int, double> widths;
        for (auto it = col.globalMatch(sheet); it.hasNext();) {
            const auto m = it.next();
            widths[m.captured(1).toInt()] = m.captured(2).toDouble();
        }
        QCOMPARE(widths.size(), 6);
        QVERIFY2(widths[6] > 36 && widths[5] < 12 && widths[2] >= 11, qPrintable(sheet.left(800)));
#endif
    }

    // A place that cannot be written: the reason, and nothing left behind.
    void refused()
    {
#ifndef PELLARO_HAVE_XLSX
        QSKIP("built without libxlsxwriter");
#else
        RecordTable table;
        table.appendRow({QStringLiteral("2026/12/1"), QStringLiteral("1"), QString(), QStringLiteral("2026/12/8"),
                         QString(), QString()});
        QTemporaryDir dir;
        Report error;
        const QString path = dir.filePath(QStringLiteral("没有的文件夹/订单.xlsx"));
        QVERIFY(!writeXlsxFile(path, table, {1}, &error));
        QCOMPARE(reportText(error),
                 QStringLiteral("无法写入“%1”：文件夹不存在").arg(QDir::toNativeSeparators(path)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
#endif
    }
};

QTEST_GUILESS_MAIN(XlsxTest)
#include "xlsx_test.moc"
