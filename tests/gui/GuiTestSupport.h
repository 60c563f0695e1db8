#pragma once

// A main window over a record file in a temporary folder, with today fixed
// and message boxes answered without a screen.

#include "gui/ResultsWindow.h"
#include "core/RecordTable.h"
#include "gui/ReportListView.h"
#include "gui/MainWindow.h"
#include "core/Clock.h"
#include "gui/ClickLabel.h"
#include "gui/Prompt.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace pellaro::testing {

inline const QDate Today(2026, 12, 16);

inline QByteArray gb18030(const QString &text)
{
    QStringEncoder enc("GB18030");
    return enc.encode(text);
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// A record line; `due` is a RemindDate relative to today in days.
inline QString line(const QString &qq, int dueInDays, const QString &status = QString(),
                    const QString &ww = QStringLiteral("旺旺"), const QString &remark = QString())
{
    const QDate due = Today.addDays(dueInDays);
    return QStringLiteral("2026/12/1|%1|%2|%3/%4/%5|%6|%7")
        .arg(qq, ww)
        .arg(due.year())
        .arg(due.month())
        .arg(due.day())
        .arg(status, remark);
}

class Fixture
{
public:
    explicit Fixture(const QStringList &lines = {}, bool startUp = true) : clock(Today)
    {
        Clock::setInstance(&clock);
        Prompt::enableTestMode(true);
        Prompt::clearShown();
        Prompt::setNextAnswer(QMessageBox::Yes);
        if (!lines.isEmpty())
            writeAll(dataPath(), gb18030(lines.join(QStringLiteral("\r\n"))));
        main = std::make_unique<MainWindow>(dir.path());
        if (startUp)
            main->startUp();
    }
    ~Fixture()
    {
        main.reset();
        Clock::setInstance(nullptr);
    }

    QString dataPath() const { return dir.filePath(QStringLiteral("Data.txt")); }
    QByteArray fileBytes() const { return readAll(dataPath()); }
    QString fileText() const
    {
        QStringDecoder dec("GB18030");
        return dec.decode(fileBytes());
    }
    RecordTable &table() { return main->table(); }
    ReportListView *list() { return main->findChild<ReportListView *>(QStringLiteral("ListView1")); }
    ResultsWindow *results() { return main->resultsWindow(false); }
    ClickLabel *status() { return main->findChild<ClickLabel *>(QStringLiteral("Label2")); }
    QColor statusColour() { return status()->palette().color(QPalette::WindowText); }

    // QQ cells of the main list, top to bottom.
    QStringList qqColumn()
    {
        QStringList out;
        for (qsizetype r = 1; r <= table().count(); ++r)
            out << table().subItem(r, RecordTable::QQ);
        return out;
    }
    // Row texts of the results list.
    QStringList resultNumbers()
    {
        QStringList out;
        if (ResultsWindow *v = results())
            for (qsizetype r = 1; r <= v->model().count(); ++r)
                out << v->model().text(r);
        return out;
    }

    QTemporaryDir dir;
    FixedClock clock;
    std::unique_ptr<MainWindow> main;
};

} // namespace pellaro::testing
