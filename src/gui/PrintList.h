#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAbstractItemModel;
class QPrinter;
class QWidget;

namespace pellaro {

// A list as it goes to paper: a title with the date and the counts, the
// list's columns, its rows as shown.
struct PrintJob
{
    QString title;
    QString counts;
    QStringList header;
    std::vector<QStringList> rows;
    std::vector<bool> overdue; // by row: marked, its reminder date in bold
};

// The mark an overdue row carries before its number.
QString overdueMark();

// The PDF Qt writes names some characters by a look-alike in its text layer
// (日 as the radical ⽇, U+2F47: the font draws both with one glyph, and the
// lowest code wins); copying or searching the PDF then fails. Puts the
// characters of `printed` back in the file's character maps; false when the
// file could not be read or written.
bool mendPdfText(const QString &path, const QString &printed);

// The rows a list model shows, with "共 N 条" and how many are handled.
PrintJob printJobFromModel(const QAbstractItemModel &model, const QString &title);

// A4 in portrait with margins of 15 mm: what the list is laid out for.
void preparePrinter(QPrinter &printer);

// Lays the job out on the printer's page: the title on the first page, the
// column names on every page, each row on one line, and "第 N 页，共 M 页"
// at the foot. Each column is as wide as its widest cell, digits whole, and
// one empty on every row is left out; the remark takes the rest (a longer
// one is cut with "…"). A PDF's text is
// mended (mendPdfText) once it is written.
void paintPrintJob(QPrinter &printer, const PrintJob &job);

// Shows the print preview (printing, or saving as PDF, from there). A
// handler set here takes its place, so the tests print without a dialog.
class PrintList
{
public:
    static void print(QWidget *parent, const PrintJob &job);

    using Handler = std::function<void(const PrintJob &job)>;
    // Returns the handler it replaces; an empty one shows the preview again.
    static Handler setHandler(Handler handler);
};

} // namespace pellaro
