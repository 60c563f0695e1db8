#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pellaro {

// What a seller copies out of a chat window or a sheet, read as orders: a
// QQ number (5 to 11 digits standing alone), a WangWang account (named by a
// label such as "旺旺：", else the first word that is not the number, a
// time or a date), and what is left as the remark.
struct ChatEntry
{
    QString qq;
    QString wangWang;
    QString remark;

    bool isEmpty() const { return qq.isEmpty() && wangWang.isEmpty(); }
};

// 5 to 11 digits: what a QQ number is.
bool looksLikeQQ(const QString &text);
ChatEntry parseChatLine(const QString &line);
// The lines of a pasted text that hold anything.
QStringList chatLines(const QString &text);
// Several lines as a table for the import preview, UTF-8, tab-separated: a
// sheet's copy whose first line names its columns as it is, anything else
// one order a line under the header "QQ 旺旺 备注".
QByteArray chatLinesAsTable(const QStringList &lines);

} // namespace pellaro
