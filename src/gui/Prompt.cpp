#include "gui/Prompt.h"

#include <QAbstractButton>

#include <utility>

namespace pellaro {

namespace {
Prompt::Handler g_handler;
const QString ProgramTitle = QStringLiteral("Pellaro");
} // namespace

Prompt::Handler Prompt::setHandler(Handler handler)
{
    std::swap(g_handler, handler);
    return handler;
}

QMessageBox::StandardButton Prompt::askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    if (g_handler)
        return g_handler({QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No});
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowFlag(Qt::WindowStaysOnTopHint); // never hidden behind the results window
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton Prompt::askCloseToTray(QWidget *parent, const QString &text)
{
    const QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    if (g_handler)
        return g_handler({QMessageBox::Question, text, buttons});
    QMessageBox box(QMessageBox::Question, ProgramTitle, text, buttons, parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("留在托盘"));
    box.button(QMessageBox::No)->setText(QStringLiteral("退出程序"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton Prompt::askUnsavedClose(QWidget *parent, const QString &text)
{
    const QMessageBox::StandardButtons buttons = QMessageBox::Retry | QMessageBox::Discard | QMessageBox::Cancel;
    if (g_handler)
        return g_handler({QMessageBox::Warning, text, buttons});
    QMessageBox box(QMessageBox::Warning, ProgramTitle, text, buttons, parent);
    box.button(QMessageBox::Retry)->setText(QStringLiteral("重新保存"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("不保存，关闭"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setDefaultButton(QMessageBox::Retry);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton Prompt::askMineOrTheirs(QWidget *parent, const QString &text)
{
    const QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    if (g_handler)
        return g_handler({QMessageBox::Question, text, buttons});
    QMessageBox box(QMessageBox::Question, ProgramTitle, text, buttons, parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("仍用我的"));
    box.button(QMessageBox::No)->setText(QStringLiteral("用对方的"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    // Nobody's work goes by a stray Enter: the default keeps both.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return QMessageBox::StandardButton(box.exec());
}

void Prompt::error(QWidget *parent, const QString &text)
{
    if (g_handler) {
        g_handler({QMessageBox::Critical, text, QMessageBox::Ok});
        return;
    }
    QMessageBox box(QMessageBox::Critical, ProgramTitle, text, QMessageBox::Ok, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint); // above the always-on-top windows
    box.exec();
}

} // namespace pellaro
