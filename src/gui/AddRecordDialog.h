#pragma once

#include "core/RecordTable.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pellaro {

struct NewRecord;
struct RecordEdit;

// The add-record dialog: the user types one new record and asks for it to be
// added (addRequested); whoever adds it closes the dialog. Given a record,
// the same dialog edits it ("修改记录"): filled with its QQ, WangWang and
// remark, the reminder left as it is unless a day count is chosen
// (editRequested).
class AddRecordDialog : public QWidget
{
    Q_OBJECT

public:
    // A new record's reminder starts at `defaultDays` (the user's setting).
    explicit AddRecordDialog(const RecordTable::Cells *record = nullptr, int defaultDays = 7);

    static QString unchangedText();
    // The edit dialog's first choice, with the reminder date it keeps: "不变（12月19日）".
    static QString unchangedText(const QString &remindDate);
    // A day choice with the date it means: "7 天后（12月23日）".
    static QString daysText(int days);
    static QString remarkCutText();

    static QString qqShapeText();
    static QString nothingInClipboardText();
    static QString addedText(const QString &name);

    // The record as typed. Refuses, with a message and the focus on QQ, when
    // both QQ and WangWang are empty; otherwise asks for it to be added (or
    // saved, when editing). With `thenNext` (保存并继续) the dialog stays
    // for the next order once it is added.
    bool requestAdd(bool thenNext = false);
    // Whoever added the record says so: the dialog closes, or after
    // 保存并继续 empties for the next order, the day count kept, the
    // keyboard in QQ.
    void addDone();
    // Fills QQ and WangWang (and an empty remark) from a line copied out of
    // a chat; false, and a note, when it holds neither.
    bool fillFromText(const QString &text);

    // Editing: the record changed underneath (another agent, a reload).
    // A field still as the dialog showed it (`shown`) takes the new text and
    // `shown` follows; a field the user changed keeps the user's text, and
    // saving asks which stands. `note` says what happened; empty hides it.
    void takeChange(const RecordTable::Cells &now, RecordTable::Cells &shown, const QString &note);
    void setNote(const QString &note);
    // Team mode: the record's latest changes, newest first, in a strip
    // below the rest (made at the first call).
    void setHistory(const QStringList &lines);

signals:
    void addRequested(const NewRecord &record);
    void editRequested(const RecordEdit &edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void limitRemark();
    void checkQQShape();

    QLineEdit *m_qq = nullptr;
    QLineEdit *m_ww = nullptr;
    QPlainTextEdit *m_remark = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_addMore = nullptr; // 保存并继续; none when editing
    QLabel *m_note = nullptr;         // the QQ's shape, the clipboard, the last add
    QPlainTextEdit *m_history = nullptr;
    bool m_thenNext = false;
    QComboBox *m_days = nullptr;
    QLabel *m_cutNote = nullptr;
    QLabel *m_editNote = nullptr; // editing: what happened to the record meanwhile
    bool m_edit = false;
};

} // namespace pellaro
