#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pellaro {

class MainWindow;

// The add-record dialog: one new record, dated today and due some days later,
// goes to the top of the list and into the record file.
class AddRecordDialog : public QWidget
{
    Q_OBJECT

public:
    explicit AddRecordDialog(MainWindow &main);

    // What reaches a cell from an entry: a "|" would split the cell and a line
    // break the record, so they become "｜" and "-".
    static QString cleanEntry(const QString &text);

    // Adds the record and closes; refuses (and stays open) when both QQ and
    // WangWang are empty. Returns whether a record was added.
    bool Command1_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void limitRemark();

    MainWindow &m_main;
    QLineEdit *m_qq = nullptr;
    QLineEdit *m_ww = nullptr;
    QPlainTextEdit *m_remark = nullptr;
    QPushButton *m_add = nullptr;
    QComboBox *m_days = nullptr;
};

} // namespace pellaro
