#pragma once

#include "core/ChangeHistory.h"
#include "core/CsvImport.h"
#include "core/OrderBook.h"
#ifdef PELLARO_HAVE_TEAM
#include "core/TeamDatabase.h"
#endif

#include <QString>
#include <QStringList>

namespace pellaro {

// What the windows say of the order book: the book reports counts and
// reasons, these word them.

// The status line: "今日：有N单需要确认" while nothing is overdue, else how
// many fall due today and how many are late, apart.
QString dueStatusText(qsizetype dueCount, qsizetype overdueCount = 0);
// Records not handled whose RemindDate cannot be read.
QString unreadableDatesText(qsizetype count);
// An add or an edit with neither QQ nor WangWang.
QString missingAccountText();
// An edit whose record is no longer in the table (removed, or not found
// again by a reload).
QString recordGoneText();
// Team mode: a change asked for before the records have arrived.
QString stillLoadingText();
// Team mode, the status line: before the records have arrived, the list
// is not known to be empty; while the server is away, the counts are
// those of `time` ("HH:mm").
QString teamConnectingText();
QString teamUnknownText();
QString teamLastKnownText(const QString &time);
// The record file lost its read permission while the program runs.
QString fileUnreadableText(const QString &path);

// Why the book refused a command; empty for Outcome::Refusal::None.
QString refusalText(Outcome::Refusal refusal);
// What the message bar shows of a command's outcome as errors: why it was
// refused, then what went wrong.
QStringList errorTexts(const Outcome &outcome);
// And what it shows as notices.
QStringList noticeTexts(const Outcome &outcome);

// What the user reads of a report of the records' store.
QString reportText(const Report &report);
QStringList reportTexts(const Reports &reports);
// "将导入 3 条记录。1 行与列表中已有的记录（…）相同，不会导入：第 4 行。",
// or with `done`, "已导入 …"; each reason names its lines.
QString importSummaryText(const ImportPlan &plan, bool done);
// Why a row is left out, as the preview marks it ("重复", "没有QQ也没有旺旺",
// "日期读不懂：昨天", …), or how it is read ("年份读作 2026"); empty for a row
// added as it stands.
QString importRowText(const ImportRow &row);
// One line per row left out: "第 5 行：重复（与第 3 行相同）".
QStringList importSkippedLines(const ImportPlan &plan);
// A short reason for a failed file operation, from the error number where
// that says more than the system's words.
QString systemErrorText(const SystemError &error);

// How a record is named in a menu or a message: "QQ 12345", else "旺旺 abc".
QString recordName(const RecordTable::Cells &cells);
// A step of the history: "删除记录（QQ 12345）", "标记为已操作（3 条记录）",
// "导入记录（2 条）".
QString stepText(const ChangeStep &step);
// The undo and redo menu items: "撤销 删除记录（QQ 12345）", or "撤销" when
// there is no step (null).
QString undoText(const ChangeStep *next);
QString redoText(const ChangeStep *next);

#ifdef PELLARO_HAVE_TEAM
// One change of 修改记录's history, with who and when (local time):
// "12月18日 14:05 王五 改了：是否操作 （空）→ OK".
QString historyEntryText(const TeamHistoryEntry &entry, const QDate &today);
#endif

} // namespace pellaro
