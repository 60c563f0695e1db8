#pragma once

#include <QString>

class QWidget;

namespace pellaro {

// Puts a window into the always-on-top layer, or takes it out, keeping its
// position and size. Before the first show it only sets the window's flag.
void setTopMost(QWidget *window, bool flag);

// Shows a window that may be minimised or behind others, in front and
// active: what a second start asks of the running copy's main window.
void bringForward(QWidget *window);
// Called by a second start before it asks the running copy to come forward:
// where the system lets only the program the user started take the
// foreground (Windows), this passes that right on.
void allowAnotherCopyForward();

// Hands a web or mail address to the user's default handler and returns at
// once. Only http, https and mailto addresses are opened; anything else
// (a local path, a program) is refused. Returns whether it was handed over.
bool openDocument(const QString &target);

} // namespace pellaro
