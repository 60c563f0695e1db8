/*
 * Lets the user match the columns of a parsed table to the fields of a record and shows at once
 * what an import would do. Every change of a choice runs update(), which reads the widgets through
 * columns(), makes a new plan against the existing records and redraws the preview, the summary
 * and the import button from it. The plan in m_plan is the state they share, so it has to be set
 * before fillPreview() runs. Pressing the import button plans once more and then emits the records
 * with a closing text.
 */
#include "gui/ImportDialog.h"

#include "gui/BookTexts.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace pellaro {

namespace {

QString encodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Gb18030:
        return QStringLiteral("GB18030/GBK");
    case TextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TextEncoding::Utf16:
        return QStringLiteral("UTF-16");
    }
    return {};
}

} // namespace

// The table and the test for removed records are moved in, but the existing records are kept by
// reference and must outlive the dialog, as each new plan reads them again.
ImportDialog::ImportDialog(const QString &fileName, CsvTable csv, const RecordTable &existing, QDate today,
                           QWidget *parent, RemovedRecordTest removed)
    : QDialog(parent), m_csv(std::move(csv)), m_existing(existing), m_today(today), m_removed(std::move(removed))
{
    setObjectName(QStringLiteral("Fimport"));
    setWindowTitle(QStringLiteral("导入记录"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The records must not change under the preview's count of copies.
    setWindowModality(Qt::ApplicationModal);
    resize(760, 560);

    auto *layout = new QVBoxLayout(this);
    auto *info = new QLabel(QStringLiteral("文件：%1　　编码：%2　　分隔符：%3　　共 %4 行（下面是前 %5 行和所有不导入的行，"
                                           "左边是文件中的行号）")
                                .arg(fileName, encodingName(m_csv.encoding),
                                     m_csv.separator == u'\t' ? QStringLiteral("制表符") : QStringLiteral("逗号"))
                                .arg(m_csv.rows.size())
                                .arg(qMin<qsizetype>(PreviewRows, qsizetype(m_csv.rows.size()))),
                            this);
    info->setObjectName(QStringLiteral("fileInfo"));
    info->setWordWrap(true);
    layout->addWidget(info);

    // The widest row decides: a header of 5 names and a row of 7 cells give 7 columns, so no cell
    // is out of reach. The count must be known before addColumnChoice() runs, which lists that
    // many columns.
    m_columnCount = int(m_csv.header.size());
    for (const QStringList &row : m_csv.rows)
        m_columnCount = qMax(m_columnCount, int(row.size()));
    // The first column says what happens to the row; the file's follow.
    m_preview = new QStandardItemModel(0, m_columnCount + 1, this);
    auto *table = new QTableView(this);
    table->setObjectName(QStringLiteral("preview"));
    table->setModel(m_preview);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setDefaultSectionSize(110);
    layout->addWidget(table, 1);

    auto *box = new QGroupBox(QStringLiteral("各列的用途（已按标题选好，可以改）"), this);
    auto *form = new QFormLayout(box);
    m_qq = addColumnChoice("qqColumn");
    m_wangWang = addColumnChoice("wangWangColumn");
    m_date = addColumnChoice("dateColumn");
    m_remark = addColumnChoice("remarkColumn");
    m_status = addColumnChoice("statusColumn");
    form->addRow(QStringLiteral("QQ："), m_qq);
    form->addRow(QStringLiteral("旺旺："), m_wangWang);
    form->addRow(QStringLiteral("下单日期（没有时用今天）："), m_date);
    form->addRow(QStringLiteral("备注："), m_remark);
    form->addRow(QStringLiteral("是否操作："), m_status);
    m_remindColumn = addColumnChoice("remindColumn");
    form->addRow(QStringLiteral("提醒日期："), m_remindColumn);
    m_days = new QSpinBox(box);
    m_days->setObjectName(QStringLiteral("remindDays"));
    // setColumns() clamps to the same limits; change both together.
    m_days->setRange(1, 15);
    m_days->setValue(7);
    m_days->setPrefix(QStringLiteral("下单日期后 "));
    m_days->setSuffix(QStringLiteral(" 天"));
    form->addRow(QStringLiteral("没有提醒日期时："), m_days);
    m_acceptYears = new QCheckBox(QStringLiteral("年份只有两位的日期按上面显示的读法导入"), box);
    m_acceptYears->setObjectName(QStringLiteral("acceptTwoDigitYears"));
    // Hidden until update() finds dates in the plan that need the question.
    m_acceptYears->setVisible(false);
    form->addRow(m_acceptYears);
    layout->addWidget(box);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    auto *buttons = new QDialogButtonBox(this);
    m_import = buttons->addButton(QStringLiteral("导入"), QDialogButtonBox::AcceptRole);
    m_import->setObjectName(QStringLiteral("importButton"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_import, &QPushButton::clicked, this, [this] {
        // Counted again at the last moment, against the records as they are.
        update();
        // The new plan can be empty although the button was enabled when pressed; update() has
        // then disabled it and renewed the summary.
        if (m_plan.records.empty())
            return;
        // The records go out as a reference to m_plan, which the next update() replaces, so a
        // receiver that needs them later has to copy them.
        emit importRequested(m_plan.records, importSummaryText(m_plan, true));
    });

    // All the widgets have to exist by now, because setColumns() ends in update(), which writes to
    // the preview, the summary and the button.
    setColumns(guessColumns(m_csv.header));
    for (QComboBox *choice : {m_qq, m_wangWang, m_date, m_remark, m_status, m_remindColumn})
        connect(choice, &QComboBox::currentIndexChanged, this, &ImportDialog::update);
    connect(m_days, &QSpinBox::valueChanged, this, &ImportDialog::update);
    connect(m_acceptYears, &QCheckBox::toggled, this, &ImportDialog::update);
    table->setColumnWidth(0, 170);
    update();
}

// Each item's data is the column's number from 0, or -1 for none, while its text counts from 1:
// the third column reads 第 3 列 and carries 2. columns() and setColumns() work with the data, not
// with the item's index.
QComboBox *ImportDialog::addColumnChoice(const char *objectName)
{
    auto *choice = new QComboBox(this);
    choice->setObjectName(QString::fromLatin1(objectName));
    choice->addItem(QStringLiteral("（无）"), -1);
    for (int c = 0; c < m_columnCount; ++c) {
        const QString name = c < m_csv.header.size() ? m_csv.header[c] : QString();
        // The name is put in last, so a percent sign with a digit in a header is not taken for a
        // place to fill.
        choice->addItem(QStringLiteral("第 %1 列：%2").arg(c + 1).arg(name), c);
    }
    return choice;
}

ImportColumns ImportDialog::columns() const
{
    ImportColumns c;
    c.qq = m_qq->currentData().toInt();
    c.wangWang = m_wangWang->currentData().toInt();
    c.recordDate = m_date->currentData().toInt();
    c.remark = m_remark->currentData().toInt();
    c.status = m_status->currentData().toInt();
    c.remindDate = m_remindColumn->currentData().toInt();
    c.days = m_days->value();
    c.acceptTwoDigitYears = m_acceptYears->isChecked();
    return c;
}

// findData() turns a column number into an item's index, as -1 into 0 and 2 into 3. Days outside
// the range are clamped, 0 to 1 and 30 to 15, so columns() may return another number than was
// given.
void ImportDialog::setColumns(const ImportColumns &c)
{
    // Without the blockers each setter below could run update() with only some of the new choices
    // in place. They last to the end of the method, and the one update() there plans with the full
    // set.
    const QSignalBlocker blockers[] = {
        QSignalBlocker(m_qq),           QSignalBlocker(m_wangWang), QSignalBlocker(m_date), QSignalBlocker(m_remark),
        QSignalBlocker(m_remindColumn), QSignalBlocker(m_status),   QSignalBlocker(m_days),
        QSignalBlocker(m_acceptYears)};
    Q_UNUSED(blockers);
    m_qq->setCurrentIndex(m_qq->findData(c.qq));
    m_wangWang->setCurrentIndex(m_wangWang->findData(c.wangWang));
    m_date->setCurrentIndex(m_date->findData(c.recordDate));
    m_remark->setCurrentIndex(m_remark->findData(c.remark));
    m_status->setCurrentIndex(m_status->findData(c.status));
    m_remindColumn->setCurrentIndex(m_remindColumn->findData(c.remindDate));
    m_days->setValue(qBound(1, c.days, 15));
    m_acceptYears->setChecked(c.acceptTwoDigitYears);
    update();
}

// Hides QWidget::update(): within this class the name makes a new plan and does not ask for a
// repaint.
void ImportDialog::update()
{
    const ImportColumns c = columns();
    // The preview's headers say where each column goes.
    const std::pair<int, QString> uses[] = {{c.qq, QStringLiteral("QQ")},
                                            {c.wangWang, QStringLiteral("旺旺")},
                                            {c.recordDate, QStringLiteral("下单日期")},
                                            {c.remark, QStringLiteral("备注")},
                                            {c.status, QStringLiteral("是否操作")},
                                            {c.remindDate, QStringLiteral("提醒日期")}};
    m_preview->setHeaderData(0, Qt::Horizontal, QStringLiteral("导入情况"));
    for (int column = 0; column < m_columnCount; ++column) {
        QString text = column < m_csv.header.size() ? m_csv.header[column] : QString();
        // A column chosen for two uses gets a line for each; a use set to -1 matches no column.
        for (const auto &[used, name] : uses) {
            if (used == column)
                text += QStringLiteral("\n→ ") + name;
        }
        m_preview->setHeaderData(column + 1, Qt::Horizontal, text);
    }
    // Without an account column there is nothing to plan. The old plan is emptied so that plan()
    // does not go on offering records from the earlier choice, and the rows are shown with no
    // outcome.
    if (!c.hasAccount()) {
        m_plan = ImportPlan();
        fillPreview();
        m_summary->setText(QStringLiteral("请选择QQ列或旺旺列（至少一个）。"));
        m_import->setEnabled(false);
        return;
    }
    m_plan = planImport(m_csv, c, m_existing, m_today, m_removed);
    fillPreview();
    // Either count is enough to show the box. Hiding it does not clear its tick, which columns()
    // still reads.
    m_acceptYears->setVisible(m_plan.twoDigitYears > 0 || m_plan.twoDigitsRead > 0);
    m_summary->setText(importSummaryText(m_plan, false));
    m_import->setEnabled(!m_plan.records.empty());
}

void ImportDialog::fillPreview()
{
    // Removing the rows keeps the column headers that update() has just set; clearing the model
    // would drop them too.
    m_preview->removeRows(0, m_preview->rowCount());
    int marked = 0;
    for (size_t r = 0; r < m_csv.rows.size(); ++r) {
        // The plan's rows are matched to the file's by index. After an emptied plan there are
        // none, and the pointer is null.
        const ImportRow *planned = r < m_plan.rows.size() ? &m_plan.rows[r] : nullptr;
        const bool left = planned && planned->mark != ImportRow::Mark::Added;
        // The first 20 rows are shown whatever happens to them, later ones only when left out, and
        // at most 1000 of those: a file of 5000 rows that are all left out shows 1020.
        if (r >= size_t(PreviewRows) && (!left || marked >= MarkedRows))
            continue;
        // Adds 1 only past the first rows, so rows left out among the first 20 do not use up the
        // limit.
        marked += r >= size_t(PreviewRows);
        QList<QStandardItem *> items;
        QString how = planned ? importRowText(*planned) : QString();
        if (planned && how.isEmpty())
            how = QStringLiteral("导入");
        auto *mark = new QStandardItem(how);
        // A row counts as left out only when it has a plan entry, so planned is not null here.
        if (left) {
            mark->setForeground(QColor(0xB0, 0x00, 0x20));
            mark->setToolTip(planned->refused() ? QStringLiteral("这一行不会导入，请在文件中改正")
                                                : QStringLiteral("这一行不会导入"));
        }
        items << mark;
        // A row shorter than the widest is filled up with empty cells.
        for (int c = 0; c < m_columnCount; ++c)
            items << new QStandardItem(c < m_csv.rows[r].size() ? m_csv.rows[r][c] : QString());
        for (QStandardItem *item : items) {
            item->setEditable(false);
            if (left && item != mark)
                item->setForeground(QColor(0x80, 0x80, 0x80));
        }
        m_preview->appendRow(items);
        const qsizetype line = r < m_csv.lines.size() ? m_csv.lines[r] : qsizetype(r) + 2;
        // Set after the row is appended, since the model takes a header only for a row it has. The
        // last row's number is used instead of r, because skipped rows make the two differ.
        m_preview->setHeaderData(m_preview->rowCount() - 1, Qt::Vertical, QString::number(line));
    }
}

} // namespace pellaro
