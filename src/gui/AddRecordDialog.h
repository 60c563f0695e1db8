#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pellaro {

struct NewRecord;

// The add-record dialog: the user types one new record and asks for it to be
// added (addRequested); whoever adds it closes the dialog.
class AddRecordDialog : public QWidget
{
    Q_OBJECT

public:
    AddRecordDialog();

    // The record as typed. Refuses, with a message and the focus on QQ, when
    // both QQ and WangWang are empty; otherwise asks for it to be added.
    bool requestAdd();

signals:
    void addRequested(const NewRecord &record);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void limitRemark();

    QLineEdit *m_qq = nullptr;
    QLineEdit *m_ww = nullptr;
    QPlainTextEdit *m_remark = nullptr;
    QPushButton *m_add = nullptr;
    QComboBox *m_days = nullptr;
};

} // namespace pellaro
