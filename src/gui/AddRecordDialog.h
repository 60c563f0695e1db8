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

    // The record as typed. Refuses, with a message and the focus on QQ, when
    // both QQ and WangWang are empty; otherwise asks for it to be added (or
    // saved, when editing).
    bool requestAdd();

    // Editing: the record changed underneath (another agent, a reload).
    // A field still as the dialog showed it (`shown`) takes the new text and
    // `shown` follows; a field the user changed keeps the user's text, and
    // saving asks which stands. `note` says what happened; empty hides it.
    void takeChange(const RecordTable::Cells &now, RecordTable::Cells &shown, const QString &note);
    void setNote(const QString &note);

signals:
    void addRequested(const NewRecord &record);
    void editRequested(const RecordEdit &edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void limitRemark();

    QLineEdit *m_qq = nullptr;
    QLineEdit *m_ww = nullptr;
    QPlainTextEdit *m_remark = nullptr;
    QPushButton *m_add = nullptr;
    QComboBox *m_days = nullptr;
    QLabel *m_cutNote = nullptr;
    QLabel *m_note = nullptr; // editing: what happened to the record meanwhile
    bool m_edit = false;
};

} // namespace pellaro
