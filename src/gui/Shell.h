#pragma once

#include <QString>

class QWidget;

namespace pellaro {

// Puts a window into the always-on-top layer, or takes it out, keeping its
// position and size. Before the first show it only sets the window's flag.
void SetTopMost(QWidget *window, bool flag);

// Hands a web or mail address to the user's default handler and returns at
// once. Only http, https and mailto addresses are opened; anything else
// (a local path, a program) is refused. Returns whether it was handed over.
bool OpenDocument(const QString &target);

} // namespace pellaro
