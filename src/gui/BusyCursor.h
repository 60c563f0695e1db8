#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace pellaro {

// The wait cursor for as long as it lives. Set at once by every command that
// can take a while at a million records (a save, a check, a search, a sort):
// a program that does not answer for half a second without saying so looks hung.
class BusyCursor
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace pellaro
