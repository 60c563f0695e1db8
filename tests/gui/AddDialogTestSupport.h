#pragma once

// Shared by the add dialog's tests: the dialog's controls by name, typing and
// pasting as a user would.

#include "GuiTestSupport.h"

#include "gui/AddRecordDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace pellaro::testing {

// The three records most tests start from; none is due.
inline QStringList threeRecords()
{
    return {line(QStringLiteral("A1"), 3), line(QStringLiteral("B2"), 4), line(QStringLiteral("C3"), 5)};
}

// Types text as a user would: ASCII on the keyboard, anything else as an
// input method commits it, "\n" as the Enter key.
inline void typeText(QWidget *w, const QString &text)
{
    for (const char32_t cp : text.toUcs4()) {
        if (cp == U'\n') {
            QTest::keyClick(w, Qt::Key_Return);
        } else if (cp < 0x80) {
            QTest::keyClick(w, char(cp));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString::fromUcs4(&cp, 1));
            QApplication::sendEvent(w, &commit);
        }
    }
}

inline void paste(QWidget *w, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
}

inline QString entryText(QWidget *w)
{
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    return qobject_cast<QPlainTextEdit *>(w)->toPlainText();
}

inline QStringList fileLines(const Fixture &f)
{
    return f.fileText().split(QStringLiteral("\r\n"));
}

// The dialog's controls, found by their object names.
struct Dialog
{
    QPointer<AddRecordDialog> w;
    template <class T> T *get(const char *name) const
    {
        T *c = w->findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no control %s in the add dialog", name);
        return c;
    }
    QLineEdit *qq() const { return get<QLineEdit>("Tqq"); }
    QLineEdit *ww() const { return get<QLineEdit>("Tww"); }
    QPlainTextEdit *remark() const { return get<QPlainTextEdit>("Trec"); }
    QPushButton *add() const { return get<QPushButton>("Command1"); }
    QComboBox *days() const { return get<QComboBox>("Combo1"); }
};

inline Dialog open(Fixture &f)
{
    Dialog d{f.main->showAddDialog()};
    if (!QTest::qWaitForWindowExposed(d.w))
        qFatal("the add dialog was not shown");
    return d;
}

inline int openDialogs()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += qobject_cast<AddRecordDialog *>(w) != nullptr;
    return n;
}

} // namespace pellaro::testing
