#pragma once

#include "core/CsvFormat.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace pellaro {

// Where to export, which records (those the list shows, or all) and in
// which form: an .xlsx spreadsheet first where the build has it, then CSV in
// GB18030 or UTF-8. 导出 hands the choice over; the dialog writes nothing.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    ExportDialog(qsizetype shownCount, qsizetype allCount, const QString &suggestedPath, QWidget *parent = nullptr);

    QString path() const;
    bool shownOnly() const;
    bool xlsx() const;
    CsvEncoding encoding() const; // of a CSV file

signals:
    void exportRequested();

private:
    QLineEdit *m_path = nullptr;
    QRadioButton *m_shown = nullptr;
    QComboBox *m_format = nullptr;
};

} // namespace pellaro
