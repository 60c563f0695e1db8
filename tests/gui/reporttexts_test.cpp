// The words of the reports whose text is put together from parts: the
// order of the parts, what is said once, and what is left out when empty.

#include "gui/AddRecordDialog.h"
#include "gui/BookTexts.h"
#include "gui/MainWindow.h"
#include "gui/TrayReminder.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <cerrno>

using namespace pellaro;

namespace {

// Only the kind is set; each row then fills the fields its sentence draws on, so a field left
// alone shows how the text reads without it.
Report report(Report::Kind kind)
{
    Report r;
    r.kind = kind;
    return r;
}

// The fixed path must stay the one that composedTexts_data turns into native separators, or the
// three load failure rows no longer match.
Report loadFailed(Report::Cause cause)
{
    Report r = report(Report::Kind::LoadFailed);
    r.path = QStringLiteral("/d/Data.txt");
    r.cause = cause;
    return r;
}

// The cells stand in the order recordName takes them: QQ second, WangWang third. The kind is only
// a starting point; the conflict row replaces it and keeps the names.
Report record(const QString &qq, const QString &wangWang)
{
    Report r = report(Report::Kind::TeamRecord);
    r.names = QStringList{QStringLiteral("2026/12/1"), qq, wangWang, QStringLiteral("2026/12/8"), {}, {}};
    return r;
}

} // namespace

// QTest carries row values as QVariants, so addColumn<Report> and QFETCH need Report known as a
// metatype. The macro specialises a Qt template, so it has to stay outside the anonymous namespace
// and ahead of its first use.
Q_DECLARE_METATYPE(pellaro::Report)

