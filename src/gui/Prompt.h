#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace pellaro {

// Every message box of the program goes through here, so that one place
// decides how a box looks and what stands in for it without a screen.
class Prompt
{
public:
    // Yes/No question with the warning icon; Yes is the default button.
    static QMessageBox::StandardButton askYesNo(QWidget *parent, const QString &title, const QString &text);
    static void error(QWidget *parent, const QString &text);
    // Closing the main window where a tray is: stay in the tray (Yes), quit
    // (No), or neither (Cancel, also Escape and the box's close button).
    static QMessageBox::StandardButton askCloseToTray(QWidget *parent, const QString &text);
    // Changes could not be saved and the user closes: save again (Retry),
    // close without them (Discard) or go back (Cancel).
    static QMessageBox::StandardButton askUnsavedClose(QWidget *parent, const QString &text);
    // The same field changed by the user and by someone else: keep the
    // user's (Yes, "仍用我的"), take the other's (No, "用对方的") or go back
    // to the dialog (Cancel).
    static QMessageBox::StandardButton askMineOrTheirs(QWidget *parent, const QString &text);

    // What a box would show: its icon, text and buttons (Ok alone for a
    // message that asks nothing).
    struct Box
    {
        QMessageBox::Icon icon;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    // Takes the place of every box while set: gets what the box would show and
    // returns the button pressed. An empty handler shows the boxes again.
    // Returns the handler it replaces.
    using Handler = std::function<QMessageBox::StandardButton(const Box &box)>;
    static Handler setHandler(Handler handler);
};

} // namespace pellaro
