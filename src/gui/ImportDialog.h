#pragma once

#include "core/CsvImport.h"

#include <QDate>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStandardItemModel;

namespace pellaro {

// The preview of a table to import: its first rows and every row it leaves
// out, each under its line of the file with what happens to it (重复, 没有QQ也没有旺旺,
// 日期读不懂, …), which column is the QQ, the WangWang account, the order's
// date, the remark, the handled flag and the reminder date (a column; where
// it has none, some days after the order's date), and what the import would
// add and leave out. Rows whose dates have a two-digit year come in only when
// the user accepts the reading shown. Nothing is written until 导入 is
// pressed; then importRequested hands the records over.
class ImportDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int PreviewRows = 20;
    // Rows left out shown after the first ones; enough for any real mistake.
    static constexpr int MarkedRows = 1000;

    ImportDialog(const QString &fileName, CsvTable csv, const RecordTable &existing, QDate today,
                 QWidget *parent = nullptr, RemovedRecordTest removed = {});

    ImportColumns columns() const;
    void setColumns(const ImportColumns &columns);
    // The records that 导入 would add now, and what it leaves out.
    const ImportPlan &plan() const { return m_plan; }

signals:
    void importRequested(const std::vector<RecordTable::Cells> &records, const QString &doneText);

private:
    QComboBox *addColumnChoice(const char *objectName);
    void update();
    void fillPreview();

    CsvTable m_csv;
    const RecordTable &m_existing;
    QDate m_today;
    RemovedRecordTest m_removed;
    int m_columnCount = 0;
    ImportPlan m_plan;
    QStandardItemModel *m_preview = nullptr;
    QComboBox *m_qq = nullptr;
    QComboBox *m_wangWang = nullptr;
    QComboBox *m_date = nullptr;
    QComboBox *m_remark = nullptr;
    QComboBox *m_status = nullptr;
    QComboBox *m_remindColumn = nullptr;
    QSpinBox *m_days = nullptr;
    QCheckBox *m_acceptYears = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_import = nullptr;
};

} // namespace pellaro