class ReportTextsTest : public QObject
{
    Q_OBJECT

private slots:
    // Rows hold the whole expected text, except those for the database's failures: they hold a
    // fragment and the detail, joined by U+0001, which composedTexts checks more loosely.
    void composedTexts_data()
    {
        QTest::addColumn<Report>("report");
        QTest::addColumn<QString>("text");
        // Ends the three load failure rows. It opens with the full stop that closes the reason, so
        // the reasons in those rows are written without one.
        const QString kept = QStringLiteral("。\n为保护其中的记录，在重新成功读取这个文件之前，程序不会改写它。");
        const QString path = QDir::toNativeSeparators(QStringLiteral("/d/Data.txt"));

        Report io = loadFailed(Report::Cause::System);
        // The system's English words are supplied but must not appear: EIO has a Chinese wording
        // that takes their place.
        io.system = {EIO, QStringLiteral("Input/output error")};
        QTest::newRow("errno worded") << io
                                      << QStringLiteral("无法读取数据文件“%1”：读写出错（输入/输出错误）").arg(path)
                                             + kept;
        Report odd = loadFailed(Report::Cause::System);
        // EXDEV stands for the codes without a wording of their own: here the system's text is
        // passed on in the brackets.
        odd.system = {EXDEV, QStringLiteral("Cross-device link")};
        QTest::newRow("other errno: the system's words")
            << odd << QStringLiteral("无法读取数据文件“%1”：系统错误（Cross-device link）").arg(path) + kept;
        Report tooLong = loadFailed(Report::Cause::LineTooLong);
        tooLong.number = 3;
        // The limit is the longest length still accepted, while the sentence names the first one
        // refused: 4294967295 + 1 = 4294967296. The sum no longer fits in 32 bits, so arithmetic
        // that narrow would show up here.
        tooLong.limit = 4294967295;
        QTest::newRow("line too long: the first length refused")
            << tooLong
            << QStringLiteral("无法读取数据文件“%1”：第 3 行太长（4294967296 字节以上），超出了程序能读取的长度")
                       .arg(path)
                   + kept;

        Report tooLarge = report(Report::Kind::CsvTooLarge);
        // The %2 and %1 in the name look like arg() markers. If the path were put in first and
        // another arg() followed, that call would replace them inside the name.
        tooLarge.path = QStringLiteral("/d/orders%2C2024 %1.csv");
        // 256 << 20 is 268435456 bytes, which the sentence gives as 256 MB.
        tooLarge.limit = qint64(256) << 20;
        QTest::newRow("a name with % in it stays as it is")
            << tooLarge
            << QStringLiteral("“%1”太大（超过 256 MB），不像是订单表格，没有导入任何记录。")
                   .arg(QDir::toNativeSeparators(tooLarge.path));

        Report read = report(Report::Kind::ReadWithChanges);
        read.path = QStringLiteral("/d/Data.txt");
        // Two flags give two clauses in one sentence, joined by “；”, with the line ends last. The
        // backup sentence follows once, whatever the number of clauses.
        read.reading = Report::DecodeErrors | Report::LfLineEnds;
        QTest::newRow("read: one reason and the line ends")
            << read
            << QStringLiteral("数据文件“%1”中有无法识别的字符，已尽量读取；以 LF 换行，保存时将改为 CR LF。"
                              "保存前会先把原文件原样备份在它旁边。")
                   .arg(path);
        // The row above already holds its own copy of the report, so changing it here leaves that
        // row with both flags. With this flag alone, the text about the line ends follows the file
        // name directly.
        read.reading = Report::LfLineEnds;
        QTest::newRow("read: the line ends alone")
            << read
            << QStringLiteral("数据文件“%1”以 LF 换行，保存时将改为 CR LF。保存前会先把原文件原样备份在它旁边。")
                   .arg(path);

        // The report itself has no path: each file left behind is a part with its own path and
        // error, and the sentence lists them in the order of the parts.
        Report stayed = report(Report::Kind::TemporariesStayed);
        for (const int e : {EACCES, EBUSY}) {
            Report part;
            part.path = QStringLiteral("/d/Data.txt.a%1Bcde").arg(e);
            // No system text is given, so “没有访问权限” and “文件正被其他程序占用” can only come from the codes
            // EACCES and EBUSY.
            part.system = {e, QString()};
            stayed.parts.push_back(part);
        }
        QTest::newRow("temporaries, each with its reason")
            << stayed
            << QStringLiteral("上次保存时留下的临时文件无法删除：“%1”（没有访问权限）、“%2”（文件正被其他程序占用）。"
                              "它们不是数据文件，可以手动删除。")
                   .arg(QDir::toNativeSeparators(stayed.parts[0].path), QDir::toNativeSeparators(stayed.parts[1].path));

        // Written, but not known to be on the disk: never "the file is as it was".
        for (const auto kind : {Report::Kind::SavedUnsynced, Report::Kind::CsvUnsynced}) {
            // The reason in the expected text comes from systemErrorText itself, so these rows
            // check where it stands in the sentence; its wording is checked by the first errno
            // row.
            Report unsynced = report(kind);
            unsynced.path = QStringLiteral("/d/Data.txt");
            unsynced.cause = Report::Cause::System;
            unsynced.system.code = EIO;
            QTest::addRow("unsynced %d", int(kind))
                << unsynced
                << (kind == Report::Kind::SavedUnsynced
                        ? QStringLiteral("数据文件“%1”已保存，但系统没能确认它已写入磁盘：%2。断电时这次修改可能丢失，请检查磁盘。")
                        : QStringLiteral("已写入“%1”，但系统没能确认它已写入磁盘：%2。断电时它可能丢失，请检查磁盘后再导出一次。"))
                       .arg(QDir::toNativeSeparators(unsynced.path), systemErrorText({EIO, QString()}));
        }

        Report imported = report(Report::Kind::Imported);
        imported.path = QStringLiteral("/d/old.txt");
        // number counts the records added and count all that were read: the text says 2 imported
        // and 5 - 2 = 3 already there.
        imported.number = 2;
        imported.count = 5;
        Report backedUp = report(Report::Kind::BackedUp);
        backedUp.otherPath = QStringLiteral("/d/old.txt.bak");
        // The part is worded as a report of its own and goes on a new line after the import's
        // sentence.
        imported.parts.push_back(backedUp);
        QTest::newRow("imported, some known, with the file's notice")
            << imported
            << QStringLiteral("已从 %1 导入 2 条记录；另有 3 条数据库里已经有了（以前导入过），没有重复添加。\n"
                              "保存前已把原数据文件原样备份为“%2”。")
                   .arg(QDir::toNativeSeparators(imported.path), QDir::toNativeSeparators(backedUp.otherPath));
        Report importFailed = report(Report::Kind::ImportFailed);
        importFailed.parts.push_back(report(Report::Kind::FileMissing));
        // push_back stored a copy, so the path is set on the part inside importFailed.
        importFailed.parts[0].path = QStringLiteral("/d/none.txt");
        QTest::newRow("import failed: why, then what was not done")
            << importFailed
            << QStringLiteral("找不到文件 %1。没有导入任何记录。")
                   .arg(QDir::toNativeSeparators(QStringLiteral("/d/none.txt")));

        // This one report serves three rows and gathers fields on the way: first no reason, then
        // number, then a part. Moving a row changes what it tests.
        Report away = report(Report::Kind::TeamUnreachable);
        away.path = QStringLiteral("postgresql://shop@db/orders");
        const QString keptLocally =
            QStringLiteral("\n列表是最后一次连上时的样子；这期间的修改先记在本机，连接恢复后自动保存。"
                           "Pellaro 会自己重新连接。");
        QTest::newRow("unreachable, no reason")
            << away << QStringLiteral("无法连接到团队数据库 postgresql://shop@db/orders。") + keptLocally;
        // With no part to give a reason, number = 1 is enough to add that the connection was
        // dropped.
        away.number = 1;
        QTest::newRow("unreachable, dropped without words")
            << away
            << QStringLiteral("无法连接到团队数据库 postgresql://shop@db/orders：与服务器的连接断开了。") + keptLocally;
        Report refused = report(Report::Kind::TeamConnectFailed);
        refused.detail = QStringLiteral("timeout expired");
        // number is still 1 here, so the row also shows that a reason in the parts replaces the
        // plain “与服务器的连接断开了”.
        away.parts.push_back(refused);
        QTest::newRow("unreachable, with the database's reason")
            << away
            << QStringLiteral("无法连接到团队数据库 postgresql://shop@db/orders：连不上服务器。请检查服务器是否开着、"
                              "地址和端口是否正确、网络是否通。\n详细信息：timeout expired")
                   + QStringLiteral("。") + keptLocally;
        // What libpq says, worded with what to do; its own words below.
        const std::pair<const char *, QString> failures[] = {
            {"FATAL:  password authentication failed for user \"kefu\"", QStringLiteral("密码不对")},
            {"FATAL:  database \"orders\" does not exist", QStringLiteral("没有这个数据库")},
            {"FATAL:  role \"kefu\" does not exist", QStringLiteral("没有这个账号")},
            {"FATAL:  no pg_hba.conf entry for host \"10.0.0.9\"", QStringLiteral("pg_hba.conf")},
            {"could not connect to server: Connection refused", QStringLiteral("连不上服务器")},
            {"FATAL:  pg_hba.conf rejects connection for host \"127.0.0.1\", user \"kefu\", database \"orders\", "
             "no encryption",
             QStringLiteral("服务器只接受加密连接")},
            {"SSL error: certificate verify failed", QStringLiteral("不是由你的 CA 证书签发的")},
            {"server certificate for \"db.shop.lan\" does not match host name \"10.0.0.5\"",
             QStringLiteral("主机名不一致")},
            {"root certificate file \"/home/kefu/.postgresql/root.crt\" does not exist",
             QStringLiteral("找不到 CA 证书文件")},
            {"server does not support SSL, but SSL was required", QStringLiteral("ssl = on")},
        };
        // Some of these messages share words, yet need different advice: three end in “does not
        // exist”, and two name pg_hba.conf, of which the one with “no encryption” must lead to
        // encrypted connections. A looser match in reportText, or another order of its tests, can
        // break a neighbouring row.
        for (const auto &[detail, advice] : failures) {
            Report failed = report(Report::Kind::TeamConnectFailed);
            failed.detail = QString::fromUtf8(detail);
            // Only a telling fragment of the advice is given, so the sentence around it can be
            // reworded without touching these rows.
            QTest::newRow(detail) << failed << advice + QStringLiteral("\u0001") + failed.detail;
        }

        Report cutOff = report(Report::Kind::TeamCommitCutOff);
        cutOff.parts.push_back(report(Report::Kind::TeamConnectionDropped));
        Report uncertain = report(Report::Kind::TeamCommitUncertain);
        // Three reports deep: the uncertain commit puts the cut-off's text in brackets, and that
        // one puts the dropped connection's after a colon. The inner sentence keeps its full stop,
        // hence “。）。” in the expected text.
        uncertain.parts.push_back(cutOff);
        QTest::newRow("uncertain commit: cut off, without the server's words")
            << uncertain
            << QStringLiteral(
                   "提交修改时与数据库的连接中断了，无法确认修改是否已经保存（保存时与数据库服务器的连接断开了，"
                   "不知道这次修改是否已经保存：无法连接到数据库服务器：连接已断开。）。"
                   "重新连接后请查看这条记录。");

        Report bar = report(Report::Kind::TeamCellSeparator);
        // For a refused cell, number is the column, which the text turns into the heading 「备注」;
        // detail is the cell's content, quoted as it is.
        bar.number = RecordTable::Remark;
        bar.detail = QStringLiteral("a|b");
        Report change = report(Report::Kind::TeamChangeRefused);
        change.parts.push_back(bar);
        QTest::newRow("change refused: the cell by its column")
            << change << QStringLiteral("「备注」里有“|”或回车符，记录文件存不下这样的文字：a|b。没有保存任何修改。");
        Report nul = report(Report::Kind::TeamCellNul);
        nul.number = RecordTable::QQ;
        nul.detail = QStringLiteral("12");
        // The same field means two things here: number in the import report is the record's place,
        // 3, while in its part it is the column of the cell.
        Report import = report(Report::Kind::TeamImportRefused);
        import.number = 3;
        import.parts.push_back(nul);
        QTest::newRow("import refused: which record, which cell")
            << import
            << QStringLiteral("第 3 条记录无法导入：「QQ」里有空字符（NUL），数据库存不下：12。没有导入任何记录。");

        Report conflict = report(Report::Kind::TeamConflict);
        // The QQ is empty, so the record goes by its WangWang, as “旺旺 小王”.
        Report changed = record(QString(), QStringLiteral("小王"));
        changed.kind = Report::Kind::TeamChangedBy;
        changed.detail = QStringLiteral("李四@二号机");
        // Built in the system's own time zone, so that the expected 10:32 holds wherever the test
        // runs.
        changed.when = QDateTime(QDate(2026, 12, 17), QTime(10, 32), QTimeZone::systemTimeZone());
        conflict.parts.push_back(changed);
        // Without names or a detail the text falls back to “一条记录” and “其他人”, rather than leaving a
        // gap.
        conflict.parts.push_back(report(Report::Kind::TeamRemovedBy));
        QTest::newRow("conflict: whose and when; a removed record unknown here")
            << conflict
            << QStringLiteral("其他人在你之前改动了这些记录，你的修改没有覆盖它们，列表显示的是对方的版本："
                              "旺旺 小王（李四@二号机 于 12月17日 10:32 修改）；一条记录（已被其他人删除）。"
                              "要用你的修改覆盖，点“仍用我的”。");

        Report held = report(Report::Kind::TeamStepHeld);
        held.number = 1;
        // The first two records differ only in WangWang; both are named “QQ 12345”, which is said
        // once. The third name has 25 characters, so it is cut after 24 and gets “…”.
        held.parts = {record(QStringLiteral("12345"), QString()), record(QStringLiteral("12345"), QStringLiteral("b")),
                      record(QString(), QStringLiteral("一个很长很长很长很长很长很长很长很长的旺旺账号名字"))};
        QTest::newRow("held undo: each name once, long ones shortened")
            << held
            << QStringLiteral("其他人在这次修改之后又改动了这些记录：QQ 12345、旺旺 "
                              "一个很长很长很长很长很长很长很长很长的旺旺账号名…。"
                              "撤销会改掉他们的修改，所以还没有撤销；要照样撤销，点“仍用我的”。");
    }

