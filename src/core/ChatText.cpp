#include "core/ChatText.h"

#include "core/CsvImport.h"

#include <QRegularExpression>

namespace pellaro {

namespace {

const QRegularExpression &qqPattern()
{
    // Digits not part of a longer run of digits (an order number, a phone
    // number) and not of a word (a WangWang account such as tb12345678).
    static const QRegularExpression re(QStringLiteral("(?<![0-9A-Za-z_])[0-9]{5,11}(?![0-9A-Za-z_])"));
    return re;
}

const QRegularExpression &labelledQQ()
{
    static const QRegularExpression re(QStringLiteral("(?:QQ|qq|扣扣)\\s*(?:号码|号)?\\s*[:：]?\\s*([0-9]{5,11})(?![0-9])"));
    return re;
}

const QRegularExpression &labelledWangWang()
{
    static const QRegularExpression re(
        QStringLiteral("(?:旺旺|阿里旺旺|wangwang|WangWang|买家|会员名|淘宝)\\s*(?:账号|号|名)?\\s*[:：]\\s*([^\\s,，;；|]+)"));
    return re;
}

// Words that are no account: a time, a date, a label left alone.
bool isNoise(const QString &word)
{
    static const QRegularExpression re(
        QStringLiteral("^(?:\\d{1,2}:\\d{2}(?::\\d{2})?|\\d{2,4}[-/.年]\\d{1,2}[-/.月]\\d{1,2}日?|QQ|qq|旺旺|[:：()（）\\[\\]【】<>《》-]+)$"));
    return re.match(word).hasMatch();
}

QString tidy(QString text)
{
    // Brackets emptied by taking the number out of "张三(12345678)".
    static const QRegularExpression emptyBrackets(QStringLiteral("[(（\\[【<《]\\s*[)）\\]】>》]"));
    text.remove(emptyBrackets);
    return text;
}

} // namespace

bool looksLikeQQ(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{5,11}$"));
    return re.match(text.trimmed()).hasMatch();
}

ChatEntry parseChatLine(const QString &line)
{
    ChatEntry entry;
    QString rest = line;
    QRegularExpressionMatch m = labelledQQ().match(rest);
    if (!m.hasMatch())
        m = qqPattern().match(rest);
    if (m.hasMatch()) {
        entry.qq = m.captured(m.lastCapturedIndex());
        rest.remove(m.capturedStart(0), m.capturedLength(0));
    }
    m = labelledWangWang().match(rest);
    if (m.hasMatch()) {
        entry.wangWang = m.captured(1);
        rest.remove(m.capturedStart(0), m.capturedLength(0));
    }
    static const QRegularExpression separators(QStringLiteral("[\\s,，;；|]+"));
    QStringList words = tidy(rest).split(separators, Qt::SkipEmptyParts);
    words.removeIf([](const QString &w) { return isNoise(w); });
    // An account has a letter or a character in it; a bare number is
    // something else (an order number), kept in the remark.
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    if (entry.wangWang.isEmpty()) {
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (!digitsOnly.match(words[i]).hasMatch()) {
                entry.wangWang = words.takeAt(i);
                break;
            }
        }
    }
    entry.remark = words.join(u' ');
    return entry;
}

QStringList chatLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n"))))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

QByteArray chatLinesAsTable(const QStringList &lines)
{
    if (!lines.isEmpty() && lines.front().contains(u'\t')
        && guessColumns(lines.front().split(u'\t')).hasAccount())
        return lines.join(QStringLiteral("\r\n")).toUtf8();
    // Tabs and line ends cannot be in a cell of this table.
    auto cell = [](QString s) { return s.replace(u'\t', u' '); };
    QStringList table{QStringLiteral("QQ\t旺旺\t备注")};
    for (const QString &line : lines) {
        const ChatEntry e = parseChatLine(line);
        table << cell(e.qq) + u'\t' + cell(e.wangWang) + u'\t' + cell(e.remark);
    }
    return table.join(QStringLiteral("\r\n")).toUtf8();
}

} // namespace pellaro
