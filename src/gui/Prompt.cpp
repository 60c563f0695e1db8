#include "gui/Prompt.h"

#include <QAbstractButton>

namespace pellaro {

namespace {
bool g_testMode = false;
QMessageBox::StandardButton g_nextAnswer = QMessageBox::Yes;
QStringList g_shown;
const QString ProgramTitle = QStringLiteral("Pellaro");
} // namespace

QMessageBox::StandardButton Prompt::askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    if (g_testMode) {
        g_shown << text;
        return g_nextAnswer;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowFlag(Qt::WindowStaysOnTopHint); // never hidden behind the results window
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton Prompt::askUnsavedClose(QWidget *parent, const QString &text)
{
    if (g_testMode) {
        g_shown << text;
        return g_nextAnswer;
    }
    QMessageBox box(QMessageBox::Warning, ProgramTitle, text,
                    QMessageBox::Retry | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.button(QMessageBox::Retry)->setText(QStringLiteral("重新保存"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("不保存，关闭"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setDefaultButton(QMessageBox::Retry);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return QMessageBox::StandardButton(box.exec());
}

void Prompt::error(QWidget *parent, const QString &text)
{
    if (g_testMode) {
        g_shown << text;
        return;
    }
    QMessageBox box(QMessageBox::Critical, ProgramTitle, text, QMessageBox::Ok, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint); // above the always-on-top windows
    box.exec();
}

void Prompt::info(QWidget *parent, const QString &text)
{
    if (g_testMode) {
        g_shown << text;
        return;
    }
    QMessageBox box(QMessageBox::Information, ProgramTitle, text, QMessageBox::Ok, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

void Prompt::enableTestMode(bool on)
{
    g_testMode = on;
}

void Prompt::setNextAnswer(QMessageBox::StandardButton answer)
{
    g_nextAnswer = answer;
}

QStringList Prompt::shown()
{
    return g_shown;
}

void Prompt::clearShown()
{
    g_shown.clear();
}

} // namespace pellaro