    void composedTexts()
    {
        QFETCH(Report, report);
        QFETCH(QString, text);
        // "advice\u0001detail": the advice somewhere in the first line, the
        // library's words alone on the last.
        if (text.contains(QChar(1))) {
            // “密码不对”, U+0001 and “FATAL: …” come apart here; the detail is everything after the
            // first separator.
            const QString advice = text.section(QChar(1), 0, 0), detail = text.section(QChar(1), 1);
            const QString said = reportText(report);
            QVERIFY2(said.section(u'\n', 0, 0).contains(advice), qPrintable(said));
            // The last line must equal the detail exactly, so nothing may follow it, not even a
            // full stop. Inside the unreachable report the same detail does get one, as more
            // sentences come after it.
            QCOMPARE(said.section(u'\n', -1), QStringLiteral("详细信息：") + detail);
            return;
        }
        QCOMPARE(reportText(report), text);
    }

    // The rows fix the rules that the composed texts rely on when they name a record.
    void aRecordIsNamedByItsQQElseItsWangWang_data()
    {
        QTest::addColumn<QString>("qq");
        QTest::addColumn<QString>("wangWang");
        QTest::addColumn<QString>("name");
        // The blanks around the number go, and the WangWang is not mentioned once there is a QQ.
        QTest::newRow("QQ") << " 12345 "
                            << "旺旺"
                            << "QQ 12345";
        // A QQ of blanks alone counts as none, so the trimming has to come before the choice
        // between the two.
        QTest::newRow("no QQ") << "  "
                               << " 买家 "
                               << "旺旺 买家";
        QTest::newRow("long") << QString(30, u'9') << ""
                              << "QQ " + QString(24, u'9') + "…";
        // The boundary: 24 characters stay whole, so “…” appears only when something was really
        // cut.
        QTest::newRow("24 whole") << QString(24, u'9') << ""
                                  << "QQ " + QString(24, u'9');
    }

