/*
 * Each question is put in a modal box on the stack, or handed to the installed handler with no
 * widget created, and the button comes back the same way from both. The questions with three named
 * answers share one helper, which differs per caller only in icon, labels and default. The handler
 * is a single global without a lock, so setting it and asking belong on the GUI thread.
 */
#include "gui/Prompt.h"

#include <QAbstractButton>

#include <array>
#include <utility>

namespace pellaro {

namespace {
Prompt::Handler g_handler;
const QString ProgramTitle = QStringLiteral("Pellaro");
} // namespace

Prompt::Handler Prompt::setHandler(Handler handler)
{
    // After the swap the parameter holds the previous handler, so a caller can put it back later
    // by passing the returned value in again.
    std::swap(g_handler, handler);
    return handler;
}

QMessageBox::StandardButton Prompt::askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    // The handler learns the icon, text and buttons but not the title, since Box has no field for
    // one.
    if (g_handler)
        return g_handler({QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No});
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowFlag(Qt::WindowStaysOnTopHint); // never hidden behind the results window
    return QMessageBox::StandardButton(box.exec());
}

namespace {

// A question with three named answers, the third (Cancel) going back;
// `byDefault` is what Enter gives.
QMessageBox::StandardButton askThreeWays(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                         std::array<std::pair<QMessageBox::StandardButton, QString>, 3> answers,
                                         QMessageBox::StandardButton byDefault)
{
    // The set is built from the answers themselves, so the handler and the real box offer the same
    // buttons, for example Yes | No | Cancel.
    QMessageBox::StandardButtons buttons;
    for (const auto &[button, _] : answers)
        buttons |= button;
    if (g_handler)
        return g_handler({icon, text, buttons});
    QMessageBox box(icon, ProgramTitle, text, buttons, parent);
    // button() finds each one because the box was created from the same set. Only the label
    // changes; the caller still gets the standard button, whatever its text says.
    for (const auto &[button, label] : answers)
        box.button(button)->setText(label);
    box.setDefaultButton(byDefault);
    // This relies on Cancel being among the answers, as it is for the three callers below.
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

QMessageBox::StandardButton Prompt::askCloseToTray(QWidget *parent, const QString &text)
{
    return askThreeWays(parent, QMessageBox::Question, text,
                        {{{QMessageBox::Yes, QStringLiteral("留在托盘")},
                          {QMessageBox::No, QStringLiteral("退出程序")},
                          {QMessageBox::Cancel, QStringLiteral("取消")}}},
                        QMessageBox::Yes);
}

QMessageBox::StandardButton Prompt::askUnsavedClose(QWidget *parent, const QString &text)
{
    return askThreeWays(parent, QMessageBox::Warning, text,
                        {{{QMessageBox::Retry, QStringLiteral("重新保存")},
                          {QMessageBox::Discard, QStringLiteral("不保存，关闭")},
                          {QMessageBox::Cancel, QStringLiteral("取消")}}},
                        QMessageBox::Retry);
}

QMessageBox::StandardButton Prompt::askMineOrTheirs(QWidget *parent, const QString &text)
{
    // Nobody's work goes by a stray Enter: the default keeps both.
    return askThreeWays(parent, QMessageBox::Question, text,
                        {{{QMessageBox::Yes, QStringLiteral("仍用我的")},
                          {QMessageBox::No, QStringLiteral("用对方的")},
                          {QMessageBox::Cancel, QStringLiteral("取消")}}},
                        QMessageBox::Cancel);
}

void Prompt::error(QWidget *parent, const QString &text)
{
    if (g_handler) {
        // The handler's answer is dropped, as Ok is the one button offered.
        g_handler({QMessageBox::Critical, text, QMessageBox::Ok});
        return;
    }
    QMessageBox box(QMessageBox::Critical, ProgramTitle, text, QMessageBox::Ok, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint); // above the always-on-top windows
    box.exec();
}

} // namespace pellaro
