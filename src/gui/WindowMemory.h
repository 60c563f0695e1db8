#pragma once

#include <QSize>
#include <QString>

class QHeaderView;
class QWidget;

namespace pellaro {

// Where the user put the windows and how wide the columns were, kept in
// ".pellaro.ini" beside the record file: the program lives in its folder
// and carries its settings with it, and nothing else on the machine changes.
class WindowMemory
{
public:
    explicit WindowMemory(const QString &folder);

    QString path() const { return m_path; }
    // Names the side file that is not a regular file (a named pipe, a
    // folder): then nothing is remembered. Empty when all is well.
    QString problem() const;

    // Puts a window back where it was, on a screen; false when nothing is
    // remembered (the first run keeps the first-run size and place).
    bool restore(QWidget *window, const QString &key) const;
    void save(const QWidget *window, const QString &key) const;
    // A size of its own, apart from the place (the size the user gave a
    // window that the program may have to make smaller for a while).
    QSize size(const QString &key) const;
    void saveSize(const QString &key, QSize size) const;
    // Column widths of a list, the last column (which takes what is left) aside.
    void restoreColumns(QHeaderView *header, const QString &key) const;
    void saveColumns(const QHeaderView *header, const QString &key) const;

private:
    bool usable() const { return problem().isEmpty(); }

    QString m_path;
};

} // namespace pellaro
