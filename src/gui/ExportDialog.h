#pragma once

#include "core/CsvFormat.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace pellaro {

// Where to export, which records (those the list shows, or all) and in
// which encoding. 导出 hands the choice over; the dialog writes nothing.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    ExportDialog(qsizetype shownCount, qsizetype allCount, const QString &suggestedPath, QWidget *parent = nullptr);

    QString path() const;
    bool shownOnly() const;
    CsvEncoding encoding() const;

signals:
    void exportRequested();

private:
    QLineEdit *m_path = nullptr;
    QRadioButton *m_shown = nullptr;
    QComboBox *m_encoding = nullptr;
};

} // namespace pellaro
