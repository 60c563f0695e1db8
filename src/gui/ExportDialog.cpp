/*
 * Asks for a target path, a range of records and a file form, and answers through getters that
 * read the widgets at the moment of the call, so the choice is kept nowhere else. The constructor
 * wires the parts together: a new form rewrites the path's ending, browsing replaces the path, and
 * the export button emits exportRequested while the dialog stays open. A receiver reads the
 * getters then, before the dialog is closed and deleted.
 */
#include "gui/ExportDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace pellaro {

namespace {

// The choices of 格式; a CSV one carries its encoding.
constexpr int XlsxChoice = -1;

} // namespace

ExportDialog::ExportDialog(qsizetype shownCount, qsizetype allCount, const QString &suggestedPath, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Fexport"));
    setWindowTitle(QStringLiteral("导出记录"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The counts it shows must stay those of the list.
    setWindowModality(Qt::ApplicationModal);
    auto *form = new QFormLayout(this);

    auto *fileRow = new QHBoxLayout;
    m_path = new QLineEdit(QDir::toNativeSeparators(suggestedPath), this);
    m_path->setObjectName(QStringLiteral("path"));
    m_path->setMinimumWidth(360);
    auto *browse = new QPushButton(QStringLiteral("浏览…"), this);
    browse->setObjectName(QStringLiteral("browse"));
    fileRow->addWidget(m_path, 1);
    fileRow->addWidget(browse);
    form->addRow(QStringLiteral("保存到："), fileRow);
    // The lambda asks xlsx(), which reads m_format, created only further down; a click cannot come
    // before the constructor has finished.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getSaveFileName(
            this, QStringLiteral("导出到"), path(),
            xlsx() ? QStringLiteral("表格 (*.xlsx)") : QStringLiteral("CSV 表格 (*.csv)"));
        // A cancelled file dialog returns an empty string, and the path typed so far stays.
        if (!chosen.isEmpty())
            m_path->setText(QDir::toNativeSeparators(chosen));
    });

    // Both buttons share the dialog as parent, which makes them exclude each other, so shownOnly()
    // needs to ask just one. With 12 shown of 40 the shown records start checked, with 40 of 40
    // the whole list does.
    auto *which = new QVBoxLayout;
    m_shown = new QRadioButton(QStringLiteral("列表中显示的记录（%1 条，按搜索和显示方式）").arg(shownCount), this);
    m_shown->setObjectName(QStringLiteral("shownRecords"));
    auto *all = new QRadioButton(QStringLiteral("全部记录（%1 条）").arg(allCount), this);
    all->setObjectName(QStringLiteral("allRecords"));
    (shownCount == allCount ? all : m_shown)->setChecked(true);
    which->addWidget(m_shown);
    which->addWidget(all);
    form->addRow(QStringLiteral("导出："), which);

    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("format"));
#ifdef PELLARO_HAVE_XLSX
    // Keeps every digit and date as it is, with no guard characters to see.
    m_format->addItem(QStringLiteral("表格（.xlsx）"), XlsxChoice);
#endif
    m_format->addItem(QStringLiteral("CSV，GB18030 编码（WPS、Excel 中文版直接打开）"), int(CsvEncoding::Gb18030));
    m_format->addItem(QStringLiteral("CSV，UTF-8 编码（带 BOM）"), int(CsvEncoding::Utf8WithBom));
    form->addRow(QStringLiteral("格式："), m_format);
    // The file's name follows the chosen form.
    connect(m_format, &QComboBox::currentIndexChanged, this, [this] {
        const QString suffix = xlsx() ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
        QString text = m_path->text().trimmed();
        // Only the ending of the other form is replaced, in either case: "a.CSV" becomes "a.xlsx"
        // when the spreadsheet is chosen. A name with a different ending, or none, stays as typed.
        for (const QString &old : {QStringLiteral(".xlsx"), QStringLiteral(".csv")}) {
            if (text.endsWith(old, Qt::CaseInsensitive) && old != suffix) {
                text.chop(old.size());
                m_path->setText(text + suffix);
            }
        }
    });

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("导出"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("exportButton"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // An empty path makes the click do nothing. The button box's accepted signal is not connected,
    // so exporting does not close the dialog by itself.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (!path().isEmpty())
            emit exportRequested();
    });
}

QString ExportDialog::path() const
{
    return QDir::fromNativeSeparators(m_path->text().trimmed());
}

bool ExportDialog::shownOnly() const
{
    return m_shown->isChecked();
}

bool ExportDialog::xlsx() const
{
    return m_format->currentData().toInt() == XlsxChoice;
}

// The spreadsheet choice carries -1, which must not be cast to an encoding, so a fixed one is
// returned for it. The result has a meaning only while xlsx() is false.
CsvEncoding ExportDialog::encoding() const
{
    return xlsx() ? CsvEncoding::Gb18030 : CsvEncoding(m_format->currentData().toInt());
}

} // namespace pellaro