    void aRecordIsNamedByItsQQElseItsWangWang()
    {
        QFETCH(QString, qq);
        QFETCH(QString, wangWang);
        QFETCH(QString, name);
        QCOMPARE(recordName({"2026/12/1", qq, wangWang, "2026/12/8", "", ""}), name);
    }

    // Chinese sentences take Chinese punctuation: every report, of every
    // cause, and the windows' own sentences. A path, an address or a
    // number between them keeps its own.
    void chinesePunctuationInEveryMessage()
    {
        QStringList texts;
        // The loops run over the numeric values of both enums, so TeamImportCutOff and
        // ReadOnlyFile have to be the last ones. A kind or cause added after them would go
        // unchecked until the bound is moved.
        for (int k = 0; k <= int(Report::Kind::TeamImportCutOff); ++k) {
            for (int c = 0; c <= int(Report::Cause::ReadOnlyFile); ++c) {
                // Kinds and causes are combined freely, also in pairs that make little sense
                // together, so reportText has to return for every one of them. The fields are
                // filled so that clauses left out when empty get checked too.
                Report r = report(Report::Kind(k));
                r.cause = Report::Cause(c);
                r.path = QStringLiteral("/d/Data.txt");
                r.otherPath = QStringLiteral("/d/Data.txt.1.bak");
                r.names = QStringList{QStringLiteral("2026/12/1"),
                                      QStringLiteral("12345"),
                                      QStringLiteral("小王"),
                                      QStringLiteral("2026/12/8"),
                                      {},
                                      {}};
                r.detail = QStringLiteral("细节");
                r.number = 2;
                r.count = 3;
                r.limit = 1 << 20;
                r.reading = Report::Utf8 | Report::LfLineEnds;
                r.system.code = c == 1 ? ENOSPC : 0;
                // One named record as a part gives the kinds that list records or quote a reason
                // something to work with.
                r.parts.push_back(record(QStringLiteral("12345"), QStringLiteral("小王")));
                texts << reportText(r);
            }
        }
        // These sentences do not come from reportText and are listed by hand: a new one is checked
        // only once it is added here. Texts with variants appear once for each, such as
        // dueStatusText with 3 and 1, with 3 alone and with 0.
        texts << MainWindow::closeQuestion() << MainWindow::changedElsewhereText() << MainWindow::emptyListText()
              << MainWindow::teamChoiceText(true) << MainWindow::teamChoiceText(false)
              << MainWindow::settingsNotSavedText(QStringLiteral("/d/.pellaro.ini"), true)
              << MainWindow::aboutTeamText(QStringLiteral("postgresql://kefu@db/shop"))
              << dueStatusText(3, 1) << dueStatusText(3) << dueStatusText(0) << unreadableDatesText(2)
              << missingAccountText() << recordGoneText() << stillLoadingText() << fileUnreadableText("/d/Data.txt")
              << TrayReminder::notificationText(3, 1) << TrayReminder::toolTipText(3, 1)
              << AddRecordDialog::qqShapeText() << AddRecordDialog::nothingInClipboardText()
              << AddRecordDialog::remarkCutText() << AddRecordDialog::addedText(QStringLiteral("QQ 12345"));
        // Catches ASCII punctuation right after a Chinese character, as in “保存.”, or right before
        // one, as in “:保存”. The full stop is missing from the second set, so a dot in front of a
        // Chinese character passes.
        const QRegularExpression ascii(
            QStringLiteral("[\\x{4e00}-\\x{9fff}][,.;:?!()]|[,;:?!()][\\x{4e00}-\\x{9fff}]"));
        // An address has ASCII punctuation of its own, so it is taken out of a copy before the
        // match; a failure still prints the whole text.
        const QRegularExpression address(QStringLiteral("postgresql://\\S*"));
        for (const QString &text : texts)
            QVERIFY2(!ascii.match(QString(text).remove(address)).hasMatch(), qPrintable(text));
    }
};

// Only a QCoreApplication exists here, so no widget may be created: the windows' sentences are
// reached through static functions.
QTEST_GUILESS_MAIN(ReportTextsTest)
#include "reporttexts_test.moc"
